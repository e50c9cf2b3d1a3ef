// Checksum computers of storage maps.
#pragma once

#include <cstdint>

namespace nQOAPALS100 {
struct tStatus;
}

namespace storagemap {

class ChecksumInterface {
 public:
  virtual ~ChecksumInterface() = default;
  virtual std::uint64_t compute(const std::uint8_t* bytes, std::uint64_t length,
                                nQOAPALS100::tStatus& status) const noexcept = 0;

 protected:
  ChecksumInterface() = default;
  ChecksumInterface(const ChecksumInterface&) = default;
  ChecksumInterface& operator=(const ChecksumInterface&) = default;
};

// The standard CRC-32 (reflected polynomial 0xEDB88320, zlib and Ethernet).
class CRC32Checksum final : public ChecksumInterface {
 public:
  // 0xFFFFFFFF, status unchanged, when the status holds an error or the bytes are null.
  std::uint64_t compute(const std::uint8_t* bytes, std::uint64_t length,
                        nQOAPALS100::tStatus& status) const noexcept override;

  static std::uint32_t crc32(const std::uint8_t* bytes, std::uint64_t length) noexcept;
};

}  // namespace storagemap
