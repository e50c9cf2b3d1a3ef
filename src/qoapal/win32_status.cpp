/*
 * Translates Win32 errors into platform codes through a fixed table, stores them in a status
 * record with the reporting location, and fetches the system's text for an error. The translation
 * has an answer for any number, so a caller need not know which errors are listed. Storing follows
 * the record's own severity rule and can therefore leave an earlier error in place.
 */
#include "component_name.h"
#include <windows.h>

#include <iterator>
#include <string>

#include "qoapal/win32_status.h"

namespace nQOAPAL000 {

namespace {

struct tWin32Mapping {
    uint32_t win32Error;
    int32_t platformCode;
};

using S = nQOAPALS100::tStatus;

// Looked up in this order; the first match wins.
constexpr tWin32Mapping kWin32Map[] = {
    {ERROR_SUCCESS, 0},
    {ERROR_IO_PENDING, S::kIoPending},
    {ERROR_NOT_ENOUGH_MEMORY, S::kMemoryFull},
    {ERROR_NO_SYSTEM_RESOURCES, S::kMemoryFull},
    {ERROR_NOT_SUPPORTED, S::kNotSupported},
    {ERROR_INVALID_FUNCTION, S::kNotSupported},
    {ERROR_GEN_FAILURE, S::kSoftwareFault},
    {ERROR_IO_DEVICE, S::kSoftwareFault},
    {ERROR_INVALID_PARAMETER, S::kInvalidParameter},
    {ERROR_FILE_NOT_FOUND, S::kResourceNotFound},
    {ERROR_SEM_TIMEOUT, S::kOperationTimedOut},
    {ERROR_INTERNAL_ERROR, S::kOsFault},
    {ERROR_ACCESS_DENIED, S::kAccessDenied},
    {ERROR_NOT_READY, S::kDeviceNotReady},
    {ERROR_DEVICE_REMOVED, S::kDeviceRemoved},
    {ERROR_HANDLE_EOF, S::kEndOfData},
    {ERROR_INSUFFICIENT_BUFFER, S::kBufferTooSmall},
    {ERROR_INSUFFICIENT_POWER, S::kInsufficientPower},
    {ERROR_ALREADY_EXISTS, S::kObjectNameCollision},
    {static_cast<uint32_t>(ERROR_KEY_DOES_NOT_EXIST), S::kResourceNotFound},
    {WAIT_TIMEOUT, S::kOperationTimedOut},
    {ERROR_BUSY, S::kDeviceBusy},
};
// Adding or removing a row stops the build until this count is changed as well.
static_assert(std::size(kWin32Map) == 22);

constexpr DWORD kMessageUnits = 1024;

}  // namespace

// An error without a row, such as 6, becomes kSoftwareFault, so no failure is ever mapped to
// success.
int32_t platformCodeFromWin32Error(uint32_t win32Error) noexcept {
    for (const tWin32Mapping& mapping : kWin32Map) {
        if (mapping.win32Error == win32Error) return mapping.platformCode;
    }
    return S::kSoftwareFault;
}

void setStatusFromWin32Error(uint32_t win32Error, nQOAPALS100::tStatus& status, const char* file, uint32_t line) noexcept {
    // Success leaves the record as it is and does not clear an earlier code.
    if (win32Error == ERROR_SUCCESS) return;
    status.setCodeIfMoreSevere(platformCodeFromWin32Error(win32Error), ZR9_COMPONENT_NAME, file, line);
}

std::string win32ErrorMessage(uint32_t win32Error) {
    WCHAR wide[kMessageUnits] = {};
    // No arguments are passed, so placeholders in the message must be left as they stand. A
    // message that does not fit the buffer fails and ends as an empty text.
    const DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, win32Error,
                                       0, wide, kMessageUnits, nullptr);
    if (units == 0) return {};
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // and the string gets exactly the text's bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), text.data(), bytes, nullptr, nullptr);
    return text;
}

}  // namespace nQOAPAL000
