// SetupDi* over a snapshot of the published device database, taken when the set is made.
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "device_snapshot.h"
#include "guid_text.h"

using namespace standin;

namespace {

// Each set holds its own reference to one database, so the positions and DevInst numbers handed
// out keep their meaning until the set is destroyed, whatever is published later. Both lists only
// grow, which keeps earlier positions valid. SetupDiOpenDeviceInterfaceA can append an interface
// that is disabled or whose device is gone.
struct DeviceSet {
  std::shared_ptr<const devdb::Database> database;
  std::vector<devdb::Interface> interfaces;  // enabled interfaces of present devices, in order
  std::vector<std::string> devices;          // instance ids opened into the set
};

// Guards the map, the handle counter and the contents of each set in the map. Hold it for as long
// as a pointer from setOf is in use, because SetupDiDestroyDeviceInfoList frees the set under the
// same lock.
std::mutex setsLock;
std::map<HDEVINFO, std::unique_ptr<DeviceSet>> sets;
// Handles are counted numbers, not addresses: the first is 0x5e70008, the next 0x5e70010. A
// destroyed set's number is not given to the next set, so an old handle is simply not found.
std::uintptr_t nextSet = 0x5e70000;

HDEVINFO invalidSet() { return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE); }

DeviceSet* setOf(HDEVINFO handle) {
  auto found = sets.find(handle);
  return found == sets.end() ? nullptr : found->second.get();
}

// Takes setsLock itself, and std::mutex is not recursive, so a caller must not hold it already.
HDEVINFO insert(std::unique_ptr<DeviceSet> set) {
  std::lock_guard guard(setsLock);
  const HDEVINFO handle = reinterpret_cast<HDEVINFO>(nextSet += 8);
  sets.emplace(handle, std::move(set));
  return handle;
}

// Searches the nodes in order, ignoring case, and turns the position found into a DevInst. 0 means
// the id is not in the database; nodeOf refuses that value.
DWORD devInstOf(const devdb::Database& database, const std::string& instanceId) {
  for (std::size_t i = 0; i < database.nodes.size(); ++i) {
    if (devdb::equalNoCase(database.nodes[i].instanceId, instanceId)) return static_cast<DWORD>(devices::devInstOf(i));
  }
  return 0;
}

// DevInst counts from 1: with three nodes, 1 is nodes[0], 3 is nodes[2], and 0 or 4 gives null.
// The answer points into the set's database, so it is good only while the set exists.
const devdb::Node* nodeOf(const DeviceSet& set, PSP_DEVINFO_DATA device) {
  if (device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA)) return nullptr;
  if (device->DevInst == 0 || device->DevInst > set.database->nodes.size()) return nullptr;
  return &set.database->nodes[device->DevInst - 1];
}

// Callers check cbSize before this, and it is left as they set it. DevInst is the field that links
// the record to its node: nodeOf finds the device by it alone.
void fillDevice(const DeviceSet& set, const std::string& instanceId, PSP_DEVINFO_DATA device) {
  device->ClassGuid = GUID{};
  device->DevInst = devInstOf(*set.database, instanceId);
  device->Reserved = 0;
}

// The false becomes FALSE in the BOOL functions, so a failure can set its error and return in one
// statement.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The size is reported before the buffer is checked, so a caller can ask with a null buffer,
// allocate, and call again. A buffer that is too small gets nothing, not a cut-off value.
bool copyOut(const void* data, DWORD size, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  if (requiredSize) *requiredSize = size;
  if (buffer == nullptr || bufferSize < size) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, data, size);
  return true;
}

}  // namespace

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags) {
  // Only the enumeration this system makes is provided: present interfaces of one class.
  if (!(flags & DIGCF_DEVICEINTERFACE) || !(flags & DIGCF_PRESENT) || (flags & DIGCF_ALLCLASSES) ||
      classGuid == nullptr || enumerator != nullptr) {
    SetLastError(ERROR_INVALID_FLAGS);
    return invalidSet();
  }
  // The database is read and filtered without setsLock, since no other thread can see the set
  // before insert publishes it. When nothing matches, the caller still gets a valid, empty set,
  // and enumerating it ends at index 0 with ERROR_NO_MORE_ITEMS.
  auto set = std::make_unique<DeviceSet>();
  set->database = devices::readDatabase();
  const std::string wanted = guidText(*classGuid);
  for (const auto& interface : set->database->interfaces) {
    if (interface.enabled && devdb::equalNoCase(interface.classGuid, wanted) &&
        set->database->isPresent(interface.instanceId)) {
      set->interfaces.push_back(interface);
    }
  }
  return insert(std::move(set));
}

