// The module FPGA: its relay command side, with the measurement and flash engines beside it. Time is lazy: each access first carries out what has
// fallen due up to the module's clock, in the order it fell due, so a poll never races a change.
#include <standin/pxie/command_engine_fpga_side.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include <zr9/identity.h>

#include "fpga_flash_engine.h"
#include "measurement_engine.h"
#include "relay_counter_file.h"

namespace standin::pxie {
namespace {

using Nanoseconds = std::uint64_t;

// BAR0 offsets of the blocks. The End constants are exclusive, unlike the inclusive first and last
// that inBlock takes.
constexpr std::uint32_t kBase = 0x22000, kStream = 0x22100, kThread = 0x24000, kSlot = 0x26000;
constexpr std::uint32_t kSlotRamLow = 0x27000, kSlotRamLowEnd = 0x27800, kCounters = 0x28000, kCountersEnd = 0x29000;
constexpr std::size_t kFifoDepth = 1023;
constexpr std::size_t kRelays = 1024;
static_assert(kCountersEnd - kCounters == RelayCounterFile::kSize && kRelays == RelayCounterFile::kCounters,
              "the counter file is the slot RAM's high block, one count per hardware id");
// Nanoseconds: the rail follows its digital output 1 ms after the output changed.
constexpr Nanoseconds kRailDelay = 1'000'000;
constexpr std::uint32_t kRailBit = 1u << 19;
constexpr std::uint32_t kDoRailBit = 1u << 5;

// Fault switches only, kept apart from the model's state: a new configuration leaves them set, and
// clearKnobs resets them by assigning a fresh Knobs.
struct Knobs {
  bool fpgaSignature = false, scratchStuck = false;
  std::uint32_t faultFlags = 0;
  bool railStuck = false, railFault = false, railOn = false, fifoStuck = false, busyStuck = false;
  bool runStuck = false, streamStuck = false, slotModeStuck = false, slotError = false, enumStuck = false;
  bool countNotReady = false, countBusy = false;
};

// applyKnob does not consult this list, so a name added here needs a branch there and the other
// way round.
const std::vector<std::string>& knobList() {
  static const std::vector<std::string> names = {
      "fpga-signature", "scratch-stuck", "fault-flag",      "rail-stuck",  "rail-fault", "rail-on",
      "fifo-stuck",     "busy-stuck",    "run-stuck",       "stream-stuck", "slot-mode-stuck",
      "slot-error",     "enum-stuck",    "count-not-ready", "count-busy"};
  return names;
}

// Where this module's measurement noise starts: fixed per module folder.
std::uint32_t noiseSeed(const FpgaSideContext& context) {
  // FNV-1a over the last part of the folder path, mixed with the device id: the same folder name
  // and device give the same seed on each run.
  std::uint32_t hash = 2166136261u;
  for (const char c : context.folder.filename().string()) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash ^ context.deviceId;
}

// Latching models keep their contacts when the rail drops or the FPGA is unconfigured, and a latch
// code of 0 does not move them; on the others each of these opens contacts.
bool isLatching(std::uint16_t deviceId) {
  return deviceId == zr9::kSubsystemIdTK31 || deviceId == zr9::kSubsystemIdTK32 || deviceId == zr9::kSubsystemIdTK33;
}

class CommandEngineFpgaSide final : public FpgaSide, public RelayContacts {
 public:
  explicit CommandEngineFpgaSide(const FpgaSideContext& context)
      : context_(context),
        latching_(isLatching(context.deviceId)),
        measurement_([this] { return closedContactMilliohms(); }, noiseSeed(context)),
        flash_(context.folder, context.fpgaFlashSeed),
        counters_(context.folder) {
    // The rail starts in the state the digital output already asks for, without the 1 ms delay.
    // Latch code 3 means "leave this relay alone".
    const Nanoseconds now = clock();
    doBit_ = context_.digitalOutput04 && (context_.digitalOutput04() & kDoRailBit) != 0;
    railOn_ = doBit_;
    doChangedAt_ = now;
    time_ = now;
    latches_.fill(3);
  }

