// The device host under hostile or unlucky clients: connection limits, silent peers, exhausted
// descriptors and threads, races between closing and removal, and the client's check of whom
// it talks to.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <standin/pxie/command_engine_fpga_side.h>
#include <standin/pxie/fault_knobs.h>
#include <standin/win32_testing.h>
#include <zr9/identity.h>
#include <zr9test/listen_as_user.h>
#include <zr9test/machine_root.h>

#include "devhost_wire.h"
#include "device_database.h"
#include "device_test_support.h"
#include "socket_address.h"

namespace devhost_test {
namespace {

namespace wire = standin::devwire;

const std::string kModule = "model=TK11,chassis=1,slot=2,serial=A1";

std::filesystem::path socketPath() { return standin::devdb::socketPath(zr9test::machineRoot()); }

// A raw connection to the host that sends nothing by itself.
int connectRaw() {
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket < 0 || standin::devdb::connectSocket(socket, socketPath()) != 0) {
    if (socket >= 0) ::close(socket);
    return -1;
  }
  return socket;
}

// What the host sends first on a connection, waiting at most five seconds; nullopt when it
// closed the connection without a word (or sent nothing in time: then timedOut is set).
std::optional<wire::Message> firstMessage(int socket, bool* timedOut = nullptr) {
  pollfd ready = {socket, POLLIN, 0};
  const int polled = ::poll(&ready, 1, 5000);
  if (timedOut) *timedOut = polled == 0;
  wire::Message message;
  if (polled <= 0 || !wire::receive(socket, message)) return std::nullopt;
  return message;
}

std::string textOf(const wire::Message& message) { return std::string(message.payload.begin(), message.payload.end()); }

// Sends a control command over a raw connection (no helper process: as fast as a client can).
std::string controlDirect(const std::string& command) {
  const int socket = connectRaw();
  if (socket < 0) return "no host";
  std::string answer = "no answer";
  wire::Message reply;
  if (wire::send(socket, wire::header(wire::Type::Control), command.data(), command.size()) &&
      wire::receive(socket, reply)) {
    answer = textOf(reply);
  }
  ::close(socket);
  return answer;
}

TEST(DeviceHostLimits, ConnectionsBeyondTheLimitAreRefusedWithTheReason) {
  HostProcess host({kModule}, {"--limits", "connections=3,silent-ms=60000"});
  const std::string path = interfacePaths().at(0);
  // Each open handle holds one connection (a control connection of the start-up may still be
  // ending: retried until it is gone).
  std::vector<HANDLE> handles;
  for (int i = 0; i < 3; ++i) {
    HANDLE device = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(eventually([&] { return (device = openDevice(path)) != INVALID_HANDLE_VALUE; }));
    handles.push_back(device);
  }
  {
    standin::DebugOutputCapture debug;
    SetLastError(0);
    EXPECT_EQ(openDevice(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 1450u);  // ERROR_NO_SYSTEM_RESOURCES
    EXPECT_NE(debug.text().find("at most 3 connections"), std::string::npos) << debug.text();
  }
  const int extra = connectRaw();
  const auto refusal = firstMessage(extra);
  ::close(extra);
  ASSERT_TRUE(refusal);
  EXPECT_LT(refusal->header.status, 0);
  EXPECT_NE(textOf(*refusal).find("serves at most 3 connections"), std::string::npos) << textOf(*refusal);

  CloseHandle(handles.back());
  handles.pop_back();
  HANDLE device = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(eventually([&] { return (device = openDevice(path)) != INVALID_HANDLE_VALUE; }));
  CloseHandle(device);
  for (HANDLE handle : handles) CloseHandle(handle);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(DeviceHostLimits, SilentConnectionsAreClosedAndFreeTheirSlot) {
  HostProcess host({kModule}, {"--limits", "connections=2,silent-ms=50"});
  const int silent = connectRaw();
  ASSERT_GE(silent, 0);
  bool timedOut = true;
  EXPECT_FALSE(firstMessage(silent, &timedOut));  // closed without an answer
  EXPECT_FALSE(timedOut);
  ::close(silent);
  EXPECT_NE(host.log().find("sent nothing"), std::string::npos) << host.log();
  EXPECT_EQ(controlDirect("status").rfind("devices=1", 0), 0u);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(DeviceHostLimits, AConnectionWithoutAThreadIsRefusedAndTheHostServesOn) {
  // The helper's first probes meet the failures (it retries until the host answers): the host
  // must refuse them, not abort, and serve the next ones.
  HostProcess host({kModule}, {"--limits", "fail-threads=2"});
  const std::string log = host.log();
  std::size_t refusals = 0;
  for (auto at = log.find("no thread to serve it"); at != std::string::npos; at = log.find("no thread", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 2u) << log;
  EXPECT_EQ(controlDirect("status").rfind("devices=1", 0), 0u);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

// CPU time (clock ticks) the process has used.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return ticks;
}

std::size_t openDescriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

TEST(DeviceHostLimits, OutOfDescriptorsTheHostBacksOffInsteadOfSpinning) {
  HostProcess host({kModule}, {"--limits", "silent-ms=60000,backoff-ms=100"});
  rlimit previous{};
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &previous), 0);
  // Room for two more connections, then every accept fails with EMFILE while clients wait.
  const rlimit tight = {openDescriptors(host.pid()) + 2, previous.rlim_max};
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<int> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(connectRaw());
  // Full: every descriptor the host may have is in use, clients still wait to be accepted.
  const bool full = eventually([&] { return openDescriptors(host.pid()) >= tight.rlim_cur; });
  const long before = cpuTicks(host.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a spinning host burns all of it
  const long used = cpuTicks(host.pid()) - before;
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, &previous, nullptr), 0);
  for (int socket : clients) ::close(socket);
  EXPECT_TRUE(full);
  EXPECT_LT(used, 15) << "ticks of 10 ms used in 500 ms";
  EXPECT_TRUE(eventually([&] { return controlDirect("status").rfind("devices=1", 0) == 0; }));
  EXPECT_EQ(host.stop(), 0) << host.log();
}

// What a program prints on its standard output, and its exit status.
std::pair<std::string, int> outputOf(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {text, -1};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  return {text, ::pclose(pipe)};
}

TEST(DeviceHostHelp, ListsTheControlCommandsModuleKeysFaultKnobsAndLimits) {
  const auto [help, status] = outputOf(std::string(DEVHOST_PROGRAM) + " --help");
  EXPECT_EQ(status, 0);
  const std::vector<std::string> commands = {"stop", "status", "add SPEC", "remove KEY", "surprise-remove KEY",
                                             "rebalance KEY", "power sleep|wake", "faults KEY KNOBS",
                                             "log KEY [COUNT]", "alert PID", "pend COUNT"};
  for (const auto& command : commands) EXPECT_NE(help.find("\n  " + command + " "), std::string::npos) << command;
  for (const char* key : {"model=", "device=", "chassis=", "slot=", "serial=", "revision=", "faults=", "quill=",
                          "fpga=", "pxi=none"}) {
    EXPECT_NE(help.find(std::string("\n  ") + key), std::string::npos) << key;
  }
  for (const auto& model : zr9::kModels) EXPECT_NE(help.find(model.name), std::string::npos) << model.name;
  std::vector<std::string> knobs = standin::pxie::ChipKnobs::names();
  for (const auto& name : standin::pxie::commandEngineKnobNames()) knobs.push_back(name);
  for (const auto& knob : knobs) {
    const bool listed = help.find(" " + knob + ",") != std::string::npos || help.find(" " + knob + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << knob;
  }
  for (const char* limit : {"connections=N", "silent-ms=N", "backoff-ms=N", "callback-ms=N", "direct-copies=0|1",
                            "fail-threads=N"}) {
    EXPECT_NE(help.find(std::string("\n  ") + limit), std::string::npos) << limit;
  }
  EXPECT_NE(help.find("[256]"), std::string::npos) << "the connection limit's default";
}

TEST(DeviceHostControl, StopAnswersBeforeTheHostEnds) {
  for (int run = 0; run < 8; ++run) {
    HostProcess host({kModule});
    bool ok = false;
    EXPECT_EQ(host.control("stop", &ok), "stopping");
    EXPECT_TRUE(ok) << "run " << run;
    EXPECT_EQ(host.waitExit(), 0) << host.log();
  }
}

TEST(DeviceHostPlugAndPlay, OneModulePerSlotAndRemovalCompletesWhateverTheOrder) {
  HostProcess host({kModule});
  bool ok = true;
  EXPECT_NE(host.control("add model=TK12,chassis=1,slot=2,serial=B2", &ok).find("already in chassis 1 slot 2"),
            std::string::npos);
  EXPECT_FALSE(ok);
  EXPECT_EQ(interfacePaths().size(), 1u);

  // A handle closes at the moment its module is surprise-removed; afterwards the slot is free
  // and the module can come back, every time.
  for (int round = 0; round < 40; ++round) {
    const auto paths = interfacePaths();
    ASSERT_EQ(paths.size(), 1u) << "round " << round;
    HANDLE device = openDevice(paths[0]);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::atomic<int> ready{0};
    std::thread closer([&] {
      ready++;
      while (ready.load() < 2) {
      }
      // Rounds sweep the close across the removal's steps.
      std::this_thread::sleep_for(std::chrono::microseconds((round % 16) * 25));
      CloseHandle(device);
    });
    ready++;
    while (ready.load() < 2) {
    }
    EXPECT_EQ(controlDirect("surprise-remove A1"), "removed") << "round " << round;
    closer.join();
    ASSERT_TRUE(eventually([] { return controlDirect("status").rfind("devices=0", 0) == 0; }))
        << "round " << round << ": " << controlDirect("status");
    EXPECT_EQ(controlDirect("remove A1"), "error: no such module: A1");
    ASSERT_EQ(controlDirect("add " + kModule).rfind("added ", 0), 0u) << "round " << round;
    ASSERT_TRUE(eventually([] { return interfacePaths().size() == 1; }));
  }
  EXPECT_EQ(host.stop(), 0) << host.log();
}

TEST(DeviceHostLiveness, ModulesOfAHostThatDiedAreNotPresent) {
  HostProcess host({kModule});
  const std::string path = interfacePaths().at(0);
  host.kill();
  EXPECT_TRUE(interfacePaths().empty());
  SetLastError(0);
  EXPECT_EQ(openDevice(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A new host on the same machine root publishes its modules again.
  HostProcess again({kModule});
  EXPECT_EQ(interfacePaths().size(), 1u);
  EXPECT_EQ(again.stop(), 0) << again.log();
}

// Whoever can write the socket's folder could put a socket of their own there; a client obeys
// its peer's memory requests, so it talks only to a host in a folder of the host's own user, and
// says that the socket may not be the host's.
TEST(DeviceHostTrust, ClientsRefuseAHostWhoseFolderOthersMayWrite) {
  HostProcess host({kModule});
  const std::string path = interfacePaths().at(0);
  const auto folder = standin::devdb::hostFolder(zr9test::machineRoot());
  for (const mode_t mode : {0777, 0720, 0702}) {
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    standin::DebugOutputCapture debug;
    SetLastError(0);
    EXPECT_EQ(openDevice(path), INVALID_HANDLE_VALUE) << std::oct << mode;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNTRUSTED_MOUNT_POINT));
    EXPECT_NE(debug.text().find("writable by other users"), std::string::npos) << debug.text();
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  HANDLE device = openDevice(path);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

// A socket at the host's place that takes connections from a peer this user may not trust: a
// host of another user (what root meets where another user runs a host on a root of their own),
// or one in a host folder that other users may write.
class UntrustedListener {
 public:
  enum class Kind { kAnotherUser, kFolderOthersMayWrite };

  explicit UntrustedListener(Kind kind) : folder_(standin::devdb::hostFolder(zr9test::machineRoot())) {
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || standin::devdb::bindSocket(listen_, socketPath()) != 0) return;
    if (kind == Kind::kAnotherUser) {
      listening_ = zr9test::listenAsUser(listen_, zr9test::kNobodyUser, 4);
    } else {
      listening_ = ::listen(listen_, 4) == 0 && ::chmod(folder_.c_str(), 0720) == 0;
    }
  }
  ~UntrustedListener() {
    if (listen_ >= 0) ::close(listen_);
    std::error_code ignored;
    std::filesystem::remove(socketPath(), ignored);
    ::chmod(folder_.c_str(), 0700);
  }
  UntrustedListener(const UntrustedListener&) = delete;
  UntrustedListener& operator=(const UntrustedListener&) = delete;

  bool ready() const { return listening_; }

  // Takes the first connection and answers how many bytes its client sent before it closed it or
  // waited for an answer (-1 when none could be taken). A client that never connected is met by
  // wakeUp's connection, which sends nothing.
  ssize_t bytesOfFirstConnection() const {
    const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return -1;
    char buffer[4096];
    const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
    ::close(connection);  // a client waiting for an answer ends here
    return received;
  }
  static void wakeUp() {
    const int socket = connectRaw();
    if (socket >= 0) ::close(socket);
  }

 private:
  std::filesystem::path folder_;
  int listen_ = -1;
  bool listening_ = false;
};

// A control command obeys the same check as a device open: it is refused with the reason, and the
// host gets nothing. Root is not exempt: it talks only to hosts of its own.
TEST(DeviceHostTrust, ControlCommandsGoOnlyToAHostThisUserMayTrust) {
  using Kind = UntrustedListener::Kind;
  struct Case {
    const char* what;
    Kind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"a host of another user", Kind::kAnotherUser, "runs as another user (65534"},
      {"a host whose folder others may write", Kind::kFolderOthersMayWrite, "is writable by other users"},
  };
  for (const Case& c : cases) {
    UntrustedListener host(c.kind);
    if (c.kind == Kind::kAnotherUser && ::geteuid() != 0) {
      std::printf("skipped (needs root to stand in for another user): %s\n", c.what);
      continue;
    }
    ASSERT_TRUE(host.ready()) << c.what;
    bool ok = true;
    auto control = std::async(std::launch::async, [&ok] {
      std::string output = runControl("status", &ok);
      UntrustedListener::wakeUp();
      return output;
    });
    const ssize_t sent = host.bytesOfFirstConnection();
    const std::string output = control.get();
    EXPECT_EQ(sent, 0) << c.what << ": the command reached the host";
    EXPECT_FALSE(ok) << c.what << ": " << output;
    EXPECT_NE(output.find("refused to send to the device host"), std::string::npos) << c.what << ": " << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << c.what << ": " << output;
  }
}

}  // namespace
}  // namespace devhost_test
