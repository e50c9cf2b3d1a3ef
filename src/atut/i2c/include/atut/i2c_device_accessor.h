// Typed register access to one device on the configuration port's I2C bus. Multi-byte values
// travel most significant byte first.
#pragma once

#include <cstdint>

#include "atut/i2c_bus_accessor.h"
#include "qoapal/status.h"

namespace atut {

// One device of the bus: forwards register transfers with the device's address.
class I2CDevicePort {
public:
    I2CDevicePort(I2CBusAccessor& bus, uint8_t deviceAddress) noexcept : bus_(&bus), deviceAddress_(deviceAddress) {}
    virtual ~I2CDevicePort() = default;
    I2CDevicePort(const I2CDevicePort&) = delete;
    I2CDevicePort& operator=(const I2CDevicePort&) = delete;

    virtual void readRegister(uint8_t reg, uint8_t* buffer, uint32_t count, nQOAPALS100::tStatus& status) noexcept;
    virtual void writeRegister(uint8_t reg, const uint8_t* buffer, uint32_t count,
                               nQOAPALS100::tStatus& status) noexcept;

    uint8_t deviceAddress() const noexcept { return deviceAddress_; }

private:
    I2CBusAccessor* bus_;
    uint8_t deviceAddress_;
};

// Reads answer all ones, without a transfer, when the status already holds an error; after a
// failed transfer the value has no meaning.
class I2CDeviceAccessor {
public:
    static constexpr uint32_t kUnsupportedLine = 105;

    explicit I2CDeviceAccessor(I2CDevicePort& port) noexcept : port_(&port) {}
    virtual ~I2CDeviceAccessor() = default;
    I2CDeviceAccessor(const I2CDeviceAccessor&) = delete;
    I2CDeviceAccessor& operator=(const I2CDeviceAccessor&) = delete;

    virtual void write8(uint8_t reg, uint8_t value, nQOAPALS100::tStatus& status) noexcept;
    virtual uint8_t read8(uint8_t reg, nQOAPALS100::tStatus& status) noexcept;
    virtual void write16(uint8_t reg, uint16_t value, nQOAPALS100::tStatus& status) noexcept;
    virtual uint16_t read16(uint8_t reg, nQOAPALS100::tStatus& status) noexcept;
    virtual void write32(uint8_t reg, uint32_t value, nQOAPALS100::tStatus& status) noexcept;
    virtual uint32_t read32(uint8_t reg, nQOAPALS100::tStatus& status) noexcept;
    // An access this accessor does not offer: -52002.
    virtual void unsupportedOperation(nQOAPALS100::tStatus& status) noexcept;

private:
    // count bytes (at most 4) of the register, assembled most significant first.
    uint32_t readBytes(uint8_t reg, uint32_t count, nQOAPALS100::tStatus& status) noexcept;
    void writeBytes(uint8_t reg, uint32_t value, uint32_t count, nQOAPALS100::tStatus& status) noexcept;

    I2CDevicePort* port_;
};

}  // namespace atut
