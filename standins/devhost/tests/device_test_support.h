// A device host of the test process's own, and small helpers over the Win32 device calls.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace devhost_test {

// A host owns what it adds to the machine root: its log lines and the module folders (flash
// files) that appear while it lives, which go with it, so no later host of the test program
// starts on a flash another one wrote.
class HostProcess {
 public:
  // Starts devhost on the test's machine root with the test driver and the given modules, and
  // waits until every module's interface is published (or the host ended).
  // readySeconds bounds that wait.
  explicit HostProcess(const std::vector<std::string>& modules, const std::vector<std::string>& arguments = {},
                       int readySeconds = 60);
  ~HostProcess();  // stops the host if it still runs
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Sends a control command; answers its output, with ok = exit status 0.
  std::string control(const std::string& command, bool* ok = nullptr) const;
  // Waits until the host has this many client requests asleep in a wait of the driver's (a waiter
  // blocked on the resource lock); false when it does not within `seconds`.
  bool awaitWaitingRequests(int count, int seconds = 60) const;
  // Stops the host and answers its exit status (0: no leaks).
  int stop();
  // The log lines this host wrote (the machine's log also holds those of hosts before it).
  std::string log() const;
  pid_t pid() const { return pid_; }
  // Kills the host as a crash would (no cleanup) and reaps it.
  void kill();
  // Waits for the host to end by itself; answers its exit status.
  int waitExit();
  // For a restart on the same root: this host gives up its module folders (answering the ones
  // that were there before it) and the next host takes them with ownModuleFoldersSince.
  std::set<std::filesystem::path> keepModuleFolders();
  void ownModuleFoldersSince(std::set<std::filesystem::path> before) { foldersBefore_ = std::move(before); }

 private:
  void removeOwnModuleFolders() const;

  pid_t pid_ = -1;
  std::uintmax_t logStart_ = 0;
  std::set<std::filesystem::path> foldersBefore_;
};

// Runs a control command on the test's machine root, whether or not a host of the test's own
// runs there; answers what it wrote to its standard output and error, with ok = exit status 0.
std::string runControl(const std::string& command, bool* ok = nullptr);

// The interface paths SetupAPI lists for the modules' interface class, in enumeration order.
std::vector<std::string> interfacePaths();
GUID interfaceClass();
HANDLE openDevice(const std::string& path);

// Waits until the condition holds or `seconds` passed (a bound for what never happens, not a pace:
// the wait ends when the condition holds, so a loaded machine gets a generous default).
template <typename Condition>
bool eventually(Condition condition, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    Sleep(10);
  }
  return true;
}

}  // namespace devhost_test
