// A baseline write that the module's flash fails (a fault knob makes the timing chip's flash fail
// an erase or a program part-way through the map) reports its code and costs no stored data: the
// writer's session, another process, the self test and the module after a device-host restart all
// find the previous baselines with a good checksum.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"

extern char** environ;

namespace e2e {
namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kRelays = "K0,K1,K2,K40";
constexpr std::int32_t kFlashTimedOut = code(0xBFFA509Du);
const ModuleSpec kModule{"TK21", 2, "F64A", "", "", "", ""};

// Resistances just above whole milliohms, which is what the map stores.
Baselines written(int generation) {
  const auto g = static_cast<std::uint32_t>(generation);
  const auto ohms = [g](std::uint32_t milliohms) { return (milliohms + g + 0.4) / 1000.0; };
  return {20.0f + static_cast<float>(generation), {7 + g, 80000 + g, 9 + g, 100 + g},
          {ohms(100), ohms(1234), ohms(50), ohms(2500)}};
}

// "baselines CODE TEMPERATURE COUNT OHMS ..." as the reader prints it.
std::string line(std::int32_t code, const Baselines& b) {
  char text[64];
  std::snprintf(text, sizeof text, "baselines %d %g", code, static_cast<double>(b.temperature));
  std::string result = text;
  for (std::size_t i = 0; i < b.counts.size(); ++i) {
    std::snprintf(text, sizeof text, " %u %.3f", b.counts[i], b.ohms[i]);
    result += text;
  }
  return result;
}

std::int32_t write(std::uint64_t session, const Baselines& b) {
  const std::vector<std::uint32_t> contacts(b.counts.size(), 0);
  return qozr9_writeResistanceBaselines(session, kRelays, contacts.data(), b.temperature, b.counts.data(),
                                        b.ohms.data(), nullptr);
}

std::string read(std::uint64_t session) {
  Baselines b;
  const std::int32_t code = readBaselines(session, kRelays, 4, b);
  return line(code, b);
}

// The lines of a fresh reader process (baseline_reader.cpp), which it must end by itself.
std::vector<std::string> readerLines(const std::string& path, bool session) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<const char*> argv = {BASELINE_READER, path.c_str(), kRelays};
  if (session) argv.push_back("--session");
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, BASELINE_READER, &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = -1;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string l; std::getline(stream, l);) lines.push_back(l);
  lines.push_back(WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "no exit");
  return lines;
}

TEST(FailedFlashWrite, ABaselineWriteTheFlashFailsKeepsThePreviousBaselinesForEveryReader) {
  ModuleHost host({kModule});
  const std::string path = host.path(kModule.slot);
  // The baseline map spans four sectors: the last one's erase fails, then a program in the third.
  const char* const knobs[] = {"spi-fail=erase:4", "spi-fail=program:9000"};
  int generation = 0;
  for (const char* knob : knobs) {
    SCOPED_TRACE(knob);
    const Baselines good = written(++generation);
    std::uint64_t session = resetAndOpen(path, kTopology);
    ASSERT_EQ(write(session, good), 0) << lastError(session);
    bool ok = false;
    EXPECT_EQ(host.process().control("faults " + kModule.serial + " " + knob, &ok), "faults set: " + std::string(knob));
    ASSERT_TRUE(ok);
    EXPECT_EQ(write(session, written(100)), kFlashTimedOut) << "the write reports the flash's failure";
    EXPECT_EQ(read(session), line(0, good)) << "the writer's own session";
    EXPECT_EQ(readerLines(path, false), (std::vector<std::string>{"selftest 0", "stored 0 1", "exit 0"}))
        << "another process, while the writer's session is open";
    EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
    EXPECT_EQ(readerLines(path, true),
              (std::vector<std::string>{"selftest 0", "stored 0 1", line(0, good), "exit 0"}))
        << "a session of another process";
  }

  EXPECT_EQ(host.restart(), 0) << "the device host reported a leak";
  const std::string again = host.path(kModule.slot);
  EXPECT_EQ(qozr9_sessionless_reset(again.c_str(), kTopology, nullptr), 0) << lastError();
  EXPECT_EQ(readerLines(again, true),
            (std::vector<std::string>{"selftest 0", "stored 0 1", line(0, written(generation)), "exit 0"}))
      << "the module after a device-host restart";
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
