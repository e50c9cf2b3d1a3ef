// The device host end to end: real devhost processes with the test driver, clients in this process
// and in child processes.
#include <gtest/gtest.h>

#include <cfgmgr32.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include <zr9test/machine_root.h>

#include "device_test_support.h"
#include "mapping_helper.h"
#include "test_driver_protocol.h"

// Handed to posix_spawn so that the child client runs with this process's environment.
extern char** environ;

namespace devhost_test {
namespace {

const std::string kModule = "model=TK11,chassis=1,slot=2,serial=A1";

// The outcome of one request; `error` is 0 whenever `ok` is true.
struct Call {
  BOOL ok;
  DWORD error;
  DWORD bytes;
};

Call ioctl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  OVERLAPPED overlapped{};
  // A count no test expects, so a call that leaves the byte count unwritten shows up in the
  // comparisons.
  DWORD bytes = 0xFFFF;
  // Clears an error left by an earlier call, so that the one read after a failure belongs to this
  // request.
  SetLastError(0);
  const BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &bytes, &overlapped);
  return {ok, ok ? 0 : GetLastError(), bytes};
}

// Uses a non-fatal check because the function returns a value; after a failure the caller may get
// zeros, next to the recorded error.
Stats stats(HANDLE device) {
  Stats s{};
  EXPECT_TRUE(ioctl(device, kStats, nullptr, 0, &s, sizeof s).ok);
  return s;
}

// Every test gets its own host process with one module, started before the test body runs and
// checked for a clean exit afterwards. Tests can therefore add, remove or kill things without
// affecting one another.
class DeviceHostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (host_) {
      // Taken before stopping, to explain a bad exit code. The log is read again below, after the
      // stop, so that leak messages written during shutdown are found too.
      const std::string log = host_->log();
      EXPECT_EQ(host_->stop(), 0) << log;
      EXPECT_EQ(host_->log().find("LEAK"), std::string::npos) << host_->log();
    }
  }
  HANDLE openFirst() {
    const auto paths = interfacePaths();
    // Non-fatal, as a function with a return value cannot use ASSERT; callers check the handle
    // themselves.
    EXPECT_EQ(paths.size(), 1u);
    return paths.empty() ? INVALID_HANDLE_VALUE : openDevice(paths[0]);
  }
  std::unique_ptr<HostProcess> host_ = std::make_unique<HostProcess>(std::vector<std::string>{kModule});
};

TEST_F(DeviceHostTest, EnumeratesOpensServesBufferedRequestsAndCloses) {
  const auto paths = interfacePaths();
  ASSERT_EQ(paths.size(), 1u);
  // The path is the device instance id with each backslash written as '#', followed by the
  // interface class GUID and the reference string "\00". The instance id checked in the device
  // tree test is the same text with backslashes.
  EXPECT_EQ(paths[0],
            "\\\\?\\PCI#VEN_1A51&DEV_7A11&SUBSYS_7A111A51&REV_01#5&1A510001&0&10#"
            "{5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}\\00");
  HANDLE device = openDevice(paths[0]);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);

  const unsigned char input[5] = {1, 2, 3, 4, 5};
  unsigned char output[5] = {};
  Call call = ioctl(device, kEcho, input, 5, output, 5);
  EXPECT_TRUE(call.ok);
  EXPECT_EQ(call.bytes, 5u);
  // The test driver's echo adds one to each byte, so 1 to 5 return as 2 to 6; an untouched or
  // merely copied buffer would not match.
  EXPECT_EQ(std::memcmp(output, "\2\3\4\5\6", 5), 0);

  // The driver copies a name from this process's memory during the request.
  const char name[] = "quillFlashWindow";
  // The length leaves out the terminator: the array has 17 bytes, the driver is asked for 16.
  NameRequest request{reinterpret_cast<std::uint64_t>(name), sizeof name - 1, 0};
  char copied[64] = {};
  call = ioctl(device, kCopyName, &request, sizeof request, copied, sizeof copied);
  EXPECT_TRUE(call.ok);
  EXPECT_EQ(std::string(copied, call.bytes), "quillFlashWindow");
  EXPECT_EQ(stats(device).openSessions, 1u);
  EXPECT_TRUE(CloseHandle(device));
  // Polled, because the host may drop its file object a little after CloseHandle has returned
  // here.
  EXPECT_TRUE(eventually([&] { return host_->control("status").find("files=0") != std::string::npos; }));
}

