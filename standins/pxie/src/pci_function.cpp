/*
 * Presents a simulated module to the simulated kernel as a PCI function. Construction reserves a
 * physical range and attaches a handler that passes accesses in it to the module, then tells the
 * module its address. Configuration accesses go straight to the module, and the remaining methods
 * turn its knobs into what the kernel should see.
 */
#include <standin/pxie/module_pci.h>

namespace standin::pxie {

namespace {
// Holds shared ownership, so the module lives at least as long as the handler that forwards to it.
class Bar0Handler : public kernel::IoHandler {
 public:
  explicit Bar0Handler(std::shared_ptr<SimModule> module) : module_(std::move(module)) {}
  std::uint64_t read(std::uint64_t offset, unsigned width) override {
    return module_->readBar0(static_cast<std::uint32_t>(offset), width);
  }
  void write(std::uint64_t offset, unsigned width, std::uint64_t value) override {
    module_->writeBar0(static_cast<std::uint32_t>(offset), width, value);
  }
  std::optional<std::chrono::nanoseconds> nextChange() override { return module_->nextChange(); }

 private:
  std::shared_ptr<SimModule> module_;
};

// The knob config-short: one byte fewer than asked.
ULONG shortened(const SimModule& module, ULONG length) {
  // A request for 4 bytes becomes 3. Zero is left alone because ULONG is unsigned and would wrap
  // to its maximum.
  return module.knobs().configShort && length > 0 ? length - 1 : length;
}
}  // namespace

ModulePciFunction::ModulePciFunction(std::shared_ptr<SimModule> module)
    : module_(std::move(module)), bar0_(kernel::allocatePhysicalRange(module_->bar0Size())) {
  range_ = std::make_unique<kernel::IoRange>(bar0_, module_->bar0Size(), std::make_shared<Bar0Handler>(module_));
  // The module takes a 32-bit address, so the allocated range has to lie below 4 GiB for this cast
  // to keep its value.
  module_->setBar0Address(static_cast<std::uint32_t>(bar0_));
}

ModulePciFunction::~ModulePciFunction() = default;

ULONG ModulePciFunction::readConfig(ULONG offset, void* buffer, ULONG length) {
  return module_->readConfig(offset, buffer, shortened(*module_, length));
}

ULONG ModulePciFunction::writeConfig(ULONG offset, const void* buffer, ULONG length) {
  return module_->writeConfig(offset, buffer, shortened(*module_, length));
}

std::vector<kernel::PciFunction::Bar> ModulePciFunction::bars() { return {{bar0_, module_->bar0Size()}}; }

kernel::ResourceLayout ModulePciFunction::resourceLayout() {
  // The knob is read on each call, not stored here. There is no default label, so a compiler can
  // warn when a new variant has no case; a value without one ends up as Standard.
  switch (module_->knobs().resources) {
    case ResourceVariant::Memory: return kernel::ResourceLayout::Memory;
    case ResourceVariant::Large: return kernel::ResourceLayout::Large;
    case ResourceVariant::NoTranslated: return kernel::ResourceLayout::NoTranslated;
    case ResourceVariant::LineInterrupt: return kernel::ResourceLayout::LineInterrupt;
    case ResourceVariant::Many: return kernel::ResourceLayout::Many;
    case ResourceVariant::Standard: break;
  }
  return kernel::ResourceLayout::Standard;
}

bool ModulePciFunction::hidesDecodeRoutine() { return module_->knobs().noDecodeRoutine; }
bool ModulePciFunction::failsPowerUp() { return module_->knobs().powerUpFail; }

}  // namespace standin::pxie
