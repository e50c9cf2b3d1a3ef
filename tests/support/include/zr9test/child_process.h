// A client process of a test's own, started fresh: the test program runs again (exec) with one
// registered body as its only test, so it shares none of the test process's library state,
// threads, mappings or handles, as a real second client would. The body and the test talk over
// one connection: the body reports bytes and lines and reads the bytes the test sends.
//
// A body is a function registered under a name at static initialisation (define a ChildBody at
// namespace scope); what the test passes reaches it as its link's arguments. It runs on the
// stand-in machine root the test had when it started the child, with the program's global test
// environments set up as in any run. A failed check in the body, or a body that answers non-zero,
// fails the child: its exit status is then 1 and its standard error says why. Its standard output
// (the test program's own lines) is dropped: a body writes what the test should show on its
// standard error, or reports it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zr9test {

// The child's end of its connection to the test.
class ChildLink {
 public:
  ChildLink(int socket, std::vector<std::string> arguments) : socket_(socket), arguments_(std::move(arguments)) {}
  void report(char byte) const;
  void reportLine(const std::string& line) const;
  // The next byte the test sends; -1 when the test has gone.
  int awaitByte() const;
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The argument at index; "" when the test passed fewer.
  const std::string& argument(std::size_t index) const;

 private:
  int socket_;
  std::vector<std::string> arguments_;
};

using ChildBodyFunction = int (*)(const ChildLink& link);

// Registers function under name, which must be unique in the test program (a second body of the
// same name ends the program at start-up with a message).
class ChildBody {
 public:
  ChildBody(const char* name, ChildBodyFunction function);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class ChildProcess {
 public:
  // Starts body in a new process of this test program; started() tells whether it began.
  explicit ChildProcess(const ChildBody& body, std::vector<std::string> arguments = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The next byte the child reports; -1 when the child ended without reporting one, or when none
  // comes within timeoutMs (a bound for a child that hangs, not a pace: it ends at the byte).
  int next(int timeoutMs = kPatienceMs);
  // The next line the child reports, without its '\n' (what came when it ended or timed out).
  std::string nextLine(int timeoutMs = kPatienceMs);
  void send(char byte);
  // Waits for the child to end; its exit status, -1 when it did not exit normally.
  int wait();
  void kill();

  // Long enough for a fresh process of an instrumented test program to start on a loaded machine.
  static constexpr int kPatienceMs = 120'000;

 private:
  pid_t pid_ = -1;
  int socket_ = -1;
};

}  // namespace zr9test
