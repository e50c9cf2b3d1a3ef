// What the host uses of the Win32 stand-in, without its headers (they cannot meet the kernel's).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace devhost::win32 {

std::filesystem::path machineRoot();
bool registryAvailable();
// Removes the volatile registry keys, as a restart of Windows does.
void clearVolatileKeys();

// Keys below HKEY_LOCAL_MACHINE; each answers a Win32 error code.
std::uint32_t createKey(const std::u16string& path, bool isVolatile, bool& created);
std::uint32_t keyExists(const std::u16string& path);
std::uint32_t deleteTree(const std::u16string& path);
std::uint32_t setValue(const std::u16string& path, const std::u16string& name, std::uint32_t type, const void* data,
                       std::uint32_t size);

inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidParameter = 87;

}  // namespace devhost::win32
