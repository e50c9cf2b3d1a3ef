/*
 * Walks the present device interfaces of one class through a SetupAPI device information set,
 * which the iterator owns from construction to destruction. The constructor opens the set and
 * loads the first interface; next() advances the index and loads again, and exists_ tells whether
 * the position holds an interface. Property and token queries first resolve the current interface
 * to its device through currentDevice(), while the path is read from the interface itself. Queries
 * ask the system nothing once the status is fatal, and past the end they report kResourceNotFound.
 */
#include "component_name.h"
#include "qoapal/device_interface_iterator.h"

#include <cstring>

#include "qoapal/win32_status.h"
#include "qoapal/win_registry_key.h"

namespace nQOAPAL000 {

namespace {

// SetupDiGetClassDevs reports failure with this value, not with null, so it also marks an iterator
// without a set.
HDEVINFO invalidSet() noexcept { return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE); }

void fail(nQOAPALS100::tStatus& status, std::int32_t code, std::uint32_t line) noexcept {
  status.setCodeIfMoreSevere(code, ZR9_COMPONENT_NAME, __FILE__, line);
}

}  // namespace

tDeviceInterfaceIterator::tDeviceInterfaceIterator(const GUID& classGuid, nQOAPALS100::tStatus& status)
    : classGuid_(classGuid), set_(invalidSet()) {
  if (status.isFatal()) return;
  // DIGCF_DEVICEINTERFACE makes the GUID count as an interface class; without it, it would be
  // taken for a setup class.
  set_ = SetupDiGetClassDevsA(&classGuid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set_ == invalidSet()) {
    setStatusFromWin32Error(GetLastError(), status, __FILE__, __LINE__);
    return;
  }
  enumerateCurrent();
}

tDeviceInterfaceIterator::~tDeviceInterfaceIterator() {
  if (set_ != invalidSet()) SetupDiDestroyDeviceInfoList(set_);
}

void tDeviceInterfaceIterator::enumerateCurrent() {
  interface_ = SP_DEVICE_INTERFACE_DATA{};
  // SetupAPI refuses a record whose cbSize is not set beforehand.
  interface_.cbSize = sizeof interface_;
  // The end of the list and a failed call look the same here: both leave exists_ false and record
  // no status.
  exists_ = set_ != invalidSet() && SetupDiEnumDeviceInterfaces(set_, nullptr, &classGuid_, index_, &interface_);
}

void tDeviceInterfaceIterator::next() {
  if (set_ == invalidSet()) return;
  ++index_;
  enumerateCurrent();
  // The slot path belongs to the device just left and must not be reported for the next one.
  slotPath_.clear();
}

bool tDeviceInterfaceIterator::currentDevice(tDeviceInfo& device, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (!exists_) {
    fail(status, nQOAPALS100::tStatus::kResourceNotFound, __LINE__);
    return false;
  }
  // The set is only lent: the device information is usable as long as this iterator lives.
  device.set = set_;
  device.data = SP_DEVINFO_DATA{};
  device.data.cbSize = sizeof device.data;
  // With no detail buffer the call fills the device data and answers ERROR_INSUFFICIENT_BUFFER:
  // that one answer is expected; every other failure is not.
  if (!SetupDiGetDeviceInterfaceDetailA(set_, &interface_, nullptr, 0, nullptr, &device.data)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      setStatusFromWin32Error(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE, status, __FILE__, __LINE__);
      return false;
    }
  }
  return true;
}

void tDeviceInterfaceIterator::getProperty(const char* group, const char* name, void* buffer, std::uint32_t size,
                                           std::uint32_t* sizeNeeded, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  if (group == nullptr || name == nullptr) {
    fail(status, nQOAPALS100::tStatus::kInvalidParameter, __LINE__);
    return;
  }
  tDeviceInfo device{};
  if (!currentDevice(device, status)) return;
  // The slot path is not read from the registry but worked out from the device, so group plays no
  // part in it, though it must still not be null.
  if (std::strcmp(name, kPciSlotPathProperty) == 0) {
    getPCISlotPath(device, slotPath_, static_cast<char*>(buffer), size, sizeNeeded, status);
    return;
  }
  HKEY key = SetupDiOpenDevRegKey(set_, &device.data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || key == nullptr) {
    const DWORD error = GetLastError();
    setStatusFromWin32Error(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE, status, __FILE__, __LINE__);
    return;
  }
  // Errors of the read go into status; the key is closed either way.
  tWinRegistryKey::readValue(key, group, name, buffer, size, sizeNeeded, status);
  RegCloseKey(key);
}

