// The module FPGA's flash as the window "fpgaFlashWindow" with its 7 storage maps, registered by
// name, and the checksum and version checks of its 3 checked records in the module's check list.
#pragma once

#include <cstdint>

#include "armki/device_window_dispatcher.h"
#include "atut/device_check_list.h"
#include "flashwindow/flash_window.h"
#include "qozr9_driver/controllers/flash/zr9_flash_controller.h"
#include "qozr9_driver/storage_map_set_registration.h"
#include "qozr9_storagemaps/storage_map_layouts.h"
#include "storagemap/storage_map_dispatcher.h"

namespace qozr9_driver {

// Owns the window over the FPGA flash, the map objects and the arrays that describe them, and
// lends them to the three registries passed to the constructor. The registries are given the
// addresses of these members, so a set is neither copied nor moved and the registries must outlive
// it. C++ builds members in declaration order, so the window has to stay ahead of the maps and the
// maps ahead of their checks.
class ZR9StorageMaps {
 public:
  static constexpr const char* kWindowName = "fpgaFlashWindow";
  static constexpr std::size_t kMapCount = 7;
  static constexpr std::size_t kCheckedCount = 3;

  ZR9StorageMaps(ZR9FlashController& flash, armki::DeviceWindowDispatcher& windows,
                 storagemap::StorageMapDispatcher& maps, atut::DeviceCheckList& checks,
                 nQOAPALS100::tStatus& status) noexcept;
  ~ZR9StorageMaps();
  ZR9StorageMaps(const ZR9StorageMaps&) = delete;
  ZR9StorageMaps& operator=(const ZR9StorageMaps&) = delete;

  flashwindow::FlashWindow& window() noexcept { return window_; }

 private:
  StorageMapSetRegistration registration_;
  flashwindow::FlashWindow window_;
  qozr9_storagemaps::RelayCountBackupStorageMap relayCountBackup0_;
  qozr9_storagemaps::RelayCountBackupStorageMap relayCountBackup1_;
  qozr9_storagemaps::RelayCountBackupStorageMap relayCountBackup2_;
  qozr9_storagemaps::RelayCountBackupStorageMap relayCountBackup3_;
  qozr9_storagemaps::RelayInitializationSequenceStorageMap relayInitializationSequenceDefault_;
  qozr9_storagemaps::RelayInitializationSequenceStorageMap relayInitializationSequenceCustomer_;
  qozr9_storagemaps::SNAPPLogStorageMap snappLog_;
  // With three checked records the combined order is checksum checks at 0 to 2 and version checks
  // at 3 to 5.
  StorageMapSetChecks<kCheckedCount> checks_;
  NamedStorageMap named_[kMapCount];
};

}  // namespace qozr9_driver
