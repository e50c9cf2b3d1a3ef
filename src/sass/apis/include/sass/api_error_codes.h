// Codes the channel, relay and attribute interfaces raise themselves.
#pragma once

#include <cstdint>

namespace sass {

inline constexpr std::uint32_t kErrInvalidValueCode = 0xBFFA0010u;
inline constexpr std::uint32_t kErrNullPointerCode = 0xBFFA0058u;
inline constexpr std::uint32_t kErrNoSuchPath = 0xBFFA2008u;
inline constexpr std::uint32_t kErrMaxTimeExceeded = 0xBFFA2016u;

}  // namespace sass
