// Two writers of resistance baselines on one TK21 module in the device host, for a while, beside
// busy loops (one per processor by default): one process keeps its session and writes the
// baselines of K10,K11 over and over, the other opens a session for each write of K20,K21. Every
// write must succeed and read back in the writer's session; the writer that opens a session per
// write also finds its previous write in each new session. Afterwards a new process, and a new
// process after a device-host restart, must read each writer's last write with a good checksum and
// pass the module's self test. Prints what it saw and exits 1 on any failure.
//
// usage: flash_baseline_stress [--seconds N] [--loops-per-processor N]
// (The program also runs itself as a busy loop, "--spin", as a writer, "--writer", and as the
// reading process, "--check".)
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qozr9/qozr9.h"
#include "zr9bench/device_host.h"
#include "zr9test/run_root.h"
#include "zr9test/topology_install.h"

extern char** environ;

namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr std::size_t kRelayCount = 2;

// The two writers: which relays each writes, and whether it keeps one session for all its writes.
struct Writer {
  const char* name;
  const char* relays;
  bool holdsSession;
  std::uint32_t id;
};
constexpr Writer kWriters[] = {{"held", "K10,K11", true, 1}, {"per-write", "K20,K21", false, 2}};

struct Baselines {
  std::uint32_t counts[kRelayCount] = {};
  std::uint32_t milliohms[kRelayCount] = {};
  bool operator==(const Baselines&) const = default;
};

// The values of a writer's write: every field changes from one write to the next, and the two
// writers never write the same values. (The temperature is shared by the writers: the last write
// sets it, so it is written but not compared.)
Baselines generation(const Writer& w, std::uint32_t g) {
  Baselines b;
  for (std::uint32_t i = 0; i < kRelayCount; ++i) {
    b.counts[i] = w.id * 1'000'000'000u + g * 10 + i;
    b.milliohms[i] = 40 + (w.id * 30000 + g * 7 + i * 13) % 60000;
  }
  return b;
}

std::int32_t write(std::uint64_t session, const Writer& w, std::uint32_t g) {
  const Baselines b = generation(w, g);
  std::uint32_t contacts[kRelayCount] = {};
  double ohms[kRelayCount];
  // Just above whole milliohms, which is what the map stores.
  for (std::size_t i = 0; i < kRelayCount; ++i) ohms[i] = (b.milliohms[i] + 0.4) / 1000.0;
  const float temperature = 20.0f + static_cast<float>(g % 64);
  return qozr9_writeResistanceBaselines(session, w.relays, contacts, temperature, b.counts, ohms, nullptr);
}

std::int32_t read(std::uint64_t session, const Writer& w, Baselines& b) {
  std::uint32_t contacts[kRelayCount] = {};
  double ohms[kRelayCount] = {};
  float temperature = 0;
  const std::int32_t code =
      qozr9_readResistanceBaselines(session, w.relays, contacts, &temperature, b.counts, ohms, nullptr);
  for (std::size_t i = 0; i < kRelayCount; ++i) b.milliohms[i] = static_cast<std::uint32_t>(ohms[i] * 1000.0 + 0.5);
  return code;
}

std::string text(const Baselines& b) {
  std::string t;
  for (std::size_t i = 0; i < kRelayCount; ++i) {
    t += (i == 0 ? "" : " ") + std::to_string(b.counts[i]) + "/" + std::to_string(b.milliohms[i]);
  }
  return t;
}

std::string hex(std::int32_t code) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%08X", static_cast<std::uint32_t>(code));
  return t;
}

// --spin: a busy loop that ends with its parent.
[[noreturn]] void spin() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  volatile std::uint64_t n = 0;
  for (;;) {
    const std::uint64_t next = n + 1;
    n = next;
  }
}

