// Waits for another thread or process to get where a test needs it (asleep in a blocking call,
// queued on a file lock), read from what the system shows in /proc instead of sleeping a while
// and hoping it got there.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zr9test {

// How long another thread or process may take to get somewhere on a loaded machine before a
// test gives up on it; a wait ends as soon as the state shows.
inline constexpr std::chrono::seconds kStatePatience{60};

// Polls condition until it holds; false when it does not within patience.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds patience = kStatePatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether the thread of this process (its system id) sleeps in a blocking call now: 'S' in its
// /proc state.
inline bool threadAsleep(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// The lock requests on the file that the system holds blocked now, as /proc/locks lists them
// ("->" before the kind, the file as major:minor:inode with the device in hexadecimal); -1 when
// the file is not there.
inline int blockedLockRequests(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return -1;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  int blocked = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    const std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                          std::istream_iterator<std::string>()};
    const bool waiting = std::find(fields.begin(), fields.end(), "->") != fields.end();
    if (waiting && std::find(fields.begin(), fields.end(), file) != fields.end()) ++blocked;
  }
  return blocked;
}

}  // namespace zr9test
