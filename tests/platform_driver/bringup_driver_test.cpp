// A bring-up driver in the device host attaches to simulated modules; clients reach their
// registers by name through the generated request proxy over the device transport.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zr9/identity.h>

#include "bringup_driver_protocol.h"
#include "bringup_test_support.h"
#include "device_test_support.h"
#include "platform_test_support.h"

extern char** environ;

namespace {

using bringup_test::ModuleProxy;
using bringup_test::readByName;
using devhost_test::HostProcess;
using platform_test::hardwareValues;

constexpr std::int32_t kNotSupported = -52002;
constexpr std::int32_t kNoSuchName = -240024;
constexpr std::int32_t kBareName = -240023;
constexpr const char* kBrakmo = "Brakmo_Ver6.1.0f0";
constexpr const char* kBase = "ZR9BaseRegMap_Ver18.1.0f0";
constexpr std::uint32_t kWholeRead = 0xC0000000;
constexpr std::uint32_t kWholeWrite = 0x80000000;

const std::vector<std::string> kChipMaps = {"SwitchedBrakmoBimRegMap", "Brakmo", "BrakmoI2C", "IsolationPortRegMap",
                                            "BrakmoConfigPortWindow", "BrakmoConfigPortSPI", "BrakmoConfigPortI2C",
                                            "DO"};
const std::vector<std::string> kFpgaMaps = {"ZR9BaseRegMap", "ZR9ThreadRegisterMap", "ZR9SlotRegisterMap",
                                            "ZR9SlotRamRegisterMap", "ArdentQuillSourceStreams"};

std::vector<std::string> allMaps() {
  std::vector<std::string> names = kChipMaps;
  names.insert(names.end(), kFpgaMaps.begin(), kFpgaMaps.end());
  return names;
}

// An open proxy on the one module of a host (the first path when there are several).
struct Client {
  ModuleProxy proxy;
  explicit Client(const std::string& path) {
    nQOAPALS100::tStatus status;
    proxy.open(path.c_str(), status);
    EXPECT_EQ(status.code, 0) << path;
  }
  ~Client() { proxy.close(); }

  std::vector<std::string> entries(std::int32_t* code = nullptr) {
    nQOAPALS100::tStatus status;
    const std::uint64_t count = proxy.getRegisterMapCount(status);
    std::vector<char> buffer(count * 64 + 64, '\x7F');
    if (status.isNotFatal() && count > 0) proxy.getRegisterMapNames(buffer.data(), status);
    if (code != nullptr) *code = status.code;
    std::vector<std::string> names;
    for (std::uint64_t i = 0; status.isNotFatal() && i < count; ++i) names.emplace_back(&buffer[i * 64]);
    EXPECT_EQ(buffer[count * 64], '\x7F') << "written past the entries";
    return names;
  }
  std::string tabList() {
    nQOAPALS100::tStatus status;
    const std::uint64_t size = proxy.getRegisterMapNameListSize(status);
    std::vector<char> buffer(size + 1, '\0');
    proxy.getRegisterMapNameList(buffer.data(), status);
    EXPECT_EQ(status.code, 0);
    return std::string(buffer.data());
  }
  bringup_driver::SetupState setupState() {
    bringup_driver::SetupState state{1, 99};
    nQOAPALS100::tStatus status;
    proxy.ioctl(bringup_driver::kSetupState, nullptr, 0, &state, sizeof state, status);
    EXPECT_EQ(status.code, 0);
    return state;
  }
};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : "\t") + n;
  return text;
}

std::string onlyPath() {
  const auto paths = devhost_test::interfacePaths();
  EXPECT_EQ(paths.size(), 1u);
  return paths.empty() ? std::string() : paths.front();
}

// The instance id of a TK21 module at the slot (device 0x7A21 of the module's vendor).
std::string tk21Instance(std::uint32_t slot) {
  char text[96];
  std::snprintf(text, sizeof text, "PCI\\VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01\\5&1A510001&0&%02X", slot * 8);
  return text;
}

TEST(BringUpDriver, TwoModulesListTheirMapsInRegistrationOrder) {
  HostProcess host({"model=TK21,chassis=1,slot=5", "model=TK33,chassis=1,slot=6"});
  const auto paths = devhost_test::interfacePaths();
  ASSERT_EQ(paths.size(), 2u);
  for (const auto& path : paths) {
    Client client(path);
    std::int32_t code = 1;
    EXPECT_EQ(client.entries(&code), allMaps()) << path;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(client.tabList(), joined(allMaps()));
    const auto state = client.setupState();
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.level, 8u);
  }
  EXPECT_EQ(host.stop(), 0);
}

