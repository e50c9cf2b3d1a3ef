// The module: BAR0 routing, the bus-interface chip's registers, isolation port and configuration
// window, the digital outputs, the access log and the knobs.
#include <standin/pxie/sim_module.h>
#include <standin/pxie/command_engine_fpga_side.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "capability_space.h"
#include "config_space.h"
#include "fpga_download.h"
#include "i2c_bus.h"
#include "spi_flash.h"

#include <zr9/identity.h>

namespace standin::pxie {

namespace {
// Mask of the low `width` bytes, so 2 gives 0xFFFF. Width 8 is a case of its own because shifting
// a 64-bit value by 64 is undefined.
constexpr std::uint64_t ones(unsigned width) {
  return width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
}

constexpr std::uint32_t kWindowControl = 0x0C0, kWindowTarget = 0x0E0;
constexpr std::uint32_t kDownloadControl = 0x440, kDownloadStatus = 0x448, kDownloadLength = 0x458;
constexpr std::uint32_t kDataPort = 0x460;
constexpr std::uint32_t kI2cCommand = 0x530, kI2cStatus = 0x534;
constexpr std::uint32_t kSpiReadFormat = 0x584, kSpiWriteFormat = 0x588, kSpiCommand = 0x58C;
constexpr std::uint32_t kSlotRegister = 0x600, kSignatureCopy = 0x644;
constexpr std::uint32_t kIsolationSetup = 0x680, kPortControl = 0x688, kPortData = 0x68C;
constexpr std::uint32_t kDigitalOutputBytes = kDigitalOutputsLast - kDigitalOutputsFirst + 1;

// DO registers whose reads answer their read side (0) instead of the last write.
bool hasReadSide(std::uint32_t doOffset) {
  const std::uint32_t word = doOffset & ~3u;
  return word == 0x00 || word == 0x34 || word == 0x38 || word == 0x40 || word == 0x48;
}
}  // namespace

// Without a serial number the name is chassis and slot in hex: chassis 1, slot 5 gives 1 * 256 + 5
// = 261, so "105". A 32-bit value needs at most 8 digits, which fit the buffer.
std::string moduleFolderName(const std::string& serial, std::uint32_t chassis, std::uint32_t slot) {
  if (serial.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", chassis * 256 + slot);
    return text;
  }
  // The serial number becomes a folder name, so characters with a meaning in paths, such as '/'
  // and '.', are refused. The cast is needed because isalnum is undefined for negative char
  // values.
  for (char c : serial) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
      throw SimModuleError("serial number '" + serial + "': letters, digits, '-' and '_' only");
    }
  }
  return serial;
}

// The state behind BAR0 and the parts it drives: download, flash, I2C and configuration space. It
// takes no lock of its own; SimModule's BAR0 and configuration calls reach it with lock_ held.
// Download events come back through the Listener methods and go on from there to the FPGA side.
class SimModule::Chip : public FpgaDownload::Listener {
 public:
  Chip(const SimModuleConfig& config, const ChipKnobs& knobs, AccessLog& log, SpiFlash::ModuleClock clock)
      : knobs_(knobs),
        log_(log),
        slot_(config.slot),
        config_(config.deviceId, config.revision, knobs),
        download_(knobs, *this),
        flash_(config.folder / kFlashFileName, config.flashSeed, knobs, std::move(clock)),
        i2c_(knobs) {
    registers_.fill(0);
    // Puts the window at 0x1000 with a size of 1 << 0x0C = 0x1000 bytes. Bit 7 is clear, so it
    // starts as the SPI window.
    registers_[kWindowControl / 4] = 0x0000100C;
    registers_[0x510 / 4] = 0x00020002;
    registers_[0x514 / 4] = 0x87654321;
    outputs_.fill(0);
  }

  void attach(FpgaSide* fpga) { fpga_ = fpga; }
  void flashFailureKnobSet() { flash_.armFailure(); }
  ConfigSpace& config() { return config_; }
  std::uint32_t digitalOutput04() const {
    return std::uint32_t{outputs_[4]} | std::uint32_t{outputs_[5]} << 8 | std::uint32_t{outputs_[6]} << 16 |
           std::uint32_t{outputs_[7]} << 24;
  }

