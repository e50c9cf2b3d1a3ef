// The module FPGA's configuration flash, reached byte by byte through the FPGA's flash command
// engine (base registers 0x7C-0x88): 0x20000 bytes in 32 sectors of 4096.
#pragma once

#include <cstdint>

#include "atut/poller/poller.h"
#include "flashwindow/flash_controller.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kFlashModeTimedOut = static_cast<std::int32_t>(0xBFFA5084u);
inline constexpr std::int32_t kFlashCommandTimedOut = static_cast<std::int32_t>(0xBFFA5085u);
inline constexpr std::int32_t kFlashStatusBad = static_cast<std::int32_t>(0xBFFA5086u);
inline constexpr std::int32_t kFlashIdentification1Bad = static_cast<std::int32_t>(0xBFFA5087u);
inline constexpr std::int32_t kFlashIdentification2Bad = static_cast<std::int32_t>(0xBFFA5088u);
inline constexpr std::int32_t kFlashFault = static_cast<std::int32_t>(0xBFFA5089u);

// Engine command codes.
enum ZR9FlashCommand : std::uint32_t {
  kFlashEnd = 0,
  kFlashIdentification1 = 1,
  kFlashReadByte = 2,
  kFlashIdentification2 = 3,
  kFlashReady = 6,
  kFlashWriteEnable = 7,
  kFlashProgramFirst = 8,
  kFlashProgramNext = 9,
  kFlashEraseSector = 10,
  kFlashWriteDisable = 11,
  kFlashStatus = 14,
};

// One use of the engine: mode 2 from construction until `end` (or destruction) sets mode 1.
class ZR9FlashAccess {
 public:
  static constexpr std::uint64_t kTimeoutUs = 1'000'000;

  ZR9FlashAccess(qozr9_driver_codegen::ZR9BaseRegMap& base, armgen::Status& status,
                 ControllerClocks clocks = {}) noexcept;
  // Ends the access when `end` has not, dropping the outcome.
  virtual ~ZR9FlashAccess();
  ZR9FlashAccess(const ZR9FlashAccess&) = delete;
  ZR9FlashAccess& operator=(const ZR9FlashAccess&) = delete;

  void setMode(std::uint32_t mode, armgen::Status& status) noexcept;
  // Runs one command; answers its result byte (0xFF when the status already held an error).
  std::uint8_t command(std::uint32_t code, std::uint32_t address, std::uint8_t data, armgen::Status& status) noexcept;
  // Mode 1 with a fresh status, merged into `status`.
  void end(armgen::Status& status) noexcept;

 private:
  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  atut::poller::Poller modePoller_;
  atut::poller::Poller commandPoller_;
  bool ended_ = false;
};

class ZR9FlashController : public flashwindow::FlashController {
 public:
  static constexpr std::uint64_t kSize = 0x20000;
  static constexpr std::uint64_t kSectorSize = 4096;
  static constexpr std::uint64_t kYieldEveryUs = 10'000;

  explicit ZR9FlashController(qozr9_driver_codegen::ZR9BaseRegMap& base, ControllerClocks clocks = {}) noexcept
      : FlashController(kSize, kSectorSize), base_(&base), clocks_(clocks) {}

  // Reads only when the flash's status (command 14) answers 0, else 0xBFFA5086; a command that does
  // not complete gives 0xBFFA5085. After a failure the buffer does not hold the sector.
  void readSector(std::uint64_t address, std::uint8_t* buffer, armgen::Status& status) noexcept override;
  void writeSector(std::uint64_t address, const std::uint8_t* buffer, armgen::Status& status) noexcept override;

  // The checks of the controller set's construction.
  void checkStatus(armgen::Status& status) noexcept;
  void checkIdentification(armgen::Status& status) noexcept;
  void checkAll(armgen::Status& status) noexcept;

 private:
  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  ControllerClocks clocks_;
};

// The engine addresses 32 bits: a larger address gives -52003 and 0.
std::uint32_t narrowFlashAddress(std::uint64_t address, armgen::Status& status) noexcept;

}  // namespace qozr9_driver
