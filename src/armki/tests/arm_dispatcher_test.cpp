// The register-map registry by name: versioned lookup, names from the requesting process, the
// selector, name lists, field descriptions, misses and pool faults, over the chip maps on a
// recording device.
#include <gtest/gtest.h>

#include <standin/io_space.h>
#include <standin/kernel_host.h>

#include <cstring>
#include <string>
#include <vector>

#include "armki/arm_dispatcher.h"
#include "brakmoTools/armgen/BrakmoI2C.h"
#include "brakmoTools/armgen/SwitchedBrakmoBimRegMap.h"
#include "local_requestor.h"

namespace armkitest {
namespace {

using armki::ARMDispatcher;
using Status = nQOAPALS100::tStatus;

// Registers two maps that share one window over one recording device, so the tests can follow a
// request from a name down to single device accesses. The dispatcher works on the fixture's own
// map objects: a test may change a shadow value directly after registration and then see it
// through a lookup. The maps are declared before the dispatcher and so outlive it.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    Status s;
    dispatcher.addRegisterMap("BrakmoI2C", i2c, s);
    dispatcher.addRegisterMap("SwitchedBrakmoBimRegMap", bim, s);
    ASSERT_EQ(s.code, 0);
    // Starts each test with an empty access log, so the counts and lists checked later hold only
    // that test's traffic.
    device.clearAccesses();
  }
  // readRegister of the shadow value, by name text.
  std::uint64_t getShadow(const std::string& name, std::uint32_t id, Status& s, std::uint64_t selector = 0) {
    // The length excludes the terminator, and the name text has to stay alive only for the
    // duration of this call.
    return dispatcher.getRegisterShadow(requestor, addressOf(name.data()), name.size(), id, selector, s);
  }

  standin::kernel::RecordingIoDevice device{0x1000};
  armgen::MapWindow window{reinterpret_cast<std::uint64_t>(device.base()), 0x704};
  brakmoTools::BrakmoI2C i2c{window};
  brakmoTools::SwitchedBrakmoBimRegMap bim{window};
  LocalRequestor requestor;
  ARMDispatcher dispatcher;
};

TEST_F(Dispatcher, VersionedLookup) {
  // Field id 0x04000530 returns this 0x100 as 1, because the field starts at bit 8 of the register
  // at offset 0x530.
  i2c.command().value = 0x100;
  struct Case {
    std::string name;
    std::int32_t code;
    std::uint64_t value;
  };
  // A negative code refuses the lookup and the value stays 0. The positive code for 6.2.0f0 is
  // only a warning, so the shadow value 1 still comes back. A known name without a version and an
  // unknown name give different codes.
  const Case cases[] = {
      {"BrakmoI2C", -240023, 0},
      {"BrakmoI2C_Ver6.1.0f0", 0, 1},
      {"BrakmoI2C_Ver6.2.0f0", 240000, 1},
      {"BrakmoI2C_Ver6.0.0f0", -240000, 0},
      {"BrakmoI2C_Ver", -240023, 0},  // an empty suffix is no suffix
      {"_Ver6.1.0f0", -240024, 0},
      {"Brakmo_Ver6.1.0f0", -240024, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a new status: a fatal code left by one case would make the requestor skip
    // the name copy in the next.
    Status s;
    EXPECT_EQ(getShadow(c.name, 0x04000530, s), c.value) << c.name;
    EXPECT_EQ(s.code, c.code) << c.name;
  }
}

TEST_F(Dispatcher, NamesFromTheRequestingProcess) {
  Status s;
  // With a count of 0 the requestor copies nothing and reports no error, so the failure comes from
  // the lookup and not from the copy.
  EXPECT_EQ(dispatcher.lookupFromRequestor(requestor, addressOf("x"), 0, s), nullptr);
  EXPECT_EQ(s.code, -240024) << "length 0 looks up the empty name";

  const char cut[] = "BrakmoI2C_Ver6.1.0f0\0garbage";
  Status s2;
  // Subtracting 1 drops only the literal's own terminator. The 28 bytes passed still hold the
  // embedded zero and the text after it.
  EXPECT_NE(dispatcher.lookupFromRequestor(requestor, addressOf(cut), sizeof cut - 1, s2), nullptr);
  EXPECT_EQ(s2.code, 0) << "a zero byte ends the name";

  const std::string unterminated = "BrakmoI2C_Ver6.1.0f0XYZ";
  Status s3;
  // 20 is exactly the length of the name with its version, so the XYZ behind it must not become
  // part of the lookup.
  EXPECT_NE(dispatcher.lookupFromRequestor(requestor, addressOf(unterminated.data()), 20, s3), nullptr);
  EXPECT_EQ(s3.code, 0) << "the name need not be terminated in the caller's memory";

  const auto poolBefore = standin::kernel::livePoolAllocations().size();
  // Covers a length just above 4096 and the largest 64-bit one, where adding room for a terminator
  // would wrap to 0. Both must fail without leaving a pool block behind.
  for (std::uint64_t length : {4097ull, 0xFFFFFFFFFFFFFFFFull}) {
    Status big;
    EXPECT_EQ(dispatcher.lookupFromRequestor(requestor, addressOf(cut), length, big), nullptr);
    EXPECT_EQ(big.code, -52005) << length;
  }
  EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore);

  // Denies the single byte at offset 3. The 9-byte copy covers offsets 0 to 8, so it overlaps and
  // is refused as a whole.
  requestor.deniedFirst = addressOf(cut) + 3;
  requestor.deniedLast = addressOf(cut) + 3;
  Status denied;
  EXPECT_EQ(dispatcher.lookupFromRequestor(requestor, addressOf(cut), 9, denied), nullptr);
  EXPECT_EQ(denied.code, -52005);
  EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore) << "the name copy is freed";
}

