/*
 * Creates or opens a semaphore in the global namespace and waits on it, turning Windows results
 * into status codes. The constructor builds the UTF-16 name and keeps the handle that wait uses
 * and the destructor closes. A failed creation leaves the handle null and the error in the status,
 * so a wait with that same status returns before it touches the handle.
 */
#include "qoswitchzr9/platform.h"

#include <string>

namespace qoswitchzr9::nQOAPAL000 {

namespace {

using S = nQOAPALS100::tStatus;
constexpr const char* kComponent = "qoswitchZR9";
constexpr std::int32_t kWaitFailed = -52015;
constexpr LONG kMaximumCount = 0x7FFFFFFF;

// Takes the GetLastError value of the failed creation; a code not listed here becomes the general
// system fault.
std::int32_t creationFailureCode(DWORD error) noexcept {
    switch (error) {
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return S::kInvalidParameter;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return S::kMemoryFull;
        default:
            return S::kOsFault;
    }
}

}  // namespace

tSemaphore::tSemaphore(const char* name, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    std::u16string fullName = u"Global\\";
    if (name != nullptr) {
        // With length -1 the count includes the terminator: "ab" gives 3 units, later cut to 2. A
        // count of 1 is an empty name and 0 a failed conversion; both leave the prefix alone.
        const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
        if (units > 1) {
            std::u16string wide(static_cast<size_t>(units), u'\0');
            MultiByteToWideChar(CP_UTF8, 0, name, -1, reinterpret_cast<LPWSTR>(wide.data()), units);
            wide.resize(static_cast<size_t>(units - 1));
            fullName += wide;
        }
    }
    handle_ = CreateSemaphoreW(nullptr, 0, kMaximumCount, reinterpret_cast<LPCWSTR>(fullName.c_str()));
    if (handle_ == nullptr) {
        status.setCodeIfMoreSevere(creationFailureCode(GetLastError()), kComponent, __FILE__, __LINE__);
    }
}

tSemaphore::~tSemaphore() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

bool tSemaphore::wait(DWORD timeoutMs, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return false;
    switch (WaitForSingleObject(handle_, timeoutMs)) {
        case WAIT_OBJECT_0:
            return true;
        case WAIT_TIMEOUT:
            status.setCodeIfMoreSevere(S::kOperationTimedOut, kComponent, __FILE__, __LINE__);
            return false;
        // WAIT_FAILED arrives here, for instance when the handle is null but the status passed in
        // is clean.
        default:
            status.setCodeIfMoreSevere(kWaitFailed, kComponent, __FILE__, __LINE__);
            return false;
    }
}

}  // namespace qoswitchzr9::nQOAPAL000