  // ---- routing helpers ----
  bool inWindow(std::uint32_t offset) const {
    const std::uint64_t base = windowBase();
    return offset >= base && offset < base + windowSize();
  }
  std::uint64_t windowBase() const { return registers_[kWindowControl / 4] & 0xFFFFFF00u; }
  std::uint64_t windowSize() const { return std::uint64_t{1} << (registers_[kWindowControl / 4] & 0x1F); }
  bool fpgaVisible() const {
    // Three things must agree before the FPGA range answers: a finished download, 3 in bits 8-10
    // of the isolation setup and 2 in bits 20-23, as in 0x00200300.
    const std::uint32_t setup = isolationSetup_;
    return fpgaConfigured_ && ((setup >> 8) & 7) == 3 && ((setup >> 20) & 0xF) == 2;
  }

  // ---- chip registers ----
  std::uint64_t readRegisters(std::uint32_t offset, unsigned width) {
    if (width == 8) return read32(offset) | std::uint64_t{read32(offset + 4)} << 32;
    // Registers are 32 bits wide, so a narrow read takes its bytes out of the containing word. In
    // slot 5 the word at 0x600 reads 0x00A5055A, and a byte read at 0x601 shifts by 8 and answers
    // 0x05.
    const std::uint32_t word = read32(offset & ~3u);
    return (word >> (8 * (offset & 3))) & ones(width);
  }

  void writeRegisters(std::uint32_t offset, unsigned width, std::uint64_t value) {
    // The data port is caught before the general path, since its bytes are a stream for the
    // download and not a register value. The lowest byte of a 64-bit store goes first.
    if (offset >= kDataPort && offset < kDataPort + 8) {
      if (width == 1 || width == 8) {
        std::uint8_t bytes[8];
        for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        download_.data(bytes, width);
      } else {
        note("data port takes 8- and 64-bit stores; " + std::to_string(width * 8) + "-bit store dropped");
      }
      return;
    }
    if (width == 8) {
      write32(offset, static_cast<std::uint32_t>(value));
      write32(offset + 4, static_cast<std::uint32_t>(value >> 32));
      return;
    }
    const std::uint32_t word = offset & ~3u;
    const unsigned shift = 8 * (offset & 3);
    const auto mask = static_cast<std::uint32_t>(ones(width) << shift);
    // A narrow store is merged into the stored word and then acts like a full register write.
    // Storing the byte 0x20 at 0x0C1 while the word is 0x0000100C uses mask 0xFF00 and gives
    // 0x0000200C, which moves the window to 0x2000.
    write32(word, (plain(word) & ~mask) | (static_cast<std::uint32_t>(value << shift) & mask));
  }

  // ---- configuration window ----
  std::uint64_t readWindow(std::uint32_t offset, unsigned width) {
    const auto o = static_cast<std::uint32_t>(offset - windowBase());
    // Bit 7 of the window control picks what lies behind the window: set, the chip's internal
    // address space; clear, the SPI flash.
    if (registers_[kWindowControl / 4] & 0x80) {
      // The target's bits below the window size give way to the offset in the window. With a 4 KB
      // window, target 0x12345 and offset 0x10 address 0x12010.
      const auto target = static_cast<std::uint32_t>((registers_[kWindowTarget / 4] & ~(windowSize() - 1)) | o);
      if (width == 8) return internal32(target) | std::uint64_t{internal32(target + 4)} << 32;
      return (internal32(target & ~3u) >> (8 * (target & 3))) & ones(width);
    }
    if (width != 1) {
      note("SPI window takes byte accesses; " + std::to_string(width * 8) + "-bit load answers all ones");
      return ones(width);
    }
    return spi(true, o, 0);
  }

  void writeWindow(std::uint32_t offset, unsigned width, std::uint64_t value) {
    if (registers_[kWindowControl / 4] & 0x80) return;  // the internal address space is read-only
    if (width != 1) {
      note("SPI window takes byte accesses; " + std::to_string(width * 8) + "-bit store dropped");
      return;
    }
    spi(false, static_cast<std::uint32_t>(offset - windowBase()), static_cast<std::uint8_t>(value));
  }

