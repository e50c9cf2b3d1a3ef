/*
 * Emulates a flash chip behind a small register window, with its contents in a mapped file. A
 * caller sets the mode and the address, then writes the command register, which runs the command
 * at once; the read side then shows completion and a result byte together. Knobs replace the
 * identification and status answers or make commands hang, and a hang is simply a completion bit
 * that stays clear. Reconfiguring resets the registers but leaves both store and knobs alone.
 */
#include "fpga_flash_engine.h"

#include <cstring>
#include <tuple>

#include "fpga_knob_values.h"

namespace standin::pxie {
namespace {

constexpr std::uint32_t kModeMask = 3, kModeChange = 1u << 2;
constexpr std::uint32_t kCommandsRun = 2;  // the mode in which commands run
constexpr std::uint32_t kComplete = 2;
constexpr std::uint32_t kAddressMask = 0xFFFFFF;

enum Command : std::uint32_t {
  kEnd = 0, kId1 = 1, kRead = 2, kId2 = 3, kReady = 6, kWriteEnable = 7, kProgramAt = 8, kProgramNext = 9,
  kEraseSector = 10, kWriteDisable = 11, kStatus = 14,
};

}  // namespace

FpgaFlashEngine::FpgaFlashEngine(const std::filesystem::path& folder,
                                 const std::optional<std::vector<std::uint8_t>>& seed)
    : store_(folder / kFpgaFlashFileName, kSize, seed) {}

void FpgaFlashEngine::configured() {
  // Mode 1 does not run commands, so the mode register must be written again after each
  // configuration.
  mode_ = 1;
  addressRegister_ = pointer_ = state_ = 0;
  result_ = 0;
  writeEnabled_ = false;
}

std::uint32_t FpgaFlashEngine::read(std::uint32_t baseOffset) const {
  switch (baseOffset) {
    case 0x78: return fault_ ? 1u : 0u;
    case 0x7C: return mode_;
    case 0x80: return addressRegister_;
    // After a first identification command with default answers this reads 0x00BF0002: result 0xBF
    // above completion value 2.
    case 0x88: return state_ | std::uint32_t{result_} << 16;
    default: return 0;  // 0x84 is write-only
  }
}

void FpgaFlashEngine::write(std::uint32_t baseOffset, std::uint32_t value) {
  switch (baseOffset) {
    case 0x7C:
      // The mode changes only if bit 2 is set too: writing 6 selects mode 2, while writing 2 is
      // ignored.
      if ((value & kModeChange) != 0) mode_ = value & kModeMask;
      return;
    case 0x80: addressRegister_ = value; return;
    case 0x84: {
      // Cleared first, so a command that hangs cannot show the completion of the one before it.
      // The result byte is left alone until run() starts.
      state_ = 0;
      const std::uint32_t command = value & 0xF;
      // Command 9 takes its address from the pointer, so the stuck limit has to be compared with
      // that and not with the address register.
      const std::uint32_t address = command == kProgramNext ? pointer_ : addressRegister_ & kAddressMask;
      if (mode_ != kCommandsRun || (stuck_ && address >= stuckFrom_)) return;  // never completes
      if (run(command, static_cast<std::uint8_t>(value >> 16))) state_ = kComplete;
      return;
    }
    default: return;  // 0x78 and 0x88 are read-only
  }
}

bool FpgaFlashEngine::failsNow(FlashFailure operation) {
  // A count of 3 lets two matching operations pass and fails the third; the count is then 0 and
  // later ones succeed. Operations of the other kind do not count.
  if (failing_ != operation || operationsToFailure_ == 0) return false;
  return --operationsToFailure_ == 0;
}

bool FpgaFlashEngine::run(std::uint32_t command, std::uint8_t data) {
  const std::uint32_t address = addressRegister_ & kAddressMask;
  result_ = 0;
  switch (command) {
    case kId1: result_ = id1_; return true;
    case kId2: result_ = id2_; return true;
    case kStatus: result_ = status_; return true;
    case kRead: result_ = address < kSize ? store_.data()[address] : 0xFF; return true;
    case kWriteEnable: writeEnabled_ = true; return true;
    case kWriteDisable: writeEnabled_ = false; return true;
    case kEraseSector:
      // The mask rounds down to the sector start, so address 0x1234 erases 0x1000 to 0x1FFF.
      // Without write enable, or beyond the store, nothing changes but the command still
      // completes.
      if (writeEnabled_ && address < kSize) std::memset(store_.data() + (address & ~(kSectorSize - 1)), 0xFF, kSectorSize);
      return !failsNow(FlashFailure::Erase);  // a failing erase has erased, and hangs
    case kProgramAt:
    case kProgramNext: {
      // A failing program leaves its byte as it was, and hangs.
      if (failsNow(FlashFailure::Program)) return false;
      if (command == kProgramAt) {
        program(address, data);
        // Command 8 sets the pointer that following command 9 writes advance, so a run of bytes
        // needs its address only once.
        pointer_ = address + 1;
      } else {
        program(pointer_, data);
        pointer_ = (pointer_ + 1) & kAddressMask;
      }
      return true;
    }
    default: return true;  // end, ready and anything else answer 0
  }
}

void FpgaFlashEngine::program(std::uint32_t address, std::uint8_t data) {
  // NOR: programming only clears bits, so a missing erase shows.
  if (writeEnabled_ && address < kSize) store_.data()[address] &= data;
}

bool FpgaFlashEngine::applyKnob(const Knob& knob) {
  const std::string& name = knob.name;
  if (name == "flash-id") {
    const std::string value = knob.value.value_or("");
    const auto colon = value.find(':');
    if (colon == std::string::npos) throw KnobError("knob flash-id needs AA:BB");
    id1_ = static_cast<std::uint8_t>(knobNumber(knob, value.substr(0, colon), 0xFF, 16));
    id2_ = static_cast<std::uint8_t>(knobNumber(knob, value.substr(colon + 1), 0xFF, 16));
    return true;
  }
  if (name == "flash-status") {
    status_ = knob.value ? static_cast<std::uint8_t>(knobNumber(knob, *knob.value, 0xFF, 16)) : 0x01;  // busy
    return true;
  }
  if (name == "flash-stuck") {
    stuck_ = true;
    // Without a value the limit is 0, which every address reaches, so all commands hang.
    stuckFrom_ = knob.value ? knobNumber(knob, *knob.value, kAddressMask) : 0;
    return true;
  }
  if (name == "flash-fault") return setFlagKnob(knob, fault_);
  if (name == "flash-fail") {
    std::tie(failing_, operationsToFailure_) = parseFlashFailure(knob);
    return true;
  }
  return false;
}

// Puts the knob-controlled fields back to their defaults; registers, write enable and stored bytes
// are not touched.
void FpgaFlashEngine::clearKnobs() {
  id1_ = kMakerId;
  id2_ = kDeviceId;
  status_ = 0;
  stuck_ = false;
  stuckFrom_ = 0;
  fault_ = false;
  failing_ = FlashFailure::None;
  operationsToFailure_ = 0;
}

const std::vector<std::string>& FpgaFlashEngine::knobNames() {
  static const std::vector<std::string> names = {"flash-id", "flash-status", "flash-stuck", "flash-fault",
                                                 "flash-fail"};
  return names;
}

}  // namespace standin::pxie
