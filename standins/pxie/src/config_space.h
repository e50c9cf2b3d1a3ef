// The PCI configuration space of a module: identity, command, BAR0 with sizing, capabilities.
#pragma once
#include <array>
#include <cstdint>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

class ConfigSpace {
 public:
  ConfigSpace(std::uint16_t deviceId, std::uint8_t revision, const ChipKnobs& knobs)
      : deviceId_(deviceId), revision_(revision), knobs_(knobs) {}

  void setBar0Address(std::uint32_t address) { bar0_ = address & ~(knobs_.bar0Size - 1); }
  std::uint32_t bar0Address() const { return bar0_ & ~(knobs_.bar0Size - 1); }
  std::uint8_t readByte(std::uint32_t offset) const;
  void writeByte(std::uint32_t offset, std::uint8_t value);

 private:
  std::uint32_t fixedWord(std::uint32_t offset) const;  // everything but command and BAR0
  std::uint16_t deviceId_;
  std::uint8_t revision_;
  const ChipKnobs& knobs_;
  std::uint16_t command_ = 0x0006;
  std::uint32_t bar0_ = 0;
};

}  // namespace standin::pxie