  // ---- digital outputs ----
  std::uint64_t readOutputs(std::uint32_t offset, unsigned width) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      const std::uint32_t at = offset - kDigitalOutputsFirst + i;
      const std::uint8_t byte = at >= kDigitalOutputBytes ? 0xFF : hasReadSide(at) ? 0 : outputs_[at];
      value |= std::uint64_t{byte} << (8 * i);
    }
    return value;
  }

  void writeOutputs(std::uint32_t offset, unsigned width, std::uint64_t value) {
    // Sampled before the loop changes the outputs, because the flash is told only of a fall from
    // high to low. Clearing a line that is already low does not call it.
    const bool writeProtectWasHigh = (outputs_[4] & 0x80) != 0;
    bool output04 = false;
    for (unsigned i = 0; i < width; ++i) {
      const std::uint32_t at = offset - kDigitalOutputsFirst + i;
      if (at >= kDigitalOutputBytes) continue;
      outputs_[at] = static_cast<std::uint8_t>(value >> (8 * i));
      output04 |= at >= 4 && at < 8;
    }
    if (writeProtectWasHigh && (outputs_[4] & 0x80) == 0) flash_.writeProtectLow();
    // The FPGA side gets the whole 32-bit word whenever the store touches one of bytes 4-7, even
    // if the value stays the same.
    if (output04 && fpga_ != nullptr) fpga_->digitalOutputWritten(digitalOutput04());
  }

  // ---- download listener ----
  void fpgaConfigured(std::uint32_t designSignature) override {
    fpgaConfigured_ = true;
    if (fpga_ != nullptr) fpga_->configured(designSignature);
  }
  void fpgaUnconfigured() override {
    fpgaConfigured_ = false;
    // Clearing the setup means that a new download alone does not make the FPGA range visible: the
    // isolation setup has to be written again after this.
    isolationSetup_ = 0;
    if (fpga_ != nullptr) fpga_->unconfigured();
  }
  void downloadEvent(const std::string& text) override {
    if (log_.wants(EventKind::Download)) log_.add({.kind = EventKind::Download, .text = text});
  }

 private:
  void note(const std::string& text) {
    if (log_.wants(EventKind::Note)) log_.add({.kind = EventKind::Note, .text = text});
  }

  // The knob's value, if set, replaces the normal signature in both registers that show it, 0x000
  // and 0x644.
  std::uint32_t signature() const { return knobs_.chipSignature.value_or(zr9::kBusInterfaceChipSignature); }
  std::uint32_t& plain(std::uint32_t word) { return registers_[word / 4]; }

  // The bound in the default case matters for a 64-bit read of the last word: its upper half lies
  // past the array and reads all ones.
  std::uint32_t read32(std::uint32_t word) {
    switch (word) {
      case 0x000:
      case kSignatureCopy: return signature();
      case 0x00C: return 0x00000000;
      case 0x01C: return 0x00010001;
      case kDownloadControl: return 0;  // write-only
      case kDownloadStatus: return download_.status();
      case kI2cStatus: return i2c_.status();
      case kSlotRegister: return 0x00A5005A | (slot_ & 0xFF) << 8;
      case kIsolationSetup: return 0;   // write-only
      // Bit 2 is replaced by the transfer-complete flag: after a control write of 0x18000001 this
      // reads 0x18000005, unless portNever is set.
      case kPortControl: return (portControl_ & ~4u) | (portComplete_ ? 4u : 0);
      case kPortData: return portData_;
      default: return word < kChipRegistersEnd ? plain(word) : 0xFFFFFFFF;
    }
  }

  void write32(std::uint32_t word, std::uint32_t value) {
    switch (word) {
      case 0x000:
      case 0x00C:
      case 0x01C:
      case kDownloadStatus:
      case kSlotRegister:
      case kSignatureCopy: return;  // read-only
      case kDownloadControl:
        if (value & 1) download_.start();
        return;
      case kDownloadLength:
        plain(word) = value;
        download_.setLength(value);
        return;
      case kI2cCommand: {
        plain(word) = value;
        if (log_.wants(EventKind::I2cStep)) log_.add({.kind = EventKind::I2cStep, .value = value});
        const std::string problem = i2c_.step(value);
        if (!problem.empty()) note(problem);
        return;
      }
      case kIsolationSetup: isolationSetup_ = value; return;
      case kPortControl: portTransfer(value); return;
      case kPortData: portData_ = value; return;
      default:
        if (word < kChipRegistersEnd) plain(word) = value;
        return;
    }
  }

  // ---- isolation port ----
  void portTransfer(std::uint32_t control) {
    portControl_ = control;
    portComplete_ = false;
    const std::uint32_t address = control >> 24;
    if (control & 1) {
      isolationWrite(address, portData_);
      logPort(address, portData_, false);
    }
    if (control & 2) {
      portData_ = isolationRead(address);
      logPort(address, portData_, true);
    }
    // With portNever the transfer has still taken place; only its complete bit stays clear, so a
    // driver polling for it waits in vain.
    if ((control & 3) != 0 && !knobs_.portNever) portComplete_ = true;
  }

  void logPort(std::uint32_t address, std::uint32_t value, bool isRead) {
    if (log_.wants(EventKind::PortTransfer)) {
      log_.add({.kind = EventKind::PortTransfer, .isRead = isRead, .address = address, .value = value});
    }
  }

  std::uint32_t isolationRead(std::uint32_t address) {
    switch (address) {
      case 0x00: return isolation00_;
      case 0x04: return download_.readConfigPort();
      case 0x14: return 0x00000001;
      case 0x18: return isolation18_ & ~3u;  // strobes
      default: return 0;
    }
  }

  void isolationWrite(std::uint32_t address, std::uint32_t value) {
    switch (address) {
      case 0x00: isolation00_ = value; break;
      case 0x04: download_.writeConfigPort(value); break;
      case 0x18: isolation18_ = value; break;
      default: break;
    }
  }

  // ---- internal address space and SPI ----
  std::uint32_t internal32(std::uint32_t address) const { return capabilityWord(address, knobs_.geo, slot_); }

  // Turns one window access into one flash transaction, built from the registers as they stand at
  // that moment, so a driver must set format, command and target before it touches the window. The
  // access itself is the trigger, even for a command without data.
  std::uint8_t spi(bool isRead, std::uint32_t windowOffset, std::uint8_t data) {
    const std::uint32_t format = registers_[(isRead ? kSpiReadFormat : kSpiWriteFormat) / 4];
    const std::uint32_t commandWord = registers_[kSpiCommand / 4];
    // Loads and stores have separate command bytes: with 0x00050006 a load sends 0x05 and a store
    // sends 0x06.
    const auto command = static_cast<std::uint8_t>(isRead ? commandWord >> 16 : commandWord);
    // Lengths are in bits: 0x08180008 means an 8-bit command, a 24-bit address and 8-bit data. A
    // length of 0 leaves out the address or the data.
    const unsigned commandBits = format & 0x1F, addressBits = (format >> 16) & 0x3F, dataBits = (format >> 24) & 0x7F;
    // The window reaches one 4 KB page of the flash at a time: target 0x12000 and offset 0x345
    // give 0x12345.
    const std::uint32_t address = (registers_[kWindowTarget / 4] & ~0xFFFu) | (windowOffset & 0xFFF);
    if (commandBits != 8 || (addressBits != 24 && addressBits != 0) || (dataBits != 8 && dataBits != 0)) {
      char text[96];
      std::snprintf(text, sizeof text, "spi framing 0x%08X (command 0x%02X) not supported; nothing done", format,
                    command);
      note(text);
      return 0xFF;
    }
    const bool writeProtectHigh = (outputs_[4] & 0x80) != 0;
    const auto result = flash_.transaction(command, addressBits != 0 ? address : 0, data, writeProtectHigh);
    const std::uint8_t answer = isRead ? (dataBits != 0 ? result.data : 0xFF) : 0;
    if (log_.wants(EventKind::SpiTransaction)) {
      log_.add({.kind = EventKind::SpiTransaction,
                .isRead = isRead,
                .command = command,
                .addressBits = static_cast<std::uint8_t>(addressBits),
                .dataBits = static_cast<std::uint8_t>(dataBits),
                .address = addressBits != 0 ? address & 0xFFFFFF : 0,
                .value = isRead ? answer : data});
    }
    if (!result.note.empty()) note(result.note);
    return answer;
  }

  // A reference to SimModule's own knobs, so values changed by setFaults count from the next
  // access.
  const ChipKnobs& knobs_;
  AccessLog& log_;
  std::uint32_t slot_;
  ConfigSpace config_;
  FpgaDownload download_;
  SpiFlash flash_;
  I2cBus i2c_;
  FpgaSide* fpga_ = nullptr;
  std::array<std::uint32_t, kChipRegistersEnd / 4> registers_{};
  std::array<std::uint8_t, kDigitalOutputBytes> outputs_{};
  std::uint32_t isolationSetup_ = 0;
  std::uint32_t portControl_ = 0, portData_ = 0;
  bool portComplete_ = false;
  std::uint32_t isolation00_ = 0, isolation18_ = 0;
  bool fpgaConfigured_ = false;
};

