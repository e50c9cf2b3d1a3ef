/*
 * Measures resistance by strobing commands into reg20 and polling reg24 until the hardware
 * acknowledges them. Construction loads two parameter registers, switches measuring off, clears
 * the test ports, and then runs the self-check and a warm-up. After that a caller picks ports with
 * configureTestPorts and calls measure, which switches measuring on, waits, averages samples and
 * switches it off again. Both calls hold the mutex for their whole sequence, so the ports cannot
 * be switched during a measurement.
 */
#include "qozr9_driver/controllers/resistance_measurement_controller.h"

#include "atut/poller/poll_timer.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/ResistanceMeasurementController";
using Base = qozr9_driver_codegen::ZR9BaseRegMap;

// These are bit positions in reg20, which pulse() shifts into place, whereas the status constants
// below are ready-made masks for reg24.
constexpr std::uint32_t kSelfCheckStrobe = 0, kOnStrobe = 1, kOffStrobe = 2, kWarmUpStrobe = 3, kSampleStrobe = 4;
constexpr std::uint32_t kSelfCheckBusy = 1u << 0, kMeasuring = 1u << 1, kWarmUpBusy = 1u << 2,
                        kSampleBusy = 1u << 3, kPortsSettled = 1u << 4;
constexpr std::uint32_t kParameterMask = 0x01FFFFFF, kSelfCheckMask = 0x3FF, kSampleMask = 0xFFF;
}  // namespace

ResistanceMeasurementController::ResistanceMeasurementController(std::uint32_t measurementDelayMs,
                                                                 std::uint32_t measurementRegister28Value,
                                                                 std::uint32_t measurementRegister2CValue, Base& base,
                                                                 armgen::Status& status,
                                                                 ControllerClocks clocks) noexcept
    : measurementDelayMs_(measurementDelayMs),
      base_(&base),
      clocks_(clocks),
      poller_(spinningPoller(clocks, kMeasurementTimedOut)) {
  if (status.isFatal()) return;
  mutex_.create(status);
  if (status.isFatal()) return;
  setShadowBits(base_->reg28(), kParameterMask, measurementRegister28Value);
  Base::Reg28::flush(base_->reg28(), status, 0);
  setShadowBits(base_->reg2C(), kParameterMask, measurementRegister2CValue);
  Base::Reg2C::flush(base_->reg2C(), status, 0);
  // Measuring is switched off, and seen to be off, before the test ports are touched, in case it
  // was still on when this object was built.
  pulse(kOffStrobe, status);
  waitForStatus(kMeasuring, 0, kHandshakeTimeoutUs, status);
  if (status.isNotFatal()) {
    nQOAPAL000::tMutexLock lock(mutex_.get());
    clearTestPortShadow();
    Base::Reg38::flush(base_->reg38(), status, 0);
    waitForStatus(kPortsSettled, kPortsSettled, kPortsTimeoutUs, status);
  }
  selfCheck(status);
  warmUp(status);
}

// Sends one strobe. The flush is forced, and because the bit leaves the shadow afterwards, a later
// pulse of another strobe does not send this one again.
void ResistanceMeasurementController::pulse(std::uint32_t strobe, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = base_->reg20();
  setShadowBits(reg, 1u << strobe, 1u << strobe);
  Base::Reg20::flush(reg, status, 1);  // the map clears the strobe from the shadow
}

// Waits for either polarity: expected 0 waits until the masked bits clear, as for the busy flags,
// and expected equal to mask waits until they are set, as for kPortsSettled.
void ResistanceMeasurementController::waitForStatus(std::uint32_t mask, std::uint32_t expected,
                                                    std::uint64_t timeoutUs, armgen::Status& status) noexcept {
  armgen::RegisterEntry& reg = base_->reg24();
  poller_.poll(
      [&reg](armgen::Status& s) noexcept {
        Base::Reg24::refresh(reg, s);
        return reg.shadow;
      },
      expected, mask, timeoutUs, atut::poller::kMaskedEquals, status);
}

