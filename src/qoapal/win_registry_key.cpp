/*
 * Reads a registry value by opening its subkey, querying through the opened handle and closing
 * that handle again, with failures written into the caller's status. Both functions return at once
 * on a fatal status. A null buffer asks for the size only: sizeNeeded is filled, yet the call
 * still ends with kBufferTooSmall.
 */
#include "component_name.h"
#include "qoapal/win_registry_key.h"

#include "qoapal/win32_status.h"

namespace nQOAPAL000 {

void tWinRegistryKey::readValue(HKEY key, const char* subKey, const char* valueName, void* buffer,
                                std::uint32_t size, std::uint32_t* sizeNeeded, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  HKEY opened = nullptr;
  const LSTATUS result = RegOpenKeyExA(key, subKey, 0, KEY_READ, &opened);
  if (result != ERROR_SUCCESS) {
    setStatusFromWin32Error(static_cast<std::uint32_t>(result), status, __FILE__, __LINE__);
    return;
  }
  queryValue(opened, valueName, buffer, size, sizeNeeded, status);
  RegCloseKey(opened);
}

void tWinRegistryKey::queryValue(HKEY key, const char* valueName, void* buffer, std::uint32_t size,
                                 std::uint32_t* sizeNeeded, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  DWORD type = 0;
  DWORD length = buffer != nullptr ? size : 0;
  const LSTATUS result = RegQueryValueExA(key, valueName, nullptr, &type, static_cast<LPBYTE>(buffer), &length);
  // RegQueryValueExA sets length to the value's full size in these two cases; after another
  // failure sizeNeeded keeps what the caller put there.
  if (sizeNeeded != nullptr && (result == ERROR_SUCCESS || result == ERROR_MORE_DATA)) *sizeNeeded = length;
  if (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && buffer == nullptr)) {
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kBufferTooSmall, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
    return;
  }
  if (result != ERROR_SUCCESS) setStatusFromWin32Error(static_cast<std::uint32_t>(result), status, __FILE__, __LINE__);
}

}  // namespace nQOAPAL000
