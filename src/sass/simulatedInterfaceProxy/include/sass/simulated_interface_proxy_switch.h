// The switch group of a simulated module: the switch-state buffer (master and the handle's private
// copy), its one-holder lock and the two timing values, all in process memory, honouring the same
// contract as the kernel driver.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "qoregitools/simulated_interface_proxy.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "sass/kernel_resource_lock.h"

namespace sass {

class SimulatedInterfaceProxy_switch : public virtual qoregitools::SimulatedInterfaceProxy,
                                       public virtual qozr9::iInterfaceProxy_switch {
 public:
  static constexpr int32_t kNotSupported = static_cast<int32_t>(0xBFFA0011u);

  // initialBytes may be null (a zero-filled master of byteCount bytes). A failure to create the
  // lock leaves it invalid (every later acquire fails with 0xBFFA500F) and stays in the status.
  SimulatedInterfaceProxy_switch(const std::uint8_t* initialBytes, std::uint32_t byteCount,
                                 std::uint32_t settlingTime, std::uint32_t secondaryTime,
                                 nQOAPALS100::tStatus& status);
  ~SimulatedInterfaceProxy_switch() override;

  SimulatedInterfaceProxy_switch(const SimulatedInterfaceProxy_switch&) = delete;
  SimulatedInterfaceProxy_switch& operator=(const SimulatedInterfaceProxy_switch&) = delete;

  // Switch group.
  void reset(nQOAPALS100::tStatus& status) override;
  void resetWithBitstream(const std::uint8_t* bitstream, std::uint32_t bitstreamSize, bool keepLock,
                          nQOAPALS100::tStatus& status) override;
  void selfTest(nQOAPALS100::tStatus& status) override;
  void acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) override;
  std::uint32_t getSwitchStateBufferSize(nQOAPALS100::tStatus& status) override;
  void allocateSwitchStateBuffer(std::uint32_t size, nQOAPALS100::tStatus& status) override;
  void releaseSwitchStateBuffer(const std::uint32_t* commandWords, std::uint32_t wordCount, bool commit,
                                nQOAPALS100::tStatus& status) override;
  std::uint32_t waitForCommandCompletion(std::uint32_t timeoutMilliseconds, nQOAPALS100::tStatus& status) override;
  std::uint32_t getSettlingTime(nQOAPALS100::tStatus& status) override;
  void setSettlingTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) override;
  std::uint32_t getSecondaryTime(nQOAPALS100::tStatus& status) override;
  void setSecondaryTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) override;
  std::uint32_t getRelayCount(std::uint32_t relayHardwareId, nQOAPALS100::tStatus& status) override;
  void setRelayCount(std::uint32_t relayHardwareId, std::uint32_t actuationCount,
                     nQOAPALS100::tStatus& status) override;
  bool isBusy(nQOAPALS100::tStatus& status) override;

  // Transport: only mapping exists; close and the raw requests (-52002) are the simulated
  // transport's.
  // Hands out the private copy (filled from the master when empty). The view stays valid until
  // unmapMemory: while any view exists the private copy is never moved, so a master that no longer
  // fits it is refused (-52019), and a view larger than the copy is refused (0xBFFA5013).
  std::uint64_t mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag,
                          nQOAPAL000::tMemoryMapping& mapping, nQOAPALS100::tStatus& status) override;
  void unmapMemory(nQOAPAL000::tMemoryMapping& mapping) override;

 private:
  class Guard;

  // Makes the private copy equal to the master without moving it while mapped; false when it
  // cannot (the status then holds the reason). Called under the guard.
  bool refreshPrivateCopy(nQOAPALS100::tStatus& status);

  std::vector<std::uint8_t> privateCopy_;
  std::vector<std::uint8_t> master_;
  KernelResourceLock resourceLock_;
  std::uint8_t locked_ = 0;
  std::atomic<std::uint32_t> settlingTime_;
  std::atomic<std::uint32_t> secondaryTime_;
  CRITICAL_SECTION guard_;
  // Mapping records with a live view of the private copy.
  std::set<const nQOAPAL000::tMemoryMapping*> views_;
};

}  // namespace sass
