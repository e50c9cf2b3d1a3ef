// The module properties the driver publishes at start, read back through the device enumeration of
// a real device host: the bus properties, the module's own properties and the resource string.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qoerr/exception.h>
#include <qojsonconfig/apal_device_iterator.h>

#include "device_test_support.h"

namespace transport_test {
namespace {

struct PublishedModule {
  std::uint32_t busNumber;
  std::uint32_t deviceNumber;
  std::uint32_t revision;
  std::string resourceString;
};

class BusPropertiesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->stop(), 0) << host_->log();
    }
  }
  std::unique_ptr<devhost_test::HostProcess> host_;
};

TEST_F(BusPropertiesTest, TK21ModulesPublishTheirBusPropertiesAndResourceStrings) {
  // Chassis n hangs off host bridge 0 through the bridge at device 3, function 3 + n.
  host_ = std::make_unique<devhost_test::HostProcess>(std::vector<std::string>{
      "model=TK21,chassis=1,slot=2,serial=B7", "model=TK21,chassis=2,slot=5,revision=3,serial=C9"});
  const std::map<std::uint32_t, PublishedModule> expected = {
      {2, {1, 2, 1, "PCI:VEN_1A51&DEV_7A21&SUBSYS_1A517A21&REV_01/0000:00:1C:10"}},
      {5, {2, 5, 3, "PCI:VEN_1A51&DEV_7A21&SUBSYS_1A517A21&REV_03/0000:00:1D:28"}},
  };

  qojsonconfig::APALDeviceIterator iterator;
  std::map<std::uint32_t, std::string> seen;  // resource strings by PXI slot
  for (; !iterator.atEnd(); iterator.next()) {
    std::uint32_t slot = 0;
    iterator.getDevicePropertyU32("pxiGeographicAddress", &slot);
    const auto found = expected.find(slot);
    ASSERT_NE(found, expected.end()) << "slot " << slot;
    const PublishedModule& module = found->second;
    seen[slot] = iterator.getResourceString();

    const std::pair<const char*, std::uint32_t> busProperties[] = {
        {"busType", 0x20706369},      {"busSubType", 0x70636965},
        {"pciBusNumber", module.busNumber}, {"pciDeviceNumber", module.deviceNumber},
        {"pciFunctionNumber", 0},     {"pciVendorID", 0x1A51},
        {"pciDeviceID", 0x7A21},      {"pciSubsystemVendorID", 0x1A51},
        {"pciSubsystemID", 0x7A21},   {"pciRevision", module.revision},
        {"pcieMaxLinkWidth", 1},      {"pcieLinkWidth", 1},
        {"pcieMaxTransferRate", 1},   {"pcieTransferRate", 1},
    };
    for (const auto& [name, value] : busProperties) {
      std::uint32_t read = 0xDEADBEEF;
      iterator.getBusPropertyU32(name, &read);
      EXPECT_EQ(read, value) << name << " of slot " << slot;
    }

    std::string text;
    iterator.getDevicePropertyString("manufacturerName", text);
    EXPECT_EQ(text, "Tarvek");
    iterator.getDevicePropertyString("modelName", text);
    EXPECT_EQ(text, "QO Unconfigured ZR9 Switch");  // the test driver reads no model record
    iterator.getDevicePropertyString("serialNumber", text);
    EXPECT_EQ(text, "FFFFFFFF");  // nor the module's flash

    // The two groups stay apart: a module property is not a bus property, and the reverse.
    for (const auto& [group, name] : {std::pair{"bus", "modelName"}, std::pair{"device", "pciDeviceID"}}) {
      try {
        std::uint32_t value = 0;
        if (std::string(group) == "bus") iterator.getBusPropertyU32(name, &value);
        else iterator.getDevicePropertyU32(name, &value);
        ADD_FAILURE() << name << " found among the " << group << " properties";
      } catch (const qoerr::Exception& error) {
        EXPECT_EQ(error.status().code, -52006) << name;
      }
    }
  }
  std::map<std::uint32_t, std::string> wanted;
  for (const auto& [slot, module] : expected) wanted[slot] = module.resourceString;
  EXPECT_EQ(seen, wanted);
}

}  // namespace
}  // namespace transport_test
