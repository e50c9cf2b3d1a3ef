// A client process of the test's own: body runs in a forked child with two pipes to the test
// (the child reports bytes and lines, the test sends bytes); the child's exit status is body's
// result, so failed checks in the child show as a non-zero status.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace e2e {

class ChildLink {
 public:
  ChildLink(int toTest, int fromTest) : toTest_(toTest), fromTest_(fromTest) {}
  void report(char byte) const { (void)!::write(toTest_, &byte, 1); }
  void reportLine(const std::string& line) const {
    const std::string text = line + "\n";
    (void)!::write(toTest_, text.data(), text.size());
  }
  // The next byte the test sends; -1 when the test has gone.
  int awaitByte() const {
    char byte = 0;
    return ::read(fromTest_, &byte, 1) == 1 ? byte : -1;
  }

 private:
  int toTest_;
  int fromTest_;
};

class ChildProcess {
 public:
  template <class Body>
  explicit ChildProcess(Body body) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      const int result = body(ChildLink(up[1], down[0]));
      ::_exit(result);
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }
  ~ChildProcess() {
    kill();
    ::close(fromChild_);
    ::close(toChild_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next byte the child reports, or -1 when none comes within timeoutMs.
  int next(int timeoutMs = 10000) {
    pollfd ready = {fromChild_, POLLIN, 0};
    char byte = 0;
    if (::poll(&ready, 1, timeoutMs) <= 0 || ::read(fromChild_, &byte, 1) != 1) return -1;
    return byte;
  }
  std::string nextLine(int timeoutMs = 10000) {
    std::string line;
    for (int c = next(timeoutMs); c >= 0 && c != '\n'; c = next(timeoutMs)) line += static_cast<char>(c);
    return line;
  }
  void send(char byte) { (void)!::write(toChild_, &byte, 1); }
  // The child's exit status; -1 when it did not exit normally.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

}  // namespace e2e
