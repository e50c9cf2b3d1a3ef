/*
 * Loads an image into the FPGA through the chip's configuration port. program() prepares the port,
 * pushImage() announces the length, starts the download and feeds the data, and
 * configureIsolation() finishes. One status runs through every step, so the first fatal error
 * turns the later ones into no-ops.
 */
#include "qozr9_driver/startup/fpga_programmer.h"

#include <cstring>

namespace qozr9_driver {

using brakmoTools::Brakmo;
using brakmoTools::SwitchedBrakmoBimRegMap;
using nQOAPALS100::tStatus;

void FpgaProgrammer::program(const std::uint8_t* image, std::uint64_t length, tStatus& status) noexcept {
  if (status.isFatal()) return;
  Brakmo::Reg510::setField1(brakmo_->reg510(), 1, status);
  Brakmo::Reg510::flush(brakmo_->reg510(), status, 0);
  if (status.isFatal()) return;
  // The value tested below is the shadow, so it has to be refreshed from the chip first.
  Brakmo::DownloadStatus::refresh(brakmo_->downloadStatus(), status);
  if (status.isFatal()) return;
  // The whole low byte must match: 0x20 enables the port, 0x24 does not.
  if ((brakmo_->downloadStatus().value & 0xFF) == kConfiguredState) port_.setEnableBit(status);
  pushImage(image, length, status);
  port_.configure(status);
  configureIsolation(status);
}

void FpgaProgrammer::pushImage(const std::uint8_t* image, std::uint64_t length, tStatus& status) noexcept {
  if (status.isFatal()) return;
  Brakmo::DownloadLength::write(brakmo_->downloadLength(), static_cast<std::uint32_t>(length), status, 1);
  Brakmo::DownloadControl::writeField0(brakmo_->downloadControl(), 1, status, 1);
  waitForStatusBit(kPortReady, status);
  const std::uint64_t words = length / 8;
  for (std::uint64_t i = 0; i < words && status.isNotFatal(); ++i) {
    std::uint64_t word = 0;
    // memcpy lets the image start at any address, aligned or not.
    std::memcpy(&word, image + i * 8, sizeof word);
    Brakmo::DataPort64::write(brakmo_->dataPort64(), word, status, 1);
    // Reads follow words 0, 30, 60 and so on, so even the first word is followed by one.
    if (i % kPacingInterval == 0) Brakmo::DownloadStatus::refresh(brakmo_->downloadStatus(), status);
  }
  // Byte positions count from the start of the image.
  for (std::uint64_t b = words * 8; b < length && status.isNotFatal(); ++b) {
    // With a length of 61, seven words cover bytes 0 to 55, bytes 56 to 60 go singly, and byte 60
    // brings a pacing read.
    Brakmo::DataPort8::write(brakmo_->dataPort8(), image[b], status, 1);
    if (b % kPacingInterval == 0) Brakmo::DownloadStatus::refresh(brakmo_->downloadStatus(), status);
  }
  waitForStatusBit(kImageTaken, status);
}

void FpgaProgrammer::configureIsolation(tStatus& status) noexcept {
  if (status.isFatal()) return;
  // Both fields change in the shadow first, so a single flush carries them together.
  SwitchedBrakmoBimRegMap::PortSetup::setField0(bim_->portSetup(), 3, status);
  SwitchedBrakmoBimRegMap::PortSetup::setField4(bim_->portSetup(), 2, status);
  SwitchedBrakmoBimRegMap::PortSetup::flush(bim_->portSetup(), status, 0);
}

void FpgaProgrammer::waitForStatusBit(std::uint32_t mask, tStatus& status) noexcept {
  port_.pollReady({1, 1, brakmoTools::kFifoNotReady, nullptr}, mask, status);
}

}  // namespace qozr9_driver
