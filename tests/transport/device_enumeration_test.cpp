// Device enumeration over device trees published by the test: interface paths, registry
// properties, the PCI slot path and the resource string.
#include <gtest/gtest.h>

#include <windows.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <qoapal/device_interface_iterator.h>
#include <qoerr/exception.h>
#include <qojsonconfig/apal_device_iterator.h>
#include <standin/machine_root.h>
#include <zr9/identity.h>
#include <zr9test/machine_root.h>

#include "device_database.h"

namespace {

using nQOAPALS100::tStatus;
namespace devdb = standin::devdb;

// The tests publish a device tree and registry values below a machine root of their own, then read
// them back through tDeviceInterfaceIterator or the APALDeviceIterator adaptor. The builders give
// a devdb::Database that a test may alter before publish() saves it; setDword and setText add the
// stored properties under the same instance id. An iterator works on the tree as it was when it
// was constructed, so publishing comes first. The raw iterator reports through a tStatus, the
// adaptor by throwing qoerr::Exception, whose code thrownCode() extracts.
const std::string kRoot = "HTREE\\ROOT\\0";
const std::string kAcpi = "ACPI_HAL\\PNP0C08\\0";
const std::string kHostBridge = "ACPI\\PNP0A08\\0";
const std::string kBridge = "PCI\\VEN_8086&DEV_1D10&SUBSYS_00000000&REV_01\\3&11583659&0&1C";
const std::string kModule = "PCI\\VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01\\5&1A510001&0&00";
const std::string kModulePath =
    "\\\\?\\PCI#VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01#5&1A510001&0&00#{5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}\\00";

// Copies the bytes of the driver's class constant, since the iterator's constructor takes the
// Windows GUID type.
GUID moduleClass() {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  return guid;
}

devdb::Node node(const std::string& id, const std::string& parent, const std::string& enumerator) {
  devdb::Node n;
  n.instanceId = id;
  n.parent = parent;
  n.enumerator = enumerator;
  return n;
}

// Packs the address with the device in the upper 16 bits and the function in the lower: device 3,
// function 4 becomes 0x00030004. The slot path shows the same pair as one byte, device << 3 |
// function, here 0x1C.
devdb::Node pciNode(const std::string& id, const std::string& parent, std::uint32_t device, std::uint32_t function) {
  devdb::Node n = node(id, parent, "PCI");
  n.hasAddress = true;
  n.address = device << 16 | function;
  return n;
}

// The instance id must be that of a node in the same database: it ties the interface to its place
// in the tree and to its registry key.
devdb::Interface moduleInterface(const std::string& instanceId, const std::string& path) {
  return devdb::Interface{instanceId, zr9::kInterfaceClassGuidText, path, true};
}

// The platform part of every tree: root, ACPI, a device that is no host bridge, host bridge 0.
devdb::Database platform() {
  devdb::Database database;
  database.nodes = {node(kRoot, "", "HTREE"), node(kAcpi, kRoot, "ACPI_HAL"),
                    node("ACPI\\PNP0C0C\\0", kAcpi, "ACPI"), node(kHostBridge, kAcpi, "ACPI")};
  return database;
}

// One module behind a bridge at device 3, function 4 of the first host bridge.
devdb::Database moduleBehindBridge(std::uint32_t bridgeFunction = 4) {
  devdb::Database database = platform();
  // Follows the four platform nodes, so the bridge is nodes[4]; a test that moves the bridge
  // relies on that index.
  database.nodes.push_back(pciNode(kBridge, kHostBridge, 3, bridgeFunction));
  database.nodes.push_back(pciNode(kModule, kBridge, 0, 0));
  database.interfaces.push_back(moduleInterface(kModule, kModulePath));
  return database;
}

// This process plays the running host of the test's machine root: its lock is held until the
// test ends.
int hostLock = -1;

// May run more than once in a test: the lock is taken on the first call and kept, and the database
// is then replaced under it. A failed ASSERT leaves only this helper, not the calling test.
void publish(const devdb::Database& database) {
  const auto root = standin::machineRoot();
  std::filesystem::create_directories(devdb::hostFolder(root));
  if (hostLock < 0) hostLock = devdb::holdHostLock(root);
  ASSERT_GE(hostLock, 0);
  ASSERT_TRUE(devdb::save(devdb::databasePath(root), database));
}

// Each test runs on a machine root of its own below the process's: it starts without a device
// database and with an empty registry, whatever the tests before it published.
class DeviceEnumerationTest : public ::testing::Test {
 protected:
  // Runs before root_ is destroyed, so the lock is released while its machine root still exists.
  // Resetting to -1 makes the next test take a lock in its own root instead of reusing a closed
  // descriptor.
  void TearDown() override {
    if (hostLock >= 0) ::close(hostLock);
    hostLock = -1;
  }

