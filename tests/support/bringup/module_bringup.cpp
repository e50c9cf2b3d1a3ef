/*
 * Builds the module's setup one level at a time, each step using what the one before it left: the
 * mapped BAR0 carries the chip's maps, and these carry the signature check and the FPGA download.
 * A level is published only after its step succeeded, so level() names the last step that holds.
 * Failures after a step leave the earlier objects in place, and tearDown has to run before another
 * bringUp.
 */
#include "zr9test/module_bringup.h"

#include <wdm.h>

#include <zr9/builtin_fpga_image.h>

#include "atut/signature_check.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/pci_device.h"
#include "qozr9_driver/startup/fpga_programmer.h"

namespace zr9test {
namespace {

constexpr const char* kSource = "tests/support/bringup";

using nQOAPALS100::tStatus;

}  // namespace

FpgaImage FpgaImage::builtin() noexcept { return {zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImageSize}; }

ModuleBringUp::ModuleBringUp(armki::ARMDispatcher& maps, atut::poller::Clock& clock) noexcept
    : maps_(&maps), clock_(&clock) {}

void ModuleBringUp::bringUp(std::uint64_t bar0Physical, std::uint64_t bar0Length, const FpgaImage& image,
                            tStatus& status) noexcept {
  // A call on a setup that was not torn down returns without touching the status.
  if (status.isFatal() || level() != kLevelNone) return;
  reach(kLevelStarted);
  // A BAR0 that ends before the last map window would route map accesses outside it.
  if (bar0Length < kBar0MinimumSize) {
    nQOAPAL000::recordFailure(status, tStatus::kResourceNotFound, kSource, __LINE__);
    return;
  }
  bar0_ = nQOAPAL000::tPhysicalKVAMap::map(bar0Physical, bar0Length, status);
  if (bar0_ == nullptr) return;
  bar0Length_ = bar0Length;
  reach(kLevelBar0Mapped);

  chip_ = nQOAPAL000::createObject<brakmoTools::QuillRegisterMaps>(status, this->bar0(), bar0Length, *maps_, status,
                                                                    *clock_);
  if (status.isFatal()) {
    // The constructor reports through the same status, so an object may exist although its setup
    // failed; it is destroyed here and the level stays at kLevelBar0Mapped.
    nQOAPAL000::destroyObject(chip_);
    chip_ = nullptr;
    return;
  }
  reach(kLevelChipMaps);

  atut::SignatureCheck signature(chip_->brakmo());
  signature.check(status);
  if (status.isFatal()) return;
  reach(kLevelChipSignatureRead);

  qozr9_driver::FpgaProgrammer programmer(chip_->brakmo(), chip_->switchedBim(), chip_->isolationPort(), *clock_);
  programmer.program(image.bytes, image.length, status);
  if (status.isFatal()) return;
  reach(kLevelFpgaLoaded);

  fpga_ = nQOAPAL000::createObject<qozr9_driver::ZR9RegisterMaps>(status, this->bar0(), *maps_, status);
  if (status.isFatal()) {
    nQOAPAL000::destroyObject(fpga_);
    fpga_ = nullptr;
    return;
  }
  reach(kLevelFpgaMaps);
}

void ModuleBringUp::tearDown() noexcept {
  // The level drops before anything is destroyed, so code that asks level() first no longer finds
  // the maps on offer. After a partial setup the pointers below may be null.
  reach(kLevelNone);
  nQOAPAL000::destroyObject(fpga_);
  fpga_ = nullptr;
  nQOAPAL000::destroyObject(chip_);
  chip_ = nullptr;
  // Needs the length that was mapped, so bar0Length_ is cleared only afterwards.
  if (bar0_ != nullptr) MmUnmapIoSpace(bar0_, bar0Length_);
  bar0_ = nullptr;
  bar0Length_ = 0;
}

}  // namespace zr9test
