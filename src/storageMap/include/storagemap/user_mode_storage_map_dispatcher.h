// The registry of storage maps of a simulated module, with each storage-map request addressed by
// the map's name (version suffix allowed, "Name_Ver1.0.0d1").
#pragma once

#include <cstdint>

#include "qoregitools/dispatcher_base.h"
#include "storagemap/storage_map.h"

namespace storagemap {

// Adds the storage-map requests to the name registry inherited from DispatcherBase, whose
// constructors it reuses. Each request mirrors a StorageMap method with the map's name put in
// front. All of them are noexcept, so a failure can only be reported through status; an exception
// escaping an override would end the program.
class UserModeStorageMapDispatcher : public qoregitools::DispatcherBase<StorageMap> {
 public:
  using DispatcherBase::DispatcherBase;

  virtual void flush(const char* name, std::uint8_t force, nQOAPALS100::tStatus& status) noexcept;
  virtual void refresh(const char* name, nQOAPALS100::tStatus& status) noexcept;
  virtual std::uint64_t getFieldElementCount(const char* name, std::uint32_t fieldId,
                                             nQOAPALS100::tStatus& status) noexcept;
  virtual std::uint64_t getFieldElementSize(const char* name, std::uint32_t fieldId,
                                            nQOAPALS100::tStatus& status) noexcept;
  // Source holds elementCount elements of elementSize bytes back to back, so 3 elements of 4 bytes
  // take 12 bytes.
  virtual void setField(const char* name, std::uint32_t fieldId, std::uint64_t firstElement,
                        std::uint64_t elementCount, const std::uint8_t* source, std::uint64_t elementSize,
                        nQOAPALS100::tStatus& status) noexcept;
  virtual void getField(const char* name, std::uint32_t fieldId, std::uint64_t firstElement,
                        std::uint64_t elementCount, std::uint8_t* destination, std::uint64_t elementSize,
                        nQOAPALS100::tStatus& status) noexcept;
  // A false result alone does not tell a mismatch from a failure; status has to be read as well.
  virtual bool isChecksumValid(const char* name, nQOAPALS100::tStatus& status) noexcept;
};

}  // namespace storagemap
