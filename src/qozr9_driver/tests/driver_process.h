// The real driver module in the test process, run the way the device host runs it: loaded with
// the kernel stand-in, simulated modules put on the PCI bus, added and started by plug-and-play
// requests. The module device is read directly (its level, saved status and properties).
#pragma once

#include <standin/kernel_host.h>
#include <standin/pxie/module_pci.h>
#include <standin/pxie/sim_module.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../controllers/tests/simulated_clock.h"
#include "qozr9_driver/zr9_device.h"

namespace drivertest {

struct ModuleSpec {
  std::uint16_t productId = 0x7A21;
  std::uint32_t slot = 5;
  std::string faults;
  std::string hardwareId;  // empty: the model's full hardware id
  std::uint32_t serial = 0x5EED0000;  // stamped into the timing chip's factory flash
  // When given, the module and the driver's FPGA controllers run on this time instead of the host's.
  controllertest::SimulatedTime* time = nullptr;
};

class Module {
 public:
  // Puts the module on the bus and runs add-device; start() sends the start request.
  explicit Module(const ModuleSpec& spec);
  ~Module();  // removal, then the physical device goes
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  NTSTATUS added() const { return added_; }
  NTSTATUS start();
  // Query-stop, stop and start, as a rebalance does.
  NTSTATUS rebalance();
  NTSTATUS pnp(UCHAR minor);
  // Query-remove and remove; the status of the remove.
  NTSTATUS remove();

  qozr9_driver::ZR9Device& device() const;
  std::int32_t level() const { return device().setupLevel(); }
  std::int32_t savedStatus() const { return device().savedSetupStatus().code; }
  std::uint32_t generation() const { return device().generationCounter().load(); }
  // name -> value: texts as text, numbers in decimal; and how often each name is listed.
  std::map<std::string, std::string> properties() const;
  std::size_t propertyCount() const;

  standin::pxie::SimModule& sim() const { return function_->module(); }
  PDEVICE_OBJECT pdo() const { return pdo_; }
  bool contactClosed(std::uint16_t relay) const;
  std::uint32_t relayCount(std::uint16_t relay) const;

 private:
  std::unique_ptr<controllertest::SimulatedClock> tickClock_;
  std::unique_ptr<controllertest::SimulatedClock> counterClock_;
  std::shared_ptr<standin::pxie::ModulePciFunction> function_;
  PDEVICE_OBJECT pdo_ = nullptr;
  std::u16string instance_;
  NTSTATUS added_ = STATUS_UNSUCCESSFUL;
  bool removed_ = false;
};

}  // namespace drivertest
