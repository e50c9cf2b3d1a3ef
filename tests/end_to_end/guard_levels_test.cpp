// The guard on modules whose setup stopped at each level of the fault table: every request above
// the module's level fails with the code that stopped it, and the host's log names the level the
// request needs and the level the module reached; the requests the level allows are served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "module_proxy.h"
#include "raw_requests.h"

namespace e2e {
namespace {

struct Stopped {
  ModuleSpec module;
  std::uint32_t level;
  const char* levelName;
  std::int32_t code;
};

std::vector<Stopped> stoppedModules() {
  const auto tk21 = [](std::uint32_t slot, const char* faults) {
    return ModuleSpec{"TK21", slot, "9" + std::to_string(slot), faults, "", "", ""};
  };
  return {
      {tk21(3, "i2c-busy-reads=stuck"), 3, "QuillRegisterMapsCreated", code(0xBFFA8076)},
      {tk21(4, "chip-signature"), 5, "QuillStorageMapsCreated", code(0xBFFA5081)},
      {tk21(5, "download=fifo-never-ready"), 6, "BrakmoSignatureRead", code(0xBFFA807F)},
      {tk21(6, "fpga-signature"), 8, "ZR9RegisterMapsCreated", code(0xBFFA5082)},
      {ModuleSpec{"", 7, "97", "", "0x7A00", "", ""}, 10, "ZR9StorageMapsCreated", code(0xBFFA50B1)},
      {tk21(8, "enum-stuck"), 11, "ZR9CapabilitiesFound", code(0xBFFA508A)},
  };
}

std::string levelLine(const char* which, const char* name, std::uint32_t level) {
  return std::string(which) + name + " (" + std::to_string(level + 1) + ")";
}

TEST(GuardLevels, EveryRequestAboveTheModulesLevelFailsWithItsCodeAndTheLogNamesBothLevels) {
  const auto stopped = stoppedModules();
  std::vector<ModuleSpec> modules;
  for (const auto& s : stopped) modules.push_back(s.module);
  ModuleHost host(modules, 60);

  for (const auto& s : stopped) {
    SCOPED_TRACE(s.module.text());
    const std::string path = host.path(s.module.slot);
    HANDLE device = devhost_test::openDevice(path);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    for (const auto& info : qozr9_driver_codegen::kRequests) {
      if (isReset(info)) continue;  // a reset runs the setup again: the fault tests cover it
      const std::size_t logLength = host.log().size();
      const RawReply reply = sendZeroed(device, info);
      ASSERT_TRUE(reply.ok) << info.name;
      if (info.minimumSetupLevel <= s.level) {
        EXPECT_NE(reply.status(info), s.code) << info.name << " is allowed at this level";
        continue;
      }
      EXPECT_EQ(reply.status(info), s.code) << info.name;
      const std::string log = host.logSince(logLength);
      const auto required = static_cast<std::uint32_t>(info.minimumSetupLevel);
      const char* requiredName = required == 13 ? "Complete" : "QuillControllersCreated";
      EXPECT_NE(log.find("Operation failed because the driver setup did not complete."), std::string::npos)
          << info.name << log;
      EXPECT_NE(log.find(levelLine("Required setup level: ", requiredName, required)), std::string::npos)
          << info.name << log;
      EXPECT_NE(log.find(levelLine("Actual setup level:   ", s.levelName, s.level)), std::string::npos)
          << info.name << log;
    }
    EXPECT_TRUE(CloseHandle(device));

    // What the level allows answers: the register maps from the helper on, the temperature from
    // the Quill controllers on.
    auto proxy = openModule(path);
    ASSERT_NE(proxy, nullptr);
    nQOAPALS100::tStatus status;
    EXPECT_GT(proxy->getRegisterMapCount(status), 0u);
    EXPECT_EQ(status.code, 0);
    const std::uint32_t temperature = proxy->readTemperature(status);
    if (s.level >= 4) {
      EXPECT_EQ(temperature, 6400u);
      EXPECT_EQ(status.code, 0);
    } else {
      EXPECT_EQ(status.code, s.code);
    }
  }
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
