// BAR0: the bus-interface chip's registers, the isolation port, the capability walk through the
// configuration window, the digital outputs and unclaimed space.
#include "sim_module_fixture.h"

#include <optional>

#include <zr9/identity.h>

namespace pxietest {
namespace {

using ChipRegisters = ModuleFixture;

// Reset values are read before anything is written. The writes that follow target registers whose
// stored value must not change, so the second read has to match the first.
TEST_F(ChipRegisters, SignatureFixedWordsAndResetValues) {
  make();
  struct Case {
    std::uint32_t offset;
    std::uint32_t value;
  };
  // The order of the rows matters: the read-back after the writes picks rows 0, 1, 2, 3 and 8 by
  // index, and these must stay the five offsets written. In row 8 the slot number is placed from
  // bit 8 upwards.
  const Case cases[] = {
      {0x000, zr9::kBusInterfaceChipSignature}, {0x644, zr9::kBusInterfaceChipSignature},
      {0x00C, 0x00000000}, {0x01C, 0x00010001}, {0x0C0, 0x0000100C}, {0x0E0, 0x00000000},
      {0x510, 0x00020002}, {0x514, 0x87654321}, {0x600, 0x00A5005A | kSlot << 8}, {0x448, 0x00000000},
  };
  for (const auto& c : cases) EXPECT_EQ(r32(c.offset), c.value) << std::hex << c.offset;
  for (std::uint32_t offset : {0x000u, 0x644u, 0x00Cu, 0x01Cu, 0x600u}) w32(offset, 0x12345678);  // read-only
  for (const auto& c : {cases[0], cases[1], cases[2], cases[3], cases[8]}) EXPECT_EQ(r32(c.offset), c.value);
  // Narrow accesses reach the bytes of a 32-bit register; 64-bit reads span two.
  EXPECT_EQ(module->readBar0(0x516, 2), 0x8765u);
  EXPECT_EQ(module->readBar0(0x511, 1), 0x00u);
  // Bytes are little-endian across the pair, so 0x510 supplies the low half and 0x514 the high
  // half.
  EXPECT_EQ(module->readBar0(0x510, 8), 0x8765432100020002ull);
  // A byte store at 0x5A1 lands in bits 8-15 of the word at 0x5A0, so 0x14 reads back as 0x1400
  // with the other bytes still zero.
  module->writeBar0(0x5A1, 1, 0x14);
  w32(0x5A4, 0xA5A5A5A5);  // a plain word of the register file
  EXPECT_EQ(r32(0x5A0), 0x00001400u);
  EXPECT_EQ(r32(0x5A4), 0xA5A5A5A5u);
}

// The bare knob picks some other signature, the form with a value sets exactly that one, and
// "none" restores the real one. Both registers must follow each change on a live module.
TEST_F(ChipRegisters, ChipSignatureKnobChangesBothRegisters) {
  make("chip-signature");
  EXPECT_NE(r32(0x000), zr9::kBusInterfaceChipSignature);
  EXPECT_EQ(r32(0x644), r32(0x000));
  module->setFaults("chip-signature=0x12345678");
  EXPECT_EQ(r32(0x000), 0x12345678u);
  EXPECT_EQ(r32(0x644), 0x12345678u);
  module->setFaults("none");
  EXPECT_EQ(r32(0x644), zr9::kBusInterfaceChipSignature);
}

TEST_F(ChipRegisters, IsolationPortTransactions) {
  make();
  portWrite(0x00, 0xCAFEF00D);
  EXPECT_TRUE(portComplete());
  w32(0x68C, 0);
  EXPECT_EQ(portRead(0x00), 0xCAFEF00Du);
  EXPECT_TRUE(portComplete());
  EXPECT_EQ(portRead(0x04), 0x0F000202u);  // configuration-port reset value
  EXPECT_EQ(portRead(0x14), 0x00000001u);
  portWrite(0x14, 0xFFFFFFFF);             // read-only
  EXPECT_EQ(portRead(0x14), 0x00000001u);
  portWrite(0x18, 0x000000F3);
  EXPECT_EQ(portRead(0x18), 0x000000F0u);  // bits 0-1 are strobes
  portWrite(0x20, 0x11111111);
  EXPECT_EQ(portRead(0x20), 0u);
  w32(0x688, 0x00000300);                  // a control word without a transfer clears complete
  EXPECT_FALSE(portComplete());
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "port w 0x00 0xCAFEF00D"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "port r 0x04 -> 0x0F000202"), lines.end());

  // The complete flag is already clear from the control word above, so this shows that the
  // transfer does not raise it.
  module->setFaults("port=never");
  portWrite(0x00, 1);
  EXPECT_FALSE(portComplete());
}

