// Codes of the storage-map framework; they travel as plain numbers in the platform status.
#pragma once

#include <cstdint>

namespace storagemap {

inline constexpr std::int32_t kOutOfRange = -240015;          // element range outside the field, text too long
inline constexpr std::int32_t kElementSizeMismatch = -240025;  // raw element size differs from the field's
inline constexpr std::int32_t kNullBuffer = -240031;
inline constexpr std::int32_t kUnknownField = -240035;
inline constexpr std::int32_t kWrongElementType = -240039;
inline constexpr std::int32_t kNoChecksum = -240044;          // map without checksum computer or field
inline constexpr std::int32_t kChecksumReadOnly = -240045;
inline constexpr std::int32_t kMemoryFull = -52000;

}  // namespace storagemap
