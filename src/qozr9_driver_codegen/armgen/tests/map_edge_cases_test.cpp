// The edge cases of each map that its catalogue does not show on its own: split registers,
// strobes and one-shot bits, truncation, direct writes, the signed plain id, nested maps, rebase,
// and the named accessors other code calls.
#include <gtest/gtest.h>

#include <standin/io_space.h>

#include <functional>
#include <memory>
#include <vector>

#include "qozr9_driver_codegen/armgen/ArdentQuillSourceStreams.h"
#include "qozr9_driver_codegen/armgen/DO.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRamRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9ThreadRegisterMap.h"

namespace {

using namespace qozr9_driver_codegen;
using standin::kernel::IoAccess;
using Accesses = std::vector<IoAccess>;

// Members are built in declaration order: the window needs device.base() and the map needs the
// window, so these three lines cannot be swapped. The device covers 0x2000 bytes, just enough for
// the slot-RAM map, whose last register at 0x1FFC ends there. gtest builds a new fixture for each
// test, so shadows, dirty flags and the access log start afresh.
template <class Map>
class OnDevice : public ::testing::Test {
 protected:
  standin::kernel::RecordingIoDevice device{0x2000};
  armgen::MapWindow window{reinterpret_cast<uint64_t>(device.base()), 0x2000};
  Map map{window};

  // Each call gets a status of its own, so a code left by one case cannot pass for the result of
  // the next. The map is not renewed, though: shadows and accesses pile up over a table of cases,
  // and the base map's test relies on that after its loop. The function pointer limits callers to
  // lambdas without captures.
  int32_t codeOf(void (*call)(Map&, armgen::Status&)) {
    armgen::Status s;
    call(map, s);
    return s.code;
  }
};

using BaseMap = OnDevice<ZR9BaseRegMap>;

// One entry at 0x70 serves two field layouts, and the id decides which applies. 0x02000070 belongs
// to the read side and 0x00000070 to the write side, yet both look at the same shadow. That is why
// getShadow finds 1 in bit 0 after the read: 0x001F0301 was loaded whole, bits outside the
// requested field included.
TEST_F(BaseMap, SplitRegistersShareOneEntry) {
  device.poke(0x70, 4, 0x001F0301);
  armgen::Status s;
  // Starts as 9 to show that a refused read sets its output to 0 instead of leaving it alone.
  uint64_t value = 9;
  map.read(0xC0000070, &value, &s);
  EXPECT_EQ(s.code, -52005);
  EXPECT_EQ(value, 0u);
  armgen::Status r;
  map.refresh(0xC0000070, &r);
  EXPECT_EQ(r.code, -52005);
  armgen::Status ok;
  map.read(0x02000070, &value, &ok);
  EXPECT_EQ(value, 0x1Fu) << "bits 16-20 of the freshly read register";
  map.read(0x00000070, &value, &r);  // bit 0 belongs to the write definition only
  EXPECT_EQ(r.code, -52005);
  armgen::Status g;
  map.getShadow(0x00000070, &value, &g);
  EXPECT_EQ(g.code, 0);
  EXPECT_EQ(value, 1u);
  uint32_t count = 64, classes[64];
  uint64_t masks[64];
  map.describeFields(0xC0000070, &count, classes, masks, &g);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(masks[0], 0x100u);
  EXPECT_EQ(masks[7], 0x3E000000u);
  // count is the capacity on the way in and the number of fields on the way out. It holds 8 after
  // the previous call, too small for the 13 fields of the write side, so it must be set again.
  count = 64;
  map.describeFields(0x80000070, &count, classes, masks, &g);
  EXPECT_EQ(count, 13u);
  // 0x7C: the read side answers to 0x8000007C and its one field.
  device.poke(0x7C, 4, 0x80000006);
  map.read(0x8000007C, &value, &g);
  EXPECT_EQ(value, 0x80000006u);
  map.read(0x0000007C, &value, &g);
  EXPECT_EQ(value, 2u);
  // The expected refusal gets its own status, since g must still hold 0 at the end to vouch for
  // the reads and descriptions before it.
  armgen::Status strobe;
  map.read(0x1000007C, &value, &strobe);
  EXPECT_EQ(strobe.code, -52005);
  EXPECT_EQ(g.code, 0);
}

// An unforced field write is skipped when it leaves the shadow unchanged. Strobe bits drop out of
// the shadow after the store, so the second write of 1 to 0x3200001C changes the shadow again and
// bit 19 goes out twice. The write to 0x64 also shows a cut value: 0x41 goes out as 1.
TEST_F(BaseMap, StrobeFieldsAlwaysReachTheHardware) {
  armgen::Status s;
  map.write(0x3200001C, 1, 0, &s);
  map.write(0x3200001C, 1, 0, &s);
  map.write(0x00000064, 0x41, 0, &s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x1C, 4, 0x00080000},
                                         {IoAccess::Write, 0x1C, 4, 0x00080000},
                                         {IoAccess::Write, 0x64, 4, 0x1}}));
  EXPECT_EQ(map.reg1C().shadow, 0u);
  EXPECT_EQ(map.reg64().shadow, 0u);
  // The named accessors the controllers call.
  ZR9BaseRegMap::Reg1C::writeField8(map.reg1C(), 1, s, 0);
  ZR9BaseRegMap::Reg70::writeField2(map.reg70(), 1, s, 0);
  ZR9BaseRegMap::Reg7C::writeField1(map.reg7C(), 1, s, 1);
  // Seeded straight into the entry so that the write of 0 has bits to clear; a[6] then shows 0
  // arriving at 0x80.
  map.reg80().shadow = 0x0F000000;
  ZR9BaseRegMap::Reg80::writeField1(map.reg80(), 0, s, 1);
  // One accessor class serves several registers and takes the bus offset from the entry it is
  // given, here 0xD0. Field 0 is four bits wide, so 0x1F is stored as 0xF.
  ZR9BaseRegMap::RegCCtoEC::writeField0(map.regD0(), 0x1F, s, 0);
  EXPECT_EQ(s.code, 0);
  const auto a = device.accesses();
  // Three writes by id and five through accessors make eight. ASSERT ends the test here if one is
  // missing, before the indexing below could run past the end.
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[3], (IoAccess{IoAccess::Write, 0x1C, 4, 0x00080000}));
  EXPECT_EQ(a[4], (IoAccess{IoAccess::Write, 0x70, 4, 0x4}));
  EXPECT_EQ(a[5], (IoAccess{IoAccess::Write, 0x7C, 4, 0x4}));
  EXPECT_EQ(a[6], (IoAccess{IoAccess::Write, 0x80, 4, 0x0}));
  EXPECT_EQ(a[7], (IoAccess{IoAccess::Write, 0xD0, 4, 0xF}));
  EXPECT_EQ(map.reg70().shadow, 0u);
  // The remaining accessors run after the log was copied into a, so their accesses do not count
  // towards the eight.
  device.poke(0x14, 4, 0x00080000);
  EXPECT_EQ(ZR9BaseRegMap::Reg14::readValue(map.reg14(), s), 0x00080000u);
  ZR9BaseRegMap::Reg04to08::refresh(map.reg08(), s);
  ZR9BaseRegMap::Reg70::flush(map.reg70(), s, 1);
  EXPECT_EQ(s.code, 0);
}

