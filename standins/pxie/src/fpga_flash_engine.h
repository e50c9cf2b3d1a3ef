// The module FPGA's flash command engine (base registers 0x78-0x88) over a 128 KiB NOR store of
// 4 KiB sectors. Commands run only in engine mode 2 and complete on the write that starts them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <standin/pxie/fault_knobs.h>

#include "flash_file.h"

namespace standin::pxie {

inline constexpr const char* kFpgaFlashFileName = "fpga-flash.bin";

class FpgaFlashEngine {
 public:
  static constexpr std::uint32_t kSize = 0x20000;
  static constexpr std::uint32_t kSectorSize = 0x1000;
  static constexpr std::uint32_t kFirst = 0x78, kLast = 0x88;  // base offsets served
  static constexpr std::uint32_t kFaultBit18 = 1u << 17;         // base 0x18

  // The store is `fpga-flash.bin` in the folder, created from the seed (blank without one).
  // Throws std::runtime_error when the file has another size or cannot be made.
  FpgaFlashEngine(const std::filesystem::path& folder, const std::optional<std::vector<std::uint8_t>>& seed);

  // A new configuration resets the engine; the store survives.
  void configured();
  std::uint32_t read(std::uint32_t baseOffset) const;
  void write(std::uint32_t baseOffset, std::uint32_t value);
  // Base 0x18 bits this engine raises.
  std::uint32_t statusBits18() const { return fault_ ? kFaultBit18 : 0; }

  bool applyKnob(const Knob& knob);
  void clearKnobs();
  static const std::vector<std::string>& knobNames();

 private:
  // Answers false when the knob makes this command the failing one (it never completes).
  bool run(std::uint32_t command, std::uint8_t data);
  void program(std::uint32_t address, std::uint8_t data);
  bool failsNow(FlashFailure operation);

  MappedFlashFile store_;
  std::uint32_t mode_ = 1;
  std::uint32_t addressRegister_ = 0;
  std::uint32_t pointer_ = 0;  // auto-increment address of command 9
  std::uint32_t state_ = 0;
  std::uint8_t result_ = 0;
  bool writeEnabled_ = false;

  static constexpr std::uint8_t kMakerId = 0xBF, kDeviceId = 0x49;  // the flash's identification answers
  std::uint8_t id1_ = kMakerId, id2_ = kDeviceId, status_ = 0;
  bool stuck_ = false;
  std::uint32_t stuckFrom_ = 0;
  bool fault_ = false;
  FlashFailure failing_ = FlashFailure::None;
  std::uint32_t operationsToFailure_ = 0;
};

}  // namespace standin::pxie
