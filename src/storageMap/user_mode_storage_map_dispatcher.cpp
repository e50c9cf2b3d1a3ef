/*
 * Forwards requests made by name to the map that lookup finds for that name. Each method resolves
 * the name afresh and keeps no map between calls. If lookup returns null nothing is forwarded: the
 * void methods simply return, and the others give 0 or false, so the status has to be read along
 * with the result.
 */
#include "storagemap/user_mode_storage_map_dispatcher.h"

namespace storagemap {

void UserModeStorageMapDispatcher::flush(const char* name, std::uint8_t force, nQOAPALS100::tStatus& status) noexcept {
  if (StorageMap* map = lookup(name, status)) map->flush(force, status);
}

void UserModeStorageMapDispatcher::refresh(const char* name, nQOAPALS100::tStatus& status) noexcept {
  if (StorageMap* map = lookup(name, status)) map->refresh(status);
}

std::uint64_t UserModeStorageMapDispatcher::getFieldElementCount(const char* name, std::uint32_t fieldId,
                                                                 nQOAPALS100::tStatus& status) noexcept {
  StorageMap* map = lookup(name, status);
  // A 0 from here can mean that no map was found, so it must not be taken as the size of a real
  // field.
  return map != nullptr ? map->getFieldElementCount(fieldId, status) : 0;
}

std::uint64_t UserModeStorageMapDispatcher::getFieldElementSize(const char* name, std::uint32_t fieldId,
                                                                nQOAPALS100::tStatus& status) noexcept {
  StorageMap* map = lookup(name, status);
  return map != nullptr ? map->getFieldElementSize(fieldId, status) : 0;
}

void UserModeStorageMapDispatcher::setField(const char* name, std::uint32_t fieldId, std::uint64_t firstElement,
                                            std::uint64_t elementCount, const std::uint8_t* source,
                                            std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept {
  // Range, element size and buffer go on unchecked; the map refuses bad values and records the
  // code in the same status.
  if (StorageMap* map = lookup(name, status)) {
    map->setField(fieldId, firstElement, elementCount, source, elementSize, status);
  }
}

void UserModeStorageMapDispatcher::getField(const char* name, std::uint32_t fieldId, std::uint64_t firstElement,
                                            std::uint64_t elementCount, std::uint8_t* destination,
                                            std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept {
  if (StorageMap* map = lookup(name, status)) {
    map->getField(fieldId, firstElement, elementCount, destination, elementSize, status);
  }
}

bool UserModeStorageMapDispatcher::isChecksumValid(const char* name, nQOAPALS100::tStatus& status) noexcept {
  StorageMap* map = lookup(name, status);
  // The null test comes first and short-circuits, so a missing map is never called. False alone
  // does not separate a wrong checksum from an unknown name.
  return map != nullptr && map->isChecksumValid(status);
}

}  // namespace storagemap
