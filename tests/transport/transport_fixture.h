// A device host of the test's own with one test-driver module, and a transport opened on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <qoapal/device_interface_proxy.h>
#include <qoapal/status.h>

#include "device_test_support.h"
#include "test_driver_protocol.h"

namespace transport_test {

inline const std::string kModule = "model=TK11,chassis=1,slot=2,serial=A1";

class DeviceHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<devhost_test::HostProcess>(std::vector<std::string>{kModule});
    const auto paths = devhost_test::interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    path_ = paths[0];
  }
  void TearDown() override {
    proxy_.close();
    if (host_) {
      EXPECT_EQ(host_->stop(), 0) << host_->log();
      EXPECT_EQ(host_->log().find("LEAK"), std::string::npos) << host_->log();
    }
  }

  void openProxy() {
    nQOAPALS100::tStatus status;
    proxy_.open(path_.c_str(), status);
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(proxy_.isOpen());
  }

  // Sessions and live views as the driver counts them, asked through a handle of its own.
  devhost_test::Stats driverStats() {
    nQOAPAL000::tDeviceInterfaceProxy observer;
    nQOAPALS100::tStatus status;
    observer.open(path_.c_str(), status);
    devhost_test::Stats stats{};
    observer.ioctl(devhost_test::kStats, nullptr, 0, &stats, sizeof stats, status);
    EXPECT_EQ(status.code, 0);
    stats.openSessions -= 1;  // not the observer's own
    return stats;
  }

  std::unique_ptr<devhost_test::HostProcess> host_;
  std::string path_;
  nQOAPAL000::tDeviceInterfaceProxy proxy_;
};

}  // namespace transport_test
