// The setup sequence of the real driver on simulated modules: the level each injected fault
// leaves, with its code in the saved setup status, and the properties that follow the level.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "driver_process.h"

namespace drivertest {
namespace {

constexpr std::uint16_t kTK21 = 0x7A21;
constexpr std::uint16_t kTK31 = 0x7A31;
constexpr std::uint16_t kUnconfigured = 0x7A00;
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

struct Case {
  const char* faults;
  std::uint16_t productId;
  std::int32_t level;
  std::int32_t status;
  double atLeastSeconds;  // how long the failing wait must have run
};

struct Outcome {
  NTSTATUS started = STATUS_UNSUCCESSFUL;
  std::int32_t level = -1;
  std::int32_t status = 0;
  double seconds = 0;
  std::map<std::string, std::string> properties;
};

// Every module is started on a thread of its own, as a machine starts its modules. With a
// simulated time, the one module runs on it and its start is timed on it.
std::vector<Outcome> startAll(const std::vector<Case>& cases, controllertest::SimulatedTime* time = nullptr) {
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      Module module({cases[i].productId, static_cast<std::uint32_t>(5 + i), cases[i].faults, {},
                     static_cast<std::uint32_t>(0xABCDEF00u + i), time});
      const auto begin = std::chrono::steady_clock::now();
      const std::uint64_t simulatedBegin = time != nullptr ? time->ns() : 0;
      outcomes[i].started = module.start();
      outcomes[i].seconds = time != nullptr ? static_cast<double>(time->ns() - simulatedBegin) / 1e9
                                            : std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      outcomes[i].level = module.level();
      outcomes[i].status = module.savedStatus();
      outcomes[i].properties = module.properties();
    });
  }
  for (auto& thread : threads) thread.join();
  return outcomes;
}

TEST(SetupLevels, EachFaultStopsTheSetupAtItsStepAndTheModuleStillStarts) {
  const std::vector<Case> cases = {
      {"bar0-size=0x20000", kTK21, 1, -52006, 0},
      {"i2c-busy-reads=stuck", kTK21, 3, code(0xBFFA8076), 1.0},
      {"chip-signature", kTK21, 5, code(0xBFFA5081), 0},
      {"download=fifo-never-ready", kTK21, 6, code(0xBFFA807F), 0.5},
      {"download=never-configures", kTK21, 6, code(0xBFFA807C), 0.5},
      {"rail-stuck", kTK21, 8, code(0xBFFA508C), 5.0},
      {"flash-id=BE:49", kTK21, 8, code(0xBFFA5087), 0},
      {"fpga-signature", kTK21, 8, code(0xBFFA5082), 0},
      {"fault-flag=12", kTK21, 8, code(0xBFFA5092), 0},
      {"", kUnconfigured, 10, code(0xBFFA50B1), 0},
      {"enum-stuck", kTK21, 11, code(0xBFFA508A), 0},
      {"selfcheck-zero", kTK21, 11, code(0xBFFA509C), 0},
      {"", kTK21, 13, 0, 0},
  };
  const auto outcomes = startAll(cases);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(c.faults);
    EXPECT_EQ(o.started, STATUS_SUCCESS) << "a failed setup never fails the start";
    EXPECT_EQ(o.level, c.level);
    EXPECT_EQ(o.status, c.status);
    EXPECT_GE(o.seconds, c.atLeastSeconds);
    EXPECT_EQ(o.properties.size(), 4u);
    EXPECT_EQ(o.properties.at("manufacturerName"), "Tarvek");
    char serial[16];
    std::snprintf(serial, sizeof serial, "%X", 0xABCDEF00u + static_cast<unsigned>(i));
    EXPECT_EQ(o.properties.at("serialNumber"), c.level < 5 ? "FFFFFFFF" : serial);
    if (c.level < 11) {
      EXPECT_EQ(o.properties.at("modelName"), "QO Unconfigured ZR9 Switch");
    } else {
      EXPECT_EQ(o.properties.at("modelName"), c.productId == kTK31 ? "QO PXIe-TK31" : "QO PXIe-TK21");
    }
    // BAR0 is never mapped when it is too short, so the slot cannot be read either.
    EXPECT_EQ(o.properties.at("pxiGeographicAddress"), c.level < 2 ? "4294967295" : std::to_string(5 + i));
  }
}

// A relay initialisation that fails still completes the setup, with its code saved.
TEST(SetupLevels, AStuckCommandFifoFailsTheRelayInitialisationAfterItsSendBudget) {
  const auto outcomes = startAll({{"fifo-stuck", kTK31, 13, code(0xBFFA5097), 1.0}});
  EXPECT_EQ(outcomes[0].level, 13);
  EXPECT_EQ(outcomes[0].status, code(0xBFFA5097));
  EXPECT_GE(outcomes[0].seconds, 1.0);
  EXPECT_EQ(outcomes[0].properties.at("modelName"), "QO PXIe-TK31");
}

// The 30-s budget runs on simulated time; each clock read moves it a millisecond on, so the
// completion waits' spins take few register reads. The busy bit that stays also holds the
// removal's stop for the run-state poll's 20 s, on the same time.
TEST(SetupLevels, RelaysThatStayBusyEndTheRelayInitialisationAfterThirtySeconds) {
  controllertest::SimulatedTime time;
  time.setStep(1'000'000);
  const auto outcomes = startAll({{"busy-stuck", kTK31, 13, code(0xBFFA5097), 30.0}}, &time);
  EXPECT_EQ(outcomes[0].level, 13);
  EXPECT_EQ(outcomes[0].status, code(0xBFFA5097));
  EXPECT_GE(outcomes[0].seconds, 30.0);
  EXPECT_LT(outcomes[0].seconds, 32.0);  // simulated: the budget ends within one more completion wait
}

TEST(SetupLevels, LevelNames) {
  EXPECT_STREQ(qozr9_driver::ZR9Device::setupLevelName(0), "MustResetDevice");
  EXPECT_STREQ(qozr9_driver::ZR9Device::setupLevelName(2), "HelperCreated");
  EXPECT_STREQ(qozr9_driver::ZR9Device::setupLevelName(12), "ZR9ProductSpecificControllersCreated");
  EXPECT_STREQ(qozr9_driver::ZR9Device::setupLevelName(13), "Complete");
  EXPECT_STREQ(qozr9_driver::ZR9Device::setupLevelName(14), "Invalid");
  EXPECT_STREQ(qozr9_driver::ZR9Device::setupLevelName(-1), "Invalid");
}

}  // namespace
}  // namespace drivertest
