/*
 * Drives the composite module through its public interface with a recording switch simulator
 * injected by the fixture. The recorder's counters and distinctive return values show which
 * requests are forwarded and which the module answers itself. The remaining tests check the fixed
 * board readings, the refused raw transport, the register-map requests without effect and the
 * lookups in the two registries. Each test gets a new module, so nothing registered or recorded
 * carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "devicewindow/memory_window.h"
#include "qoerr/exception.h"
#include "qozr9/resistance_measurements_api.h"
#include "qozr9/temperature_getter.h"
#include "qozr9_driver_codegen/simulated_interface_proxy_qozr9.h"
#include "qozr9_storagemaps/manufacturing_resistance_baseline_storage_map.h"
#include "zr9test/null_platform_transport.h"

namespace {

using qozr9_driver_codegen::SimulatedInterfaceProxy_qozr9;

// Records what reaches the switch simulator.
class RecordingSwitch final : public qozr9_driver_codegen::tStubInterfaceProxy_switch,
                              public zr9test::NullPlatformTransport {
 public:
  // Hands out the address of its own buffer, so that a caller can recognise that the answer came
  // from this object.
  std::uint64_t mapMemory(std::uint16_t, std::uint32_t, std::uint8_t, nQOAPAL000::tMemoryMapping&,
                          nQOAPALS100::tStatus&) override {
    ++maps;
    return reinterpret_cast<std::uint64_t>(buffer);
  }
  void unmapMemory(nQOAPAL000::tMemoryMapping&) override { ++unmaps; }
  std::uint32_t getSettlingTime(nQOAPALS100::tStatus&) override { return settling; }
  void setSettlingTime(std::uint32_t microseconds, nQOAPALS100::tStatus&) override { settling = microseconds; }
  // Counted so that a total of zero proves the module did not forward the request.
  void selfTest(nQOAPALS100::tStatus&) override { ++forwardedSelfTests; }
  // 99 differs from the 0 the module gives by itself, so a forwarded wait would be noticed.
  std::uint32_t waitForCommandCompletion(std::uint32_t, nQOAPALS100::tStatus&) override { return 99; }

  std::uint8_t buffer[16] = {};
  std::uint32_t settling = 1234;
  int maps = 0;
  int unmaps = 0;
  int forwardedSelfTests = 0;
};

class SimulatedModule : public ::testing::Test {
 protected:
  SimulatedModule() {
    auto part = std::make_unique<RecordingSwitch>();
    // The raw pointer is taken before ownership moves into the module. It stays valid as long as
    // the module does, because the module keeps the same object.
    switchPart = part.get();
    module = std::make_unique<SimulatedInterfaceProxy_qozr9>(std::move(part));
  }

  RecordingSwitch* switchPart = nullptr;
  std::unique_ptr<SimulatedInterfaceProxy_qozr9> module;
  nQOAPALS100::tStatus status;
};

TEST_F(SimulatedModule, BoardRequestsAnswerTheFixedReadingsWithSuccess) {
  // Going through the board interface checks that the overrides are reached by virtual dispatch
  // from that base.
  qozr9::iInterfaceProxy_qozr9& board = *module;
  board.configureResistanceMeasurement(1, status);
  EXPECT_EQ(board.measureResistance(status), 4095u);
  EXPECT_EQ(board.readTemperature(status), 0u);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(qozr9::TemperatureGetter::readCelsius(board), 0.0);
}

TEST_F(SimulatedModule, ItsCalibrationGivesAnInfiniteScaleSoEveryMeasurementIsInfinite) {
  // Both calibration ports read the top of the range: no measurable span.
  qozr9::ResistanceMeasurementsAPI api(*module);
  EXPECT_EQ(api.initialize(), 0u);
  double ohms = 0;
  // The raw reading comes back as the return value, the converted one through the pointer.
  EXPECT_EQ(api.measure(&ohms), 4095u);
  EXPECT_EQ(ohms, std::numeric_limits<double>::infinity());
}

TEST_F(SimulatedModule, RawTransportIsNotSupportedAndAnEarlierErrorStays) {
  char byte = 0;
  EXPECT_EQ(module->ioctl(0x80022004, nullptr, 0, nullptr, 0, status), 0u);
  EXPECT_EQ(status.code, -52002);
  // The fixture's status already holds -52002, so a second one with -1 is needed to show that a
  // refusal does not replace an earlier error.
  nQOAPALS100::tStatus earlier;
  earlier.code = -1;
  EXPECT_EQ(module->read(&byte, 1, earlier), 0u);
  EXPECT_EQ(module->write(&byte, 1, earlier), 0u);
  EXPECT_EQ(earlier.code, -1);
}

TEST_F(SimulatedModule, RegisterMapRequestsSucceedWithoutEffect) {
  EXPECT_EQ(module->getRegisterMapCount(status), 0u);
  // Preset to a value other than 0, so that any write to the count would show.
  std::uint32_t count = 17;
  module->getRegisterFieldInfo("fpga", 4, 0, count, nullptr, nullptr, status);
  EXPECT_EQ(count, 17u);
  EXPECT_EQ(status.code, 0);
}

TEST_F(SimulatedModule, NamedWindowsAndMapsAreUnknownUntilRegistered) {
  EXPECT_EQ(module->getStorageMapCount(status), 0u);
  EXPECT_EQ(status.code, 0);
  module->refreshStorageMap("anything", 8, status);
  EXPECT_EQ(status.code, -240024);
  // The first status now holds -240024, which would hide the outcome of the window request; a new
  // one keeps the two results apart.
  nQOAPALS100::tStatus window;
  EXPECT_EQ(module->getDeviceWindowSize("quillFlashWindow", 16, window), 0u);
  EXPECT_EQ(window.code, -240024);

  nQOAPALS100::tStatus registered;
  devicewindow::SimulatedDeviceWindow flash(registered);
  qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap map(0, flash, registered);
  module->windowRegistry().registerObject("quillFlashWindow", &flash, registered);
  module->storageMapRegistry().registerObject("baselines", &map, registered);
  EXPECT_EQ(module->getDeviceWindowSize("quillFlashWindow", 16, registered), 0x20000u);
  // The map is registered as "baselines" but asked for with its version appended. The 20 is the
  // length of that longer name, as 16 is for "quillFlashWindow".
  EXPECT_EQ(module->getStorageMapFieldElementCount("baselines_Ver1.0.0d1", 20, 32, registered), 1024u);
  EXPECT_EQ(registered.code, 0);
  // Both objects are locals that die before the fixture's module, so their names are taken out
  // while they still exist. The map goes first because it was built on the window.
  module->storageMapRegistry().tryUnregister("baselines");
  module->windowRegistry().tryUnregister("quillFlashWindow");
}

TEST_F(SimulatedModule, SwitchRequestsReachTheSwitchSimulatorExceptSelfTestAndWait) {
  EXPECT_EQ(module->getSettlingTime(status), 1234u);
  module->setSettlingTime(50, status);
  EXPECT_EQ(switchPart->settling, 50u);
  module->selfTest(status);
  EXPECT_EQ(module->waitForCommandCompletion(5000, status), 0u);
  EXPECT_EQ(switchPart->forwardedSelfTests, 0);

  alignas(16) unsigned char storage[256] = {};  // the recording switch does not look at the mapping
  auto& mapping = *reinterpret_cast<nQOAPAL000::tMemoryMapping*>(storage);
  // Equal addresses show that the module passes the simulator's result through unchanged.
  EXPECT_EQ(module->mapMemory(1, 16, 0, mapping, status), reinterpret_cast<std::uint64_t>(switchPart->buffer));
  module->unmapMemory(mapping);
  EXPECT_EQ(switchPart->maps, 1);
  EXPECT_EQ(switchPart->unmaps, 1);
  EXPECT_EQ(status.code, 0);
}

}  // namespace