// The driver's capability walk: window taken, list head found, capabilities followed by their
// link kinds, the geographic-address descriptor applied. Answers the slot, or the failure.
struct WalkResult {
  std::optional<int> slot;  // -1 when the descriptor says "do not read"
  // Filled only when slot is empty. A slot number and the "do not read" answer of -1 both leave it
  // blank.
  std::string failure;
};

// Reads the internal space through a movable BAR0 window, follows the linked list to the entry
// with id 0x4741, and extracts five bits from the register that entry describes. Window settings
// are saved on entry and put back on every way out.
WalkResult walkToSlot(SimModule& m, std::uint32_t bar0Size) {
  auto r = [&](std::uint32_t offset) { return static_cast<std::uint32_t>(m.readBar0(offset, 4)); };
  const std::uint32_t control = r(0x0C0), target = r(0x0E0);
  // The low five bits of the control word are the log2 of the window size and the bits from 8 up
  // are its BAR0 base. 0x100C gives base 0x1000 and mask 0xFFFFF000, a 4 KB window.
  const std::uint32_t base = control & 0xFFFFFF00u, mask = 0xFFFFFFFFu << (control & 31);
  m.writeBar0(0x0C0, 4, control | 0x80);
  std::uint32_t page = target;
  m.writeBar0(0x0E0, 4, page);
  auto word = [&](std::uint32_t address, unsigned width = 4) -> std::uint32_t {
    // The window moves only when an address leaves the current page, so page must mirror what
    // register 0x0E0 holds. Internal address 0x20020 selects page 0x20000 and is read at BAR0
    // 0x1020.
    if ((address & mask) != page) {
      page = address & mask;
      m.writeBar0(0x0E0, 4, page);
    }
    return static_cast<std::uint32_t>(m.readBar0(base + (address & ~mask), width));
  };
  WalkResult result;
  // Each return below has to run this first, hence the comma expressions; the caller checks both
  // registers after failed walks too.
  auto giveBack = [&] {
    m.writeBar0(0x0C0, 4, control);
    m.writeBar0(0x0E0, 4, target);
  };
  const std::uint32_t p = word(12);
  if (p == 0 || p % 4) return giveBack(), WalkResult{std::nullopt, "pointer"};
  // Bit 0 of the word that the pointer leads to chooses which of two places holds the list head.
  const std::uint32_t head = (word(p) & 1) ? word(20) : word(16);
  if (head == 0 || head % 4) return giveBack(), WalkResult{std::nullopt, "head"};
  std::uint32_t next = head;
  // At most 64 entries are read. A list that loops, even an entry whose relative link is zero,
  // ends here as "endless" instead of hanging the test.
  for (int guard = 0; next != 0; ++guard) {
    if (guard == 64) return giveBack(), WalkResult{std::nullopt, "endless"};
    const std::uint32_t a = next, h = word(a);
    // The low two bits say how the link is stored: 0 is a 16-bit address, 1 takes its upper half
    // from the word before the entry, 2 is a distance forward from this entry. A header of
    // 0x4741001A is kind 2 and leads to a + 0x18. The link is worked out before the id check so
    // that skipping an entry still advances.
    switch (h & 3) {
      case 0: next = h & 0xFFFC; break;
      case 1: next = (h & 0xFFFC) | (word(a - 4) & 0xFFFF0000u); break;
      case 2: next = a + (h & 0xFFFC); break;
      default: return giveBack(), WalkResult{std::nullopt, "link kind 3"};
    }
    if ((h >> 16) != 0x4741) continue;
    // The descriptor word d holds the access mode in bits 0-3, the width code in bits 8-10 and the
    // shift in bits 16-20.
    const std::uint32_t reg = word(a + 4), d = word(a + 8), shift = (d >> 16) & 31;
    if ((d & 15) == 0) return giveBack(), WalkResult{-1, ""};
    if ((d & 15) != 1 && (d & 15) != 4) return giveBack(), WalkResult{std::nullopt, "mode"};
    const unsigned width = ((d >> 8) & 7) == 1 ? 1 : ((d >> 8) & 7) == 2 ? 2 : 4;
    std::uint32_t value = 0;
    if ((d & 15) == 1) {
      if (reg + width > bar0Size) return giveBack(), WalkResult{std::nullopt, "outside BAR0"};
      value = static_cast<std::uint32_t>(m.readBar0(reg, width));  // direct: BAR0 offsets
    } else {
      // The window is read as an aligned word and the wanted bytes are shifted down; an offset
      // ending in 2 shifts by 16. The mask is skipped for width 4 because shifting a 32-bit value
      // by 32 is undefined.
      value = word(reg & ~3u) >> (8 * (reg & 3));
      if (width < 4) value &= (1u << (8 * width)) - 1;
    }
    giveBack();
    return {static_cast<int>((value >> shift) & 0x1F), ""};
  }
  giveBack();
  return {std::nullopt, "not found"};
}

