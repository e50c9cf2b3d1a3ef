// Injected module faults through libqozr9: each stops the driver's setup at its step, and a
// client's self-test, session open and reset fail with that step's code; the host's log names
// the level the setup reached, and the temperature still answers where the sensor was set up.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "module_proxy.h"

namespace e2e {
namespace {

struct Fault {
  ModuleSpec module;
  int level;
  const char* levelName;
  std::int32_t code;
  // What a reset answers when it differs: the library refuses to reset a module of no model
  // (0xBFFA5045) before it asks the driver.
  std::int32_t resetCode = 0;
};

// The fault table of the setup sequence, one module per slot.
std::vector<Fault> faultTable() {
  const auto tk21 = [](std::uint32_t slot, const char* faults) {
    return ModuleSpec{"TK21", slot, "f" + std::to_string(slot), faults, "", "", ""};
  };
  ModuleSpec unconfigured{"", 11, "f11", "", "0x7A00", "", ""};
  return {
      {tk21(2, "bar0-size=0x20000"), 1, "None", -52006},
      {tk21(3, "i2c-busy-reads=stuck"), 3, "QuillRegisterMapsCreated", code(0xBFFA8076)},
      {tk21(4, "chip-signature"), 5, "QuillStorageMapsCreated", code(0xBFFA5081)},
      {tk21(5, "download=fifo-never-ready"), 6, "BrakmoSignatureRead", code(0xBFFA807F)},
      {tk21(6, "download=never-configures"), 6, "BrakmoSignatureRead", code(0xBFFA807C)},
      {tk21(7, "rail-stuck"), 8, "ZR9RegisterMapsCreated", code(0xBFFA508C)},
      {tk21(8, "flash-id=BE:49"), 8, "ZR9RegisterMapsCreated", code(0xBFFA5087)},
      {tk21(9, "fpga-signature"), 8, "ZR9RegisterMapsCreated", code(0xBFFA5082)},
      {tk21(10, "fault-flag=12"), 8, "ZR9RegisterMapsCreated", code(0xBFFA5092)},
      {unconfigured, 10, "ZR9StorageMapsCreated", code(0xBFFA50B1), code(0xBFFA5045)},
      {tk21(12, "enum-stuck"), 11, "ZR9CapabilitiesFound", code(0xBFFA508A)},
      {tk21(13, "selfcheck-zero"), 11, "ZR9CapabilitiesFound", code(0xBFFA509C)},
  };
}

TEST(SetupFaults, EachStopsItsModuleAtItsLevelAndEveryClientCallReportsItsCode) {
  const auto faults = faultTable();
  std::vector<ModuleSpec> modules;
  for (const auto& f : faults) modules.push_back(f.module);
  ModuleHost host(modules, 60);

  // Self-test and session open replay the saved status without touching the module.
  for (const auto& f : faults) {
    SCOPED_TRACE(f.module.text());
    const std::string path = host.path(f.module.slot);
    const std::size_t logLength = host.log().size();
    EXPECT_EQ(qozr9_sessionless_selfTest(path.c_str(), nullptr), f.code) << lastError();
    const std::string expected = "Actual setup level:   " + std::string(f.levelName) + " (" +
                                 std::to_string(f.level + 1) + ")";
    EXPECT_NE(host.logSince(logLength).find(expected), std::string::npos) << host.logSince(logLength);
    std::uint64_t session = 0;
    const std::int32_t opened = qozr9_openSession(path.c_str(), &session, nullptr);
    EXPECT_LT(opened, 0) << "a session opened on a module below Complete";
    if (opened >= 0) qozr9_closeSession(session, nullptr);
    lastError();
  }

  // The temperature sensor belongs to the timing chip's controllers: it answers from level 4 on.
  for (const auto& f : faults) {
    if (f.level < 4) continue;
    SCOPED_TRACE(f.module.text());
    auto proxy = openModule(host.path(f.module.slot));
    ASSERT_NE(proxy, nullptr);
    nQOAPALS100::tStatus status;
    const std::uint32_t raw = proxy->readTemperature(status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(raw, 6400u) << "25.0 degrees Celsius";
  }

  // A reset builds the setup again and meets the same fault; the modules reset side by side.
  std::vector<std::thread> resets;
  for (const auto& f : faults) {
    resets.emplace_back([&host, &f] {
      SCOPED_TRACE(f.module.text());
      const std::string path = host.path(f.module.slot);
      EXPECT_EQ(qozr9_sessionless_reset(path.c_str(), "TK21/2-Wire 4x64 Matrix", nullptr),
                f.resetCode != 0 ? f.resetCode : f.code);
    });
  }
  for (auto& reset : resets) reset.join();
  lastError();
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

// A relay initialisation that fails leaves the module Complete: the operations are open, and only
// the reset that ran it reports the failure.
TEST(SetupFaults, AStuckCommandFifoFailsTheResetButLeavesTheModuleOpen) {
  ModuleHost host({{"TK31", 2, "f31", "fifo-stuck", "", "", ""}}, 30);
  const std::string path = host.path(2);
  EXPECT_EQ(qozr9_sessionless_selfTest(path.c_str(), nullptr), 0) << lastError();
  EXPECT_EQ(qozr9_sessionless_reset(path.c_str(), "TK31/Quad 4x1 Mux", nullptr), code(0xBFFA5097)) << lastError();
  host.process().kill();  // the stuck engine would hold up an orderly removal
}

}  // namespace
}  // namespace e2e
