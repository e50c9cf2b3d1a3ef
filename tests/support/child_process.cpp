/*
 * Runs a named function of a test in a second process started from the same test program.
 * ChildBody objects register their functions during static initialisation; ChildProcess spawns the
 * program with the body's name, machine root and arguments in environment variables and one end of
 * a socket pair as descriptor 3. In the child those variables cause a single extra test to be
 * registered, and the filter runs only that one. Parent and child then talk in single bytes or
 * lines over the socket, and the body's result decides whether the child's test passes.
 */
#include "zr9test/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace zr9test {
namespace {

// The child's end of the connection, where the spawn puts it.
constexpr int kChildSocket = 3;
constexpr const char* kVariablePrefix = "ZR9_CHILD_";
constexpr const char* kSuiteName = "ZR9ChildProcess";
constexpr const char* kTestName = "Body";

// Built on first use, because ChildBody objects in other source files may register before this
// file's own statics are set up. It is never destroyed, so no exit order can invalidate it.
std::map<std::string, ChildBodyFunction>& bodies() {
  static auto* registered = new std::map<std::string, ChildBodyFunction>();
  return *registered;
}

// What the test that started this process asked of it; empty in a test's own run.
struct ChildRequest {
  std::string body;
  std::string root;
  std::vector<std::string> arguments;
};

std::string takeVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Copied before the variable is removed, as the pointer from getenv need not stay valid after
  // that.
  std::string text = value != nullptr ? value : "";
  ::unsetenv(name.c_str());  // nothing this child starts takes it for its own
  return text;
}

const ChildRequest& request() {
  // Reading removes the variables, so the answer is kept: a second reading would find nothing. In
  // an ordinary run each text is empty and the count parses as 0.
  static const ChildRequest asked = [] {
    ChildRequest r;
    const std::string prefix = kVariablePrefix;
    r.body = takeVariable(prefix + "BODY");
    r.root = takeVariable(prefix + "ROOT");
    const unsigned long count = std::strtoul(takeVariable(prefix + "ARGUMENT_COUNT").c_str(), nullptr, 10);
    for (unsigned long i = 0; i < count; ++i) r.arguments.push_back(takeVariable(prefix + "ARGUMENT_" + std::to_string(i)));
    return r;
  }();
  return asked;
}

// Runs the requested body as the child's only test.
class BodyTest : public ::testing::Test {
 public:
  void TestBody() override {
    const ChildRequest& asked = request();
    // Looked up when the test runs and not when it is registered; by then the static ChildBody
    // objects of the whole program are in the map.
    const auto found = bodies().find(asked.body);
    ASSERT_NE(found, bodies().end()) << "no child body is named " << asked.body;
    if (!asked.root.empty()) ::setenv("STANDIN_ROOT", asked.root.c_str(), 1);
    const int result = found->second(ChildLink(kChildSocket, asked.arguments));
    EXPECT_EQ(result, 0) << "the child body " << asked.body << " answered " << result;
  }
};

// The child's standard output (the test program's own lines) goes nowhere, so that the test's
// output reads as the test's own; its failures go to its standard error.
class FailurePrinter : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::fprintf(stderr, "%s:%d: failure in the child %s (process %d):\n%s\n",
                 result.file_name() != nullptr ? result.file_name() : "?", result.line_number(), request().body.c_str(),
                 static_cast<int>(::getpid()), result.message());
  }
};

// Runs before main, early enough for the test to be registered ahead of the run. An ordinary run
// has no body name and leaves here, so its test list does not change.
[[maybe_unused]] const bool childRegistered = [] {
  if (request().body.empty()) return false;
  ::fcntl(kChildSocket, F_SETFD, FD_CLOEXEC);  // the connection is this process's alone
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailurePrinter);
  ::testing::RegisterTest(kSuiteName, kTestName, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> BodyTest* { return new BodyTest; });
  return true;
}();

std::string ownProgram() {
  char path[4096];
  // readlink adds no terminator, so the text is built from the returned length. If it fails, the
  // link itself is used as the program path.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("/proc/self/exe");
}

// The pointers refer into the strings, so texts must neither change nor go away while the result
// is in use. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

