// The timing chip's flash as the window "quillFlashWindow" with its 17 storage maps, registered by
// name, and the checksum and version checks of its 8 checked records in the module's check list.
#pragma once

#include <cstdint>

#include "armki/device_window_dispatcher.h"
#include "atut/device_check_list.h"
#include "flashwindow/flash_window.h"
#include "qozr9_driver/controllers/flash/spi_nor_flash_controller.h"
#include "qozr9_driver/storage_map_set_registration.h"
#include "qozr9_storagemaps/manufacturing_resistance_baseline_storage_map.h"
#include "qozr9_storagemaps/storage_map_layouts.h"
#include "storagemap/storage_map_dispatcher.h"

namespace qozr9_driver {

class QuillStorageMaps {
 public:
  static constexpr const char* kWindowName = "quillFlashWindow";
  static constexpr std::size_t kMapCount = 17;
  static constexpr std::size_t kCheckedCount = 8;

  // Nothing is registered when building the window or a map failed; the set must be destroyed
  // whatever the status says.
  QuillStorageMaps(SpiNorFlashController& flash, armki::DeviceWindowDispatcher& windows,
                   storagemap::StorageMapDispatcher& maps, atut::DeviceCheckList& checks,
                   nQOAPALS100::tStatus& status) noexcept;
  ~QuillStorageMaps();
  QuillStorageMaps(const QuillStorageMaps&) = delete;
  QuillStorageMaps& operator=(const QuillStorageMaps&) = delete;

  // The module's serial number: "CapabilitiesListA"'s serialNumber.
  std::uint32_t serialNumber(nQOAPALS100::tStatus& status) noexcept;
  flashwindow::FlashWindow& window() noexcept { return window_; }

 private:
  StorageMapSetRegistration registration_;
  flashwindow::FlashWindow window_;
  // In construction order: the table's, with "ReservedForFutureUse" before the three that follow it
  // in the window.
  qozr9_storagemaps::POSCAndCapsListPointersStorageMap poscAndCapsListPointers_;
  qozr9_storagemaps::UserResistanceTestLogStorageMap userResistanceTestLog0_;
  qozr9_storagemaps::UserResistanceTestLogStorageMap userResistanceTestLog1_;
  qozr9_storagemaps::UserResistanceTestLogStorageMap userResistanceTestLog2_;
  qozr9_storagemaps::UserResistanceTestLogStorageMap userResistanceTestLog3_;
  qozr9_storagemaps::UserResistanceTestLogStorageMap userResistanceTestLog4_;
  qozr9_storagemaps::MainCalibrationHeaderStorageMap mainCalibrationHeader_;
  qozr9_storagemaps::POSCFlagStorageMap poscFlag_;
  qozr9_storagemaps::POSCInstructionsStorageMap poscInstructionsA_;
  qozr9_storagemaps::POSCInstructionsStorageMap poscInstructionsB_;
  qozr9_storagemaps::CapabilitiesListFlagStorageMap capabilitiesListFlag_;
  qozr9_storagemaps::CapabilitiesListStorageMap capabilitiesListA_;
  qozr9_storagemaps::CapabilitiesListStorageMap capabilitiesListB_;
  qozr9_storagemaps::ReservedForFutureUseStorageMap reservedForFutureUse_;
  qozr9_storagemaps::InsertionLossStorageMap insertionLoss_;
  qozr9_storagemaps::ManufacturingStorageMap manufacturing_;
  qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap manufacturingResistanceBaseline_;
  StorageMapSetChecks<kCheckedCount> checks_;
  NamedStorageMap named_[kMapCount];
};

}  // namespace qozr9_driver
