/*
 * Checks the CRC-32 in two ways: against the published check value for "123456789", and against a
 * bit-at-a-time reference computed here. A third test pins what compute returns for null bytes and
 * for a status already in error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qoapal/status.h"
#include "storagemap/checksum.h"

namespace {

// Reflected form: the register shifts right and bit 0 decides whether the polynomial is applied.
// Empty input gives ~0xFFFFFFFF = 0.
std::uint32_t bitwiseCrc(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, CheckValueOfTheStandardPolynomial) {
  const char* text = "123456789";
  nQOAPALS100::tStatus status;
  storagemap::CRC32Checksum crc;
  EXPECT_EQ(crc.compute(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), status), 0xCBF43926u);
  EXPECT_EQ(status.code, 0);
}

TEST(Crc32, EightByteStepsAgreeWithTheBitwiseDefinitionForEveryTailLength) {
  std::vector<std::uint8_t> bytes;
  // The push comes after the comparison, so lengths 0 to 39 are compared: each tail of 0 to 7
  // bytes, behind 0 to 4 whole steps.
  for (int length = 0; length < 40; ++length) {
    EXPECT_EQ(storagemap::CRC32Checksum::crc32(bytes.data(), bytes.size()), bitwiseCrc(bytes)) << length;
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
  }
}

TEST(Crc32, NullBytesOrAnErrorGiveAllOnesAndLeaveTheStatus) {
  storagemap::CRC32Checksum crc;
  nQOAPALS100::tStatus status;
  EXPECT_EQ(crc.compute(nullptr, 4, status), 0xFFFFFFFFu);
  EXPECT_EQ(status.code, 0);
  const std::uint8_t byte = 1;
  status.code = -1;
  EXPECT_EQ(crc.compute(&byte, 1, status), 0xFFFFFFFFu);
  EXPECT_EQ(status.code, -1);
}

}  // namespace
