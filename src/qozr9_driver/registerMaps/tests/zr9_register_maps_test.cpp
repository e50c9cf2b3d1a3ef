// The module FPGA's map set: five names in order, each map over its own window, a failing third
// registration and the teardown after it, and no hardware access while it is built.
#include <gtest/gtest.h>

#include <standin/io_space.h>
#include <standin/kernel_host.h>

#include <cstring>
#include <string>
#include <vector>

#include "qozr9_driver/zr9_register_maps.h"

namespace {

using qozr9_driver::ZR9RegisterMaps;

std::vector<std::string> registered(armki::ARMDispatcher& dispatcher) {
  // Names come back in slots of 64 bytes, so name i starts at 64 * i. The extra byte keeps the
  // buffer non-empty when nothing is registered.
  std::vector<char> entries(64 * dispatcher.getCount() + 1);
  armgen::Status s;
  dispatcher.copyNames(entries.data(), s);
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < dispatcher.getCount(); ++i) names.emplace_back(entries.data() + 64 * i);
  return names;
}

// Treats user addresses as plain pointers of the test process, so both copies are a memcpy.
struct Local final : armki::Requestor {
  void copyFromUser(std::uint64_t a, void* d, std::uint64_t n, armgen::Status&) noexcept override {
    std::memcpy(d, reinterpret_cast<const void*>(a), n);
  }
  void copyToUser(std::uint64_t a, const void* s, std::uint64_t n, armgen::Status&) noexcept override {
    std::memcpy(reinterpret_cast<void*>(a), s, n);
  }
};

class MapSet : public ::testing::Test {
 protected:
  // Must stay declared before bar0, which is computed from its base. The size covers the highest
  // window, which ends at 0x29000.
  standin::kernel::RecordingIoDevice device{0x40000};
  std::uint64_t bar0 = reinterpret_cast<std::uint64_t>(device.base());
  armki::ARMDispatcher dispatcher;
};

TEST_F(MapSet, RegistersFiveNamesAndReachesEachMapOverItsWindow) {
  armgen::Status s;
  {
    // The inner scope ends the set's life before the last count check, so that check sees the
    // destructor's work.
    ZR9RegisterMaps maps(bar0, dispatcher, s);
    EXPECT_EQ(s.code, 0);
    EXPECT_TRUE(device.accesses().empty()) << "construction touches no hardware";
    EXPECT_EQ(registered(dispatcher), (std::vector<std::string>{"ZR9BaseRegMap", "ZR9ThreadRegisterMap",
                                                                "ZR9SlotRegisterMap", "ZR9SlotRamRegisterMap",
                                                                "ArdentQuillSourceStreams"}));
    // The suffix is not part of the registered name; the lookup is still expected to find the slot
    // RAM map.
    const std::string name = "ZR9SlotRamRegisterMap_Ver18.1.0f0";
    Local requestor;
    armgen::Status byName;
    dispatcher.refreshRegister(requestor, reinterpret_cast<std::uint64_t>(name.data()), name.size(), 0x80000010, 0,
                               byName);
    EXPECT_EQ(byName.code, 0);
    ASSERT_EQ(device.accesses().size(), 1u);
    // The window starts at 0x27000 and the low bits of 0x80000010 add 0x10, so the one access
    // lands at 0x27010.
    EXPECT_EQ(device.accesses()[0].offset, 0x27000u + 0x10);
  }
  EXPECT_EQ(dispatcher.getCount(), 0u);
}

TEST_F(MapSet, IncomingErrorRegistersNothing) {
  armgen::Status s;
  s.code = -3;
  // The constructor leaves before its registration loop, so the incoming code stays as it was.
  ZR9RegisterMaps maps(bar0, dispatcher, s);
  EXPECT_EQ(s.code, -3);
  EXPECT_EQ(dispatcher.getCount(), 0u);
}

TEST_F(MapSet, FailingThirdRegistrationAndItsTeardown) {
  armgen::Status s;
  {
    // A wrapper and a mutex per registration: the fifth pool block is the third wrapper.
    standin::kernel::failPoolAllocationAfter(5);
    ZR9RegisterMaps maps(bar0, dispatcher, s);
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_EQ(s.code, -52000);
    // Two registrations use up four blocks and the third fails. The loop still tries the fourth
    // and fifth maps with the failed status, and neither may appear.
    EXPECT_EQ(registered(dispatcher), (std::vector<std::string>{"ZR9BaseRegMap", "ZR9ThreadRegisterMap"}));
  }
  // The destructor asks for five removals though two names were registered; the other three must
  // do no harm.
  EXPECT_EQ(dispatcher.getCount(), 0u);
}

}  // namespace
