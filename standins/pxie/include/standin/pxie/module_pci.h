// Puts a simulated module on the kernel stand-in's PCI bus: BAR0 as a physical range of the I/O
// space at an address of its own, and the PCI function of the module's physical device object.
#pragma once
#include <memory>

#include <standin/io_space.h>
#include <standin/pci_bus.h>
#include <standin/pxie/sim_module.h>

namespace standin::pxie {

class ModulePciFunction : public kernel::PciFunction {
 public:
  explicit ModulePciFunction(std::shared_ptr<SimModule> module);
  ~ModulePciFunction() override;

  std::uint64_t bar0PhysicalAddress() const { return bar0_; }
  SimModule& module() { return *module_; }

  ULONG readConfig(ULONG offset, void* buffer, ULONG length) override;
  ULONG writeConfig(ULONG offset, const void* buffer, ULONG length) override;
  std::vector<Bar> bars() override;
  kernel::ResourceLayout resourceLayout() override;
  bool hidesDecodeRoutine() override;
  bool failsPowerUp() override;

 private:
  std::shared_ptr<SimModule> module_;
  std::uint64_t bar0_;
  std::unique_ptr<kernel::IoRange> range_;
};

}  // namespace standin::pxie
