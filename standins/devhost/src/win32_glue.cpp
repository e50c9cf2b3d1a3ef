/*
 * Wraps the registry API in functions that take paths below HKEY_LOCAL_MACHINE and return plain
 * error codes. A key handle is opened, used and closed within one call, so none is left for the
 * caller. The API is weakly linked, and the key functions call it unchecked: ask
 * registryAvailable() first, because an undefined weak function has a null address.
 */
#include "win32_glue.h"

#include <windows.h>

#include <standin/machine_root.h>
#include <standin/registry_admin.h>

// The registry of the Win32 stand-in may not be built yet in a given tree; the host then keeps
// the kernel's own store (not visible to clients) and says so.
#pragma weak RegCreateKeyExW
#pragma weak RegOpenKeyExW
#pragma weak RegSetValueExW
#pragma weak RegEnumKeyExW
#pragma weak RegDeleteKeyW
#pragma weak RegCloseKey
#pragma weak standin_registryClearVolatile

namespace devhost::win32 {

std::filesystem::path machineRoot() { return standin::machineRoot(); }

bool registryAvailable() {
  return &RegCreateKeyExW != nullptr && &RegOpenKeyExW != nullptr && &RegSetValueExW != nullptr &&
         &RegEnumKeyExW != nullptr && &RegDeleteKeyW != nullptr && &RegCloseKey != nullptr &&
         &standin_registryClearVolatile != nullptr;
}

void clearVolatileKeys() {
  if (registryAvailable()) standin_registryClearVolatile();
}

std::uint32_t createKey(const std::u16string& path, bool isVolatile, bool& created) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LSTATUS error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                        isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                        nullptr, &key, &disposition);
  // On failure `created` keeps the value the caller gave it.
  if (error != ERROR_SUCCESS) return static_cast<std::uint32_t>(error);
  created = disposition == REG_CREATED_NEW_KEY;
  RegCloseKey(key);
  return kSuccess;
}

std::uint32_t keyExists(const std::u16string& path) {
  HKEY key = nullptr;
  const LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  if (error == ERROR_SUCCESS) RegCloseKey(key);
  return static_cast<std::uint32_t>(error);
}

std::uint32_t deleteTree(const std::u16string& path) {
  HKEY key = nullptr;
  LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) return static_cast<std::uint32_t>(error);
  // Index 0 is read each time because deleting a child moves the next one into its place; counting
  // up would skip keys.
  for (;;) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // A child that cannot be deleted would come back at index 0 for ever, so the loop stops. The
    // parent's own deletion below then reports the failure, since RegDeleteKeyW refuses a key that
    // still has subkeys.
    if (deleteTree(path + u"\\" + std::u16string(name, length)) != kSuccess) break;
  }
  RegCloseKey(key);
  return static_cast<std::uint32_t>(RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()));
}

std::uint32_t setValue(const std::u16string& path, const std::u16string& name, std::uint32_t type, const void* data,
                       std::uint32_t size) {
  HKEY key = nullptr;
  // Opens without creating: a missing key is an error, not a new key.
  LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key);
  if (error != ERROR_SUCCESS) return static_cast<std::uint32_t>(error);
  error = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return static_cast<std::uint32_t>(error);
}

}  // namespace devhost::win32
