#include "zr9test/module_bringup.h"

#include <wdm.h>

#include <cstring>

#include <zr9/builtin_fpga_image.h>
#include <zr9/identity.h>

#include "brakmoTools/brakmo_config_port.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/pci_device.h"

namespace zr9test {
namespace {

constexpr const char* kSource = "tests/support/bringup";
// Download FIFO ready at the start; image taken (and checked) at the end.
constexpr std::uint32_t kFifoReady = 1u << 2;
constexpr std::uint32_t kImageTaken = 1u << 5;
constexpr std::uint32_t kConfiguredState = 0x20;
constexpr std::uint64_t kRefreshEvery = 30;

using brakmoTools::Brakmo;
using nQOAPALS100::tStatus;

void waitForDownloadStatus(brakmoTools::BrakmoConfigPort& port, std::uint32_t mask, tStatus& status) noexcept {
  port.pollReady({1, 1, brakmoTools::kFifoNotReady, nullptr}, mask, status);
}

}  // namespace

FpgaImage FpgaImage::builtin() noexcept { return {zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImageSize}; }

void pushImage(brakmoTools::QuillRegisterMaps& chip, const FpgaImage& image, atut::poller::Clock& clock,
               tStatus& status) noexcept {
  if (status.isFatal()) return;
  Brakmo& brakmo = chip.brakmo();
  brakmoTools::BrakmoConfigPort port(chip.isolationPort(), brakmo, clock);
  Brakmo::DownloadLength::write(brakmo.downloadLength(), static_cast<std::uint32_t>(image.length), status, 0);
  Brakmo::DownloadControl::writeField0(brakmo.downloadControl(), 1, status, 1);
  waitForDownloadStatus(port, kFifoReady, status);
  const std::uint64_t words = image.length / 8;
  for (std::uint64_t i = 0; i < words && status.isNotFatal(); ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, image.bytes + i * 8, sizeof word);
    Brakmo::DataPort64::write(brakmo.dataPort64(), word, status, 1);
    if (i % kRefreshEvery == 0) Brakmo::DownloadStatus::refresh(brakmo.downloadStatus(), status);
  }
  for (std::uint64_t j = words * 8; j < image.length && status.isNotFatal(); ++j) {
    Brakmo::DataPort8::write(brakmo.dataPort8(), image.bytes[j], status, 1);
    if ((j - words * 8) % kRefreshEvery == 0) Brakmo::DownloadStatus::refresh(brakmo.downloadStatus(), status);
  }
  waitForDownloadStatus(port, kImageTaken, status);
}

void programFpga(brakmoTools::QuillRegisterMaps& chip, const FpgaImage& image, atut::poller::Clock& clock,
                 tStatus& status) noexcept {
  if (status.isFatal()) return;
  Brakmo& brakmo = chip.brakmo();
  brakmoTools::BrakmoConfigPort port(chip.isolationPort(), brakmo, clock);
  Brakmo::Reg510::setField1(brakmo.reg510(), 1, status);
  Brakmo::Reg510::flush(brakmo.reg510(), status, 0);
  if (status.isFatal()) return;
  Brakmo::DownloadStatus::refresh(brakmo.downloadStatus(), status);
  if (status.isNotFatal() && (brakmo.downloadStatus().value & 0xFF) == kConfiguredState) port.setEnableBit(status);
  pushImage(chip, image, clock, status);
  port.configure(status);
  if (status.isFatal()) return;
  brakmoTools::SwitchedBrakmoBimRegMap& bim = chip.switchedBim();
  brakmoTools::SwitchedBrakmoBimRegMap::PortSetup::setField0(bim.portSetup(), 3, status);
  brakmoTools::SwitchedBrakmoBimRegMap::PortSetup::setField4(bim.portSetup(), 2, status);
  brakmoTools::SwitchedBrakmoBimRegMap::PortSetup::flush(bim.portSetup(), status, 0);
}

ModuleBringUp::ModuleBringUp(armki::ARMDispatcher& maps, atut::poller::Clock& clock) noexcept
    : maps_(&maps), clock_(&clock) {}

void ModuleBringUp::bringUp(std::uint64_t bar0Physical, std::uint64_t bar0Length, const FpgaImage& image,
                            tStatus& status) noexcept {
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
    nQOAPAL000::destroyObject(chip_);
    chip_ = nullptr;
    return;
  }
  reach(kLevelChipMaps);

  Brakmo::Signature::refresh(chip_->brakmo().signature(), status);
  if (status.isFatal()) return;
  if (chip_->brakmo().signature().value != zr9::kBusInterfaceChipSignature) {
    nQOAPAL000::recordFailure(status, kChipSignatureMismatch, kSource, __LINE__);
    return;
  }
  reach(kLevelChipSignatureRead);

  programFpga(*chip_, image, *clock_, status);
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
  reach(kLevelNone);
  nQOAPAL000::destroyObject(fpga_);
  fpga_ = nullptr;
  nQOAPAL000::destroyObject(chip_);
  chip_ = nullptr;
  if (bar0_ != nullptr) MmUnmapIoSpace(bar0_, bar0Length_);
  bar0_ = nullptr;
  bar0Length_ = 0;
}

}  // namespace zr9test
