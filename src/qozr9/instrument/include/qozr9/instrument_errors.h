// Codes and symbolic names raised by resistance measurement, baselines and board attributes.
#pragma once

#include <cstdint>

namespace qozr9::instrument {

inline constexpr std::uint32_t kNullPointer = 0xBFFA0058u;
inline constexpr const char* kNullPointerConstant = "QOZR9_ERR_NULL_POINTER";
inline constexpr std::uint32_t kInvalidValue = 0xBFFA0010u;
inline constexpr const char* kInvalidValueConstant = "QOZR9_ERR_INVALID_VALUE";
inline constexpr std::uint32_t kNotInitialized = 0xBFFA001Du;
inline constexpr const char* kNotInitializedConstant = "QOZR9_ERR_NOT_INITIALIZED";
inline constexpr std::uint32_t kMeasurementsNotInitialized = 0xBFFA5046u;
inline constexpr const char* kMeasurementsNotInitializedConstant =
    "internalSoftwareErrorResistanceMeasurementsNotInitialized";

constexpr std::int32_t asStatus(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

// Throws 0xBFFA0058 with the comment "Null Pointer - variable name: <name>".
[[noreturn]] void raiseNullPointer(const char* variableName, const char* file, int line);

}  // namespace qozr9::instrument
