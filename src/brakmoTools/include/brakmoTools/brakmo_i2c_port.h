// Register transfers with a device on the bus-interface chip's I2C master, one command word per
// step through BrakmoI2C 0x530, each followed by a wait while 0x534 bit 16 (busy) is set. The
// port's mutex covers a whole transfer, start to stop.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "atut/poller/clock.h"
#include "atut/poller/poller.h"
#include "brakmoTools/armgen/BrakmoI2C.h"
#include "qoapal/kernel/synchronization.h"

namespace brakmoTools {

inline constexpr std::int32_t kI2CBusyTimedOut = static_cast<std::int32_t>(0xBFFA8076u);

class BrakmoI2CPort {
 public:
  // Creates the port's mutex (-52000 in the status when it cannot).
  BrakmoI2CPort(BrakmoI2C& map, armgen::Status& status, atut::poller::Clock& clock = atut::poller::counterClock()) noexcept;
  virtual ~BrakmoI2CPort() = default;

  // deviceAddress is the 7-bit address shifted left by one; the read phase sets bit 0 itself.
  virtual void read(std::uint8_t deviceAddress, std::uint8_t reg, std::uint8_t* buffer, std::uint32_t count,
                    armgen::Status& status) noexcept;
  virtual void write(std::uint8_t deviceAddress, std::uint8_t reg, const std::uint8_t* buffer, std::uint32_t count,
                     armgen::Status& status) noexcept;

  void startWithAddress(std::uint8_t addressByte, armgen::Status& status) noexcept;
  void sendByte(std::uint8_t byte, armgen::Status& status) noexcept;
  std::uint8_t receiveByte(armgen::Status& status) noexcept;
  void stop(armgen::Status& status) noexcept;
  void waitWhileBusy(armgen::Status& status) noexcept;

  static constexpr std::uint64_t kBusyTimeoutUs = 1'000'000;

 private:
  void step(std::uint32_t command, armgen::Status& status) noexcept;
  void finish(armgen::Status& status) noexcept;
  bool haveMutex(armgen::Status& status) noexcept;

  BrakmoI2C* map_;
  atut::poller::Clock* clock_;
  nQOAPAL000::tMutexOwner mutex_;
};

// The TMP101's register port: 8-bit writes and 16-bit reads at device address byte 0x90.
class BrakmoI2CRegisterPort final : public armgen::I2CRegisterPort {
 public:
  static constexpr std::uint8_t kTmp101Address = 0x90;
  explicit BrakmoI2CRegisterPort(BrakmoI2CPort& port, std::uint8_t deviceAddress = kTmp101Address) noexcept
      : port_(&port), deviceAddress_(deviceAddress) {}

  void writeRegister8(std::uint8_t pointer, std::uint8_t value, armgen::Status& status) noexcept override {
    port_->write(deviceAddress_, pointer, &value, 1, status);
  }
  void readRegister16(std::uint8_t pointer, std::uint8_t (&bytes)[2], armgen::Status& status) noexcept override {
    port_->read(deviceAddress_, pointer, bytes, 2, status);
  }

 private:
  BrakmoI2CPort* port_;
  std::uint8_t deviceAddress_;
};

}  // namespace brakmoTools