void ChildLink::report(char byte) const {
  // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
  // child. Only an interrupted call is repeated; other errors are dropped.
  while (::send(socket_, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void ChildLink::reportLine(const std::string& line) const {
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // A stream socket may accept part of the text, so each turn continues after the bytes already
    // sent.
    const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the test has gone
    sent += static_cast<std::size_t>(n);
  }
}

int ChildLink::awaitByte() const {
  char byte = 0;
  ssize_t n;
  do {
    n = ::recv(socket_, &byte, 1, 0);
  } while (n < 0 && errno == EINTR);
  // Going through unsigned char keeps the byte 0xFF at 255, distinct from the -1 for a closed or
  // failed connection.
  return n == 1 ? static_cast<unsigned char>(byte) : -1;
}

const std::string& ChildLink::argument(std::size_t index) const {
  // An index past the end needs something that outlives the call to refer to.
  static const std::string none;
  return index < arguments_.size() ? arguments_[index] : none;
}

ChildBody::ChildBody(const char* name, ChildBodyFunction function) : name_(name) {
  // emplace leaves an existing entry alone and reports false. Stopping the program at startup
  // keeps a child from running the wrong body of two with one name.
  if (!bodies().emplace(name_, function).second) {
    std::fprintf(stderr, "two child bodies are named %s\n", name);
    std::abort();
  }
}

ChildProcess::ChildProcess(const ChildBody& body, std::vector<std::string> arguments) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ADD_FAILURE() << "no connection for the child " << body.name() << ": " << std::strerror(errno);
    return;
  }
  // The child's end lies above the place the spawn moves it to, so the move never overwrites it.
  const int childEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kChildSocket + 1);
  ::close(ends[1]);
  if (childEnd < 0) {
    ::close(ends[0]);
    ADD_FAILURE() << "no connection for the child " << body.name() << ": " << std::strerror(errno);
    return;
  }

  const std::string program = ownProgram();
  // The test program may have been started with its own GoogleTest settings, which the child
  // inherits through the environment. Flags on the command line take precedence, so the body runs
  // once and writes no report over the parent's.
  std::vector<std::string> argv = {program, std::string("--gtest_filter=") + kSuiteName + "." + kTestName,
                                   "--gtest_repeat=1", "--gtest_shuffle=0", "--gtest_output=",
                                   "--gtest_break_on_failure=0", "--gtest_catch_exceptions=1"};
  std::vector<std::string> environment;
  const std::size_t prefixLength = std::strlen(kVariablePrefix);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Leaves out variables of an earlier request, so the child sees only the ones added below.
    if (std::strncmp(*entry, kVariablePrefix, prefixLength) != 0) environment.emplace_back(*entry);
  }
  const std::string prefix = kVariablePrefix;
  // Handed over under a name of its own so that the child can set STANDIN_ROOT again right before
  // its body runs. An unset root travels as an empty text, which the child ignores.
  const char* root = std::getenv("STANDIN_ROOT");
  environment.push_back(prefix + "BODY=" + body.name());
  environment.push_back(prefix + "ROOT=" + (root != nullptr ? root : ""));
  environment.push_back(prefix + "ARGUMENT_COUNT=" + std::to_string(arguments.size()));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    environment.push_back(prefix + "ARGUMENT_" + std::to_string(i) + "=" + arguments[i]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate loses the close-on-exec flag that childEnd carries, so descriptor 3 is the copy
  // that survives into the new program.
  posix_spawn_file_actions_adddup2(&actions, childEnd, kChildSocket);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildSocket + 1);  // nothing else of the test's
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child otherwise inherits the signals blocked in the spawning thread; the empty mask unblocks
  // them.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  // Taken only after both lists are complete, since a later push_back could move the strings.
  auto argumentPointers = pointers(argv);
  auto environmentPointers = pointers(environment);
  const int spawned =
      ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argumentPointers.data(), environmentPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  // posix_spawn returns the error number itself, which is why strerror gets spawned and not errno.
  // Setting pid_ to -1 makes wait() and kill() return without acting.
  if (spawned != 0) {
    pid_ = -1;
    ::close(ends[0]);
    ADD_FAILURE() << "cannot start the child " << body.name() << ": " << std::strerror(spawned);
    return;
  }
  // Set only once the child runs, so next() and send() do nothing after a failed start. This
  // process has closed its copy of the child's end, so the child's exit shows as end of stream.
  socket_ = ends[0];
}

ChildProcess::~ChildProcess() {
  kill();
  if (socket_ >= 0) ::close(socket_);
}

int ChildProcess::next(int timeoutMs) {
  if (socket_ < 0) return -1;
  // A fixed deadline keeps interrupted polls from starting the full timeout again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready = {socket_, POLLIN, 0};
    // The remaining time is held at 0 or above, because poll takes a negative timeout as waiting
    // for ever.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return -1;
    char byte = 0;
    const ssize_t n = ::recv(socket_, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? static_cast<unsigned char>(byte) : -1;
  }
}

// The timeout applies to each byte, not to the line. A timeout or a closed connection ends the
// line early, and the caller gets what had arrived, possibly nothing.
std::string ChildProcess::nextLine(int timeoutMs) {
  std::string line;
  for (int c = next(timeoutMs); c >= 0 && c != '\n'; c = next(timeoutMs)) line += static_cast<char>(c);
  return line;
}

void ChildProcess::send(char byte) {
  if (socket_ < 0) return;
  while (::send(socket_, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Blocks without a limit until the child ends. A child ended by a signal gives -1, as does a
// second call.
int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // Once reaped, the number may be given to another process, so it is forgotten and kill() cannot
  // signal a stranger.
  pid_ = -1;
  return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Collects the killed child so that it does not remain as a zombie; SIGKILL cannot be caught.
  wait();
}

}  // namespace zr9test
