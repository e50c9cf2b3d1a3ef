// Enumeration of the present device interfaces of one interface class, with the properties the
// driver writes under each device's hardware key and the PCI slot path computed from the device tree.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstdint>

#include "qoapal/basic_string.h"
#include "qoapal/status.h"

namespace nQOAPAL000 {

// An interface path as the platform reports it: at most 251 characters and a terminator.
struct tInterfacePath {
  static constexpr std::size_t kCapacity = 256;
  char path[kCapacity];
  std::uint64_t length;  // including the terminator
};
static_assert(sizeof(tInterfacePath) == 264 && offsetof(tInterfacePath, length) == 256);

// A device of a device-information set.
struct tDeviceInfo {
  HDEVINFO set;
  SP_DEVINFO_DATA data;
};

inline constexpr const char kPciSlotPathProperty[] = "pciSlotPath";
inline constexpr const char kBusPropertiesGroup[] = "BusProperties";
inline constexpr const char kDevicePropertiesGroup[] = "DeviceProperties";

// The device's PCI slot path ("0000:00:1C:00": the host bridge, then one part per PCI level down to
// the device), computed into the cache when it is empty. The size needed is length + 1; a smaller
// size records -52019.
void getPCISlotPath(const tDeviceInfo& device, tBasicString& cache, char* buffer, std::uint32_t size,
                    std::uint32_t* sizeNeeded, nQOAPALS100::tStatus& status);

// The device's instance id; emptied when it cannot be read.
void getDeviceMatchingToken(const tDeviceInfo& device, tBasicString& token, nQOAPALS100::tStatus& status);

class tDeviceInterfaceIterator {
 public:
  // Positions on the first present interface of the class (if any).
  tDeviceInterfaceIterator(const GUID& classGuid, nQOAPALS100::tStatus& status);
  ~tDeviceInterfaceIterator();
  tDeviceInterfaceIterator(const tDeviceInterfaceIterator&) = delete;
  tDeviceInterfaceIterator& operator=(const tDeviceInterfaceIterator&) = delete;

  bool hasCurrent() const noexcept { return exists_; }
  void next();

  // A value of group "BusProperties" or "DeviceProperties" of the current device; the name
  // "pciSlotPath" is computed instead of read.
  void getProperty(const char* group, const char* name, void* buffer, std::uint32_t size, std::uint32_t* sizeNeeded,
                   nQOAPALS100::tStatus& status);
  void getInterfacePath(tInterfacePath& path, nQOAPALS100::tStatus& status);
  void getDeviceMatchingToken(tBasicString& token, nQOAPALS100::tStatus& status);
  // The current interface's device; false with the error recorded when it cannot be found.
  bool currentDevice(tDeviceInfo& device, nQOAPALS100::tStatus& status);

 private:
  void enumerateCurrent();

  GUID classGuid_;
  HDEVINFO set_;
  std::uint32_t index_ = 0;
  SP_DEVICE_INTERFACE_DATA interface_{};
  bool exists_ = false;
  tBasicString slotPath_;
};

}  // namespace nQOAPAL000