// getShadow must match an id to an exact field or register, while flush and refresh take the
// register from the offset and disregard the field bits. So 0x01000000 is refused by getShadow but
// refreshes register 0x00. With bit 31 set, bits 24-29 are dropped: 0xBF0000D0 acts as 0x800000D0.
// Bit 30 marks the read side, which is why 0x04 needs it and why flush refuses it.
TEST_F(BaseMap, IdsOfTheWrongSideAreRefusedAndFlushTakesAnyFieldId) {
  struct Case {
    const char* what;
    void (*call)(ZR9BaseRegMap&, armgen::Status&);
    int32_t code;
  };
  const Case cases[] = {
      {"getShadow of read-only 0x04 without bit 30",
       [](ZR9BaseRegMap& m, armgen::Status& s) { uint64_t v; m.getShadow(0x80000004, &v, &s); }, -52005},
      {"read of read-only 0x04 without bit 30", [](ZR9BaseRegMap& m, armgen::Status& s) { uint64_t v; m.read(0x80000004, &v, &s); }, -52005},
      {"flush of a read-only register", [](ZR9BaseRegMap& m, armgen::Status& s) { m.flush(0x40000004, 1, &s); }, -52005},
      {"flush by a field id of 0x70", [](ZR9BaseRegMap& m, armgen::Status& s) { m.flush(0x26000070, 1, &s); }, 0},
      {"getShadow of a field id with bit 24", [](ZR9BaseRegMap& m, armgen::Status& s) { uint64_t v; m.getShadow(0x01000000, &v, &s); }, -52005},
      {"refresh of a field id with bit 24", [](ZR9BaseRegMap& m, armgen::Status& s) { m.refresh(0x01000000, &s); }, 0},
      {"whole id with field bits", [](ZR9BaseRegMap& m, armgen::Status& s) { m.setShadow(0xBF0000D0, 1, &s); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(codeOf(c.call), c.code) << c.what;
  // The order of the cases matters for this check and the next. setShadow runs last and touches no
  // hardware, so the newest access is still the read of 0x00 made by the refresh before it.
  EXPECT_EQ(map.regD0().shadow, 1u);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Read, 0x00, 4, 0}));
  // Register 0xD0 has five fields, so room for four gives -52019 and room for five is just enough.
  // The classes come out as 1 for the four-bit field and 0 for the single bits.
  uint32_t count = 4, classes[64];
  uint64_t masks[64];
  armgen::Status s;
  map.describeFields(0x800000D0, &count, classes, masks, &s);
  EXPECT_EQ(s.code, -52019);
  armgen::Status ok;
  count = 5;
  map.describeFields(0x800000D0, &count, classes, masks, &ok);
  EXPECT_EQ(std::vector<uint32_t>(classes, classes + 5), (std::vector<uint32_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint64_t>(masks, masks + 5), (std::vector<uint64_t>{0xF, 0x10, 0x20, 0x100, 0x200}));
}

// The region from 0x20 to 0x2F holds four registers of this map. After rebase the others stay in
// the table with inWindow 0, and refreshing one ends in -52006 instead of reaching the bus. The 5
// set beforehand shows that rebase also resets shadows and dirty flags, so a value not yet flushed
// is lost.
TEST_F(BaseMap, RebaseToANarrowRegion) {
  armgen::Status s;
  map.setShadow(0x80000028, 5, &s);
  map.setCoveredRegion(0x20, 0x10);
  map.rebase();
  const uint32_t inside[] = {0x20, 0x24, 0x28, 0x2C};
  for (uint32_t i = 0; i < ZR9BaseRegMap::kBits32Count; ++i) {
    const auto& e = map.bits32Entries()[i];
    EXPECT_EQ(e.shadow, 0u);
    EXPECT_EQ(e.dirty, 0);
    // Unsigned wrap makes this work for registers below the region too: 0x00 - 0x20 is 0xFFFFFFE0,
    // and adding 0x20 gives 0 again.
    const uint32_t reg = e.offset + 0x20;  // bus offset = register offset - region start
    const bool in = std::find(std::begin(inside), std::end(inside), reg) != std::end(inside);
    EXPECT_EQ(e.inWindow, in ? 1 : 0) << std::hex << reg;
  }
  EXPECT_EQ(map.reg2C().offset, 0x0Cu);
  armgen::Status r;
  map.refresh(0x80000000, &r);
  EXPECT_EQ(r.code, -52006);
  EXPECT_STREQ(r.file, "qozr9_driver_codegen/armgen/ZR9BaseRegMap");
  armgen::Status direct;
  // The by-id call reports the line of the accessor it ends in, so calling that accessor directly
  // must give the same line. The number is compared, not written down, because it moves when the
  // accessor's source does.
  ZR9BaseRegMap::Reg00::refresh(map.reg00(), direct);
  EXPECT_EQ(direct.line, r.line) << "the refresh accessor's own line";
  armgen::Status written;
  // Ids keep the register's own offset after a rebase; the bus offset is 0x28 - 0x20 = 0x08.
  map.write(0x80000028, 7, 0, &written);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x08, 4, 7}}));
}

