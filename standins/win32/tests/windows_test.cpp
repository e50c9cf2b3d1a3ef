// Window classes, windows, the per-thread message queue and the device-type broadcasts of the
// test control (device-interface broadcasts from a device host: devhost's notification tests).
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <standin/device_notifications.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One entry per message that reached recordingProcedure. threadId is the thread that ran the
// procedure, which lets a test tell delivery on the window's own thread from a call on the
// sender's.
struct Seen {
  UINT message;
  WPARAM wParam;
  DWORD deviceType;  // of a WM_DEVICECHANGE record, else 0
  DWORD threadId;
};

// Each thread points this at its own vector, so recording needs no lock. Null turns recording off.
// The vector must outlive the pointer, so it is reset before a local vector goes away.
thread_local std::vector<Seen>* seenMessages = nullptr;
// Shared by every thread and not reset between tests, so a test compares it with a value it read
// earlier.
std::atomic<int> destroyed{0};

// The entry is made before the message is handled, so messages sent from within the handling come
// later in the list: WM_CLOSE is recorded ahead of the WM_DESTROY it leads to.
LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD type = 0;
  if (message == WM_DEVICECHANGE && lParam != 0) type = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype;
  if (seenMessages != nullptr) seenMessages->push_back({message, wParam, type, GetCurrentThreadId()});
  if (message == WM_DESTROY) ++destroyed;
  // The doubled value shows that the sender got this procedure's own result: 21 gives 42, where
  // DefWindowProcW would answer 0.
  if (message == WM_USER + 7) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcW(window, message, wParam, lParam);
}

