// Two processes write the baselines of different relays of one module, one holding its session,
// the other opening a session for each write: every write changes its own relays only, the held
// session reads the other's later writes, and a new process and the module after a device-host
// restart read each writer's last write. A session that a reset made invalid gets the reset's
// code from a baseline read as from any other request.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "reader_lines.h"
#include "zr9test/child_process.h"

namespace e2e {
namespace {

using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kHeldRelays = "K10,K11";
constexpr const char* kPerWriteRelays = "K20,K21";
constexpr std::int32_t kSessionInvalidated = code(0xBFFA9179u);

// The values of a writer's generation g; resistances just above whole milliohms, which is what the
// map stores.
Baselines generation(std::uint32_t writer, std::uint32_t g) {
  const auto ohms = [&](std::uint32_t milliohms) { return (milliohms + 10 * g + 0.4) / 1000.0; };
  return {static_cast<float>(writer * 10 + g),
          {writer * 1000 + g, writer * 1000 + 100 + g},
          {ohms(writer * 100), ohms(writer * 100 + 50)}};
}

std::int32_t write(std::uint64_t session, const char* relays, const Baselines& b) {
  const std::vector<std::uint32_t> contacts(b.counts.size(), 0);
  return qozr9_writeResistanceBaselines(session, relays, contacts.data(), b.temperature, b.counts.data(), b.ohms.data(),
                                        nullptr);
}

// Writer 1 keeps one session: 'w' writes its next generation of K10,K11 and reports the code, 'r'
// reports the line of K20,K21 as its session reads them, 'x' closes. Its argument: the path.
const ChildBody kHeldWriter("BaselineWriters.held", [](const ChildLink& link) {
  std::uint64_t session = 0;
  if (qozr9_openSession(link.argument(0).c_str(), &session, nullptr) != 0) {
    std::fprintf(stderr, "open: %s\n", lastError().c_str());
    return 1;
  }
  std::uint32_t g = 0;
  for (int command = link.awaitByte(); command == 'w' || command == 'r'; command = link.awaitByte()) {
    if (command == 'w') {
      link.reportLine(std::to_string(write(session, kHeldRelays, generation(1, ++g))));
    } else {
      Baselines b;
      const std::int32_t code = readBaselines(session, kPerWriteRelays, 2, b);
      link.reportLine(baselinesLine(code, b));
    }
  }
  return qozr9_closeSession(session, nullptr) == 0 ? 0 : 1;
});

// Writer 2 opens a session for each 'w', writes its next generation of K20,K21, closes and
// reports the code; 'x' ends. Its argument: the path.
const ChildBody kPerWriteWriter("BaselineWriters.perWrite", [](const ChildLink& link) {
  std::uint32_t g = 0;
  while (link.awaitByte() == 'w') {
    std::uint64_t session = 0;
    std::int32_t code = qozr9_openSession(link.argument(0).c_str(), &session, nullptr);
    if (code == 0) code = write(session, kPerWriteRelays, generation(2, ++g));
    if (session != 0 && qozr9_closeSession(session, nullptr) != 0 && code == 0) code = -1;
    link.reportLine(std::to_string(code));
  }
  return 0;
});

TEST(BaselineWriters, EachWriterKeepsTheOthersRelaysAndEveryReaderSeesBothLastWrites) {
  const ModuleSpec module{"TK21", 2, "B2A1", "", "", "", ""};
  ModuleHost host({module});
  const std::string path = host.path(module.slot);
  ASSERT_EQ(qozr9_sessionless_reset(path.c_str(), kTopology, nullptr), 0) << lastError();

  ChildProcess held(kHeldWriter, {path});
  ChildProcess perWrite(kPerWriteWriter, {path});
  constexpr std::uint32_t kRounds = 3;
  for (std::uint32_t g = 1; g <= kRounds; ++g) {
    SCOPED_TRACE(g);
    held.send('w');
    EXPECT_EQ(held.nextLine(), "0");
    perWrite.send('w');
    EXPECT_EQ(perWrite.nextLine(), "0");
    held.send('r');
    EXPECT_EQ(held.nextLine(), baselinesLine(0, generation(2, g))) << "the held session reads the other's later write";
  }
  held.send('w');  // after the other's last write: it must keep that write
  EXPECT_EQ(held.nextLine(), "0");
  held.send('x');
  perWrite.send('x');
  EXPECT_EQ(held.wait(), 0);
  EXPECT_EQ(perWrite.wait(), 0);

  const Baselines heldLast = generation(1, kRounds + 1), perWriteLast = generation(2, kRounds);
  const Baselines both{heldLast.temperature,
                       {heldLast.counts[0], heldLast.counts[1], perWriteLast.counts[0], perWriteLast.counts[1]},
                       {heldLast.ohms[0], heldLast.ohms[1], perWriteLast.ohms[0], perWriteLast.ohms[1]}};
  const std::string relays = std::string(kHeldRelays) + "," + kPerWriteRelays;
  const std::vector<std::string> expected = {"selftest 0", "stored 0 1", baselinesLine(0, both), "exit 0"};
  EXPECT_EQ(readerLines(BASELINE_READER, path, relays.c_str(), true), expected) << "a new process";

  EXPECT_EQ(host.restart(), 0) << "the device host reported a leak";
  const std::string again = host.path(module.slot);
  EXPECT_EQ(qozr9_sessionless_reset(again.c_str(), kTopology, nullptr), 0) << lastError();
  EXPECT_EQ(readerLines(BASELINE_READER, again, relays.c_str(), true), expected)
      << "the module after a device-host restart";
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

TEST(BaselineWriters, ASessionAResetMadeInvalidGetsTheResetsCodeFromABaselineRead) {
  const ModuleSpec module{"TK21", 2, "B2A2", "", "", "", ""};
  ModuleHost host({module});
  const std::string path = host.path(module.slot);
  const std::uint64_t session = resetAndOpen(path, kTopology);
  Baselines b;
  ASSERT_EQ(readBaselines(session, kHeldRelays, 2, b), 0) << lastError(session);

  // The reset comes through another handle; it re-attaches only its own.
  ASSERT_EQ(qozr9_sessionless_reset(path.c_str(), kTopology, nullptr), 0) << lastError();
  EXPECT_EQ(readBaselines(session, kHeldRelays, 2, b), kSessionInvalidated) << lastError(session);
  EXPECT_EQ(write(session, kHeldRelays, generation(1, 1)), kSessionInvalidated) << lastError(session);
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
