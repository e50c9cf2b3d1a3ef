// The generated layouts against offsets typed from the flash format, and the checksum each
// checked record carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devicewindow/memory_window.h"
#include "qozr9_storagemaps/storage_map_layouts.h"
#include "storagemap/codes.h"

namespace qozr9_storagemaps {
namespace {

using storagemap::FieldInfo;

// Finds a field by its name in the layout. A miss is recorded as a failure, but the function must
// still return a reference, so it gives the first field and the test goes on; checks that follow a
// miss may fail for that reason alone.
template <class Layout>
const FieldInfo& field(const char* name) {
  for (const FieldInfo& f : Layout::kFields) {
    if (std::strcmp(f.name, name) == 0) return f;
  }
  ADD_FAILURE() << name;
  return Layout::kFields[0];
}

// Offset just past element k. For contact 3 of id 1023 this is 42 + 1023 * 12 + 2 = 12320, or
// 0x3020.
std::uint64_t elementEnd(const FieldInfo& f, std::uint64_t k) { return f.offset + k * f.stride + f.elementSize; }

TEST(StorageMapLayouts, FieldPlacesAreTheFlashFormat) {
  const FieldInfo& path15 = field<InsertionLossStorageMapLayout>("path15InsertionLossInDecibels");
  EXPECT_EQ(elementEnd(path15, 126), 0x1FE6u);
  EXPECT_EQ(path15.elementCount, 127u);

  const FieldInfo& contact3 = field<ManufacturingResistanceBaselineStorageMapLayout>("contact3ResistancesInMilliohms");
  EXPECT_EQ(contact3.offset + 1023 * contact3.stride, 0x2Au + 1023u * 12u);
  EXPECT_EQ(elementEnd(contact3, 1023), 0x3020u);

  const FieldInfo& times = field<SNAPPLogStorageMapLayout>("times");
  const FieldInfo& notes = field<SNAPPLogStorageMapLayout>("notes");
  EXPECT_EQ(times.offset + 254 * times.stride, 0x3F88u);
  // Less 1 because the format gives the last byte the note occupies, while elementEnd gives the
  // one after it.
  EXPECT_EQ(elementEnd(notes, 254) - 1, 0x3FC7u);
  EXPECT_EQ(notes.type, storagemap::kElementTypeString);

  EXPECT_EQ(field<RelayInitializationSequenceStorageMapLayout>("commandSequence").offset, 0x0Cu);
  EXPECT_EQ(field<ManufacturingStorageMapLayout>("oldestCompatibleHardwareRevision").offset, 0x0Du);
  EXPECT_EQ(field<POSCInstructionsStorageMapLayout>("productID").offset, 0x0Eu);
  EXPECT_EQ(field<CapabilitiesListStorageMapLayout>("serialNumber").offset, 0x10u);
  EXPECT_EQ(InsertionLossStorageMapLayout::kCheckerVersion, 0x01000000u);
  EXPECT_EQ(SNAPPLogStorageMapLayout::kCheckerVersion, 0x01000001u);
}

// Each map must start where the one before it ended, from 0 up to 0x20000. This rules out gaps and
// overlaps, and it needs the tables to be sorted by offset.
TEST(StorageMapLayouts, RegisteredMapsTileEachWindow) {
  // The plus turns both arrays into pointers. They differ in length, so without it the list would
  // have no common element type.
  for (const auto* table : {+kQuillFlashWindowMaps, +kFpgaFlashWindowMaps}) {
    // The length is lost with the array type and is given again here; a map added to either table
    // needs its number changed too.
    const std::size_t count = table == kQuillFlashWindowMaps ? 17 : 7;
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(table[i].offset, next) << table[i].name;
      next = table[i].offset + table[i].size;
    }
    EXPECT_EQ(next, 0x20000u);
  }
  // Indexes 16 and 6 are the last rows, so these maps sit at the end of their windows.
  EXPECT_STREQ(kQuillFlashWindowMaps[16].name, "ManufacturingResistanceBaseline");
  EXPECT_STREQ(kFpgaFlashWindowMaps[6].name, "SNAPPLog");
}

class LayoutOverMemory : public ::testing::Test {
 protected:
  // Uses a separate status, so the bytes can still be read after a test has put an error in the
  // fixture's status.
  std::vector<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t size) {
    std::vector<std::uint8_t> out(size);
    nQOAPALS100::tStatus s;
    window.read(offset, size, out.data(), s);
    return out;
  }
  nQOAPALS100::tStatus status;
  // Declared after status because its initialiser uses it.
  devicewindow::SimulatedDeviceWindow window{status};
};

// Both maps hold 4096 elements, so 4095 is the last valid index. They differ in placement: the
// flag map ignores the offset it is given, while the backup map is put at the 0x4000 passed to it.
TEST_F(LayoutOverMemory, DataFieldsEndAtTheirRecord) {
  POSCFlagStorageMap flag(0, window, status);
  EXPECT_EQ(flag.windowOffset(), 0x11000u);  // fixed, whatever is passed
  flag.setData(7, 4095, status);
  EXPECT_EQ(flag.getData(4095, status), 7);
  ASSERT_EQ(status.code, 0);
  flag.getData(4096, status);
  EXPECT_EQ(status.code, storagemap::kOutOfRange);

  // The first status now holds kOutOfRange and would turn the calls below into no-ops.
  nQOAPALS100::tStatus other;
  RelayCountBackupStorageMap backup(0x4000, window, other);
  backup.setData(0xA5A5A5A5u, 4095, other);
  EXPECT_EQ(bytes(0x4000 + 4095 * 4, 4), (std::vector<std::uint8_t>{0xA5, 0xA5, 0xA5, 0xA5}));
  backup.getData(4096, other);
  EXPECT_EQ(other.code, storagemap::kOutOfRange);
}

