// The module device through plug and play and power: rebalance, quiesce and resume, the relay
// initialisation of a latching model across a restart, and the driver entry's add-device,
// control-code refusal and removal.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <standin/kernel_power.h>
#include <standin/pxie/access_log.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "driver_process.h"

namespace drivertest {
namespace {

namespace kernel = standin::kernel;
using standin::pxie::Event;
using standin::pxie::EventKind;
using standin::pxie::LogFilter;

constexpr std::uint16_t kTK21 = 0x7A21;
constexpr std::uint16_t kTK31 = 0x7A31;
// Status codes are written in hex with the top bit set; the cast gives the signed value, so
// 0xBFFA50BC becomes -1074114372.
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Polls until the condition holds; false after a minute (a bound for what never happens).
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    // The condition is tried once more at the deadline, so one that came true during the last
    // sleep still counts. It runs many times on the calling thread and may have side effects, as
    // in the relay test.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Index of the first event at or after `from` that matches, or the log's size.
template <typename Match>
std::size_t find(const std::vector<Event>& events, std::size_t from, Match match) {
  // A start index past the end also gives the size, so the result must be compared with the size
  // before it is used as an index.
  for (std::size_t i = from; i < events.size(); ++i) {
    if (match(events[i])) return i;
  }
  return events.size();
}

TEST(DeviceLifecycle, RebalanceRebuildsTheHelperAndTheNextDownloadEnablesThePortFirst) {
  Module module({kTK21, 7, "", {}, 0xB07});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  ASSERT_EQ(module.level(), 13);
  const std::uint32_t generation = module.generation();
  LogFilter filter;
  // Only these two kinds are logged, and the clear drops what the first start left, so the
  // positions found below belong to the rebalance alone.
  filter.kinds = LogFilter::bit(EventKind::PortTransfer) | LogFilter::bit(EventKind::Download);
  module.sim().setLogFilter(filter);
  module.sim().clearLog();

  ASSERT_EQ(module.rebalance(), STATUS_SUCCESS);
  EXPECT_EQ(module.level(), 13);
  EXPECT_EQ(module.savedStatus(), 0);
  EXPECT_GT(module.generation(), generation);
  EXPECT_EQ(module.propertyCount(), 4u) << "the list is rebuilt, never appended to";
  EXPECT_EQ(module.properties().at("serialNumber"), "B07");
  EXPECT_EQ(module.properties().at("pxiGeographicAddress"), "7");

  const auto events = module.sim().log();
  // The first write, not read, of a port transfer with bit 0 set.
  const std::size_t enable = find(events, 0, [](const Event& e) {
    return e.kind == EventKind::PortTransfer && !e.isRead && (e.value & 1) != 0;
  });
  const std::size_t download = find(events, 0, [](const Event& e) {
    return e.kind == EventKind::Download && e.text.rfind("start", 0) == 0;
  });
  // The download has to exist before the order means anything. If only the enable is missing, its
  // index is the log's size and the comparison below fails as well.
  ASSERT_LT(download, events.size());
  EXPECT_LT(enable, download) << "the configured FPGA's port is enabled before the new download";
}

TEST(DeviceLifecycle, QuiescesLeaveLevelZeroUntilResumeAndARefusedQuiesceChangesNothing) {
  Module module({kTK21, 8, "", {}, 0xB08});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  ASSERT_EQ(module.level(), 13);
  qozr9_driver::ZR9Device& device = module.device();
  nQOAPAL000::tRequest request;
  // Taken before the refused call, so the exact count further down also shows that the refusal
  // added nothing.
  const std::uint32_t generation = module.generation();

  // An open handle and the refuse flag: nothing happens.
  NTSTATUS opened = STATUS_UNSUCCESSFUL;
  PFILE_OBJECT file = kernel::openFile(module.pdo(), u"\\00", FILE_READ_ACCESS, opened);
  ASSERT_EQ(opened, STATUS_SUCCESS);
  EXPECT_FALSE(device.quiesce(request, nQOAPAL000::tDeviceCore::kQuiesceStop, true));
  EXPECT_EQ(module.level(), 13);
  EXPECT_EQ(module.savedStatus(), 0);
  EXPECT_EQ(module.generation(), generation);
  EXPECT_EQ(device.runState(), nQOAPAL000::tDeviceCore::kRunning);
  kernel::closeFileHandle(file);

  EXPECT_TRUE(device.quiesce(request, nQOAPAL000::tDeviceCore::kQuiescePower, false));
  EXPECT_TRUE(device.quiesce(request, nQOAPAL000::tDeviceCore::kQuiescePower, false));
  EXPECT_EQ(module.level(), 0);
  EXPECT_EQ(module.savedStatus(), code(0xBFFA50BC));
  // One step for each of the two accepted calls: a quiesce of a device already at level 0 still
  // returns true and still moves the generation on.
  EXPECT_EQ(module.generation(), generation + 2);
  EXPECT_EQ(device.helper(), nullptr);

  // Resume alone brings the device back to level 13, with no start request in between. Until then
  // helper() is null and must not be used.
  device.resume(request);
  EXPECT_EQ(module.level(), 13);
  EXPECT_EQ(module.savedStatus(), 0);
  EXPECT_EQ(device.runState(), nQOAPAL000::tDeviceCore::kRunning);
}

// Sleep quiesces (the helper goes), wake resumes (a new one is built); nothing is published again.
TEST(DeviceLifecycle, APowerCycleRebuildsTheHelper) {
  Module module({kTK21, 15, "", {}, 0xB15});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  const std::uint32_t generation = module.generation();
  // This goes through the power requests of the stack instead of calling the device. Level 0 is
  // expected as soon as the sleep request returns, whereas the wake is polled because the rebuild
  // may finish after its request does.
  ASSERT_EQ(kernel::sendSystemPower(module.pdo(), PowerSystemSleeping3), STATUS_SUCCESS);
  EXPECT_EQ(module.level(), 0);
  EXPECT_EQ(module.savedStatus(), code(0xBFFA50BC));
  ASSERT_EQ(kernel::sendSystemPower(module.pdo(), PowerSystemWorking), STATUS_SUCCESS);
  ASSERT_TRUE(eventually([&] { return module.level() == 13; }));
  EXPECT_EQ(module.savedStatus(), 0);
  EXPECT_GT(module.generation(), generation);
  EXPECT_EQ(module.propertyCount(), 4u);
}

TEST(DeviceLifecycle, AModuleWithoutGeographicAddressPublishesAllOnesAndCompletes) {
  // The missing address must not hold the setup back: the start succeeds, level 13 is reached and
  // 0xFFFFFFFF is published in its place.
  Module module({kTK21, 9, "geo=missing", {}, 0xB09});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  EXPECT_EQ(module.level(), 13);
  EXPECT_EQ(module.savedStatus(), 0);
  EXPECT_EQ(module.properties().at("pxiGeographicAddress"), "4294967295");
}

TEST(DeviceLifecycle, AFixedI2CBusPublishesTheSerialAndModelAfterARebalance) {
  Module module({kTK21, 10, "i2c-busy-reads=stuck", {}, 0xC0FFEE});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  // Start returns success although the setup stopped at level 3, so the status alone doesn't show
  // a complete module; that is why these tests check the level too. The serial and model name hold
  // placeholders meanwhile.
  EXPECT_EQ(module.level(), 3);
  EXPECT_EQ(module.properties().at("serialNumber"), "FFFFFFFF");
  EXPECT_EQ(module.properties().at("modelName"), "QO Unconfigured ZR9 Switch");
  // The fault is lifted on the same module, so the rebalance has to replace the placeholders. A
  // count of four at the end shows that the new values did not join the old ones.
  module.sim().setFaults("i2c-busy-reads=0");
  ASSERT_EQ(module.rebalance(), STATUS_SUCCESS);
  EXPECT_EQ(module.level(), 13);
  EXPECT_EQ(module.properties().at("serialNumber"), "C0FFEE");
  EXPECT_EQ(module.properties().at("modelName"), "QO PXIe-TK21");
  EXPECT_EQ(module.propertyCount(), 4u);
}

// Relays closed behind the driver's back are opened by the next start's relay initialisation,
// each counting one more change; relays that were open do not move.
TEST(DeviceLifecycle, TheRelayInitialisationOfARestartOpensExactlyTheClosedRelays) {
  Module module({kTK31, 11, "", {}, 0xB11});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  ASSERT_EQ(module.level(), 13);
  ASSERT_EQ(module.savedStatus(), 0);
  constexpr std::uint16_t kRelays = 1024;
  std::vector<std::uint32_t> before(kRelays);
  for (std::uint16_t r = 0; r < kRelays; ++r) {
    ASSERT_FALSE(module.contactClosed(r)) << r;
    before[r] = module.relayCount(r);
  }
  // Zero for each relay also means that the first start's initialisation moved none of them, as
  // they were open already.
  EXPECT_EQ(*std::max_element(before.begin(), before.end()), 0u) << "a new module's latching relays start open";

  // Group 0 position 0 and group 2 position 3 get code 01, then a marker ends the group words.
  constexpr std::uint32_t kSourceStream = 0x22100;
  // The low byte holds four two-bit codes, position 0 lowest: FD is 11 11 11 01 and 7F is 01 11 11
  // 11, so one position in each gets 01 and the others 11. The byte above is the group, 0 and then
  // 2.
  for (std::uint32_t word : {0x040000FDu, 0x08000000u, 0x0400027Fu, 0x08000000u}) {
    module.sim().writeBar0(kSourceStream, 4, word);
  }
  std::set<std::uint16_t> closed;
  // The set is rebuilt on each pass, and the test learns the relay numbers from it instead of
  // assuming them. It waits for exactly two, so a third closed relay would fail here.
  ASSERT_TRUE(eventually([&] {
    module.sim().readBar0(0x24000, 4);  // the engine carries out what fell due at an access
    closed.clear();
    for (std::uint16_t r = 0; r < kRelays; ++r) {
      if (module.contactClosed(r)) closed.insert(r);
    }
    return closed.size() == 2;
  })) << closed.size();
  // Taken after the two closures, so their own changes are already in these counts and only the
  // restart's are measured below.
  std::vector<std::uint32_t> moved(kRelays);
  for (std::uint16_t r = 0; r < kRelays; ++r) moved[r] = module.relayCount(r);

  ASSERT_EQ(module.rebalance(), STATUS_SUCCESS);
  EXPECT_EQ(module.level(), 13);
  EXPECT_EQ(module.savedStatus(), 0);
  for (std::uint16_t r = 0; r < kRelays; ++r) {
    EXPECT_FALSE(module.contactClosed(r)) << r;
    // A relay that was closed with a count of 1 must end at 2, and one that was open at 0 must
    // still be at 0. Opening all relays regardless would fail on the second kind.
    EXPECT_EQ(module.relayCount(r), moved[r] + (closed.contains(r) ? 1u : 0u)) << r;
  }
}

// The device is added but never started, hence level 1. The fields absent from the id read as 0,
// while bus 3 and device 12 come from the bus position that Module gives the physical device, not
// from the id.
TEST(DriverEntry, AHardwareIdWithoutSubsystemOrRevisionStillCreatesTheDevice) {
  Module module({kTK21, 12, "", "PCI\\VEN_1A51&DEV_7A21", 0xB12});
  ASSERT_EQ(module.added(), STATUS_SUCCESS);
  const nQOAPAL000::tPCIDeviceInfo& info = module.device().info();
  EXPECT_EQ(info.vendorId, 0x1A51);
  EXPECT_EQ(info.deviceId, 0x7A21);
  EXPECT_EQ(info.subsystemId, 0);
  EXPECT_EQ(info.subsystemVendorId, 0);
  EXPECT_EQ(info.revision, 0);
  EXPECT_EQ(info.busNumber, 3);
  EXPECT_EQ(info.deviceNumber, 12);
  EXPECT_EQ(module.level(), 1);
}

// The mapping request is served by the device; the same function with direct transfer never
// reaches it.
TEST(DriverEntry, AControlCodeWithAnotherTransferMethodIsRefusedBeforeTheDevice) {
  Module module({kTK21, 13, "", {}, 0xB13});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  NTSTATUS opened = STATUS_UNSUCCESSFUL;
  // The code 0x22FC00 has both of its access bits, 14 and 15, set, so the handle is opened for
  // reading and writing.
  PFILE_OBJECT file = kernel::openFile(module.pdo(), u"\\00", FILE_READ_ACCESS | FILE_WRITE_ACCESS, opened);
  ASSERT_EQ(opened, STATUS_SUCCESS);
  const std::uint8_t tooShort[4] = {};
  const auto buffered = kernel::deviceControl(file, 0x22FC00, tooShort, sizeof tooShort, 0);
  // The input is too short on purpose: the device may turn it down, and a status other than "not
  // supported" is the sign that the request got that far.
  EXPECT_NE(buffered.status, STATUS_NOT_SUPPORTED);
  // The low two bits of a control code are the transfer method. Buffered is 0, so 0x22FC01 to
  // 0x22FC03 are the same function with the other three.
  for (ULONG method = 1; method <= 3; ++method) {
    const auto refused = kernel::deviceControl(file, 0x22FC00 | method, tooShort, sizeof tooShort, 0);
    EXPECT_EQ(refused.status, STATUS_NOT_SUPPORTED) << method;
    EXPECT_EQ(refused.information, 0u);
  }
  kernel::closeFileHandle(file);
}

TEST(DriverEntry, RemovalDetachesAndDestroysTheDeviceAndLeavesNothingBehind) {
  {
    // The model's record is made at the first start and lives as long as the driver.
    Module warm({kTK21, 14, "", {}, 0xB14});
    ASSERT_EQ(warm.start(), STATUS_SUCCESS);
  }
  // Counted after the warm module has been removed by its destructor, so the record that outlives
  // a device is in the baseline and doesn't pass for a leak.
  const auto pool = kernel::livePoolAllocations().size();
  PDEVICE_OBJECT pdo = nullptr;
  {
    Module module({kTK21, 14, "", {}, 0xB14});
    ASSERT_EQ(module.start(), STATUS_SUCCESS);
    ASSERT_EQ(module.level(), 13);
    pdo = module.pdo();
    // Removal is explicit because the checks need the physical device, which the destructor
    // deletes. They must stay inside this scope.
    EXPECT_EQ(module.remove(), STATUS_SUCCESS);
    EXPECT_EQ(kernel::topOfStack(pdo), pdo) << "detached";
    EXPECT_EQ(kernel::livePoolAllocations().size(), pool);
  }
}

}  // namespace
}  // namespace drivertest
