/*
 * Opens a device interface by its path and sends control, read and write requests to it. All three
 * end in callDevice(), which makes the system call and turns a failure into a status record.
 * open() takes only paths that the enumeration of present module interfaces lists, then stores the
 * handle with an atomic compare and exchange; close() takes it out with an atomic exchange.
 * Requests load the handle when they start and do not reserve it. Where a refusal is not a system
 * failure, the thread's last error is cleared as well.
 */
#include "component_name.h"
#include "qoapal/device_interface_proxy.h"

#include <setupapi.h>

#include <memory>
#include <new>
#include <cstring>

#include <zr9/identity.h>

#include "device_request.h"
#include "qoapal/debug_print.h"
#include "qoapal/win32_status.h"

namespace nQOAPAL000 {

namespace detail {

std::uint64_t callDevice(HANDLE device, tDeviceCall call, std::uint32_t requestCode, const void* input,
                         std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                         nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return 0;
  // The handle is opened with FILE_FLAG_OVERLAPPED, so each call needs this structure. Nothing
  // here waits for a completion: a request is expected to finish within its call.
  OVERLAPPED overlapped{};
  DWORD transferred = 0;
  BOOL ok = FALSE;
  switch (call) {
    case tDeviceCall::control:
      // DeviceIoControl declares its input as non-const, hence the cast.
      ok = DeviceIoControl(device, requestCode, const_cast<void*>(input), inputLength, output, outputLength,
                           &transferred, &overlapped);
      break;
    case tDeviceCall::read:
      ok = ReadFile(device, output, outputLength, &transferred, &overlapped);
      break;
    case tDeviceCall::write:
      ok = WriteFile(device, input, inputLength, &transferred, &overlapped);
      break;
  }
  if (ok) return transferred;
  // Read first, because any later system call could replace the error.
  const DWORD lastError = GetLastError();
  // A pending request is reported as an assertion; if the hook returns, it is recorded below as a
  // failure like any other.
  if (lastError == ERROR_IO_PENDING) {
    const tSourceLocation location{__FILE__, __LINE__, "\n"};
    qosdbg_reportAssertion(location, "ASSERT(lastError != ERROR_IO_PENDING)",
                           "Windows asynchronous I/O is not supported.");
  }
  if (nQOAPALS100::tStatus::isInstrumentError(static_cast<std::int32_t>(lastError))) {
    // Recorded as it is: a reset's invalidated handle stays 0xBFFA9179, not a software fault.
    status.setCodeIfMoreSevere(static_cast<std::int32_t>(lastError), ZR9_COMPONENT_NAME, __FILE__, __LINE__);
    return transferred;
  }
  // A failure that leaves no error code behind still must not pass as success.
  setStatusFromWin32Error(lastError != ERROR_SUCCESS ? lastError : ERROR_GEN_FAILURE, status, __FILE__, __LINE__);
  return transferred;
}

}  // namespace detail

namespace {

// Folds only the ASCII letters, independent of the locale: 'A' is 65 and becomes 97, 'a'. A
// shorter text differs where its terminator meets a character, so a prefix does not match.
bool equalIgnoringCase(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a);
    const unsigned char y = static_cast<unsigned char>(*b);
    const unsigned char lowerX = (x >= 'A' && x <= 'Z') ? static_cast<unsigned char>(x + 32) : x;
    const unsigned char lowerY = (y >= 'A' && y <= 'Z') ? static_cast<unsigned char>(y + 32) : y;
    if (lowerX != lowerY) return false;
    if (x == 0) return true;
  }
}

}  // namespace

bool isEnabledModuleInterface(const char* interfacePath, nQOAPALS100::tStatus& status) {
  // A null path is simply not an interface; no error is recorded for it here.
  if (status.isFatal() || interfacePath == nullptr) return false;
  const GUID guid = zr9::interfaceClassAs<GUID>();
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) {
    setStatusFromWin32Error(GetLastError(), status, __FILE__, __LINE__);
    return false;
  }
  bool found = false;
  for (DWORD index = 0; !found; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // Running out of interfaces ends the search here, as does a failed enumeration.
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
    DWORD required = 0;
    // This call is meant to fail; only the size it leaves in required matters.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    // If no size came back, required is still 0 and the entry is skipped, since it has no path to
    // compare.
    if (required <= offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath)) continue;
    // Allocating DWORDs aligns the record for its size field. The division rounds down, so one is
    // added: 61 bytes give 16 DWORDs, or 64 bytes.
    std::unique_ptr<DWORD[]> storage(new (std::nothrow) DWORD[required / sizeof(DWORD) + 1]);
    if (!storage) {
      status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kMemoryFull, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
      break;
    }
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) {
      found = equalIgnoringCase(detail->DevicePath, interfacePath);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  // Not listed (or no memory to look): no system call failed, whatever the enumeration left behind.
  if (!found) SetLastError(ERROR_SUCCESS);
  return found && status.isNotFatal();
}

tDeviceInterfaceProxy::~tDeviceInterfaceProxy() { close(); }

bool tDeviceInterfaceProxy::isOpen() const noexcept { return handle_.load() != INVALID_HANDLE_VALUE; }

void tDeviceInterfaceProxy::open(const char* interfacePath, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // A proxy holds one handle at a time; it must be closed before it is opened again.
  if (isOpen()) {
    SetLastError(ERROR_SUCCESS);
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kInvalidParameter, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
    return;
  }
  // Only module interfaces are opened: a caller's text never reaches CreateFileA otherwise.
  if (!isEnabledModuleInterface(interfacePath, status)) {
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kResourceNotFound, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
    return;
  }
  HANDLE handle = CreateFileA(interfacePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setStatusFromWin32Error(GetLastError(), status, __FILE__, __LINE__);
    return;
  }
  HANDLE expected = INVALID_HANDLE_VALUE;
  // Two threads can both pass the isOpen() check above. The exchange succeeds only while no handle
  // is stored, so the later thread closes its own and reports an error.
  if (!handle_.compare_exchange_strong(expected, handle)) {
    // Another thread opened this proxy meanwhile.
    CloseHandle(handle);
    SetLastError(ERROR_SUCCESS);
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kInvalidParameter, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
  }
}

void tDeviceInterfaceProxy::close() {
  // Taking the handle out in one step means that of two simultaneous calls only one closes it, and
  // a repeated call finds nothing to close.
  HANDLE handle = handle_.exchange(INVALID_HANDLE_VALUE);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

std::uint64_t tDeviceInterfaceProxy::ioctl(std::uint32_t requestCode, const void* input, std::uint32_t inputLength,
                                           void* output, std::uint32_t outputLength, nQOAPALS100::tStatus& status) {
  // There is no check for an open handle: on a closed proxy the system gets INVALID_HANDLE_VALUE,
  // and its refusal ends up in status.
  return detail::callDevice(handle_.load(), detail::tDeviceCall::control, requestCode, input, inputLength, output,
                            outputLength, status);
}

std::uint64_t tDeviceInterfaceProxy::read(void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) {
  // Reads and writes have no request code, so 0 is passed and ignored.
  return detail::callDevice(handle_.load(), detail::tDeviceCall::read, 0, nullptr, 0, buffer, length, status);
}

std::uint64_t tDeviceInterfaceProxy::write(const void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) {
  return detail::callDevice(handle_.load(), detail::tDeviceCall::write, 0, buffer, length, nullptr, 0, status);
}

}  // namespace nQOAPAL000
