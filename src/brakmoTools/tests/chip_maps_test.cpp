// The chip maps' own rules on a recording device: data-port and strobe shadows, the bulk orders
// of Brakmo, bit-0 setters, describeFields, and the isolation map over a failing port accessor.
#include <gtest/gtest.h>

#include <standin/io_space.h>

#include <cstdint>
#include <vector>

#include "brakmoTools/armgen/Brakmo.h"
#include "brakmoTools/armgen/BrakmoConfigPortSPI.h"
#include "brakmoTools/armgen/BrakmoI2C.h"
#include "brakmoTools/armgen/IsolationPortRegMap.h"
#include "brakmoTools/armgen/SwitchedBrakmoBimRegMap.h"

namespace {

using namespace brakmoTools;
using standin::kernel::IoAccess;

// Both windows lie on one recording device, and accesses are logged by offset from its base, so
// the SPI map's register 0x4 would show up as 0x584.
class ChipMaps : public ::testing::Test {
 protected:
  standin::kernel::RecordingIoDevice device{0x1000};
  armgen::MapWindow window{reinterpret_cast<std::uint64_t>(device.base()), 0x704};
  armgen::MapWindow spiWindow{reinterpret_cast<std::uint64_t>(device.base()) + 0x580, 0x10};
};

// The data port keeps nothing after a store. 0x1AB is cut to 0xAB, and the second, identical write
// still goes out because the shadow went back to zero after the first.
TEST_F(ChipMaps, DataPortStoresReturnTheShadowToZero) {
  Brakmo map(window);
  armgen::Status s;
  map.write(0x80000460, 0x1AB, 0, &s);
  map.write(0x80000460, 0x1AB, 0, &s);
  // The 64-bit view shares offset 0x460 with the byte view but makes one 8-byte store.
  Brakmo::DataPort64::write(map.dataPort64(), 0x0102030405060708ull, s, 0);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses(), (std::vector<IoAccess>{{IoAccess::Write, 0x460, 1, 0xAB},
                                                      {IoAccess::Write, 0x460, 1, 0xAB},
                                                      {IoAccess::Write, 0x460, 8, 0x0102030405060708ull}}));
  EXPECT_EQ(map.dataPort8().value, 0);
  EXPECT_EQ(map.dataPort8().dirty, 0);
  EXPECT_EQ(map.dataPort64().value, 0u);
  device.clearAccesses();
  map.write(0x80000460, 0, 0, &s);
  EXPECT_TRUE(device.accesses().empty()) << "a zero byte to a clean zero shadow stays home";
  // The third argument forces the store, so even a zero byte on a clean zero shadow is sent.
  map.write(0x80000460, 0, 1, &s);
  EXPECT_EQ(device.accesses().size(), 1u);
  armgen::Status refused;
  // Starts at 7 so that the check below proves a refused read sets the result to zero.
  std::uint64_t value = 7;
  map.read(0x80000460, &value, &refused);
  EXPECT_EQ(refused.code, -52005);
  EXPECT_EQ(value, 0u);
}

// Ten offsets give eleven stores, since 0x460 is written once through the byte view and once
// through the 64-bit view.
TEST_F(ChipMaps, BrakmoForcedFlushAllMakesElevenStoresInItsOrder) {
  Brakmo map(window);
  // Set without the dirty flag, so it is the forced flush that sends it.
  map.dataPort64().value = 0x77;
  armgen::Status s;
  map.flushAll(1, &s);
  EXPECT_EQ(s.code, 0);
  const auto accesses = device.accesses();
  ASSERT_EQ(accesses.size(), 11u);
  const std::uint64_t order[] = {0x058, 0x05C, 0x0A4, 0x440, 0x444, 0x450, 0x458, 0x460, 0x460, 0x510, 0x514};
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(accesses[i].kind, IoAccess::Write);
    EXPECT_EQ(accesses[i].offset, order[i]) << i;
  }
  EXPECT_EQ(accesses[7].width, 1u);
  EXPECT_EQ(accesses[8].width, 8u);
  EXPECT_EQ(accesses[8].value, 0x77u);
  EXPECT_EQ(map.dataPort64().value, 0u);
  device.clearAccesses();
  // The refresh list differs from the flush list: 0x440 and 0x460 are stored but not read back,
  // while 0x000, 0x00C, 0x01C and 0x448 are read but not stored.
  map.refreshAll(&s);
  std::vector<std::uint64_t> reads;
  for (const auto& a : device.accesses()) reads.push_back(a.offset);
  EXPECT_EQ(reads, (std::vector<std::uint64_t>{0x000, 0x00C, 0x01C, 0x058, 0x05C, 0x0A4, 0x444, 0x448, 0x450, 0x458,
                                                0x510, 0x514}));
}

