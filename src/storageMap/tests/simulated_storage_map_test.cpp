/*
 * Drives storage maps through the simulated proxy, which is built on a window dispatcher and a map
 * dispatcher owned by the fixture. A map is registered with the map dispatcher under its bare name
 * and then requested through the proxy by a name that also carries a version. The tests cover the
 * empty module, a round trip with flush and checksum, and how the requested version decides
 * between service, warning and refusal.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "storagemap/simulated_interface_proxy_storage_map.h"
#include "zr9test/null_platform_transport.h"
#include "test_maps.h"

namespace storagemap {
namespace {

// The proxy leaves the platform transport to the module that composes it.
class ProxyUnderTest : public SimulatedInterfaceProxy_storageMap, public zr9test::NullPlatformTransport {
 public:
  using SimulatedInterfaceProxy_storageMap::SimulatedInterfaceProxy_storageMap;
};

class SimulatedStorageMaps : public ::testing::Test {
 protected:
  nQOAPALS100::tStatus status;
  devicewindow::UserModeDeviceWindowDispatcher windows;
  UserModeStorageMapDispatcher maps;
  // Declared after both dispatchers because it is initialised from them; members are built in
  // declaration order and destroyed in reverse, so the proxy goes first.
  ProxyUnderTest proxy{windows, maps};
};

TEST_F(SimulatedStorageMaps, AnEmptyModuleHasNoMapsAndRefusesEveryName) {
  EXPECT_EQ(proxy.getStorageMapCount(status), 0u);
  proxy.getStorageMapNames(nullptr, status);
  EXPECT_EQ(status.code, kNullBuffer);

  // The fixture's status already holds kNullBuffer, so each further refusal gets a fresh one to
  // show its own code.
  nQOAPALS100::tStatus byName;
  proxy.refreshStorageMap("Baselines", 9, byName);
  EXPECT_EQ(byName.code, -240024);
  nQOAPALS100::tStatus checksum;
  EXPECT_FALSE(proxy.verifyStorageMapChecksum("Baselines_Ver1.0.0d1", 20, checksum));
  EXPECT_EQ(checksum.code, -240024);
}

TEST_F(SimulatedStorageMaps, RegisteredMapsAreServedByNameAndVersion) {
  test::CountingAccessor accessor;
  devicewindow::MemoryWindow window(accessor, status);
  test::TestMap map(window, status);
  maps.registerObject("Example", &map, status);
  ASSERT_EQ(status.code, 0);

  const std::uint16_t pair[2] = {7, 9};
  // The name's length is passed explicitly: 7 for "Example" plus 11 for "_Ver1.0.0d1" makes 18.
  // The last number is the size of one element, not of the buffer.
  proxy.setStorageMapField("Example_Ver1.0.0d1", 18, test::kPairs, 0, 2,
                           reinterpret_cast<const std::uint8_t*>(pair), 2, status);
  // The flush stores the checksum over the new pair; without it the verification below would
  // compare changed data with the old value.
  proxy.flushStorageMap("Example_Ver1.0.0d1", 18, true, status);
  EXPECT_TRUE(proxy.verifyStorageMapChecksum("Example_Ver1.0.0d1", 18, status));
  std::uint16_t back[2] = {};
  proxy.getStorageMapField("Example_Ver1.0.0d1", 18, test::kPairs, 0, 2, reinterpret_cast<std::uint8_t*>(back), 2,
                           status);
  EXPECT_EQ(back[1], 9);
  EXPECT_EQ(proxy.getStorageMapFieldElementCount("Example_Ver1.0.0d1", 18, test::kTemperatures, status), 3u);
  EXPECT_EQ(status.code, 0);

  // Newer request: served with the warning; older: refused; none: refused for a versioned map.
  EXPECT_EQ(proxy.getStorageMapFieldElementSize("Example_Ver1.0.1d0", 18, test::kPartNumber, status), 16u);
  // A positive code is a warning, so the call above still delivered 16; the negative codes below
  // come with 0 or no result.
  EXPECT_EQ(status.code, 240000);
  nQOAPALS100::tStatus older;
  EXPECT_EQ(proxy.getStorageMapFieldElementSize("Example_Ver0.9.0f0", 18, test::kPartNumber, older), 0u);
  EXPECT_EQ(older.code, -240000);
  nQOAPALS100::tStatus bare;
  proxy.refreshStorageMap("Example", 7, bare);
  EXPECT_EQ(bare.code, -240023);

  char names[64];
  nQOAPALS100::tStatus list;
  EXPECT_EQ(proxy.getStorageMapCount(list), 1u);
  proxy.getStorageMapNames(names, list);
  EXPECT_STREQ(names, "Example");
}

}  // namespace
}  // namespace storagemap
