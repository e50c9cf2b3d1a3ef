/*
 * Tests the lookups by interface path against a fake enumeration over a fixed list, and the
 * channel-name spelling against a small topology. The fake records whose properties are read,
 * which shows that a lookup touches the matching module and no other. Failures are caught as
 * reports, so that code, constant and text can be compared. One test uses the platform enumeration
 * instead of the fake.
 */
#include <gtest/gtest.h>
#include <qojsonconfig/device_iterator_interface.h>
#include <qozr9/device_identity.h>
#include <sass/channel_api_input_processor.h>
#include <sass/topology.h>
#include <zr9/identity.h>

#include <clocale>
#include <string>
#include <vector>

#include "zr9_report.h"

namespace {

struct FakeModule {
  std::string path;
  std::uint32_t subsystemId;
  std::string serial;
};

// An enumeration over a fixed list; records which modules' properties were read.
class FakeDevices : public qojsonconfig::DeviceIteratorInterface {
 public:
  // Takes its own copy of the list and starts at the first module. It can only move forward, so
  // the tests build a new one for each lookup.
  explicit FakeDevices(std::vector<FakeModule> modules) : modules_(std::move(modules)) {}
  void getBusPropertyU32(const char* name, std::uint32_t* value) override {
    // ASSERT macros return from this function only, not from the test: on failure the value stays
    // unwritten and the caller goes on.
    ASSERT_FALSE(atEnd());
    ASSERT_STREQ(name, "pciSubsystemID");
    propertyReads.push_back(modules_[index_].path);
    *value = modules_[index_].subsystemId;
  }
  // The lookups need one bus and one device property; a request of any other kind fails the test.
  void getBusPropertyString(const char*, std::string&) override { FAIL(); }
  void getDevicePropertyU32(const char*, std::uint32_t*) override { FAIL(); }
  void getDevicePropertyString(const char* name, std::string& value) override {
    ASSERT_FALSE(atEnd());
    ASSERT_STREQ(name, "serialNumber");
    propertyReads.push_back(modules_[index_].path);
    value = modules_[index_].serial;
  }
  // Bounds-checked, so asking for a path past the end throws instead of reading stray memory.
  std::string getInterfacePath() override { return modules_.at(index_).path; }
  std::string getResourceString() override { return {}; }
  std::string getDeviceMatchingToken() override { return {}; }
  void next() override { ++index_; }
  bool atEnd() override { return index_ >= modules_.size(); }

  std::vector<std::string> propertyReads;

 private:
  std::vector<FakeModule> modules_;
  std::size_t index_ = 0;
};

// Two modules of known models and one whose id belongs to none. Raw strings keep the backslashes
// literal, including the "\00" that ends each path as plain text.
const std::vector<FakeModule> kModules = {
    {R"(\\?\pci#ven_1a51&dev_7a21#1#{guid}\00)", zr9::kSubsystemIdTK21, "A100"},
    {R"(\\?\pci#ven_1a51&dev_7a31#2#{guid}\00)", zr9::kSubsystemIdTK31, "B200"},
    {R"(\\?\pci#ven_1a51&dev_7777#3#{guid}\00)", 0x7777, "C300"},
};

TEST(DeviceIdentity, FindsTheModelAndSerialOfTheModuleWithThePath) {
  FakeDevices devices(kModules);
  const auto& caps = qozr9::capabilitiesOfDevice(kModules[1].path.c_str(), devices);
  EXPECT_EQ(caps.getDeviceCaps().productId, zr9::kSubsystemIdTK31);
  // The first module was passed over by its path alone, without a property read.
  EXPECT_EQ(devices.propertyReads, std::vector<std::string>{kModules[1].path});

  FakeDevices again(kModules);
  EXPECT_EQ(qozr9::serialNumber(kModules[0].path.c_str(), again), "A100");
}

TEST(DeviceIdentity, PathInOtherLetterCaseIsUnknown) {
  std::string upper = kModules[0].path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Both lookups share the path search, so each must give the same report.
  for (int which = 0; which < 2; ++which) {
    FakeDevices devices(kModules);
    const auto report = zr9report::raised([&] {
      if (which == 0) {
        qozr9::capabilitiesOfDevice(upper.c_str(), devices);
      } else {
        qozr9::serialNumber(upper.c_str(), devices);
      }
    });
    EXPECT_EQ(report.code, zr9report::code(0xBFFA5042u));
    EXPECT_EQ(report.errorConstant, "internalSoftwareErrorInvalidInterfacePath");
    EXPECT_EQ(report.items,
              std::vector<std::string>{"comment:Invalid interface path while trying to read serial number"});
    // The path has to match before any property is read.
    EXPECT_TRUE(devices.propertyReads.empty());
  }
  // A new enumeration, so that the failure comes from the null path and not from a search already
  // at its end.
  FakeDevices devices(kModules);
  EXPECT_EQ(zr9report::raised([&] { qozr9::capabilitiesOfDevice(nullptr, devices); }).code,
            zr9report::code(0xBFFA5042u));
}

TEST(DeviceIdentity, ModuleOfNoModelIsRefusedWithItsIdInDecimal) {
  FakeDevices devices(kModules);
  const auto report = zr9report::raised([&] { qozr9::capabilitiesOfDevice(kModules[2].path.c_str(), devices); });
  EXPECT_EQ(report.code, zr9report::code(0xBFFA5045u));
  EXPECT_EQ(report.errorConstant, "internalSoftwareErrorInvalidProductID");
  // 0x7777 is 30583 in decimal.
  EXPECT_EQ(report.items, std::vector<std::string>{"comment:Invalid PID: 30583 , no CAPS ptr found"});
}

TEST(DeviceIdentity, NoPresentModuleMeansUnknownPath) {
  // The test's machine root has no device host: the platform enumeration is empty.
  const auto report = zr9report::raised([] { qozr9::serialNumber(R"(\\?\pci#none)"); });
  EXPECT_EQ(report.code, zr9report::code(0xBFFA5042u));
}

TEST(ChannelNames, BlankNamesAddressTheDeviceOthersTakeTheTopologySpelling) {
  // The stored names mix upper and lower case, so a result shows whether the topology's spelling
  // was taken: "R1" gives "r1", but "c0" gives "C0". The topology is declared first because the
  // processor is given a pointer to its channels.
  sass::Topology topology({"r0", "r1", "C0", "c1"});
  sass::ChannelAPIInputProcessor processor(&topology.channels);
  EXPECT_EQ(qozr9::normalizeChannelName(nullptr, processor), "");
  EXPECT_EQ(qozr9::normalizeChannelName("", processor), "");
  EXPECT_EQ(qozr9::normalizeChannelName(" \t\n ", processor), "");
  EXPECT_EQ(qozr9::normalizeChannelName("R1", processor), "r1");
  EXPECT_EQ(qozr9::normalizeChannelName("  c0 ", processor), "C0");
  const auto report = zr9report::raised([&] { qozr9::normalizeChannelName("r9", processor); });
  // An unknown name fails with the channel range's code, not with the 0xBFFA0010 that
  // normalizeChannelName passes along.
  EXPECT_EQ(report.code, zr9report::code(0xBFFA0020u));
}

}  // namespace
