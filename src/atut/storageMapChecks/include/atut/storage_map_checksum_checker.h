// The check that a storage map's stored checksum matches its record.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "atut/device_check.h"
#include "storagemap/storage_map.h"

namespace atut {

class StorageMapChecksumChecker final : public DeviceCheck {
 public:
  // windowMutex (may be null): held for the whole check, so no flush runs between the record and
  // its checksum being read. Neither the map nor the mutex is owned.
  StorageMapChecksumChecker(storagemap::StorageMap& map, KMUTEX* windowMutex, std::uint32_t failureCode) noexcept
      : map_(&map), mutex_(windowMutex), failureCode_(failureCode) {}

  // A mismatch sets the failure code; a failed validation keeps its own code.
  void check(nQOAPALS100::tStatus& status) override;

 private:
  storagemap::StorageMap* map_;
  KMUTEX* mutex_;
  std::uint32_t failureCode_;
};

}  // namespace atut
