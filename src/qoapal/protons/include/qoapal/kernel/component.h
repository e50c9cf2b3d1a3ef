// What every failure the driver records carries: its component and the source it names.
#pragma once

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

inline constexpr const char* kDriverComponent = "qozr9_driver";

// The set-code rule with the driver's component.
inline bool recordFailure(nQOAPALS100::tStatus& status, int32_t code, const char* source, uint32_t line) noexcept {
    return status.setCodeIfMoreSevere(code, kDriverComponent, source, line);
}

}  // namespace nQOAPAL000
