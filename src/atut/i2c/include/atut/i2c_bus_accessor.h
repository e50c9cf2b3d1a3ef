// The I2C bus of the bus-interface chip's configuration port as the driver's device accessors
// use it: whole register transfers with one device, serialised by the bus's own lock.
#pragma once

#include <cstdint>

#include "qoapal/status.h"

namespace atut {

class I2CBusAccessor {
public:
    virtual ~I2CBusAccessor() = default;
    // deviceAddress is the 7-bit address shifted left by one (0x90 for the TMP101); the bus sets
    // bit 0 for a read phase. Nothing happens when the status already holds an error.
    virtual void read(uint8_t deviceAddress, uint8_t reg, uint8_t* buffer, uint32_t count,
                      nQOAPALS100::tStatus& status) noexcept = 0;
    virtual void write(uint8_t deviceAddress, uint8_t reg, const uint8_t* buffer, uint32_t count,
                       nQOAPALS100::tStatus& status) noexcept = 0;
};

}  // namespace atut
