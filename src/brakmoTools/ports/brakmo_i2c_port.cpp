/*
 * Builds register transfers from start, send, receive and stop steps. A write sends the device
 * address, the register number and the data; a read sends the register number, starts again with
 * the read bit set and then takes bytes in. Once a step fails, those after it do nothing, except
 * that the stop is still sent. Only read and write take the mutex, so code calling the single
 * steps directly must serialise them itself.
 */
#include "brakmoTools/brakmo_i2c_port.h"

#include "qoapal/kernel/component.h"

namespace brakmoTools {
namespace {

constexpr std::uint32_t kStop = 0x100;
constexpr std::uint32_t kReceive = 0x200;
constexpr std::uint32_t kStart = 0x400;
constexpr std::uint32_t kSend = 0x800;
constexpr std::uint32_t kBusy = 1u << 16;

}  // namespace

BrakmoI2CPort::BrakmoI2CPort(BrakmoI2C& map, armgen::Status& status, atut::poller::Clock& clock) noexcept
    : map_(&map), clock_(&clock) {
  mutex_.create(status);
}

// Turns a mutex that could not be created into an error on each transfer, before anything goes on
// the bus.
bool BrakmoI2CPort::haveMutex(armgen::Status& status) noexcept {
  if (mutex_.get() != nullptr) return true;
  status.setCodeIfMoreSevere(-52000, nQOAPAL000::kDriverComponent, "brakmoTools/BrakmoI2CPort", __LINE__);
  return false;
}

// Samples the status register until bit 16 is clear, for at most one second.
void BrakmoI2CPort::waitWhileBusy(armgen::Status& status) noexcept {
  atut::poller::Poller poller({0, 1, kI2CBusyTimedOut, nullptr}, *clock_, atut::poller::Pause::sleep);
  BrakmoI2C* map = map_;
  poller.poll(
      [map](armgen::Status& s) noexcept {
        BrakmoI2C::I2CStatus::refresh(map->status(), s);
        return map->status().value;
      },
      0, kBusy, kBusyTimeoutUs, atut::poller::kNoBitSet, status);
}

// Every command word holds only its own step's bits.
void BrakmoI2CPort::step(std::uint32_t command, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  map_->command().value = 0;
  // Forced, so equal commands in a row, such as 0x200 for each byte received, all reach the chip.
  BrakmoI2C::Command::write(map_->command(), command, status, 1);
  waitWhileBusy(status);
}

// Address byte 0x90 gives the command word 0xC90.
void BrakmoI2CPort::startWithAddress(std::uint8_t addressByte, armgen::Status& status) noexcept {
  step(addressByte | kStart | kSend, status);
}

void BrakmoI2CPort::sendByte(std::uint8_t byte, armgen::Status& status) noexcept { step(byte | kSend, status); }

std::uint8_t BrakmoI2CPort::receiveByte(armgen::Status& status) noexcept {
  if (status.isFatal()) return 0xFF;
  step(kReceive, status);
  // After a timeout the status register may not hold a finished byte, so none is taken from it.
  if (status.isFatal()) return 0xFF;
  return BrakmoI2C::I2CStatus::readField0(map_->status(), status);
}

void BrakmoI2CPort::stop(armgen::Status& status) noexcept { step(kStop, status); }

// The stop condition goes out even after a failed step, with a status of its own.
void BrakmoI2CPort::finish(armgen::Status& status) noexcept {
  // step returns at once on a fatal status, so the caller's own status would suppress the stop
  // after a failure.
  armgen::Status stopStatus;
  stop(stopStatus);
  status.merge(stopStatus);
}

void BrakmoI2CPort::read(std::uint8_t deviceAddress, std::uint8_t reg, std::uint8_t* buffer, std::uint32_t count,
                         armgen::Status& status) noexcept {
  if (status.isFatal() || !haveMutex(status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  startWithAddress(deviceAddress, status);
  sendByte(reg, status);
  // A second start with no stop between turns the transfer round; address byte 0x90 becomes 0x91.
  startWithAddress(static_cast<std::uint8_t>(deviceAddress | 1u), status);
  for (std::uint32_t i = 0; i < count && status.isNotFatal(); ++i) {
    const std::uint8_t byte = receiveByte(status);
    // Only bytes that arrived are stored; after a failure the rest of the buffer keeps its old
    // content.
    if (status.isNotFatal()) buffer[i] = byte;
  }
  finish(status);
}

// Writing 0x60 to register 1 of device 0x90 issues 0xC90, 0x801, 0x860 and 0x100. With a count of
// zero only the address and register number are sent before the stop.
void BrakmoI2CPort::write(std::uint8_t deviceAddress, std::uint8_t reg, const std::uint8_t* buffer,
                          std::uint32_t count, armgen::Status& status) noexcept {
  if (status.isFatal() || !haveMutex(status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  startWithAddress(deviceAddress, status);
  sendByte(reg, status);
  for (std::uint32_t i = 0; i < count && status.isNotFatal(); ++i) sendByte(buffer[i], status);
  finish(status);
}

}  // namespace brakmoTools
