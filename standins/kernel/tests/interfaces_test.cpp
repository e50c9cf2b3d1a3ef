// Device interfaces of the kernel stand-in: what the host records of a device's interfaces lives
// as long as the device.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>
#include <standin/kernel_power.h>

#include <string>

namespace {

using namespace standin::kernel;

// Checks that the host's enable and disable counts for an interface vanish with its device.
// RegisteredDevice registers one interface and, when destroyed, frees the link, forgets the
// instance's interfaces and deletes the device. The test runs that cycle once, then registers the
// same instance again and expects its counts to start from zero.
const GUID kClass = {0x0BADF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// A physical device with one registered interface; the host forgets the device when it goes.
class RegisteredDevice {
 public:
  explicit RegisteredDevice(const std::u16string& instanceId) : instanceId_(instanceId) {
    PhysicalDeviceDescription description;
    description.instanceId = instanceId;
    description.enumeratorName = u"PCI";
    pdo_ = createPhysicalDevice(description);
    EXPECT_EQ(IoRegisterDeviceInterface(pdo_, &kClass, nullptr, &link_), STATUS_SUCCESS);
  }
  ~RegisteredDevice() {
    RtlFreeUnicodeString(&link_);
    forgetInterfaces(instanceId_);
    deletePhysicalDevice(pdo_);
  }
  // A copy would free the same link and delete the same device a second time.
  RegisteredDevice(const RegisteredDevice&) = delete;
  RegisteredDevice& operator=(const RegisteredDevice&) = delete;

  std::u16string link() const { return std::u16string(link_.Buffer, link_.Length / sizeof(WCHAR)); }
  NTSTATUS setState(bool enable) { return IoSetDeviceInterfaceState(&link_, enable ? TRUE : FALSE); }

 private:
  std::u16string instanceId_;
  PDEVICE_OBJECT pdo_ = nullptr;
  UNICODE_STRING link_{};
};

TEST(DeviceInterfaces, ADeviceThatComesBackUnderItsInstanceCountsItsStateChangesAfresh) {
  const std::u16string instance = u"PCI\\VEN_1A51&DEV_7A21\\INTERFACES1";
  // Kept outside the block, since the counts are asked for after the device and its own link
  // string are gone.
  std::u16string link;
  {
    RegisteredDevice first(instance);
    link = first.link();
    EXPECT_EQ(first.setState(true), STATUS_SUCCESS);
    EXPECT_EQ(first.setState(false), STATUS_SUCCESS);
    EXPECT_EQ(first.setState(false), STATUS_OBJECT_NAME_NOT_FOUND);  // tried, and counted
    const InterfaceStateCalls calls = interfaceStateCalls(link);
    EXPECT_EQ(calls.enables, 1u);
    EXPECT_EQ(calls.disables, 2u);
  }
  EXPECT_EQ(interfaceStateCalls(link).disables, 0u) << "the removed device's counts stayed";

  RegisteredDevice again(instance);
  // The counts are looked up by link, so the checks below mean something only if the new device
  // gets the same one.
  ASSERT_EQ(again.link(), link);
  EXPECT_EQ(again.setState(true), STATUS_SUCCESS);
  EXPECT_EQ(again.setState(false), STATUS_SUCCESS);
  const InterfaceStateCalls calls = interfaceStateCalls(link);
  EXPECT_EQ(calls.enables, 1u);
  EXPECT_EQ(calls.disables, 1u);
}

}  // namespace
