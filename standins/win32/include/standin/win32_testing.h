// Controls of the Win32 stand-in for tests and for the device host: debug-output capture,
// the debug-break hook and an injected system time. None of this exists on Windows.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>

// Receives each OutputDebugString text (UTF-8). Called with the stand-in's output lock held, so
// texts arrive whole and in order.
typedef void (*StandinDebugOutputSink)(const char* text, void* context);
// Installs a sink (nullptr restores the default: silent, or stderr when STANDIN_DEBUG_OUTPUT=stderr).
extern "C" STANDIN_WIN32_API void standin_setDebugOutputSink(StandinDebugOutputSink sink, void* context);

// Called by DebugBreak. The default never stops the process: it counts the break and, only when a
// debugger is attached, raises a trap.
typedef void (*StandinDebugBreakHook)(void* context);
extern "C" STANDIN_WIN32_API void standin_setDebugBreakHook(StandinDebugBreakHook hook, void* context);
extern "C" STANDIN_WIN32_API ULONGLONG standin_debugBreakCount();

// Freezes GetSystemTimeAsFileTime (and GetSystemTime) at fileTime (100-ns units since 1601).
extern "C" STANDIN_WIN32_API void standin_setSystemTime(ULONGLONG fileTime);
// Returns to the host clock.
extern "C" STANDIN_WIN32_API void standin_clearSystemTime();

// Makes DeleteFileW and DeleteFileA of this file fail with ERROR_SHARING_VIOLATION, as when another
// program holds it open without delete sharing; nullptr ends the refusal.
extern "C" STANDIN_WIN32_API void standin_refuseDeletion(LPCWSTR path);

// Liveness checks of other processes' holders of machine-wide semaphores made so far in this
// process (each reads /proc).
extern "C" STANDIN_WIN32_API ULONGLONG standin_machineSemaphoreHolderChecks();

namespace standin {

// Collects debug output for the life of the object (scoped; restores the default sink).
class DebugOutputCapture {
 public:
  DebugOutputCapture() { standin_setDebugOutputSink(&DebugOutputCapture::receive, this); }
  ~DebugOutputCapture() { standin_setDebugOutputSink(nullptr, nullptr); }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
  }

 private:
  static void receive(const char* text, void* context) {
    auto* self = static_cast<DebugOutputCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->text_ += text;
  }
  mutable std::mutex mutex_;
  std::string text_;
};

// Refuses the deletion of one file for the life of the object.
class RefusedDeletion {
 public:
  explicit RefusedDeletion(LPCWSTR path) { standin_refuseDeletion(path); }
  ~RefusedDeletion() { standin_refuseDeletion(nullptr); }
  RefusedDeletion(const RefusedDeletion&) = delete;
  RefusedDeletion& operator=(const RefusedDeletion&) = delete;
};

// Injects a frozen system time for the life of the object.
class InjectedSystemTime {
 public:
  explicit InjectedSystemTime(ULONGLONG fileTime) { standin_setSystemTime(fileTime); }
  ~InjectedSystemTime() { standin_clearSystemTime(); }
  InjectedSystemTime(const InjectedSystemTime&) = delete;
  InjectedSystemTime& operator=(const InjectedSystemTime&) = delete;
};

}  // namespace standin
