// The chip and port back ends, on small descriptions of their own: write-through of the
// register's width, no store for an unchanged unforced field, data-port shadows and strobes that
// return to 0 only after a successful store, bit-0 setters, and a failing port that keeps dirty
// flags and strobes while flushAll goes on.
#include <gtest/gtest.h>

#include <standin/io_space.h>

#include <vector>

#include "brakmoTools/armgen/TestChipMap.h"
#include "brakmoTools/armgen/TestPortMap.h"

namespace {

using armgen_test::TestChipMap;
using armgen_test::TestPortMap;
using standin::kernel::IoAccess;

// The window holds the device's base address and the map is built on the window, so the three
// members must stay in this order.
class ChipBackend : public ::testing::Test {
 protected:
  standin::kernel::RecordingIoDevice device{0x1000};
  armgen::MapWindow window{reinterpret_cast<uint64_t>(device.base()), 0x1000};
  TestChipMap map{window};
};

// Offset 0x20 has two shadows, one and eight bytes wide, and the accessor decides how wide the
// store is. Register 0x00 keeps its 0x35 afterwards, so later field writes can build on it.
TEST_F(ChipBackend, WriteThroughIsOneStoreOfTheRegistersWidth) {
  armgen::Status s;
  TestChipMap::Reg00::write(map.reg00(), 0x35, s, 0);
  TestChipMap::DataPort8::write(map.dataPort8(), 0x5A, s, 0);
  TestChipMap::DataPort64::write(map.dataPort64(), 0x1122334455667788ull, s, 0);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses(), (std::vector<IoAccess>{{IoAccess::Write, 0x00, 4, 0x35},
                                                      {IoAccess::Write, 0x20, 1, 0x5A},
                                                      {IoAccess::Write, 0x20, 8, 0x1122334455667788ull}}));
  EXPECT_EQ(map.reg00().value, 0x35u);
  EXPECT_EQ(map.dataPort8().value, 0) << "the data port's shadows return to 0 after the store";
  EXPECT_EQ(map.dataPort64().value, 0u);
  EXPECT_EQ(map.dataPort64().dirty, 0);
}

// Field 1 sits at bits 4-7, so 3 is stored as 0x30. The second call finds that value in the shadow
// and stores nothing. 0x13 & 0xF is 3 again, and here force alone brings about the second store.
// The two writes by id repeat the pair and add one access, from 2 to 3.
TEST_F(ChipBackend, UnchangedFieldReachesTheChipOnlyWhenForced) {
  armgen::Status s;
  TestChipMap::Reg00::writeField1(map.reg00(), 0x3, s, 0);
  TestChipMap::Reg00::writeField1(map.reg00(), 0x3, s, 0);
  EXPECT_EQ(device.accesses().size(), 1u);
  TestChipMap::Reg00::writeField1(map.reg00(), 0x13, s, 1);
  EXPECT_EQ(device.accesses(), (std::vector<IoAccess>{{IoAccess::Write, 0x00, 4, 0x30}, {IoAccess::Write, 0x00, 4, 0x30}}))
      << "a 4-bit field takes the value's low 4 bits";
  armgen::Status byId;
  map.write(0x08000000, 3, 0, &byId);
  map.write(0x08000000, 3, 1, &byId);
  EXPECT_EQ(device.accesses().size(), 3u);
}

// An even value shows the difference: 2 clears a field at bit 0, because its lowest bit is 0, but
// sets the field 0x20000008.
TEST_F(ChipBackend, BitZeroSettersTakeTheLowestBit) {
  armgen::Status s;
  TestChipMap::Reg00::writeField0(map.reg00(), 3, s, 0);
  EXPECT_EQ(map.reg00().value, 1u);
  TestChipMap::Reg00::writeField0(map.reg00(), 2, s, 0);
  EXPECT_EQ(map.reg00().value, 0u);
  map.setShadow(0x00000000, 2, &s);
  EXPECT_EQ(map.reg00().value, 0u);
  map.setShadow(0x20000008, 2, &s);  // an ordinary one-bit field takes any non-zero value
  EXPECT_EQ(map.reg08().value, 2u);
}

// 0xAB03 goes out whole, then bits 0 and 1 leave the shadow and 0xAB00 stays. writeField2 repeats
// the 0xAB already there, so it needs force to reach the device.
TEST_F(ChipBackend, StrobesLeaveTheShadowAfterTheStore) {
  armgen::Status s;
  map.write(0x80000008, 0xAB03, 0, &s);
  EXPECT_EQ(device.accesses(), (std::vector<IoAccess>{{IoAccess::Write, 0x08, 4, 0xAB03}}));
  EXPECT_EQ(map.reg08().value, 0xAB00u);
  TestChipMap::Reg08::writeField2(map.reg08(), 0xAB, s, 1);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x08, 4, 0xAB00}));
  // With an error already in the status nothing is stored and nothing is cleared.
  map.dataPort8().value = 0x77;
  map.dataPort8().dirty = 1;
  map.reg08().value = 0x3;
  // The error is planted before the calls. Force does not override it, so both pending values
  // survive and the access count stays at 2.
  armgen::Status failed;
  failed.code = -1;
  TestChipMap::DataPort8::flush(map.dataPort8(), failed, 1);
  TestChipMap::Reg08::flush(map.reg08(), failed, 1);
  EXPECT_EQ(map.dataPort8().value, 0x77);
  EXPECT_EQ(map.reg08().value, 0x3u);
  EXPECT_EQ(device.accesses().size(), 2u);
}

