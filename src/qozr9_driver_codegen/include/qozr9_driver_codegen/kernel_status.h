// Status handling shared by the generated request handlers of the driver: exact size checks and the
// in-band status code. Exception-free.
#pragma once

#include <cstdint>

#include "qoapal/status.h"

namespace qozr9_driver_codegen {

inline constexpr const char* kDriverComponent = "qozr9_driver";
inline constexpr std::int32_t kInvalidParameter = -52005;
inline constexpr std::int32_t kNotSupported = -52002;

inline std::int32_t statusCode(const nQOAPALS100::tStatus& status) noexcept { return status.code; }

// The handler's own status starts from the caller's code (warnings and errors alike).
void seedStatus(nQOAPALS100::tStatus& status, std::int32_t callerCode) noexcept;

// Sets -52002 (not supported) by the set-code rule.
void refuseUnsupported(nQOAPALS100::tStatus& status) noexcept;

// Both lengths must equal the record sizes exactly; otherwise -52005 goes to the completion record.
bool sizesMatch(std::uint64_t inputLength, std::uint64_t inputSize, std::uint64_t outputLength,
                std::uint64_t outputSize, nQOAPALS100::tStatus& completion) noexcept;

}  // namespace qozr9_driver_codegen
