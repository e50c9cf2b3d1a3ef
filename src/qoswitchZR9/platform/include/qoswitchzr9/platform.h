// The plug-in's platform classes: the named machine-wide semaphore, which only the plug-in has,
// and the platform layer's thread record and controller under the plug-in's names.
#pragma once

#include <windows.h>

#include "qoapal/status.h"
#include "qoapal/thread.h"

namespace qoswitchzr9 {

// The name of every thread the plug-in starts.
inline constexpr const char* kThreadName = "qoswitchZR9";

namespace nQOAPAL000 {

using ::nQOAPAL000::iThread;
using ::nQOAPAL000::tThread;
using ::nQOAPAL000::tThreadController;

// A global named semaphore, created with count 0 (maximum 0x7FFFFFFF) or opened when it exists.
// Used by one owner at a time; shared across processes by its name.
class tSemaphore {
public:
    // Names are at most 252 characters: with the "Global\" prefix the full name fits 259.
    static constexpr size_t kMaxNameLength = 252;

    tSemaphore(const char* name, nQOAPALS100::tStatus& status) noexcept;
    ~tSemaphore();
    tSemaphore(const tSemaphore&) = delete;
    tSemaphore& operator=(const tSemaphore&) = delete;

    // Waits at most timeoutMs (INFINITE without limit): true when signalled; -52007 on time-out,
    // -52015 on any other result; false at once when the status already holds an error.
    bool wait(DWORD timeoutMs, nQOAPALS100::tStatus& status) noexcept;

    HANDLE handle() const noexcept { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace nQOAPAL000
}  // namespace qoswitchzr9