TEST_F(ChipRegisters, CapabilityWalkFindsTheSlotInEveryGeoVariant) {
  struct Case {
    const char* geo;
    std::optional<int> slot;
    const char* failure;
  };
  const Case cases[] = {
      {"windowed", int{kSlot}, ""},    {"direct", int{kSlot}, ""},       {"none", -1, ""},
      {"bad-mode", std::nullopt, "mode"}, {"missing", std::nullopt, "not found"},
      {"link-kind-3", std::nullopt, "link kind 3"}, {"cycle", std::nullopt, "endless"},
      {"head-zero", std::nullopt, "head"}, {"pointer-misaligned", std::nullopt, "pointer"},
      {"outside-bar", std::nullopt, "outside BAR0"},
  };
  // Each variant gets a fresh folder and module, so nothing carries over from the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geo);
    folder = freshFolder();
    make(std::string("geo=") + c.geo);
    const auto result = walkToSlot(*module, module->bar0Size());
    EXPECT_EQ(result.slot, c.slot);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(r32(0x0C0), 0x0000100Cu);  // the window is given back as found
    EXPECT_EQ(r32(0x0E0), 0u);
  }
}

TEST_F(ChipRegisters, WindowShowsTheInternalSpaceOnlyWithBit7) {
  make();
  w32(0x0C0, 0x0000108C);  // bit 7: internal address space
  w32(0x0E0, 0x00020000);
  EXPECT_EQ(r32(0x1020), 0x47410000u);
  EXPECT_EQ(module->readBar0(0x1022, 2), 0x4741u);
  EXPECT_EQ(module->readBar0(0x1100, 2), (kSlot << 3) | 0x8005u);
  w32(0x1020, 0);  // read-only
  EXPECT_EQ(r32(0x1020), 0x47410000u);
  w32(0x0C0, 0x0002008C);  // moved to BAR0 0x20000: the old place is unclaimed now
  EXPECT_EQ(r32(0x1020), 0xFFFFFFFFu);
  EXPECT_EQ(r32(0x20020), 0x47410000u);
  w32(0x0C0, 0x0000000C | 0x80);  // over the chip registers: they win
  EXPECT_EQ(r32(0x000), zr9::kBusInterfaceChipSignature);
}

TEST_F(ChipRegisters, DigitalOutputsAndUnclaimedSpace) {
  make();
  for (std::uint32_t offset = 0x204AC; offset <= 0x20514; offset += 4) w32(offset, 0xA0000000u | offset);
  // The word written was 0xA0020514. Its low two bytes are kept, while 0x20516 and 0x20517 lie
  // outside the block and read as ones.
  EXPECT_EQ(r32(0x20514), 0xFFFF0514u);  // the block ends at 0x20515
  // Every word was filled with its own address, so a register that aliases another would show the
  // wrong number. Five of the offsets ignore the write and read zero.
  for (std::uint32_t offset = 0x204AC; offset <= 0x20510; offset += 4) {
    const std::uint32_t doOffset = offset - 0x204AC;
    const bool readSide = doOffset == 0 || doOffset == 0x34 || doOffset == 0x38 || doOffset == 0x40 || doOffset == 0x48;
    EXPECT_EQ(r32(offset), readSide ? 0u : 0xA0000000u | offset) << std::hex << offset;
  }
  // The word here holds 0xA00204B0, so replacing its second byte turns the low half 0x04B0 into
  // 0x5AB0.
  module->writeBar0(0x204B1, 1, 0x5A);
  EXPECT_EQ(module->readBar0(0x204B0, 2), 0x5AB0u);
  module->writeBar0(0x204B8, 8, 0x1122334455667788ull);
  EXPECT_EQ(module->readBar0(0x204B8, 8), 0x1122334455667788ull);

  // Emptied so that the first two lines belong to the write and read of 0x00800 below.
  module->clearLog();
  for (std::uint32_t offset : {0x00800u, 0x20000u, 0x21FFCu, 0x29000u, 0x3FFF8u}) {
    w32(offset, 0);
    EXPECT_EQ(r32(offset), 0xFFFFFFFFu) << std::hex << offset;
  }
  EXPECT_EQ(module->readBar0(0x3FFF8, 8), ~std::uint64_t{0});
  const auto lines = logLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "unclaimed w32 0x00000800 0x00000000");
  EXPECT_EQ(lines[1], "unclaimed r32 0x00000800 -> 0xFFFFFFFF");
}

}  // namespace
}  // namespace pxietest
