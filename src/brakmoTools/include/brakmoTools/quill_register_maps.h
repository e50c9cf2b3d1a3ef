// The bus-interface chip's seven maps and the digital-output map, each on a fixed window of the
// mapped BAR0, registered by name with the module's dispatcher and removed again in reverse.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "armki/arm_dispatcher.h"
#include "brakmoTools/armgen/Brakmo.h"
#include "brakmoTools/armgen/BrakmoConfigPortI2C.h"
#include "brakmoTools/armgen/BrakmoConfigPortSPI.h"
#include "brakmoTools/armgen/BrakmoConfigPortWindow.h"
#include "brakmoTools/armgen/BrakmoI2C.h"
#include "brakmoTools/armgen/IsolationPortRegMap.h"
#include "brakmoTools/armgen/SwitchedBrakmoBimRegMap.h"
#include "brakmoTools/quill_port_accessor.h"
#include "qozr9_driver_codegen/armgen/DO.h"

namespace brakmoTools {

class QuillRegisterMaps {
 public:
  // The end of the digital-output window with its nested timer: a shorter BAR0 is refused.
  static constexpr std::uint64_t kMinimumBar0Size = 0x20516;
  static constexpr std::uint32_t kNameCount = 8;
  static const char* const kNames[kNameCount];

  // With an error in the status afterwards the creator destroys the object at once.
  QuillRegisterMaps(std::uint64_t bar0, std::uint64_t bar0Size, armki::ARMDispatcher& dispatcher,
                    armgen::Status& status, atut::poller::Clock& portClock = atut::poller::tickClock()) noexcept;
  // Removes the names in reverse order, ignoring those not registered; writes nothing to the chip.
  virtual ~QuillRegisterMaps();
  QuillRegisterMaps(const QuillRegisterMaps&) = delete;
  QuillRegisterMaps& operator=(const QuillRegisterMaps&) = delete;

  SwitchedBrakmoBimRegMap& switchedBim() noexcept { return switchedBim_; }
  QuillPortAccessor& portAccessor() noexcept { return portAccessor_; }
  Brakmo& brakmo() noexcept { return brakmo_; }
  BrakmoI2C& i2c() noexcept { return i2c_; }
  IsolationPortRegMap& isolationPort() noexcept { return isolationPort_; }
  BrakmoConfigPortWindow& configPortWindow() noexcept { return configPortWindow_; }
  BrakmoConfigPortSPI& configPortSpi() noexcept { return configPortSpi_; }
  BrakmoConfigPortI2C& configPortI2c() noexcept { return configPortI2c_; }
  qozr9_driver_codegen::DO& digitalOutputs() noexcept { return digitalOutputs_; }
  std::uint64_t bar0() const noexcept { return bar0_; }
  std::uint64_t bar0Size() const noexcept { return bar0Size_; }

 private:
  armki::ARMDispatcher* dispatcher_;
  armgen::MapWindow switchedBimWindow_;
  armgen::MapWindow brakmoWindow_;
  armgen::MapWindow i2cWindow_;
  armgen::MapWindow configPortWindowWindow_;
  armgen::MapWindow configPortSpiWindow_;
  armgen::MapWindow configPortI2cWindow_;
  armgen::MapWindow digitalOutputsWindow_;
  SwitchedBrakmoBimRegMap switchedBim_;
  QuillPortAccessor portAccessor_;
  Brakmo brakmo_;
  BrakmoI2C i2c_;
  IsolationPortRegMap isolationPort_;
  BrakmoConfigPortWindow configPortWindow_;
  BrakmoConfigPortSPI configPortSpi_;
  BrakmoConfigPortI2C configPortI2c_;
  qozr9_driver_codegen::DO digitalOutputs_;
  std::uint64_t bar0_;
  std::uint64_t bar0Size_;
};

}  // namespace brakmoTools