TEST(BringUpDriver, SignaturesByVersionedName) {
  HostProcess host({"model=TK21,chassis=1,slot=5"});
  Client client(onlyPath());
  std::uint32_t value = 0;
  EXPECT_EQ(readByName(client.proxy, kBrakmo, kWholeRead, &value), 0);
  EXPECT_EQ(value, zr9::kBusInterfaceChipSignature);
  EXPECT_EQ(readByName(client.proxy, kBase, kWholeWrite, &value), 0);
  EXPECT_EQ(value, zr9::kFpgaDesignSignature);

  struct Case {
    const char* name;
    std::int32_t code;
  };
  for (const Case& c : {Case{"Brakmo", kBareName}, Case{"ZR9BaseRegMap", kBareName}, Case{"NoSuchMap_Ver1.0.0f0", kNoSuchName}}) {
    EXPECT_EQ(readByName(client.proxy, c.name, kWholeRead, nullptr), c.code) << c.name;
  }
  // Outside the two groups every request of the table is refused.
  nQOAPALS100::tStatus status;
  client.proxy.getSettlingTime(status);
  EXPECT_EQ(status.code, kNotSupported);
  nQOAPALS100::tStatus storage;
  client.proxy.getStorageMapCount(storage);
  EXPECT_EQ(storage.code, kNotSupported);
  EXPECT_EQ(host.stop(), 0);
}

TEST(BringUpDriver, WritesReachTheModuleAndFieldsAreDescribed) {
  HostProcess host({"model=TK21,chassis=1,slot=5,serial=B005"});
  Client client(onlyPath());
  nQOAPALS100::tStatus status;
  client.proxy.writeRegister("DO_Ver18.1.0f0", 14, 0x80000004, 0x2A, true, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(host.control("log B005 1").find("w32 0x000204B0 0x0000002A"), std::string::npos) << host.control("log B005 3");
  client.proxy.flushRegisterMap("ZR9SlotRamRegisterMap_Ver18.1.0f0", 33, true, status);
  EXPECT_EQ(status.code, 0);
  // The forced flush writes every slot-RAM register; the last one is the high block's end.
  const std::string tail = host.control("log B005 1");
  EXPECT_NE(tail.find("w32 0x00028FFC"), std::string::npos) << tail;

  std::uint32_t count = 8;
  std::array<std::uint8_t, 8> classes{};
  std::array<std::uint64_t, 8> masks{};
  client.proxy.getRegisterFieldInfo("DO_Ver18.1.0f0", 14, 0x80000000, count, classes.data(), masks.data(), status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(masks[0], 1u);
  EXPECT_EQ(masks[1], 2u);
  EXPECT_EQ(masks[2], 4u);
  EXPECT_EQ(host.stop(), 0);
}

TEST(BringUpDriver, PublishesTheGeographicAddressAndBusProperties) {
  HostProcess host({"model=TK21,chassis=1,slot=5"});
  const auto device = hardwareValues(tk21Instance(5), "DeviceProperties");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->at("pxiGeographicAddress"), 5u);
  const auto bus = hardwareValues(tk21Instance(5), "BusProperties");
  ASSERT_TRUE(bus.has_value());
  EXPECT_EQ(bus->size(), 14u);
  EXPECT_EQ(host.stop(), 0);
}

// A module whose setup stops early still starts: its interface is enabled and the setup's
// failure is what the setup-state request and the requests by name answer.
TEST(BringUpDriver, SetupFailuresLeaveAStartedModule) {
  struct Case {
    const char* faults;
    std::int32_t status;
    std::uint32_t level;
    std::size_t maps;       // listed register maps
    std::int32_t fpgaRead;  // reading the FPGA's signature by name
    DWORD geographicAddress;
  };
  const Case cases[] = {
      {"chip-signature", static_cast<std::int32_t>(0xBFFA5081u), 3, 8, kNoSuchName, 5},
      {"download=never-configures", static_cast<std::int32_t>(0xBFFA807Cu), 6, 8, kNoSuchName, 5},
      {"geo=missing", 0, 8, 13, 0, 0xFFFFFFFF},
      {"bar0-size=0x20000", -52006, 1, 0, -52006, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    HostProcess host({std::string("model=TK21,chassis=1,slot=5,faults=") + c.faults});
    Client client(onlyPath());
    const auto state = client.setupState();
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.level, c.level);
    std::int32_t listed = 1;
    const auto names = client.entries(&listed);
    if (c.maps == 0) {
      EXPECT_EQ(listed, c.status);
    } else {
      const auto all = allMaps();
      EXPECT_EQ(names, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(c.maps)));
    }
    EXPECT_EQ(readByName(client.proxy, kBase, kWholeWrite, nullptr), c.fpgaRead);
    const auto device = hardwareValues(tk21Instance(5), "DeviceProperties");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->at("pxiGeographicAddress"), c.geographicAddress);
    EXPECT_EQ(host.stop(), 0);
  }
}

