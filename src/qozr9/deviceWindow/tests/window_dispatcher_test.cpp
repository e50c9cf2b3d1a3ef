// Window registry and the device-window group of a simulated module.
#include <gtest/gtest.h>

#include <cstring>

#include "devicewindow/memory_window.h"
#include "devicewindow/simulated_interface_proxy_device_window.h"
#include "qoapal/status.h"
#include "zr9test/null_platform_transport.h"

namespace {

// Two bytes, 1 and 2, go in at offset 4 through the registry and come back through it; out starts
// zeroed, so reading 2 in its second element shows that the read really delivered data.
TEST(WindowDispatcher, ForwardsByNameAndRefusesVersions) {
  nQOAPALS100::tStatus status;
  devicewindow::SimulatedDeviceWindow window(status);
  // The registry is given the window's address, and declaring the window first means it is
  // destroyed after the registry.
  devicewindow::UserModeDeviceWindowDispatcher windows;
  windows.registerObject("quillFlashWindow", &window, status);
  const std::uint8_t in[2] = {1, 2};
  windows.write("quillFlashWindow", in, 4, 2, status);
  std::uint8_t out[2] = {};
  windows.read("quillFlashWindow", 4, 2, out, status);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(windows.getSize("quillFlashWindow", status), 0x20000u);
  EXPECT_EQ(status.code, 0);

  // A separate record keeps the expected refusal apart from the successful calls above.
  nQOAPALS100::tStatus versioned;
  EXPECT_EQ(windows.getSize("quillFlashWindow_Ver1.0.0d1", versioned), 0u);
  EXPECT_EQ(versioned.code, qoregitools::kVersionOfUnversioned);
}

// The group stands in for a module; its platform operations come from elsewhere in a real composite.
class GroupUnderTest : public devicewindow::SimulatedInterfaceProxy_deviceWindow, public zr9test::NullPlatformTransport {
 public:
  using SimulatedInterfaceProxy_deviceWindow::SimulatedInterfaceProxy_deviceWindow;
};

TEST(SimulatedWindowGroup, EmptyRegistryRefusesNamedRequests) {
  devicewindow::UserModeDeviceWindowDispatcher windows;
  GroupUnderTest group(windows);
  nQOAPALS100::tStatus status;
  EXPECT_EQ(group.getDeviceWindowCount(status), 0u);
  // 16 is the length of the name without its terminator. The size comes back as 0 for an unknown
  // name, so the status is what tells the caller why.
  EXPECT_EQ(group.getDeviceWindowSize("quillFlashWindow", 16, status), 0u);
  EXPECT_EQ(status.code, qoregitools::kNotRegistered);
}

TEST(SimulatedWindowGroup, ServesRegisteredWindowsByNameUpToItsTerminator) {
  nQOAPALS100::tStatus status;
  devicewindow::SimulatedDeviceWindow window(status);
  devicewindow::UserModeDeviceWindowDispatcher windows;
  windows.registerObject("w", &window, status);
  GroupUnderTest group(windows);
  const std::uint8_t in[1] = {9};
  group.writeDeviceWindowBlock("w", 99, in, 7, 1, false, status);  // the length is not used
  std::uint8_t out[1] = {};
  // A length of 0 here and 99 in the write both reach the window "w", because the name is taken up
  // to its terminator.
  group.readDeviceWindowBlock("w", 0, 7, 1, out, status);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(group.getDeviceWindowCount(status), 1u);
  // The call takes no buffer size, so the array must be large enough for the names beforehand.
  char names[64];
  group.getDeviceWindowNames(names, status);
  EXPECT_STREQ(names, "w");
  EXPECT_EQ(status.code, 0);
}

}  // namespace
