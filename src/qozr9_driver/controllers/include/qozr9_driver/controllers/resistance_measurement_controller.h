// The module FPGA's relay-contact resistance measurement: the engine is programmed and checked
// once; a measurement selects nothing itself and averages ten 12-bit samples of the test ports
// chosen by configureTestPorts. Raw counts only: user mode scales them.
#pragma once

#include <cstdint>

#include "atut/poller/poller.h"
#include "qoapal/kernel/synchronization.h"
#include "qozr9_driver/controllers/controller_support.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kMeasurementTimedOut = static_cast<std::int32_t>(0xBFFA509Bu);
inline constexpr std::int32_t kMeasurementSelfCheckFailed = static_cast<std::int32_t>(0xBFFA509Cu);
inline constexpr std::int32_t kTestPortSelectorOutOfRange = static_cast<std::int32_t>(0xBFFA50B8u);

class ResistanceMeasurementController {
 public:
  static constexpr std::uint32_t kSelectorCount = 9;
  static constexpr std::uint32_t kTestPortPatterns[kSelectorCount] = {0x000, 0x001, 0x180, 0x10A, 0x114,
                                                                      0x022, 0x044, 0x0A8, 0x0D0};
  static constexpr std::uint64_t kHandshakeTimeoutUs = 2'000;
  static constexpr std::uint64_t kPortsTimeoutUs = 1'000'000;
  static constexpr std::uint32_t kSamples = 10;

  // Programs the engine parameters, turns the measurement off, clears the test ports, runs the
  // self-check and the warm-up.
  ResistanceMeasurementController(std::uint32_t measurementDelayMs, std::uint32_t measurementRegister28Value,
                                  std::uint32_t measurementRegister2CValue,
                                  qozr9_driver_codegen::ZR9BaseRegMap& base, armgen::Status& status,
                                  ControllerClocks clocks = {}) noexcept;
  virtual ~ResistanceMeasurementController() = default;
  ResistanceMeasurementController(const ResistanceMeasurementController&) = delete;
  ResistanceMeasurementController& operator=(const ResistanceMeasurementController&) = delete;

  // Selector 0 to 8; a larger one gives 0xBFFA50B8 and touches neither the register nor its shadow.
  void configureTestPorts(std::uint32_t selector, armgen::Status& status) noexcept;
  // The ten-sample average (0-4095); -1 when the status already held an error. The measurement
  // is turned off again in every case.
  std::int32_t measure(armgen::Status& status) noexcept;

  void selfCheck(armgen::Status& status) noexcept;
  void warmUp(armgen::Status& status) noexcept;
  std::int32_t sampleAverage(armgen::Status& status) noexcept;

 private:
  void pulse(std::uint32_t strobe, armgen::Status& status) noexcept;
  void waitForStatus(std::uint32_t mask, std::uint32_t expected, std::uint64_t timeoutUs,
                     armgen::Status& status) noexcept;
  void clearTestPortShadow() noexcept;

  std::uint32_t measurementDelayMs_;
  nQOAPAL000::tMutexOwner mutex_;
  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  ControllerClocks clocks_;
  atut::poller::Poller poller_;
};

}  // namespace qozr9_driver