using ThreadMap = OnDevice<ZR9ThreadRegisterMap>;

// Comparing the store with the shadow left behind names the strobes: 0x00FF0000 goes out and
// 0x00F40000 remains, so bits 16, 17 and 19 cleared. Bit 16 can therefore be written twice without
// force, and both writes reach the device. The ten-bit field 0x00000020 keeps its 0x3FF, so its
// second unforced write is skipped.
TEST_F(ThreadMap, StrobesLeaveTheShadowAfterAWrite) {
  map.reg00().shadow = 0x00FF0000;
  armgen::Status s;
  // Forced, because assigning the shadow directly does not raise the entry's dirty flag.
  ZR9ThreadRegisterMap::Reg00::flush(map.reg00(), s, 1);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x00, 4, 0x00FF0000}}));
  EXPECT_EQ(map.reg00().shadow, 0x00F40000u);
  map.write(0x02000000, 1, 0, &s);
  map.write(0x02000000, 1, 0, &s);
  EXPECT_EQ(device.accesses().size(), 3u);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x00, 4, 0x00F50000}));
  map.write(0x00000020, 0x7FF, 0, &s);
  map.write(0x00000020, 0x7FF, 0, &s);
  EXPECT_EQ(device.accesses().size(), 4u);
  map.write(0x00000020, 0x7FF, 1, &s);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x20, 4, 0x3FF}));
  uint64_t value = 1;
  armgen::Status refused;
  map.getShadow(0xC0000000, &value, &refused);
  EXPECT_EQ(refused.code, -52005);
  // Nine places are too few for register 0x00. On -52019 count keeps the caller's capacity; it is
  // not raised to the number needed.
  uint32_t count = 9, classes[64];
  uint64_t masks[64];
  armgen::Status small;
  map.describeFields(0x80000000, &count, classes, masks, &small);
  EXPECT_EQ(small.code, -52019);
  EXPECT_EQ(count, 9u);
  device.poke(0x00, 4, 0x00300000);
  EXPECT_EQ(ZR9ThreadRegisterMap::Reg00::readValue(map.reg00(), s), 0x00300000u);
  EXPECT_EQ(s.code, 0);
}

using SlotMap = OnDevice<ZR9SlotRegisterMap>;

