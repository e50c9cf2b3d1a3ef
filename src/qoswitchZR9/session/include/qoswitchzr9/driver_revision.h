// The driver revision text: the version text file of the installation under the shared folder
// ("QOSHAREDDIR"), formatted with the compiler's name and version.
#pragma once

#include <cstdint>
#include <string>

namespace qoswitchzr9 {

// Size of the revision buffers (the IVI minimum); the composed text is cut to fit it.
inline constexpr int32_t kRevisionBufferSize = 256;

// "<shared folder>\qoHexaline\version\qoSwitchZR9.txt"; empty when the shared folder is unknown.
std::string versionFilePath();
// The file's text (text mode: CR LF read as LF; a 0xFF byte ends it), or false when the path is
// empty, longer than 99 characters (it is never cut, so that it cannot name another file) or the
// file cannot be opened.
bool readVersionText(const std::string& path, std::string& text);
// "Driver: RU-VEZAVA for SwitchZR9 Device Support <version>, Compiler: MSVC 14.00", at most 255
// characters.
std::string composeDriverRevision();

}  // namespace qoswitchzr9
