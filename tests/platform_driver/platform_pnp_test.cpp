// Plug and play, power, publication and the PCI description of the platform test driver, through
// the device host's plug-and-play and power commands and client processes.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "device_test_support.h"
#include "platform_driver_protocol.h"
#include "platform_test_support.h"

namespace {

using namespace platform_driver;
using devhost_test::eventually;
using devhost_test::HostProcess;
using platform_test::pathsOf;
using platform_test::request;

constexpr std::uint32_t kBar0SizeMask = 0xFFFC0000;  // a 256 KiB BAR0

std::string moduleText(std::uint32_t slot, const std::string& faults = {}) {
  std::string text = "model=TK21,chassis=1,slot=" + std::to_string(slot) + ",serial=" + std::to_string(20 + slot);
  if (!faults.empty()) text += ",faults=" + faults;
  return text;
}

std::string instanceOf(std::uint32_t slot) {
  char text[96];
  std::snprintf(text, sizeof text, "PCI\\VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01\\5&1A510001&0&%02X", slot * 8);
  return text;
}

// The test interface of the module in that slot, or "" when it is not enabled.
std::string testPathOf(std::uint32_t slot) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "&0&%02X#", slot * 8);
  for (const auto& path : pathsOf(kTestInterfaceClass)) {
    if (path.find(tail) != std::string::npos) return path;
  }
  return {};
}

Description describe(std::uint32_t slot) {
  Description description{};
  HANDLE handle = devhost_test::openDevice(testPathOf(slot));
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "slot " << slot;
  if (handle == INVALID_HANDLE_VALUE) return description;
  const auto answer = request(handle, kDescribe, nullptr, 0, sizeof(Description));
  EXPECT_TRUE(answer.ok);
  if (answer.output.size() == sizeof description) std::memcpy(&description, answer.output.data(), sizeof description);
  CloseHandle(handle);
  return description;
}

// The DWORD values of a subkey of the slot's device's hardware key; nullopt when the subkey does
// not exist.
std::optional<std::map<std::string, DWORD>> hardwareValues(std::uint32_t slot, const char* subkey) {
  return platform_test::hardwareValues(instanceOf(slot), subkey);
}

Stats statsOf(HANDLE handle) {
  Stats stats{};
  const auto answer = request(handle, kStats, nullptr, 0, sizeof(Stats));
  if (answer.output.size() == sizeof stats) std::memcpy(&stats, answer.output.data(), sizeof stats);
  return stats;
}

TEST(PlatformPnp, QueriesAreRefusedWhileOpenAndRebalanceRestartsWithFreshResources) {
  HostProcess host({moduleText(2)});
  const Description first = describe(2);
  HANDLE open = devhost_test::openDevice(testPathOf(2));
  ASSERT_NE(open, INVALID_HANDLE_VALUE);

  // Refused while a handle is open, and nothing changes: no stop, no resume after the cancel.
  for (const char* command : {"rebalance 22", "remove 22"}) {
    bool ok = true;
    const std::string answer = host.control(command, &ok);
    EXPECT_FALSE(ok) << command;
    EXPECT_NE(answer.find("0xC00000A3"), std::string::npos) << answer;
  }
  EXPECT_EQ(statsOf(open).runState, 2u);
  const Description refused = describe(2);
  EXPECT_EQ(refused.starts, 1u);
  EXPECT_EQ(refused.stops, 0u);
  EXPECT_EQ(refused.resumes, 0u);
  EXPECT_EQ(refused.pnpState, 1u);
  ASSERT_EQ(hardwareValues(2, "DeviceProperties").value_or(std::map<std::string, DWORD>{})["startCount"], 1u);
  CloseHandle(open);

  // After the last close: query-stop, stop (resources released), start again (not resume).
  // The host sees the close a moment later; a refused query changes nothing, so asking again is safe.
  bool ok = false;
  std::string answer;
  EXPECT_TRUE(eventually([&] { return answer = host.control("rebalance 22", &ok), ok; }));
  EXPECT_EQ(answer, "rebalanced " + instanceOf(2));
  const Description again = describe(2);
  EXPECT_EQ(again.starts, 2u);
  EXPECT_EQ(again.stops, 1u);
  EXPECT_EQ(again.releases, 1u);
  EXPECT_EQ(again.resumes, 0u);
  EXPECT_EQ(again.pnpState, 1u);
  EXPECT_EQ(again.memoryCount, 1u);  // decoded afresh, not added to the last start's ranges
  EXPECT_EQ(again.memory[0].start, first.memory[0].start);
  EXPECT_EQ(again.bars[0][1], kBar0SizeMask);
  EXPECT_EQ(again.busInterfaceReferences, 0u);
  const auto device = hardwareValues(2, "DeviceProperties");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->at("startCount"), 2u);
  EXPECT_EQ(device->size(), 3u);  // rebuilt from empty, not appended to
  EXPECT_EQ(hardwareValues(2, "BusProperties").value_or(std::map<std::string, DWORD>{}).size(), 14u);

  // Removal now succeeds and the interfaces go.
  EXPECT_TRUE(eventually([&] { return answer = host.control("remove 22", &ok), ok; }));
  EXPECT_EQ(answer, "removed");
  EXPECT_TRUE(eventually([] { return testPathOf(2).empty(); }));
  EXPECT_EQ(host.stop(), 0) << host.log();
}

