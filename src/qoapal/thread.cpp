#include "component_name.h"
#include "qoapal/thread.h"

#include <process.h>

#include <exception>
#include <string>

namespace nQOAPAL000 {

namespace {

using S = nQOAPALS100::tStatus;

// Locations of the thread reports.
constexpr const char* kThreadFile = "thread.h";
constexpr std::uint32_t kCreateLine = 536;
constexpr std::uint32_t kNotStartedLine = 968;
constexpr std::uint32_t kPriorityRefusedLine = 975;
constexpr const char* kControllerFile = "tThreadController.cpp";
constexpr std::uint32_t kAlreadyRunningLine = 56;
constexpr std::int32_t kDeviceNotReady = -52010;
constexpr std::int32_t kThreadAlreadyRunning = -52016;

// What escapes a thread's function ends that thread only: it is reported to the debugger output
// and the thread's exit code becomes 1 (letting it reach the run time would end the process).
void reportEscapedException(const char* what) noexcept {
    std::string text = std::string("[" ZR9_COMPONENT_NAME "] thread ended by an exception: ") + what + "\n";
    OutputDebugStringA(text.c_str());
}

// The record's function and argument are written before the thread starts and not changed while
// it runs, so the copies taken here are the ones create() stored.
unsigned __stdcall threadEntry(void* record) {
    const tThread& thread = *static_cast<const tThread*>(record);
    const tThreadFunction function = thread.function;
    void* const argument = thread.argument;
    try {
        function(argument);
    } catch (const std::exception& error) {
        reportEscapedException(error.what());
        return 1;
    } catch (...) {
        reportEscapedException("unknown exception");
        return 1;
    }
    return 0;
}

std::u16string wideName(const char* name) {
    std::u16string wide;
    const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (units <= 1) return wide;
    wide.resize(static_cast<size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), units);
    wide.resize(static_cast<size_t>(units - 1));
    return wide;
}

void callRun(void* object) { static_cast<iThread*>(object)->run(); }

}  // namespace

void tThread::create(tThreadFunction function, void* argument, tThread& thread, const char* name,
                     nQOAPALS100::tStatus& status) noexcept {
    thread.running = false;
    thread.started = false;
    if (status.isFatal()) return;
    thread.function = function;
    thread.argument = argument;
    unsigned id = 0;
    // Started suspended and resumed once named and at normal priority, so both hold from the
    // thread's first instruction (and a thread that ends at once is still there to be named).
    const uintptr_t handle = _beginthreadex(nullptr, 0, &threadEntry, &thread, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        status.setCodeIfMoreSevere(S::kOsFault, ZR9_COMPONENT_NAME, kThreadFile, kCreateLine);
        return;
    }
    thread.handle = reinterpret_cast<HANDLE>(handle);
    thread.threadId = id;
    thread.started = true;
    if (GetThreadPriority(thread.handle) != THREAD_PRIORITY_NORMAL) setPriority(thread, status);
    if (name != nullptr && *name != 0) {
        try {
            SetThreadDescription(thread.handle, reinterpret_cast<LPCWSTR>(wideName(name).c_str()));
        } catch (const std::bad_alloc&) {
            // The name is for debuggers only; the thread runs without it.
        }
    }
    ResumeThread(thread.handle);
    // A thread exists and a handle is held whatever the status says now: the owner must still
    // join it and close the handle, so both marks stay set.
    thread.running = true;
}

void tThread::setPriority(tThread& thread, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    if (!thread.started) {
        status.setCodeIfMoreSevere(kDeviceNotReady, ZR9_COMPONENT_NAME, kThreadFile, kNotStartedLine);
        return;
    }
    if (!SetThreadPriority(thread.handle, THREAD_PRIORITY_NORMAL)) {
        status.setCodeIfMoreSevere(S::kOsFault, ZR9_COMPONENT_NAME, kThreadFile, kPriorityRefusedLine);
    }
}

void tThread::join(tThread& thread) noexcept {
    if (thread.handle != nullptr && thread.running) WaitForSingleObject(thread.handle, INFINITE);
    thread.running = false;
    close(thread);
}

void tThread::close(tThread& thread) noexcept {
    if (thread.handle != nullptr) CloseHandle(thread.handle);
    thread.handle = nullptr;
    thread.threadId = 0;
    thread.started = false;
}

tThreadController::~tThreadController() { tThread::close(thread_); }

void tThreadController::start(iThread& object, const char* name, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    if (thread_.running) {
        status.setCodeIfMoreSevere(kThreadAlreadyRunning, ZR9_COMPONENT_NAME, kControllerFile, kAlreadyRunningLine);
        return;
    }
    if (thread_.started) tThread::close(thread_);
    tThread::create(&callRun, &object, thread_, name, status);
}

void tThreadController::join() noexcept { tThread::join(thread_); }

}  // namespace nQOAPAL000
