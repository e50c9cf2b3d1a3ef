// The module FPGA's relay command side: base registers, source stream, command thread with its
// FIFO, slot logic, slot RAM with the relay counters, the relay-count engine and the relay rail.
// It has no thread: every access first brings the model up to the module's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <standin/pxie/fpga_side.h>

namespace standin::pxie {

// What a test may look at beyond the registers (reach it through SimModule::withFpgaSide).
class RelayContacts {
 public:
  virtual bool contactClosed(std::uint16_t hardwareId) const = 0;
  // The pulses written to base 0x64, in order.
  virtual std::vector<std::uint32_t> relayInitializationPulses() const = 0;

 protected:
  ~RelayContacts() = default;
};

std::unique_ptr<FpgaSide> makeCommandEngineFpgaSide(const FpgaSideContext& context);
// The knobs that FPGA side takes, without making one.
std::vector<std::string> commandEngineKnobNames();

}  // namespace standin::pxie