// Register 0x00 step by step: the low three bits of 9 put 1 into bits 8-10 (0x100). The strobe
// joins for one store (0x900) and leaves again. writeField2 replaces the 1 by 2 (0x200), and
// writeField4 adds bit 12 for one store (0x1200), after which the shadow is back at 0x200. A
// strobe write thus carries the current settings of its neighbours along.
TEST_F(SlotMap, FieldsTruncateAndStrobesOfRegisterZero) {
  armgen::Status s;
  map.write(0x04000000, 9, 0, &s);
  EXPECT_EQ(map.reg00().shadow, 0x100u) << "9 into bits 8-10 stores 1";
  map.write(0x34000000, 1, 0, &s);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x00, 4, 0x900}));
  EXPECT_EQ(map.reg00().shadow, 0x100u) << "bit 11 is a strobe";
  ZR9SlotRegisterMap::Reg00::writeField2(map.reg00(), 2, s, 0);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x00, 4, 0x200}));
  ZR9SlotRegisterMap::Reg00::writeField4(map.reg00(), 1, s, 0);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x00, 4, 0x1200}));
  EXPECT_EQ(map.reg00().shadow, 0x200u);
  uint64_t value = 0;
  // A field of the write side has a shadow to look up but nothing to read from the module, so
  // getShadow accepts the id that read refuses.
  armgen::Status refused;
  map.read(0x28000000, &value, &refused);
  EXPECT_EQ(refused.code, -52005);
  armgen::Status g;
  map.getShadow(0x28000000, &value, &g);
  EXPECT_EQ(g.code, 0);
  uint32_t count = 64, classes[64];
  uint64_t masks[64];
  map.describeFields(0x3C000000, &count, classes, masks, &g);
  EXPECT_EQ(count, 17u) << "a field id describes the whole write definition";
  // Bit 30 selects a separate read layout where a register has one, as 0x70 of the base map does.
  // Here 0x50 has none: the id gives -52002 and count 0, unlike the -52019 of a buffer that is too
  // small.
  armgen::Status unknown;
  map.describeFields(0xC0000050, &count, classes, masks, &unknown);
  EXPECT_EQ(unknown.code, -52002);
  EXPECT_EQ(count, 0u);
  armgen::Status ro;
  map.read(0x80000004, &value, &ro);
  EXPECT_EQ(ro.code, -52005) << "0x04 is write only";
  ZR9SlotRegisterMap::Reg0C::writeField0(map.reg0C(), 5, s, 0);
  EXPECT_EQ(map.reg0C().shadow, 1u);
  EXPECT_EQ(s.code, 0);
}

using SourceStreams = OnDevice<ArdentQuillSourceStreams>;

// Without bit 30 an id at offset 4 means the write side, with it the read side, and the refusals
// mirror each other. Flush is the lenient one: 0x00000004 names no field of the write side, so the
// four calls that need a value are refused, yet flush needs just the register and succeeds.
TEST_F(SourceStreams, IdsOfTheTwoRegistersAtFour) {
  struct Case {
    uint32_t id;
    int32_t getShadow, setShadow, read, write, flush, refresh;
  };
  const Case cases[] = {
      {0x00000000, 0, 0, -52005, 0, 0, -52005},      {0x80000000, 0, 0, -52005, 0, 0, -52005},
      {0x00000004, -52005, -52005, -52005, -52005, 0, -52005},
      {0x80000004, 0, 0, -52005, 0, 0, -52005},      {0xBF000004, 0, 0, -52005, 0, 0, -52005},
      {0x06000004, 0, 0, -52005, 0, 0, -52005},      {0xC0000004, 0, -52005, 0, -52005, -52005, 0},
      {0xDF000004, 0, -52005, 0, -52005, -52005, 0}, {0x40000004, 0, -52005, 0, -52005, -52005, 0},
      {0x52000004, 0, -52005, 0, -52005, -52005, 0}, {0x46000004, 0, -52005, 0, -52005, -52005, 0},
  };
  for (const auto& c : cases) {
    // One status per operation, because an error already held would carry over into the columns
    // after it.
    armgen::Status s[6];
    uint64_t v;
    map.getShadow(c.id, &v, &s[0]);
    map.setShadow(c.id, 0, &s[1]);
    map.read(c.id, &v, &s[2]);
    map.write(c.id, 0, 0, &s[3]);
    map.flush(c.id, 0, &s[4]);
    map.refresh(c.id, &s[5]);
    EXPECT_EQ((std::vector<int32_t>{s[0].code, s[1].code, s[2].code, s[3].code, s[4].code, s[5].code}),
              (std::vector<int32_t>{c.getShadow, c.setShadow, c.read, c.write, c.flush, c.refresh}))
        << std::hex << c.id;
  }
}

