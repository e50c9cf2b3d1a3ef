/*
 * Answers byte reads and writes of a simulated PCI configuration space, computing each 32-bit word
 * on demand from the ids and the knobs. Only the command register and BAR0 hold state: readByte
 * merges them with fixedWord and picks out one byte, while writeByte changes just their writable
 * bits. The knobs are held by reference, so they must outlive the object, and a change to them
 * shows in the next read.
 */
#include "config_space.h"

#include <zr9/identity.h>

namespace standin::pxie {

namespace {
// Memory space, bus master, parity response, SERR and interrupt disable. Bit 0, I/O space, stays
// zero because BAR0 is a memory BAR.
constexpr std::uint16_t kWritableCommandBits = (1u << 1) | (1u << 2) | (1u << 6) | (1u << 8) | (1u << 10);
constexpr std::uint32_t kClassCode = 0x118000;
constexpr std::uint32_t kMsi = 0x40;
constexpr std::uint32_t kPcie = 0x60;

// A PCI Express capability at `base` (id 0x10, next 0), word at `offset`.
std::uint32_t pcieWord(std::uint32_t base, std::uint32_t offset, const ChipKnobs& k) {
  switch (offset - base) {
    case 0x00: return 0x00020010;  // version 2, endpoint
    case 0x0C: return std::uint32_t{k.linkMaxSpeed} | std::uint32_t{k.linkMaxWidth} << 4;
    case 0x10: return (std::uint32_t{k.linkSpeed} | std::uint32_t{k.linkWidth} << 4) << 16;
    default: return 0;
  }
}
}  // namespace

std::uint32_t ConfigSpace::fixedWord(std::uint32_t offset) const {
  const auto caps = knobs_.pciCapabilities;
  // Probe still answers at 0x40, but without the status bit or the pointer, so walking the list
  // does not find it.
  const bool hasList = caps != PciCapabilities::None && caps != PciCapabilities::Probe;
  switch (offset) {
    case 0x00: return zr9::kPciVendorId | std::uint32_t{deviceId_} << 16;
    case 0x04: return hasList ? 0x00100000u : 0;
    case 0x08: return revision_ | kClassCode << 8;
    case 0x0C: return std::uint32_t{knobs_.pciHeaderType} << 16 | (caps == PciCapabilities::Probe ? 0x10u << 24 : 0);
    case 0x2C: return zr9::kPciVendorId | std::uint32_t{deviceId_} << 16;
    case 0x34: return hasList ? kMsi : 0;
    case 0x3C: return 0x01FF;  // interrupt line 0xFF, pin 1
    default: break;
  }
  if (caps == PciCapabilities::Probe && offset >= kMsi && offset < kMsi + 0x14) return pcieWord(kMsi, offset, knobs_);
  if (!hasList) return 0;
  if (offset == kMsi) {
    // With Cycle the entry names itself as its successor, so a walk without a limit would not end.
    const std::uint32_t next = caps == PciCapabilities::Cycle ? kMsi : caps == PciCapabilities::NoPcie ? 0 : kPcie;
    return 0x05 | next << 8 | 0x0080u << 16;  // 64-bit message address
  }
  if (caps == PciCapabilities::Full && offset >= kPcie && offset < kPcie + 0x14) return pcieWord(kPcie, offset, knobs_);
  return 0;
}

std::uint8_t ConfigSpace::readByte(std::uint32_t offset) const {
  if (offset >= 0x100) return 0;
  const std::uint32_t word = offset & ~3u;
  std::uint32_t value;
  if (word == 0x04) {
    value = command_ | (fixedWord(0x04) & 0xFFFF0000u);
  } else if (word == 0x10) {
    value = bar0Address();  // 32-bit, non-prefetchable memory: type bits 0
  } else {
    value = fixedWord(word);
  }
  return static_cast<std::uint8_t>(value >> (8 * (offset & 3)));
}

void ConfigSpace::writeByte(std::uint32_t offset, std::uint8_t value) {
  if (offset == 0x04 || offset == 0x05) {
    const unsigned shift = 8 * (offset - 0x04);
    // Only the part of the mask that falls in this byte applies: writing 0xFF to 0x05 can set
    // 0x0500 and no more.
    const std::uint16_t mask = static_cast<std::uint16_t>((kWritableCommandBits >> shift) & 0xFF) << shift;
    command_ = static_cast<std::uint16_t>((command_ & ~mask) | ((std::uint16_t{value} << shift) & mask));
  } else if (offset >= 0x10 && offset <= 0x13) {
    const unsigned shift = 8 * (offset - 0x10);
    // The size bits stay zero, which is how sizing works: with a 0x1000 BAR, writing 0xFF to all
    // four bytes reads back 0xFFFFF000. This needs a power-of-two size.
    const std::uint32_t mask = ~(knobs_.bar0Size - 1) & (0xFFu << shift);
    bar0_ = (bar0_ & ~mask) | ((std::uint32_t{value} << shift) & mask);
  }
  // Everything else is read-only.
}

}  // namespace standin::pxie
