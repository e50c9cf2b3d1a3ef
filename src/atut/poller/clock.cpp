/*
 * Two clocks without state of their own scale raw kernel counts by a calibrated step into time
 * stamps, and share one thread delay.
 */
#include "atut/poller/clock.h"

#include <wdm.h>

#include "atut/poller/time_units.h"
#include "dsc/clock.h"

namespace atut::poller {
namespace {

void kernelDelay(std::uint64_t interval100ns) noexcept {
  LARGE_INTEGER relative;
  // A negative due time means relative to now, in 100-ns units: 10000 becomes -10000, a wait of 1
  // ms.
  relative.QuadPart = -static_cast<LONGLONG>(interval100ns);
  // Blocks the calling thread, so it must run at IRQL APC_LEVEL or below.
  KeDelayExecutionThread(KernelMode, FALSE, &relative);
}

class TickClock final : public Clock {
 public:
  std::uint64_t now() noexcept override {
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<std::uint64_t>(ticks.QuadPart) * resolution();
  }
  std::int32_t unit() const noexcept override { return kNanoseconds; }
  std::uint64_t resolution() noexcept override { return nQOAPAL000::clockCalibration().systemTimeIncrement; }
  void delay(std::uint64_t interval100ns) noexcept override { kernelDelay(interval100ns); }
};

class CounterClock final : public Clock {
 public:
  std::uint64_t now() noexcept override {
    // The null argument skips the frequency, as the period comes from the calibration.
    return static_cast<std::uint64_t>(KeQueryPerformanceCounter(nullptr).QuadPart) * resolution();
  }
  std::int32_t unit() const noexcept override { return kPicoseconds; }
  std::uint64_t resolution() noexcept override { return nQOAPAL000::clockCalibration().counterPeriod; }
  void delay(std::uint64_t interval100ns) noexcept override { kernelDelay(interval100ns); }
};

TickClock gTickClock;
CounterClock gCounterClock;

}  // namespace

Clock& tickClock() noexcept { return gTickClock; }
Clock& counterClock() noexcept { return gCounterClock; }

}  // namespace atut::poller