// --writer NAME PATH SECONDS: writes for that long, then prints what it saw and, last, "last G":
// the generation of its last good write (0: none).
int runWriter(const Writer& w, const std::string& path, long seconds) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::uint64_t held = 0;
  if (w.holdsSession && qozr9_openSession(path.c_str(), &held, nullptr) < 0) {
    std::printf("writer %s: no session\nlast 0\n", w.name);
    return 1;
  }
  std::uint32_t last = 0;  // the generation the flash holds for this writer (0: the factory's)
  std::uint64_t writes = 0, failed = 0, wrongReads = 0, lostBetweenSessions = 0, noSession = 0;
  std::map<std::int32_t, std::uint64_t> failures;
  double slowest = 0;
  const auto report = [&](const char* when, std::uint32_t g, std::int32_t code, const Baselines& back) {
    if (wrongReads + lostBetweenSessions <= 5) {
      std::printf("  writer %s, %s %u: %s %s\n", w.name, when, g, hex(code).c_str(), text(back).c_str());
    }
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (std::uint32_t g = 1; std::chrono::steady_clock::now() < end; ++g) {
    std::uint64_t session = held;
    if (!w.holdsSession && qozr9_openSession(path.c_str(), &session, nullptr) < 0) {
      ++noSession;
      continue;
    }
    // A new session finds this writer's previous write, whatever the other wrote since.
    if (!w.holdsSession && last != 0) {
      Baselines before;
      const std::int32_t code = read(session, w, before);
      if (code != 0 || !(before == generation(w, last))) {
        ++lostBetweenSessions;
        report("before write", g, code, before);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t code = write(session, w, g);
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++writes;
    if (code != 0) {
      ++failed;
      ++failures[code];
    } else {
      last = g;
    }
    Baselines back;
    const std::int32_t readCode = read(session, w, back);
    if (readCode != 0 || (last != 0 && !(back == generation(w, last)))) {
      ++wrongReads;
      report("read back after write", g, readCode, back);
    }
    if (!w.holdsSession) qozr9_closeSession(session, nullptr);
  }
  if (w.holdsSession) qozr9_closeSession(held, nullptr);

  std::printf("writer %s (%s): writes %llu, failed %llu, wrong read-backs %llu, previous write lost %llu, "
              "sessions refused %llu, slowest write %.3f s\n",
              w.name, w.relays, static_cast<unsigned long long>(writes), static_cast<unsigned long long>(failed),
              static_cast<unsigned long long>(wrongReads), static_cast<unsigned long long>(lostBetweenSessions),
              static_cast<unsigned long long>(noSession), slowest);
  for (const auto& [failure, count] : failures) {
    std::printf("  failed with %s: %llu\n", hex(failure).c_str(), static_cast<unsigned long long>(count));
  }
  std::printf("last %u\n", last);
  const bool good = failed == 0 && wrongReads == 0 && lostBetweenSessions == 0 && noSession == 0 && last != 0;
  return good ? 0 : 1;
}

// --check PATH LAST1 LAST2: a process of its own reads each writer's baselines and runs the self test.
int check(const std::string& path, const std::uint32_t (&expected)[2]) {
  const std::int32_t selfTest = qozr9_sessionless_selfTest(path.c_str(), nullptr);
  std::uint64_t session = 0;
  const std::int32_t opened = qozr9_openSession(path.c_str(), &session, nullptr);
  bool good = selfTest == 0 && opened >= 0;
  std::printf("  self test %s, session %s\n", hex(selfTest).c_str(), hex(opened).c_str());
  for (std::size_t i = 0; i < 2 && opened >= 0; ++i) {
    const Writer& w = kWriters[i];
    Baselines b;
    const std::int32_t code = read(session, w, b);
    const bool last = code == 0 && b == generation(w, expected[i]);
    std::printf("  writer %s's baselines %s: %s (%s)\n", w.name, hex(code).c_str(),
                last ? "its last write" : "NOT its last write", text(b).c_str());
    good = good && last;
  }
  if (opened >= 0) qozr9_closeSession(session, nullptr);
  return good ? 0 : 1;
}

// Starts this program with the arguments; with output set, its standard output goes to a pipe
// whose reading end is stored there.
pid_t spawnSelf(const char* self, const std::vector<std::string>& arguments, int* output = nullptr) {
  std::vector<std::string> all = {self};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (output != nullptr && ::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    ::close(fds[1]);
    *output = fds[0];
  }
  return spawned == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// All a writer printed; its last line names its last good generation.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  if (fd >= 0) ::close(fd);
  return out;
}

std::uint32_t lastGeneration(const std::string& out) {
  const std::size_t at = out.rfind("last ");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::strtoul(out.c_str() + at + 5, nullptr, 10));
}

std::string startedHost(std::unique_ptr<zr9bench::DeviceHost>& host) {
  host = std::make_unique<zr9bench::DeviceHost>(QOZR9_DRIVER, "model=TK21,chassis=1,slot=2,serial=5E21");
  std::string path = host->path();
  if (!path.empty() && qozr9_sessionless_reset(path.c_str(), kTopology, nullptr) < 0) path.clear();
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argv[0];
  if (argc == 2 && std::strcmp(argv[1], "--spin") == 0) spin();
  if (argc == 5 && std::strcmp(argv[1], "--writer") == 0) {
    for (const Writer& w : kWriters) {
      if (std::strcmp(argv[2], w.name) == 0) return runWriter(w, argv[3], std::strtol(argv[4], nullptr, 10));
    }
    return 2;
  }
  if (argc == 5 && std::strcmp(argv[1], "--check") == 0) {
    const std::uint32_t expected[2] = {static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                       static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))};
    return check(argv[2], expected);
  }
  long seconds = 60, loopsPerProcessor = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--loops-per-processor") == 0) loopsPerProcessor = std::strtol(argv[i + 1], nullptr, 10);
  }
  if (argc % 2 == 0 || seconds <= 0 || loopsPerProcessor < 0) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--loops-per-processor N]\n", self);
    return 2;
  }

  zr9test::RunRoot root("zr9-flash-stress", true);
  if (!root.made()) return 1;
  zr9test::installTopologyData();
  std::unique_ptr<zr9bench::DeviceHost> host;
  std::string path = startedHost(host);
  if (path.empty()) {
    std::fprintf(stderr, "the device host or its module did not come up\n");
    return 1;
  }

  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  std::vector<pid_t> loops;
  for (long i = 0; i < loopsPerProcessor * static_cast<long>(processors); ++i) {
    loops.push_back(spawnSelf(self, {"--spin"}));
  }
  std::printf("two writers on one module for %ld s beside %zu busy loops (%u processors)\n", seconds, loops.size(),
              processors);
  std::fflush(stdout);

  pid_t writers[2] = {-1, -1};
  int outputs[2] = {-1, -1};
  for (std::size_t i = 0; i < 2; ++i) {
    writers[i] = spawnSelf(self, {"--writer", kWriters[i].name, path, std::to_string(seconds)}, &outputs[i]);
  }
  bool good = true;
  std::uint32_t last[2] = {};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string out = drain(outputs[i]);
    std::fputs(out.c_str(), stdout);
    last[i] = lastGeneration(out);
    good = waitFor(writers[i]) == 0 && good;
  }
  for (const pid_t pid : loops) {
    if (pid > 0) kill(pid, SIGKILL);
  }
  for (const pid_t pid : loops) waitFor(pid);

  const std::vector<std::string> lasts = {std::to_string(last[0]), std::to_string(last[1])};
  std::printf("a new process:\n");
  std::fflush(stdout);
  good = waitFor(spawnSelf(self, {"--check", path, lasts[0], lasts[1]})) == 0 && good;
  host.reset();  // stopped, its module's flash file stays on the machine root
  path = startedHost(host);
  std::printf("a new process after a device-host restart:\n");
  std::fflush(stdout);
  good = !path.empty() && waitFor(spawnSelf(self, {"--check", path, lasts[0], lasts[1]})) == 0 && good;
  std::printf("%s\n", good ? "PASS" : "FAIL");
  return good ? 0 : 1;
}
