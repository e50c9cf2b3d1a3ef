// The access log of a simulated module: what the driver did to it, in order and bounded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::pxie {

enum class EventKind : std::uint8_t {
  BarRead,
  BarWrite,
  ConfigRead,
  ConfigWrite,
  PortTransfer,    // isolation port: address, value, isRead
  I2cStep,         // value: the command word
  SpiTransaction,  // command, address (addressBits 0: none), value: data byte (dataBits 0: none)
  Download,        // text
  Unclaimed,       // a BAR0 access nothing answers
  Note,            // refusals with their reason (text)
};
inline constexpr unsigned kEventKindCount = 10;

struct Event {
  EventKind kind;
  bool isRead = false;
  std::uint8_t width = 0;  // bits of a BAR or configuration access
  std::uint8_t command = 0;
  std::uint8_t addressBits = 0;
  std::uint8_t dataBits = 0;
  std::uint32_t address = 0;
  std::uint64_t value = 0;
  std::string text;

  // One line as `devhost --control log` prints it, e.g. "w32 0x000204B0 0x00000016".
  std::string line() const;
};

// What a log keeps: event kinds, and for BAR accesses (unclaimed ones included) the BAR0 ranges.
struct LogFilter {
  struct Range {
    std::uint32_t first;
    std::uint32_t last;  // inclusive
  };
  std::uint32_t kinds = (1u << kEventKindCount) - 1;  // bit per EventKind
  std::vector<Range> barRanges;                         // empty: every offset

  static std::uint32_t bit(EventKind kind) { return 1u << static_cast<unsigned>(kind); }
  bool keeps(const Event& event) const;
};

class AccessLog {
 public:
  static constexpr std::size_t kDefaultBound = 100'000;
  explicit AccessLog(std::size_t bound = kDefaultBound) : bound_(bound) {}

  // Cheap test first, so that events a filter drops cost nothing to build.
  bool wants(EventKind kind) const { return (filter_.kinds & LogFilter::bit(kind)) != 0; }
  void add(Event event);
  void setFilter(LogFilter filter) { filter_ = std::move(filter); }
  void clear() {
    events_.clear();
    oldest_ = 0;
  }
  // The last `count` events (all when count is 0), oldest first.
  std::vector<Event> events(std::size_t count = 0) const;

 private:
  std::size_t bound_;
  LogFilter filter_;
  // A ring once full: a new event takes the oldest one's place, so a module that runs long
  // allocates nothing per access.
  std::vector<Event> events_;
  std::size_t oldest_ = 0;  // index of the oldest event once the ring is full
};

}  // namespace standin::pxie
