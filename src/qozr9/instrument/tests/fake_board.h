// A board interface whose readings a test scripts; every other request group succeeds without effect.
#pragma once

#include <cstdint>
#include <deque>

#include "qoapal/status.h"
#include "qozr9_driver_codegen/stub_interface_proxies.h"
#include "zr9test/null_platform_transport.h"

namespace qozr9::test {

// The three scripted requests do nothing when the status already carries a failure: no selector is
// recorded, no reading is consumed and no read is counted. failCode is reported by the two reading
// requests until it is set back to 0; configuring a port ignores it.
class FakeBoard final : public qozr9_driver_codegen::tStubInterfaceProxy_arm,
                        public qozr9_driver_codegen::tStubInterfaceProxy_storageMap,
                        public qozr9_driver_codegen::tStubInterfaceProxy_deviceWindow,
                        public qozr9_driver_codegen::tStubInterfaceProxy_switch,
                        public zr9test::NullPlatformTransport,
                        public virtual qozr9::iInterfaceProxy_qozr9 {
 public:
  void configureResistanceMeasurement(std::uint32_t selector, nQOAPALS100::tStatus& status) override {
    if (status.code < 0) return;
    selectors.push_back(selector);
  }
  std::uint32_t measureResistance(nQOAPALS100::tStatus& status) override {
    if (status.code < 0) return 0;
    // Checked before the queue is touched, so a scripted reading stays in place for the next
    // successful call.
    if (failCode != 0) {
      status.setCodeIfMoreSevere(failCode, "qozr9", __FILE__, __LINE__);
      return 0;
    }
    // An empty queue reads 4095, the kOverrange value; a calibration on two such reads gets
    // difference 0 and an infinite scale.
    const std::uint32_t value = readings.empty() ? 4095 : readings.front();
    if (!readings.empty()) readings.pop_front();
    return value;
  }
  std::uint32_t readTemperature(nQOAPALS100::tStatus& status) override {
    if (status.code < 0) return 0;
    // Counted ahead of the failCode check, so a read that reports failCode is counted too.
    ++temperatureReads;
    if (failCode != 0) {
      status.setCodeIfMoreSevere(failCode, "qozr9", __FILE__, __LINE__);
      return 0;
    }
    return rawTemperature;
  }

  std::deque<std::uint32_t> readings;
  std::deque<std::uint32_t> selectors;
  std::uint32_t rawTemperature = 0;
  std::int32_t failCode = 0;
  int temperatureReads = 0;
};

}  // namespace qozr9::test