TEST_F(Dispatcher, SelectorAboveTwentyFourBitsIsRefused) {
  const std::string name = "BrakmoI2C_Ver6.1.0f0";
  Status s;
  // 0xFFFFFF is the largest selector accepted. The value 1 is written without force and causes one
  // device access.
  dispatcher.writeRegister(requestor, addressOf(name.data()), name.size(), 0x14000530, 0xFFFFFF, 1, 0, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses().size(), 1u);
  Status refused;
  // One above the limit is refused even with force set. The access count stays at 1, so the
  // refusal comes before the device is reached.
  dispatcher.writeRegister(requestor, addressOf(name.data()), name.size(), 0x00000530, 0x1000000, 0x55, 1, refused);
  EXPECT_EQ(refused.code, -52002);
  EXPECT_EQ(device.accesses().size(), 1u);
  // 0x400 is what the first write left, the value 1 placed at bit 10. The refused 0x55 never
  // reached the shadow.
  EXPECT_EQ(i2c.command().value, 0x400u) << "the register is untouched";
  Status readRefused;
  // The low 32 bits of 1 << 40 are zero, so a selector narrowed before the check would pass as 0.
  // This read shows that the full 64-bit value is tested.
  EXPECT_EQ(dispatcher.readRegister(requestor, addressOf(name.data()), name.size(), 0xC0000534, 1ull << 40,
                                    readRefused),
            0u);
  EXPECT_EQ(readRefused.code, -52002);
}

TEST_F(Dispatcher, EmptyRegistryNameLists) {
  ARMDispatcher empty;
  EXPECT_EQ(empty.getCount(), 0u);
  // The length counts the terminator, so it is 1 even with no names.
  EXPECT_EQ(empty.getNamesLength(), 1u);
  char buffer[8] = "xxxxxxx";
  Status s;
  // The joined list succeeds on an empty registry but writes nothing, not even a terminator, so
  // the fill must survive. The slot form below reports an error instead.
  armki::copyNameListToUser(empty, requestor, addressOf(buffer), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_STREQ(buffer, "xxxxxxx");
  armki::copyNamesToUser(empty, requestor, addressOf(buffer), s);
  EXPECT_EQ(s.code, -240031);
}

TEST_F(Dispatcher, NameListsAndARepeatedName) {
  Status s;
  dispatcher.addRegisterMap("BrakmoI2C", bim, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(dispatcher.getCount(), 3u);
  // Each name takes a fixed slot of 64 bytes, so the three start at 0, 64 and 128. The fill is not
  // zero, so the terminators must come from the copy.
  std::vector<char> entries(64 * 3, '#');
  armki::copyNamesToUser(dispatcher, requestor, addressOf(entries.data()), s);
  EXPECT_STREQ(entries.data(), "BrakmoI2C");
  EXPECT_STREQ(entries.data() + 64, "SwitchedBrakmoBimRegMap");
  EXPECT_STREQ(entries.data() + 128, "BrakmoI2C");
  // The joined form needs 9 + 23 + 9 characters, two tabs and one terminator, 44 bytes in all.
  // Comparing whole strings checks the terminator too.
  std::string list(dispatcher.getNamesLength(), '\0');
  armki::copyNameListToUser(dispatcher, requestor, addressOf(list.data()), s);
  EXPECT_EQ(list, std::string("BrakmoI2C\tSwitchedBrakmoBimRegMap\tBrakmoI2C") + '\0');

  // Lookups reach the first; two removals remove both.
  i2c.command().value = 0x100;
  // Only the first map registered under this name holds 0x100, so a result of 1 proves which of
  // the two was found.
  EXPECT_EQ(getShadow("BrakmoI2C_Ver6.1.0f0", 0x04000530, s), 1u);
  dispatcher.removeRegisterMap("BrakmoI2C", s);
  // Each call removes one entry, taking the count from 3 to 1. A third call finds no entry left
  // and fails.
  dispatcher.removeRegisterMap("BrakmoI2C", s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(dispatcher.getCount(), 1u);
  dispatcher.removeRegisterMap("BrakmoI2C", s);
  EXPECT_EQ(s.code, -240024);
  EXPECT_STREQ(s.file, "armki/ARMDispatcher");

  Status longName;
  // 64 characters and a terminator would need 65 bytes, one more than a slot in the name list
  // holds.
  dispatcher.addRegisterMap(std::string(64, 'L').c_str(), i2c, longName);
  EXPECT_EQ(longName.code, -52005) << "names of 64 characters or more are refused";
  EXPECT_EQ(dispatcher.getCount(), 1u);
}

TEST_F(Dispatcher, DescribeRegisterFieldsCopiesByTheCallersCapacity) {
  const std::string name = "SwitchedBrakmoBimRegMap_Ver6.1.0f0";
  // 0x0A4 of Brakmo is not here; 0x688 has nine fields, 0x644 two. Use 0x680 + 0x688 (5 and 9).
  std::vector<std::uint8_t> classes(64, 0xEE);
  std::vector<std::uint64_t> masks(64, 0xEE);
  Status s;
  // The capacity of 9 equals the register's field count, the smallest that works. Classes arrive
  // as single bytes and masks as 64-bit words. The tenth element of both arrays keeps its fill,
  // which shows that nothing is written past the count.
  EXPECT_EQ(dispatcher.describeRegisterFields(requestor, addressOf(name.data()), name.size(), 0x80000688, 9,
                                              addressOf(classes.data()), addressOf(masks.data()), s),
            9u);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(classes.begin(), classes.begin() + 10),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0xEE}));
  EXPECT_EQ(masks[8], 0xFF000000u);
  EXPECT_EQ(masks[9], 0xEEu);

  std::vector<std::uint8_t> untouched(64, 0xEE);
  Status small;
  // The successful call above has already raised this counter, so it is reset before the refused
  // one.
  requestor.copiesOut = 0;
  // A capacity of 8 is one short of nine fields. The call fails as a whole and does not deliver
  // the first eight.
  dispatcher.describeRegisterFields(requestor, addressOf(name.data()), name.size(), 0x80000688, 8,
                                    addressOf(untouched.data()), addressOf(masks.data()), small);
  EXPECT_EQ(small.code, -52019);
  EXPECT_EQ(requestor.copiesOut, 0);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, 0xEE));
}

