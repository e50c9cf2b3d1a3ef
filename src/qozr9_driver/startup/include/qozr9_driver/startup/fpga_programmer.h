// The module FPGA's download through the bus-interface chip's configuration port, and the
// isolation set-up that follows it. Short-lived: built over the chip's maps for one download.
#pragma once

#include <cstdint>

#include "atut/poller/clock.h"
#include "brakmoTools/armgen/Brakmo.h"
#include "brakmoTools/armgen/IsolationPortRegMap.h"
#include "brakmoTools/armgen/SwitchedBrakmoBimRegMap.h"
#include "brakmoTools/brakmo_config_port.h"
#include "qoapal/status.h"

namespace qozr9_driver {

class FpgaProgrammer {
 public:
  // The download status register: bit 2 the data port is ready, bit 5 the image is taken.
  static constexpr std::uint32_t kPortReady = 1u << 2;
  static constexpr std::uint32_t kImageTaken = 1u << 5;
  // The low byte of a configured FPGA: its port must be enabled before a new download.
  static constexpr std::uint32_t kConfiguredState = 0x20;
  // One pacing read of the status register per this many words (and bytes).
  static constexpr std::uint64_t kPacingInterval = 30;

  // The maps are borrowed.
  FpgaProgrammer(brakmoTools::Brakmo& brakmo, brakmoTools::SwitchedBrakmoBimRegMap& bim,
                 brakmoTools::IsolationPortRegMap& isolation,
                 atut::poller::Clock& clock = atut::poller::tickClock()) noexcept
      : brakmo_(&brakmo), bim_(&bim), port_(isolation, brakmo, clock) {}
  virtual ~FpgaProgrammer() = default;
  FpgaProgrammer(const FpgaProgrammer&) = delete;
  FpgaProgrammer& operator=(const FpgaProgrammer&) = delete;

  // Port set-up, the enable step for a configured FPGA, the data, the configure wait and the
  // isolation set-up; each step only while the status is good. The caller owns the image.
  virtual void program(const std::uint8_t* image, std::uint64_t length, nQOAPALS100::tStatus& status) noexcept;
  // Length, start, ready wait, 64-bit words then trailing bytes with pacing reads, done wait.
  void pushImage(const std::uint8_t* image, std::uint64_t length, nQOAPALS100::tStatus& status) noexcept;
  // Register 0x680: bits 8-10 := 3, bits 20-23 := 2, written when that changed the shadow.
  void configureIsolation(nQOAPALS100::tStatus& status) noexcept;

 private:
  void waitForStatusBit(std::uint32_t mask, nQOAPALS100::tStatus& status) noexcept;

  brakmoTools::Brakmo* brakmo_;
  brakmoTools::SwitchedBrakmoBimRegMap* bim_;
  brakmoTools::BrakmoConfigPort port_;
};

}  // namespace qozr9_driver
