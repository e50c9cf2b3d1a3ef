// Platform threads: the thread record with its naming and priority rule, and the controller that
// runs an object's run operation on a thread of its own. Every operation takes the platform record
// last, does nothing when it already holds an error and reports with this copy's component.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

using tThreadFunction = void (*)(void* argument);

// One platform thread. "started": a handle is held; "running": the thread was created and its
// owner has not joined it yet.
struct tThread {
    std::uint32_t threadId = 0;
    void* argument = nullptr;
    tThreadFunction function = nullptr;
    HANDLE handle = nullptr;
    bool running = false;
    bool started = false;

    // Starts a thread that calls function(argument) and ends with exit code 0, named for
    // debuggers (name may be null), at normal priority.
    static void create(tThreadFunction function, void* argument, tThread& thread, const char* name,
                       nQOAPALS100::tStatus& status) noexcept;
    // Sets the thread to normal priority: -52010 when it was never started, -52008 when refused.
    static void setPriority(tThread& thread, nQOAPALS100::tStatus& status) noexcept;
    // The owner's join: waits without limit for the thread, clears "running", then closes the handle.
    static void join(tThread& thread) noexcept;
    // Closes a held handle and clears the handle, the id and "started".
    static void close(tThread& thread) noexcept;
};

// An object a thread controller runs.
class iThread {
public:
    virtual ~iThread() = default;
    virtual void run() = 0;
};

// Runs an iThread on a thread of its own; one thread at a time.
class tThreadController {
public:
    tThreadController() noexcept = default;
    tThreadController(const tThreadController&) = delete;
    tThreadController& operator=(const tThreadController&) = delete;
    // Closes the handle when one is held (the owner joins before, see join()).
    virtual ~tThreadController();

    // -52016 while the previous thread still runs (not joined); it is left alone.
    void start(iThread& object, const char* name, nQOAPALS100::tStatus& status) noexcept;
    // Waits for the thread (when one runs) and closes its handle.
    void join() noexcept;

    const tThread& thread() const noexcept { return thread_; }

private:
    tThread thread_;
};

}  // namespace nQOAPAL000
