// The chip's FPGA download: length, start, data port, the configuration-port register (isolation
// register 0x04) and the status word of 0x448.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

class FpgaDownload {
 public:
  enum class State : std::uint8_t { Unconfigured, Receiving, Received, Refused, Configured };

  // What the download tells its module.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void fpgaConfigured(std::uint32_t designSignature) = 0;
    virtual void fpgaUnconfigured() = 0;  // the isolation set-up goes with it
    virtual void downloadEvent(const std::string& text) = 0;
  };

  FpgaDownload(const ChipKnobs& knobs, Listener& listener) : knobs_(knobs), listener_(listener) {}

  void setLength(std::uint32_t length) { length_ = length; }
  std::uint32_t length() const { return length_; }
  void start();
  void data(const std::uint8_t* bytes, unsigned count);
  std::uint32_t status() const;  // 0x448
  std::uint32_t readConfigPort() const;
  void writeConfigPort(std::uint32_t value);
  State state() const { return state_; }

 private:
  void refuse(const std::string& reason);
  void takeDown(const std::string& why);

  const ChipKnobs& knobs_;
  Listener& listener_;
  State state_ = State::Unconfigured;
  bool error_ = false;
  std::uint32_t length_ = 0;
  std::uint32_t signature_ = 0;
  std::vector<std::uint8_t> image_;
  std::uint32_t port_ = 0x0F000202;  // isolation register 0x04 as written
  bool enableSeen_ = false;
  bool ready_ = false;
};

}  // namespace standin::pxie
