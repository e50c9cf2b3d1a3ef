// The module FPGA's contact-resistance measurement (base registers 0x20-0x38). Every handshake
// completes on its strobe; a sample follows the selected test ports and the closed contacts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

class MeasurementEngine {
 public:
  static constexpr std::uint32_t kFirst = 0x20, kLast = 0x38;  // base offsets served
  static constexpr std::uint32_t kReferencePattern = 0x001;      // selector 1
  static constexpr std::uint32_t kContactPattern = 0x180;        // selector 2
  static constexpr std::uint32_t kReferenceCounts = 4000;        // the 5.3126-ohm reference
  static constexpr std::uint32_t kFullScale = 4095;

  // `closedContactMilliohms` answers the summed contact resistance of the closed relays; `seed`
  // picks where in the noise sequence this module starts.
  MeasurementEngine(std::function<std::uint64_t()> closedContactMilliohms, std::uint32_t seed);

  // A new configuration: measurement off, no test port selected, ports settled.
  void configured();
  std::uint32_t read(std::uint32_t baseOffset) const;
  void write(std::uint32_t baseOffset, std::uint32_t value);

  bool applyKnob(const Knob& knob);
  void clearKnobs() { selfcheckZero_ = measureStuck_ = false; }
  static const std::vector<std::string>& knobNames();

  // Counts of a contact resistance, rounded to the nearest count.
  static std::uint32_t countsOf(std::uint64_t milliohms);

 private:
  void strobe(unsigned bit);
  std::uint32_t sample();

  std::function<std::uint64_t()> closedContactMilliohms_;
  std::uint32_t noiseIndex_;
  bool measuring_ = false, settled_ = true;
  std::uint32_t parameter28_ = 0, parameter2C_ = 0, selfCheck_ = 0, sample_ = 0, pattern_ = 0;
  bool selfcheckZero_ = false, measureStuck_ = false;
};

}  // namespace standin::pxie