// After the first write the bit is gone from the shadow and the entry is clean. The later
// setShadow leaves the bit pending without touching the device, so the unforced flush near the end
// has something to store and clears it again. The five accesses are one write by id, two command
// words, one read and that last flush.
TEST_F(SourceStreams, OneShotBitAndCommandWords) {
  armgen::Status s;
  map.write(0x06000004, 1, 0, &s);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x04, 4, 0x01000000}}));
  uint64_t value = 1;
  map.getShadow(0x06000004, &value, &s);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(map.reg04Write().dirty, 0);
  map.setShadow(0x06000004, 2, &s);
  EXPECT_EQ(map.reg04Write().shadow, 0x01000000u) << "any non-zero value sets the bit";
  // Command words: every word reaches the FIFO, the same one twice included.
  for (uint32_t word : {0x11u, 0x11u}) {
    armgen::window::storeShadow(map.reg00(), s, word);
    // Force is what sends the second 0x11: it equals the word before it, and an unforced flush of
    // a clean entry stores nothing.
    ArdentQuillSourceStreams::Reg00::flush(map.reg00(), s, 1);
  }
  device.poke(0x04, 4, 0x01040000);
  EXPECT_EQ(ArdentQuillSourceStreams::Reg04::readValue(map.reg04Read(), s), 0x01040000u);
  EXPECT_EQ(map.reg04Write().shadow, 0x01000000u) << "separate entries";
  ArdentQuillSourceStreams::Reg04::flush(map.reg04Write(), s, 0);
  EXPECT_EQ(map.reg04Write().shadow, 0u);
  EXPECT_EQ(s.code, 0);
  const auto a = device.accesses();
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[1], (IoAccess{IoAccess::Write, 0x00, 4, 0x11}));
  EXPECT_EQ(a[2], (IoAccess{IoAccess::Write, 0x00, 4, 0x11}));
  EXPECT_EQ(a[4], (IoAccess{IoAccess::Write, 0x04, 4, 0x01000000}));
}

using DigitalOutputs = OnDevice<DO>;

// The same 32 bits come back in two ways: the plain id 0x00000010 sign-extends them to 64 bits,
// the long id 0x80000010 fills up with zeros. Setters of single bits differ as well. Register 0x00
// turns the non-zero value 2 into 1, whereas 0x08 looks at the lowest bit and stays 0.
TEST_F(DigitalOutputs, SignedPlainIdAndEightBitRegisters) {
  armgen::Status s;
  map.setShadow(0x80000010, 0x80000001, &s);
  uint64_t value = 0;
  map.getShadow(0x00000010, &value, &s);
  EXPECT_EQ(value, 0xFFFFFFFF80000001ull);
  map.getShadow(0x80000010, &value, &s);
  EXPECT_EQ(value, 0x80000001ull);
  map.setShadow(0x00000000, 2, &s);
  map.getShadow(0x80000000, &value, &s);
  EXPECT_EQ(value, 1u);
  map.setShadow(0x00000008, 2, &s);
  EXPECT_EQ(map.reg08().shadow, 0u) << "fields of 0x08 take the value's lowest bit";
  // This field covers bits 26-31: 0xFF is cut to 0x3F, and 0x3F << 26 is 0xFC000000.
  map.setShadow(0x16000018, 0xFF, &s);
  EXPECT_EQ(map.reg18().shadow, 0xFC000000u);
  armgen::Status refused;
  map.read(0x80000000, &value, &refused);
  EXPECT_EQ(refused.code, -52005);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(map.reg14().shadow, 0x80u);
}

// A direct register keeps no shadow to compare with, so equal values go out again without force: 5
// appears twice at 0x0C. At 0x30 the store is two bytes wide, so the whole id cuts 0x12345678 to
// 0x5678, and the field id drops bit 12 of 0x1234 too. The forced flush of 0x1C succeeds but
// leaves no access in the log.
TEST_F(DigitalOutputs, DirectWritesReachTheHardwareEveryTime) {
  armgen::Status s;
  map.write(0x00000030, 0x1234, 0, &s);
  map.write(0x80000030, 0x12345678, 0, &s);
  map.write(0x0000000C, 5, 0, &s);
  map.write(0x0000000C, 5, 0, &s);
  map.flush(0x0000001C, 1, &s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x30, 2, 0x0234},
                                         {IoAccess::Write, 0x30, 2, 0x5678},
                                         {IoAccess::Write, 0x0C, 4, 5},
                                         {IoAccess::Write, 0x0C, 4, 5}}));
  uint64_t value = 3;
  // The unary plus turns each lambda into a function pointer of one common type, which the braced
  // list needs for its element type to be deduced.
  for (auto call : {+[](DO& m, armgen::Status& st, uint64_t* v) { m.getShadow(0x0000000C, v, &st); },
                    +[](DO& m, armgen::Status& st, uint64_t* v) { m.read(0x0000000C, v, &st); },
                    +[](DO& m, armgen::Status& st, uint64_t*) { m.setShadow(0x0000000C, 1, &st); },
                    +[](DO& m, armgen::Status& st, uint64_t*) { m.flush(0x40000000, 1, &st); }}) {
    armgen::Status refused;
    call(map, refused, &value);
    EXPECT_EQ(refused.code, -52005);
  }
  // The timer's direct registers, at its base offset 0x34.
  map.timer().write(0x1800002C, 2, 0, &s);
  // Writing 0 is not skipped either: it goes to 0x34 + 0x2C = 0x60 right after the 0x40.
  map.timer().write(0x1800002C, 0, 0, &s);
  map.timer().write(0x30000034, 7, 0, &s);
  const auto a = device.accesses();
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[4], (IoAccess{IoAccess::Write, 0x60, 4, 0x40}));
  EXPECT_EQ(a[5], (IoAccess{IoAccess::Write, 0x60, 4, 0}));
  EXPECT_EQ(a[6], (IoAccess{IoAccess::Write, 0x68, 2, 0x8}));
}

