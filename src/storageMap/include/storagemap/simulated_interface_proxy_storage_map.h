// The storage-map group of a simulated module: every request is answered in process by the
// module's storage-map registry. The name is passed on as its zero-terminated text.
#pragma once

#include "devicewindow/simulated_interface_proxy_device_window.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "storagemap/user_mode_storage_map_dispatcher.h"

namespace storagemap {

// Adds the storage-map requests to the simulated device-window proxy, so one object serves both
// groups. The constructor hands the window registry to the base and keeps a reference to the map
// registry, which the requests share. Maps are addressed by name and fields by id, and each
// request reports through the status passed last.
class SimulatedInterfaceProxy_storageMap : public devicewindow::SimulatedInterfaceProxy_deviceWindow,
                                           public virtual qozr9::iInterfaceProxy_storageMap {
 public:
  // Both registries are not owned and must outlive this object.
  SimulatedInterfaceProxy_storageMap(devicewindow::UserModeDeviceWindowDispatcher& windows,
                                     UserModeStorageMapDispatcher& maps)
      : SimulatedInterfaceProxy_deviceWindow(windows), maps_(maps) {}

  void flushStorageMap(const char* name, std::uint64_t nameLength, bool force, nQOAPALS100::tStatus& status) override;
  std::uint64_t getStorageMapCount(nQOAPALS100::tStatus& status) override;
  // No buffer size is passed, so the caller must provide enough room beforehand.
  void getStorageMapNames(char* buffer, nQOAPALS100::tStatus& status) override;
  // A 0 may mean failure: StorageMap answers 0 for an unknown field or a status already in error.
  std::uint64_t getStorageMapFieldElementCount(const char* name, std::uint64_t nameLength, std::uint32_t field,
                                               nQOAPALS100::tStatus& status) override;
  std::uint64_t getStorageMapFieldElementSize(const char* name, std::uint64_t nameLength, std::uint32_t field,
                                              nQOAPALS100::tStatus& status) override;
  void refreshStorageMap(const char* name, std::uint64_t nameLength, nQOAPALS100::tStatus& status) override;
  // The elements travel as raw bytes, and elementSize must equal the field's: 3 elements of 4
  // bytes need a 12-byte buffer.
  void setStorageMapField(const char* name, std::uint64_t nameLength, std::uint32_t field, std::uint64_t firstElement,
                          std::uint64_t elementCount, const std::uint8_t* buffer, std::uint64_t elementSize,
                          nQOAPALS100::tStatus& status) override;
  void getStorageMapField(const char* name, std::uint64_t nameLength, std::uint32_t field, std::uint64_t firstElement,
                          std::uint64_t elementCount, std::uint8_t* buffer, std::uint64_t elementSize,
                          nQOAPALS100::tStatus& status) override;
  // Read a false together with the status, since StorageMap::isChecksumValid also answers false
  // when the check itself fails.
  bool verifyStorageMapChecksum(const char* name, std::uint64_t nameLength, nQOAPALS100::tStatus& status) override;

 private:
  UserModeStorageMapDispatcher& maps_;
};

}  // namespace storagemap
