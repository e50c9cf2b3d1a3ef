// The driver's registry of storage maps by name, and the field requests of user mode. Every
// operation on a registered map runs under the mutex of the window the map lives in, so a flush
// writes a record and its checksum together and no field write can slip between them.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "armki/named_lookup.h"
#include "armki/requestor.h"
#include "qoregitools/dispatcher_base.h"
#include "qoregitools/registration.h"
#include "storagemap/storage_map.h"

namespace storagemap {

// A registered map: the map's own version range, the map and its window's mutex (neither owned).
class RegisteredStorageMap final : public qoregitools::Registration {
 public:
  RegisteredStorageMap(StorageMap& map, KMUTEX* windowMutex) noexcept
      : Registration(static_cast<const qoregitools::Registration&>(map)), map_(&map), mutex_(windowMutex) {}
  StorageMap& map() const noexcept { return *map_; }
  KMUTEX* mutex() const noexcept { return mutex_; }

 private:
  StorageMap* map_;
  KMUTEX* mutex_;
};

class StorageMapDispatcher final : public qoregitools::DispatcherBase<RegisteredStorageMap> {
 public:
  StorageMapDispatcher() noexcept;
  // Frees the names and the wrappers still registered; the maps belong to their sets.
  ~StorageMapDispatcher() override;

  // Registers the map under the name; on failure nothing stays registered.
  void addStorageMap(const char* name, StorageMap& map, KMUTEX* windowMutex, nQOAPALS100::tStatus& status) noexcept;
  // -240024 when the name is not registered.
  void removeStorageMap(const char* name, nQOAPALS100::tStatus& status) noexcept;
  RegisteredStorageMap* unregister(const char* name, nQOAPALS100::tStatus& status) noexcept override;
  RegisteredStorageMap* tryUnregister(const char* name) noexcept override;

  RegisteredStorageMap* lookupFromRequestor(armki::Requestor& requestor, std::uint64_t nameAddress,
                                            std::uint64_t nameLength, nQOAPALS100::tStatus& status) noexcept {
    return armki::lookupFromRequestor(*this, requestor, nameAddress, nameLength, status);
  }

  // Element size 0 or count x size beyond 64 bits: -240015 before anything else. Then the field
  // (-240035), its element size (-240025) and the range (-240015) are checked before a buffer of
  // count x size bytes is allocated. setField writes the cache only; a flush writes the flash.
  void setField(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                std::uint64_t userBuffer, std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept;
  void getField(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                std::uint64_t userBuffer, std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept;

  // The map's whole-record operations, each under the window mutex.
  void flush(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint8_t force,
             nQOAPALS100::tStatus& status) noexcept;
  void refresh(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
               nQOAPALS100::tStatus& status) noexcept;
  std::uint64_t getFieldElementCount(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                     std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept;
  std::uint64_t getFieldElementSize(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                    std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept;
  bool isChecksumValid(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                       nQOAPALS100::tStatus& status) noexcept;

 private:
  // The field when element size and range fit it; the framework's codes otherwise.
  const FieldInfo* checkField(StorageMap& map, std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                              std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept;
};

}  // namespace storagemap
