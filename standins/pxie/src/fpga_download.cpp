/*
 * Models an FPGA download as a state machine driven by register writes. start() empties the
 * buffer, data() fills it to the announced length and has the image checked, and writeConfigPort()
 * turns a received image into a running configuration. The length must be set before start().
 * Failures are not thrown: they show in the status word and as events to the listener.
 */
#include "fpga_download.h"

#include <standin/pxie/fpga_image.h>

namespace standin::pxie {

void FpgaDownload::takeDown(const std::string& why) {
  // State and ready flag change before the listener is called, so a callback that reads them back
  // sees the chip already down.
  state_ = State::Unconfigured;
  ready_ = false;
  listener_.fpgaUnconfigured();
  listener_.downloadEvent("unconfigured: " + why);
}

void FpgaDownload::start() {
  if (state_ == State::Configured) {
    // The enable step must come first: no data is taken, bit 2 never comes.
    takeDown("start while configured without the enable step; refused");
    return;
  }
  listener_.fpgaUnconfigured();
  state_ = State::Receiving;
  error_ = false;
  image_.clear();
  image_.reserve(length_);
  listener_.downloadEvent("start " + std::to_string(length_));
  if (length_ == 0) refuse("announced length 0");
}

void FpgaDownload::refuse(const std::string& reason) {
  state_ = State::Refused;
  // The error stays set until the next accepted start or a successful configure.
  error_ = true;
  image_.clear();
  listener_.downloadEvent("refused: " + reason);
}

void FpgaDownload::data(const std::uint8_t* bytes, unsigned count) {
  if (state_ == State::Received) {
    refuse("more bytes than announced");
    return;
  }
  if (state_ != State::Receiving) {
    listener_.downloadEvent("data dropped: no download running");
    return;
  }
  // With 100 announced and 96 held, room is 4: a fifth byte refuses the whole download, and
  // nothing of that call is stored.
  const std::size_t room = length_ - image_.size();
  if (count > room) {
    refuse("more bytes than announced");
    return;
  }
  image_.insert(image_.end(), bytes, bytes + count);
  if (image_.size() < length_) return;
  const auto check = checkFpgaImage(image_.data(), image_.size());
  if (!check.valid) {
    refuse(check.reason);
    return;
  }
  state_ = State::Received;
  signature_ = check.designSignature;
  // The signature is all that configuring needs, so the bytes can go.
  image_.clear();
  listener_.downloadEvent("received");
}

std::uint32_t FpgaDownload::status() const {
  std::uint32_t value = 0;
  switch (state_) {
    case State::Unconfigured: break;
    case State::Receiving: value = 0x04; break;
    case State::Received: value = 0x24; break;
    case State::Refused: value = 0x04; break;
    case State::Configured: value = 0x20; break;
  }
  // With this knob a received image reads 0x20 instead of 0x24, and a running download reads 0.
  if (knobs_.download == DownloadFault::FifoNeverReady) value &= ~0x04u;
  return value | (error_ ? 0x100u : 0);
}

std::uint32_t FpgaDownload::readConfigPort() const {
  const bool enable = enableSeen_ && knobs_.download != DownloadFault::EnableNeverSeen;
  // Bits 0 and 7 are live answers, not what was last written; the other bits read back as stored.
  return (port_ & ~0x81u) | (enable ? 0x01u : 0) | (ready_ ? 0x80u : 0);
}

void FpgaDownload::writeConfigPort(std::uint32_t value) {
  port_ = value;
  // Enable wins when bits 0 and 1 are written together. It takes down a running configuration but
  // keeps a received image, so configuring can follow.
  if (value & 0x01) {
    enableSeen_ = true;
    ready_ = false;
    if (state_ == State::Configured) {
      takeDown("enable step");
    } else {
      listener_.fpgaUnconfigured();
      listener_.downloadEvent("enable step");
    }
    return;
  }
  if (!(value & 0x02)) return;
  enableSeen_ = false;
  if (state_ == State::Received && knobs_.download != DownloadFault::NeverConfigures) {
    state_ = State::Configured;
    ready_ = true;
    error_ = false;
    listener_.downloadEvent("configured");
    listener_.fpgaConfigured(signature_);
    return;
  }
  ready_ = false;
  error_ = true;
  listener_.downloadEvent(knobs_.download == DownloadFault::NeverConfigures
                              ? "configure refused: the knob download=never-configures"
                              : "configure refused: no valid image received");
}

}  // namespace standin::pxie
