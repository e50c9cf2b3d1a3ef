/*
 * Turns typed register reads and writes into byte transfers for one device. The accessor's 8, 16
 * and 32-bit methods go through readBytes or writeBytes, which order the bytes and hand them to
 * the port, and the port adds the device address and calls the bus. One status travels the whole
 * way.
 */
#include "atut/i2c_device_accessor.h"

#include "qoapal/kernel/component.h"

namespace atut {

namespace {
constexpr const char* kSource = "atut/i2c/I2CDeviceAccessor";
}  // namespace

void I2CDevicePort::readRegister(uint8_t reg, uint8_t* buffer, uint32_t count, nQOAPALS100::tStatus& status) noexcept {
    bus_->read(deviceAddress_, reg, buffer, count, status);
}

void I2CDevicePort::writeRegister(uint8_t reg, const uint8_t* buffer, uint32_t count,
                                  nQOAPALS100::tStatus& status) noexcept {
    bus_->write(deviceAddress_, reg, buffer, count, status);
}

uint32_t I2CDeviceAccessor::readBytes(uint8_t reg, uint32_t count, nQOAPALS100::tStatus& status) noexcept {
    // Shifting a 32-bit one by 32 is undefined, so four bytes get their own constant; a count of 2
    // gives (1 << 16) - 1 = 0xFFFF.
    const uint32_t allOnes = count == 4 ? 0xFFFFFFFFu : (1u << (8 * count)) - 1;
    if (status.isFatal()) return allOnes;
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    port_->readRegister(reg, bytes, count, status);
    uint32_t value = 0;
    // The first byte ends up highest: 0x19, 0x00 gives 0x19, then 0x1900.
    for (uint32_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

void I2CDeviceAccessor::writeBytes(uint8_t reg, uint32_t value, uint32_t count, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    uint8_t bytes[4] = {};
    // For 0x1234 and a count of 2 the shifts are 8 and 0, giving 0x12, 0x34.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
    port_->writeRegister(reg, bytes, count, status);
}

void I2CDeviceAccessor::write8(uint8_t reg, uint8_t value, nQOAPALS100::tStatus& status) noexcept {
    writeBytes(reg, value, 1, status);
}
uint8_t I2CDeviceAccessor::read8(uint8_t reg, nQOAPALS100::tStatus& status) noexcept {
    return static_cast<uint8_t>(readBytes(reg, 1, status));
}
void I2CDeviceAccessor::write16(uint8_t reg, uint16_t value, nQOAPALS100::tStatus& status) noexcept {
    writeBytes(reg, value, 2, status);
}
uint16_t I2CDeviceAccessor::read16(uint8_t reg, nQOAPALS100::tStatus& status) noexcept {
    return static_cast<uint16_t>(readBytes(reg, 2, status));
}
void I2CDeviceAccessor::write32(uint8_t reg, uint32_t value, nQOAPALS100::tStatus& status) noexcept {
    writeBytes(reg, value, 4, status);
}
uint32_t I2CDeviceAccessor::read32(uint8_t reg, nQOAPALS100::tStatus& status) noexcept {
    return readBytes(reg, 4, status);
}

void I2CDeviceAccessor::unsupportedOperation(nQOAPALS100::tStatus& status) noexcept {
    // Records a fixed line constant instead of __LINE__, so the reported line stays the same when
    // this code moves.
    nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kNotSupported, kSource, kUnsupportedLine);
}

}  // namespace atut
