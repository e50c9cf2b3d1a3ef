/*
 * Forwards the storage-map calls of the simulated interface to the dispatcher in maps_, which
 * finds the map by name. The unnamed 64-bit argument that follows the name in most calls is
 * ignored, so the name alone picks the map. Calls that return a value test status first and answer
 * 0 or false when it already holds a failure; the others pass status on and leave that test to the
 * dispatcher.
 */
#include "storagemap/simulated_interface_proxy_storage_map.h"

#include "qoapal/status.h"

namespace storagemap {

void SimulatedInterfaceProxy_storageMap::flushStorageMap(const char* name, std::uint64_t, bool force,
                                                         nQOAPALS100::tStatus& status) {
  // The dispatcher takes force as a byte, so the bool is mapped to exactly 1 or 0.
  maps_.flush(name, force ? 1 : 0, status);
}

std::uint64_t SimulatedInterfaceProxy_storageMap::getStorageMapCount(nQOAPALS100::tStatus& status) {
  // getCount takes no status, so an earlier failure can only be honoured here.
  return status.code < 0 ? 0 : maps_.getCount();
}

void SimulatedInterfaceProxy_storageMap::getStorageMapNames(char* buffer, nQOAPALS100::tStatus& status) {
  maps_.copyNames(buffer, status);
}

std::uint64_t SimulatedInterfaceProxy_storageMap::getStorageMapFieldElementCount(const char* name, std::uint64_t,
                                                                                 std::uint32_t field,
                                                                                 nQOAPALS100::tStatus& status) {
  // With a failure already in status the map is not looked up, and the 0 returned is not a real
  // element count.
  return status.code < 0 ? 0 : maps_.getFieldElementCount(name, field, status);
}

std::uint64_t SimulatedInterfaceProxy_storageMap::getStorageMapFieldElementSize(const char* name, std::uint64_t,
                                                                                std::uint32_t field,
                                                                                nQOAPALS100::tStatus& status) {
  return status.code < 0 ? 0 : maps_.getFieldElementSize(name, field, status);
}

void SimulatedInterfaceProxy_storageMap::refreshStorageMap(const char* name, std::uint64_t,
                                                           nQOAPALS100::tStatus& status) {
  maps_.refresh(name, status);
}

void SimulatedInterfaceProxy_storageMap::setStorageMapField(const char* name, std::uint64_t, std::uint32_t field,
                                                            std::uint64_t firstElement, std::uint64_t elementCount,
                                                            const std::uint8_t* buffer, std::uint64_t elementSize,
                                                            nQOAPALS100::tStatus& status) {
  maps_.setField(name, field, firstElement, elementCount, buffer, elementSize, status);
}

void SimulatedInterfaceProxy_storageMap::getStorageMapField(const char* name, std::uint64_t, std::uint32_t field,
                                                            std::uint64_t firstElement, std::uint64_t elementCount,
                                                            std::uint8_t* buffer, std::uint64_t elementSize,
                                                            nQOAPALS100::tStatus& status) {
  maps_.getField(name, field, firstElement, elementCount, buffer, elementSize, status);
}

bool SimulatedInterfaceProxy_storageMap::verifyStorageMapChecksum(const char* name, std::uint64_t,
                                                                  nQOAPALS100::tStatus& status) {
  // The && skips the lookup after an earlier failure. False therefore means a mismatch only if
  // status is still good afterwards.
  return status.code >= 0 && maps_.isChecksumValid(name, status);
}

}  // namespace storagemap
