// The project's FPGA image format: a 32-byte header (magic "ZR9F", format version, design
// signature, payload length, CRC-32 of the payload and of the header) followed by the payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace standin::pxie {

inline constexpr std::size_t kFpgaImageHeaderSize = 32;

struct FpgaImageCheck {
  bool valid = false;
  std::uint32_t designSignature = 0;
  std::string reason;  // why it is invalid
};

// Checks an image that arrived with the announced length `size`.
FpgaImageCheck checkFpgaImage(const std::uint8_t* image, std::size_t size);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

}  // namespace standin::pxie
