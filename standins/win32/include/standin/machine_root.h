// The stand-in machine root: where Windows paths and the registry live on this host.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string_view>

namespace standin {

// STANDIN_ROOT, or a per-user default folder when it is unset.
STANDIN_WIN32_API std::filesystem::path machineRoot();

// Host path of a Windows path: "C:\a\b" -> <root>/C/a/b. ".." never climbs above the drive.
// Existing components are matched without regard to letter case, as on Windows. Returns false
// (and sets error to a Win32 code) for paths this stand-in cannot map (UNC, device namespace).
STANDIN_WIN32_API bool hostPathOf(std::u16string_view windowsPath, std::filesystem::path& hostPath, DWORD& error);

}  // namespace standin
