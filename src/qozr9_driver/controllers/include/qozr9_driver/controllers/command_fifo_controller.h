// The only writer of the module's command FIFO: brings it and its source stream up, pushes word
// lists in bursts sized by the free count, pauses and resumes it around relay-count updates.
#pragma once

#include <cstdint>

#include "qoapal/kernel/synchronization.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"
#include "qozr9_driver_codegen/armgen/ArdentQuillSourceStreams.h"
#include "qozr9_driver_codegen/armgen/ZR9ThreadRegisterMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kCommandFifoTimedOut = static_cast<std::int32_t>(0xBFFA5097u);
inline constexpr std::int32_t kCommandFifoRunStateWrong = static_cast<std::int32_t>(0xBFFA5098u);
inline constexpr std::int32_t kCommandFifoError = static_cast<std::int32_t>(0xBFFA50B4u);
inline constexpr std::int32_t kCommandFifoAlreadyRunning = static_cast<std::int32_t>(0xBFFA50BAu);
inline constexpr std::int32_t kCommandFifoNotRunning = static_cast<std::int32_t>(0xBFFA50BBu);

// A counted array of command words; the caller owns it.
struct CommandWordList {
  std::uint64_t count;
  const std::uint32_t* words;
};

class CommandFIFOController {
 public:
  static constexpr std::uint32_t kFifoSlotRamMode = 4;
  static constexpr std::uint64_t kSendBudgetUs = 1'000'000;
  static constexpr std::uint64_t kFullFifoWaitUs = 500;
  static constexpr std::uint64_t kRunStateTimeoutUs = 20'000'000;

  // Stops the FIFO, starts the source stream and resumes.
  CommandFIFOController(qozr9_driver_codegen::ZR9ThreadRegisterMap& thread,
                        qozr9_driver_codegen::ArdentQuillSourceStreams& streams, SlotRAMAccessController& slotRam,
                        armgen::Status& status, ControllerClocks clocks = {}) noexcept;
  // Pauses the FIFO when construction succeeded; the outcome is dropped.
  virtual ~CommandFIFOController();
  CommandFIFOController(const CommandFIFOController&) = delete;
  CommandFIFOController& operator=(const CommandFIFOController&) = delete;

  // Pushes every word in order; words written before a failure stay in the FIFO.
  void send(const CommandWordList& words, armgen::Status& status) noexcept;
  bool isBusy(armgen::Status& status) noexcept;
  // Stops the FIFO and hands slot RAM back. A stop that fails leaves the engine running, its words
  // still to run, and slot RAM with it.
  void pause(armgen::Status& status) noexcept;
  // Starts the FIFO and gives it slot RAM, also when only the wait for its words to settle failed.
  void resume(armgen::Status& status) noexcept;
  void setRunning(bool run, armgen::Status& status) noexcept;
  void startSourceStream(armgen::Status& status) noexcept;

  bool started() const noexcept { return started_ != 0; }
  // The module is gone: destruction leaves its registers alone.
  void hardwareRemoved() noexcept { started_ = 0; }

 private:
  std::uint32_t freeEntries(armgen::Status& status) noexcept;
  void stop(bool keepRunningOnFailure, armgen::Status& status) noexcept;
  void requestRunState(bool run, armgen::Status& status) noexcept;
  bool readsRunning() noexcept;

  qozr9_driver_codegen::ZR9ThreadRegisterMap* thread_;
  qozr9_driver_codegen::ArdentQuillSourceStreams* streams_;
  SlotRAMAccessController* slotRam_;
  ControllerClocks clocks_;
  atut::poller::Poller poller_;
  nQOAPAL000::tMutexOwner mutex_;
  std::uint8_t started_ = 0;
};

}  // namespace qozr9_driver