// The set starts without members but already has its database, which SetupDiOpenDeviceInfoA and
// SetupDiOpenDeviceInterfaceA search for what they add.
HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID*, HWND) {
  auto set = std::make_unique<DeviceSet>();
  set->database = devices::readDatabase();
  return insert(std::move(set));
}

// Erasing the entry destroys the set and drops its reference to the database. A second call with
// the same handle fails with ERROR_INVALID_HANDLE.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  std::lock_guard guard(setsLock);
  if (sets.erase(handle) == 0) return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device, const GUID* classGuid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (device != nullptr || classGuid == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  if (index >= set->interfaces.size()) return fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = *classGuid;
  data->Flags = SPINT_ACTIVE;
  // Holds the position plus one, so that 0 can mean a record never filled in. Index 2 stores 3,
  // and SetupDiGetDeviceInterfaceDetailA goes back to interfaces[2].
  data->Reserved = index + 1;
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA device) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  // Opened devices come first, then the device of each interface. With one opened device and two
  // interfaces, index 0 is the opened one, 1 and 2 belong to the interfaces, and 3 ends the
  // enumeration.
  std::vector<std::string> ids = set->devices;
  for (const auto& interface : set->interfaces) ids.push_back(interface.instanceId);
  if (index >= ids.size()) return fail(ERROR_NO_MORE_ITEMS);
  fillDevice(*set, ids[index], device);
  return TRUE;
}

// Meant to be called twice: with no detail buffer and size 0 it fails with
// ERROR_INSUFFICIENT_BUFFER but gives the required size, then with a buffer of that size it copies
// the path.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                             PDWORD requiredSize, PSP_DEVINFO_DATA device) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (data == nullptr || data->Reserved == 0 || data->Reserved > set->interfaces.size()) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const devdb::Interface& interface = set->interfaces[data->Reserved - 1];
  if (device != nullptr) {
    if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
    fillDevice(*set, interface.instanceId, device);
  }
  // Counts the bytes before DevicePath, the path and its terminator. With DevicePath at offset 4,
  // a path of 20 characters needs 25 bytes.
  const DWORD required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                                            interface.path.size() + 1);
  if (requiredSize) *requiredSize = required;
  if (detail == nullptr) {
    if (detailSize != 0) return fail(ERROR_INVALID_USER_BUFFER);
    return fail(ERROR_INSUFFICIENT_BUFFER);  // the device data is filled all the same
  }
  // cbSize is the size of the fixed structure, not of the caller's buffer; the buffer's length
  // comes in detailSize.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return fail(ERROR_INVALID_USER_BUFFER);
  if (detailSize < required) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, interface.path.c_str(), interface.path.size() + 1);
  return TRUE;
}

