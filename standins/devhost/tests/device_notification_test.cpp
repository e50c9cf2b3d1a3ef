// Device-change notification from a running device host: windows registered for the modules'
// interface class hear arrivals, removals and surprise removals with the interface path; windows
// that are message-only or registered for another class hear nothing; the end of the host removes
// what it published.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_test_support.h"

namespace devhost_test {
namespace {

// A copy of what one WM_DEVICECHANGE carried. The system's record is valid only while the message
// is being handled, so nothing here points into it.
struct Broadcast {
  HWND window;
  WPARAM event;
  DWORD size;
  DWORD type;
  GUID classGuid;
  std::string path;
};

// Guards `broadcasts`, which the window threads append to and the test thread reads. The list is
// never cleared; entries are told apart by their window, and counts for a window grow over a whole
// test.
std::mutex broadcastsLock;
std::condition_variable broadcastArrived;
std::vector<Broadcast> broadcasts;

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Some device changes come without a record (lParam 0), and there is nothing to copy from those.
  if (message == WM_DEVICECHANGE && lParam != 0) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    Broadcast seen{window, wParam, header->dbch_size, header->dbch_devicetype, {}, {}};
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
      seen.classGuid = record->dbcc_classguid;
      // Narrowing each character is enough because the expected interface paths are plain ASCII.
      for (const WCHAR* c = record->dbcc_name; *c != 0; ++c) seen.path.push_back(static_cast<char>(*c));
    }
    // Taken only once the copy is complete, and released before DefWindowProcW is called.
    std::lock_guard guard(broadcastsLock);
    broadcasts.push_back(seen);
    broadcastArrived.notify_all();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The broadcasts one window received, waiting (bounded) until there are `count` of them.
std::vector<Broadcast> receivedBy(HWND window, std::size_t count) {
  std::unique_lock guard(broadcastsLock);
  // Must be called with the lock held; both uses below meet this, as wait_for evaluates its
  // condition with the lock taken.
  auto mine = [&] {
    std::vector<Broadcast> result;
    for (const auto& b : broadcasts) {
      if (b.window == window) result.push_back(b);
    }
    return result;
  };
  // After ten seconds it returns whatever is there, so a missing broadcast fails the caller's size
  // check instead of hanging the test. A count of 0 returns at once.
  broadcastArrived.wait_for(guard, std::chrono::seconds(10), [&] { return mine().size() >= count; });
  return mine();
}

DEV_BROADCAST_DEVICEINTERFACE_W filterFor(const GUID& classGuid) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  // The size covers the whole structure; the name stays empty, since a filter selects by class.
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = classGuid;
  return filter;
}