struct BusCase {
  std::uint32_t slot;
  const char* faults;
  std::size_t values;
  DWORD subType;
};

TEST(PlatformPnp, BusPropertiesAndTheDescriptionFollowTheModule) {
  const BusCase cases[] = {
      {2, "", 14, 0x70636965},
      {3, "pci-capabilities=no-pcie", 10, 0x20706369},
      {4, "pci-capabilities=probe", 14, 0x70636965},    // found by the probe at 0x0F * 4
      {5, "pci-capabilities=cycle", 10, 0x20706369},    // a self-pointing list ends the search
      {6, "pcie-link=3:8:2:4", 14, 0x70636965},
  };
  std::vector<std::string> modules;
  for (const auto& c : cases) modules.push_back(moduleText(c.slot, c.faults));
  HostProcess host(modules);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    const Description d = describe(c.slot);
    const auto bus = hardwareValues(c.slot, "BusProperties");
    ASSERT_TRUE(bus.has_value());
    EXPECT_EQ(bus->size(), c.values);
    const std::map<std::string, DWORD> expected = {
        {"busType", 0x20706369}, {"busSubType", c.subType},      {"pciBusNumber", 1},
        {"pciDeviceNumber", c.slot}, {"pciFunctionNumber", 0}, {"pciVendorID", 0x1A51},
        {"pciDeviceID", 0x7A21}, {"pciSubsystemVendorID", 0x1A51}, {"pciSubsystemID", 0x7A21},
        {"pciRevision", 1}};
    for (const auto& [name, value] : expected) EXPECT_EQ(bus->count(name) ? bus->at(name) : 0xFFFFFFFF, value) << name;
    if (c.values == 14) {
      EXPECT_EQ(bus->at("pcieMaxTransferRate"), d.maxLinkSpeed);
      EXPECT_EQ(bus->at("pcieMaxLinkWidth"), d.maxLinkWidth);
      EXPECT_EQ(bus->at("pcieTransferRate"), d.linkSpeed);
      EXPECT_EQ(bus->at("pcieLinkWidth"), d.linkWidth);
    } else {
      EXPECT_EQ(d.linkWidth, 0u);
      EXPECT_EQ(d.maxLinkWidth, 0u);
    }
    // BAR0 at its assigned address and sized; no other BAR.
    EXPECT_EQ(d.memoryCount, 1u);
    EXPECT_EQ(d.bars[0][0], d.memory[0].start);
    EXPECT_EQ(d.bars[0][1], kBar0SizeMask);
    EXPECT_EQ(d.memory[0].length, 0x40000u);
    for (int bar = 1; bar < 6; ++bar) EXPECT_EQ(d.bars[bar][0] | d.bars[bar][1], 0u) << bar;
    // A message-signalled interrupt, decoded though never connected.
    EXPECT_EQ(d.messageVector, 0xFFFFFFFEu);
    EXPECT_EQ(d.interruptVector, 0x62u);
    EXPECT_EQ(d.listedInterruptLevel, 8u);
    EXPECT_EQ(d.busInterfaceReferences, 0u);
  }
  const Description fast = describe(6);
  EXPECT_EQ(fast.maxLinkSpeed, 3u);
  EXPECT_EQ(fast.maxLinkWidth, 8u);
  EXPECT_EQ(fast.linkSpeed, 2u);
  EXPECT_EQ(fast.linkWidth, 4u);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(PlatformPnp, ResourceListVariantsAreDecodedAsListed) {
  HostProcess host({moduleText(2, "resources=large"), moduleText(3, "resources=large+no-decode-routine"),
                    moduleText(4, "resources=no-translated"), moduleText(5, "resources=many"),
                    moduleText(6, "resources=line-interrupt")});
  const Description large = describe(2);
  EXPECT_EQ(large.memoryCount, 1u);
  EXPECT_EQ(large.memory[0].start, large.bars[0][0]);
  EXPECT_EQ(large.memory[0].length, 0x40000u);
  EXPECT_EQ(describe(3).memoryCount, 0u);  // no routine to decode it: skipped
  const Description untranslated = describe(4);
  EXPECT_EQ(untranslated.memoryCount, 0u);  // without a translated list nothing is decoded
  EXPECT_EQ(untranslated.messageVector, 0u);
  EXPECT_EQ(untranslated.bars[0][1], kBar0SizeMask);  // configuration space is read all the same
  const Description many = describe(5);
  ASSERT_EQ(many.portCount, 1u);
  EXPECT_EQ(many.ports[0].start, 0xD000u);
  EXPECT_EQ(many.ports[0].length, 0x100u);
  ASSERT_EQ(many.memoryCount, 2u);
  EXPECT_EQ(many.memory[0].flags, 0u);
  EXPECT_EQ(many.memory[1].start, 0xFEBF0000u);
  EXPECT_EQ(many.memory[1].flags, 2u);  // shared
  const Description line = describe(6);
  EXPECT_EQ(line.messageVector, 0u);
  EXPECT_EQ(line.interruptFlags, 2u | 4u);  // shared, level-sensitive
  EXPECT_EQ(line.listedInterruptLevel, 11u);
  EXPECT_EQ(line.interruptLevel, 6u);
  EXPECT_EQ(line.interruptVector, 0x71u);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(PlatformPnp, HeaderTypesAndShortConfigurationAccessesDecideTheStart) {
  HostProcess host({moduleText(2, "pci-header-type=0x81")});
  // Type 1: two BARs sized, nothing written beyond BAR1.
  const std::string log = host.control("log 22 400");
  EXPECT_NE(log.find("cw32 0x14 0xFFFFFFFF"), std::string::npos) << log;
  EXPECT_EQ(log.find("cw32 0x18"), std::string::npos) << log;
  EXPECT_EQ(describe(2).bars[0][1], kBar0SizeMask);

  struct Failing {
    std::uint32_t slot;
    const char* faults;
    const char* status;
  } failing[] = {{3, "pci-header-type=0x02", "0xC0000001"},  // -52018 is in no pair
                 {4, "config-short", "0xC000000D"}};        // -52005
  for (const auto& f : failing) {
    SCOPED_TRACE(f.faults);
    bool ok = true;
    const std::string answer = host.control("add " + moduleText(f.slot, f.faults), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(answer.find(f.status), std::string::npos) << answer;
    // Nothing reached the registry and the interfaces stay disabled.
    EXPECT_FALSE(hardwareValues(f.slot, "DeviceProperties").has_value());
    EXPECT_FALSE(hardwareValues(f.slot, "BusProperties").has_value());
    EXPECT_TRUE(testPathOf(f.slot).empty());
  }
  const std::string failedLog = host.control("log 23 400");
  EXPECT_EQ(failedLog.find("cw"), std::string::npos) << failedLog;  // no BAR written
  // Every start gave its bus-interface reference back, the failed ones too.
  EXPECT_EQ(describe(2).busInterfaceReferences, 0u);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(PlatformPnp, SleepHoldsRequestsUntilWakeAndAFailedPowerUpLeavesTheDeviceQuiesced) {
  HostProcess host({moduleText(2)});
  HANDLE test = devhost_test::openDevice(testPathOf(2));
  ASSERT_NE(test, INVALID_HANDLE_VALUE);
  bool ok = false;
  const std::string slept = host.control("power sleep", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(slept.find(instanceOf(2) + " D3"), std::string::npos) << slept;
  EXPECT_EQ(statsOf(test).runState, 1u);  // busy

  auto waiting = std::async(std::launch::async, [&] { return request(test, kHold, std::uint32_t{0xFFFFFFFF}); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  const std::string woke = host.control("power wake", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(woke.find(instanceOf(2) + " D0"), std::string::npos) << woke;
  EXPECT_TRUE(eventually([&] { return statsOf(test).held == 1; }));
  ASSERT_TRUE(request(test, kRelease, nullptr, 0).ok);
  EXPECT_TRUE(waiting.get().ok);
  Description d = describe(2);
  EXPECT_EQ(d.powerDowns, 1u);
  EXPECT_EQ(d.powerUps, 1u);
  EXPECT_EQ(d.resumes, 1u);
  EXPECT_EQ(d.devicePowerState, 1u);  // D0

  // The bus fails the next power-up: the device is no longer present and stays quiesced.
  ASSERT_NE(host.control("faults 22 power-up-fail").find("faults set"), std::string::npos);
  host.control("power sleep", &ok);
  EXPECT_TRUE(ok);
  host.control("power wake", &ok);
  EXPECT_FALSE(ok);
  d = describe(2);
  EXPECT_EQ(d.present, 0u);
  EXPECT_EQ(d.pnpState, 2u);
  EXPECT_EQ(d.resumes, 1u);
  EXPECT_EQ(statsOf(test).runState, 1u);
  CloseHandle(test);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

// Opens in a loop while the host rebalances the module and power-cycles it: every open is served
// or refused cleanly, each plug-and-play and power command completes, and the module ends started
// with nothing leaked. Under the thread sanitizer this is the stress for the host's and the
// platform layer's start and open paths.
TEST(PlatformPnp, OpensDuringRebalancesAndPowerCyclesAreServedOrRefusedCleanly) {
  constexpr int kCycles = 8;
  constexpr int kMaxOpens = 20000;
  constexpr auto kMaxTime = std::chrono::seconds(60);
  HostProcess host({moduleText(2)});
  const std::string path = testPathOf(2);
  ASSERT_FALSE(path.empty());

  std::atomic<bool> done{false};
  auto opener = std::async(std::launch::async, [&] {
    int opened = 0;
    const auto deadline = std::chrono::steady_clock::now() + kMaxTime;
    for (int i = 0; i < kMaxOpens && !done && std::chrono::steady_clock::now() < deadline; ++i) {
      HANDLE handle = devhost_test::openDevice(path);
      if (handle == INVALID_HANDLE_VALUE) continue;  // stopped or asleep: refused, not lost
      ++opened;
      CloseHandle(handle);
    }
    return opened;
  });

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    bool ok = false;
    const std::string answer = host.control("rebalance 22", &ok);
    if (ok) {
      EXPECT_EQ(answer, "rebalanced " + instanceOf(2));
    } else {
      EXPECT_NE(answer.find("refused"), std::string::npos) << answer;  // a handle was open just then
    }
    const std::string slept = host.control("power sleep", &ok);
    EXPECT_TRUE(ok) << slept;
    const std::string woke = host.control("power wake", &ok);
    EXPECT_TRUE(ok) << woke;
  }
  done = true;
  EXPECT_GT(opener.get(), 0);
  // Without the opener, a rebalance goes through.
  bool ok = false;
  std::string answer;
  EXPECT_TRUE(eventually([&] { return answer = host.control("rebalance 22", &ok), ok; })) << answer;
  const Description last = describe(2);
  EXPECT_EQ(last.pnpState, 1u);
  EXPECT_EQ(last.busInterfaceReferences, 0u);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
