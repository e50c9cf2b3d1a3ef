// OutputDebugString with a replaceable sink, and a DebugBreak that never kills the process.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "standin/win32_testing.h"
#include "text.h"

namespace {

// Each function pointer and its context are set and read together under the mutex, so a callback
// is not paired with another's context.
struct DebugOutput {
  std::recursive_mutex mutex;  // a sink may itself print debug output
  StandinDebugOutputSink sink = nullptr;
  void* context = nullptr;
  StandinDebugBreakHook breakHook = nullptr;
  void* breakContext = nullptr;
};

// Never deleted, so output from destructors of static objects still finds a live mutex.
DebugOutput& output() {
  static auto* instance = new DebugOutput();
  return *instance;
}

std::atomic<ULONGLONG> breakCount{0};

bool defaultPrintsToStderr() {
  const char* setting = std::getenv("STANDIN_DEBUG_OUTPUT");
  return setting != nullptr && std::strcmp(setting, "stderr") == 0;
}

// The sink runs with the mutex held, so messages from several threads arrive one at a time, and
// replacing the sink from another thread waits for a running call to finish.
void emit(const char* text) {
  auto& out = output();
  std::lock_guard<std::recursive_mutex> lock(out.mutex);
  if (out.sink != nullptr) {
    out.sink(text, out.context);
  } else if (defaultPrintsToStderr()) {
    std::fputs(text, stderr);
  }
}

}  // namespace

extern "C" {

void standin_setDebugOutputSink(StandinDebugOutputSink sink, void* context) {
  auto& out = output();
  std::lock_guard<std::recursive_mutex> lock(out.mutex);
  out.sink = sink;
  out.context = context;
}

void standin_setDebugBreakHook(StandinDebugBreakHook hook, void* context) {
  auto& out = output();
  std::lock_guard<std::recursive_mutex> lock(out.mutex);
  out.breakHook = hook;
  out.breakContext = context;
}

ULONGLONG standin_debugBreakCount() { return breakCount.load(); }

// A null text still reaches the sink, as an empty string.
void WINAPI OutputDebugStringA(LPCSTR text) { emit(text == nullptr ? "" : text); }

void WINAPI OutputDebugStringW(LPCWSTR text) {
  const std::string utf8 = text == nullptr ? std::string() : standin::utf8FromUtf16(text);
  emit(utf8.c_str());
}

// Linux names the tracing process in the TracerPid line, with 0 for none. If the file cannot be
// read, the answer is FALSE.
BOOL WINAPI IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

void WINAPI DebugBreak() {
  breakCount.fetch_add(1);
  StandinDebugBreakHook hook = nullptr;
  void* context = nullptr;
  {
    // The hook is copied under the lock and called after its release, so a slow hook does not hold
    // up other threads' output. A hook being replaced at that moment may still get one last call.
    auto& out = output();
    std::lock_guard<std::recursive_mutex> lock(out.mutex);
    hook = out.breakHook;
    context = out.breakContext;
  }
  if (hook != nullptr) {
    hook(context);
  } else if (IsDebuggerPresent()) {
    // Raised only under a debugger, because the default action of SIGTRAP ends the process.
    std::raise(SIGTRAP);
  }
}

}  // extern "C"