// Failure is INVALID_HANDLE_VALUE, not null, so callers must compare with that. On success the
// caller owns the opened registry key.
HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD scope, DWORD, DWORD keyType,
                                 REGSAM access) {
  // The id is copied out so that the registry is opened without setsLock. The node pointer must
  // not be used after the block, as another thread may destroy the set by then.
  std::string instance;
  {
    std::lock_guard guard(setsLock);
    DeviceSet* set = setOf(handle);
    const devdb::Node* node = set ? nodeOf(*set, device) : nullptr;
    if (node == nullptr) {
      SetLastError(set ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
      return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    instance = node->instanceId;
  }
  if (scope != DICS_FLAG_GLOBAL || keyType != DIREG_DEV) {
    SetLastError(ERROR_INVALID_FLAGS);  // only the device's hardware key is provided
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  const std::string path = "SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters";
  HKEY key = nullptr;
  // Whatever the registry's reason, the caller sees ERROR_KEY_DOES_NOT_EXIST.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_KEY_DOES_NOT_EXIST);
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  return key;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property,
                                              PDWORD valueType, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  const devdb::Node* node = nodeOf(*set, device);
  if (node == nullptr) return fail(ERROR_INVALID_PARAMETER);
  switch (property) {
    case SPDRP_ENUMERATOR_NAME: {
      if (valueType) *valueType = REG_SZ;
      return copyOut(node->enumerator.c_str(), static_cast<DWORD>(node->enumerator.size() + 1), buffer, bufferSize,
                     requiredSize);
    }
    case SPDRP_ADDRESS:
      // Tells a device without an address apart from one whose address is 0.
      if (!node->hasAddress) return fail(ERROR_INVALID_DATA);
      if (valueType) *valueType = REG_DWORD;
      return copyOut(&node->address, sizeof(DWORD), buffer, bufferSize, requiredSize);
    case SPDRP_HARDWAREID: {
      if (node->hardwareIds.empty()) return fail(ERROR_INVALID_DATA);
      // Builds the REG_MULTI_SZ form, each id with its terminator and one more at the end: "A" and
      // "BC" become A, 0, B, C, 0, 0, which is 6 bytes. The length must come from size(), since
      // the text holds zeros inside.
      std::string multi;
      for (const auto& id : node->hardwareIds) multi += id + '\0';
      multi += '\0';
      if (valueType) *valueType = REG_MULTI_SZ;
      return copyOut(multi.data(), static_cast<DWORD>(multi.size()), buffer, bufferSize, requiredSize);
    }
    default:
      return fail(ERROR_INVALID_DATA);  // a property this device does not have
  }
}

BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO handle, PSP_DEVINFO_DATA device, PSTR buffer, DWORD bufferSize,
                                        PDWORD requiredSize) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  const devdb::Node* node = nodeOf(*set, device);
  if (node == nullptr) return fail(ERROR_INVALID_PARAMETER);
  return copyOut(node->instanceId.c_str(), static_cast<DWORD>(node->instanceId.size() + 1),
                 reinterpret_cast<PBYTE>(buffer), bufferSize, requiredSize);
}

BOOL WINAPI SetupDiOpenDeviceInfoA(HDEVINFO handle, PCSTR instanceId, HWND, DWORD, PSP_DEVINFO_DATA device) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (instanceId == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const devdb::Node* node = set->database->find(instanceId);
  // A device that the database knows but that is not present is refused just like an unknown one.
  if (node == nullptr || !node->present) return fail(ERROR_NO_SUCH_DEVINST);
  set->devices.push_back(node->instanceId);
  if (device != nullptr) {
    if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
    fillDevice(*set, node->instanceId, device);
  }
  return TRUE;
}

BOOL WINAPI SetupDiOpenDeviceInterfaceA(HDEVINFO handle, PCSTR devicePath, DWORD, PSP_DEVICE_INTERFACE_DATA data) {
  std::lock_guard guard(setsLock);
  DeviceSet* set = setOf(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (devicePath == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (data != nullptr && data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  // A disabled interface opens too (its device may be gone): Flags tells whether it is active.
  for (const auto& interface : set->database->interfaces) {
    if (!devdb::equalNoCase(interface.path, devicePath)) continue;
    // Looks for the path in the set first, so opening it twice gives the same position and no
    // second entry. A new path in a set of two goes to index 2, and Reserved becomes 3.
    std::size_t index = 0;
    while (index < set->interfaces.size() && !devdb::equalNoCase(set->interfaces[index].path, devicePath)) ++index;
    if (index == set->interfaces.size()) set->interfaces.push_back(interface);
    if (data != nullptr) {
      GUID classGuid{};
      parseGuidText(interface.classGuid, classGuid);
      data->InterfaceClassGuid = classGuid;
      data->Flags = interface.enabled && set->database->isPresent(interface.instanceId) ? SPINT_ACTIVE : 0;
      data->Reserved = index + 1;
    }
    return TRUE;
  }
  return fail(ERROR_NO_SUCH_DEVICE_INTERFACE);
}