  bool contactClosed(std::uint16_t hardwareId) const override {
    // Does not advance the model: it shows the contacts as the last access left them. Ids from
    // 1024 on read as open.
    return hardwareId < kRelays && contacts_[hardwareId];
  }
  std::vector<std::uint32_t> relayInitializationPulses() const override { return base64Pulses_; }

  // Advances first, so that what fell due before this instant still happens under the old
  // configuration. Then the command thread, slot logic and registers go back to their start
  // values, while contacts, counters and the digital output's state stay.
  void configured(std::uint32_t designSignature) override {
    advance();
    configured_ = true;
    signature_ = designSignature;
    fifo_.clear();
    wordsTaken_ = false;
    fifoError_ = false;
    running_ = false;
    stopPending_ = false;
    waitState_ = 0;
    waitUntil_ = time_;
    lastGroupEnd_ = 0;
    streamEnabled_ = false;
    slotMode_ = 2;
    enumOn_ = false;
    slotRegisters_.clear();
    slotRamLow_.fill(0);
    latches_.fill(3);
    counting_ = false;
    scratch_ = 0;
    registers_.clear();
    base64Pulses_.clear();
    measurement_.configured();
    flash_.configured();
    // The rail-on knob acts only here, at a configuration; setting it later has no effect until
    // the next one.
    if (knobs_.railOn) {
      railForcedOn_ = true;
      railOn_ = true;
    }
  }

  // Since advance has run everything already due, what is left to report is the end of the current
  // wait or a pending rail change, whichever comes first. The answer is a point on the context's
  // clock, not a duration.
  std::optional<std::chrono::nanoseconds> nextChange() override {
    advance();
    std::optional<Nanoseconds> next;
    const auto consider = [&](Nanoseconds at) {
      if (at > time_ && (!next || at < *next)) next = at;
    };
    if (configured_ && waitState_ != 0) consider(waitUntil_);
    if (!knobs_.railStuck && !railForcedOn_ && railOn_ != doBit_) consider(doChangedAt_ + kRailDelay);
    if (!next) return std::nullopt;
    return std::chrono::nanoseconds(*next);
  }

  void unconfigured() override {
    // Must come before configured_ is cleared: an unconfigured model only follows the rail, so
    // words due by now would otherwise not run.
    advance();
    configured_ = false;
    railForcedOn_ = false;
    // Goes through setContact, so these openings are still counted if counting was on.
    if (!latching_) openAllContacts(time_);
  }

  std::uint64_t read(std::uint32_t offset, unsigned width) override {
    const std::uint32_t aligned = offset & ~3u;
    const std::uint32_t shift = (offset & 3u) * 8;
    if (width == 8) {
      // Each half is a read of its own with its own advance, and both carry their register's side
      // effects.
      return read32(aligned) | std::uint64_t{read32(aligned + 4)} << 32;
    }
    return read32(aligned) >> shift;
  }

  void write(std::uint32_t offset, unsigned width, std::uint64_t value) override {
    if (width == 8) {
      // Low half first: 8 bytes written to 0x22100 push the low half as a command word before the
      // high half reaches the stream control at 0x22104.
      write32(offset, static_cast<std::uint32_t>(value));
      write32(offset + 4, static_cast<std::uint32_t>(value >> 32));
    } else if (width == 4) {
      write32(offset, static_cast<std::uint32_t>(value));
    }
    // Narrower writes reach nothing of these blocks.
  }

  void digitalOutputWritten(std::uint32_t value) override {
    // Lets a rail change that is already due finish under the old bit before the new one replaces
    // it.
    advance();
    const bool bit = (value & kDoRailBit) != 0;
    // Only a real change restarts the delay. If the bit goes on and back off within 1 ms, it
    // matches the rail again and the rail does not move.
    if (bit != doBit_) {
      doBit_ = bit;
      doChangedAt_ = time_;
    }
  }