// A class registered for the life of a test.
struct TestClass {
  // Keeps the pointer, not a copy, so the text must outlive the object; the tests pass literals. A
  // failed registration leaves atom at 0.
  explicit TestClass(const char16_t* className) : name(className) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &recordingProcedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = name;
    atom = RegisterClassExW(&description);
  }
  // A class that still has windows cannot be unregistered. Declare the class before the
  // PumpingThread that uses it, so that the thread and its window are gone when this runs.
  ~TestClass() { UnregisterClassW(name, GetModuleHandleW(nullptr)); }
  // The window belongs to the calling thread, whose queue gets its messages. HWND_MESSAGE as the
  // parent makes it message-only, null makes it top-level.
  HWND create(HWND parent) const {
    return CreateWindowExW(0, name, u"test", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  const char16_t* name;
  ATOM atom = 0;
};

TEST(Win32Windows, ClassesWindowsParentsAndUserData) {
  TestClass windowClass(u"Win32WindowsClass");
  ASSERT_NE(windowClass.atom, 0);
  WNDCLASSEXW again{};
  again.cbSize = sizeof again;
  again.lpfnWndProc = &recordingProcedure;
  again.hInstance = GetModuleHandleW(nullptr);
  again.lpszClassName = u"Win32WindowsClass";
  // A second registration under the same name in the same module yields atom 0 and leaves the
  // first one in force.
  EXPECT_EQ(RegisterClassExW(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  std::vector<Seen> seen;
  // Recording starts before the window is made, because WM_NCCREATE and WM_CREATE are delivered
  // while CreateWindowExW is still running.
  seenMessages = &seen;
  const HWND window = windowClass.create(HWND_MESSAGE);
  ASSERT_NE(window, nullptr);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_CREATE));
  EXPECT_TRUE(IsWindow(window));

  // A message-only window's previous parent is HWND_MESSAGE; once top-level, the desktop.
  EXPECT_EQ(SetParent(window, nullptr), HWND_MESSAGE);
  EXPECT_EQ(SetParent(window, nullptr), GetDesktopWindow());
  EXPECT_EQ(GetParent(window), nullptr);

  // SetWindowLongPtrW returns the previous value, so a 0 can mean either "was zero" or failure.
  // Clearing the last error first tells the two apart.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 0x5678), 0x1234);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0x5678);
  // The class reserves no extra window bytes, so a positive index is out of range.
  EXPECT_EQ(SetWindowLongPtrW(window, 4711, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  EXPECT_FALSE(UnregisterClassW(u"Win32WindowsClass", GetModuleHandleW(nullptr)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));

  // WM_CLOSE reaches the default procedure, which destroys the window.
  const int before = destroyed.load();
  // A send to a window of the same thread calls the procedure directly, so the count can be
  // checked as soon as the call returns.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(destroyed.load(), before + 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
  seenMessages = nullptr;
}

TEST(Win32Windows, TheNextCreationFailsOnceWhenAsked) {
  TestClass windowClass(u"Win32FailingCreation");
  // The request covers one creation: the first create below fails and the second succeeds without
  // any reset.
  standin_failNextWindowCreation();
  EXPECT_EQ(windowClass.create(HWND_MESSAGE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  const HWND window = windowClass.create(HWND_MESSAGE);
  EXPECT_NE(window, nullptr);
  EXPECT_TRUE(DestroyWindow(window));
  // An unknown class, or a parent that is no window.
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(windowClass.create(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x77))), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A window on a thread of its own that pumps until WM_QUIT; records what its procedure saw.
class PumpingThread {
 public:
  // The window is created on the new thread, since messages go to the queue of the creating
  // thread. The thread uses windowClass by reference only before it sets ready_, while this
  // constructor is still waiting. It also holds this, so the object must stay where it is.
  explicit PumpingThread(const TestClass& windowClass, HWND parent) {
    thread_ = std::thread([this, &windowClass, parent] {
      seenMessages = &seen_;
      window_.store(windowClass.create(parent));
      // Set after window_, and set even when creation failed, so that the constructor returns and
      // the test can check window() for null.
      ready_.store(true);
      MSG message;
      // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. Messages sent
      // from other threads run inside this call and never reach posted_; posted ones end up in
      // both posted_ and seen_.
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        posted_.push_back(message.message);
        DispatchMessageW(&message);
      }
      seenMessages = nullptr;
    });
    while (!ready_.load()) std::this_thread::yield();
  }
  // Destroying a std::thread that is still joinable would end the process.
  ~PumpingThread() { join(); }
  // May be called again: the second call finds nothing to join. WM_USER + 99 goes ahead of the
  // quit request and marks the end of the test's own posts.
  void join() {
    if (!thread_.joinable()) return;
    PostMessageW(window_.load(), WM_USER + 99, 0, 0);
    quit();
    thread_.join();
  }
  // PostQuitMessage acts on the calling thread, so the request has to travel through the window.
  // The class must therefore use quittingProcedure; with recordingProcedure alone the loop would
  // not end.
  void quit() { PostMessageW(window_.load(), WM_USER + 1, 1, 0); }  // the procedure below quits on it
  HWND window() const { return window_.load(); }
  // Valid after join().
  const std::vector<Seen>& seen() const { return seen_; }
  const std::vector<UINT>& posted() const { return posted_; }
  // Ask before join(): once the window is gone its handle no longer leads to a thread.
  DWORD threadId() const { return GetWindowThreadProcessId(window_.load(), nullptr); }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> ready_{false};
  // Written by the pumping thread without a lock; the join is what makes reading them from the
  // test's thread sound.
  std::vector<Seen> seen_;
  std::vector<UINT> posted_;
};

LRESULT CALLBACK quittingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1 && wParam == 1) PostQuitMessage(0);
  return recordingProcedure(window, message, wParam, lParam);
}

// Replaces the procedure by registering the name a second time. This has to happen before the
// first window exists, and the base destructor still fits because it unregisters by name.
struct QuittingClass : TestClass {
  explicit QuittingClass(const char16_t* className) : TestClass(className) {
    SetWindowClassProcedure();
  }
  void SetWindowClassProcedure() {
    UnregisterClassW(name, GetModuleHandleW(nullptr));
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &quittingProcedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = name;
    atom = RegisterClassExW(&description);
  }
};

TEST(Win32Messages, SentMessagesRunOnTheWindowsThreadAndPostedOnesComeInOrder) {
  QuittingClass windowClass(u"Win32MessagesClass");
  PumpingThread pumping(windowClass, HWND_MESSAGE);
  ASSERT_NE(pumping.window(), nullptr);
  const DWORD pumpThread = pumping.threadId();
  EXPECT_NE(pumpThread, GetCurrentThreadId());
  // From another thread the result comes back after the window's thread ran the procedure.
  EXPECT_EQ(SendMessageW(pumping.window(), WM_USER + 7, 21, 0), 42);
  EXPECT_TRUE(PostMessageW(pumping.window(), WM_USER + 2, 0, 0));
  EXPECT_TRUE(PostMessageW(pumping.window(), WM_USER + 3, 0, 0));
  pumping.join();
  // The two posts of the test, then the marker and the quit request from join(). WM_USER + 7 is
  // absent because it was sent, not posted.
  const std::vector<UINT> expected = {WM_USER + 2, WM_USER + 3, WM_USER + 99, WM_USER + 1};
  EXPECT_EQ(pumping.posted(), expected);
  bool sentSeen = false;
  for (const Seen& s : pumping.seen()) {
    if (s.message == WM_USER + 7) {
      sentSeen = true;
      EXPECT_EQ(s.threadId, pumpThread);
    }
  }
  EXPECT_TRUE(sentSeen);
  // The thread ended: its windows went with it, and a send no longer waits for anybody.
  EXPECT_FALSE(IsWindow(pumping.window()));
  EXPECT_EQ(SendMessageW(pumping.window(), WM_USER + 7, 21, 0), 0);
}

TEST(Win32Messages, GetMessageForAWindowOfAnotherThreadFails) {
  QuittingClass windowClass(u"Win32OtherThreadClass");
  PumpingThread pumping(windowClass, HWND_MESSAGE);
  MSG message;
  // A thread can fetch messages for its own windows only. The -1 here is the reason the pump loop
  // tests for > 0.
  EXPECT_EQ(GetMessageW(&message, pumping.window(), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Only the creating thread may destroy a window, so this one lives on until pumping is
  // destroyed.
  EXPECT_FALSE(DestroyWindow(pumping.window()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Win32DeviceBroadcasts, OtherDeviceTypesReachTopLevelWindowsOnly) {
  QuittingClass windowClass(u"Win32BroadcastClass");
  PumpingThread topLevel(windowClass, nullptr);
  PumpingThread messageOnly(windowClass, HWND_MESSAGE);
  // The result is the number of windows reached: one of the two, the top-level one. The OEM type
  // further down reaches neither.
  EXPECT_EQ(standin_broadcastDeviceChange(DBT_DEVTYP_PORT, DBT_DEVICEARRIVAL), 1u);
  EXPECT_EQ(standin_broadcastDeviceChange(DBT_DEVTYP_VOLUME, DBT_DEVICEREMOVECOMPLETE), 1u);
  EXPECT_EQ(standin_broadcastDeviceChange(DBT_DEVTYP_OEM, DBT_DEVICEARRIVAL), 0u);
  topLevel.join();
  messageOnly.join();
  std::vector<std::pair<WPARAM, DWORD>> broadcasts;
  for (const Seen& s : topLevel.seen()) {
    if (s.message == WM_DEVICECHANGE) broadcasts.emplace_back(s.wParam, s.deviceType);
  }
  const std::vector<std::pair<WPARAM, DWORD>> expected = {{DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT},
                                                          {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME}};
  EXPECT_EQ(broadcasts, expected);
  for (const Seen& s : messageOnly.seen()) EXPECT_NE(s.message, static_cast<UINT>(WM_DEVICECHANGE));
}

TEST(Win32DeviceBroadcasts, RegistrationNeedsAWindowAndAnInterfaceFilter) {
  TestClass windowClass(u"Win32RegistrationClass");
  const HWND window = windowClass.create(nullptr);
  ASSERT_NE(window, nullptr);
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  EXPECT_EQ(RegisterDeviceNotificationW(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_SERVICE_HANDLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DEV_BROADCAST_PORT_W port{};
  port.dbcp_size = sizeof port;
  port.dbcp_devicetype = DBT_DEVTYP_PORT;
  EXPECT_EQ(RegisterDeviceNotificationW(window, &port, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // One window can hold several registrations, each with its own handle.
  // DEVICE_NOTIFY_WINDOW_HANDLE is zero, so the second call names a window recipient as well.
  // Ending the first leaves the second valid, and its spent handle is refused.
  const HDEVNOTIFY first = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  const HDEVNOTIFY second = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(first));
  EXPECT_FALSE(UnregisterDeviceNotification(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(UnregisterDeviceNotification(second));
  EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
