// The check that a storage map's record is compatible with the version this driver supports.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "atut/device_check.h"
#include "storagemap/storage_map.h"

namespace atut {

class StorageMapVersionChecker final : public DeviceCheck {
 public:
  StorageMapVersionChecker(storagemap::StorageMap& map, KMUTEX* windowMutex, std::uint32_t supportedVersion,
                           std::uint32_t versionFieldId, std::uint32_t oldestCompatibleFieldId,
                           std::uint32_t failureCode) noexcept
      : map_(&map),
        mutex_(windowMutex),
        supportedVersion_(supportedVersion),
        versionFieldId_(versionFieldId),
        oldestCompatibleFieldId_(oldestCompatibleFieldId),
        failureCode_(failureCode) {}

  // Compatible when oldest <= stored, oldest <= supported and supported <= stored: the record is at
  // least as new as the supported version and does not declare itself incompatible with it.
  static bool compatible(std::uint32_t stored, std::uint32_t oldestCompatible, std::uint32_t supported) noexcept {
    return oldestCompatible <= stored && oldestCompatible <= supported && supported <= stored;
  }

  void check(nQOAPALS100::tStatus& status) override;

 private:
  storagemap::StorageMap* map_;
  KMUTEX* mutex_;
  std::uint32_t supportedVersion_;
  std::uint32_t versionFieldId_;
  std::uint32_t oldestCompatibleFieldId_;
  std::uint32_t failureCode_;
};

}  // namespace atut