TEST_F(ChipMaps, PortControlStrobesAreSentOnce) {
  SwitchedBrakmoBimRegMap map(window);
  armgen::Status s;
  // The value 2 still sets this one-bit strobe, which goes out as 1; compare the SPI setters
  // below, which look at bit 0 alone.
  map.setShadow(0x00000688, 2, &s);
  map.flush(0x80000688, 0, &s);
  // The first flush left the shadow clean and the strobe cleared, so this one stores nothing.
  map.flush(0x80000688, 0, &s);
  EXPECT_EQ(device.accesses(), (std::vector<IoAccess>{{IoAccess::Write, 0x688, 4, 1}}));
  EXPECT_EQ(map.portControl().value, 0u);
  EXPECT_EQ(map.portControl().dirty, 0);
  // The field is too narrow for 0x12: bit 4 is lost and the remaining 2 lands at bit 20, giving
  // 0x00200000.
  map.write(0x0A000680, 0x12, 0, &s);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x680, 4, 0x00200000}));
  std::uint64_t whole = 0;
  map.setShadow(0x80000688, 0xAB000300, &s);
  map.getShadow(0xBE000688, &whole, &s);
  EXPECT_EQ(whole, 0xAB000300u) << "bits 24-29 are ignored when bit 31 is set";
  armgen::Status refused;
  map.getShadow(0x80000600, &whole, &refused);
  EXPECT_EQ(refused.code, -52005) << "0x600 is read-only: its whole id is 0xC0000600";
}

// Some one-bit fields take bit 0 of the value given, others any nonzero value such as 2. The two
// ids differ only in register offset, yet 2 leaves bit 14 clear at 0x0 and sets it at 0x4.
TEST_F(ChipMaps, SpiBitZeroSettersTakeTheLowestBit) {
  BrakmoConfigPortSPI map(spiWindow);
  armgen::Status s;
  map.setShadow(0x1C000000, 2, &s);
  EXPECT_EQ(map.reg00().value & 0x4000, 0u);
  map.setShadow(0x1C000004, 2, &s);
  EXPECT_EQ(map.readFormat().value & 0x4000, 0x4000u) << "bit 14 of 0x4 is an ordinary one-bit field";
  for (std::uint32_t id : {0x1C000000u, 0x3C000000u, 0x1A000000u, 0x3A000000u, 0x18000004u, 0x3C000004u,
                           0x18000008u, 0x3C000008u}) {
    std::uint64_t value = 9;
    // Writing 3 first sets the bit, so the 2 that follows has to clear it rather than find it
    // clear already.
    map.setShadow(id, 3, &s);
    map.getShadow(id, &value, &s);
    EXPECT_EQ(value, 1u) << std::hex << id;
    map.setShadow(id, 2, &s);
    map.getShadow(id, &value, &s);
    EXPECT_EQ(value, 0u) << std::hex << id;
  }
  EXPECT_EQ(s.code, 0);
}

// Each register is described twice, first with room for exactly its number of fields and then with
// one too few. In these cases class 0 goes with single-bit masks, class 1 with wider ones and
// class 2 with the 0xFFF field of 0x0A4.
TEST_F(ChipMaps, DescribeFieldsLists) {
  struct Case {
    const char* map;
    std::uint32_t id;
    std::vector<std::uint32_t> classes;
    std::vector<std::uint64_t> masks;
  };
  const Case cases[] = {
      {"bim", 0x80000688, {0, 0, 0, 1, 1, 1, 1, 1, 1},
       {0x1, 0x2, 0x4, 0x700, 0x3800, 0x1C000, 0xE0000, 0xF00000, 0xFF000000}},
      {"bim", 0x20000604, {0, 1, 1}, {0x2, 0xF0, 0x1F00}},
      {"brakmo", 0x800000A4, {2, 0, 0, 0, 1, 1, 1, 0, 1, 0},
       {0xFFF, 0x2000, 0x4000, 0x8000, 0xF0000, 0xF00000, 0xF000000, 0x10000000, 0x60000000, 0x80000000}},
      {"brakmo", 0x80000460, {1}, {0xFF}},
      {"i2c", 0x80000530, {1, 0, 0, 0, 0}, {0xFF, 0x100, 0x200, 0x400, 0x800}},
  };
  SwitchedBrakmoBimRegMap bim(window);
  Brakmo brakmo(window);
  BrakmoI2C i2c(window);
  for (const Case& c : cases) {
    armgen::RegisterMap& map = std::string(c.map) == "bim" ? static_cast<armgen::RegisterMap&>(bim)
                               : std::string(c.map) == "brakmo" ? static_cast<armgen::RegisterMap&>(brakmo)
                                                                : static_cast<armgen::RegisterMap&>(i2c);
    const auto n = static_cast<std::uint32_t>(c.classes.size());
    // The filler 99 matches no expected class, so an entry that was not written stands out.
    std::vector<std::uint32_t> classes(64, 99);
    std::vector<std::uint64_t> masks(64, 99);
    std::uint32_t count = n;
    armgen::Status s;
    map.describeFields(c.id, &count, classes.data(), masks.data(), &s);
    EXPECT_EQ(s.code, 0) << std::hex << c.id;
    EXPECT_EQ(count, n);
    EXPECT_EQ(std::vector<std::uint32_t>(classes.begin(), classes.begin() + n), c.classes) << std::hex << c.id;
    EXPECT_EQ(std::vector<std::uint64_t>(masks.begin(), masks.begin() + n), c.masks) << std::hex << c.id;
    // One short of what is needed, which for the single field of 0x460 means zero. The call must
    // fail with the count as passed in and the class array unwritten.
    count = n - 1;
    std::vector<std::uint32_t> untouched(64, 99);
    armgen::Status small;
    map.describeFields(c.id, &count, untouched.data(), masks.data(), &small);
    EXPECT_EQ(small.code, -52019) << std::hex << c.id;
    EXPECT_EQ(count, n - 1);
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(64, 99));
  }
  // Describing fields works without touching the device.
  EXPECT_TRUE(device.accesses().empty());
}