TEST_F(ChipBackend, FlushAllStoresBothDataPortShadowsAndTopByteWriter) {
  armgen::Status s;
  TestChipMap::Reg30::setTopByteAndFlush(map.reg30(), 0xAB, s, 0);
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Write, 0x30, 4, 0xAB000000}));
  device.clearAccesses();
  // The byte shadow at the same offset is left at 0 and still gets its own store ahead of this
  // one, because the flush is forced.
  map.dataPort64().value = 9;
  map.flushAll(1, &s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(device.accesses(), (std::vector<IoAccess>{{IoAccess::Write, 0x00, 4, 0}, {IoAccess::Write, 0x08, 4, 0},
                                                      {IoAccess::Write, 0x20, 1, 0}, {IoAccess::Write, 0x20, 8, 9},
                                                      {IoAccess::Write, 0x30, 4, 0xAB000000}}));
  EXPECT_EQ(map.dataPort64().value, 0u);
  // refreshAll leaves write-only shadows and their flags alone.
  map.invalidateAll();
  device.clearAccesses();
  map.refreshAll(&s);
  EXPECT_EQ(device.accesses().size(), 3u);
  EXPECT_EQ(map.reg08().dirty, 1);
  EXPECT_EQ(map.reg10().dirty, 0);
}

// The defaulted comparison lets whole logs be compared, order included. Reads are logged with
// value 0, so the answer handed back does not show in the log.
struct PortAccess {
  char kind;
  uint32_t address;
  uint32_t value;
  bool operator==(const PortAccess&) const = default;
};

// An access is logged before the failure check, so tests see attempts as well as successes. A
// failing read leaves *value untouched and reports through the status, the one way out, since both
// methods are noexcept.
class RecordingPort final : public armgen::PortAccessor {
 public:
  void readRegister(uint32_t address, uint32_t* value, armgen::Status& status) noexcept override {
    accesses.push_back({'r', address, 0});
    if (address == failingAddress) {
      status.setCodeIfMoreSevere(-52007, "qozr9_driver", "port", 7);
      return;
    }
    *value = answer;
  }
  void writeRegister(uint32_t address, uint32_t value, armgen::Status& status) noexcept override {
    accesses.push_back({'w', address, value});
    if (address == failingAddress) status.setCodeIfMoreSevere(-52007, "qozr9_driver", "port", 7);
  }
  std::vector<PortAccess> accesses;
  // This default stands for no failure; a test sets a register's address to make that register
  // fail and puts the default back to heal it.
  uint32_t failingAddress = 0xFFFFFFFF;
  uint32_t answer = 0;
};

// The port is declared first because the map is constructed on it.
class PortBackend : public ::testing::Test {
 protected:
  RecordingPort port;
  TestPortMap map{port};
};

TEST_F(PortBackend, RegistersAreReachedThroughThePort) {
  EXPECT_EQ(map.reg04().value, 0x80u) << "initial shadow";
  armgen::Status s;
  // 3 is cut to its lowest bit and joins the initial 0x80, hence 0x81 on the port.
  TestPortMap::Reg04::writeField0(map.reg04(), 3, s, 0);
  port.answer = 0x81;
  EXPECT_EQ(TestPortMap::Reg04::readField1(map.reg04(), s), 1);
  EXPECT_EQ(port.accesses, (std::vector<PortAccess>{{'w', 0x04, 0x81}, {'r', 0x04, 0}}));
  EXPECT_EQ(s.code, 0);
}

// A failed store leaves the entry as it was before the attempt. Because dirty has stayed 1 since
// then, the final flush works without force; once it succeeds, bits 0 and 1 clear and 0x33 becomes
// 0x30.
TEST_F(PortBackend, AFailingPortKeepsDirtyFlagStrobesAndShadow) {
  port.failingAddress = 0x18;
  armgen::Status s;
  map.write(0x80000018, 0x33, 0, &s);
  EXPECT_EQ(s.code, -52007);
  EXPECT_STREQ(s.file, "port");
  EXPECT_EQ(map.reg18().value, 0x33u) << "strobes stay until a store succeeds";
  EXPECT_EQ(map.reg18().dirty, 1);
  armgen::Status r;
  // Chosen to differ from the port's answer, so a refresh that took over 0x55 despite the error
  // would show.
  map.reg18().value = 0x30;
  port.answer = 0x55;
  map.refresh(0x80000018, &r);
  EXPECT_EQ(r.code, -52007);
  EXPECT_EQ(map.reg18().value, 0x30u);
  port.failingAddress = 0xFFFFFFFF;
  map.reg18().value = 0x33;
  armgen::Status ok;
  map.flush(0x80000018, 0, &ok);
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(map.reg18().value, 0x30u);
  EXPECT_EQ(map.reg18().dirty, 0);
}

// 0x04 comes first and fails, yet 0x18 is still written. The flag of 0x04 stays up, so a later
// unforced flush tries it again, while 0x18 is done.
TEST_F(PortBackend, FlushAllGoesOnPastAFailingRegister) {
  port.failingAddress = 0x04;
  map.invalidateAll();
  armgen::Status s;
  map.flushAll(0, &s);
  EXPECT_EQ(s.code, -52007);
  EXPECT_EQ(s.line, 7u) << "the port's own record is merged";
  EXPECT_EQ(port.accesses, (std::vector<PortAccess>{{'w', 0x04, 0x80}, {'w', 0x18, 0}}));
  EXPECT_EQ(map.reg04().dirty, 1);
  EXPECT_EQ(map.reg18().dirty, 0);
}

}  // namespace
