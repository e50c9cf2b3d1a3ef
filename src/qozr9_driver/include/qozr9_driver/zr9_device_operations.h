// What the module does behind each of its interface requests. Every operation runs the device's
// guard first (required setup level, run state, validity of the handle) and does nothing when its
// status already holds an error; the register-map and device-window operations are armki's
// handlers over the current helper's registries.
#pragma once

#include <cstdint>

#include "armki/named_request_handler.h"
#include "qoapal/kernel/device_core.h"
#include "qoapal/status.h"
#include "qozr9_driver/controllers/relay_count_controller.h"
#include "qozr9_driver/zr9_setup_level.h"
#include "qozr9_driver_codegen/request_handlers.h"

namespace qozr9_driver {

class ZR9Device;
class ZR9Helper;

// Caps checked before anything is allocated, copied or touched.
inline constexpr std::uint32_t kMaxBitstreamBytes = 1'048'576;
inline constexpr std::uint32_t kMaxSwitchStateBytes = 16u * 1024u * 1024u;
inline constexpr std::uint32_t kMaxReleaseWords = 65'536;
inline constexpr std::uint32_t kRelayCount = 1024;
inline constexpr std::int32_t kWordsWithoutCommit = static_cast<std::int32_t>(0xBFFA50B7u);

// The guard and the registries of the named requests.
class ZR9DeviceOperationsBase : public qozr9_driver_codegen::tUnsupportedRequestHandler<nQOAPAL000::tRequest> {
 public:
  explicit ZR9DeviceOperationsBase(ZR9Device& device) noexcept : device_(&device) {}

  // Runs a register-map or device-window operation on armki's handler of the current helper's
  // registries, inside the device's guard at the helper level.
  template <class R, class Call>
  R forwardNamed(nQOAPAL000::tRequest& request, nQOAPALS100::tStatus& status, Call call) {
    ZR9Helper* helper = beginNamed(request, status);
    if (helper == nullptr) return R();
    Guarded guarded(request);
    armki::NamedRequestHandler<nQOAPAL000::tRequest> named(registerMaps(*helper), deviceWindows(*helper), guarded);
    if constexpr (std::is_void_v<R>) {
      call(named);
      endNamed(request);
    } else {
      const R result = call(named);
      endNamed(request);
      return result;
    }
  }

 protected:
  // The request's process, for the copies of names and buffers.
  static armki::ProcessRequestor requestorOf(nQOAPAL000::tRequest& request) noexcept;

  ZR9Device* device_;

 private:
  // The device's guard has already run: armki's handler only needs the requestor.
  class Guarded final : public armki::NamedRequestGuard<nQOAPAL000::tRequest> {
   public:
    explicit Guarded(nQOAPAL000::tRequest& request) noexcept : requestor_(requestorOf(request)) {}
    bool begin(nQOAPAL000::tRequest&, nQOAPALS100::tStatus& status) noexcept override { return status.isNotFatal(); }
    void end(nQOAPAL000::tRequest&) noexcept override {}
    armki::Requestor& requestor(nQOAPAL000::tRequest&) noexcept override { return requestor_; }

   private:
    armki::ProcessRequestor requestor_;
  };

  ZR9Helper* beginNamed(nQOAPAL000::tRequest& request, nQOAPALS100::tStatus& status) noexcept;
  void endNamed(nQOAPAL000::tRequest& request) noexcept;
  static armki::ARMDispatcher& registerMaps(ZR9Helper& helper) noexcept;
  static armki::DeviceWindowDispatcher& deviceWindows(ZR9Helper& helper) noexcept;
};

class ZR9DeviceOperations final
    : public qozr9_driver_codegen::tNamedOperationsForwarder<nQOAPAL000::tRequest, ZR9DeviceOperationsBase> {
 public:
  using tRequest = nQOAPAL000::tRequest;
  using tStatus = nQOAPALS100::tStatus;
  explicit ZR9DeviceOperations(ZR9Device& device) noexcept
      : tNamedOperationsForwarder<tRequest, ZR9DeviceOperationsBase>(device) {}

  // qozr9 group
  void configureResistanceMeasurement(tRequest& request, std::uint32_t selector, tStatus& status) override;
  std::uint32_t measureResistance(tRequest& request, tStatus& status) override;
  std::uint32_t readTemperature(tRequest& request, tStatus& status) override;

  // switch group
  void reset(tRequest& request, std::uint64_t image, std::uint32_t size, std::uint8_t keepLock,
             tStatus& status) override;
  void selfTest(tRequest& request, tStatus& status) override;
  void acquireSwitchStateBuffer(tRequest& request, tStatus& status) override;
  std::uint32_t getSwitchStateBufferSize(tRequest& request, tStatus& status) override;
  void allocateSwitchStateBuffer(tRequest& request, std::uint32_t size, tStatus& status) override;
  void releaseSwitchStateBuffer(tRequest& request, std::uint64_t words, std::uint32_t count, std::uint8_t commit,
                                tStatus& status) override;
  std::uint32_t waitForCommandCompletion(tRequest& request, std::uint32_t timeoutMs, tStatus& status) override;
  std::uint32_t getSettlingTime(tRequest& request, tStatus& status) override;
  void setSettlingTime(tRequest& request, std::uint32_t microseconds, tStatus& status) override;
  std::uint32_t getSecondaryTime(tRequest& request, tStatus& status) override;
  void setSecondaryTime(tRequest& request, std::uint32_t microseconds, tStatus& status) override;
  std::uint32_t getRelayCount(tRequest& request, std::uint32_t relay, tStatus& status) override;
  void setRelayCount(tRequest& request, std::uint32_t relay, std::uint32_t count, tStatus& status) override;
  std::uint8_t isBusy(tRequest& request, tStatus& status) override;

  // storage maps
  void flushStorageMap(tRequest& request, std::uint64_t name, std::uint64_t length, std::uint8_t force,
                       tStatus& status) override;
  std::uint64_t getStorageMapCount(tRequest& request, tStatus& status) override;
  void getStorageMapNames(tRequest& request, std::uint64_t buffer, tStatus& status) override;
  std::uint64_t getStorageMapFieldElementCount(tRequest& request, std::uint64_t name, std::uint64_t length,
                                               std::uint32_t fieldId, tStatus& status) override;
  std::uint64_t getStorageMapFieldElementSize(tRequest& request, std::uint64_t name, std::uint64_t length,
                                              std::uint32_t fieldId, tStatus& status) override;
  void refreshStorageMap(tRequest& request, std::uint64_t name, std::uint64_t length, tStatus& status) override;
  void setStorageMapField(tRequest& request, std::uint64_t name, std::uint64_t length, std::uint32_t fieldId,
                          std::uint64_t first, std::uint64_t count, std::uint64_t buffer, std::uint64_t elementSize,
                          tStatus& status) override;
  void getStorageMapField(tRequest& request, std::uint64_t name, std::uint64_t length, std::uint32_t fieldId,
                          std::uint64_t first, std::uint64_t count, std::uint64_t buffer, std::uint64_t elementSize,
                          tStatus& status) override;
  std::uint8_t verifyStorageMapChecksum(tRequest& request, std::uint64_t name, std::uint64_t length,
                                        tStatus& status) override;

 private:
  // Runs body(helper) inside the guard at the level; lockHeld adds the handle's lock check.
  template <class Body>
  void guarded(tRequest& request, ZR9SetupLevel level, tStatus& status, Body body, bool lockHeld = false);
  // A failure after words went out: the module must be reset.
  void latch(const tStatus& failure) noexcept;
};

}  // namespace qozr9_driver