// ---------------------------------------------------------------------------------------------

SimModule::SimModule(SimModuleConfig config) : slot_(config.slot), folder_(config.folder) {
  std::vector<Knob> fpgaKnobs;
  try {
    for (const auto& knob : splitKnobs(config.faults)) {
      // The FPGA side does not exist yet, so knobs the chip does not take are put aside and tried
      // on it at the end. Chip knobs cannot wait, because the flash reads its failure settings
      // while it is being constructed.
      if (!knobs_.apply(knob)) fpgaKnobs.push_back(knob);
    }
  } catch (const KnobError& error) {
    throw SimModuleError(std::string(error.what()) + "; known knobs: " + [&] {
      std::string list;
      for (const auto& name : ChipKnobs::names()) list += (list.empty() ? "" : ", ") + name;
      return list;
    }());
  }
  steadyClock_ = !config.clock;
  std::function<std::chrono::nanoseconds()> clock = config.clock ? config.clock : [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
  std::error_code ignored;
  // The error is ignored here: if the folder cannot be made, opening the flash file below fails
  // and reports it.
  std::filesystem::create_directories(folder_, ignored);
  try {
    // Passes a copy of the clock, because the FPGA side's context takes the original further down.
    chip_ = std::make_unique<Chip>(config, knobs_, log_, clock);
  } catch (const std::runtime_error& error) {
    throw SimModuleError(error.what());
  }
  FpgaSideContext context;
  context.folder = folder_;
  context.deviceId = config.deviceId;
  context.fpgaFlashSeed = config.fpgaFlashSeed;
  // Takes no lock, since the FPGA side may ask while a BAR0 access already holds lock_. The bare
  // pointer obliges it to call only while the chip exists.
  context.digitalOutput04 = [chip = chip_.get()] { return chip->digitalOutput04(); };
  context.clock = std::move(clock);
  try {
    fpgaSide_ = config.fpgaSide ? config.fpgaSide(context) : makeCommandEngineFpgaSide(context);
  } catch (const std::runtime_error& error) {
    throw SimModuleError(error.what());  // its flash store cannot be made
  }
  chip_->attach(fpgaSide_.get());
  if (!fpgaKnobs.empty()) {
    std::string text;
    for (const auto& knob : fpgaKnobs) text += (text.empty() ? "" : "+") + knob.name + (knob.value ? "=" + *knob.value : "");
    try {
      setFaults(text);
    } catch (const KnobError& error) {
      throw SimModuleError(error.what());
    }
  }
}

SimModule::~SimModule() = default;

std::vector<std::string> SimModule::knownKnobs() const {
  std::vector<std::string> names = ChipKnobs::names();
  for (auto& name : fpgaSide_->knobNames()) names.push_back(std::move(name));
  return names;
}

// Works on a copy, so a KnobError leaves knobs_ as it was. Text other than "none" adds to the
// knobs already set; "none" returns to the defaults.
void SimModule::setFaults(const std::string& text) {
  std::lock_guard guard(lock_);
  auto known = [&] {
    std::string list;
    for (const auto& name : ChipKnobs::names()) list += (list.empty() ? "" : ", ") + name;
    for (const auto& name : fpgaSide_->knobNames()) list += ", " + name;
    return "; known knobs: " + list;
  };
  ChipKnobs next = text == "none" ? ChipKnobs{} : knobs_;
  // The BAR0 size outlives "none", because it can only be chosen at creation.
  next.bar0Size = knobs_.bar0Size;
  std::vector<Knob> fpgaKnobs;
  bool flashFailureSet = false;
  try {
    if (text != "none") {
      for (const auto& knob : splitKnobs(text)) {
        if (knob.name == "bar0-size" && chip_) throw KnobError("knob bar0-size: only when the module is created");
        flashFailureSet |= knob.name == "spi-fail";
        if (next.apply(knob)) continue;
        const auto fpgaNames = fpgaSide_->knobNames();
        if (std::find(fpgaNames.begin(), fpgaNames.end(), knob.name) == fpgaNames.end()) {
          throw KnobError("unknown knob '" + knob.name + "'");
        }
        fpgaKnobs.push_back(knob);
      }
    }
    // The FPGA side is touched only after the whole text has been parsed and its names checked, so
    // an unknown name changes nothing there.
    if (text == "none") fpgaSide_->clearKnobs();
    for (const auto& knob : fpgaKnobs) fpgaSide_->applyKnob(knob);
  } catch (const KnobError& error) {
    throw KnobError(error.what() + known());
  }
  knobs_ = next;
  // Comes after the assignment, because the flash copies its failure settings from knobs_ when
  // armed. Naming spi-fail again, even with the same value, restarts its count.
  if (flashFailureSet || text == "none") chip_->flashFailureKnobSet();
}

ChipKnobs SimModule::knobs() const {
  std::lock_guard guard(lock_);
  return knobs_;
}

// The first match wins. Chip registers come first, so a window moved over them cannot hide its own
// control register; the window covers the outputs and the FPGA range where they overlap. `claimed`
// is true even for a dark FPGA range.
std::uint64_t SimModule::routeRead(std::uint32_t offset, unsigned width, bool& claimed) {
  claimed = true;
  if (offset < kChipRegistersEnd) return chip_->readRegisters(offset, width);
  if (chip_->inWindow(offset)) return chip_->readWindow(offset, width);
  if (offset >= kDigitalOutputsFirst && offset <= kDigitalOutputsLast) return chip_->readOutputs(offset, width);
  if (offset >= kFpgaFirst && offset <= kFpgaLast) {
    return chip_->fpgaVisible() ? fpgaSide_->read(offset, width) & ones(width) : ones(width);  // dark
  }
  claimed = false;
  return ones(width);
}

// Must name the same ranges as routeRead and routeWrite: writeBar0 asks it first, and an offset
// missing here would not be routed.
bool SimModule::claims(std::uint32_t offset) const {
  return offset < kChipRegistersEnd || chip_->inWindow(offset) ||
         (offset >= kDigitalOutputsFirst && offset <= kDigitalOutputsLast) || (offset >= kFpgaFirst && offset <= kFpgaLast);
}

void SimModule::routeWrite(std::uint32_t offset, unsigned width, std::uint64_t value) {
  if (offset < kChipRegistersEnd) return chip_->writeRegisters(offset, width, value);
  if (chip_->inWindow(offset)) return chip_->writeWindow(offset, width, value);
  if (offset >= kDigitalOutputsFirst && offset <= kDigitalOutputsLast) return chip_->writeOutputs(offset, width, value);
  if (offset >= kFpgaFirst && offset <= kFpgaLast) {
    if (chip_->fpgaVisible()) fpgaSide_->write(offset, width, value);
  }
}

// A removed or absent module answers all ones and is logged as an ordinary read; Unclaimed is for
// a present module with nothing at that offset. The event is logged after routing, since it
// carries the value, so an SPI transaction caused by a read stands before it in the log.
std::uint64_t SimModule::readBar0(std::uint32_t offset, unsigned width) {
  std::lock_guard guard(lock_);
  bool claimed = false;
  std::uint64_t value = ones(width);
  if (!removed_ && !knobs_.absent && offset < knobs_.bar0Size) value = routeRead(offset, width, claimed);
  const EventKind kind = claimed || removed_ || knobs_.absent ? EventKind::BarRead : EventKind::Unclaimed;
  if (log_.wants(kind)) {
    log_.add({.kind = kind, .isRead = true, .width = static_cast<std::uint8_t>(width * 8), .address = offset,
              .value = value});
  }
  return value;
}

std::optional<std::chrono::nanoseconds> SimModule::nextChange() {
  std::lock_guard guard(lock_);
  if (!steadyClock_ || removed_ || knobs_.absent || !chip_->fpgaVisible()) return std::nullopt;
  return fpgaSide_->nextChange();
}

void SimModule::writeBar0(std::uint32_t offset, unsigned width, std::uint64_t value) {
  std::lock_guard guard(lock_);
  value &= ones(width);
  const bool present = !removed_ && !knobs_.absent;
  // Decided before anything runs, because the event is logged first and the write itself may move
  // the window.
  const bool claimed = present && offset < knobs_.bar0Size && claims(offset);
  Event event{.kind = claimed || !present ? EventKind::BarWrite : EventKind::Unclaimed,
              .width = static_cast<std::uint8_t>(width * 8), .address = offset, .value = value};
  // Logged before it acts, so the events it causes follow it.
  if (log_.wants(event.kind)) log_.add(std::move(event));
  if (claimed) routeWrite(offset, width, value);
}

std::uint32_t SimModule::readConfig(std::uint32_t offset, void* buffer, std::uint32_t length) {
  std::lock_guard guard(lock_);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Clipped at the end of the 256-byte space: offset 0xFE with length 4 moves 2 bytes. The offset
  // is tested first so that 0x100 - offset cannot wrap.
  const std::uint32_t moved = offset >= 0x100 ? 0 : std::min<std::uint32_t>(length, 0x100 - offset);
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < moved; ++i) {
    bytes[i] = removed_ || knobs_.absent ? 0xFF : chip_->config().readByte(offset + i);
    if (i < 8) value |= std::uint64_t{bytes[i]} << (8 * i);
  }
  if (log_.wants(EventKind::ConfigRead)) {
    log_.add({.kind = EventKind::ConfigRead, .isRead = true, .width = static_cast<std::uint8_t>(std::min(moved, 8u) * 8),
              .address = offset, .value = value});
  }
  return moved;
}