TEST_F(DigitalOutputs, OutputRegisterAndNestedTimer) {
  armgen::Status s;
  armgen::window::storeShadow(map.outputRegister(), s, 0x16);
  // No force is needed, since storeShadow has marked the changed entry dirty.
  DO::OutputRegister::flush(map.outputRegister(), s, 0);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x04, 4, 0x16}}));
  auto& timer = map.timer();
  uint64_t value = 0;
  // Ids of the nested map are relative to the timer, and its base offset is added on the bus: 0x20
  // is written at 0x34 + 0x20 = 0x54. Register 0x26 starts as 1, and the field in its upper byte
  // takes 0x1FF as 0xFF, which makes 0xFF01.
  timer.getShadow(0x80000026, &value, &s);
  EXPECT_EQ(value, 1u);
  timer.getShadow(0x04000026, &value, &s);
  EXPECT_EQ(value, 0u);
  timer.setShadow(0x04000026, 0x1FF, &s);
  timer.getShadow(0x80000026, &value, &s);
  EXPECT_EQ(value, 0xFF01u);
  timer.write(0x12000020, 1, 0, &s);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x54, 4, 0x40000}));
  timer.getShadow(0x12000020, &value, &s);
  EXPECT_EQ(value, 0u) << "bit 18 is a one-shot bit";
  timer.setShadow(0x3800001C, 2, &s);
  timer.setShadow(0x0200001C, 2, &s);
  timer.getShadow(0x8000001C, &value, &s);
  EXPECT_EQ(value, 0x10000u);
  EXPECT_EQ(s.code, 0);
  armgen::Status refused;
  timer.getShadow(0x80000000, &value, &refused);
  EXPECT_EQ(refused.code, -52005);
  EXPECT_STREQ(refused.file, "qozr9_driver_codegen\\armgen\\tOutTimer");
  // rebase restores the initial shadows of both maps.
  map.setShadow(0x80000014, 0, &s);
  timer.setShadow(0x80000026, 0, &s);
  // One call on the outer map is enough: the timer's shadow returns to 1 without a rebase of its
  // own.
  map.rebase();
  EXPECT_EQ(map.reg14().shadow, 0x80u);
  EXPECT_EQ(map.reg14().dirty, 0);
  timer.getShadow(0x80000026, &value, &s);
  EXPECT_EQ(value, 1u);
  // An output register outside the window fails with the map's own file.
  map.setCoveredRegion(0x08, 0x100);
  map.rebase();
  armgen::Status outside;
  // The region now starts at 0x08, so the register at 0x04 lies below it. The flush is forced
  // because rebase leaves entries clean, and a clean entry would report success without trying the
  // access.
  DO::OutputRegister::flush(map.outputRegister(), outside, 1);
  EXPECT_EQ(outside.code, -52006);
  EXPECT_STREQ(outside.file, "qozr9_driver_codegen/armgen/DO");
}

using SlotRam = OnDevice<ZR9SlotRamRegisterMap>;

// Low registers fill entries 0-511 and the high ones follow, so counter n sits at entry 512 + n
// and offset 0x1000 + 4n; for 1023 that is 0x1FFC. Field 1 covers bits 3-5, which turns 0x0F into
// 7 << 3 = 0x38.
TEST_F(SlotRam, BlocksAndTheirAccessors) {
  EXPECT_EQ(&map.highBlock(1023), &map.bits32Entries()[1535]) << "relay counter 1023 is entry 1535";
  EXPECT_EQ(map.highBlock(1023).offset, 0x1FFCu);
  armgen::Status s;
  ZR9SlotRamRegisterMap::LowBlockRegister::writeValue(map.lowBlock(4), 0xFFFFF000, s, 0);
  ZR9SlotRamRegisterMap::LowBlockRegister::writeField1(map.lowBlock(4), 0x0F, s, 0);
  EXPECT_EQ(map.lowBlock(4).shadow, 0xFFFFF038u) << "field writes keep bits 12-31";
  ZR9SlotRamRegisterMap::LowBlockRegister::setField2(map.lowBlock(4), 5, s);
  // Clearing the flag by hand makes the next call telling: setField2 raises dirty when the shadow
  // changes and leaves it alone when the value is already there. Neither call goes to the device,
  // so the list below has just the two writes.
  map.lowBlock(4).dirty = 0;
  ZR9SlotRamRegisterMap::LowBlockRegister::setField2(map.lowBlock(4), 5, s);
  EXPECT_EQ(map.lowBlock(4).dirty, 0);
  EXPECT_EQ(device.accesses(), (Accesses{{IoAccess::Write, 0x10, 4, 0xFFFFF000}, {IoAccess::Write, 0x10, 4, 0xFFFFF038}}));
  // The 9s are markers. A description that fails for lack of room leaves classes and count as they
  // were, and even the single field of a high register needs a capacity of 1.
  uint32_t count = 3, classes[4] = {9, 9, 9, 9};
  uint64_t masks[4] = {};
  armgen::Status small;
  map.describeFields(0x80000000, &count, classes, masks, &small);
  EXPECT_EQ(small.code, -52019);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(classes[0], 9u);
  count = 0;
  armgen::Status high;
  map.describeFields(0x80001FFC, &count, classes, masks, &high);
  EXPECT_EQ(high.code, -52019);
  EXPECT_STREQ(map.getVersion(), "18.1.0f0");
  EXPECT_STREQ(map.getOldestCompatibleVersion(), "18.1.0f0");
}