  bool applyKnob(const Knob& knob) override {
    const std::string& n = knob.name;
    auto flag = [&](bool& target) {
      if (knob.value) throw KnobError("knob " + n + " takes no value");
      target = true;
      return true;
    };
    if (n == "fpga-signature") return flag(knobs_.fpgaSignature);
    if (n == "scratch-stuck") return flag(knobs_.scratchStuck);
    if (n == "fault-flag") {
      if (!knob.value) throw KnobError("knob fault-flag needs a bit number");
      std::size_t used = 0;
      unsigned long bit = 0;
      try {
        // Base 0 accepts decimal, 0x and octal forms. The used count must cover the text, so "4x"
        // is refused.
        bit = std::stoul(*knob.value, &used, 0);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != knob.value->size() || bit > 31) throw KnobError("knob fault-flag: bad bit number " + *knob.value);
      // Repeated fault-flag knobs add up: bits 4 and 5 together give 0x30.
      knobs_.faultFlags |= 1u << bit;
      return true;
    }
    if (n == "rail-stuck") return flag(knobs_.railStuck);
    if (n == "rail-fault") return flag(knobs_.railFault);
    if (n == "rail-on") return flag(knobs_.railOn);
    if (n == "fifo-stuck") return flag(knobs_.fifoStuck);
    if (n == "busy-stuck") return flag(knobs_.busyStuck);
    if (n == "run-stuck") return flag(knobs_.runStuck);
    if (n == "stream-stuck") return flag(knobs_.streamStuck);
    if (n == "slot-mode-stuck") return flag(knobs_.slotModeStuck);
    if (n == "slot-error") return flag(knobs_.slotError);
    if (n == "enum-stuck") return flag(knobs_.enumStuck);
    if (n == "count-not-ready") return flag(knobs_.countNotReady);
    if (n == "count-busy") return flag(knobs_.countBusy);
    // Names not handled above are offered to the measurement engine, then to the flash engine;
    // false from both means the name is unknown to this side.
    return measurement_.applyKnob(knob) || flash_.applyKnob(knob);
  }

  void clearKnobs() override {
    // Clears the switches, not what they already caused: a rail forced on stays so until base 0x14
    // is read or the FPGA is unconfigured.
    knobs_ = Knobs{};
    measurement_.clearKnobs();
    flash_.clearKnobs();
  }

  std::vector<std::string> knobNames() const override { return commandEngineKnobNames(); }

 private:
  Nanoseconds clock() const {
    // Without a clock, time stands at 0 and a wait of any length above zero does not end.
    return context_.clock ? static_cast<Nanoseconds>(context_.clock().count()) : 0;
  }

  // Carries out, in time order, what falls due up to the clock: rail changes, the end of a timed
  // wait (with a stop that waited for it), and the queued words.
  void advance() {
    const Nanoseconds now = clock();
    // Model time only moves forward, even if the clock should answer an earlier value.
    if (now > time_) time_ = now;
    // Without a configuration the command thread stands still, but the rail goes on following the
    // digital output.
    if (!configured_) {
      followRail(time_);
      return;
    }
    for (;;) {
      // The next instant at which the engine can act: the end of its wait, or the moment it became
      // ready for a word.
      Nanoseconds at = waitState_ != 0 ? waitUntil_ : engineTime_;
      if (at < engineTime_) at = engineTime_;
      if (at > time_) break;
      // Settles the rail as of this event, not as of now, so a word that fell due before the rail
      // changed still meets the old rail state.
      followRail(at);
      if (waitState_ != 0) {
        waitState_ = 0;
        // The next word starts when the wait ended, not when somebody polled, so rare polling does
        // not stretch a sequence.
        engineTime_ = waitUntil_;
        // A pending stop takes effect here, before the next word is taken; the rest of the queue
        // stays for a later start.
        if (stopPending_) running_ = false;
        stopPending_ = false;
        continue;
      }
      if (!running_ || knobs_.fifoStuck || fifo_.empty()) break;
      const std::uint32_t word = fifo_.front();
      fifo_.pop_front();
      execute(word, at);
    }
    // An engine with nothing to wait for catches up with the present; otherwise a word pushed
    // later would run at a moment in the past.
    if (waitState_ == 0 && engineTime_ < time_) engineTime_ = time_;
    followRail(time_);
  }