std::uint32_t SimModule::writeConfig(std::uint32_t offset, const void* buffer, std::uint32_t length) {
  std::lock_guard guard(lock_);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::uint32_t moved = offset >= 0x100 ? 0 : std::min<std::uint32_t>(length, 0x100 - offset);
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < moved; ++i) {
    // A removed or absent module ignores the bytes, yet the count returned is the same as for a
    // present one.
    if (!removed_ && !knobs_.absent) chip_->config().writeByte(offset + i, bytes[i]);
    if (i < 8) value |= std::uint64_t{bytes[i]} << (8 * i);
  }
  if (log_.wants(EventKind::ConfigWrite)) {
    log_.add({.kind = EventKind::ConfigWrite, .width = static_cast<std::uint8_t>(std::min(moved, 8u) * 8),
              .address = offset, .value = value});
  }
  return moved;
}

std::uint32_t SimModule::readConfig32(std::uint32_t offset) {
  // Preset to 0, as bytes past offset 0xFF are not filled in: a read at 0xFE gives 0 in its upper
  // half. The lock is taken inside readConfig.
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  readConfig(offset, bytes, 4);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void SimModule::writeConfig32(std::uint32_t offset, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  writeConfig(offset, bytes, 4);
}

std::vector<Event> SimModule::log(std::size_t count) const {
  std::lock_guard guard(lock_);
  return log_.events(count);
}

void SimModule::setLogFilter(LogFilter filter) {
  std::lock_guard guard(lock_);
  log_.setFilter(std::move(filter));
}

void SimModule::clearLog() {
  std::lock_guard guard(lock_);
  log_.clear();
}

void SimModule::surpriseRemove() {
  std::lock_guard guard(lock_);
  // From here on BAR0 and configuration reads answer all ones and writes have no effect, while the
  // log, its filter and the knobs keep working.
  removed_ = true;
  if (log_.wants(EventKind::Note)) log_.add({.kind = EventKind::Note, .text = "surprise removal"});
}

void SimModule::setBar0Address(std::uint32_t address) {
  std::lock_guard guard(lock_);
  chip_->config().setBar0Address(address);
}

std::uint32_t SimModule::bar0Size() const {
  std::lock_guard guard(lock_);
  return knobs_.bar0Size;
}

}  // namespace standin::pxie