// Writes by id to registers never accessed since the map was built, while the module answers all
// ones: what reaches the module is the shadow (0) with the written part, never the module's bits,
// and a value wider than its target loses its upper bits without a code.
TEST_F(SlotRam, WritesByIdCutTheValueToTheirTargetAndCarryTheShadowNotTheModule) {
  struct Case {
    const char* what;
    uint32_t id;
    uint64_t value;
    uint32_t offset;
    uint32_t stored;
  };
  // Fields of a low register are three bits wide and start at bits 0, 3, 6 and 9. So 9 becomes 1
  // << 3 = 0x8, 5 becomes 5 << 6 = 0x140 and 2 becomes 2 << 9 = 0x400. 0x100 is cut to 0, equals
  // the fresh shadow and is the one case without a store. Each case has its own register, so no
  // shadow carries over.
  const Case cases[] = {
      {"field 0 takes 3 bits of 0xFF", 0x00000010, 0xFF, 0x010, 0x00000007},
      {"field 1 takes 9 as 1", 0x30000014, 9, 0x014, 0x00000008},
      {"field 1 takes 0x100 as 0, which still flushes nothing", 0x30000018, 0x100, 0x018, 0},
      {"field 2 takes 5", 0x1800001C, 5, 0x01C, 0x00000140},
      {"field 3 takes bits above 32 as nothing", 0x24000020, 0xFFFFFFFF00000002ull, 0x020, 0x00000400},
      {"whole low register takes 2^32 + 5 as 5", 0x80000024, (1ull << 32) + 5, 0x024, 5},
      {"whole high register takes the low 32 bits", 0x00001004, 0xABCDEF0012345678ull, 0x1004, 0x12345678},
      {"whole high register by its long id", 0x80001FFC, 0x1FFFFFFFFull, 0x1FFC, 0xFFFFFFFF},
  };
  for (const Case& c : cases) device.poke(c.offset, 4, 0xFFFFFFFF);
  for (const Case& c : cases) {
    device.clearAccesses();
    armgen::Status s;
    map.write(c.id, c.value, 0, &s);
    EXPECT_EQ(s.code, 0) << c.what;
    const Accesses accesses = device.accesses();
    if (c.stored == 0) {
      EXPECT_TRUE(accesses.empty()) << c.what << ": an unchanged shadow is not written unforced";
      continue;
    }
    EXPECT_EQ(accesses, (Accesses{{IoAccess::Write, c.offset, 4, c.stored}})) << c.what;
    EXPECT_EQ(device.peek(c.offset, 4), c.stored) << c.what;
    uint64_t shadow = 0;
    armgen::Status read;
    // The long id works for low and high registers alike and returns the whole shadow, including
    // bits that a field id would hide.
    map.getShadow(0x80000000u | c.offset, &shadow, &read);
    EXPECT_EQ(shadow, c.stored) << c.what;
  }
}

// flushAll does not stop at a failure: the 512 low registers outside the region are refused, and
// the 1024 high ones are still written, now at bus offsets 0 to 0xFFC. Errors of equal severity do
// not replace one another, so the status ends up with the first.
TEST_F(SlotRam, HighRegionOnly) {
  map.setCoveredRegion(0x1000, 0x1000);
  map.rebase();
  EXPECT_EQ(map.lowBlock(0).inWindow, 0);
  EXPECT_EQ(map.highBlock(0).inWindow, 1);
  EXPECT_EQ(map.highBlock(1023).offset, 0xFFCu);
  armgen::Status s;
  map.flushAll(1, &s);
  EXPECT_EQ(s.code, -52006);
  armgen::Status first;
  ZR9SlotRamRegisterMap::LowBlockRegister::flush(map.lowBlock(0), first, 1);
  EXPECT_EQ(s.line, first.line) << "the error of the register at 0x000";
  const auto a = device.accesses();
  ASSERT_EQ(a.size(), 1024u);
  EXPECT_EQ(a.front().offset, 0x000u);
  EXPECT_EQ(a.back().offset, 0xFFCu);
  // Four bytes shorter, the region ends at 0x1FFC. A register must fit entirely: counter 1023
  // needs the bytes from 0x1FFC to 0x1FFF and drops out, while 1022 ends exactly at the limit.
  map.setCoveredRegion(0x1000, 0x0FFC);
  map.rebase();
  EXPECT_EQ(map.highBlock(1023).inWindow, 0);
  EXPECT_EQ(map.highBlock(1022).inWindow, 1);
  // A clean, unforced flush outside the window succeeds without an access.
  armgen::Status clean;
  ZR9SlotRamRegisterMap::HighBlockRegister::flush(map.highBlock(1023), clean, 0);
  EXPECT_EQ(clean.code, 0);
}

}  // namespace

