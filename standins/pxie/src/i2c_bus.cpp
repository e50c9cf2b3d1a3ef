/*
 * Plays an I2C master and the one temperature sensor on its bus. Each command word may address,
 * send, receive and stop, handled in that order, and status() then returns the last byte received.
 * The register pointer outlives a stop or a new start, so a caller writes the pointer in one
 * transfer and reads the register in the next.
 */
#include "i2c_bus.h"

#include <cmath>

namespace standin::pxie {

namespace {
constexpr std::uint32_t kStop = 1u << 8, kReceive = 1u << 9, kStart = 1u << 10, kSend = 1u << 11;
constexpr std::uint8_t kTmp101 = 0x48;
}  // namespace

std::uint16_t I2cBus::temperatureRegister() const {
  // 12-bit two's complement in 1/16 °C, left-justified, cut to the resolution of configuration bits 5-6.
  const auto sixteenths = static_cast<std::int32_t>(std::floor(knobs_.temperature * 16.0));
  const auto raw = static_cast<std::uint16_t>(static_cast<std::uint32_t>(sixteenths) << 4);
  const unsigned bits = 9 + ((configuration_ >> 5) & 3);
  return static_cast<std::uint16_t>(raw & (0xFFFFu << (16 - bits)));
}

// Registers go out high byte first, and reads past a register's end give 0xFF instead of moving on
// to the next.
std::uint8_t I2cBus::readPointed() {
  const unsigned i = index_++;
  switch (pointer_) {
    case 0: {
      const std::uint16_t t = temperatureRegister();
      return i == 0 ? static_cast<std::uint8_t>(t >> 8) : i == 1 ? static_cast<std::uint8_t>(t) : 0xFF;
    }
    case 1: return i == 0 ? configuration_ : 0xFF;
    default: {
      const std::uint16_t v = pointer_ == 2 ? low_ : high_;
      return i == 0 ? static_cast<std::uint8_t>(v >> 8) : i == 1 ? static_cast<std::uint8_t>(v) : 0xFF;
    }
  }
}

void I2cBus::writePointed(std::uint8_t byte) {
  const unsigned i = index_++;
  if (i == 0) {
    pointer_ = byte & 3;
    return;
  }
  if (pointer_ == 1 && i == 1) configuration_ = byte;
  if (pointer_ >= 2 && i == 1) firstLimitByte_ = byte;
  // A limit changes only when its second byte arrives, so a transfer cut short leaves the old one.
  if (pointer_ >= 2 && i == 2) (pointer_ == 2 ? low_ : high_) = static_cast<std::uint16_t>((firstLimitByte_ << 8 | byte) & 0xFFF0);
}

std::string I2cBus::step(std::uint32_t command) {
  // Each step reloads the count: with 2, the next two status reads show busy and the third does
  // not, unless the stuck knob is set.
  busyReads_ = knobs_.i2cBusyReads;
  std::string note;
  const auto byte = static_cast<std::uint8_t>(command);
  // Start with send carries the address byte: 0x90 addresses 0x48 for writing, 0x91 for reading.
  if ((command & (kStart | kSend)) == (kStart | kSend)) {
    selected_ = (byte >> 1) == kTmp101;
    reading_ = byte & 1;
    index_ = 0;
    if (!selected_) note = "i2c: no device at address " + std::to_string(byte >> 1);
  } else if (command & kSend) {
    if (selected_ && !reading_) {
      writePointed(byte);
    } else {
      note = "i2c: byte sent to no device";
    }
  }
  if (command & kReceive) {
    received_ = selected_ && reading_ ? readPointed() : 0xFF;
    if (!(selected_ && reading_)) note = "i2c: byte received from no device";
  }
  // Done last, so a word with receive and stop together still gets its byte.
  if (command & kStop) selected_ = false;
  return note;
}

std::uint32_t I2cBus::status() {
  bool busy = knobs_.i2cBusyStuck;
  if (busyReads_ > 0) {
    --busyReads_;
    busy = true;
  }
  return (busy ? 1u << 16 : 0) | received_;
}

}  // namespace standin::pxie
