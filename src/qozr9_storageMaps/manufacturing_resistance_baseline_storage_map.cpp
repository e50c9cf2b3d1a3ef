/*
 * Turns each typed getter and setter of the baseline record into an access to one element of a
 * field in the layout table. A call passes its field id and index to setOne or getOne, which go
 * through the common storage map to the device window; for relay fields the index is the hardware
 * id. The caller's status runs through every step, and once it holds an error later accesses do
 * nothing, so a series of calls can be checked once at its end. Setters do not renew the checksum,
 * so a series of writes must end with flush.
 */
#include "qozr9_storagemaps/manufacturing_resistance_baseline_storage_map.h"

#include "qozr9_storagemaps/layout_fields.h"
#include "storagemap/codes.h"

namespace qozr9_storagemaps {
namespace {

using storagemap::FieldInfo;
using Map = ManufacturingResistanceBaselineStorageMap;

using Layout = ManufacturingResistanceBaselineStorageMapLayout;
// A reference to the array, not a pointer, keeps its length in the type. The range loop in
// getFieldInfo needs that, and the constant rows can be checked at compile time below.
constexpr const FieldInfo (&kFields)[Layout::kFieldCount] = Layout::kFields;

// The hand-written interface names the ids the layout table gives.
static_assert(Layout::kSize == Map::kSize && Layout::kOffset == Map::kWindowOffset);
// Ties row 4 to the relay counts and the 1024 records; a layout with another number of relays
// stops the build here.
static_assert(kFields[4].id == Map::kRelayCounts && kFields[4].elementCount == Map::kRelayRecords);
// Row 9 must be the checksum because the constructor passes that row by number. If a field were
// inserted before it, this check would fail instead of another field being treated as the
// checksum.
static_assert(kFields[8].id == Map::kContact3Resistances && kFields[9].id == Map::kChecksum);

}  // namespace

// The offset parameter has no name because it is ignored; kWindowOffset is passed on in its place.
// The base class gets the address of crc_ before that member is constructed, which is valid as
// long as it is merely stored there.
ManufacturingResistanceBaselineStorageMap::ManufacturingResistanceBaselineStorageMap(std::uint64_t,
                                                                                     devicewindow::DeviceWindow& window,
                                                                                     nQOAPALS100::tStatus& status,
                                                                                     const char* component) noexcept
    : StorageMapCommon(kVersion, kVersion, 0, kWindowOffset, kSize, &crc_, &kFields[9], window, status, component) {}

const FieldInfo* ManufacturingResistanceBaselineStorageMap::getFieldInfo(std::uint32_t fieldId,
                                                                         nQOAPALS100::tStatus& status) noexcept {
  // Ids must match exactly. 44 lies inside the record, as the count of hardware id 1, but it is no
  // id and is refused.
  for (const FieldInfo& field : kFields) {
    if (field.id == fieldId) return &field;
  }
  // The code is set only if it is more severe than the one already held, so a caller with an
  // earlier error may not see kUnknownField. The null result is the dependable sign.
  status.setCodeIfMoreSevere(storagemap::kUnknownField, component(), __FILE__, __LINE__);
  return nullptr;
}

// The field id doubles as the offset, so index 0 writes the four bytes at 0.
void Map::setStorageMapVersion(std::uint32_t value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  setOne(kStorageMapVersion, value, index, status);
}
void Map::setStorageMapVersion(std::uint32_t value, nQOAPALS100::tStatus& status) noexcept {
  setStorageMapVersion(value, 0, status);
}
std::uint32_t Map::getStorageMapVersion(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint32_t>(kStorageMapVersion, index, status);
}
std::uint32_t Map::getStorageMapVersion(nQOAPALS100::tStatus& status) noexcept { return getStorageMapVersion(0, status); }

// Same path as the version, to the four bytes at offset 4.
void Map::setOldestCompatibleStorageMapVersion(std::uint32_t value, std::uint64_t index,
                                               nQOAPALS100::tStatus& status) noexcept {
  setOne(kOldestCompatibleStorageMapVersion, value, index, status);
}
void Map::setOldestCompatibleStorageMapVersion(std::uint32_t value, nQOAPALS100::tStatus& status) noexcept {
  setOldestCompatibleStorageMapVersion(value, 0, status);
}
std::uint32_t Map::getOldestCompatibleStorageMapVersion(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint32_t>(kOldestCompatibleStorageMapVersion, index, status);
}
std::uint32_t Map::getOldestCompatibleStorageMapVersion(nQOAPALS100::tStatus& status) noexcept {
  return getOldestCompatibleStorageMapVersion(0, status);
}

// T becomes AbsoluteTime, so the whole time goes out as one element from the copy in setOne, and
// seconds and fraction are not written by separate calls.
void Map::setTime(const qotypes::AbsoluteTime& value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  setOne(kTime, value, index, status);
}
void Map::setTime(const qotypes::AbsoluteTime& value, nQOAPALS100::tStatus& status) noexcept { setTime(value, 0, status); }
// On failure getOne returns a value-initialised AbsoluteTime, which is the zero time.
qotypes::AbsoluteTime Map::getTime(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  return getOne<qotypes::AbsoluteTime>(kTime, index, status);
}
qotypes::AbsoluteTime Map::getTime(nQOAPALS100::tStatus& status) noexcept { return getTime(0, status); }

// The float's own bytes are stored without scaling: 25.5 becomes 00 00 CC 41 at offsets 24 to 27.
void Map::setTemperature(float value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  setOne(kTemperature, value, index, status);
}
void Map::setTemperature(float value, nQOAPALS100::tStatus& status) noexcept { setTemperature(value, 0, status); }
float Map::getTemperature(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  return getOne<float>(kTemperature, index, status);
}
float Map::getTemperature(nQOAPALS100::tStatus& status) noexcept { return getTemperature(0, status); }

// The hardware id is the element index, and the table's 12-byte stride turns it into a place: id 2
// has its count at 32 + 2 * 12 = 56. Ids from 1024 on are refused by the common access and are not
// checked here.
void Map::setRelayCount(std::uint32_t value, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  setOne(kRelayCounts, value, hardwareId, status);
}
std::uint32_t Map::getRelayCount(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint32_t>(kRelayCounts, hardwareId, status);
}

// The contact fields differ in their first offset and share the stride, so for id 5 contact 0 is
// at 36 + 60 = 96 and contact 3 at 102.
void Map::setContact0Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  setOne(kContact0Resistances, milliohms, hardwareId, status);
}
// The element type is spelled out as 16 bits; a wider type would not match the 2-byte element and
// would reach into the next contact.
std::uint16_t Map::getContact0Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint16_t>(kContact0Resistances, hardwareId, status);
}
void Map::setContact1Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  setOne(kContact1Resistances, milliohms, hardwareId, status);
}
std::uint16_t Map::getContact1Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint16_t>(kContact1Resistances, hardwareId, status);
}
void Map::setContact2Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  setOne(kContact2Resistances, milliohms, hardwareId, status);
}
std::uint16_t Map::getContact2Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint16_t>(kContact2Resistances, hardwareId, status);
}
// For the last id this writes offsets 12318 and 12319, the end of the relay records.
void Map::setContact3Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  setOne(kContact3Resistances, milliohms, hardwareId, status);
}
std::uint16_t Map::getContact3Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint16_t>(kContact3Resistances, hardwareId, status);
}

// Has no setter beside it: a write to this field through the common access is refused with
// kChecksumReadOnly, and flush is the way to renew it.
std::uint32_t Map::getChecksum(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
  return getOne<std::uint32_t>(kChecksum, index, status);
}
std::uint32_t Map::getChecksum(nQOAPALS100::tStatus& status) noexcept { return getChecksum(0, status); }

}  // namespace qozr9_storagemaps
