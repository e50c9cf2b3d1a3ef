/*
 * Reports device interfaces that appear in or vanish from the device database. A thread sleeps on
 * an inotify descriptor for the database folder and an eventfd used to stop it. When a relevant
 * file changes, it reads the database again, compares the usable interfaces with the last snapshot
 * and calls the listener for the differences. The constructor fills the first snapshot before the
 * thread starts, so the snapshot needs no lock.
 */
#include "windows/interface_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <standin/machine_root.h>

#include "devices/device_snapshot.h"

namespace standin::windows {

namespace {

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The database names its host's folder; the host's lock file closes when the host ends.
bool concernsDatabase(const char* name) {
  return std::strcmp(name, "devices.db") == 0 || std::strcmp(name, "devhost.lock") == 0;
}

}  // namespace

InterfaceWatcher::InterfaceWatcher(Listener listener) : listener_(std::move(listener)) {
  const auto root = machineRoot();
  const auto folder = devdb::hostFolder(root);
  // The host makes the same folder (mode 0700) when it starts later.
  std::error_code ignored;
  // True only when the folder was newly created, so the mode of an existing one is left as it is.
  if (std::filesystem::create_directories(folder, ignored)) ::chmod(folder.c_str(), 0700);
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ >= 0) {
    // Watching starts before the first snapshot, so a change made between the two still wakes the
    // thread.
    watch_ = ::inotify_add_watch(inotify_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE);
  }
  look(false);  // the first snapshot: nothing is reported for it
  if (inotify_ >= 0 && stop_ >= 0) thread_ = std::thread([this] { run(); });
}

InterfaceWatcher::~InterfaceWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The thread uses both descriptors and must have ended before they are closed.
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (stop_ >= 0) ::close(stop_);
}

void InterfaceWatcher::look(bool report) {
  const auto database = devices::readDatabase();
  const bool running = devdb::hostRunning(machineRoot());
  // Nothing changed without a new generation, unless the host ended (or started) meanwhile.
  if (report && database->generation == generation_ && running == hostRunning_) return;
  generation_ = database->generation;
  hostRunning_ = running;
  Snapshot now;
  for (const auto& interface : database->interfaces) {
    // An interface counts only while it is enabled and its device present, so disabling it is
    // reported as a removal.
    if (interface.enabled && database->isPresent(interface.instanceId)) now.emplace(upper(interface.classGuid), interface.path);
  }
  if (report) {
    // Removals go out before arrivals; arrivals follow the order of the database, not that of the
    // snapshot.
    for (const auto& [classGuid, path] : snapshot_) {
      if (!now.contains({classGuid, path})) listener_({false, classGuid, path});
    }
    for (const auto& interface : database->interfaces) {
      const std::pair<std::string, std::string> key{upper(interface.classGuid), interface.path};
      if (now.contains(key) && !snapshot_.contains(key)) listener_({true, key.first, key.second});
    }
  }
  snapshot_ = std::move(now);
}

void InterfaceWatcher::run() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stopping takes precedence over changes still waiting to be read.
    if (fds[0].revents != 0) return;
    bool changed = false;
    ssize_t length;
    // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
    // comparison.
    while ((length = ::read(inotify_, buffer, sizeof buffer)) > 0) {
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len > 0 && concernsDatabase(event->name)) changed = true;
        // The kernel dropped events, and one of them may have concerned the database.
        if (event->mask & IN_Q_OVERFLOW) changed = true;
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (changed) look(true);
  }
}

}  // namespace standin::windows
