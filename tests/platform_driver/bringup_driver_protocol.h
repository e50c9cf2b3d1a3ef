// The bring-up driver's own request (tests only), beside the module requests of the generated table.
#pragma once
#include <cstdint>

namespace bringup_driver {

// Buffered, any access, device type 0x8003: out = SetupState.
inline constexpr std::uint32_t kSetupState = (0x8003u << 16) | (0x800u << 2);

struct SetupState {
  std::int32_t status;  // the saved setup status: 0, or the first failure of the setup
  std::uint32_t level;  // the setup level reached
};
static_assert(sizeof(SetupState) == 8);

}  // namespace bringup_driver