  // Brings the rail to the digital output's state once the delay is over: a change at 5 ms leaves
  // the rail as it was for events before 6 ms and moves it for those from 6 ms on.
  void followRail(Nanoseconds at) {
    if (knobs_.railStuck || railForcedOn_) return;
    if (railOn_ == doBit_ || at < doChangedAt_ + kRailDelay) return;
    railOn_ = doBit_;
    if (!railOn_ && !latching_) openAllContacts(at);
  }

  // Carries out one queued word at model time `at`. Bit 28 marks a wait in units of 100 ns, so
  // 0x10000032 waits 50 * 100 = 5000 ns; otherwise bits 26-27 choose the operation.
  void execute(std::uint32_t word, Nanoseconds at) {
    if ((word & 0x10000000u) != 0) {
      startWait(4, at + Nanoseconds{word & 0x0FFFFFFFu} * 100);
      return;
    }
    switch ((word >> 26) & 7u) {
      case 1: {
        // Each group holds four relays with two bits each. Word 0x040002FD is group 2 with fields
        // 1, 3, 3, 3, so only latches_[8] changes, to 1. 256 groups of four exactly cover the 1024
        // latches.
        const std::uint32_t group = (word >> 8) & 0xFFu;
        for (std::uint32_t field = 0; field < 4; ++field) {
          const std::uint8_t code = static_cast<std::uint8_t>((word >> (2 * field)) & 3u);
          if (code != 3) latches_[group * 4 + field] = code;
        }
        break;
      }
      case 2:
        // Latches take effect together here, not when they are loaded; slot register 0x04 then
        // gives the settling time in 100 ns units.
        applyLatches();
        lastGroupEnd_ = at;
        startWait(3, at + Nanoseconds{slotRegister(0x04)} * 100);
        break;
      case 3:
        // Counted from the last time latches were applied, not from this word, so time already
        // spent since then is part of the wait. With bit 0 of slot register 0x0C clear the word
        // does nothing.
        if ((slotRegister(0x0C) & 1u) != 0) startWait(3, lastGroupEnd_ + Nanoseconds{slotRegister(0x08)} * 100);
        break;
      default:
        break;  // refused at the push
    }
    engineTime_ = at;
  }

  void startWait(std::uint8_t state, Nanoseconds until) {
    waitState_ = state;
    waitUntil_ = until;
  }

  void applyLatches() {
    // With the rail down no contact moves, but the latches keep their codes and a later apply with
    // the rail up uses them.
    if (!railOn_) return;
    for (std::size_t h = 0; h < kRelays; ++h) {
      switch (latches_[h]) {
        case 1: setContact(h, true); break;
        case 2: setContact(h, false); break;
        case 0:
          if (!latching_) setContact(h, false);
          break;
        default: break;
      }
    }
  }

  void setContact(std::size_t h, bool closed) {
    // An unchanged contact returns early, so applying the same latches twice counts once. Closing
    // and opening each count as one operation.
    if (contacts_[h] == closed) return;
    contacts_[h] = closed;
    if (counting_) counters_.set(static_cast<std::uint32_t>(h), counters_.get(static_cast<std::uint32_t>(h)) + 1);
  }

  void openAllContacts(Nanoseconds) {
    for (std::size_t h = 0; h < kRelays; ++h) setContact(h, false);
  }

