/*
 * Simulates a resistance measurement behind a register window. Writes to the strobe register start
 * or stop measuring, run the self-check or take a sample, and the outcome is there for the next
 * read. A sample depends on the selected pattern: a fixed reference, the resistance reported by
 * the callback, or full scale. A repeating noise sequence makes readings vary while staying
 * reproducible for a given seed.
 */
#include "measurement_engine.h"

#include <array>

#include "fpga_knob_values.h"

namespace standin::pxie {
namespace {

constexpr std::uint32_t kSelfCheckValue = 0x2A5;
constexpr std::uint32_t kMeasuringBit = 1u << 1, kSettledBit = 1u << 4;
constexpr std::uint32_t kStuckBusyBits = (1u << 0) | (1u << 2) | (1u << 3);

// Any ten consecutive entries sum to 0, so a ten-sample average of an unclamped reading is exact.
constexpr std::array<int, 10> kNoise = {0, 1, -1, 1, 0, -1, 0, 1, -1, 0};

}  // namespace

// The callback is called for each sample of the contact pattern, so it must be callable and
// whatever it refers to must outlive the engine.
MeasurementEngine::MeasurementEngine(std::function<std::uint64_t()> closedContactMilliohms, std::uint32_t seed)
    : closedContactMilliohms_(std::move(closedContactMilliohms)), noiseIndex_(seed % kNoise.size()) {}

// Knobs and the position in the noise sequence carry over.
void MeasurementEngine::configured() {
  measuring_ = false;
  settled_ = true;
  parameter28_ = parameter2C_ = selfCheck_ = sample_ = pattern_ = 0;
}

std::uint32_t MeasurementEngine::countsOf(std::uint64_t milliohms) {
  // 4000 counts per 5.3126 ohms: 40000 / 53126 counts per milliohm.
  return static_cast<std::uint32_t>((milliohms * 40000 + 26563) / 53126);
}

std::uint32_t MeasurementEngine::read(std::uint32_t baseOffset) const {
  switch (baseOffset) {
    case 0x24:
      return (measuring_ ? kMeasuringBit : 0) | (settled_ ? kSettledBit : 0) | (measureStuck_ ? kStuckBusyBits : 0);
    case 0x28: return parameter28_;
    case 0x2C: return parameter2C_;
    case 0x30: return selfCheck_;
    case 0x34: return sample_;
    case 0x38: return pattern_;
    default: return 0;  // 0x20 is write-only strobes
  }
}

void MeasurementEngine::write(std::uint32_t baseOffset, std::uint32_t value) {
  switch (baseOffset) {
    case 0x20:
      // Bits act in ascending order, so one write of 0x12 starts measuring and then samples.
      for (unsigned bit = 0; bit < 5; ++bit) {
        if ((value & (1u << bit)) != 0) strobe(bit);
      }
      return;
    case 0x28: parameter28_ = value; return;
    case 0x2C: parameter2C_ = value; return;
    case 0x30: selfCheck_ = value; return;
    case 0x38:
      pattern_ = value & 0x1FF;  // the ports settle at once, so bit 4 stays as it is
      return;
    default: return;  // status and sample are read-only
  }
}

void MeasurementEngine::strobe(unsigned bit) {
  switch (bit) {
    // The result replaces whatever was last written to 0x30, so a caller can clear that register
    // first and see the strobe take effect.
    case 0: selfCheck_ = selfcheckZero_ ? 0 : kSelfCheckValue; return;
    case 1:
      // With the stuck knob set, start and stop are ignored and the measuring bit keeps its last
      // value.
      if (!measureStuck_) measuring_ = true;
      return;
    case 2:
      if (!measureStuck_) measuring_ = false;
      return;
    case 3: return;  // warm-up
    case 4: sample_ = sample(); return;
    default: return;
  }
}

std::uint32_t MeasurementEngine::sample() {
  std::uint32_t counts = 0;
  if (pattern_ == kReferencePattern) {
    counts = kReferenceCounts;
  } else if (pattern_ == kContactPattern) {
    counts = countsOf(closedContactMilliohms_());
    // Limited before the noise is added: a huge resistance then reads 4094 or 4095, and the
    // conversion to int below stays in range.
    if (counts > kFullScale) counts = kFullScale;
  } else {
    // Returns before the noise step, so open-port samples do not advance the sequence.
    return kFullScale;  // open ports saturate the converter
  }
  const int noisy = static_cast<int>(counts) + kNoise[noiseIndex_];
  noiseIndex_ = (noiseIndex_ + 1) % kNoise.size();
  // Zero counts with noise -1 would otherwise wrap to a huge unsigned value.
  if (noisy < 0) return 0;
  return noisy > static_cast<int>(kFullScale) ? kFullScale : static_cast<std::uint32_t>(noisy);
}

bool MeasurementEngine::applyKnob(const Knob& knob) {
  if (knob.name == "selfcheck-zero") return setFlagKnob(knob, selfcheckZero_);
  if (knob.name == "measure-stuck") return setFlagKnob(knob, measureStuck_);
  return false;
}

const std::vector<std::string>& MeasurementEngine::knobNames() {
  static const std::vector<std::string> names = {"selfcheck-zero", "measure-stuck"};
  return names;
}

}  // namespace standin::pxie
