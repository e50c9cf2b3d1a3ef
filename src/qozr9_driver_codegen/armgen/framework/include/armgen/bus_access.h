// Memory-mapped register access through the kernel's HAL routines: one access of the register's
// width, a full barrier after every store, none after a load.
#pragma once

#include <cstdint>

namespace armgen::bus {

uint64_t load(uint64_t address, uint8_t width) noexcept;
void store(uint64_t address, uint8_t width, uint64_t value) noexcept;

}  // namespace armgen::bus
