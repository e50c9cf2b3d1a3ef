// The driver's object for one module, built in place in its device object's extension. It adds
// to the platform's PCI device the setup level and saved setup status, the module's helper
// (created at start, resume and reset, destroyed at stop, quiesce and reset), the generation
// counter that invalidates open handles whenever the helper goes, the embedded device interface
// and the four module properties.
#pragma once

#include <atomic>
#include <cstdint>

#include "qoapal/kernel/pci_device.h"
#include "qoapal/kernel/property.h"
#include "qoapal/kernel/synchronization.h"
#include "qoapal/kernel/user_memory.h"
#include "qoapal/status.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/interface_qozr9.h"
#include "qozr9_driver/zr9_helper.h"
#include "qozr9_driver/zr9_setup_level.h"
#include "sass/kernel/session_operations.h"

namespace qozr9_driver {

inline constexpr std::int32_t kHelperDestroyed = static_cast<std::int32_t>(0xBFFA50BCu);
inline constexpr std::uint32_t kUnknownSerialNumber = 0xFFFFFFFF;
inline constexpr const char* kManufacturerName = "Tarvek";
inline constexpr const char* kUnconfiguredModelName = "QO Unconfigured ZR9 Switch";

class ZR9Device : public nQOAPAL000::tPCIDevice, public sass::kernel::KernelSessionHost {
 public:
  static constexpr std::uint32_t kPropertyCount = 4;

  ZR9Device(const nQOAPAL000::tPCIDeviceInfo& info, nQOAPALS100::tStatus& status) noexcept;
  ~ZR9Device() override;

  // "Invalid" for anything outside 0 to 13.
  static const char* setupLevelName(std::int32_t level) noexcept;

  nQOAPAL000::tInterface* const* getInterfaces() override { return interfaces_; }
  nQOAPAL000::tProperty* const* getProperties() override { return properties_; }
  nQOAPAL000::tDeviceSession* createSession(nQOAPAL000::tRequest& request, nQOAPAL000::tInterface* chosen,
                                            nQOAPALS100::tStatus& status) override;
  void destroySession(nQOAPAL000::tRequest& request, nQOAPAL000::tDeviceSession* session) override;
  std::uint64_t read(nQOAPAL000::tRequest& request, nQOAPAL000::tUserBuffer& buffer,
                     nQOAPALS100::tStatus& status) override;
  std::uint64_t write(nQOAPAL000::tRequest& request, nQOAPAL000::tUserBuffer& buffer,
                      nQOAPALS100::tStatus& status) override;
  void mapMemory(nQOAPAL000::tRequest& request, nQOAPAL000::tUserMemoryMap& mapping,
                 nQOAPALS100::tStatus& status) override;
  // The setup's own failures never fail the start: they stay in the saved setup status.
  void start(nQOAPAL000::tRequest& request, nQOAPALS100::tStatus& status) override;
  void stop(nQOAPAL000::tRequest& request) override;
  // Kinds 0 and 1 stop the device, 2 and 3 hold new operations; false, with nothing changed,
  // when refuseIfOpen is set and a handle is open.
  bool quiesce(nQOAPAL000::tRequest& request, std::uint32_t kind, bool refuseIfOpen) override;
  // Rebuilds the helper; publishes nothing.
  void resume(nQOAPAL000::tRequest& request) override;

  // Builds a new helper (its setup sequence runs in it) reporting into the saved setup status,
  // which is merged into status. bitstream: a caller's image, or none for the built-in one.
  void createHelper(nQOAPAL000::tRequest* request, const nQOAPAL000::tUserBuffer* bitstream,
                    nQOAPALS100::tStatus& status) noexcept;
  // Invalidates every open handle, deletes the helper, level 0, 0xBFFA50BC merged.
  void destroyHelper() noexcept;
  // The reset road, with the helper mutex held and the caller's operation begun: holds new
  // requests, ends pending ones, fails the lock's waiters, drains, then destroys and re-creates the
  // helper; the caller's handle is attached to the new helper (holding its lock with keepLock).
  void resetHelper(nQOAPAL000::tRequest& request, std::uint64_t image, std::uint32_t imageSize, std::uint8_t keepLock,
                   nQOAPALS100::tStatus& status) noexcept;
  // A failure that leaves the module's state unknown: level 0 with the failure kept.
  void mustReset(const nQOAPALS100::tStatus& failure) noexcept;

  // The guard of the module's operations: required level (else the saved setup status and the
  // three trace lines), run state, then the handle's validity. endGuarded after a true answer.
  bool beginGuarded(nQOAPAL000::tRequest& request, ZR9SetupLevel required, nQOAPALS100::tStatus& status) noexcept;
  void endGuarded(nQOAPAL000::tRequest& request) noexcept { endOperation(request.session); }
  // Merges the saved setup status and traces the required and actual levels.
  void reportSetupIncomplete(ZR9SetupLevel required, nQOAPALS100::tStatus& status) noexcept;

  // KernelSessionHost.
  const std::atomic<std::uint32_t>& generationCounter() const noexcept override { return generation_; }
  sass::kernel::KernelResourceLock* currentResourceLock() noexcept override;

  std::int32_t setupLevel() const noexcept { return setupLevel_.load(std::memory_order_acquire); }
  // Levels below this are only lowered by helper destruction and the switch-state failures.
  void setSetupLevel(ZR9SetupLevel level) noexcept { setupLevel_.store(level, std::memory_order_release); }
  nQOAPALS100::tStatus& savedSetupStatus() noexcept { return savedSetupStatus_; }
  const nQOAPALS100::tStatus& savedSetupStatus() const noexcept { return savedSetupStatus_; }
  // The saved setup status as one consistent record: requests read it while a setup, a reset or
  // a failed release writes it (under the device's spin lock).
  nQOAPALS100::tStatus savedSetupStatusCopy() noexcept;
  void replaceSavedSetupStatus(const nQOAPALS100::tStatus& status) noexcept;
  void mergeSavedSetupStatus(const nQOAPALS100::tStatus& status) noexcept;
  ZR9Helper* helper() noexcept { return helper_; }
  // The clocks the module FPGA's controllers and the relay initialisation wait on: the kernel's,
  // unless a test hands in clocks of its own before the start.
  const ControllerClocks& controllerClocks() const noexcept { return controllerClocks_; }
  void setControllerClocks(const ControllerClocks& clocks) noexcept { controllerClocks_ = clocks; }
  KMUTEX* helperMutex() const noexcept { return helperMutex_.get(); }
  tInterface_qozr9& deviceInterface() noexcept { return interface_; }

 private:
  void publishProperties() noexcept;
  std::uint32_t readSerialNumber() noexcept;

  tInterface_qozr9 interface_;
  nQOAPAL000::tInterface* interfaces_[2];
  std::uint64_t interfaceCount_ = 0;
  nQOAPAL000::tProperty geographicAddress_;
  nQOAPAL000::tProperty serialNumber_;
  nQOAPAL000::tProperty manufacturerName_;
  nQOAPAL000::tProperty modelName_;
  nQOAPAL000::tProperty* properties_[kPropertyCount + 1] = {};
  std::uint64_t propertyCount_ = 0;
  char serialNumberText_[9] = {};
  ZR9Helper* helper_ = nullptr;
  ControllerClocks controllerClocks_;
  std::atomic<std::uint32_t> generation_{0};
  nQOAPAL000::tMutexOwner helperMutex_;
  nQOAPALS100::tStatus savedSetupStatus_;
  std::atomic<std::int32_t> setupLevel_{kSetupNone};
};

}  // namespace qozr9_driver
