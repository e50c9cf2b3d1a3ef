// A baseline write that the module's flash fails (a fault knob makes the timing chip's flash fail
// an erase or a program part-way through the map) reports its code and costs no stored data: the
// writer's session, another process, the self test and the module after a device-host restart all
// find the previous baselines with a good checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseline_reader_process.h"
#include "client_calls.h"
#include "module_host.h"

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

std::int32_t write(std::uint64_t session, const Baselines& b) {
  const std::vector<std::uint32_t> contacts(b.counts.size(), 0);
  return qozr9_writeResistanceBaselines(session, kRelays, contacts.data(), b.temperature, b.counts.data(),
                                        b.ohms.data(), nullptr);
}

std::string read(std::uint64_t session) {
  Baselines b;
  const std::int32_t code = readBaselines(session, kRelays, 4, b);
  return baselineLine(code, b);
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
    EXPECT_EQ(read(session), baselineLine(0, good)) << "the writer's own session";
    EXPECT_EQ(readerLines(path, kRelays, false), (std::vector<std::string>{"selftest 0", "stored 0 1", "exit 0"}))
        << "another process, while the writer's session is open";
    EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
    EXPECT_EQ(readerLines(path, kRelays, true),
              (std::vector<std::string>{"selftest 0", "stored 0 1", baselineLine(0, good), "exit 0"}))
        << "a session of another process";
  }

  EXPECT_EQ(host.restart(), 0) << "the device host reported a leak";
  const std::string again = host.path(kModule.slot);
  EXPECT_EQ(qozr9_sessionless_reset(again.c_str(), kTopology, nullptr), 0) << lastError();
  EXPECT_EQ(readerLines(again, kRelays, true),
            (std::vector<std::string>{"selftest 0", "stored 0 1", baselineLine(0, written(generation)), "exit 0"}))
      << "the module after a device-host restart";
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