TEST_F(Dispatcher, MissesAndPoolFaults) {
  Status s;
  EXPECT_EQ(dispatcher.readRegister(requestor, addressOf("Nope_Ver6.1.0f0"), 15, 0xC0000534, 0, s), 0u);
  EXPECT_EQ(s.code, -240024);

  // Fails the first and then the second allocation of one registration. Whichever fails, the
  // registry must stay empty and the earlier allocation must be released.
  for (std::uint64_t nth : {1ull, 2ull}) {
    ARMDispatcher fresh;
    // Counted after the registry is built, so memory it may hold for itself does not disturb the
    // comparison.
    const auto poolBefore = standin::kernel::livePoolAllocations().size();
    standin::kernel::failPoolAllocationAfter(nth);  // the wrapper, then its mutex
    Status fault;
    fresh.addRegisterMap("BrakmoI2C", i2c, fault);
    // Switches the fault off again before the checks, so that later allocations succeed.
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_EQ(fault.code, -52000) << nth;
    EXPECT_EQ(fresh.getCount(), 0u);
    EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore) << nth;
  }
}

TEST_F(Dispatcher, OperationsReachTheMapUnderItsName) {
  const std::string name = "BrakmoI2C_Ver6.1.0f0";
  const std::uint64_t a = addressOf(name.data());
  const std::uint64_t n = name.size();
  Status s;
  // Setting the shadow changes memory only. The device sees 0x5A at the flush below, which needs
  // no force because the value has not been written yet.
  dispatcher.setRegisterShadow(requestor, a, n, 0x00000530, 0, 0x5A, s);
  EXPECT_EQ(i2c.command().value, 0x5Au);
  EXPECT_TRUE(device.accesses().empty());
  dispatcher.flushRegister(requestor, a, n, 0x00000530, 0, 0, s);
  EXPECT_EQ(s.code, 0) << s.file << ":" << s.line;
  // Changes the device's content without adding to the access log.
  device.poke(0x534, 4, 0x10042);
  dispatcher.refreshRegister(requestor, a, n, 0x40000534, 0, s);
  EXPECT_EQ(i2c.status().value, 0x10042u);
  // The field leaves out bit 16, so 0x10042 reads as 0x42. This is a second device read, not an
  // answer from the shadow just refreshed.
  EXPECT_EQ(dispatcher.readRegister(requestor, a, n, 0x40000534, 0, s), 0x42u);
  // Without this the final flush, which is not forced, would have nothing to write, since 0x5A is
  // already on the device. After it, the same value is written once more.
  i2c.invalidateAll();
  dispatcher.flushAllRegisters(requestor, a, n, 0, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses(), (std::vector<standin::kernel::IoAccess>{
                                   {standin::kernel::IoAccess::Write, 0x530, 4, 0x5A},
                                   {standin::kernel::IoAccess::Read, 0x534, 4, 0x10042},
                                   {standin::kernel::IoAccess::Read, 0x534, 4, 0x10042},
                                   {standin::kernel::IoAccess::Write, 0x530, 4, 0x5A}}));
}

}  // namespace
}  // namespace armkitest
