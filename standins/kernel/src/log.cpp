// Kernel-side log: debugger output, bug checks and leak reports go to the host's sink.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "internal.h"

namespace standin::kernel {
namespace {
std::mutex& sinkLock() {
  static std::mutex lock;
  return lock;
}
LogSink& sink() {
  static LogSink value;
  return value;
}
}  // namespace

// Waits for a line in progress, so the old sink is no longer called once this returns; an empty
// sink brings back stderr.
void setLogSink(LogSink newSink) {
  std::lock_guard guard(sinkLock());
  sink() = std::move(newSink);
}

// The sink runs with the lock held, so it must not log or replace the sink itself.
void log(const std::string& line) {
  std::lock_guard guard(sinkLock());
  if (sink()) {
    sink()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

namespace detail {
// Callers rely on this never returning.
void bugCheck(const std::string& what) {
  log("BUGCHECK: " + what);
  std::abort();
}
}  // namespace detail
}  // namespace standin::kernel

ULONG DbgPrint(PCSTR format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  standin::kernel::log(line);
  return 0;
}

VOID DbgBreakPoint() { standin::kernel::log("DbgBreakPoint"); }
