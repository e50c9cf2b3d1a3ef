// Constant capability records of one module model. Each model (and each topology) has its own
// subclass that only sets the values; every record is a single object that lives until exit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ascapsu {

class DeviceCaps {
 public:
  virtual ~DeviceCaps() = default;
  DeviceCaps(const DeviceCaps&) = delete;
  DeviceCaps& operator=(const DeviceCaps&) = delete;

  static constexpr std::size_t kLatchingFlag = 2;
  static constexpr std::size_t kHighestRelayGroupFlag = 5;

  std::uint8_t latching() const noexcept { return flags[kLatchingFlag]; }
  std::uint8_t highestRelayGroup() const noexcept { return flags[kHighestRelayGroupFlag]; }

  std::uint16_t productId;   // PCI subsystem id of the model; the manager's key
  std::uint16_t vendorId;    // PCI subsystem vendor id of the maker
  std::string modelName;     // "QO PXIe-TK11" ...
  std::uint32_t relayCount;
  // Hardware description words and flags carried for the module tables; no user-mode code
  // reads them apart from the latching flag.
  std::uint32_t wordA;       // table format, 1 for every model
  std::uint32_t wordB;       // board generation: 1 for TK1x, 2 for TK2x and TK3x
  std::vector<std::uint32_t> features;  // feature codes 0 and 1 on the matrix models
  std::array<std::uint8_t, 7> flags;    // 1, 0, latching, 1, 0, highest relay group, 1
  std::uint32_t wordC;       // 1 when relays are driven by pulses (latching), else 0
  std::array<std::uint32_t, 3> resistanceConstants;  // resistance-measurement set-up
  std::uint32_t relayDriveLimit;       // most relays driven at the same time
  std::uint32_t defaultTopologyIndex;  // position in the topology map (byte order)

 protected:
  DeviceCaps(std::uint16_t productId_, std::string modelName_, std::uint32_t relayCount_, std::uint32_t wordB_,
             std::vector<std::uint32_t> features_, std::uint8_t latching_, std::uint8_t highestRelayGroup_,
             std::uint32_t wordC_, std::uint32_t relayDriveLimit_, std::uint32_t defaultTopologyIndex_);
};

class TimingCaps {
 public:
  virtual ~TimingCaps() = default;
  TimingCaps(const TimingCaps&) = delete;
  TimingCaps& operator=(const TimingCaps&) = delete;

  std::uint32_t settlingTimeUs;   // default settling time; also the pulse wait of latching relays
  std::uint32_t secondaryTimeUs;  // default secondary time
  std::uint32_t timingConstantC;  // relay-table length used by the module's timing set-up
  std::uint32_t timingConstantD;  // timing chip set-up value

 protected:
  TimingCaps(std::uint32_t settling, std::uint32_t secondary, std::uint32_t c, std::uint32_t d) noexcept
      : settlingTimeUs(settling), secondaryTimeUs(secondary), timingConstantC(c), timingConstantD(d) {}
};

class SignalCaps {
 public:
  virtual ~SignalCaps() = default;
  SignalCaps(const SignalCaps&) = delete;
  SignalCaps& operator=(const SignalCaps&) = delete;

  double bandwidthHz;               // attribute 1250005
  double characteristicImpedance;   // 1250016, ohms
  double maxCarryDcPowerW;          // 1250014
  double maxCarryAcPowerW;          // 1250015
  double maxSwitchingDcPowerW;      // 1250012
  double maxSwitchingAcPowerW;      // 1250013
  double maxSwitchingDcCurrentA;    // 1250008
  double maxSwitchingAcCurrentA;    // 1250009
  double maxCarryDcCurrentA;        // 1250010
  double maxCarryAcCurrentA;        // 1250011
  double maxDcVoltageV;             // 1250006
  double maxAcVoltageV;             // 1250007

 protected:
  // Every model shares impedance, power and current limits; they differ in bandwidth and voltage.
  SignalCaps(double bandwidth, double maxVoltage) noexcept;
};

class TopologyCaps {
 public:
  virtual ~TopologyCaps() = default;
  TopologyCaps(const TopologyCaps&) = delete;
  TopologyCaps& operator=(const TopologyCaps&) = delete;

  std::uint32_t wireMode;  // 1 or 2
  std::uint32_t rows;
  std::uint32_t columns;
  std::uint32_t banks;

 protected:
  TopologyCaps(std::uint32_t wireMode_, std::uint32_t rows_, std::uint32_t columns_, std::uint32_t banks_) noexcept
      : wireMode(wireMode_), rows(rows_), columns(columns_), banks(banks_) {}
};

// Topology name ("TK11/1-Wire 128x1 Mux") to its shape, in byte order of the names.
using TopologyMap = std::map<std::string, std::unique_ptr<const TopologyCaps>>;

}  // namespace ascapsu