// A port accessor that fails on chosen addresses.
class FailingPort final : public armgen::PortAccessor {
 public:
  std::vector<std::pair<bool, std::uint32_t>> calls;  // (isWrite, address)
  // The default matches no address used here, so nothing fails until a test picks one.
  std::uint32_t failAddress = 0xFFFFFFFF;
  void readRegister(std::uint32_t address, std::uint32_t* value, armgen::Status& status) noexcept override {
    // Recorded before the failure check, so failed attempts appear in the list too. A failed read
    // leaves the caller's value alone.
    calls.emplace_back(false, address);
    if (address == failAddress) {
      status.setCodeIfMoreSevere(-77, "test", "port", 1);
      return;
    }
    *value = 0xA0 + address;
  }
  void writeRegister(std::uint32_t address, std::uint32_t, armgen::Status& status) noexcept override {
    calls.emplace_back(true, address);
    if (address == failAddress) status.setCodeIfMoreSevere(-77, "test", "port", 1);
  }
};

// Follows a port failure through a single flush, a bulk flush and a bulk refresh. The failed
// register must keep its state for another try, and the bulk calls must still reach the registers
// after it.
TEST(IsolationPortMap, FailedPortAccessKeepsDirtyAndStrobesAndGoesOn) {
  FailingPort port;
  IsolationPortRegMap map(port);
  EXPECT_EQ(map.programmingControl().value, 0x0F000203u);
  port.failAddress = 0x18;
  armgen::Status s;
  map.setShadow(0x80000018, 0x3, &s);
  map.flush(0x80000018, 0, &s);
  EXPECT_EQ(s.code, -77);
  EXPECT_EQ(map.reg18().value, 0x3u);
  // Staying dirty with its value intact lets a later unforced flush send the word again.
  EXPECT_EQ(map.reg18().dirty, 1);

  port.failAddress = 0x00;
  port.calls.clear();
  // Marks the registers for storing, so the unforced flushAll below sends all three of them.
  map.invalidateAll();
  armgen::Status all;
  map.flushAll(0, &all);
  EXPECT_EQ(all.code, -77);
  // The failure at 0x00 comes first, yet 0x04 and 0x18 are still written after it.
  EXPECT_EQ(port.calls, (std::vector<std::pair<bool, std::uint32_t>>{{true, 0x00}, {true, 0x04}, {true, 0x18}}));
  EXPECT_EQ(map.reg00().dirty, 1);
  EXPECT_EQ(map.reg18().dirty, 0);
  EXPECT_EQ(map.reg18().value, 0u) << "strobes leave after a successful store";

  port.calls.clear();
  port.failAddress = 0x04;
  armgen::Status refresh;
  map.refreshAll(&refresh);
  EXPECT_EQ(refresh.code, -77);
  EXPECT_EQ(map.programmingControl().value, 0x0F000203u) << "a failed read keeps the shadow";
  // Register 0x14 is still refreshed after the failure at 0x04: the port answers 0xA0 plus the
  // address, here 0xB4.
  EXPECT_EQ(map.reg14().value, 0xA0u + 0x14);
}

}  // namespace
