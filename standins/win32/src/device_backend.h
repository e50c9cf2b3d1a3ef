// Seam between file opening and the device client (sources in src/devices/, same library).
//
// CreateFileA/CreateFileW give every path to the registered device-open hook first:
// - the hook answers NotADevice for paths it does not serve; CreateFile then treats the path
//   as a file path below the machine root;
// - for a device path it answers Opened with a HandleObject of kind Device (CreateFile inserts it
//   into the handle table and returns the handle, last error 0), or Failed with a Win32 error
//   (CreateFile returns INVALID_HANDLE_VALUE with that last error).
// DeviceIoControl, ReadFile and WriteFile on the handle call the object's virtual operations;
// CloseHandle calls onLastHandleClosed() and drops the table's owner.
// Register the hook from a static initialiser of a devices/*.cpp file; one hook per process (a
// later registration replaces the earlier one).
#pragma once
#include <windows.h>

#include <memory>
#include <string_view>

#include "handle_table.h"

namespace standin {

struct DeviceOpenResult {
  enum class Outcome { NotADevice, Opened, Failed };
  Outcome outcome = Outcome::NotADevice;
  std::shared_ptr<HandleObject> object;
  DWORD error = ERROR_SUCCESS;
};

using DeviceOpenHook = DeviceOpenResult (*)(std::u16string_view path, DWORD access, DWORD shareMode,
                                            DWORD disposition, DWORD flagsAndAttributes);

STANDIN_WIN32_API void setDeviceOpenHook(DeviceOpenHook hook);

// What the hook (if any) says about the path.
DeviceOpenResult tryOpenDevice(std::u16string_view path, DWORD access, DWORD shareMode, DWORD disposition,
                               DWORD flagsAndAttributes);

}  // namespace standin
