/*
 * Exercises StorageMapCommon through small maps over a MemoryWindow, which caches what is written
 * until a flush passes it to the accessor's memory. Typed and raw accesses go through the map, and
 * the tests then look at the window's bytes for the layout or at the accessor's bytes for what was
 * flushed. A parameterised suite holds the refusals. Because the stored checksum changes at flush
 * and not at each write, the order of set, flush and validate matters throughout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storagemap/checksum.h"
#include "test_maps.h"

namespace storagemap {
namespace {

using test::CountingAccessor;
using test::kBase;
using test::kSize;
using test::TestMap;

class StorageMapTest : public ::testing::Test {
 protected:
  // The window takes the accessor and the map takes the window, so the members below must stay
  // declared in the order status, accessor, window, map.
  StorageMapTest() : window(accessor, status), map(window, status) {}

  // Returns the record as the window sees it, unflushed changes included. It reads with a status
  // of its own, so the bytes can be inspected while the fixture's status holds an error.
  std::vector<std::uint8_t> record() {
    std::vector<std::uint8_t> bytes(kSize);
    nQOAPALS100::tStatus readStatus;
    window.read(kBase, kSize, bytes.data(), readStatus);
    return bytes;
  }

  nQOAPALS100::tStatus status;
  CountingAccessor accessor;
  devicewindow::MemoryWindow window;
  TestMap map;
};

TEST_F(StorageMapTest, TypedValuesReadBackAndLandAtTheirOffsets) {
  const float temperatures[3] = {25.5f, -1.0f, 3.25f};
  map.setFieldElements(test::kTemperatures, 0, 3, temperatures, status);
  const std::uint16_t pair = 0xBEEF;
  // Element 1 of the pairs starts at 56 + 1 * 2 = 58, and 0xBEEF is stored low byte first: EF at
  // 58, BE at 59.
  map.setFieldElements(test::kPairs, 1, 1, &pair, status);
  ASSERT_EQ(status.code, 0);

  float back[3] = {};
  map.getFieldElements(test::kTemperatures, 0, 3, back, status);
  // Compares bit patterns, so the floats must come back exactly and not merely close.
  EXPECT_EQ(std::memcmp(back, temperatures, sizeof back), 0);
  const auto bytes = record();
  EXPECT_EQ(bytes[24], 0x00);  // 25.5f = 0x41CC0000, little-endian
  EXPECT_EQ(bytes[26], 0xCC);
  EXPECT_EQ(bytes[27], 0x41);
  EXPECT_EQ(bytes[58], 0xEF);
  EXPECT_EQ(bytes[59], 0xBE);
  EXPECT_EQ(map.getFieldElementCount(test::kTemperatures, status), 3u);
  EXPECT_EQ(map.getFieldElementSize(test::kPartNumber, status), 16u);
  EXPECT_EQ(status.code, 0);
}

// One request and the code it must end with. A nonzero rawSize selects the untyped calls and is
// passed as their element size; 0 selects the typed calls with u32 elements, whatever type the
// field has.
struct AccessCase {
  const char* what;
  std::uint32_t field;
  std::uint64_t first;
  std::uint64_t count;
  bool nullBuffer;
  std::uint64_t rawSize;  // 0: typed u32 access
  bool write;
  std::int32_t expected;
};

class AccessChecks : public StorageMapTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessChecks, RefuseWithTheirCodeAndTransferNothing) {
  const AccessCase& c = GetParam();
  // Taken before the request so that a partial write by a refused call would show as a difference.
  const auto before = record();
  std::uint8_t buffer[64];
  // A known pattern in the caller's buffer reveals a refused read that still copied something.
  std::memset(buffer, 0x5A, sizeof buffer);
  std::uint8_t* data = c.nullBuffer ? nullptr : buffer;
  if (c.rawSize != 0) {
    if (c.write) {
      map.setField(c.field, c.first, c.count, data, c.rawSize, status);
    } else {
      map.getField(c.field, c.first, c.count, data, c.rawSize, status);
    }
  } else {
    auto* words = reinterpret_cast<std::uint32_t*>(data);
    if (c.write) {
      map.setFieldElements(c.field, c.first, c.count, static_cast<const std::uint32_t*>(words), status);
    } else {
      map.getFieldElements(c.field, c.first, c.count, words, status);
    }
  }
  EXPECT_EQ(status.code, c.expected) << c.what;
  EXPECT_EQ(record(), before) << c.what;
  // Skipped for writes, which do not fill the buffer, and for null requests, which never got its
  // address.
  if (!c.write && !c.nullBuffer) {
    EXPECT_EQ(buffer[0], 0x5A) << c.what;
  }
}

// Some rows fix the order of the checks: an unknown field with a null buffer must report the
// field. Pairs has elements 0 and 1, so first = 2 is refused even with count 0. For the wrapping
// row, 1 + ~0ull overflows to 0, which a plain test of first + count against 3 would let through.
INSTANTIATE_TEST_SUITE_P(
    Framework, AccessChecks,
    ::testing::Values(AccessCase{"unknown field", 7, 0, 1, false, 4, true, kUnknownField},
                      AccessCase{"unknown before null", 7, 0, 1, true, 4, true, kUnknownField},
                      AccessCase{"null buffer", test::kPairs, 0, 1, true, 2, false, kNullBuffer},
                      AccessCase{"first at the count, count 0", test::kPairs, 2, 0, false, 2, false, kOutOfRange},
                      AccessCase{"range past the end", test::kTemperatures, 1, 3, false, 4, true, kOutOfRange},
                      AccessCase{"count that would wrap", test::kTemperatures, 1, ~0ull, false, 4, true, kOutOfRange},
                      AccessCase{"raw size mismatch", test::kTemperatures, 0, 1, false, 8, true,
                                 kElementSizeMismatch},
                      AccessCase{"raw write to the checksum", test::kChecksumField, 0, 1, false, 4, true,
                                 kChecksumReadOnly},
                      AccessCase{"typed write to the checksum", test::kChecksumField, 0, 1, false, 0, true,
                                 kChecksumReadOnly},
                      AccessCase{"typed u32 on an f32 field", test::kTemperatures, 0, 1, false, 0, false,
                                 kWrongElementType}),
    [](const ::testing::TestParamInfo<AccessCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(StorageMapTest, CountZeroInsideTheFieldSucceedsWithoutTransfer) {
  std::uint16_t value = 7;
  map.setFieldElements(test::kPairs, 1, 0, &value, status);
  EXPECT_EQ(status.code, 0);
  // Byte 58 is where element 1 would have landed; it keeps the erased 0xFF instead of the 7.
  EXPECT_EQ(record()[58], 0xFF);
}

TEST_F(StorageMapTest, AnErrorAlreadyInTheStatusStopsEveryOperation) {
  status.code = -1;
  const std::uint16_t value = 1;
  map.setFieldElements(test::kPairs, 0, 1, &value, status);
  map.flush(1, status);
  EXPECT_FALSE(map.isChecksumValid(status));
  // A stopped query returns 0, although the field has two elements, so the result means nothing
  // without the status.
  EXPECT_EQ(map.getFieldElementCount(test::kPairs, status), 0u);
  EXPECT_EQ(status.code, -1);
  // Two levels are checked: the flush sent nothing to the memory, and the byte below shows that
  // the set did not change the window's cache either.
  EXPECT_EQ(accessor.writes, 0);
  EXPECT_EQ(record()[56], 0xFF);
}

TEST_F(StorageMapTest, TextIsZeroTerminatedAndPaddedUpToItsCapacity) {
  map.setFieldElements(test::kPartNumber, 0, 1, std::vector<std::string>{"ABC"}.data(), status);
  auto bytes = record();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8]), 3), "ABC");
  // The text field spans bytes 8 to 23. "ABC" takes 8 to 10, and the rest must be zero rather than
  // keep the erased 0xFF.
  for (int i = 11; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // The longest text that fits: 15 characters at bytes 8 to 22 and the terminator at 23.
  const std::string longest(15, 'x');
  map.setFieldElements(test::kPartNumber, 0, 1, &longest, status);
  bytes = record();
  EXPECT_EQ(bytes[22], 'x');
  EXPECT_EQ(bytes[23], 0);
  std::string back;
  map.getFieldElements(test::kPartNumber, 0, 1, &back, status);
  EXPECT_EQ(back, longest);
  EXPECT_EQ(status.code, 0);

  // With 16 characters no byte is left for the terminator. The text is refused whole, not cut
  // short, so the 15 characters written before remain.
  const std::string tooLong(16, 'y');
  map.setFieldElements(test::kPartNumber, 0, 1, &tooLong, status);
  EXPECT_EQ(status.code, kOutOfRange);
  EXPECT_EQ(record(), bytes);
}

TEST_F(StorageMapTest, AnUnterminatedTextReadsAsEmpty) {
  std::uint8_t filled[16];
  std::memset(filled, 'Q', sizeof filled);
  map.setField(test::kPartNumber, 0, 1, filled, 16, status);  // raw bytes pass as they are
  // Starts non-empty so that a read which leaves the string untouched would fail the test.
  std::string back = "stale";
  map.getFieldElements(test::kPartNumber, 0, 1, &back, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(back, "");
}

TEST_F(StorageMapTest, FlushStoresTheCrcOfEverythingBeforeTheChecksumAndWritesTheRecord) {
  const std::uint32_t version = 0x01000001;
  map.setFieldElements(test::kVersionField, 0, 1, &version, status);
  map.flush(1, status);
  ASSERT_EQ(status.code, 0);
  const auto bytes = record();
  // The checksum occupies the last 4 of the 64 bytes, so the CRC covers bytes 0 to 59 and never
  // includes itself.
  const std::uint32_t expected = CRC32Checksum::crc32(bytes.data(), kSize - 4);
  std::uint32_t stored = 0;
  std::memcpy(&stored, &bytes[kSize - 4], 4);
  EXPECT_EQ(stored, expected);
  // The whole range reached the memory behind the window.
  EXPECT_EQ(std::vector<std::uint8_t>(accessor.bytes.begin() + kBase, accessor.bytes.begin() + kBase + kSize), bytes);
  EXPECT_TRUE(map.isChecksumValid(status));

  // A change before the next flush is compared against the old checksum.
  const std::uint16_t pair = 1;
  map.setFieldElements(test::kPairs, 0, 1, &pair, status);
  EXPECT_FALSE(map.isChecksumValid(status));
  // A mismatch is an ordinary false result and not an error; compare the map without a checksum
  // further down, which does set a code.
  EXPECT_EQ(status.code, 0);
}

TEST_F(StorageMapTest, RefreshDropsUnflushedChanges) {
  // Puts an erased record with a matching checksum into the memory. The refresh returns to this
  // state, which is why the pair reads 0xFFFF and the checksum passes again.
  map.flush(1, status);
  const std::uint16_t pair = 0x1234;
  map.setFieldElements(test::kPairs, 0, 1, &pair, status);
  map.refresh(status);
  std::uint16_t back = 0;
  map.getFieldElements(test::kPairs, 0, 1, &back, status);
  EXPECT_EQ(back, 0xFFFF);
  EXPECT_TRUE(map.isChecksumValid(status));
}

TEST_F(StorageMapTest, WordSwapReversesTheWordsOfSixteenByteElements) {
  // In memory on a little-endian host the stamp is the bytes 0 to 15 in rising order, so each
  // number in the expected array names the source byte that ends up there.
  const qotypes::AbsoluteTime stamp{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ll};
  map.setFieldElements(test::kStamp, 0, 1, &stamp, status);
  const auto bytes = record();
  // The four words change places, but the bytes inside each word keep their order: word 3 (12 to
  // 15) comes first and word 0 last.
  const std::uint8_t expected[16] = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
  EXPECT_EQ(std::memcmp(&bytes[40], expected, 16), 0);
  qotypes::AbsoluteTime back;
  map.getFieldElements(test::kStamp, 0, 1, &back, status);
  // Reading applies the same reversal again, so callers do not notice the stored order.
  EXPECT_EQ(back, stamp);
  EXPECT_EQ(status.code, 0);
}

TEST(StorageMapPlain, ByteOrderFlagReversesScalarsAndAMapWithoutChecksumCannotValidate) {
  nQOAPALS100::tStatus status;
  CountingAccessor accessor;
  devicewindow::MemoryWindow window(accessor, status);
  // Built without a checksum and with byte order 1, which stores scalars with the most significant
  // byte first.
  TestMap map(window, status, false, 1);
  const std::uint32_t version = 0x11223344;
  map.setFieldElements(test::kVersionField, 0, 1, &version, status);
  std::uint8_t raw[4];
  window.read(kBase, 4, raw, status);
  EXPECT_EQ(raw[0], 0x11);
  EXPECT_EQ(raw[3], 0x44);
  std::uint32_t back = 0;
  map.getFieldElements(test::kVersionField, 0, 1, &back, status);
  EXPECT_EQ(back, version);
  // Flush writes without a checksum; the checksum bytes stay erased.
  map.flush(1, status);
  EXPECT_EQ(accessor.bytes[kBase + 60], 0xFF);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(map.isChecksumValid(status));
  // Validation without a checksum is an error with its own code, so callers can tell it from a
  // record whose checksum is wrong.
  EXPECT_EQ(status.code, kNoChecksum);
}

TEST(StorageMapPlain, MalformedVersionTextIsReported) {
  nQOAPALS100::tStatus status;
  CountingAccessor accessor;
  devicewindow::MemoryWindow window(accessor, status);
  // A constructor returns nothing, so the refused version text shows up in the status alone.
  TestMap map(window, status, true, 0, "1.0.0x1");
  EXPECT_EQ(status.code, -240008);
}

// A checksum placed first covers the bytes after it.
class ChecksumFirstMap : public StorageMapCommon {
 public:
  static constexpr FieldInfo kChecksum{"checksum", 0, 0, 1, 4, kElementTypeU32, 4, false};
  static constexpr FieldInfo kData{"data", 4, 4, 12, 1, kElementTypeU8, 1, false};
  // The base is constructed before crc_, so at that point its address may be stored but the object
  // must not be used.
  ChecksumFirstMap(devicewindow::DeviceWindow& window, nQOAPALS100::tStatus& status)
      : StorageMapCommon("1.0.0d1", "1.0.0d1", 0, 0, 16, &crc_, &kChecksum, window, status) {}
  // The ids equal the offsets: 0 for the checksum and 4 for the data, whose 12 bytes complete the
  // record of 16.
  const FieldInfo* getFieldInfo(std::uint32_t id, nQOAPALS100::tStatus& status) noexcept override {
    if (id == 0) return &kChecksum;
    if (id == 4) return &kData;
    status.setCodeIfMoreSevere(kUnknownField, "qozr9", __FILE__, __LINE__);
    return nullptr;
  }

 private:
  CRC32Checksum crc_;
};

TEST(StorageMapPlain, ChecksumFirstCoversTheRestOfTheRecord) {
  nQOAPALS100::tStatus status;
  CountingAccessor accessor;
  devicewindow::MemoryWindow window(accessor, status);
  ChecksumFirstMap map(window, status);
  const std::uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  map.setFieldElements(4, 0, 12, data, status);
  // A force of 0 still stores the checksum and writes the record, as the memory read below shows.
  map.flush(0, status);
  ASSERT_EQ(status.code, 0);
  std::uint32_t stored = 0;
  // This record starts at offset 0, so the first 4 bytes of the memory are the checksum.
  std::memcpy(&stored, accessor.bytes.data(), 4);
  EXPECT_EQ(stored, CRC32Checksum::crc32(data, 12));
  EXPECT_TRUE(map.isChecksumValid(status));
}

}  // namespace
}  // namespace storagemap
