// The seam for the device client: device-open hook, handle objects and their I/O dispatch.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "device_backend.h"

namespace {

// Runs a fake device through the Win32 handle calls. The fixture installs openFake as the
// device-open hook, so CreateFile on a path it knows hands out a handle to a FakeDevice, and
// DeviceIoControl and ReadFile on that handle end in the object's own methods. Both counters live
// outside the object, so a test can still read them once it is gone, and can tell the closing of
// the last handle from the destruction. They keep counting across tests, so a test compares with a
// value it took beforehand.
std::atomic<int> cleanups{0};
std::atomic<int> destructions{0};

class FakeDevice final : public standin::HandleObject {
 public:
  FakeDevice() : HandleObject(standin::HandleKind::Device) {}
  ~FakeDevice() override { ++destructions; }
  void onLastHandleClosed() override { ++cleanups; }
  DWORD deviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned,
                        OVERLAPPED*) override {
    // A nonzero return reaches the caller as FALSE with this value as the last error; the test's
    // request 0x1234 takes this path.
    if (code != 0x22FC04 || inSize != 4 || outSize < 4) return ERROR_INVALID_PARAMETER;
    std::uint32_t value;
    // The buffers come as untyped pointers without a promised alignment, hence the copy instead of
    // a cast: 41 in becomes 42 out.
    std::memcpy(&value, in, 4);
    value += 1;
    std::memcpy(out, &value, 4);
    returned = 4;
    return ERROR_SUCCESS;
  }
  DWORD read(void* buffer, DWORD size, DWORD& done, OVERLAPPED*) override {
    std::memset(buffer, 0xAB, size);
    done = size;
    return ERROR_SUCCESS;
  }
};

// The outcome decides which field counts: Opened comes with an object, Failed with an error.
// Another path leaves the result at its defaults.
standin::DeviceOpenResult openFake(std::u16string_view path, DWORD, DWORD, DWORD, DWORD) {
  standin::DeviceOpenResult result;
  if (path == u"\\\\?\\fake#device") {
    result.outcome = standin::DeviceOpenResult::Outcome::Opened;
    result.object = std::make_shared<FakeDevice>();
  } else if (path == u"\\\\?\\fake#gone") {
    result.outcome = standin::DeviceOpenResult::Outcome::Failed;
    result.error = ERROR_DEVICE_REMOVED;
  }
  return result;
}

class Win32DeviceSeam : public ::testing::Test {
 protected:
  void SetUp() override { standin::setDeviceOpenHook(openFake); }
  // The hook is shared by the whole process, so it must not stay behind for tests outside this
  // fixture.
  void TearDown() override { standin::setDeviceOpenHook(nullptr); }
};

TEST_F(Win32DeviceSeam, DeviceHandleDispatchesToTheObject) {
  const int cleanupsBefore = cleanups;
  const int destructionsBefore = destructions;
  HANDLE device = CreateFileA("\\\\?\\fake#device", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::uint32_t in = 41;
  std::uint32_t out = 0;
  DWORD returned = 0;
  OVERLAPPED overlapped{};
  EXPECT_TRUE(DeviceIoControl(device, 0x22FC04, &in, 4, &out, 4, &returned, &overlapped));
  EXPECT_EQ(out, 42u);
  EXPECT_EQ(returned, 4u);
  EXPECT_FALSE(DeviceIoControl(device, 0x1234, &in, 4, &out, 4, &returned, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  unsigned char buffer[3] = {};
  DWORD done = 0;
  EXPECT_TRUE(ReadFile(device, buffer, 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(buffer[2], 0xAB);

  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(cleanups, cleanupsBefore + 1);
  EXPECT_EQ(destructions, destructionsBefore + 1);
  // The object is already destroyed here, so the call has to fail at the handle lookup.
  EXPECT_FALSE(DeviceIoControl(device, 0x22FC04, &in, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Win32DeviceSeam, FailedDeviceOpenReportsTheHooksError) {
  EXPECT_EQ(CreateFileW(u"\\\\?\\fake#gone", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
}

TEST_F(Win32DeviceSeam, ObjectOutlivesItsHandleWhileInUse) {
  HANDLE device = CreateFileA("\\\\?\\fake#device", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The lookup result shares ownership with the handle table, so closing the handle drops one of
  // two owners.
  auto inUse = standin::lookupHandle(device);
  const int destructionsBefore = destructions;
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(destructions, destructionsBefore);  // a running call still holds it
  inUse.reset();
  EXPECT_EQ(destructions, destructionsBefore + 1);
}

TEST(Win32DeviceIoControlOnOtherHandles, EventHandleRefusesRequests) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Starting at 7 shows that the failing call itself writes the 0 expected below.
  DWORD returned = 7;
  EXPECT_FALSE(DeviceIoControl(event, 0x22FC04, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(returned, 0u);
  CloseHandle(event);
}

}  // namespace