namespace {

// The bulk orders written out by hand, independent of the descriptions the maps are generated from.
struct BulkOrder {
  const char* name;
  // A builder, not a finished map, because each map is made on the device and window of its own
  // pass through the loop.
  std::function<std::unique_ptr<armgen::WindowRegisterMap>(armgen::MapWindow&)> make;
  std::vector<uint32_t> flushOffsets;
  std::vector<uint32_t> refreshOffsets;
};

// Returning the base type gives the five maps one signature, so they fit into the same table.
template <class Map>
std::unique_ptr<armgen::WindowRegisterMap> build(armgen::MapWindow& w) {
  return std::make_unique<Map>(w);
}

// Whether an access was a read or a write is not kept, so the log has to be cleared between a bulk
// flush and a bulk refresh.
std::vector<uint32_t> offsetsOf(const std::vector<IoAccess>& accesses) {
  std::vector<uint32_t> out;
  for (const auto& a : accesses) out.push_back(static_cast<uint32_t>(a.offset));
  return out;
}

// The vectors are compared in order, and that order is not ascending: the base map flushes 0x60
// and 0x64 before 0x20. A split register such as 0x70 appears in both lists. DO's direct registers
// 0x0C and 0x30 appear in neither, as they have no shadow to flush.
TEST(BulkOrders, FollowTheRegisterTables) {
  const BulkOrder orders[] = {
      {"ZR9BaseRegMap", build<ZR9BaseRegMap>,
       {0x00, 0x0C, 0x1C, 0x60, 0x64, 0x20, 0x28, 0x2C, 0x30, 0x38, 0x40, 0x44, 0x48, 0x4C, 0xC8, 0xCC, 0xD0, 0xD4, 0xD8,
        0xDC, 0xE0, 0xE4, 0xE8, 0xEC, 0x70, 0x7C, 0x80, 0x84},
       {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x68, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x3C, 0x40, 0x44, 0x48, 0x4C, 0xC8,
        0xCC, 0xD0, 0xD4, 0xD8, 0xDC, 0xE0, 0xE4, 0xE8, 0xEC, 0x70, 0x74, 0x78, 0x7C, 0x80, 0x88}},
      {"ZR9ThreadRegisterMap", build<ZR9ThreadRegisterMap>, {0x00, 0x20, 0x24, 0x28},
       {0x00, 0x04, 0x08, 0x20, 0x24, 0x28, 0x10, 0x14}},
      {"ZR9SlotRegisterMap", build<ZR9SlotRegisterMap>,
       {0x04, 0x08, 0x0C, 0x1C, 0x20, 0x24, 0x30, 0x34, 0x00, 0x2C, 0x40, 0x50, 0x100}, {0x28, 0x30, 0x34, 0x00, 0x44, 0x50}},
      {"ArdentQuillSourceStreams", build<ArdentQuillSourceStreams>, {0x00, 0x04}, {0x04}},
      // DO's own registers, then its timer's at base offset 0x34.
      {"DO", build<DO>,
       {0x00, 0x02, 0x04, 0x08, 0x10, 0x14, 0x18, 0x24, 0x28, 0x2C, 0x34 + 0x04, 0x34 + 0x08, 0x34 + 0x0C, 0x34 + 0x10,
        0x34 + 0x14, 0x34 + 0x18, 0x34 + 0x1C, 0x34 + 0x20, 0x34 + 0x24, 0x34 + 0x26, 0x34 + 0x30},
       {0x00, 0x34, 0x38, 0x40, 0x48}},
  };
  for (const auto& o : orders) {
    standin::kernel::RecordingIoDevice device(0x1000);
    armgen::MapWindow window{reinterpret_cast<uint64_t>(device.base()), 0x1000};
    auto map = o.make(window);
    // Marks the entries dirty. Without it the unforced flushAll would pass over clean entries and
    // the list would come up short.
    map->invalidateAll();
    armgen::Status s;
    map->flushAll(0, &s);
    EXPECT_EQ(offsetsOf(device.accesses()), o.flushOffsets) << o.name;
    device.clearAccesses();
    map->refreshAll(&s);
    EXPECT_EQ(offsetsOf(device.accesses()), o.refreshOffsets) << o.name;
    EXPECT_EQ(s.code, 0);
    EXPECT_STREQ(map->getVersion(), "18.1.0f0");
  }
}

}  // namespace
