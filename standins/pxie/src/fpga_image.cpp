/*
 * Decides whether a byte buffer is an acceptable FPGA image and extracts its design signature. The
 * checks run from magic to payload checksum, and the first that fails supplies the reason. The
 * fields are little-endian and are put together byte by byte, so neither host byte order nor
 * alignment matters.
 */
#include <standin/pxie/fpga_image.h>

#include <array>
#include <cstring>

namespace standin::pxie {

namespace {
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Built at compile time: each entry is the remainder of one byte value, which lets crc32 work a
// byte at a time instead of a bit at a time.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();
}  // namespace

// The common reflected CRC-32. Empty input gives 0, so an image without payload must store 0 as
// its payload checksum.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

FpgaImageCheck checkFpgaImage(const std::uint8_t* image, std::size_t size) {
  FpgaImageCheck result;
  if (size < kFpgaImageHeaderSize) {
    result.reason = "image of " + std::to_string(size) + " bytes is shorter than its header";
    return result;
  }
  if (std::memcmp(image, "ZR9F", 4) != 0) {
    result.reason = "bad magic";
  } else if (le16(image + 4) != 1 || le16(image + 6) != kFpgaImageHeaderSize) {
    // The header checksum covers bytes 0 to 19, the fields before it, and comes before the length
    // and signature are used.
    result.reason = "unknown format version or header size";
  } else if (crc32(image, 20) != le32(image + 20)) {
    result.reason = "bad header checksum";
  } else if (kFpgaImageHeaderSize + std::uint64_t{le32(image + 12)} != size) {
    result.reason = "payload length " + std::to_string(le32(image + 12)) + " does not match the announced length " +
                    std::to_string(size);
  } else if (crc32(image + kFpgaImageHeaderSize, size - kFpgaImageHeaderSize) != le32(image + 16)) {
    result.reason = "bad payload checksum";
  } else {
    result.valid = true;
    result.designSignature = le32(image + 8);
  }
  return result;
}

}  // namespace standin::pxie
