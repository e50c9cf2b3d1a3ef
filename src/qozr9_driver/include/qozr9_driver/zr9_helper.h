// The hardware context of one bring-up of a module: BAR0's mapping, the chip's and the FPGA's
// register maps, the controller sets, the model record, the name registries, the command mutex
// and the check list. Its constructor runs the setup sequence (levels 3 to 13), stopping at the
// first failure, which stays in the status it is given; what was built stays until destruction.
#pragma once

#include <atomic>
#include <cstdint>

#include "armki/arm_dispatcher.h"
#include "armki/device_window_dispatcher.h"
#include "atut/device_check_list.h"
#include "brakmoTools/quill_register_maps.h"
#include "qoapal/kernel/device_core.h"
#include "qoapal/kernel/synchronization.h"
#include "qoapal/kernel/user_memory.h"
#include "qoapal/status.h"
#include "qozr9_driver/quill_controllers.h"
#include "qozr9_driver/quill_storage_maps.h"
#include "qozr9_driver/zr9_controllers.h"
#include "qozr9_driver/zr9_model_record.h"
#include "qozr9_driver/zr9_model_controllers.h"
#include "qozr9_driver/zr9_register_maps.h"
#include "qozr9_driver/zr9_setup_level.h"
#include "qozr9_driver/zr9_storage_maps.h"
#include "storagemap/storage_map_dispatcher.h"

namespace qozr9_driver {

class ZR9Device;

inline constexpr std::int32_t kNoModelRecord = static_cast<std::int32_t>(0xBFFA50B1u);
// The end of the highest map window (the relay counters): a shorter BAR0 is not mapped.
inline constexpr std::uint64_t kMinimumBar0Size = 0x29000;

class ZR9Helper {
 public:
  // bitstream: a caller's image in the requesting process, or none for the built-in image.
  // level is raised step by step; status receives the first failure.
  ZR9Helper(ZR9Device& device, nQOAPAL000::tRequest* request, const nQOAPAL000::tUserBuffer* bitstream,
            std::atomic<std::int32_t>& level, nQOAPALS100::tStatus& status) noexcept;
  virtual ~ZR9Helper();
  ZR9Helper(const ZR9Helper&) = delete;
  ZR9Helper& operator=(const ZR9Helper&) = delete;

  // The module's PXI slot from the chip's geographic-address capability; -1 when the status
  // holds an error, the capability is missing or it cannot be read.
  std::int32_t readGeographicAddress(nQOAPALS100::tStatus& status) noexcept;

  std::uint16_t productId() const noexcept { return productId_; }
  std::uint64_t bar0() const noexcept { return reinterpret_cast<std::uint64_t>(bar0_); }
  std::uint64_t bar0Length() const noexcept { return bar0Length_; }
  brakmoTools::QuillRegisterMaps* quillRegisterMaps() noexcept { return quillRegisterMaps_; }
  ZR9RegisterMaps* zr9RegisterMaps() noexcept { return zr9RegisterMaps_; }
  const ZR9ModelRecord* modelRecord() const noexcept { return modelRecord_; }
  armki::ARMDispatcher& registerMapRegistry() noexcept { return registerMaps_; }
  armki::DeviceWindowDispatcher& deviceWindowRegistry() noexcept { return deviceWindows_; }
  storagemap::StorageMapDispatcher& storageMapRegistry() noexcept { return storageMaps_; }
  QuillStorageMaps* quillStorageMaps() noexcept { return quillStorageMaps_; }
  ZR9StorageMaps* zr9StorageMaps() noexcept { return zr9StorageMaps_; }
  QuillControllers* quillControllers() noexcept { return quillControllers_; }
  ZR9Controllers* zr9Controllers() noexcept { return zr9Controllers_; }
  ZR9ProductSpecificControllers* productSpecificControllers() noexcept { return productSpecificControllers_; }
  // Serialises the command path: commits, completion waits, relay-count writes.
  KMUTEX* commandMutex() const noexcept { return commandMutex_.get(); }
  atut::DeviceCheckList& deviceChecks() noexcept { return deviceChecks_; }
  // The module was removed by surprise: its registers answer all ones, so the controllers'
  // shutdown handshakes could only wait out their time limits.
  void hardwareRemoved() noexcept;

 private:
  void setUp(nQOAPAL000::tRequest* request, const nQOAPAL000::tUserBuffer* bitstream,
             nQOAPALS100::tStatus& status) noexcept;
  void createQuillObjects(nQOAPALS100::tStatus& status) noexcept;
  void checkBrakmoSignature(nQOAPALS100::tStatus& status) noexcept;
  void downloadFpga(nQOAPAL000::tRequest* request, const nQOAPAL000::tUserBuffer* bitstream,
                    nQOAPALS100::tStatus& status) noexcept;
  void createZR9Objects(nQOAPALS100::tStatus& status) noexcept;
  void initializeRelays(nQOAPALS100::tStatus& status) noexcept;
  void destroyZR9Objects() noexcept;
  void destroyQuillObjects() noexcept;
  void reach(ZR9SetupLevel level) noexcept { level_->store(level, std::memory_order_release); }

  ZR9Device* device_;
  std::uint16_t productId_;
  void* bar0_ = nullptr;
  std::uint64_t bar0Length_ = 0;
  brakmoTools::QuillRegisterMaps* quillRegisterMaps_ = nullptr;
  ZR9RegisterMaps* zr9RegisterMaps_ = nullptr;
  const ZR9ModelRecord* modelRecord_ = nullptr;
  armki::ARMDispatcher registerMaps_;
  armki::DeviceWindowDispatcher deviceWindows_;
  storagemap::StorageMapDispatcher storageMaps_;
  QuillControllers* quillControllers_ = nullptr;
  QuillStorageMaps* quillStorageMaps_ = nullptr;
  ZR9Controllers* zr9Controllers_ = nullptr;
  ZR9StorageMaps* zr9StorageMaps_ = nullptr;
  ZR9ProductSpecificControllers* productSpecificControllers_ = nullptr;
  nQOAPAL000::tMutexOwner commandMutex_;
  atut::DeviceCheckList deviceChecks_;
  std::atomic<std::int32_t>* level_;
};

}  // namespace qozr9_driver
