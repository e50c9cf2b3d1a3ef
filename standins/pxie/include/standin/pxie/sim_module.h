// A simulated PXI Express module, chip side: configuration space, BAR0 with the bus-interface
// chip, the timing chip's SPI NOR flash, the TMP101, the digital outputs, and the seam to the
// FPGA side. One lock makes every access atomic against all others.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <standin/pxie/access_log.h>
#include <standin/pxie/fault_knobs.h>
#include <standin/pxie/fpga_side.h>

namespace standin::pxie {

// BAR0 layout.
inline constexpr std::uint32_t kChipRegistersEnd = 0x704;  // 0x000-0x703
inline constexpr std::uint32_t kDigitalOutputsFirst = 0x204AC;
inline constexpr std::uint32_t kDigitalOutputsLast = 0x20515;
inline constexpr std::uint32_t kFlashFileSize = 0x20000;
inline constexpr const char* kFlashFileName = "quill-flash.bin";

// The module cannot be made (its flash file has another size, a bad knob ...).
class SimModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SimModuleConfig {
  std::uint16_t deviceId = 0;  // also the subsystem id
  std::uint8_t revision = 0x01;
  std::uint32_t chassis = 1;
  std::uint32_t slot = 2;
  std::filesystem::path folder;                            // created when missing
  std::optional<std::vector<std::uint8_t>> flashSeed;      // fills a new flash file (erased without one)
  std::optional<std::vector<std::uint8_t>> fpgaFlashSeed;  // fills a new FPGA flash store (blank without one)
  std::string faults;                                      // "KNOB+KNOB"
  FpgaSideFactory fpgaSide;                                // the command engine when empty
  std::function<std::chrono::nanoseconds()> clock;         // steady clock when empty
};

// The module's folder name: the serial number, or the hexadecimal chassis * 256 + slot. Serial
// numbers hold letters, digits, '-' and '_' only, so the folder stays where it is put.
std::string moduleFolderName(const std::string& serial, std::uint32_t chassis, std::uint32_t slot);

class SimModule {
 public:
  explicit SimModule(SimModuleConfig config);  // throws SimModuleError
  ~SimModule();
  SimModule(const SimModule&) = delete;
  SimModule& operator=(const SimModule&) = delete;

  // BAR0 accesses: width 1, 2, 4 or 8 bytes, naturally aligned.
  std::uint64_t readBar0(std::uint32_t offset, unsigned width);
  void writeBar0(std::uint32_t offset, unsigned width, std::uint64_t value);
  // Configuration space, a byte run at a time (the bus interface's GetBusData/SetBusData).
  // Answers the bytes moved.
  std::uint32_t readConfig(std::uint32_t offset, void* buffer, std::uint32_t length);
  std::uint32_t writeConfig(std::uint32_t offset, const void* buffer, std::uint32_t length);
  std::uint32_t readConfig32(std::uint32_t offset);  // for tests and tools
  void writeConfig32(std::uint32_t offset, std::uint32_t value);

  // Sets knobs on the running module ("none" clears them all). Throws KnobError listing the
  // known knobs; a refused text changes nothing.
  void setFaults(const std::string& knobs);
  ChipKnobs knobs() const;
  std::vector<std::string> knownKnobs() const;

  std::vector<Event> log(std::size_t count = 0) const;
  void setLogFilter(LogFilter filter);
  void clearLog();

  // From now on the module answers like absent hardware.
  void surpriseRemove();
  void setBar0Address(std::uint32_t address);
  std::uint32_t bar0Size() const;
  std::uint32_t slot() const { return slot_; }
  const std::filesystem::path& folder() const { return folder_; }

  // When the module next changes on its own, on the host's steady clock; none when it cannot say
  // (nothing timed, something due now, or the module runs on a clock of a test's own).
  std::optional<std::chrono::nanoseconds> nextChange();

  // Runs `action` with the FPGA side under the module's lock.
  template <typename F>
  auto withFpgaSide(F&& action) {
    std::lock_guard guard(lock_);
    return action(*fpgaSide_);
  }

 private:
  class Chip;
  std::uint64_t routeRead(std::uint32_t offset, unsigned width, bool& claimed);
  bool claims(std::uint32_t offset) const;
  void routeWrite(std::uint32_t offset, unsigned width, std::uint64_t value);

  mutable std::mutex lock_;
  ChipKnobs knobs_;
  std::uint32_t slot_;
  std::filesystem::path folder_;
  AccessLog log_;
  bool removed_ = false;
  bool steadyClock_ = false;  // the FPGA side's clock is the host's steady clock
  std::unique_ptr<Chip> chip_;
  std::unique_ptr<FpgaSide> fpgaSide_;
};

}  // namespace standin::pxie