 private:
  zr9test::OwnTestRoot root_{"enumeration-"};
};

// Creates the key or opens the existing one, so repeated calls for one device gather values under
// the same group.
void setDword(const std::string& instanceId, const char* group, const char* name, DWORD value) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId + "\\Device Parameters\\" + group;
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

void setText(const std::string& instanceId, const char* group, const char* name, const std::string& value) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId + "\\Device Parameters\\" + group;
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  // The stored size includes the terminator: "A1B2C3" takes 7 bytes, the size that getProperty
  // later reports as needed.
  ASSERT_EQ(RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

// Revision 3 differs on purpose from the REV_01 in kModule's instance id, so a resource string
// with REV_03 can only have come from these values.
void writeBusProperties(const std::string& instanceId) {
  setDword(instanceId, "BusProperties", "pciVendorID", 0x1A51);
  setDword(instanceId, "BusProperties", "pciDeviceID", 0x7A21);
  setDword(instanceId, "BusProperties", "pciSubsystemVendorID", 0x1A51);
  setDword(instanceId, "BusProperties", "pciSubsystemID", 0x7A21);
  setDword(instanceId, "BusProperties", "pciRevision", 0x03);
}

// The buffer starts zeroed, so a call that writes nothing yields an empty string. The caller's
// status is passed through, and an error it already holds keeps the property from being read; one
// check after several calls therefore covers them all.
std::string slotPath(nQOAPAL000::tDeviceInterfaceIterator& iterator, tStatus& status) {
  char buffer[64] = {};
  iterator.getProperty("BusProperties", "pciSlotPath", buffer, sizeof buffer, nullptr, status);
  return buffer;
}

// Gives 0 when nothing was thrown, which can't match an expected negative code. Exceptions of
// other types pass through and fail the test.
std::int32_t thrownCode(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const qoerr::Exception& e) {
    return e.status().code;
  }
  return 0;
}

TEST_F(DeviceEnumerationTest, ModuleBehindOneBridgeGivesItsSlotPathAndResourceString) {
  publish(moduleBehindBridge());
  writeBusProperties(kModule);

  qojsonconfig::APALDeviceIterator iterator;
  ASSERT_FALSE(iterator.atEnd());
  EXPECT_EQ(iterator.getInterfacePath(), kModulePath);
  EXPECT_EQ(iterator.getDeviceMatchingToken(), kModule);
  std::string path;
  iterator.getBusPropertyString("pciSlotPath", path);
  EXPECT_EQ(path, "0000:00:1C:00");
  // The subsystem part puts the vendor first, 1A51 then 7A21, the reverse of the instance id's
  // SUBSYS_7A211A51. The tail is the slot path: host bridge 00, bridge 3.4 as 1C, module 0.0 as
  // 00.
  EXPECT_EQ(iterator.getResourceString(), "PCI:VEN_1A51&DEV_7A21&SUBSYS_1A517A21&REV_03/0000:00:1C:00");
  std::uint32_t device = 0;
  iterator.getBusPropertyU32("pciDeviceID", &device);
  EXPECT_EQ(device, 0x7A21u);
  iterator.next();
  EXPECT_TRUE(iterator.atEnd());
}

TEST_F(DeviceEnumerationTest, APropertyFitsAnExactlySizedBufferAndOneByteLessReportsTheSizeNeeded) {
  publish(moduleBehindBridge());
  setText(kModule, "DeviceProperties", "serialNumber", "A1B2C3");
  tStatus status;
  nQOAPAL000::tDeviceInterfaceIterator iterator(moduleClass(), status);
  ASSERT_EQ(status.code, 0);
  // The two names take different routes, one stored in the registry and one computed from the
  // tree, yet must follow the same size rules. The slot path is answered under DeviceProperties
  // too, although nothing was stored there.
  for (const char* name : {"serialNumber", "pciSlotPath"}) {
    // Both sizes count the terminator: "A1B2C3" is 6 + 1 = 7 and "0000:00:1C:00" is 13 + 1 = 14.
    const std::uint32_t exact = std::strcmp(name, "serialNumber") == 0 ? 7 : 14;
    char buffer[32];
    // Filled with a non-zero byte so that the strlen check below holds only if the call wrote the
    // terminator itself.
    std::memset(buffer, '#', sizeof buffer);
    std::uint32_t needed = 0;
    tStatus fits;
    iterator.getProperty("DeviceProperties", name, buffer, exact, &needed, fits);
    EXPECT_EQ(fits.code, 0) << name;
    EXPECT_EQ(needed, exact) << name;
    EXPECT_EQ(std::strlen(buffer), exact - 1) << name;

    needed = 0;
    // A fresh record for each call, because one that holds an error would stop the next read
    // before it reported a size.
    tStatus shortBy1;
    iterator.getProperty("DeviceProperties", name, buffer, exact - 1, &needed, shortBy1);
    EXPECT_EQ(shortBy1.code, -52019) << name;
    EXPECT_EQ(needed, exact) << name;

    needed = 0;
    tStatus query;  // no buffer: a pure size query
    iterator.getProperty("DeviceProperties", name, nullptr, 0, &needed, query);
    EXPECT_EQ(query.code, -52019) << name;
    EXPECT_EQ(needed, exact) << name;
  }
  // The adaptor takes no buffer size from its caller, and its string must come back without the
  // stored terminator to compare equal.
  qojsonconfig::APALDeviceIterator adaptor;
  std::string serial;
  adaptor.getDevicePropertyString("serialNumber", serial);
  EXPECT_EQ(serial, "A1B2C3");
}

TEST_F(DeviceEnumerationTest, TheSlotPathIsComputedOncePerInterfaceAndAgainAfterNext) {
  devdb::Database database = moduleBehindBridge();
  const std::string second = "PCI\\VEN_1A51&DEV_7A11&SUBSYS_7A111A51&REV_01\\5&1A510001&0&28";
  // A second module on the same bridge, at device 5, function 0: 5 << 3 | 0 = 0x28, so only the
  // last part of its path differs from the first module's.
  database.nodes.push_back(pciNode(second, kBridge, 5, 0));
  database.interfaces.push_back(moduleInterface(second, "\\\\?\\second#{x}\\00"));
  publish(database);

  tStatus status;
  nQOAPAL000::tDeviceInterfaceIterator iterator(moduleClass(), status);
  // Reading the path here, before the bridge moves and before next(), gives the iterator a
  // computed path that the later expectations could wrongly repeat.
  EXPECT_EQ(slotPath(iterator, status), "0000:00:1C:00");
  // The bridge moves; the tree is read again only by a new set, so the change shows only after
  // next() when the path is computed again in a new enumeration.
  database.nodes[4].address = 3u << 16 | 6u;
  publish(database);
  nQOAPAL000::tDeviceInterfaceIterator moved(moduleClass(), status);
  // The bridge is now 3.6, and 3 << 3 | 6 = 0x1E. The older iterator goes on answering 1C for the
  // bridge, as it keeps the set it was built from.
  EXPECT_EQ(slotPath(moved, status), "0000:00:1E:00");
  EXPECT_EQ(slotPath(moved, status), "0000:00:1E:00");
  iterator.next();
  EXPECT_EQ(slotPath(iterator, status), "0000:00:1C:28");  // not the first interface's cached path
  moved.next();
  EXPECT_EQ(slotPath(moved, status), "0000:00:1E:28");
  EXPECT_EQ(status.code, 0);
  iterator.next();
  EXPECT_FALSE(iterator.hasCurrent());
}

TEST_F(DeviceEnumerationTest, TheRootPartCountsTheHostBridgesBeforeTheModulesOwn) {
  devdb::Database database = platform();
  // Host bridges of both kinds, a device that is none between them; the module's is the third.
  database.nodes.push_back(node("ACPI\\PNP0A03\\1", kAcpi, "ACPI"));
  database.nodes.push_back(node("ACPI\\PNP0C14\\0", kAcpi, "ACPI"));
  // The lower-case id must still count as a host bridge, or the module would have no root part.
  // With PNP0A08\0 and PNP0A03\1 before it, its index is 2; the PNP0C0C and PNP0C14 devices are
  // not counted.
  database.nodes.push_back(node("acpi\\pnp0a08\\2", kAcpi, "ACPI"));
  database.nodes.push_back(pciNode(kModule, "acpi\\pnp0a08\\2", 5, 1));
  database.interfaces.push_back(moduleInterface(kModule, kModulePath));
  publish(database);
  tStatus status;
  nQOAPAL000::tDeviceInterfaceIterator iterator(moduleClass(), status);
  // The module sits directly on the host bridge, so the path has no bridge part: root 02, then 5
  // << 3 | 1 = 0x29.
  EXPECT_EQ(slotPath(iterator, status), "0000:02:29");
  EXPECT_EQ(status.code, 0);
}

TEST_F(DeviceEnumerationTest, AnEnumerationWithoutModulesStartsAtEnd) {
  // Nothing has been published yet, so there is neither a database nor a held lock; that gives an
  // empty enumeration, not an exception.
  qojsonconfig::APALDeviceIterator nothingPublished;
  EXPECT_TRUE(nothingPublished.atEnd());

  devdb::Database database = moduleBehindBridge();
  // The node stays in the tree; only its interface is off, which is enough to leave it out.
  database.interfaces[0].enabled = false;
  publish(database);
  qojsonconfig::APALDeviceIterator disabledOnly;
  EXPECT_TRUE(disabledOnly.atEnd());
  EXPECT_EQ(thrownCode([&] { disabledOnly.getInterfacePath(); }), -52006);
}

TEST_F(DeviceEnumerationTest, MissingValuesKeysAndNonPciDevicesAreReportedAsNotFound) {
  devdb::Database database = moduleBehindBridge();
  const std::string acpiModule = "ACPI\\QOZR0001\\0";
  database.nodes.push_back(node(acpiModule, kAcpi, "ACPI"));
  database.interfaces.push_back(moduleInterface(acpiModule, "\\\\?\\ACPI#QOZR0001#0#{x}\\00"));
  publish(database);
  // The only value stored for the module. The BusProperties key therefore exists but lacks the
  // other values, while the DeviceProperties key doesn't exist at all; both cases must end in the
  // same code.
  setDword(kModule, "BusProperties", "pciVendorID", 0x1A51);

  qojsonconfig::APALDeviceIterator iterator;
  std::uint32_t value = 0;
  EXPECT_EQ(thrownCode([&] { iterator.getBusPropertyU32("pciSubsystemID", &value); }), -52006);
  std::string text;
  EXPECT_EQ(thrownCode([&] { iterator.getDevicePropertyString("modelName", text); }), -52006);
  EXPECT_EQ(thrownCode([&] { iterator.getResourceString(); }), -52006);  // pciDeviceID is missing
  // Looks at the text of the exception. The same call was already expected to throw above, so this
  // block needs no branch for the case that it returns.
  try {
    iterator.getBusPropertyU32("pciSubsystemID", &value);
  } catch (const qoerr::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("\"component\""), std::string::npos) << e.what();
  }

