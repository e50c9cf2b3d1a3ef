// The timing chip's SPI NOR flash: 128 KB in 4 KB sectors, kept in a file mapped shared.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <standin/pxie/fault_knobs.h>

#include "flash_file.h"

namespace standin::pxie {

class SpiFlash {
 public:
  static constexpr std::uint32_t kSize = 0x20000;
  static constexpr std::uint32_t kSectorSize = 0x1000;
  using ModuleClock = std::function<std::chrono::nanoseconds()>;

  // Opens the file, or creates it from the seed (erased without one). Throws std::runtime_error
  // naming the file when it has another size (the file is left as it is) or cannot be made.
  // Busy times run on `clock`, the module's.
  SpiFlash(const std::filesystem::path& file, const std::optional<std::vector<std::uint8_t>>& seed,
           const ChipKnobs& knobs, ModuleClock clock);
  SpiFlash(const SpiFlash&) = delete;
  SpiFlash& operator=(const SpiFlash&) = delete;

  struct Result {
    std::uint8_t data = 0xFF;
    std::string note;  // set when the transaction was ignored or refused
  };
  // One transaction; `writeProtectHigh` is the write-protect line (DO 0x04 bit 7).
  Result transaction(std::uint8_t command, std::uint32_t address, std::uint8_t data, bool writeProtectHigh);
  // The write-protect line went low: a chip hung by a failed operation is ready again.
  void writeProtectLow() {
    if (hung_) hung_ = busy_ = false;
  }
  // The failure knob was (re)set: its count starts again.
  void armFailure();

 private:
  bool busyNow();
  void startBusy();
  // Whether the knob makes this program or erase the failing one.
  bool failsNow(FlashFailure operation);

  const ChipKnobs& knobs_;
  ModuleClock clock_;
  MappedFlashFile file_;
  std::uint8_t* array_;
  std::uint8_t status_ = 0x0C;  // block protection set whenever a module is created
  bool busy_ = false;
  std::uint32_t busyReadsLeft_ = 0;
  std::chrono::nanoseconds busyUntil_{0};
  bool hung_ = false;  // a failed operation: busy until the write-protect line goes low
  FlashFailure failing_ = FlashFailure::None;
  std::uint32_t operationsToFailure_ = 0;
  bool statusWriteEnabled_ = false;
};

}  // namespace standin::pxie
