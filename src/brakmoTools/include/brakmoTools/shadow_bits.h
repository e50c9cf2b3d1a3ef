// Field changes in a chip register's shadow: dirty only when the value changes.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"

namespace brakmoTools {

inline void setShadowBits(armgen::RegisterShadow& shadow, std::uint32_t mask, std::uint32_t bits) noexcept {
  const std::uint32_t next = (shadow.value & ~mask) | (bits & mask);
  if (next != shadow.value) {
    shadow.value = next;
    shadow.dirty = 1;
  }
}

}  // namespace brakmoTools
