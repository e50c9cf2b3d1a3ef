// The factory record of relay contact resistances in the last 16 KB of the timing chip's flash
// window: per relay hardware id (0 to 1023) one 12-byte record {u32 count; u16 contact 0..3 in
// milliohms} at 32 + 12 h, plus the time and board temperature of the measurement. Exception-free:
// the kernel driver declares the same layout.
#pragma once

#include <cstdint>

#include "dsc/absolute_time.h"
#include "storagemap/storage_map_common.h"

namespace qozr9_storagemaps {

// The typed view of the record. Each getter returns 0 (0.0, the zero time) when the status already
// holds an error or the access fails; a hardware id of 1024 or more fails with -240015.
class ManufacturingResistanceBaselineStorageMapInterface {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~ManufacturingResistanceBaselineStorageMapInterface() = default;

  // Fields that occur once in the record come in two forms; the one without an index means index
  // 0. Setters return nothing, so the status is the sole sign that a write failed or was skipped.
  virtual void setStorageMapVersion(std::uint32_t value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setStorageMapVersion(std::uint32_t value, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint32_t getStorageMapVersion(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint32_t getStorageMapVersion(nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setOldestCompatibleStorageMapVersion(std::uint32_t value, std::uint64_t index,
                                                    nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setOldestCompatibleStorageMapVersion(std::uint32_t value, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint32_t getOldestCompatibleStorageMapVersion(std::uint64_t index,
                                                             nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint32_t getOldestCompatibleStorageMapVersion(nQOAPALS100::tStatus& status) noexcept = 0;
  // The time takes the 16 bytes from offset 8 to 23, right before the temperature.
  virtual void setTime(const qotypes::AbsoluteTime& value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setTime(const qotypes::AbsoluteTime& value, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual qotypes::AbsoluteTime getTime(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual qotypes::AbsoluteTime getTime(nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setTemperature(float value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setTemperature(float value, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual float getTemperature(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual float getTemperature(nQOAPALS100::tStatus& status) noexcept = 0;
  // The relay fields have no form without an index, since the hardware id selects the record. Id
  // 1023, the last one, has its count at 32 + 12 * 1023 = 12308.
  virtual void setRelayCount(std::uint32_t value, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint32_t getRelayCount(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept = 0;
  // The value is 16 bits wide, so 65535 milliohms is the largest that can be stored. A wider
  // number must be limited before the call: 70000 would be converted to 4464 without any error in
  // the status.
  virtual void setContact0Resistance(std::uint16_t milliohms, std::uint64_t hardwareId,
                                     nQOAPALS100::tStatus& status) noexcept = 0;
  // A 0 can be a stored value or the mark of a failure; the status tells which.
  virtual std::uint16_t getContact0Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setContact1Resistance(std::uint16_t milliohms, std::uint64_t hardwareId,
                                     nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint16_t getContact1Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setContact2Resistance(std::uint16_t milliohms, std::uint64_t hardwareId,
                                     nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint16_t getContact2Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void setContact3Resistance(std::uint16_t milliohms, std::uint64_t hardwareId,
                                     nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint16_t getContact3Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept = 0;
  // No setter: the checksum changes only through flush.
  virtual std::uint32_t getChecksum(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept = 0;
  // Returns the stored word and computes nothing. After a setter it may no longer match the record
  // until flush is called.
  virtual std::uint32_t getChecksum(nQOAPALS100::tStatus& status) noexcept = 0;
};

// Joins the typed interface to the generic field access of StorageMapCommon. The typed methods
// supply a field id and an index, the base class moves the bytes, and getFieldInfo supplies the
// description of each field.
class ManufacturingResistanceBaselineStorageMap : public ManufacturingResistanceBaselineStorageMapInterface,
                                                  public storagemap::StorageMapCommon {
 public:
  // 0x1C000 + 0x4000 = 0x20000, so the record ends exactly at the end of the window.
  static constexpr std::uint64_t kWindowOffset = 0x1C000;
  static constexpr std::uint64_t kSize = 0x4000;
  // 1024 records of 12 bytes fill offsets 32 to 12319. The bytes from there up to the checksum
  // belong to no field, but the checksum covers them.
  static constexpr std::uint64_t kRelayRecords = 1024;
  static constexpr const char* kVersion = "1.0.0d1";

  // Each id is the byte offset of the field's first element. The relay arrays are interleaved with
  // a step of 12 bytes: contact 3 of id 0 is at 32 + 4 + 3 * 2 = 42, and the next count is at 44.
  // Offsets of later elements, such as 44, are not ids.
  enum FieldId : std::uint32_t {
    kStorageMapVersion = 0,
    kOldestCompatibleStorageMapVersion = 4,
    kTime = 8,
    // Four bytes wide, so offsets 28 to 31 before the first relay record belong to no field.
    kTemperature = 24,
    kRelayCounts = 32,
    kContact0Resistances = 36,
    kContact1Resistances = 38,
    kContact2Resistances = 40,
    kContact3Resistances = 42,
    // The last four bytes of the record: 16384 - 4.
    kChecksum = 16380,
  };

  // Always at offset 0x1C000 with 16,384 bytes, whatever offset is passed; the window is not owned
  // and must outlive the map.
  ManufacturingResistanceBaselineStorageMap(std::uint64_t windowOffset, devicewindow::DeviceWindow& window,
                                            nQOAPALS100::tStatus& status,
                                            const char* component = qoregitools::kLibraryComponent) noexcept;

  // The overrides repeat noexcept because an override that could throw, where the interface
  // promises not to, does not compile.
  void setStorageMapVersion(std::uint32_t value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  void setStorageMapVersion(std::uint32_t value, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getStorageMapVersion(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getStorageMapVersion(nQOAPALS100::tStatus& status) noexcept override;
  void setOldestCompatibleStorageMapVersion(std::uint32_t value, std::uint64_t index,
                                            nQOAPALS100::tStatus& status) noexcept override;
  void setOldestCompatibleStorageMapVersion(std::uint32_t value, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getOldestCompatibleStorageMapVersion(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getOldestCompatibleStorageMapVersion(nQOAPALS100::tStatus& status) noexcept override;
  void setTime(const qotypes::AbsoluteTime& value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  void setTime(const qotypes::AbsoluteTime& value, nQOAPALS100::tStatus& status) noexcept override;
  qotypes::AbsoluteTime getTime(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  qotypes::AbsoluteTime getTime(nQOAPALS100::tStatus& status) noexcept override;
  void setTemperature(float value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  void setTemperature(float value, nQOAPALS100::tStatus& status) noexcept override;
  float getTemperature(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  float getTemperature(nQOAPALS100::tStatus& status) noexcept override;
  void setRelayCount(std::uint32_t value, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getRelayCount(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  void setContact0Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint16_t getContact0Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  void setContact1Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint16_t getContact1Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  void setContact2Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint16_t getContact2Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  void setContact3Resistance(std::uint16_t milliohms, std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint16_t getContact3Resistance(std::uint64_t hardwareId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getChecksum(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept override;
  std::uint32_t getChecksum(nQOAPALS100::tStatus& status) noexcept override;

  // Returns a pointer into a constant table that lives as long as the program, so the caller must
  // not free it. An id that is not in the table gives null and kUnknownField.
  const storagemap::FieldInfo* getFieldInfo(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept override;

 private:
  // Writes one element from a local copy of the value. T is deduced from the argument, so the
  // setter's parameter type must be the stored type: passing a 32-bit value for a 16-bit contact
  // field would hand over an element of the wrong size.
  template <class T>
  void setOne(std::uint32_t fieldId, T value, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
    setFieldElements(fieldId, index, 1, &value, status);
  }
  // T appears only in the return type, so callers must name it, and it must match the stored
  // element just as in setOne.
  template <class T>
  T getOne(std::uint32_t fieldId, std::uint64_t index, nQOAPALS100::tStatus& status) noexcept {
    // Starts at zero, so a read that delivers nothing does not expose an uninitialised value.
    T value{};
    getFieldElements(fieldId, index, 1, &value, status);
    // Negative codes are errors and replace whatever was read by zero; with a zero or positive
    // code the value is kept. The code may come from an earlier call, since the status is shared.
    return status.code < 0 ? T{} : value;
  }

  // The base class receives the address of this member but is constructed before it and destroyed
  // after it, so the base constructor and destructor must not use the checksum object.
  storagemap::CRC32Checksum crc_;
};

}  // namespace qozr9_storagemaps
