// The built driver module in a device host with one module of each model: every module climbs to
// Complete and publishes its four properties; handles open and close; rebalance and power cycles
// rebuild the setup; the host stops without leaks.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zr9/identity.h>

#include "device_test_support.h"

namespace {

using devhost_test::HostProcess;

// The slot is moved past the three PCI function bits, so slot 4 gives 4 * 8 = 0x20 and the path
// ends in "&20". The same product id fills both the device and the subsystem field.
std::string instanceOf(std::uint16_t productId, std::uint32_t slot) {
  char text[96];
  std::snprintf(text, sizeof text, "PCI\\VEN_1A51&DEV_%04X&SUBSYS_%04X1A51&REV_01\\5&1A510001&0&%02X", productId,
                productId, slot * 8);
  return text;
}

// The values under a subkey of the device's hardware key: numbers in decimal, texts as they are.
std::optional<std::map<std::string, std::string>> deviceValues(const std::string& instance, const char* subkey) {
  // An empty set is enough to open one device by its instance path. It is destroyed at the single
  // exit, so an early return added above that would leak it.
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  std::optional<std::map<std::string, std::string>> values;
  if (SetupDiOpenDeviceInfoA(set, instance.c_str(), nullptr, 0, &device)) {
    // This call reports failure with INVALID_HANDLE_VALUE, not null, hence the casts in the two
    // tests of the key.
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    HKEY sub = nullptr;
    if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) &&
        RegOpenKeyExA(key, subkey, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      // From here an empty subkey gives an empty map, while a device or subkey that can't be
      // opened gives nullopt.
      values.emplace();
      for (DWORD index = 0;; ++index) {
        char name[64];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[256] = {};
        // One byte is held back from a zeroed buffer, so a text stored without its terminator
        // still ends in a null.
        DWORD dataLength = sizeof data - 1;
        if (RegEnumValueA(sub, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        // A value of another type stays in the map with an empty text, so comparing whole maps
        // still notices it.
        std::string value;
        if (type == REG_DWORD && dataLength == 4) {
          DWORD number = 0;
          std::memcpy(&number, data, sizeof number);
          value = std::to_string(number);
        } else if (type == REG_SZ) {
          value = reinterpret_cast<const char*>(data);
        }
        (*values)[std::string(name, nameLength)] = value;
      }
      RegCloseKey(sub);
    }
    if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return values;
}

// Carries no faults field; a module with a fault needs its text written out, as in the second
// test.
std::string moduleText(const zr9::ModelId& model, std::uint32_t slot, const std::string& serial) {
  return std::string("model=") + model.name + ",chassis=1,slot=" + std::to_string(slot) + ",serial=" + serial;
}

// The index ties model, slot and serial together: i = 3 sits in slot 5 with serial 5e03ab and must
// publish 5E03AB. A property set that ended up on the wrong device therefore shows as a mismatch.
TEST(DriverInDeviceHost, EveryModelReachesCompleteAndPublishesItsProperties) {
  std::vector<std::string> modules;
  for (std::uint32_t i = 0; i < 9; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "5e%02xab", i);  // published in upper case
    modules.push_back(moduleText(zr9::kModels[i], 2 + i, serial));
  }
  HostProcess host(modules, {}, 60);
  const auto paths = devhost_test::interfacePaths();
  ASSERT_EQ(paths.size(), 9u) << "every interface is enabled";
  for (std::uint32_t i = 0; i < 9; ++i) {
    const zr9::ModelId& model = zr9::kModels[i];
    SCOPED_TRACE(model.name);
    const auto values = deviceValues(instanceOf(model.subsystemId, 2 + i), "DeviceProperties");
    ASSERT_TRUE(values.has_value());
    char serial[16];
    std::snprintf(serial, sizeof serial, "5E%02XAB", i);
    const std::map<std::string, std::string> expected = {
        {"pxiGeographicAddress", std::to_string(2 + i)},
        {"serialNumber", serial},
        {"manufacturerName", "Tarvek"},
        {"modelName", std::string("QO PXIe-") + model.name},
    };
    // Compares the whole map, so an extra property fails the test just as a missing or wrong one
    // does.
    EXPECT_EQ(*values, expected);
  }
  for (const auto& path : paths) {
    HANDLE handle = devhost_test::openDevice(path);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(CloseHandle(handle));
  }
  // The handles are closed by now, so the exit code reflects a host with none of this test's
  // handles open.
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(DriverInDeviceHost, RebalanceAndAPowerCyclePublishTheFourPropertiesAgain) {
  HostProcess host({"model=TK21,chassis=1,slot=4,serial=D4", "model=TK12,chassis=1,slot=6,serial=D6,faults=geo=missing"},
                   {}, 20);
  bool ok = false;
  host.control("rebalance D4", &ok);
  EXPECT_TRUE(ok);
  host.control("power sleep", &ok);
  EXPECT_TRUE(ok);
  host.control("power wake", &ok);
  EXPECT_TRUE(ok);
  // The interfaces may come back after the wake command has returned, so the properties are read
  // only once both are there.
  ASSERT_TRUE(devhost_test::eventually([] { return devhost_test::interfacePaths().size() == 2; }));
  const auto first = deviceValues(instanceOf(0x7A21, 4), "DeviceProperties");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 4u);
  EXPECT_EQ(first->at("serialNumber"), "D4");
  EXPECT_EQ(first->at("modelName"), "QO PXIe-TK21");
  const auto second = deviceValues(instanceOf(0x7A12, 6), "DeviceProperties");
  ASSERT_TRUE(second.has_value());
  // All ones in 32 bits, printed as unsigned decimal: the module has no geographic address, yet
  // its interface is still enabled.
  EXPECT_EQ(second->at("pxiGeographicAddress"), "4294967295");
  EXPECT_EQ(second->at("modelName"), "QO PXIe-TK12");
  for (const auto& path : devhost_test::interfacePaths()) {
    HANDLE handle = devhost_test::openDevice(path);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(CloseHandle(handle));
  }
  EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
