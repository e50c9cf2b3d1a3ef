// Installs the generated error texts on the stand-in machine, as the installer does: the files
// Errors\<Language>\zr9.err and HXerrors\qoSwitch\<Language>\zr9.err under the shared folder, and
// the shared folder in the registry value "QOSHAREDDIR" (HKLM\SOFTWARE\Tarvek\Common\Installer,
// 32-bit view). Used by tests and the run command.
#pragma once

#include <string>
#include <vector>

namespace zr9test {

inline constexpr const char* kDefaultSharedFolder = "C:\\Program Files (x86)\\Tarvek\\Shared";

// Copies the files and writes the registry value; throws std::runtime_error on failure.
// Returns the shared folder as written to the registry.
std::string installErrorTexts(const std::string& sharedFolder = kDefaultSharedFolder);

// The installed files relative to the shared folder, with "/" separators (12 files).
std::vector<std::string> errorTextFiles();

// Folder of the generated data in the build tree (<build>/data/translator).
std::string generatedTranslatorDataDir();

}  // namespace zr9test
