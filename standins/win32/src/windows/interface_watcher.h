// Watches the device host's device database and reports every device interface that was enabled
// or disabled since the last look: one thread per watcher, woken by inotify when the host writes a
// new generation of the database or ends.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace standin::windows {

struct InterfaceChange {
  bool arrived = false;   // false: removed, surprise-removed or disabled
  std::string classGuid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  std::string path;
};

class InterfaceWatcher {
 public:
  using Listener = std::function<void(const InterfaceChange&)>;
  // Takes the first snapshot before it returns: what is enabled now is not reported.
  explicit InterfaceWatcher(Listener listener);
  ~InterfaceWatcher();  // stops and joins the thread
  InterfaceWatcher(const InterfaceWatcher&) = delete;
  InterfaceWatcher& operator=(const InterfaceWatcher&) = delete;

  bool watching() const { return watch_ >= 0; }

 private:
  using Snapshot = std::set<std::pair<std::string, std::string>>;  // class, path
  void run();
  void look(bool report);

  Listener listener_;
  Snapshot snapshot_;
  std::uint64_t generation_ = 0;
  bool hostRunning_ = false;
  int inotify_ = -1;
  int watch_ = -1;
  int stop_ = -1;  // eventfd
  std::thread thread_;
};

}  // namespace standin::windows
