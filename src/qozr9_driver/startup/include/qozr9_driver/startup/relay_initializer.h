// The last setup step: base register 0x64 prepared on every model, and on models that ask for it
// the default relay-initialisation words sent through the command FIFO and waited for.
#pragma once

#include <cstdint>

#include "qoapal/kernel/containers.h"
#include "qoapal/status.h"
#include "qozr9_driver/controllers/command_completion_monitor.h"
#include "qozr9_driver/controllers/command_fifo_controller.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver/zr9_model_record.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kRelayListNotEmpty = static_cast<std::int32_t>(0xBFFA50B9u);

// Appends the default sequence for groups 0 to lastRelayGroup to an empty list: 24 words a group.
void relayInitializationSequence(std::uint8_t lastRelayGroup, nQOAPAL000::U32Array& list,
                                 nQOAPALS100::tStatus& status) noexcept;

class RelayInitializer {
 public:
  // However often the relays report busy, the completion waits stop after this long in total.
  static constexpr std::uint64_t kCompletionCapUs = 30'000'000;
  static constexpr std::uint32_t kCompletionWaitMs = 1000;

  // Everything is borrowed.
  RelayInitializer(const ZR9ModelCapabilities& model, qozr9_driver_codegen::ZR9BaseRegMap& base,
                   CommandFIFOController& fifo, CommandCompletionMonitor& monitor,
                   ControllerClocks clocks = {}) noexcept
      : model_(&model), base_(&base), fifo_(&fifo), monitor_(&monitor), clocks_(clocks) {}
  virtual ~RelayInitializer() = default;
  RelayInitializer(const RelayInitializer&) = delete;
  RelayInitializer& operator=(const RelayInitializer&) = delete;

  void run(nQOAPALS100::tStatus& status) noexcept {
    prepare(status);
    execute(status);
  }
  // Register 0x64: bit 0 set, bits 1 to 5 clear, written (its bits are pulses).
  void prepare(nQOAPALS100::tStatus& status) noexcept;
  // Sends the default sequence when the model asks for it and waits until the relays are done;
  // 0xBFFA5097 when they are still busy after kCompletionCapUs.
  void execute(nQOAPALS100::tStatus& status) noexcept;

 private:
  void waitForRelays(nQOAPALS100::tStatus& status) noexcept;

  const ZR9ModelCapabilities* model_;
  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  CommandFIFOController* fifo_;
  CommandCompletionMonitor* monitor_;
  ControllerClocks clocks_;
};

}  // namespace qozr9_driver
