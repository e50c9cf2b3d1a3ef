// The device-id table that all processes share: one small id per module identity, handed out
// once and never reused while any process keeps the table mapped.
#pragma once

#include <array>
#include <cstdint>

#include "qoerr/status.h"

namespace qoslid {

inline constexpr std::uint32_t kKeyKindIdentifier = 1;   // 16-byte identifier of the item
inline constexpr std::uint32_t kKeyKindPciLocation = 2;  // bus, device, function (u32 each)
inline constexpr std::uint32_t kDeviceIdEntries = 512;
inline constexpr std::uint32_t kDeviceIdTableVersion = 1;

using DeviceKey = std::array<std::uint8_t, 16>;

#pragma pack(push, 4)
struct DeviceIdEntry {
    std::uint32_t id;  // 0: free
    std::uint32_t kind;
    std::uint8_t key[16];
};
struct DeviceIdTableLayout {
    std::uint32_t nextId;
    std::uint32_t version;
    DeviceIdEntry entries[kDeviceIdEntries];
};
#pragma pack(pop)
static_assert(sizeof(DeviceIdEntry) == 24);
static_assert(sizeof(DeviceIdTableLayout) == 12296);

// The id of (kind, key) in the table "qoswitchZR9SharedMem" under the mutex "qoswitchZR9Mutex",
// entering the key when it is new. 0 with -52003 when the table is full, its ids are exhausted,
// or it was written by another version.
std::uint32_t deviceIdOf(std::uint32_t kind, const DeviceKey& key, qoerr::Status& status);

// The key of a PCI location.
DeviceKey pciLocationKey(std::uint32_t bus, std::uint32_t device, std::uint32_t function);

}  // namespace qoslid
