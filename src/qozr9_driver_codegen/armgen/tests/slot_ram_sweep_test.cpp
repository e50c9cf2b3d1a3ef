// The slot-RAM map by id, swept exhaustively: offsets 0 to 0x2003, each with every top byte,
// through all seven by-id operations, against a rule written here from the register layout.
#include <gtest/gtest.h>

#include <standin/io_space.h>

#include <optional>
#include <vector>

#include "qozr9_driver_codegen/armgen/ZR9SlotRamRegisterMap.h"

namespace {

using qozr9_driver_codegen::ZR9SlotRamRegisterMap;
using standin::kernel::IoAccess;

// What an id names: the entry and, for a low register, the field's lowest bit (-1: whole).
struct Named {
  // Index into bits32Entries, where the low registers come first.
  unsigned entry;
  int lowestBit;
};

// Registers are four bytes apart: 512 low ones up to 0x7FC and 1024 high ones from 0x1000 to
// 0x1FFC. The gap between them and unaligned offsets name nothing.
bool inLayout(uint32_t o) { return o % 4 == 0 && (o <= 0x7FC || (o >= 0x1000 && o <= 0x1FFC)); }
// Valid for offsets that pass inLayout. 0x7FC gives 511, 0x1000 gives 512 and 0x1FFC gives 512 +
// 1023 = 1535; an offset in the gap would make the subtraction wrap.
unsigned entryOf(uint32_t o) { return o <= 0x7FC ? o / 4 : 512 + (o - 0x1000) / 4; }

// getShadow, setShadow, read and write.
std::optional<Named> byValue(uint32_t id) {
  // With bit 31 set, bits 24-29 do not count: 0xBF000004 becomes 0x80000004. Bit 30 survives, so
  // 0xFF000004 becomes 0xC0000004 and is refused below.
  if (id & 0x80000000u) id &= 0xC0FFFFFFu;
  const uint32_t o = id & 0xFFFFFF;
  const uint32_t top = id >> 24;
  if (!inLayout(o)) return std::nullopt;
  if (top == 0x80) return Named{entryOf(o), -1};
  // High registers have no separate fields, so both of their ids mean the whole register.
  if (o >= 0x1000) return top == 0x00 ? std::optional<Named>(Named{entryOf(o), -1}) : std::nullopt;
  switch (top) {
    case 0x00: return Named{entryOf(o), 0};
    case 0x30: return Named{entryOf(o), 3};
    case 0x18: return Named{entryOf(o), 6};
    case 0x24: return Named{entryOf(o), 9};
    default: return std::nullopt;
  }
}

// flush, refresh and describeFields name whole registers.
std::optional<unsigned> byRegister(uint32_t id) {
  // Bit 30 apart, the top byte is ignored, so 0x01000004 can be flushed although byValue refuses
  // it. An id that byValue accepts has bit 30 clear and is accepted here too.
  const uint32_t o = id & 0xFFFFFF;
  if ((id & 0x40000000u) || !inLayout(o)) return std::nullopt;
  return entryOf(o);
}

class SlotRamSweep : public ::testing::Test {
 protected:
  standin::kernel::RecordingIoDevice device{0x2000};
  armgen::MapWindow window{reinterpret_cast<uint64_t>(device.base()), 0x2000};
  ZR9SlotRamRegisterMap map{window};
};

TEST_F(SlotRamSweep, EveryIdOfTheRangeAgreesWithTheLayout) {
  // Distinct shadows (bits 12-31 included) so a wrong entry or field shows.
  auto shadowOf = [](unsigned entry) { return 0x5A5A5000u ^ (entry * 0x9E3779B1u); };
  for (unsigned e = 0; e < 1536; ++e) map.bits32Entries()[e].shadow = shadowOf(e);
  // Memory holds the complement of the shadow, so a value taken from the wrong one of the two
  // cannot match.
  for (unsigned e = 0; e < 1536; ++e) device.poke(e < 512 ? e * 4 : 0x1000 + (e - 512) * 4, 4, ~shadowOf(e));
  unsigned accepted = 0;
  for (uint32_t o = 0; o <= 0x2003; ++o) {
    for (uint32_t top = 0; top < 256; ++top) {
      const uint32_t id = (top << 24) | o;
      const auto named = byValue(id);
      const auto reg = byRegister(id);
      auto* entries = map.bits32Entries();
      // Dereferences named, so it may be called only for an id that byValue accepts.
      auto expectedField = [&](uint32_t shadow) -> uint64_t {
        return named->lowestBit < 0 ? shadow : (shadow >> named->lowestBit) & 7;
      };
      armgen::Status s;
      uint64_t value = 0xDEAD;
      // getShadow
      map.getShadow(id, &value, &s);
      if (named) {
        ASSERT_EQ(s.code, 0) << std::hex << id;
        ASSERT_EQ(value, expectedField(entries[named->entry].shadow)) << std::hex << id;
        if (!(id & 0x80000000u) || !(id & 0x3F000000u)) ++accepted;  // each id once, not its masked variants
      } else {
        ASSERT_EQ(s.code, -52005) << std::hex << id;
        ASSERT_EQ(value, 0u);
      }
      // setShadow: a field takes the value's low 3 bits, the rest of the register is kept
      if (named) {
        // The upper half of the 64-bit value must be dropped, leaving 5, which fits a field.
        // Shadow and dirty flag are put back afterwards, since the calls below expect the seeded
        // pattern.
        const uint32_t before = entries[named->entry].shadow;
        armgen::Status set;
        map.setShadow(id, 0xFFFFFFFF00000005ull, &set);
        ASSERT_EQ(set.code, 0);
        const uint32_t want = named->lowestBit < 0 ? 5u : (before & ~(7u << named->lowestBit)) | (5u << named->lowestBit);
        ASSERT_EQ(entries[named->entry].shadow, want) << std::hex << id;
        entries[named->entry].shadow = before;
        entries[named->entry].dirty = 0;
      } else {
        armgen::Status set;
        map.setShadow(id, 5, &set);
        ASSERT_EQ(set.code, -52005) << std::hex << id;
      }
      // describeFields
      uint32_t count = 64, classes[64];
      uint64_t masks[64];
      armgen::Status d;
      map.describeFields(id, &count, classes, masks, &d);
      if (reg) {
        ASSERT_EQ(d.code, 0) << std::hex << id;
        if (*reg < 512) {
          ASSERT_EQ(count, 4u);
          ASSERT_EQ(masks[3], 0xE00u);
          ASSERT_EQ(classes[0], 1u);
        } else {
          ASSERT_EQ(count, 1u);
          ASSERT_EQ(masks[0], 0xFFFFFFFFu);
          ASSERT_EQ(classes[0], 3u);
        }
      } else {
        ASSERT_EQ(d.code, -52002) << std::hex << id;
        ASSERT_EQ(count, 0u);
      }
      // flush and refresh of a refused id touch nothing; of a named register, one access there
      if (reg) {
        // The log is not cleared after an id that names no register, so a stray access made for
        // one is caught here at the next register, or by the check after the loops.
        ASSERT_TRUE(device.accesses().empty()) << "before " << std::hex << id;
      }
      armgen::Status f;
      // The order prepares the later checks. The forced flush puts the shadow into memory over its
      // complement, so refresh and read find the seeded value again, and the write then matches
      // the shadow and is skipped. That makes one write and two reads.
      map.flush(id, 1, &f);
      armgen::Status r;
      map.refresh(id, &r);
      armgen::Status rd;
      uint64_t readValue = 0xDEAD;
      map.read(id, &readValue, &rd);
      armgen::Status w;
      if (named) map.write(id, named->lowestBit < 0 ? entries[named->entry].shadow : expectedField(entries[named->entry].shadow), 0, &w);
      else map.write(id, 0, 1, &w);
      const auto accesses = reg ? device.accesses() : std::vector<IoAccess>{};
      if (reg) device.clearAccesses();
      if (reg) {
        const uint32_t at = *reg < 512 ? *reg * 4 : 0x1000 + (*reg - 512) * 4;
        ASSERT_EQ(f.code, 0);
        ASSERT_EQ(r.code, 0);
        // Guards the two indexed accesses below. The exact number follows later: 3 when the id
        // also names a value, otherwise 2, because read is then refused.
        ASSERT_GE(accesses.size(), 2u) << std::hex << id;
        ASSERT_EQ(accesses[0].kind, IoAccess::Write);
        ASSERT_EQ(accesses[0].offset, at);
        ASSERT_EQ(accesses[1].kind, IoAccess::Read);
        ASSERT_EQ(accesses[1].offset, at);
        // put the shadow and memory back
        entries[*reg].shadow = shadowOf(*reg);
        entries[*reg].dirty = 0;
        // The flush overwrote the complement, so it is restored for the other top bytes of this
        // offset.
        device.poke(at, 4, ~shadowOf(*reg));
      } else {
        ASSERT_EQ(f.code, -52005) << std::hex << id;
        ASSERT_EQ(r.code, -52005) << std::hex << id;
      }
      if (named) {
        ASSERT_EQ(rd.code, 0);
        ASSERT_EQ(readValue, expectedField(shadowOf(named->entry))) << "the flush stored the shadow: " << std::hex << id;
        ASSERT_EQ(w.code, 0);
        ASSERT_EQ(accesses.size(), 3u) << "an unchanged, unforced write stores nothing: " << std::hex << id;
        entries[named->entry].shadow = shadowOf(named->entry);
      } else {
        ASSERT_EQ(rd.code, -52005) << std::hex << id;
        ASSERT_EQ(readValue, 0u);
        ASSERT_EQ(w.code, -52005) << std::hex << id;
        ASSERT_EQ(accesses.size(), reg ? 2u : 0u) << std::hex << id;
      }
    }
  }
  EXPECT_TRUE(device.accesses().empty()) << "a refused id reached the bus";
  // 512 low registers with four fields and one whole id make 2560, and 1024 high ones with two ids
  // make 2048; together 4608.
  EXPECT_EQ(accepted, 4608u);
}

}  // namespace