  // Contact resistance of hardware id h: 40 + (h mod 32) milliohms.
  std::uint64_t closedContactMilliohms() const {
    // Ids 0 and 33 closed give 40 + 41 = 81; with no contact closed the sum is 0.
    std::uint64_t sum = 0;
    for (std::size_t h = 0; h < kRelays; ++h) {
      if (contacts_[h]) sum += 40 + h % 32;
    }
    return sum;
  }

  static bool inBlock(std::uint32_t offset, std::uint32_t first, std::uint32_t last) {
    return offset >= kBase + first && offset <= kBase + last;
  }

  // Executing or settling: a word's wait runs, or a running engine has words to take (a stopped
  // one holds its queue idle). busy-stuck holds the bit once the engine has taken words since its
  // configuration.
  bool busy() const {
    return waitState_ != 0 || (running_ && !fifo_.empty()) || (knobs_.busyStuck && wordsTaken_);
  }

  std::uint32_t remaining100ns() const {
    if (waitState_ == 0 || waitUntil_ <= time_) return 0;
    // Rounds up, so 150 ns left reads as 2 and the value reaches 0 only when the wait is over.
    const Nanoseconds left = (waitUntil_ - time_ + 99) / 100;
    return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(left);
  }

  std::uint32_t slotRegister(std::uint32_t offset) const {
    const auto it = slotRegisters_.find(offset);
    return it == slotRegisters_.end() ? 0 : it->second;
  }

  std::uint32_t stored(std::uint32_t offset) const {
    const auto it = registers_.find(offset);
    return it == registers_.end() ? 0 : it->second;
  }

  std::uint32_t read32(std::uint32_t offset) {
    // Has to precede the lookups: they report plain state, which is current only after the due
    // events have run.
    advance();
    if (offset >= kCounters && offset < kCountersEnd) return counters_.get((offset - kCounters) / 4);
    if (offset >= kSlotRamLow && offset < kSlotRamLowEnd) return slotRamLow_[(offset - kSlotRamLow) / 4];
    if (inBlock(offset, MeasurementEngine::kFirst, MeasurementEngine::kLast)) return measurement_.read(offset - kBase);
    if (inBlock(offset, FpgaFlashEngine::kFirst, FpgaFlashEngine::kLast)) return flash_.read(offset - kBase);
    switch (offset) {
      case kBase + 0x00: return knobs_.fpgaSignature ? ~signature_ : signature_;
      case kBase + 0x0C: return scratch_;
      case kBase + 0x14: {
        // The first read after a configuration with the rail forced on hands the rail back to DO.
        const bool on = railOn_;
        // The delay restarts at this read, so with the output off the rail is reported up now and
        // drops 1 ms later.
        if (railForcedOn_) {
          railForcedOn_ = false;
          if (doBit_ != railOn_) doChangedAt_ = time_;
        }
        // Bit 19 set means the rail is down. It is masked out of the fault flags so that it
        // reflects the rail alone.
        return (on ? 0 : kRailBit) | (knobs_.faultFlags & ~kRailBit);
      }
      case kBase + 0x18: return (knobs_.railFault ? kRailBit : 0) | flash_.statusBits18();
      case kBase + 0x70:
        return (counting_ && !knobs_.countNotReady ? 1u << 8 : 0) | (knobs_.countBusy ? 0x600u : 0);
      case kStream + 0x04: return streamEnabled_ && !knobs_.streamStuck ? 0x01040000u : 0;
      // State is read in bits 20 and 21, while start and stop are written in bits 16 and 17.
      case kThread + 0x00: return (running_ ? 1u << 20 : 0) | (busy() ? 1u << 21 : 0);
      case kThread + 0x08: {
        // Shows wait words only; slot time is read at slot offset 0x28. A wait word can hold 28
        // bits of time, so the value is capped at 24 bits.
        if (waitState_ != 4) return 0;
        const std::uint32_t left = remaining100ns();
        return left > 0xFFFFFFu ? 0xFFFFFFu : left;
      }
      case kThread + 0x10: return std::uint32_t{waitState_} << 26;
      case kThread + 0x14:
        // Free places from bit 16 up: an empty queue reads 0x03FF0000. The error in bit 31 stays
        // until the next configuration.
        return static_cast<std::uint32_t>(kFifoDepth - fifo_.size()) << 16 | (fifoError_ ? 1u << 31 : 0);
      case kSlot + 0x00:
        return std::uint32_t{slotMode_} << 8 | (enumOn_ ? 1u << 13 : 0) | (knobs_.slotError ? 1u << 15 : 0);
      case kSlot + 0x04: case kSlot + 0x08: case kSlot + 0x0C: case kSlot + 0x1C: case kSlot + 0x20:
      case kSlot + 0x24:
        return slotRegister(offset - kSlot);
      case kSlot + 0x28: return waitState_ == 3 ? remaining100ns() : 0;
      default: return stored(offset);
    }
  }