void tDeviceInterfaceIterator::getInterfacePath(tInterfacePath& path, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  if (!exists_) {
    fail(status, nQOAPALS100::tStatus::kResourceNotFound, __LINE__);
    return;
  }
  std::memset(path.path, 0, sizeof path.path);
  path.length = 0;
  // The detail record lives in the path buffer: its size field first, the path after it.
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(path.path);
  // This is the fixed size of the structure, by which SetupAPI recognises its layout; the size of
  // the whole buffer goes in as an argument.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  DWORD required = 0;
  if (!SetupDiGetDeviceInterfaceDetailA(set_, &interface_, detail, static_cast<DWORD>(sizeof path.path), &required,
                                        nullptr)) {
    const DWORD error = GetLastError();
    // Only a path that really needs more than the buffer is reported as too small; other failures
    // keep their system error.
    if (error == ERROR_INSUFFICIENT_BUFFER && required > sizeof path.path) {
      fail(status, nQOAPALS100::tStatus::kBufferTooSmall, __LINE__);
    } else {
      setStatusFromWin32Error(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE, status, __FILE__, __LINE__);
    }
    // The buffer already holds the size field written above, which must not be taken for a path.
    std::memset(path.path, 0, sizeof path.path);
    return;
  }
  constexpr std::size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  // The last byte is left out of the scan, so length + 1 stays within the buffer even for an
  // unterminated path.
  const std::size_t length = ::strnlen(path.path + offset, sizeof path.path - offset - 1);
  // Source and target overlap, as the path moves forward over the size field in the same buffer.
  std::memmove(path.path, path.path + offset, length);
  // Clears what the move left behind and thereby terminates the path.
  std::memset(path.path + length, 0, sizeof path.path - length);
  // The terminator is counted: a path of 50 characters gives 51.
  path.length = length + 1;
}

void tDeviceInterfaceIterator::getDeviceMatchingToken(tBasicString& token, nQOAPALS100::tStatus& status) {
  tDeviceInfo device{};
  if (!currentDevice(device, status)) {
    token.clear();
    return;
  }
  // The qualified name is needed, since the member of the same name hides the free function.
  nQOAPAL000::getDeviceMatchingToken(device, token, status);
}

void getDeviceMatchingToken(const tDeviceInfo& device, tBasicString& token, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  token.clear();
  // SetupAPI takes a pointer to non-const data, while the caller's device is const.
  SP_DEVINFO_DATA data = device.data;
  DWORD required = 0;
  // Asked first with no buffer; the id cannot change size forever, so the rounds are bounded.
  for (int round = 0; round < 8; ++round) {
    // The token is its own buffer. Round one has length 0 and asks for the size; if 41 is
    // required, the token is resized to 41 and round two passes all 41 bytes.
    char* buffer = token.length() != 0 ? token.data() : nullptr;
    const DWORD size = static_cast<DWORD>(token.length());
    if (SetupDiGetDeviceInstanceIdA(device.set, &data, buffer, size, &required)) {
      // The required size included the terminator, so a length of 41 comes down to 40 here.
      token.trimAtTerminator();
      return;
    }
    const DWORD error = GetLastError();
    // If no more room is asked for than was given, another round could not help.
    if (error != ERROR_INSUFFICIENT_BUFFER || required <= size) {
      token.clear();
      setStatusFromWin32Error(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE, status, __FILE__, __LINE__);
      return;
    }
    if (!token.resize(required)) {
      token.clear();
      fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
      return;
    }
  }
  token.clear();
  fail(status, nQOAPALS100::tStatus::kBufferTooSmall, __LINE__);
}

}  // namespace nQOAPAL000
