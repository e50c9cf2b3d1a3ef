// What both storage-map sets do with the module's registries: register their window and maps by
// name and add their checks, and undo exactly that, in reverse, whatever stopped half-way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "armki/device_window_dispatcher.h"
#include "atut/device_check_list.h"
#include "atut/storage_map_checksum_checker.h"
#include "atut/storage_map_version_checker.h"
#include "devicewindow/device_window.h"
#include "storagemap/storage_map.h"
#include "storagemap/storage_map_dispatcher.h"

namespace qozr9_driver {

struct NamedStorageMap {
  const char* name;
  storagemap::StorageMap* map;
};

// The checks of a checked record, as every set makes them: the record's version is its field 0,
// the oldest version it stays compatible with its field 4.
inline atut::StorageMapChecksumChecker checksumCheck(storagemap::StorageMap& map, KMUTEX* windowMutex) noexcept {
  return atut::StorageMapChecksumChecker(map, windowMutex, 0xBFFA9174u);
}
inline atut::StorageMapVersionChecker versionCheck(storagemap::StorageMap& map, KMUTEX* windowMutex,
                                                   std::uint32_t supportedVersion) noexcept {
  return atut::StorageMapVersionChecker(map, windowMutex, supportedVersion, 0, 4, 0xBFFA902Du);
}

// A set's checks of its checked records, and the order the check list gets them in: every
// checksum check, then every version check.
template <std::size_t kCount>
struct StorageMapSetChecks {
  atut::StorageMapChecksumChecker checksums[kCount];
  atut::StorageMapVersionChecker versions[kCount];
  atut::DeviceCheck* inOrder[2 * kCount] = {};
};

class StorageMapSetRegistration {
 public:
  StorageMapSetRegistration(armki::DeviceWindowDispatcher& windows, storagemap::StorageMapDispatcher& maps,
                            atut::DeviceCheckList& checks) noexcept
      : windows_(&windows), maps_(&maps), checks_(&checks) {}
  StorageMapSetRegistration(const StorageMapSetRegistration&) = delete;
  StorageMapSetRegistration& operator=(const StorageMapSetRegistration&) = delete;

  // The window, then every map in order (each under the window's mutex), then every check in
  // order; after the first failure nothing more is registered and the error stays in the status.
  // The arrays must outlive the registration.
  void registerAll(const char* windowName, devicewindow::DeviceWindow& window, KMUTEX* windowMutex,
                   const NamedStorageMap* maps, std::size_t mapCount, atut::DeviceCheck* const* checks,
                   std::size_t checkCount, nQOAPALS100::tStatus& status) noexcept;
  template <std::size_t kCount>
  void registerAll(const char* windowName, devicewindow::DeviceWindow& window, KMUTEX* windowMutex,
                   const NamedStorageMap* maps, std::size_t mapCount, StorageMapSetChecks<kCount>& checks,
                   nQOAPALS100::tStatus& status) noexcept {
    for (std::size_t i = 0; i < kCount; ++i) {
      checks.inOrder[i] = &checks.checksums[i];
      checks.inOrder[kCount + i] = &checks.versions[i];
    }
    registerAll(windowName, window, windowMutex, maps, mapCount, checks.inOrder, 2 * kCount, status);
  }
  // Removes the checks, last added first, then the maps, last registered first, then the window;
  // each step with a status of its own whose errors are dropped, so it always completes.
  void unregisterAll() noexcept;

 private:
  armki::DeviceWindowDispatcher* windows_;
  storagemap::StorageMapDispatcher* maps_;
  atut::DeviceCheckList* checks_;
  const char* windowName_ = nullptr;
  const NamedStorageMap* namedMaps_ = nullptr;
  atut::DeviceCheck* const* addedChecks_ = nullptr;
  bool windowRegistered_ = false;
  std::size_t mapsRegistered_ = 0;
  std::size_t checksAdded_ = 0;
};

}  // namespace qozr9_driver