// Windows on a pumping thread of their own: registered in the order given (the broadcasts of one
// change are queued in that order), pumped until WM_QUIT.
class WindowThread {
 public:
  // What one window is made from: HWND_MESSAGE as parent makes it message-only, a null parent
  // makes it top-level.
  struct Spec {
    HWND parent;
    GUID classGuid;
    DWORD flags;
  };
  explicit WindowThread(std::vector<Spec> specs) {
    std::mutex readyLock;
    std::condition_variable ready;
    bool made = false;
    // The lambda refers to locals of the constructor, which is sound only because the constructor
    // waits for `made` and the thread does not touch them afterwards. The specs are copied.
    // Windows are created here because their messages go to the queue of the creating thread.
    thread_ = std::thread([&, specs] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = &recordingProcedure;
      description.lpszClassName = u"DeviceNotificationTest";
      RegisterClassExW(&description);
      for (const auto& spec : specs) {
        const HWND window = CreateWindowExW(0, u"DeviceNotificationTest", u"", 0, 0, 0, 0, 0,
                                            spec.parent, nullptr, nullptr, nullptr);
        auto filter = filterFor(spec.classGuid);
        windows_.push_back(window);
        registrations_.push_back(RegisterDeviceNotificationW(window, &filter, spec.flags));
      }
      {
        // Notifying under the lock keeps the constructor from returning, and destroying the
        // condition variable, while it is still in use.
        std::lock_guard guard(readyLock);
        made = true;
        ready.notify_all();
      }
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      // Registrations end before the windows they refer to, and the windows are destroyed on the
      // thread that created them, as Windows requires.
      for (HDEVNOTIFY registration : registrations_) UnregisterDeviceNotification(registration);
      for (HWND window : windows_) DestroyWindow(window);
      UnregisterClassW(u"DeviceNotificationTest", nullptr);
    });
    std::unique_lock guard(readyLock);
    ready.wait(guard, [&] { return made; });
  }
  ~WindowThread() {
    // PostQuitMessage would reach only the calling thread's queue, so WM_QUIT is posted to a
    // window of the pumping thread. This needs at least one window.
    PostMessageW(windows_.front(), WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window(std::size_t index) const { return windows_.at(index); }
  HDEVNOTIFY registration(std::size_t index) const { return registrations_.at(index); }

 private:
  std::thread thread_;
  std::vector<HWND> windows_;
  std::vector<HDEVNOTIFY> registrations_;
};

// Gives the first current path that was not in `before`, or an empty string if nothing was added.
std::string newPath(const std::vector<std::string>& before) {
  for (const auto& path : interfacePaths()) {
    if (std::find(before.begin(), before.end(), path) == before.end()) return path;
  }
  return {};
}

TEST(DeviceNotifications, ModulesArrivingAndLeavingReachTheRegisteredTopLevelWindows) {
  HostProcess host({"model=TK11,chassis=1,slot=2,serial=A1"});
  const std::string firstPath = interfacePaths().at(0);
  const GUID modules = interfaceClass();
  GUID other = modules;
  // One flipped bit yields a GUID that differs from the modules' class.
  other.Data1 ^= 1;
  // The third window passes the other class too, but its flag asks for all classes, so the GUID
  // does not limit it.
  WindowThread windows({{HWND_MESSAGE, modules, DEVICE_NOTIFY_WINDOW_HANDLE},
                        {nullptr, other, DEVICE_NOTIFY_WINDOW_HANDLE},
                        {nullptr, other, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES},
                        {nullptr, modules, DEVICE_NOTIFY_WINDOW_HANDLE}});
  for (std::size_t i = 0; i < 4; ++i) ASSERT_NE(windows.registration(i), nullptr) << i;
  const HWND messageOnly = windows.window(0), otherClass = windows.window(1), allClasses = windows.window(2),
             registered = windows.window(3);

  bool ok = false;
  auto before = interfacePaths();
  host.control("add model=TK12,chassis=1,slot=3,serial=B2", &ok);
  ASSERT_TRUE(ok);
  const std::string added = newPath(before);
  ASSERT_FALSE(added.empty());
  auto seen = receivedBy(registered, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
  EXPECT_EQ(seen[0].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
  EXPECT_EQ(seen[0].path, added);
  EXPECT_TRUE(seen[0].classGuid == modules);
  // The size covers the fixed part up to the name, then the path with its terminator at two bytes
  // a character. A path of 100 characters would add 202 bytes.
  EXPECT_EQ(seen[0].size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (added.size() + 1) * 2);

  host.control("remove B2", &ok);
  ASSERT_TRUE(ok);
  // Counts are cumulative: the arrival is still entry 0, so the removal is entry 1.
  seen = receivedBy(registered, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(seen[1].path, added);

  // A surprise removal while a handle is open: remove-complete at once, not when the handle closes.
  before = interfacePaths();
  host.control("add model=TK21,chassis=1,slot=4,serial=B3", &ok);
  ASSERT_TRUE(ok);
  const std::string surprised = newPath(before);
  const HANDLE open = openDevice(surprised);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  host.control("surprise-remove B3", &ok);
  ASSERT_TRUE(ok);
  // Waiting for four while the handle is still open proves that the removal does not depend on
  // closing it.
  seen = receivedBy(registered, 4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
  EXPECT_EQ(seen[3].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(seen[3].path, surprised);
  CloseHandle(open);

  // The end of the host, however abrupt, removes what it published.
  host.kill();
  seen = receivedBy(registered, 5);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(seen[4].path, firstPath);

  // The all-classes registration heard the same; the others (registered first, so their broadcasts
  // would have been queued first) heard nothing.
  const auto all = receivedBy(allClasses, 5);
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(all[i].path, seen[i].path);
    EXPECT_EQ(all[i].event, seen[i].event);
  }
  EXPECT_TRUE(receivedBy(messageOnly, 0).empty());
  EXPECT_TRUE(receivedBy(otherClass, 0).empty());
}

TEST(DeviceNotifications, OpeningAnInterfaceByPathGivesItsDevice) {
  HostProcess host({"model=TK11,chassis=1,slot=2,serial=A1"});
  const std::string path = interfacePaths().at(0);
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  // Opening the interface also adds its device to the list, which started empty; that is why index
  // 0 exists below and index 1 does not.
  ASSERT_TRUE(SetupDiOpenDeviceInterfaceA(set, path.c_str(), 0, &data));
  EXPECT_TRUE(data.InterfaceClassGuid == interfaceClass());
  EXPECT_EQ(data.Flags, static_cast<DWORD>(SPINT_ACTIVE));
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  char instance[256] = {};
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof instance, nullptr));
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(std::string(instance).rfind("PCI\\VEN_1A51&DEV_7A11", 0), 0u) << instance;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &device));
  EXPECT_FALSE(SetupDiOpenDeviceInterfaceA(set, "\\\\?\\PCI#NOTHING", 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVICE_INTERFACE));
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(host.stop(), 0);
}

}  // namespace
}  // namespace devhost_test
