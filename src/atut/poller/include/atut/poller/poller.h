// The register poll every wait on the hardware follows: read until a bit condition holds or the
// deadline passes, backing off between reads; on time-out a handler runs or a code is recorded.
#pragma once

#include <cstdint>
#include <type_traits>

#include "atut/poller/clock.h"
#include "qoapal/status.h"

namespace atut::poller {

inline constexpr const char* kPollerSource = "atut/poller/Poller";
inline constexpr std::int32_t kInvalidMode = -52005;

// Called instead of recording the time-out code.
class TimeoutHandler {
 public:
  virtual void onTimeout(nQOAPALS100::tStatus& status) noexcept = 0;

 protected:
  ~TimeoutHandler() = default;
};

struct PollerConfig {
  std::uint64_t initialInterval;  // microseconds
  std::uint64_t maximumInterval;  // microseconds; 0: no pause between reads
  std::int32_t timeoutCode;
  TimeoutHandler* handler;
};

// A reader: a register refresh or a bound function, answering the value to test.
struct Reader {
  void* context;
  std::uint32_t (*read)(void* context, nQOAPALS100::tStatus& status) noexcept;
};

enum class Pause : std::uint8_t { sleep, spin };

enum ConditionMode : std::uint32_t {
  kAnyBitSet = 0,
  kAllBitsSet = 1,
  kNoBitSet = 2,
  kMaskedEquals = 3,
};

class Poller {
 public:
  Poller(const PollerConfig& config, Clock& clock, Pause pause) noexcept
      : config_(config), clock_(&clock), pause_(pause) {}
  virtual ~Poller() = default;

  // An unknown mode records -52005 and answers false.
  static bool checkCondition(std::uint32_t value, std::uint32_t expected, std::uint32_t mask, std::uint32_t mode,
                             nQOAPALS100::tStatus& status) noexcept;

  // Without a deadline (withDeadline false) it ends only on the condition or an error.
  void poll(Reader reader, std::uint32_t expected, std::uint32_t mask, std::uint64_t timeoutMicroseconds,
            bool withDeadline, std::uint32_t mode, nQOAPALS100::tStatus& status) noexcept;

  template <class F>
  void poll(F&& read, std::uint32_t expected, std::uint32_t mask, std::uint64_t timeoutMicroseconds,
            std::uint32_t mode, nQOAPALS100::tStatus& status) noexcept {
    using Fn = std::remove_reference_t<F>;
    Reader reader{const_cast<void*>(static_cast<const void*>(&read)),
                  [](void* context, nQOAPALS100::tStatus& s) noexcept -> std::uint32_t {
                    return (*static_cast<Fn*>(context))(s);
                  }};
    poll(reader, expected, mask, timeoutMicroseconds, true, mode, status);
  }

  const PollerConfig& config() const noexcept { return config_; }

 private:
  void pauseFor(std::uint64_t microseconds) noexcept;

  PollerConfig config_;
  Clock* clock_;
  Pause pause_;
};

}  // namespace atut::poller