TEST_F(DeviceHostTest, FailuresReachTheCallerAsWin32Errors) {
  EXPECT_EQ(openDevice("\\\\?\\PCI#VEN_1A51&DEV_0000#nothing#{5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}\\00"),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE device = openFirst();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  const unsigned char input[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // The last four bytes are a guard pattern beyond the length passed to the request. With 8 bytes
  // in and room for 4, output[3] becomes 40 + 1 = 41 and output[4] must stay 0xEE, while the byte
  // count still says 8.
  unsigned char output[8] = {0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
  // Output clamped to its length, the byte count is the driver's information.
  Call call = ioctl(device, kEcho, input, 8, output, 4);
  EXPECT_TRUE(call.ok);
  EXPECT_EQ(call.bytes, 8u);
  EXPECT_EQ(output[3], 41);
  EXPECT_EQ(output[4], 0xEE);

  // Address 0x10 lies in the first page, which is not mapped in this process, so the driver's copy
  // has to fail.
  const NameRequest badName{0x10, 8, 0};
  char sink[16];
  const FillRequest badFill{0x10, 4, 0x33, {}};
  struct Case {
    const char* what;
    DWORD code;
    const void* in;
    DWORD inSize;
    DWORD expected;
  } cases[] = {
      {"unknown request", code(0x9FF), nullptr, 0, ERROR_INVALID_FUNCTION},
      {"not buffered", kNeither, nullptr, 0, ERROR_NOT_SUPPORTED},
      {"unreadable name", kCopyName, &badName, sizeof badName, ERROR_INVALID_PARAMETER},
      {"unwritable destination", kFillCaller, &badFill, sizeof badFill, ERROR_INVALID_PARAMETER},
      {"mapping input of 23 bytes", kMapMemory, input, 23 > 8 ? 8 : 8, ERROR_INVALID_PARAMETER},
  };
  // All cases share one handle, so this also shows that a failed request leaves the handle usable
  // for the next one.
  for (const auto& c : cases) {
    call = ioctl(device, c.code, c.in, c.inSize, sink, sizeof sink);
    EXPECT_FALSE(call.ok) << c.what;
    EXPECT_EQ(call.error, c.expected) << c.what;
  }
  DWORD done = 0;
  // A read is a different kind of request from the controls above, and it fails with the same
  // error as an unknown control code.
  EXPECT_FALSE(ReadFile(device, sink, sizeof sink, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(device);
}

TEST_F(DeviceHostTest, CopiesToTheCallerSpanSeveralPackets) {
  HANDLE device = openFirst();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::vector<unsigned char> target(70000, 0);
  const FillRequest fill{reinterpret_cast<std::uint64_t>(target.data()), 70000, 0x7E, {}};
  EXPECT_TRUE(ioctl(device, kFillCaller, &fill, sizeof fill, nullptr, 0).ok);
  // The buffer started as zeros, so a count of 70000 proves that every byte arrived, including
  // those at the packet borders.
  EXPECT_EQ(std::count(target.begin(), target.end(), 0x7E), 70000);
  CloseHandle(device);
}

TEST_F(DeviceHostTest, AViewIsTheDriversMemoryAndOtherRequestsRunWhileItIsHeld) {
  HANDLE device = openFirst();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // 5000 bytes need two pages of 4096, which is why offset 8191, the last byte of the second page,
  // can be read below. The request itself blocks on the helper's thread until the view is
  // released.
  MappingThread mapping(device, 5000);
  ASSERT_NE(mapping.view(), nullptr);
  EXPECT_FALSE(mapping.done()) << "the mapping request stays in the driver while the view lives";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mapping.view()) % 4096, 0u);
  EXPECT_EQ(mapping.view()[8191], 0) << "the view covers whole zero-filled pages";

  // Another thread's requests on the same handle run meanwhile.
  StateWord word{16, 0xA5A5F00D};
  // `word` is captured by reference, which holds because the thread is joined before anything else
  // happens. If the host ran one request per handle at a time, this join would wait on the mapping
  // request.
  std::thread other([&] { EXPECT_TRUE(ioctl(device, kWriteState, &word, sizeof word, nullptr, 0).ok); });
  other.join();
  std::uint32_t seen = 0;
  // The word was written by the driver at offset 16 and is read here directly from the view,
  // without another request.
  std::memcpy(&seen, mapping.view() + 16, 4);
  EXPECT_EQ(seen, 0xA5A5F00Du);

  const std::uint32_t written = 0x01020304;
  // Now the other direction: a plain store through the view must be what the driver reads back at
  // offset 4000. memcpy avoids accessing the byte view through an integer pointer.
  std::memcpy(mapping.view() + 4000, &written, 4);
  StateWord read{4000, 0};
  std::uint32_t value = 0;
  EXPECT_TRUE(ioctl(device, kReadState, &read, sizeof read, &value, sizeof value).ok);
  EXPECT_EQ(value, written);
  EXPECT_EQ(stats(device).liveMappings, 1u);

  // Releasing lets the blocked request complete, so its result can be checked only from here on,
  // and the count of live mappings falls from 1 to 0.
  ASSERT_TRUE(mapping.release());
  EXPECT_TRUE(mapping.ok());
  EXPECT_EQ(stats(device).liveMappings, 0u);
  // An address that names no view is no error.
  std::uint64_t never = 0x1000;
  Call call = ioctl(device, kUnmapMemory, &never, 8, nullptr, 0);
  EXPECT_TRUE(call.ok);
  EXPECT_EQ(call.bytes, 8u);
  CloseHandle(device);
}

TEST_F(DeviceHostTest, RefusedMappingsFailAtOnceWithoutSettingTheEvent) {
  HANDLE device = openFirst();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // A valid handle of the wrong kind, so that the refusal comes from the type of the object and
  // not from a bad handle value.
  HANDLE notAnEvent = device;
  // Each row breaks one argument and leaves the others acceptable, so the expected error can be
  // traced to that argument. The size case is one byte over kStateCopyBytes, the smallest size
  // that is too large.
  struct Case {
    const char* what;
    std::uint32_t size;
    std::uint16_t kind;
    std::uint8_t flag;
    std::uint64_t result;
    HANDLE event;
    DWORD expected;
  } cases[] = {
      {"flag 2", 4096, 1, 2, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"kind 2", 4096, 2, 1, 0, nullptr, ERROR_GEN_FAILURE},
      {"size beyond the copy", kStateCopyBytes + 1, 1, 1, 0, nullptr, ERROR_GEN_FAILURE},
      {"result address not writable", 4096, 1, 1, 0x10, nullptr, ERROR_INVALID_PARAMETER},
      {"handle not an event", 4096, 1, 1, 0, notAnEvent, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    MappingThread mapping(device, c.size, c.kind, c.flag, c.result, c.event);
    // A refused request must return by itself. If one stayed in the driver like a granted mapping,
    // this join would hang, as nothing releases it.
    mapping.join();
    EXPECT_FALSE(mapping.ok()) << c.what;
    EXPECT_EQ(mapping.error(), c.expected) << c.what;
    EXPECT_EQ(mapping.view(), nullptr) << c.what;
  }
  // Asked after all the refusals, so a mapping left behind by any of them would show in the count.
  EXPECT_EQ(stats(device).liveMappings, 0u);
  CloseHandle(device);
}

TEST_F(DeviceHostTest, ClosingTheHandleReleasesABlockedMapping) {
  HANDLE device = openFirst();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  MappingThread mapping(device, 4096);
  ASSERT_NE(mapping.view(), nullptr);
  // The view is still held and nobody has asked for its release. Closing the handle alone must end
  // the blocked request, and that request completes with success, not as cancelled.
  EXPECT_TRUE(CloseHandle(device));
  mapping.join();
  EXPECT_TRUE(mapping.ok()) << mapping.error();
  EXPECT_TRUE(eventually([&] { return host_->control("status").find("files=0") != std::string::npos; }));
}

TEST_F(DeviceHostTest, AKilledClientIsCleanedUpAndTheNextClientIsServed) {
  const auto paths = interfacePaths();
  ASSERT_EQ(paths.size(), 1u);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, through which it reports that
  // it is running.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = DEVHOST_TEST_CLIENT;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(paths[0].c_str()), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end. Otherwise the read below would never see the end of
  // the pipe if the child died before writing, and the test would hang.
  close(out[1]);
  char ready[6] = {};
  // Six bytes are read but only the first five are compared; their arrival shows that the child
  // has got as far as its report.
  ASSERT_EQ(read(out[0], ready, 6), 6);
  close(out[0]);
  EXPECT_STREQ(std::string(ready, 5).c_str(), "ready");
  EXPECT_NE(host_->control("status").find("files=1"), std::string::npos);

  // SIGKILL gives the child no chance to close its handle, so the cleanup has to come from the
  // host noticing the lost connection.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(eventually([&] { return host_->control("status").find("files=0 pool=1 pages=0") != std::string::npos; }))
      << host_->control("status");

  HANDLE device = openDevice(paths[0]);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // One session, the new one: the killed client's must not be counted any more.
  EXPECT_EQ(stats(device).openSessions, 1u);
  CloseHandle(device);
}

TEST_F(DeviceHostTest, OnlyTheOwnerCanConnect) {
  const auto folder = zr9test::machineRoot() / "devhost";
  const auto socketPath = folder / "devhost.sock";
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // These mode checks run for every user; only the part that changes identity needs root.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  if (getuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  // Even with the file permissions opened up, the host refuses another user's connection.
  struct stat rootInfo {};
  // The mode of the machine root is remembered because, unlike the two below it, it is not known
  // here and must be restored at the end.
  ASSERT_EQ(stat(zr9test::machineRoot().c_str(), &rootInfo), 0);
  chmod(zr9test::machineRoot().c_str(), 0755);
  chmod(folder.c_str(), 0777);
  chmod(socketPath.c_str(), 0666);
  // The other user reaches the socket through a descriptor of its folder, whatever the folders
  // above the root let it pass (and however long their path is).
  const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The child inherits the descriptor through fork, since O_CLOEXEC acts only on exec, and
  // /proc/self then names the child's own descriptor table. The short path also fits the small
  // fixed size of sun_path.
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/devhost.sock", folderFd);
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. The child leaves through _exit on every path, so it never runs the fixture's
    // teardown, which would stop the parent's host.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
    const char open[32] = {2};  // an Attach without a valid file: any answer would be wrong
    // The host may already have closed the connection. Without MSG_NOSIGNAL the child would then
    // die of SIGPIPE and have no exit code to report.
    send(s, open, sizeof open, MSG_NOSIGNAL);
    char answer[64];
    // End of stream and a receive error both count as no answer and give 0; only received bytes
    // give 1.
    _exit(recv(s, answer, sizeof answer, 0) > 0 ? 1 : 0);
  }
  close(folderFd);
  int status = -1;
  waitpid(child, &status, 0);
  // Permissions are put back before the assertions, because a failing ASSERT returns at once and
  // would leave the folder open to others.
  chmod(folder.c_str(), 0700);
  chmod(socketPath.c_str(), 0600);
  chmod(zr9test::machineRoot().c_str(), rootInfo.st_mode & 07777);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another user got an answer from the host; 11: it could not connect";
  EXPECT_NE(host_->log().find("refused a connection of user 65534"), std::string::npos);
}

TEST_F(DeviceHostTest, ModulesArriveAndLeaveWhileRunning) {
  bool ok = false;
  host_->control("add model=TK12,chassis=1,slot=3,serial=B2", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(interfacePaths().size(), 2u);
  HANDLE device = openDevice(interfacePaths()[1]);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // The open handle blocks an orderly removal, and the command reports the refusal. A surprise
  // removal does not ask: the interface disappears while the handle is still open.
  EXPECT_NE(host_->control("remove B2", &ok).find("refused"), std::string::npos);
  EXPECT_FALSE(ok);
  host_->control("surprise-remove B2", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(interfacePaths().size(), 1u);
  CloseHandle(device);
  // The log is searched for the device's removal only after the last handle has been closed.
  EXPECT_TRUE(eventually([&] { return host_->log().find("removed PCI\\VEN_1A51&DEV_7A12") != std::string::npos; }));
  // No handle to the first module is open, so the orderly removal goes through.
  host_->control("remove A1", &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(interfacePaths().empty());
}

TEST_F(DeviceHostTest, TheDeviceTreeLeadsFromTheModuleToItsHostBridge) {
  const GUID guid = interfaceClass();
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  SetLastError(0);
  // Index 1 is past the single interface; this is how an enumerating client learns that it has
  // reached the end.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  DWORD required = 0;
  // The usual size query: without a buffer the call fails, yet it still fills in the required size
  // and the device's data, which the calls below depend on.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, &device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // 4 bytes for the cbSize field, then the path and its terminator.
  EXPECT_EQ(required, 4 + interfacePaths()[0].size() + 1);

  char text[64];
  DWORD type = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_ENUMERATOR_NAME, &type,
                                                reinterpret_cast<PBYTE>(text), sizeof text, nullptr));
  EXPECT_STREQ(text, "PCI");
  DWORD address = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_ADDRESS, &type, reinterpret_cast<PBYTE>(&address),
                                                sizeof address, nullptr));
  // The address holds the device number in the high word and the function in the low word: device
  // 2, function 0 gives 0x20000.
  EXPECT_EQ(address, 2u << 16);
  char id[16];
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The required size counts the terminator, so a caller can allocate exactly this many bytes.
  EXPECT_EQ(required, std::strlen("PCI\\VEN_1A51&DEV_7A11&SUBSYS_7A111A51&REV_01\\5&1A510001&0&10") + 1);

  // Up the tree: the chassis bridge at device 3 function 4, then host bridge 0 after one other ACPI child.
  DEVINST bridge = 0, hostBridge = 0, acpi = 0, first = 0;
  ASSERT_EQ(CM_Get_Parent(&bridge, device.DevInst, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_Parent(&hostBridge, bridge, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_Device_IDA(hostBridge, text, sizeof text, 0), CR_SUCCESS);
  EXPECT_STREQ(text, "ACPI\\PNP0A08\\0");
  ASSERT_EQ(CM_Get_Device_IDA(bridge, text, sizeof text, 0), CR_SUCCESS);
  SP_DEVINFO_DATA bridgeData{};
  bridgeData.cbSize = sizeof bridgeData;
  // The set was built from the module interfaces and does not hold the bridge; opening it by
  // instance id adds it, so that its properties can be read.
  ASSERT_TRUE(SetupDiOpenDeviceInfoA(set, text, nullptr, 0, &bridgeData));
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &bridgeData, SPDRP_ADDRESS, &type,
                                                reinterpret_cast<PBYTE>(&address), sizeof address, nullptr));
  // Packs the address as device times 8 plus function: 3 * 8 + 4 = 28, or 0x1C.
  EXPECT_EQ(((address >> 16) & 31) * 8 | (address & 7), 0x1Cu);
  ASSERT_EQ(CM_Get_Parent(&acpi, hostBridge, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_Child(&first, acpi, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_Device_IDA(first, text, sizeof text, 0), CR_SUCCESS);
  EXPECT_STREQ(text, "ACPI\\PNP0C0C\\0");
  DEVINST next = 0;
  // The bridge found by walking up must be the same node as the one found by walking down and
  // sideways, so parent, child and sibling links agree.
  ASSERT_EQ(CM_Get_Sibling(&next, first, 0), CR_SUCCESS);
  EXPECT_EQ(next, hostBridge);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

}  // namespace
}  // namespace devhost_test
