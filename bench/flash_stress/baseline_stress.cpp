// Resistance baselines written over and over on a TK21 module in the device host, beside more busy
// loops than the machine has processors: each write must succeed and read back in the writer's
// session; afterwards a new process, and a new process after a device-host restart, must read the
// last written baselines with a good checksum and pass the module's self test. Prints what it saw
// and exits 1 on any failure.
//
// usage: flash_baseline_stress [--seconds N] [--loops-per-processor N]
// (The program also runs itself as a busy loop, "--spin", and as the reading process, "--check".)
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
constexpr const char* kRelays = "K0,K1,K2,K40";
constexpr std::size_t kRelayCount = 4;

struct Baselines {
  float temperature = 0;
  std::uint32_t counts[kRelayCount] = {};
  std::uint32_t milliohms[kRelayCount] = {};
  bool operator==(const Baselines&) const = default;
};

// The values of a write: every field changes from one write to the next.
Baselines generation(std::uint32_t g) {
  Baselines b;
  b.temperature = 20.0f + static_cast<float>(g % 64);
  for (std::uint32_t i = 0; i < kRelayCount; ++i) {
    b.counts[i] = g * 10 + i;
    b.milliohms[i] = 40 + (g * 7 + i * 13) % 60000;
  }
  return b;
}

std::int32_t write(std::uint64_t session, const Baselines& b) {
  std::uint32_t contacts[kRelayCount] = {};
  double ohms[kRelayCount];
  // Just above whole milliohms, which is what the map stores.
  for (std::size_t i = 0; i < kRelayCount; ++i) ohms[i] = (b.milliohms[i] + 0.4) / 1000.0;
  return qozr9_writeResistanceBaselines(session, kRelays, contacts, b.temperature, b.counts, ohms, nullptr);
}

std::int32_t read(std::uint64_t session, Baselines& b) {
  std::uint32_t contacts[kRelayCount] = {};
  double ohms[kRelayCount] = {};
  const std::int32_t code =
      qozr9_readResistanceBaselines(session, kRelays, contacts, &b.temperature, b.counts, ohms, nullptr);
  for (std::size_t i = 0; i < kRelayCount; ++i) b.milliohms[i] = static_cast<std::uint32_t>(ohms[i] * 1000.0 + 0.5);
  return code;
}

std::string text(const Baselines& b) {
  std::string t = std::to_string(b.temperature);
  for (std::size_t i = 0; i < kRelayCount; ++i) {
    t += " " + std::to_string(b.counts[i]) + "/" + std::to_string(b.milliohms[i]);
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

// --check PATH GENERATION: a process of its own reads the baselines and runs the self test.
int check(const std::string& path, std::uint32_t expected) {
  const std::int32_t selfTest = qozr9_sessionless_selfTest(path.c_str(), nullptr);
  std::uint64_t session = 0;
  std::int32_t code = qozr9_openSession(path.c_str(), &session, nullptr);
  Baselines b;
  if (code >= 0) {
    code = read(session, b);
    qozr9_closeSession(session, nullptr);
  }
  const bool good = selfTest == 0 && code == 0 && b == generation(expected);
  std::printf("  self test %s, baselines %s: %s (%s)\n", hex(selfTest).c_str(), hex(code).c_str(),
              good ? "the last written" : "NOT the last written", text(b).c_str());
  return good ? 0 : 1;
}

pid_t spawnSelf(const char* self, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {self};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) {
    return check(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  }
  long seconds = 60, loopsPerProcessor = 4;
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
  std::uint64_t session = 0;
  if (qozr9_openSession(path.c_str(), &session, nullptr) < 0) {
    std::fprintf(stderr, "no session\n");
    return 1;
  }

  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  std::vector<pid_t> loops;
  for (long i = 0; i < loopsPerProcessor * static_cast<long>(processors); ++i) {
    loops.push_back(spawnSelf(self, {"--spin"}));
  }
  std::printf("baselines written for %ld s beside %zu busy loops (%u processors)\n", seconds, loops.size(), processors);

  std::uint32_t last = 0;  // the generation the flash holds (0: the factory's)
  std::uint64_t writes = 0, failed = 0, wrongReads = 0;
  std::map<std::int32_t, std::uint64_t> failures;
  double slowest = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (std::uint32_t g = 1; std::chrono::steady_clock::now() < end; ++g) {
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t code = write(session, generation(g));
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++writes;
    if (code != 0) {
      ++failed;
      ++failures[code];
    } else {
      last = g;
    }
    // A failed write leaves the last good baselines; the factory's are not known here.
    Baselines back;
    const std::int32_t readCode = read(session, back);
    if (readCode != 0 || (last != 0 && !(back == generation(last)))) {
      if (wrongReads++ < 5) {
        std::printf("  read back after write %u: %s %s\n", g, hex(readCode).c_str(), text(back).c_str());
      }
    }
  }
  for (const pid_t pid : loops) {
    if (pid > 0) kill(pid, SIGKILL);
  }
  for (const pid_t pid : loops) waitFor(pid);
  qozr9_closeSession(session, nullptr);

  std::printf("writes: %llu, failed: %llu, wrong read-backs: %llu, slowest write: %.3f s\n",
              static_cast<unsigned long long>(writes), static_cast<unsigned long long>(failed),
              static_cast<unsigned long long>(wrongReads), slowest);
  for (const auto& [code, count] : failures) {
    std::printf("  failed with %s: %llu\n", hex(code).c_str(), static_cast<unsigned long long>(count));
  }
  bool good = failed == 0 && wrongReads == 0 && last != 0;
  std::printf("a new process:\n");
  std::fflush(stdout);
  good = waitFor(spawnSelf(self, {"--check", path, std::to_string(last)})) == 0 && good;
  host.reset();  // stopped, its module's flash file stays on the machine root
  path = startedHost(host);
  std::printf("a new process after a device-host restart:\n");
  std::fflush(stdout);
  good = !path.empty() && waitFor(spawnSelf(self, {"--check", path, std::to_string(last)})) == 0 && good;
  std::printf("%s\n", good ? "PASS" : "FAIL");
  return good ? 0 : 1;
}