TEST_F(LayoutOverMemory, UnknownFieldIdIsRefused) {
  ManufacturingStorageMap manufacturing(0, window, status);
  // 0x0E is one byte past the start of oldestCompatibleHardwareRevision and is not the id of any
  // field.
  EXPECT_EQ(manufacturing.getFieldInfo(0x0E, status), nullptr);
  EXPECT_EQ(status.code, storagemap::kUnknownField);
}

TEST_F(LayoutOverMemory, TypedAccessorsReachTheirBytes) {
  SNAPPLogStorageMap log(0, window, status);
  log.setPartNumbers(storagemap::Text("TK31-0001"), 254, status);
  log.setSerialNumbers(0x12345678u, 1, status);
  storagemap::Text part;
  log.getPartNumbers(part, 254, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(part, "TK31-0001");
  // 0x1C000 is the map's place in the window although 0 was passed, 0x21 the field's offset in the
  // record and 64 the size of a log entry. Nine characters and the terminating zero make ten
  // bytes.
  EXPECT_EQ(bytes(0x1C000 + 0x21 + 254 * 64, 10), (std::vector<std::uint8_t>{'T', 'K', '3', '1', '-', '0', '0', '0', '1', 0}));
  EXPECT_EQ(bytes(0x1C000 + 0x19 + 64, 4), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  // 16 characters do not fit a 16-byte text with its terminator.
  log.setPartNumbers(storagemap::Text(16, 'x'), 0, status);
  EXPECT_EQ(status.code, storagemap::kOutOfRange);

  nQOAPALS100::tStatus other;
  InsertionLossStorageMap loss(0, window, other);
  // 126 is the last of 127 elements, and -1.5 is exact in binary, so the value read back can be
  // compared without a tolerance.
  loss.setPath15InsertionLossInDecibels(-1.5f, 126, other);
  EXPECT_EQ(loss.getPath15InsertionLossInDecibels(126, other), -1.5f);
  loss.setTime(qotypes::AbsoluteTime{}, other);
  EXPECT_EQ(other.code, 0);
}

// The CRC covers bytes 0 .. size-5: every such byte changes it, the checksum bytes do not.
template <class Map>
void checkChecksumCoverage(devicewindow::DeviceWindow& window, std::uint64_t offset) {
  nQOAPALS100::tStatus status;
  Map map(offset, window, status);
  // Asks the map where it lies, because some maps ignore the offset passed in; the raw reads and
  // writes below must hit the same bytes.
  const std::uint64_t base = map.windowOffset();
  // Gives the record a matching checksum first, whatever bytes earlier calls left in the window.
  map.flush(0, status);
  ASSERT_TRUE(map.isChecksumValid(status)) << typeid(Map).name();
  const std::uint64_t size = Map::Layout::kSize;
  std::uint8_t byte = 0;
  // First, middle and last covered byte. For a record of 0x4000 bytes these are 0, 8192 and 16379,
  // and the checksum begins at 16380.
  for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 5}) {
    window.read(base + at, 1, &byte, status);
    // A single changed bit is enough, since a CRC detects every single-bit error.
    const std::uint8_t flipped = byte ^ 0x01;
    window.write(&flipped, base + at, 1, status);
    EXPECT_FALSE(map.isChecksumValid(status)) << at;
    // Puts the byte back, so each round tests one change alone and the record is valid again after
    // the loop.
    window.write(&byte, base + at, 1, status);
  }
  EXPECT_TRUE(map.isChecksumValid(status));
  const std::uint32_t stored = map.getChecksum(status);
  std::vector<std::uint8_t> record(size - 4);
  window.read(base, size - 4, record.data(), status);
  EXPECT_EQ(stored, storagemap::CRC32Checksum::crc32(record.data(), record.size()));
  EXPECT_EQ(status.code, 0);
  // The checksum is read-only through the raw field access.
  const std::uint8_t four[4] = {};
  // Comes last because the refusal leaves an error in the status, after which no further access
  // would run.
  map.setField(Map::kChecksum, 0, 1, four, 4, status);
  EXPECT_EQ(status.code, storagemap::kChecksumReadOnly);
}

// The maps share one window, and some may lie over bytes written for another. That does no harm,
// because each call flushes before it checks and has its own status.
TEST_F(LayoutOverMemory, EveryChecksumCoversTheRecordButItself) {
  checkChecksumCoverage<UserResistanceTestLogStorageMap>(window, 0x1000);
  checkChecksumCoverage<InsertionLossStorageMap>(window, 0);
  checkChecksumCoverage<ManufacturingStorageMap>(window, 0);
  checkChecksumCoverage<RelayInitializationSequenceStorageMap>(window, 0x10000);
  checkChecksumCoverage<SNAPPLogStorageMap>(window, 0);
}

// False alone could mean a damaged record; kNoChecksum in the status tells that there is nothing
// to check.
TEST_F(LayoutOverMemory, MapsWithoutChecksumSayNo) {
  CapabilitiesListStorageMap caps(0x15000, window, status);
  EXPECT_FALSE(caps.isChecksumValid(status));
  EXPECT_EQ(status.code, storagemap::kNoChecksum);
}

}  // namespace
}  // namespace qozr9_storagemaps
