/*
 * Computes a CRC-32 eight bytes at a time from eight tables built at compile time, then finishes
 * the remaining 0 to 7 bytes singly with the first table.
 */
#include "storagemap/checksum.h"

#include <array>
#include <cstring>

#include "qoapal/status.h"

namespace storagemap {
namespace {

using Table = std::array<std::uint32_t, 256>;

// Table t[k][b]: the register contribution of byte b seen k bytes before the end of an 8-byte step.
constexpr std::array<Table, 8> makeTables() {
  std::array<Table, 8> tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    // Shifts out one bit per round. For b = 0x80 seven rounds leave 1, and the eighth gives
    // 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables[0][b] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t previous = tables[k - 1][b];
      // Advances the previous table's entry by one zero byte, which is what a byte contributes
      // when one more byte follows it.
      tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr std::array<Table, 8> kTables = makeTables();

}  // namespace

std::uint32_t CRC32Checksum::crc32(const std::uint8_t* bytes, std::uint64_t length) noexcept {
  std::uint32_t crc = 0xFFFFFFFFu;
  // Eight bytes per step (slicing by eight); the bytes are taken in little-endian order.
  while (length >= 8) {
    // The register is mixed into the first four bytes only. bytes[0] has seven bytes after it in
    // the step and so uses table 7, while bytes[7] uses table 0.
    const std::uint32_t low = crc ^ (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
    const std::uint32_t high = std::uint32_t{bytes[4]} | std::uint32_t{bytes[5]} << 8 |
                               std::uint32_t{bytes[6]} << 16 | std::uint32_t{bytes[7]} << 24;
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    bytes += 8;
    length -= 8;
  }
  while (length-- != 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *bytes++) & 0xFFu];
  // The final inversion matches the all-ones start: for length 0 the result is 0.
  return ~crc;
}

std::uint64_t CRC32Checksum::compute(const std::uint8_t* bytes, std::uint64_t length,
                                     nQOAPALS100::tStatus& status) const noexcept {
  if (status.code < 0 || bytes == nullptr) return 0xFFFFFFFFu;
  return crc32(bytes, length);
}

}  // namespace storagemap
