// Installs the generated topology data on the stand-in machine, as the installer does: the files
// under <base>\topology\<MODEL>\ and the base folder in the registry value "QOSwitchPath"
// (HKLM\SOFTWARE\Tarvek\RU-Vezava, 32-bit view). Used by tests, examples and the run command.
#pragma once

#include <string>

namespace zr9test {

inline constexpr const char* kDefaultTopologyBase = "C:\\Program Files (x86)\\Tarvek\\RU-Vezava";

// Copies the data and writes the registry value; throws std::runtime_error on failure.
// Returns the base folder as written to the registry.
std::string installTopologyData(const std::string& baseFolder = kDefaultTopologyBase);

// Writes only the registry value (for tests of other base folders).
void setTopologyBase(const std::string& baseFolder);

// Folder of the generated data in the build tree (<build>/data/topology).
std::string generatedTopologyDataDir();

}  // namespace zr9test
