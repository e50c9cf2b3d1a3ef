// Small maps over in-memory windows for the framework tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devicewindow/memory_window.h"
#include "storagemap/codes.h"
#include "storagemap/storage_map_common.h"

namespace storagemap::test {

// Not 0, so that code which forgets to add the record's base would touch the wrong bytes: the part
// number at offset 8 belongs at 0x108 in the window.
inline constexpr std::uint64_t kBase = 0x100;
inline constexpr std::uint64_t kSize = 64;

// The ids happen to equal the offsets, but the table below stores both, and lookups go by id.
enum FieldId : std::uint32_t {
  kVersionField = 0,
  kOldestField = 4,
  kPartNumber = 8,
  kTemperatures = 24,
  kStamp = 40,
  kPairs = 56,
  kChecksumField = 60,
};

// TestMap takes entry 6 as its checksum, so that entry must keep its place. Temperatures end at 24
// + 3 * 4 = 36 and the stamp starts at 40, which leaves bytes 36 to 39 to no field.
inline const std::array<FieldInfo, 7> kFields = {{
    {"storageMapVersion", kVersionField, 0, 1, 4, kElementTypeU32, 4, false},
    {"oldestCompatibleStorageMapVersion", kOldestField, 4, 1, 4, kElementTypeU32, 4, false},
    {"partNumber", kPartNumber, 8, 1, 16, kElementTypeString, 16, false},
    {"temperatures", kTemperatures, 24, 3, 4, kElementTypeF32, 4, false},
    {"stamp", kStamp, 40, 1, 16, kElementTypeAbsoluteTime, 16, true},
    {"pairs", kPairs, 56, 2, 2, kElementTypeU16, 2, false},
    {"checksum", kChecksumField, 60, 1, 4, kElementTypeU32, 4, false},
}};

// A map with its checksum last (or absent), little-endian unless byteOrder is 1.
class TestMap : public StorageMapCommon {
 public:
  // Hands the base the address of crc_ before that member is constructed, so the base constructor
  // may store the pointer but not call through it.
  TestMap(devicewindow::DeviceWindow& window, nQOAPALS100::tStatus& status, bool withChecksum = true,
          std::uint32_t byteOrder = 0, const char* version = "1.0.0d1")
      : StorageMapCommon(version, version, byteOrder, kBase, kSize, withChecksum ? &crc_ : nullptr,
                         withChecksum ? &kFields[6] : nullptr, window, status) {}

  // The result points into the static table and stays valid after the map is gone. An unknown id
  // yields null together with a code.
  const FieldInfo* getFieldInfo(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept override {
    for (const FieldInfo& field : kFields) {
      if (field.id == fieldId) return &field;
    }
    status.setCodeIfMoreSevere(kUnknownField, "qozr9", __FILE__, __LINE__);
    return nullptr;
  }

 private:
  CRC32Checksum crc_;
};

// Counts what reaches the memory behind a window.
class CountingAccessor : public devicewindow::MemoryAccessorInterface {
 public:
  // The default size leaves room for the record, which ends at 0x140, and 0xFF makes untouched
  // bytes recognisable.
  explicit CountingAccessor(std::uint64_t size = 0x400) : bytes(size, 0xFF) {}
  void beginReadAccess(nQOAPALS100::tStatus&) override {}
  void beginWriteAccess(nQOAPALS100::tStatus&) override {}
  void endReadAccess(nQOAPALS100::tStatus&) override {}
  void endWriteAccess(nQOAPALS100::tStatus&) override {}
  // Neither copy checks its range, so offset + size must not exceed the vector.
  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination, nQOAPALS100::tStatus&) override {
    for (std::uint64_t i = 0; i < size; ++i) destination[i] = bytes[offset + i];
  }
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus&) override {
    // Counts calls and not bytes, so a refused flush is visible as a count of 0.
    ++writes;
    for (std::uint64_t i = 0; i < size; ++i) bytes[offset + i] = source[i];
  }
  std::uint64_t getSize() const override { return bytes.size(); }

  std::vector<std::uint8_t> bytes;
  int writes = 0;
};

}  // namespace storagemap::test