  iterator.next();  // a device that is not on the PCI bus and has no hardware key
  std::string path;
  EXPECT_EQ(thrownCode([&] { iterator.getBusPropertyString("pciSlotPath", path); }), -52006);
  EXPECT_EQ(thrownCode([&] { iterator.getBusPropertyU32("pciVendorID", &value); }), -52006);
  EXPECT_EQ(iterator.getDeviceMatchingToken(), acpiModule);
}

TEST_F(DeviceEnumerationTest, AnInterfacePathOfMoreThan251CharactersIsTooLong) {
  devdb::Database database = moduleBehindBridge();
  // The prefix is 4 characters, so 4 + 247 = 251; one more in the second path makes 252.
  database.interfaces[0].path = "\\\\?\\" + std::string(247, 'p');  // 251 characters: fits
  const std::string second = "PCI\\VEN_1A51&DEV_7A11&SUBSYS_7A111A51&REV_01\\5&1A510001&0&28";
  database.nodes.push_back(pciNode(second, kBridge, 5, 0));
  database.interfaces.push_back(moduleInterface(second, "\\\\?\\" + std::string(248, 'q')));  // 252
  publish(database);
  tStatus status;
  nQOAPAL000::tDeviceInterfaceIterator iterator(moduleClass(), status);
  nQOAPAL000::tInterfacePath path{};
  iterator.getInterfacePath(path, status);
  EXPECT_EQ(status.code, 0);
  // The length counts the terminator: 251 + 1.
  EXPECT_EQ(path.length, 252u);
  EXPECT_EQ(std::string(path.path), database.interfaces[0].path);
  iterator.next();
  iterator.getInterfacePath(path, status);
  // The same code as for a property buffer that is too small.
  EXPECT_EQ(status.code, -52019);
}

TEST_F(DeviceEnumerationTest, ARecordThatHoldsAnErrorReadsNothing) {
  publish(moduleBehindBridge());
  writeBusProperties(kModule);
  tStatus status;
  nQOAPAL000::tDeviceInterfaceIterator iterator(moduleClass(), status);
  // Set after construction, so the iterator itself is valid and the held error alone must stop the
  // calls.
  status.code = -52007;
  std::uint32_t value = 0xDEADu;
  std::uint32_t needed = 99;
  iterator.getProperty("BusProperties", "pciVendorID", &value, sizeof value, &needed, status);
  // The 4-byte buffer is too small for a slot path. Had this call run, needed would have become
  // 14, so the unchanged 99 shows that the computed property is skipped as well as the stored one.
  iterator.getProperty("BusProperties", "pciSlotPath", &value, sizeof value, &needed, status);
  EXPECT_EQ(value, 0xDEADu);
  EXPECT_EQ(needed, 99u);
  EXPECT_EQ(status.code, -52007);
}

}  // namespace