// The module keeps its configured FPGA across a stop: the next start's download begins with the
// enable step, and the setup completes again.
TEST(BringUpDriver, RebalanceRunsTheSetupAgainWithTheEnableStep) {
  HostProcess host({"model=TK21,chassis=1,slot=5,serial=B005"});
  bool ok = false;
  host.control("rebalance B005", &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(devhost_test::eventually([] { return devhost_test::interfacePaths().size() == 1; }));
  Client client(onlyPath());
  const auto state = client.setupState();
  EXPECT_EQ(state.status, 0);
  EXPECT_EQ(state.level, 8u);
  std::uint32_t value = 0;
  EXPECT_EQ(readByName(client.proxy, kBase, kWholeWrite, &value), 0);
  EXPECT_EQ(value, zr9::kFpgaDesignSignature);
  EXPECT_EQ(host.stop(), 0);
}

// Client processes reading by name until told how many times; SIGKILL may end one early.
struct ClientProcess {
  pid_t pid = -1;
  int output = -1;
  ClientProcess(const std::string& path, const std::string& map, std::uint32_t id, unsigned count) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string idText = std::to_string(id), countText = std::to_string(count);
    const char* argv[] = {BRINGUP_CLIENT, path.c_str(), map.c_str(), idText.c_str(), countText.c_str(), nullptr};
    posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output = fds[0];
  }
  // One that a failed check left running goes with the test.
  ~ClientProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      finish();
    }
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;
  // The whole output once the process ended, and its exit status (-1 when killed).
  std::pair<std::string, int> finish() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(output, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(output);
    output = -1;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // Reads the output up to and with the line (false when the process ended before it): "started"
  // comes once the module is open, "working" once the first read is done.
  bool waitForLine(const std::string& wanted) {
    std::string line;
    char c = 0;
    while (read(output, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
      } else if (line == wanted) {
        return true;
      } else {
        line.clear();
      }
    }
    return false;
  }
};

TEST(BringUpDriver, ConcurrentClientsAndAKilledOne) {
  HostProcess host({"model=TK21,chassis=1,slot=5"});
  const std::string path = onlyPath();
  {
    // One map from both, then different maps.
    ClientProcess a(path, kBase, kWholeWrite, 500), b(path, kBase, kWholeWrite, 500);
    ClientProcess c(path, kBrakmo, kWholeRead, 500), d(path, "ZR9ThreadRegisterMap_Ver18.1.0f0", kWholeWrite, 500);
    for (ClientProcess* p : {&a, &b, &c, &d}) {
      const auto [text, code] = p->finish();
      EXPECT_EQ(code, 0) << text;
      EXPECT_NE(text.find("failures 0\ndone"), std::string::npos) << text;
    }
  }
  // A client killed in the middle of its requests leaves no map's mutex held.
  ClientProcess victim(path, kBase, kWholeWrite, 0);
  ASSERT_TRUE(victim.waitForLine("working"));
  ClientProcess survivor(path, kBase, kWholeWrite, 1000);
  ASSERT_TRUE(survivor.waitForLine("working"));  // both read now
  kill(victim.pid, SIGKILL);
  EXPECT_EQ(victim.finish().second, -1);
  const auto [text, code] = survivor.finish();
  EXPECT_EQ(code, 0) << text;
  Client after(path);
  EXPECT_EQ(readByName(after.proxy, kBase, kWholeWrite, nullptr), 0);
  EXPECT_EQ(host.stop(), 0);
}

TEST(BringUpDriver, SurpriseRemovalEndsEnumerationAndOpens) {
  HostProcess host({"model=TK21,chassis=1,slot=5,serial=B005"});
  const std::string path = onlyPath();
  {
    Client client(path);
    EXPECT_EQ(readByName(client.proxy, kBrakmo, kWholeRead, nullptr), 0);
  }
  bool ok = false;
  host.control("surprise-remove B005", &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(devhost_test::eventually([] { return devhost_test::interfacePaths().empty(); }));
  ModuleProxy proxy;
  nQOAPALS100::tStatus status;
  proxy.open(path.c_str(), status);
  EXPECT_TRUE(status.isFatal());
  // No pool leak, I/O mapping or bus-interface reference left: the host exits with 0.
  EXPECT_EQ(host.stop(), 0);
}

}  // namespace
