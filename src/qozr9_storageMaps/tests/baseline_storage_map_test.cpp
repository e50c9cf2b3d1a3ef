/*
 * Checks the baseline map against a simulated window by writing through the typed methods and
 * comparing the raw bytes, so that a mistake made alike in reading and writing cannot hide. Each
 * test gets a fresh window, whose untouched bytes read as 0xFF. The fixture's status is shared by
 * all calls of a test and keeps its first error, so the tests that provoke an error do so as their
 * last access or to show that later calls are skipped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devicewindow/memory_window.h"
#include "qozr9_storagemaps/manufacturing_resistance_baseline_storage_map.h"
#include "storagemap/codes.h"

namespace qozr9_storagemaps {
namespace {

using Map = ManufacturingResistanceBaselineStorageMap;

class BaselineMap : public ::testing::Test {
 protected:
  BaselineMap() : window(status), map(0, window, status) {}

  // Reads the whole record with a status of its own, because an error already held in the
  // fixture's status would keep the read from happening.
  std::vector<std::uint8_t> record() {
    std::vector<std::uint8_t> bytes(Map::kSize);
    nQOAPALS100::tStatus readStatus;
    window.read(Map::kWindowOffset, Map::kSize, bytes.data(), readStatus);
    return bytes;
  }

  // The order of these three members matters: the window is built with the status, and the map
  // with both.
  nQOAPALS100::tStatus status;
  devicewindow::SimulatedDeviceWindow window;
  Map map;
};

TEST_F(BaselineMap, RelayRecordsOfTheFirstAndLastHardwareIdSitAtTheirOffsets) {
  map.setRelayCount(0x01020304, 0, status);
  map.setContact3Resistance(0xA1B2, 0, status);
  map.setRelayCount(0x0A0B0C0D, 1023, status);
  map.setContact3Resistance(0x1122, 1023, status);
  ASSERT_EQ(status.code, 0);
  const auto bytes = record();
  EXPECT_EQ(bytes[32], 0x04);
  EXPECT_EQ(bytes[35], 0x01);
  EXPECT_EQ(bytes[42], 0xB2);
  EXPECT_EQ(bytes[43], 0xA1);
  // 32 + 1023 * 12 = 12308, the low byte of the last count; its contact 3 follows ten bytes later
  // at 12318.
  EXPECT_EQ(bytes[12308], 0x0D);
  EXPECT_EQ(bytes[12318], 0x22);
  EXPECT_EQ(bytes[12319], 0x11);
  EXPECT_EQ(bytes[12320], 0xFF);  // undeclared bytes stay as the flash held them
  EXPECT_EQ(map.getContact3Resistance(1023, status), 0x1122);
}

TEST_F(BaselineMap, HardwareIdsFrom1024OnHaveNoRecord) {
  EXPECT_EQ(map.getRelayCount(1024, status), 0u);
  EXPECT_EQ(status.code, storagemap::kOutOfRange);
  // The next operations of the same call do nothing.
  map.setTemperature(1.0f, status);
  // 1.0f is stored as 00 00 80 3F, so this byte would be 0x00 if the write had gone through.
  EXPECT_EQ(record()[24], 0xFF);
}

TEST_F(BaselineMap, FlushStoresTheCrcOfBytes0To16379AndTheTemperatureAsIeeeSingle) {
  map.setTemperature(25.5f, status);
  map.flush(1, status);
  ASSERT_EQ(status.code, 0);
  const auto bytes = record();
  // 25.5 is 0x41CC0000 as an IEEE single, here with the low byte first.
  const std::uint8_t single[4] = {0x00, 0x00, 0xCC, 0x41};
  EXPECT_EQ(std::memcmp(&bytes[24], single, 4), 0);
  std::uint32_t stored = 0;
  std::memcpy(&stored, &bytes[16380], 4);
  EXPECT_EQ(stored, storagemap::CRC32Checksum::crc32(bytes.data(), 16380));
  EXPECT_EQ(map.getChecksum(status), stored);
  EXPECT_TRUE(map.isChecksumValid(status));
  EXPECT_FLOAT_EQ(map.getTemperature(status), 25.5f);
}

TEST_F(BaselineMap, TimeOneSecondAfterTheEpochReadsBack) {
  map.setTime(qotypes::AbsoluteTime{0, 1}, status);
  const qotypes::AbsoluteTime back = map.getTime(status);
  EXPECT_EQ(back.seconds, 1);
  EXPECT_EQ(back.fraction, 0u);
  EXPECT_EQ(status.code, 0);
}

TEST_F(BaselineMap, DescriptorsAndVersion) {
  EXPECT_EQ(map.getFieldElementSize(Map::kChecksum, status), 4u);
  EXPECT_EQ(map.getFieldElementCount(Map::kChecksum, status), 1u);
  EXPECT_EQ(map.getFieldElementCount(Map::kContact2Resistances, status), 1024u);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(map.isVersioned());
  // The text 1.0.0d1 packs into 0x01000001.
  EXPECT_EQ(map.getVersion().words[0], 0x01000001u);
  // 28 is the first byte after the temperature, where no field begins.
  EXPECT_EQ(map.getFieldElementSize(28, status), 0u);
  EXPECT_EQ(status.code, storagemap::kUnknownField);
}

TEST_F(BaselineMap, TheChecksumHasNoWayInButFlush) {
  const std::uint32_t value = 0;
  // Uses the generic access directly, since the typed interface offers no checksum setter to try.
  map.setFieldElements(Map::kChecksum, 0, 1, &value, status);
  EXPECT_EQ(status.code, storagemap::kChecksumReadOnly);
}

}  // namespace
}  // namespace qozr9_storagemaps
