/*
 * Keeps, filters and prints the events of a module's access log. An event added to the log is
 * first tested against the filter, then appended until the bound is reached, after which it
 * overwrites the oldest one. Reading the log unrolls that ring into a plain list, oldest first,
 * and each event can turn itself into one line of text.
 */
#include <standin/pxie/access_log.h>

#include <cstdarg>
#include <cstdio>

namespace standin::pxie {

namespace {
// Output beyond 95 characters is cut, so text of free length is joined on by the caller instead of
// passing through here.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char buffer[96];
  va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
  va_end(arguments);
  return buffer;
}

// One digit per four bits: a 16-bit 0x2A gives "0x002A".
std::string hexValue(unsigned bits, std::uint64_t value) {
  return format("0x%0*llX", static_cast<int>(bits / 4), static_cast<unsigned long long>(value));
}
}  // namespace

bool LogFilter::keeps(const Event& event) const {
  if ((kinds & bit(event.kind)) == 0) return false;
  const bool barAccess =
      event.kind == EventKind::BarRead || event.kind == EventKind::BarWrite || event.kind == EventKind::Unclaimed;
  // The address ranges apply to BAR accesses only; other kinds pass on their kind bit alone.
  if (!barAccess || barRanges.empty()) return true;
  for (const auto& range : barRanges) {
    if (event.address >= range.first && event.address <= range.last) return true;
  }
  return false;
}

std::string Event::line() const {
  switch (kind) {
    case EventKind::BarRead:
      return format("r%u 0x%08X -> ", width, address) + hexValue(width, value);
    case EventKind::BarWrite:
      return format("w%u 0x%08X ", width, address) + hexValue(width, value);
    case EventKind::ConfigRead:
      return format("cr%u 0x%02X -> ", width, address) + hexValue(width, value);
    case EventKind::ConfigWrite:
      return format("cw%u 0x%02X ", width, address) + hexValue(width, value);
    case EventKind::PortTransfer:
      return isRead ? format("port r 0x%02X -> 0x%08X", address, static_cast<unsigned>(value))
                    : format("port w 0x%02X 0x%08X", address, static_cast<unsigned>(value));
    case EventKind::I2cStep:
      return format("i2c 0x%X", static_cast<unsigned>(value));
    case EventKind::SpiTransaction: {
      std::string result = format("spi 0x%02X", command);
      if (addressBits != 0) result += format(" 0x%06X", address);
      if (dataBits != 0) result += isRead ? format(" -> 0x%02X", static_cast<unsigned>(value)) : format(" 0x%02X", static_cast<unsigned>(value));
      return result;
    }
    case EventKind::Download:
      return "download " + text;
    case EventKind::Unclaimed:
      return isRead ? format("unclaimed r%u 0x%08X -> ", width, address) + hexValue(width, value)
                    : format("unclaimed w%u 0x%08X ", width, address) + hexValue(width, value);
    case EventKind::Note:
      return "note " + text;
  }
  return "?";
}

void AccessLog::add(Event event) {
  if (bound_ == 0 || !filter_.keeps(event)) return;
  if (events_.size() < bound_) {
    events_.push_back(std::move(event));
    return;
  }
  // With bound 3, a fourth event lands at index 0 and oldest_ becomes 1; events(2) then reads
  // indexes 2 and 0, the third and fourth event.
  events_[oldest_] = std::move(event);
  oldest_ = (oldest_ + 1) % events_.size();
}

std::vector<Event> AccessLog::events(std::size_t count) const {
  const std::size_t size = events_.size();
  const std::size_t n = (count == 0 || count > size) ? size : count;
  std::vector<Event> last;
  last.reserve(n);
  // An empty log skips the loop, so the modulo by size is not reached with zero.
  for (std::size_t i = size - n; i < size; ++i) last.push_back(events_[(oldest_ + i) % size]);
  return last;
}

}  // namespace standin::pxie
