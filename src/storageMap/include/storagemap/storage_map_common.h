// The implementation every storage map derives from: a concrete map supplies its version texts,
// its place in the window, its size and its field table (getFieldInfo). The record's bytes live
// only in the window's cache.
#pragma once

#include <cstdint>

#include "devicewindow/device_window.h"
#include "storagemap/checksum.h"
#include "storagemap/storage_map.h"

namespace storagemap {

class StorageMapCommon : public StorageMap {
 public:
  // Versioned; both texts are parsed (a malformed text leaves its code in the status). The checksum
  // computer, checksum field and window are not owned; the window must outlive the map. Without a
  // checksum computer or field, flush writes no checksum and isChecksumValid fails.
  StorageMapCommon(const char* version, const char* oldestCompatibleVersion, std::uint32_t byteOrder,
                   std::uint64_t windowOffset, std::uint64_t size, const ChecksumInterface* checksum,
                   const FieldInfo* checksumField, devicewindow::DeviceWindow& window,
                   nQOAPALS100::tStatus& status, const char* component = qoregitools::kLibraryComponent) noexcept;
  StorageMapCommon(const StorageMapCommon&) = delete;
  StorageMapCommon& operator=(const StorageMapCommon&) = delete;

  void flush(std::uint8_t force, nQOAPALS100::tStatus& status) noexcept override;
  void refresh(nQOAPALS100::tStatus& status) noexcept override;
  std::uint64_t getFieldElementCount(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept override;
  std::uint64_t getFieldElementSize(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept override;
  void setField(std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                const std::uint8_t* source, std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept override;
  void getField(std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                std::uint8_t* destination, std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept override;
#include "storagemap/typed_accessors_common.inc"
  bool isChecksumValid(nQOAPALS100::tStatus& status) noexcept override;

  std::uint64_t windowOffset() const noexcept { return windowOffset_; }
  std::uint64_t size() const noexcept { return size_; }

 protected:
  const char* component() const noexcept { return component_; }

 private:
  enum class Access { Raw, Typed };
  // Checks 1-6 of a field access; the field when they pass.
  const FieldInfo* checkAccess(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count, const void* buffer,
                               bool write, Access access, std::uint64_t elementSize, std::int32_t typeId,
                               nQOAPALS100::tStatus& status) noexcept;
  std::uint64_t elementOffset(const FieldInfo& field, std::uint64_t index) const noexcept;
  void writeScalar(const FieldInfo& field, std::uint64_t index, const std::uint8_t* element,
                   nQOAPALS100::tStatus& status) noexcept;
  void readScalar(const FieldInfo& field, std::uint64_t index, std::uint8_t* element,
                  nQOAPALS100::tStatus& status) noexcept;
  void convert(const FieldInfo& field, std::uint8_t* element) const noexcept;
  void writeText(const FieldInfo& field, std::uint64_t index, const Text& text, std::uint64_t position,
                 nQOAPALS100::tStatus& status) noexcept;
  void readText(const FieldInfo& field, std::uint64_t index, Text& text, nQOAPALS100::tStatus& status) noexcept;
  // CRC of the bytes the checksum covers; false when it could not be computed.
  bool computeChecksum(std::uint64_t& value, nQOAPALS100::tStatus& status) noexcept;

 protected:
  // Transfers behind the generated typed accessors.
  void setScalarElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count, const void* values,
                         std::uint64_t valueSize, std::int32_t typeId, nQOAPALS100::tStatus& status) noexcept;
  void getScalarElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count, void* values,
                         std::uint64_t valueSize, std::int32_t typeId, nQOAPALS100::tStatus& status) noexcept;
  void setTextElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count, const Text* values,
                       nQOAPALS100::tStatus& status) noexcept;
  void getTextElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count, Text* values,
                       nQOAPALS100::tStatus& status) noexcept;

 private:
  std::uint32_t byteOrder_;
  std::uint64_t windowOffset_;
  std::uint64_t size_;
  const ChecksumInterface* checksum_;
  const FieldInfo* checksumField_;
  devicewindow::DeviceWindow& window_;
  const char* component_;
};

}  // namespace storagemap
