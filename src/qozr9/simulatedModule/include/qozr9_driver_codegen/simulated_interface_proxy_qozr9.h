// A module simulated in process memory: all five request groups and the platform transport.
// The switch group (switch-state buffer, its lock, the times) is the injected switch simulator;
// the device-window and storage-map groups serve the module's own registries (empty unless
// something registers into them); the board and register-map groups succeed without effect.
#pragma once

#include <memory>

#include "devicewindow/user_mode_device_window_dispatcher.h"
#include "qoregitools/simulated_interface_proxy.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "qozr9_driver_codegen/stub_interface_proxies.h"
#include "storagemap/simulated_interface_proxy_storage_map.h"
#include "storagemap/user_mode_storage_map_dispatcher.h"

namespace qozr9_driver_codegen {

namespace detail {
// Built before the request groups that keep references to them.
struct SimulatedModuleRegistries {
  devicewindow::UserModeDeviceWindowDispatcher windows;
  storagemap::UserModeStorageMapDispatcher storageMaps;
};
}  // namespace detail

class SimulatedInterfaceProxy_qozr9 final : private detail::SimulatedModuleRegistries,
                                            public virtual qoregitools::SimulatedInterfaceProxy,
                                            public tStubInterfaceProxy_arm,
                                            public storagemap::SimulatedInterfaceProxy_storageMap,
                                            public virtual qozr9::iInterfaceProxy_switch,
                                            public virtual qozr9::iInterfaceProxy_qozr9 {
 public:
  static constexpr std::uint32_t kOverrangeReading = 0xFFF;

  // Takes ownership of the switch simulator (not null).
  explicit SimulatedInterfaceProxy_qozr9(std::unique_ptr<qozr9::iInterfaceProxy_switch> switchPart);
  ~SimulatedInterfaceProxy_qozr9() override;
  SimulatedInterfaceProxy_qozr9(const SimulatedInterfaceProxy_qozr9&) = delete;
  SimulatedInterfaceProxy_qozr9& operator=(const SimulatedInterfaceProxy_qozr9&) = delete;

  devicewindow::UserModeDeviceWindowDispatcher& windowRegistry() noexcept { return windows; }
  storagemap::UserModeStorageMapDispatcher& storageMapRegistry() noexcept { return storageMaps; }

  // Platform transport: close and the raw requests (-52002) are the simulated transport's; mapping
  // serves the switch simulator's in-process switch-state buffer.
  std::uint64_t mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag,
                          nQOAPAL000::tMemoryMapping& mapping, nQOAPALS100::tStatus& status) override;
  void unmapMemory(nQOAPAL000::tMemoryMapping& mapping) override;

  // Board group.
  void configureResistanceMeasurement(std::uint32_t testPortSelector, nQOAPALS100::tStatus& status) override;
  std::uint32_t measureResistance(nQOAPALS100::tStatus& status) override;
  std::uint32_t readTemperature(nQOAPALS100::tStatus& status) override;

  // Switch group.
  void reset(nQOAPALS100::tStatus& status) override;
  void resetWithBitstream(const std::uint8_t* bitstream, std::uint32_t bitstreamSize, bool keepLock,
                          nQOAPALS100::tStatus& status) override;
  void selfTest(nQOAPALS100::tStatus& status) override;
  void acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) override;
  std::uint32_t getSwitchStateBufferSize(nQOAPALS100::tStatus& status) override;
  void allocateSwitchStateBuffer(std::uint32_t size, nQOAPALS100::tStatus& status) override;
  void releaseSwitchStateBuffer(const std::uint32_t* commandWords, std::uint32_t wordCount, bool commit,
                                nQOAPALS100::tStatus& status) override;
  std::uint32_t waitForCommandCompletion(std::uint32_t timeoutMilliseconds, nQOAPALS100::tStatus& status) override;
  std::uint32_t getSettlingTime(nQOAPALS100::tStatus& status) override;
  void setSettlingTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) override;
  std::uint32_t getSecondaryTime(nQOAPALS100::tStatus& status) override;
  void setSecondaryTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) override;
  std::uint32_t getRelayCount(std::uint32_t relayHardwareId, nQOAPALS100::tStatus& status) override;
  void setRelayCount(std::uint32_t relayHardwareId, std::uint32_t actuationCount,
                     nQOAPALS100::tStatus& status) override;
  bool isBusy(nQOAPALS100::tStatus& status) override;

 private:
  std::unique_ptr<qozr9::iInterfaceProxy_switch> switch_;
};

}  // namespace qozr9_driver_codegen
