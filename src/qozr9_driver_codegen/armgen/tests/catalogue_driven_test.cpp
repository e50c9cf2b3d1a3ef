// Every window map against its catalogue: each operation accepts exactly the listed ids with the
// listed entry, field, mask, value class and conversion; other ids are refused; the bulk
// operations keep the listed order; an incoming error changes nothing; a narrowed region fails
// from its first outside register while the others are still written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <unordered_set>

#include "catalogue.h"
#include "qozr9_driver_codegen/armgen/ArdentQuillSourceStreams.h"
#include "qozr9_driver_codegen/armgen/DO.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRamRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9ThreadRegisterMap.h"
#include "qozr9_driver_codegen/armgen/tOutTimer.h"
#include "window_subject.h"

namespace armgen_test {
namespace {

using qozr9_driver_codegen::ArdentQuillSourceStreams;
using qozr9_driver_codegen::DO;
using qozr9_driver_codegen::tOutTimer;
using qozr9_driver_codegen::ZR9BaseRegMap;
using qozr9_driver_codegen::ZR9SlotRamRegisterMap;
using qozr9_driver_codegen::ZR9SlotRegisterMap;
using qozr9_driver_codegen::ZR9ThreadRegisterMap;
using standin::kernel::IoAccess;

// One row of the test matrix. name selects the catalogue file, labels the test and must match the
// JSON file name. make is a factory, not a finished subject, so that each test builds its own map
// and device.
struct MapCase {
  const char* name;
  std::function<std::unique_ptr<WindowSubject>()> make;
  uint32_t baseOffset;
  uint32_t sweepEnd;  // offsets 0 .. sweepEnd-1 are swept with every top byte
  // Counts written down by hand, a second source beside the catalogue; a row states only some of
  // the keys.
  std::map<std::string, unsigned> statedCounts;
  const char* nestedName = nullptr;  // a map held inside, and its base offset
  uint32_t nestedBase = 0;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

// Size and base are captured by copy, so the returned function stays valid after this call ends.
template <class Map>
std::function<std::unique_ptr<WindowSubject>()> maker(uint64_t size, uint32_t base = 0) {
  return [=] { return std::make_unique<WindowSubjectOf<Map>>(size, base); };
}

// A new map needs a row here and a catalogue file of the same name. A change in the number of
// registers or fields of a map has to be repeated in its stated counts. The DO row names tOutTimer
// as nested at 0x34, the same base the tOutTimer row uses on its own.
const MapCase kCases[] = {
    {"ZR9BaseRegMap", maker<ZR9BaseRegMap>(0x100), 0, 0xF8,
     {{"entries", 40}, {"definitions", 42}, {"writable", 28}, {"readable", 34}}},
    {"ZR9ThreadRegisterMap", maker<ZR9ThreadRegisterMap>(0x1000), 0, 0x34,
     {{"entries", 8}, {"definitions", 9}, {"flush", 4}, {"refresh", 8}, {"describeFields", 9}}},
    {"ArdentQuillSourceStreams", maker<ArdentQuillSourceStreams>(0x1000), 0, 0x10,
     {{"entries", 3}, {"getShadow", 10}, {"setShadow", 4}, {"read", 6}, {"write", 4}, {"flush", 2}, {"refresh", 1},
      {"describeFields", 3}}},
    {"ZR9SlotRegisterMap", maker<ZR9SlotRegisterMap>(0x1000), 0, 0x110,
     {{"entries", 15}, {"definitions", 16}, {"flush", 13}, {"refresh", 6}, {"describeFields", 16}}},
    // Its whole range is swept against the layout rule by its own test.
    {"ZR9SlotRamRegisterMap", maker<ZR9SlotRamRegisterMap>(0x2000), 0, 0x20,
     {{"getShadow", 4608}, {"setShadow", 4608}, {"read", 4608}, {"write", 4608}, {"entries", 1536}, {"flush", 1536},
      {"refresh", 1536}, {"describeFields", 1536}}},
    {"tOutTimer", maker<tOutTimer>(0x1000, 0x34), 0x34, 0x40,
     {{"getShadow", 93}, {"setShadow", 59}, {"read", 34}, {"write", 115}, {"flush", 15}, {"refresh", 4},
      {"describeFields", 19}}},
    {"DO", maker<DO>(0x1000), 0, 0x38,
     {{"entries", 15}, {"flush", 14}, {"refresh", 1}, {"describeFields", 15}}, "tOutTimer", 0x34},
};

class CatalogueDriven : public ::testing::TestWithParam<MapCase> {
 protected:
  // Runs before each test, so shadows, dirty flags and recorded accesses from one test do not
  // reach the next. An exception from loadCatalogue in here is reported by GoogleTest as a
  // failure.
  void SetUp() override {
    catalogue_ = loadCatalogue(ARMGEN_CATALOGUE_DIR, GetParam().name);
    subject_ = GetParam().make();
  }
  armgen::WindowRegisterMap& map() { return subject_->map(); }
  standin::kernel::RecordingIoDevice& device() { return subject_->device(); }
  // Asks the subject for the entry's present bus offset instead of using h.offset, because the two
  // differ when the map has a base offset.
  uint32_t address(const CatalogueHit& h) { return subject_->addressOffset(h.kind, h.entry); }

