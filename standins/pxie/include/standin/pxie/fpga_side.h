// The seam between the module's chip side and its FPGA side (BAR0 0x22000-0x28FFF).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

inline constexpr std::uint32_t kFpgaFirst = 0x22000;
inline constexpr std::uint32_t kFpgaLast = 0x28FFF;

// What the FPGA side sees of its module. Its calls run under the module's lock (every FPGA-side
// operation is called with it held), so they must not call back into the SimModule.
struct FpgaSideContext {
  std::filesystem::path folder;                        // the module's folder
  std::function<std::uint32_t()> digitalOutput04;      // current value of DO 0x04
  std::function<std::chrono::nanoseconds()> clock;     // the host's monotonic time
  std::uint16_t deviceId = 0;
  // Fills the FPGA flash store when its file is missing (blank without one).
  std::optional<std::vector<std::uint8_t>> fpgaFlashSeed;
};

// One per module, for the module's whole life. Every operation is called under the module's lock.
class FpgaSide {
 public:
  virtual ~FpgaSide() = default;
  // A good configure of an image with this design signature.
  virtual void configured(std::uint32_t designSignature) = 0;
  // The enable step or a download start took the FPGA down.
  virtual void unconfigured() = 0;
  // Accesses of BAR0 offsets 0x22000-0x28FFF, only while configured and the isolation set-up holds.
  virtual std::uint64_t read(std::uint32_t offset, unsigned width) = 0;
  virtual void write(std::uint32_t offset, unsigned width, std::uint64_t value) = 0;
  // DO 0x04 was written (value after the write).
  virtual void digitalOutputWritten(std::uint32_t) {}
  // The FPGA side's own knobs: false when the name is not one of them; KnobError on a bad value.
  virtual bool applyKnob(const Knob&) { return false; }
  // "faults KEY none": every knob of the side back to its default.
  virtual void clearKnobs() {}
  virtual std::vector<std::string> knobNames() const { return {}; }
  // When the side next changes on its own (on its context's clock), so a poller that cannot see
  // anything new before then may sleep; none when nothing is timed or something is due now.
  virtual std::optional<std::chrono::nanoseconds> nextChange() { return std::nullopt; }
};

using FpgaSideFactory = std::function<std::unique_ptr<FpgaSide>(const FpgaSideContext&)>;

}  // namespace standin::pxie
