// Installs the plug-in's version text file on the stand-in machine, as the installer does:
// "<shared folder>\qoHexaline\version\qoSwitchZR9.txt", the shared folder being the one the
// registry value "QOSHAREDDIR" names (the error-text install step writes it). The revision query
// of the plug-in reads this file.
#pragma once

#include <string>

namespace zr9test {

inline constexpr const char* kDefaultPluginVersion = ZR9_PLUGIN_VERSION;

// Writes version (no line end) into the file; returns the file's Windows path. Throws
// std::runtime_error when no shared folder is installed or the file cannot be written.
std::string installPluginVersion(const std::string& version = kDefaultPluginVersion);

}  // namespace zr9test
