/*
 * Formats a printf-style message into a fixed stack buffer and hands it to the kernel trace as one
 * line, tagged with the driver component, source file and line number. Text beyond the buffer is
 * dropped.
 */
#include "storagemap/kernel_trace_line.h"

#include <wdm.h>

#include <cstdarg>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/trace.h"

namespace storagemap {

void kernelTraceLine(const char* file, std::int32_t line, const char* format, ...) noexcept {
  char text[nQOAPAL000::kernel::tTrace::kLineBufferSize] = {};
  va_list arguments;
  va_start(arguments, format);
  _vsnprintf(text, sizeof text - 1, format, arguments);  // cut text stays terminated by the zeroed last byte
  va_end(arguments);
  nQOAPAL000::kernel::tTrace& trace = nQOAPAL000::kernel::kernelTrace();
  trace.beginLine(nQOAPAL000::kDriverComponent, line, file);
  trace.writeText(text);
  trace.endLine();
}

}  // namespace storagemap