  void write32(std::uint32_t offset, std::uint32_t value) {
    advance();
    if (offset >= kCounters && offset < kCountersEnd) {
      // Counters accept writes only in slot mode 1; in other modes the value is dropped without an
      // error, while reads work in any mode.
      if (slotMode_ == 1) counters_.set((offset - kCounters) / 4, value);
      return;
    }
    if (offset >= kSlotRamLow && offset < kSlotRamLowEnd) {
      slotRamLow_[(offset - kSlotRamLow) / 4] = value;
      return;
    }
    if (inBlock(offset, MeasurementEngine::kFirst, MeasurementEngine::kLast)) {
      measurement_.write(offset - kBase, value);
      return;
    }
    if (inBlock(offset, FpgaFlashEngine::kFirst, FpgaFlashEngine::kLast)) {
      flash_.write(offset - kBase, value);
      return;
    }
    switch (offset) {
      case kBase + 0x00: case kBase + 0x14: case kBase + 0x18: return;  // read-only
      case kBase + 0x0C:
        if (!knobs_.scratchStuck) scratch_ = value;
        return;
      case kBase + 0x1C: return;  // the rail-up pulse is accepted
      case kBase + 0x64:
        // Only the low six bits are kept, and a write with all of them zero is not recorded.
        if ((value & 0x3Fu) != 0) base64Pulses_.push_back(value & 0x3Fu);
        return;
      case kBase + 0x70:
        if ((value & (1u << 3)) != 0) counting_ = true;
        // Tested last, so a write with both bits set ends with counting off.
        if ((value & (1u << 2)) != 0) counting_ = false;
        return;
      case kStream + 0x00: push(value); return;
      case kStream + 0x04:
        if ((value & (1u << 24)) != 0) streamEnabled_ = true;
        return;
      case kThread + 0x00:
        if (knobs_.runStuck) return;
        if ((value & (1u << 16)) != 0) {  // at once, also cancelling a stop that waits
          running_ = true;
          stopPending_ = false;
        }
        if ((value & (1u << 17)) != 0) {  // at the end of the wait in progress, if any
          // Tested after the start bit: with both set, the engine stops at once when no wait runs,
          // or at the end of the current one.
          if (waitState_ != 0) {
            stopPending_ = true;
          } else {
            running_ = false;
          }
        }
        // The advance at the top ran with the old running state. This one lets a start act within
        // the same access, which contactClosed relies on because it does not advance.
        advance();  // a running engine takes its queued words
        return;
      case kThread + 0x08: case kThread + 0x10: case kThread + 0x14: return;
      case kSlot + 0x00:
        // Bits 8-10 are replaced on each write, so a write meant only for the enumeration bits
        // must carry the wanted mode too.
        if (!knobs_.slotModeStuck) slotMode_ = static_cast<std::uint8_t>((value >> 8) & 7u);
        if (!knobs_.enumStuck) {
          if ((value & (1u << 11)) != 0) enumOn_ = true;
          if ((value & (1u << 12)) != 0) enumOn_ = false;
        }
        return;
      case kSlot + 0x04: case kSlot + 0x08: case kSlot + 0x0C: case kSlot + 0x1C: case kSlot + 0x20:
      case kSlot + 0x24:
        slotRegisters_[offset - kSlot] = value;
        return;
      case kSlot + 0x28: return;
      default: registers_[offset] = value; return;
    }
  }