  Catalogue catalogue_;
  std::unique_ptr<WindowSubject> subject_;
};

// Shifting a 64-bit value by 64 is undefined, so full width is handled apart; width 8 gives 0xFF.
uint64_t widthMask(unsigned width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

// The value a written value becomes in its field or register, by the catalogue's conversion.
uint64_t converted(const CatalogueHit& h, uint64_t value) {
  if (h.conversion == "nonZero") return value != 0;
  if (h.conversion == "bit0") return value & 1;
  // Covers whole, lowBits and signedBits alike: on the way in, a signed value is simply cut to the
  // field's width.
  return value & widthMask(h.fieldWidth);
}
// The register word expected after writing value over shadow. With mask 0xF0, shift 4 and a 4-bit
// field converted by lowBits, writing 2 over 0xAB keeps 0x0B and adds 0x20, giving 0x2B. A
// negative field replaces the whole word.
uint64_t stored(const CatalogueHit& h, uint64_t shadow, uint64_t value) {
  if (h.field < 0) return value & widthMask(h.width);
  return (shadow & ~h.mask) | ((converted(h, value) << h.shift) & h.mask);
}
// The value expected back from a getter, the reverse of stored().
uint64_t extracted(const CatalogueHit& h, uint64_t shadow) {
  if (h.field < 0) return shadow;
  uint64_t v = (shadow & h.mask) >> h.shift;
  // Sign extension to 64 bits: a 4-bit field holding 0xA has its top bit set and becomes
  // 0xFFFFFFFFFFFFFFFA, which is -6. A field holding 0x5 stays 5.
  if (h.conversion == "signedBits" && ((v >> (h.fieldWidth - 1)) & 1)) v |= ~widthMask(h.fieldWidth);
  return v;
}
// A repeatable value that differs between ids, so a mix-up of entries is likely to show. Adding 1
// keeps id 0 from giving 0, and the shift is applied to the product before the mask.
uint64_t pattern(uint32_t id, unsigned width) { return (0x9E3779B97F4A7C15ull * (id + 1) >> 7) & widthMask(width); }

// 2 tells a non-zero flag from a bit-0 setter; the last one has high bits to drop.
const uint64_t kValues[] = {0, 2, 0x123456789ABCDEF1ull};

TEST_P(CatalogueDriven, CountsAreTheStatedOnes) {
  for (const auto& [key, want] : GetParam().statedCounts) EXPECT_EQ(catalogue_.counts.at(key), want) << key;
  // The catalogue must also agree with itself: each list is as long as its own count says.
  for (const char* op : kOperations)
    EXPECT_EQ(catalogue_.operations.at(op).size(), catalogue_.counts.at(op)) << op;
}

TEST_P(CatalogueDriven, ShadowOperationsTakeTheListedFieldsWithoutBusAccess) {
  for (const auto& h : catalogue_.operations.at("getShadow")) {
    const uint64_t p = pattern(h.id, h.width);
    // The shadow is primed clean, so the value read back can only come from this pattern and a
    // needless dirty mark would be noticed.
    subject_->setShadow(h.kind, h.entry, p, 0);
    armgen::Status s;
    // A value the getter has to overwrite; a call that succeeds without storing a result would
    // leave it in place.
    uint64_t value = 0xDEAD;
    map().getShadow(h.id, &value, &s);
    ASSERT_EQ(s.code, 0) << std::hex << h.id;
    EXPECT_EQ(value, extracted(h, p)) << std::hex << h.id;
  }
  for (const auto& h : catalogue_.operations.at("setShadow")) {
    for (uint64_t v : kValues) {
      const uint64_t p = pattern(h.id, h.width);
      subject_->setShadow(h.kind, h.entry, p, 0);
      armgen::Status s;
      map().setShadow(h.id, v, &s);
      ASSERT_EQ(s.code, 0) << std::hex << h.id;
      const uint64_t want = stored(h, p, v);
      EXPECT_EQ(subject_->shadow(h.kind, h.entry), want) << std::hex << h.id << " value " << v;
      // Only a real change marks the register dirty. Setting a field to the value it already holds
      // must leave the flag at 0, otherwise a later flush would write without need.
      EXPECT_EQ(subject_->dirty(h.kind, h.entry), want != p ? 1 : 0) << std::hex << h.id;
    }
  }
  // Checked once at the end, so it covers every getter and setter call above.
  EXPECT_TRUE(device().accesses().empty());
}

// Both operations must make exactly one bus read of the register's full width, replace the shadow
// with what was read and clear the dirty flag. Only read also hands back a field.
TEST_P(CatalogueDriven, ReadAndRefreshLoadOnceAtTheRegister) {
  for (const char* op : {"read", "refresh"}) {
    for (const auto& h : catalogue_.operations.at(op)) {
      const uint64_t q = pattern(h.id ^ 0x5A5A, h.width);
      device().poke(address(h), h.width / 8, q);
      // The shadow starts as the complement of the device's value and dirty, so each bit has to
      // change and a result taken from the old shadow cannot pass.
      subject_->setShadow(h.kind, h.entry, ~q & widthMask(h.width), 1);
      device().clearAccesses();
      armgen::Status s;
      uint64_t value = 0xDEAD;
      if (std::string(op) == "read") {
        map().read(h.id, &value, &s);
        EXPECT_EQ(value, extracted(h, q)) << std::hex << h.id;
      } else {
        map().refresh(h.id, &s);
      }
      ASSERT_EQ(s.code, 0) << op << std::hex << h.id;
      // Comparing the entire list rules out extra accesses as well as a wrong offset, width or
      // value.
      EXPECT_EQ(device().accesses(), (std::vector<IoAccess>{{IoAccess::Read, address(h), h.width / 8, q}}))
          << op << std::hex << h.id;
      EXPECT_EQ(subject_->shadow(h.kind, h.entry), q);
      EXPECT_EQ(subject_->dirty(h.kind, h.entry), 0);
    }
  }
}

// A write to a shadowed register merges the field into the shadow and sends the full word at once.
// Strobe bits go out on the bus but are removed from the shadow afterwards, so that a later flush
// does not trigger them again.
TEST_P(CatalogueDriven, WriteStoresOnceAndStrobesLeaveTheShadow) {
  for (const auto& h : catalogue_.operations.at("write")) {
    for (uint64_t v : kValues) {
      const uint64_t p = pattern(h.id, h.width);
      subject_->setShadow(h.kind, h.entry, p, 0);
      device().clearAccesses();
      armgen::Status s;
      map().write(h.id, v, 1, &s);
      ASSERT_EQ(s.code, 0) << std::hex << h.id;
      const bool direct = h.kind == "direct";
      // A direct register has no remembered bits to merge with, so the other bits go out as 0.
      const uint64_t sent = direct ? stored(h, 0, v) : stored(h, p, v);
      EXPECT_EQ(device().accesses(), (std::vector<IoAccess>{{IoAccess::Write, address(h), h.width / 8, sent}}))
          << std::hex << h.id << " value " << v;
      if (!direct) {
        // With strobe 0x80, sending 0x81 leaves 0x01 in the shadow.
        EXPECT_EQ(subject_->shadow(h.kind, h.entry), sent & ~h.strobe) << std::hex << h.id;
        EXPECT_EQ(subject_->dirty(h.kind, h.entry), 0);
      }
    }
  }
}

// The same id is flushed twice with force 0: first clean, when nothing may be sent, then dirty,
// when the full register goes out once. The forced case is covered by the bulk test.
TEST_P(CatalogueDriven, FlushWritesTheWholeRegisterWhenDirtyOrForced) {
  for (const auto& h : catalogue_.operations.at("flush")) {
    const uint64_t p = pattern(h.id, h.width);
    subject_->setShadow(h.kind, h.entry, p, 0);
    device().clearAccesses();
    armgen::Status s;
    map().flush(h.id, 0, &s);
    EXPECT_TRUE(device().accesses().empty()) << std::hex << h.id;
    subject_->setShadow(h.kind, h.entry, p, 1);
    map().flush(h.id, 0, &s);
    ASSERT_EQ(s.code, 0);
    // Flushing a direct register is accepted without error although there is nothing to send.
    if (h.kind == "direct") {
      EXPECT_TRUE(device().accesses().empty()) << "nothing is held back for " << std::hex << h.id;
      continue;
    }
    EXPECT_EQ(device().accesses(), (std::vector<IoAccess>{{IoAccess::Write, address(h), h.width / 8, p}})) << std::hex << h.id;
    // The write above carried the strobe bits; only the shadow loses them.
    EXPECT_EQ(subject_->shadow(h.kind, h.entry), p & ~h.strobe);
    EXPECT_EQ(subject_->dirty(h.kind, h.entry), 0);
  }
}

// count works both ways: the caller passes in the room in its arrays and gets back the number of
// fields. The arrays must hold at least that many elements.
TEST_P(CatalogueDriven, DescribeFieldsAnswersTheListedFields) {
  for (const auto& [id, fields] : catalogue_.describe) {
    uint32_t classes[64];
    uint64_t masks[64];
    armgen::Status s;
    uint32_t count = 64;
    map().describeFields(id, &count, classes, masks, &s);
    ASSERT_EQ(s.code, 0) << std::hex << id;
    ASSERT_EQ(count, fields.size()) << std::hex << id;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(classes[i], fields[i].first) << std::hex << id << " field " << i;
      EXPECT_EQ(masks[i], fields[i].second) << std::hex << id << " field " << i;
    }
    // One slot short: refused, count and arrays untouched.
    armgen::Status small;
    // A register with a single field is thus offered no room at all.
    uint32_t shortCount = static_cast<uint32_t>(fields.size() - 1);
    // A marker that shows whether the refused call wrote to the array before noticing the lack of
    // room.
    classes[0] = 77;
    map().describeFields(id, &shortCount, classes, masks, &small);
    EXPECT_EQ(small.code, -52019);
    EXPECT_EQ(shortCount, fields.size() - 1);
    EXPECT_EQ(classes[0], 77u);
  }
}

// Every id of the swept range that the catalogue does not list for an operation is refused.
TEST_P(CatalogueDriven, SweepRefusesEveryOtherId) {
  std::map<std::string, std::unordered_set<uint32_t>> accepted;
  for (const char* op : kOperations)
    for (const auto& h : catalogue_.operations.at(op)) accepted[op].insert(h.id);
  for (const auto& [id, fields] : catalogue_.describe) accepted["describeFields"].insert(id);
  // Ids with the top bit set name whole registers, and bits 24 to 29 are ignored in them:
  // 0x85000010 counts as 0x80000010, while 0xC0000010 stays distinct because bit 30 is kept. Ids
  // without the top bit have to match exactly.
  auto valueKey = [](uint32_t id) { return (id & 0x80000000u) ? (id & 0xC0FFFFFFu) : id; };
  // flush, refresh and describeFields work on the register a field belongs to, so a field id is
  // reduced to the whole-register id: 0x05000010 becomes 0x80000010.
  auto registerKey = [](uint32_t id) { return (id & 0xC0FFFFFFu) | 0x80000000u; };
  unsigned refused = 0;
  for (uint32_t offset = 0; offset < GetParam().sweepEnd; ++offset) {
    for (uint32_t top = 0; top < 256; ++top) {
      // The offset fills the low 24 bits and the top byte takes all 256 values. A sweep to 0x110
      // makes 272 * 256 * 7 = 487424 combinations, which is why the range is bounded per map.
      const uint32_t id = (top << 24) | offset;
      uint32_t classes[64];
      uint64_t masks[64];
      for (const char* op : kOperations) {
        const std::string o(op);
        const bool byRegister = o == "flush" || o == "refresh" || o == "describeFields";
        // Accepted ids are left to the other tests; here they are only stepped over.
        if (accepted[o].count(byRegister ? registerKey(id) : valueKey(id))) continue;
        ++refused;
        armgen::Status s;
        uint64_t value = 0xDEAD;
        uint32_t count = 64;
        if (o == "getShadow") map().getShadow(id, &value, &s);
        if (o == "setShadow") map().setShadow(id, 1, &s);
        if (o == "read") map().read(id, &value, &s);
        if (o == "write") map().write(id, 1, 1, &s);
        if (o == "flush") map().flush(id, 1, &s);
        if (o == "refresh") map().refresh(id, &s);
        if (o == "describeFields") map().describeFields(id, &count, classes, masks, &s);
        // describeFields has its own code for an unknown id; the other six operations share one.
        ASSERT_EQ(s.code, o == "describeFields" ? -52002 : -52005) << o << " " << std::hex << id;
        ASSERT_STREQ(s.component, "qozr9_dri");
        if (o == "getShadow" || o == "read") {
          // Refusing an id clears the output, whereas an error already present on entry leaves it
          // alone, as IncomingErrorChangesNothing checks.
          ASSERT_EQ(value, 0u) << o << " " << std::hex << id;
        }
        if (o == "describeFields") {
          ASSERT_EQ(count, 0u);
        }
      }
    }
  }
  // Guards against a sweep that passes because it skipped everything, for instance with sweepEnd
  // 0.
  EXPECT_GT(refused, 0u);
  EXPECT_TRUE(device().accesses().empty());
}

// Blanks the values so that a comparison looks at kind, offset, width and order only. It works on
// its own copy, leaving the recorded accesses intact.
std::vector<IoAccess> kindsAndPlaces(std::vector<IoAccess> accesses) {
  for (auto& a : accesses) a.value = 0;
  return accesses;
}

// The steps build on each other: a fresh map writes nothing, invalidateAll makes everything dirty,
// one flush writes all and cleans up, and a second finds nothing left. Only force then brings out
// the full list again.
TEST_P(CatalogueDriven, BulkOperationsKeepTheListedOrder) {
  armgen::Status s;
  map().flushAll(0, &s);
  EXPECT_TRUE(device().accesses().empty()) << "a fresh map is clean";
  map().invalidateAll();
  map().flushAll(0, &s);
  ASSERT_EQ(s.code, 0);
  std::vector<IoAccess> want;
  for (const auto& r : catalogue_.flushOrder)
    want.push_back({IoAccess::Write, subject_->addressOffset(r.kind, r.entry), r.width / 8, 0});
  // Built as writes like the list above and turned into reads just before the comparison.
  std::vector<IoAccess> refreshWant;
  for (const auto& r : catalogue_.refreshOrder)
    refreshWant.push_back({IoAccess::Write, subject_->addressOffset(r.kind, r.entry), r.width / 8, 0});
  // A nested map is flushed and refreshed after the outer map's own registers. Its places come
  // from its own catalogue plus the base: offset 8 at base 0x34 is expected at 0x3C.
  if (GetParam().nestedName) {
    const Catalogue nested = loadCatalogue(ARMGEN_CATALOGUE_DIR, GetParam().nestedName);
    for (const auto& r : nested.flushOrder)
      want.push_back({IoAccess::Write, GetParam().nestedBase + r.offset, r.width / 8, 0});
    for (const auto& r : nested.refreshOrder)
      refreshWant.push_back({IoAccess::Write, GetParam().nestedBase + r.offset, r.width / 8, 0});
  }
  EXPECT_EQ(kindsAndPlaces(device().accesses()), want);
  device().clearAccesses();
  map().flushAll(0, &s);
  EXPECT_TRUE(device().accesses().empty()) << "a second flushAll finds every register clean";
  map().flushAll(1, &s);
  EXPECT_EQ(kindsAndPlaces(device().accesses()), want) << "force writes every writable register once";
  device().clearAccesses();
  map().refreshAll(&s);
  ASSERT_EQ(s.code, 0);
  for (auto& a : refreshWant) a.kind = IoAccess::Read;
  EXPECT_EQ(kindsAndPlaces(device().accesses()), refreshWant);
}

// A Status that already holds an error turns each operation into a no-op: outputs, shadows, dirty
// flags and the bus stay as they were. This lets callers chain calls and look at the status once
// at the end.
TEST_P(CatalogueDriven, IncomingErrorChangesNothing) {
  std::vector<uint64_t> before;
  for (const auto& e : catalogue_.entries) before.push_back(subject_->shadow(e.kind, e.index));
  auto error = [] {
    armgen::Status s;
    s.code = -1;
    return s;
  };
  // Everything is made dirty so that a flush ignoring the error would have something to send, and
  // so that any clearing of a flag shows up in the last loop.
  map().invalidateAll();
  for (const char* op : kOperations) {
    for (const auto& h : catalogue_.operations.at(op)) {
      armgen::Status s = error();
      uint64_t value = 0xDEAD;
      uint32_t count = 5;
      // Only the first element is 99; it serves as the marker checked below.
      uint32_t classes[64] = {99};
      uint64_t masks[64];
      const std::string o(op);
      if (o == "getShadow") map().getShadow(h.id, &value, &s);
      if (o == "setShadow") map().setShadow(h.id, ~0ull, &s);
      if (o == "read") map().read(h.id, &value, &s);
      if (o == "write") map().write(h.id, ~0ull, 1, &s);
      if (o == "flush") map().flush(h.id, 1, &s);
      if (o == "refresh") map().refresh(h.id, &s);
      if (o == "describeFields") map().describeFields(h.id, &count, classes, masks, &s);
      ASSERT_EQ(s.code, -1);
      ASSERT_EQ(value, 0xDEADu);
      ASSERT_EQ(count, 5u);
      ASSERT_EQ(classes[0], 99u);
    }
  }
  armgen::Status s = error();
  // Even force does not override an incoming error.
  map().flushAll(1, &s);
  map().refreshAll(&s);
  EXPECT_EQ(s.code, -1);
  EXPECT_TRUE(device().accesses().empty());
  for (size_t i = 0; i < catalogue_.entries.size(); ++i) {
    const auto& e = catalogue_.entries[i];
    EXPECT_EQ(subject_->shadow(e.kind, e.index), before[i]);
    // A direct entry has no dirty flag to compare.
    if (e.kind != "direct") {
      EXPECT_EQ(subject_->dirty(e.kind, e.index), 1);
    }
  }
}

// A region that leaves out the lowest writable register (the covered region starts 4 bytes
// above it, keeping every bus offset aligned): flushAll fails from the first register outside, in
// flush order, and still writes every other one; rebase restores initial shadows and clean flags.
TEST_P(CatalogueDriven, NarrowedRegionFailsFromItsFirstOutsideRegister) {
  const auto& order = catalogue_.flushOrder;
  uint32_t lowest = 0xFFFFFFFF;
  for (const auto& r : order) lowest = std::min(lowest, r.offset);
  const uint32_t first = lowest + 4;
  // Has to come before rebase, because Engine::layOut takes the covered start and span from the
  // map at the moment it runs.
  map().setCoveredRegion(first, 0xFFFFFFFF);
  // Shadows of all ones and set dirty flags make it visible that rebase really resets both.
  for (const auto& e : catalogue_.entries) subject_->setShadow(e.kind, e.index, ~0ull, 1);
  map().rebase();
  for (const auto& e : catalogue_.entries) {
    EXPECT_EQ(subject_->shadow(e.kind, e.index), e.kind == "direct" ? 0 : e.initial) << std::hex << e.offset;
    EXPECT_EQ(subject_->dirty(e.kind, e.index), 0);
    EXPECT_EQ(subject_->inWindow(e.kind, e.index), e.offset >= first ? 1 : 0) << std::hex << e.offset;
    // Offsets move down by the start of the region: base 0x34, first 4 and register 8 give 0x38.
    // For a register below first the sum may wrap, which is harmless here since both sides are
    // 32-bit and such an entry is flagged outside.
    EXPECT_EQ(subject_->addressOffset(e.kind, e.index), GetParam().baseOffset - first + e.offset);
  }
  armgen::Status s;
  s.code = 52011;  // a warning gives way to the error
  map().flushAll(1, &s);
  EXPECT_EQ(s.code, -52006);
  EXPECT_STREQ(s.component, "qozr9_dri");
  std::vector<IoAccess> want;
  const CatalogueRegister* firstOutside = nullptr;
  // One pass splits the flush order: registers inside the region become expected writes, and the
  // first one outside is remembered for the line check.
  for (const auto& r : order) {
    if (r.offset >= first) want.push_back({IoAccess::Write, subject_->addressOffset(r.kind, r.entry), r.width / 8, 0});
    else if (!firstOutside) firstOutside = &r;
  }
  auto got = kindsAndPlaces(device().accesses());
  // Only ever shortens: if fewer writes were recorded than expected, the comparison still fails.
  got.resize(std::min(got.size(), want.size()));  // a nested map's writes follow
  EXPECT_EQ(got, want);
  // The line is that of the first outside register's own flush.
  ASSERT_NE(firstOutside, nullptr);
  // Definitions carry their own flush line, so a single flush of that register gives the line to
  // compare with. Equal lines show that flushAll kept the first error and did not let later ones
  // replace it. Registers of one block share a line.
  armgen::Status one;
  map().flush(0x80000000u | firstOutside->offset, 1, &one);
  EXPECT_EQ(one.code, -52006);
  EXPECT_EQ(one.line, s.line);
  map().setCoveredRegion(0, 0xFFFFFFFF);
  map().rebase();
}

// The map's name becomes the test suffix, so names must be unique and made of letters, digits or
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Maps, CatalogueDriven, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MapCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace armgen_test
