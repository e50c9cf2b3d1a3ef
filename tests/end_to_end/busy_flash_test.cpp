// A module flash that is busy or fails twice in a row costs no stored data: a read of a busy timing
// chip fails with the time-out code instead of passing the 0xFF a busy chip answers for the
// sector's bytes, a write after the chip is ready again keeps every record it did not change, and
// when a failed write cannot be put back either, another writer's pending change is still written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_files.h"
#include "module_host.h"
#include "module_proxy.h"
#include "reader_lines.h"

namespace e2e {
namespace {

using nQOAPALS100::tStatus;

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kFirstRelays = "K0,K1";
constexpr const char* kOtherRelays = "K40,K41";
constexpr std::int32_t kSpiTimedOut = code(0xBFFA509Du);
constexpr std::int32_t kModuleFlashCommandTimedOut = code(0xBFFA5085u);
const std::string kQuillWindow = "quillFlashWindow";
constexpr std::uint64_t kBaselineMap = 0x1C000, kBaselineSize = 0x4000;
constexpr std::uint64_t kReservedRecord = 0x1A000;  // no check reads it
// Busy after each program or erase until this much time passed on the module's clock (the status
// reads that would end it sooner are more than a test makes): far longer than the driver's 30-ms
// poll, so a read within it must fail.
constexpr std::chrono::microseconds kLongBusy{4'000'000};
const std::string kLongBusyKnobs = "spi-busy-reads=1000000+spi-busy-us=" + std::to_string(kLongBusy.count());

Baselines written(int generation) {
  const auto g = static_cast<std::uint32_t>(generation);
  const auto ohms = [g](std::uint32_t milliohms) { return (milliohms + g + 0.4) / 1000.0; };
  return {20.0f + static_cast<float>(generation), {7 + g, 80000 + g}, {ohms(100), ohms(1234)}};
}

// The first relays' values of generation 1 under the record's temperature, which the last write
// of any relays sets.
Baselines firstRelaysAfter(int lastGeneration) {
  Baselines kept = written(1);
  kept.temperature = written(lastGeneration).temperature;
  return kept;
}

std::int32_t write(std::uint64_t session, const char* relays, const Baselines& b) {
  const std::vector<std::uint32_t> contacts(b.counts.size(), 0);
  return qozr9_writeResistanceBaselines(session, relays, contacts.data(), b.temperature, b.counts.data(), b.ohms.data(),
                                        nullptr);
}

// A good write of other relays' baselines in a session of its own.
std::int32_t writeOtherRelays(const std::string& path, int generation) {
  std::uint64_t session = 0;
  std::int32_t result = qozr9_openSession(path.c_str(), &session, nullptr);
  if (result < 0) return result;
  result = write(session, kOtherRelays, written(generation));
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
  return result;
}

void setFaults(ModuleHost& host, const std::string& serial, const std::string& knobs) {
  bool ok = false;
  EXPECT_EQ(host.process().control("faults " + serial + " " + knobs, &ok), "faults set: " + knobs);
  EXPECT_TRUE(ok);
}

// The baseline record through the driver's window: a refresh from the flash, or a plain read that
// loads sectors the driver has not read yet.
std::int32_t readBaselineRecord(ModuleProxy& proxy, bool refresh) {
  std::vector<std::uint8_t> bytes(kBaselineSize);
  tStatus status;
  if (refresh) {
    proxy.readDeviceWindowBlock(kQuillWindow.c_str(), kQuillWindow.size(), kBaselineMap, bytes.size(), bytes.data(),
                                status);
  } else {
    proxy.readDeviceWindow(kQuillWindow.c_str(), kQuillWindow.size(), kBaselineMap, bytes.size(), bytes.data(), status);
  }
  return status.code;
}

// Until the chip answers again; each try the driver refuses takes its whole poll.
std::int32_t readOnceReady(ModuleProxy& proxy, bool refresh) {
  std::int32_t result = kSpiTimedOut;
  for (int i = 0; i < 5000 && result == kSpiTimedOut; ++i) result = readBaselineRecord(proxy, refresh);
  return result;
}

struct ReadCase {
  const char* name;
  std::string busy;
  bool refresh;     // of a record the driver has read; otherwise its first load
  bool endsItself;  // the busy time passes on its own, also without the knob
};

// One case on its module: the first relays' baselines written; the chip made busy by a write
// elsewhere that fails; the record read; the chip ready again; the other relays written. Answers
// false when the machine stalled so long that the chip may have been ready for the read.
bool runReadCase(ModuleHost& host, const ModuleSpec& module, const ReadCase& c) {
  const std::string path = host.path(module.slot);
  std::uint64_t session = resetAndOpen(path, kTopology);
  EXPECT_EQ(write(session, kFirstRelays, written(1)), 0) << lastError(session);
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
  if (!c.refresh) {
    EXPECT_EQ(qozr9_sessionless_reset(path.c_str(), kTopology, nullptr), 0) << lastError();  // the driver's copy goes
  }
  auto proxy = openModule(path);
  if (proxy == nullptr) {
    ADD_FAILURE() << "no handle on the module";
    return true;
  }
  if (c.refresh) {
    EXPECT_EQ(readBaselineRecord(*proxy, false), 0);
  }

  setFaults(host, module.serial, c.busy);
  const auto start = std::chrono::steady_clock::now();
  const std::uint8_t byte = 0x5A;
  tStatus status;
  proxy->writeDeviceWindowBlock(kQuillWindow.c_str(), kQuillWindow.size(), &byte, kReservedRecord, 1, true, status);
  EXPECT_EQ(status.code, kSpiTimedOut) << "the write that leaves the chip busy";
  const std::int32_t read = readBaselineRecord(*proxy, c.refresh);
  const bool stalled = c.endsItself && read != kSpiTimedOut && std::chrono::steady_clock::now() - start >= kLongBusy;
  if (!stalled) {
    EXPECT_EQ(read, kSpiTimedOut) << "a busy chip's bytes are not the record's";
  }

  setFaults(host, module.serial, "none");
  EXPECT_EQ(readOnceReady(*proxy, c.refresh), 0);
  if (stalled) return false;
  EXPECT_EQ(writeOtherRelays(path, 2), 0) << lastError();
  EXPECT_EQ(readerLines(BASELINE_READER, path, kFirstRelays, true),
            (std::vector<std::string>{"selftest 0", "stored 0 1", baselinesLine(0, firstRelaysAfter(2)), "exit 0"}))
      << "the first relays as they were, with a good checksum";
  return true;
}

TEST(BusyFlash, AReadOfABusyChipFailsAndALaterWriteKeepsTheRecord) {
  const ReadCase cases[] = {
      {"busy for good, refresh", "spi-busy-reads=stuck", true, false},
      {"busy for good, first load", "spi-busy-reads=stuck", false, false},
      {"busy longer than the poll, refresh", kLongBusyKnobs, true, true},
      {"busy longer than the poll, first load", kLongBusyKnobs, false, true},
  };
  std::vector<ModuleSpec> modules;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    modules.push_back({"TK21", 2 + i, "B5A" + std::to_string(i), "", "", "", ""});
  }
  ModuleHost host(modules);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    bool judged = false;
    for (int attempt = 0; attempt < 3 && !judged; ++attempt) judged = runReadCase(host, modules[i], cases[i]);
    EXPECT_TRUE(judged) << "the machine stalled past the chip's busy time on every attempt";
  }
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

// With the chip held busy through a failed write and a reader's load, then ready again: a good
// write of other relays leaves the first relays' values as they were, also after a host restart.
TEST(BusyFlash, AChipBusyThroughAFailedWriteAndAReadersLoadLosesNoBaseline) {
  const ModuleSpec module{"TK21", 2, "B5B0", "", "", "", ""};
  ModuleHost host({module});
  const std::string path = host.path(module.slot);
  const Baselines first = written(1);
  std::uint64_t session = resetAndOpen(path, kTopology);
  ASSERT_EQ(write(session, kFirstRelays, first), 0) << lastError(session);

  setFaults(host, module.serial, "spi-busy-reads=stuck");
  EXPECT_EQ(write(session, kFirstRelays, written(2)), kSpiTimedOut);
  const std::vector<std::string> duringBusy = readerLines(BASELINE_READER, path, kFirstRelays, true);
  ASSERT_EQ(duringBusy.size(), 4u);
  EXPECT_EQ(duringBusy[2], baselinesLine(0, first)) << "the reader's load while the chip is busy";
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
  setFaults(host, module.serial, "none");

  EXPECT_EQ(writeOtherRelays(path, 3), 0) << lastError();
  const std::vector<std::string> expected{"selftest 0", "stored 0 1", baselinesLine(0, firstRelaysAfter(3)), "exit 0"};
  EXPECT_EQ(readerLines(BASELINE_READER, path, kFirstRelays, true), expected);
  EXPECT_EQ(host.restart(), 0) << "the device host reported a leak";
  const std::string again = host.path(module.slot);
  EXPECT_EQ(qozr9_sessionless_reset(again.c_str(), kTopology, nullptr), 0) << lastError();
  EXPECT_EQ(readerLines(BASELINE_READER, again, kFirstRelays, true), expected) << "after a device-host restart";
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

// A block write across two sectors fails, and so does the putting back of the sector it wrote;
// another writer's field set in that sector before is still written by its own flush, with the
// map's checksum, and the failed block's bytes are the old ones.
TEST(BusyFlash, APutBackThatFailsTooKeepsAnotherWritersPendingChange) {
  struct Case {
    std::string window;
    std::string map;
    const char* file;
    std::uint64_t sector;  // the map's first sector; the block runs into the next one
    std::uint32_t field;   // an array field: its id is its offset in the map
    std::uint64_t elementSize;
    std::uint64_t stride;
    std::string fails;     // the write and its putting back
    std::string releases;  // the flash works again
    std::int32_t code;
  } const cases[] = {
      // The chip stays busy after the write's erase, for its putting back too.
      {kQuillWindow, "ManufacturingResistanceBaseline_Ver1.0.0d1", "quill-flash.bin", 0x1C000, 0x24, 2, 12,
       "spi-busy-reads=stuck", "none", kSpiTimedOut},
      // The next sector's load sticks; then the putting back of the written one fails its erase, the
      // second erase since the knob was set.
      {"fpgaFlashWindow", "RelayInitializationSequenceCustomer_Ver1.0.0d1", "fpga-flash.bin", 0x16000, 0x0C, 4, 4,
       "flash-stuck=0x17000+flash-fail=erase:2", "flash-stuck=0xFFFFFF", kModuleFlashCommandTimedOut},
  };
  const ModuleSpec module{"TK21", 2, "B5C0", "", "", "", ""};
  ModuleHost host({module});
  const std::string path = host.path(module.slot);
  auto writer = openModule(path);
  auto other = openModule(path);
  ASSERT_TRUE(writer && other);
  constexpr std::uint64_t kElement = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const auto file = ModuleHost::moduleFolder(module.serial) / c.file;
    const std::uint64_t blockStart = c.sector + 0xFF0;
    const std::vector<std::uint8_t> before = fileBytes(file, blockStart, 0x20);
    ASSERT_EQ(before.size(), 0x20u);
    const std::uint8_t value[4] = {0x34, 0x12, 0xCD, 0xAB};
    tStatus status;
    other->setStorageMapField(c.map.c_str(), c.map.size(), c.field, kElement, 1, value, c.elementSize, status);
    ASSERT_EQ(status.code, 0);

    setFaults(host, module.serial, c.fails);
    const std::vector<std::uint8_t> block(0x20, 0x5A);
    tStatus failed;
    writer->writeDeviceWindowBlock(c.window.c_str(), c.window.size(), block.data(), blockStart, block.size(), false,
                                   failed);
    EXPECT_EQ(failed.code, c.code);
    setFaults(host, module.serial, c.releases);

    other->flushStorageMap(c.map.c_str(), c.map.size(), false, status);
    EXPECT_EQ(status.code, 0);
    const std::uint64_t elementAt = c.sector + c.field + kElement * c.stride;
    EXPECT_EQ(fileBytes(file, elementAt, c.elementSize), std::vector<std::uint8_t>(value, value + c.elementSize))
        << "the other writer's change";
    EXPECT_EQ(fileBytes(file, blockStart, 0x20), before) << "the failed block";
    other->refreshStorageMap(c.map.c_str(), c.map.size(), status);
    EXPECT_TRUE(other->verifyStorageMapChecksum(c.map.c_str(), c.map.size(), status));
    EXPECT_EQ(status.code, 0);
  }
  writer.reset();
  other.reset();
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