  void push(std::uint32_t word) {
    // With bit 28 clear, only operation 0 is unknown; bits 29-31 play no part.
    const bool known = (word & 0x10000000u) != 0 || ((word >> 26) & 7u) == 1 || ((word >> 26) & 7u) == 2 ||
                       ((word >> 26) & 7u) == 3;
    // A refused word is dropped and only the error flag tells of it; the words already queued are
    // untouched.
    if (!streamEnabled_ || fifo_.size() >= kFifoDepth || !known) {
      fifoError_ = true;
      return;
    }
    fifo_.push_back(word);
    wordsTaken_ = true;
    // A running engine with no wait takes the word at once, so the queue fills only during a wait,
    // while stopped, or under fifo-stuck.
    advance();
  }

  FpgaSideContext context_;
  bool latching_;
  Knobs knobs_;
  bool configured_ = false;
  std::uint32_t signature_ = 0;
  // Model time reached so far; events up to it have been carried out.
  Nanoseconds time_ = 0;

  // Command thread.
  std::deque<std::uint32_t> fifo_;
  bool wordsTaken_ = false;
  bool fifoError_ = false;
  bool running_ = false;
  bool stopPending_ = false;  // a stop that takes effect when the wait in progress ends
  std::uint8_t waitState_ = 0;  // 3 slot time, 4 wait word
  Nanoseconds waitUntil_ = 0;
  // When the engine became ready for its next word; it may lag behind time_ while a wait runs.
  Nanoseconds engineTime_ = 0;
  Nanoseconds lastGroupEnd_ = 0;
  bool streamEnabled_ = false;

  // Slot logic and slot RAM.
  std::uint8_t slotMode_ = 2;
  bool enumOn_ = false;
  std::map<std::uint32_t, std::uint32_t> slotRegisters_;
  // One word for each 4 bytes of 0x27000-0x277FF.
  std::array<std::uint32_t, 512> slotRamLow_{};

  // Relays: what survives a new configuration is the counters and the contacts.
  std::array<std::uint8_t, kRelays> latches_{};
  std::array<bool, kRelays> contacts_{};
  bool counting_ = false;

  // Rail.
  bool doBit_ = false;
  Nanoseconds doChangedAt_ = 0;
  bool railOn_ = false;
  // While set, followRail leaves the rail alone whatever the digital output says.
  bool railForcedOn_ = false;

  // Holds a callback into this object that reads contacts_, so contacts_ has to be declared, and
  // thus built, before it.
  MeasurementEngine measurement_;
  FpgaFlashEngine flash_;
  RelayCounterFile counters_;  // lifetime counts: they also survive the host

  std::uint32_t scratch_ = 0;
  std::map<std::uint32_t, std::uint32_t> registers_;  // blocks not modelled here read back what was written
  std::vector<std::uint32_t> base64Pulses_;
};

}  // namespace

// Needs no instance, so the names can be listed before a module exists.
std::vector<std::string> commandEngineKnobNames() {
  std::vector<std::string> names = knobList();
  for (const auto& name : MeasurementEngine::knobNames()) names.push_back(name);
  for (const auto& name : FpgaFlashEngine::knobNames()) names.push_back(name);
  return names;
}

std::unique_ptr<FpgaSide> makeCommandEngineFpgaSide(const FpgaSideContext& context) {
  return std::make_unique<CommandEngineFpgaSide>(context);
}

}  // namespace standin::pxie