void ResistanceMeasurementController::clearTestPortShadow() noexcept { setShadowBits(base_->reg38(), 0x1FF, 0); }

void ResistanceMeasurementController::selfCheck(armgen::Status& status) noexcept {
  pulse(kSelfCheckStrobe, status);
  waitForStatus(kSelfCheckBusy, 0, kHandshakeTimeoutUs, status);
  Base::Reg30::refresh(base_->reg30(), status);
  // The low ten bits of reg30 hold the result. A value of zero is the failure, and a nonzero one
  // passes.
  if (status.isNotFatal() && (base_->reg30().shadow & kSelfCheckMask) == 0) {
    nQOAPAL000::recordFailure(status, kMeasurementSelfCheckFailed, kSource, __LINE__);
  }
}

void ResistanceMeasurementController::warmUp(armgen::Status& status) noexcept {
  pulse(kWarmUpStrobe, status);
  waitForStatus(kWarmUpBusy, 0, kHandshakeTimeoutUs, status);
  // The average is discarded; this call just runs the sampling sequence once after the warm-up.
  sampleAverage(status);
}

// Takes kSamples readings one after another, each strobed, awaited and then read from reg34, and
// returns their truncated mean. A reading is at most 4095. A failure ends the loop early while the
// divisor stays kSamples, so the result means something only if the status is not fatal.
std::int32_t ResistanceMeasurementController::sampleAverage(armgen::Status& status) noexcept {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < kSamples && status.isNotFatal(); ++i) {
    pulse(kSampleStrobe, status);
    waitForStatus(kSampleBusy, 0, kHandshakeTimeoutUs, status);
    Base::Reg34::refresh(base_->reg34(), status);
    sum += base_->reg34().shadow & kSampleMask;
  }
  return static_cast<std::int32_t>(sum / kSamples);
}

void ResistanceMeasurementController::configureTestPorts(std::uint32_t selector, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  // Checked before the shadow is touched, so a refused selector leaves nothing dirty behind.
  if (selector >= kSelectorCount) {
    nQOAPAL000::recordFailure(status, kTestPortSelectorOutOfRange, kSource, __LINE__);
    return;
  }
  // The next setShadowBits can only add bits, because its mask is the pattern itself. Without this
  // clear, the bits of the previous selector would stay set. Both changes are made in the shadow,
  // so a single flush carries the new selection.
  clearTestPortShadow();
  armgen::RegisterEntry& reg = base_->reg38();
  setShadowBits(reg, kTestPortPatterns[selector], kTestPortPatterns[selector]);
  Base::Reg38::flush(reg, status, 0);
  waitForStatus(kPortsSettled, kPortsSettled, kPortsTimeoutUs, status);
}

std::int32_t ResistanceMeasurementController::measure(armgen::Status& status) noexcept {
  if (status.isFatal()) return -1;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  pulse(kOnStrobe, status);
  waitForStatus(kMeasuring, kMeasuring, kHandshakeTimeoutUs, status);
  if (status.isNotFatal()) {
    // Lets the measurement settle before sampling. The delay is widened to 64 bits before the
    // conversion to microseconds, since in 32 bits anything above 4,294,967 ms would wrap.
    atut::poller::PollTimer delay(*clocks_.counter, atut::poller::PollTimer::durationFor(
                                                        *clocks_.counter, std::uint64_t{measurementDelayMs_} * 1000));
    delay.start();
    delay.sleepUntilExpired();
  }
  const std::int32_t result = sampleAverage(status);
  // pulse() does nothing on a fatal status, so the switch-off gets its own status and is attempted
  // even when the steps above failed. Its outcome is then merged into the caller's status.
  armgen::Status off;
  pulse(kOffStrobe, off);
  waitForStatus(kMeasuring, 0, kHandshakeTimeoutUs, off);
  status.merge(off);
  return result;
}

}  // namespace qozr9_driver
