// The module's requests from a client process through the device host and the built driver, for
// what a libqozr9 session does not show: relay counts against moving relays, both flash windows
// down to the module's flash files, a storage map's flush, the self-test on a blank Quill flash and
// the latch a stuck command FIFO leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_files.h"
#include "module_host.h"
#include "module_proxy.h"
#include "raw_requests.h"
#include "zr9test/child_process.h"

namespace e2e {
namespace {

using nQOAPALS100::tStatus;
using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

constexpr std::int32_t kFifoTimedOut = code(0xBFFA5097u);
constexpr std::int32_t kAlreadyLocked = code(0xBFFA5010u);
constexpr std::int32_t kChecksumInvalid = code(0xBFFA9174u);
constexpr std::int32_t kWindowRange = -240029;

const ModuleSpec kPlain{"TK21", 2, "e2a1", "", "", "", ""};
const ModuleSpec kBlankQuill{"TK21", 3, "e2b1", "", "", ZR9_FACTORY_FLASH_DIR "/blank.bin", ""};
const ModuleSpec kStuckFifo{"TK21", 4, "e2c1", "fifo-stuck", "", "", ""};

// Command words of the module's engine: a relay-group word (opcode 1) drives one relay of its
// group of four and leaves the other three latches alone (code 11); a group end (opcode 2) applies
// them; a wait word (bit 28) waits its count of 100 ns.
constexpr std::uint32_t drive(std::uint32_t relay, std::uint32_t code) {
  const std::uint32_t field = relay & 3u;
  return 0x04000000u | (relay >> 2) << 8 | (0xFFu & ~(3u << (2 * field))) | code << (2 * field);
}
constexpr std::uint32_t kClose = 1, kOpen = 2;
constexpr std::uint32_t kGroupEnd = 0x08000000u;
constexpr std::uint32_t kShortWait = 0x10000001u;

// One host for the suite: a plain module, one started on a blank Quill flash, one whose command
// engine consumes nothing.
class ModuleRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new ModuleHost({kPlain, kBlankQuill, kStuckFifo}); }
  static void TearDownTestSuite() {
    if (host_ == nullptr) return;
    EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
    delete host_;
    host_ = nullptr;
  }

  static std::unique_ptr<ModuleProxy> open(const ModuleSpec& module) {
    if (host_ == nullptr) {
      ADD_FAILURE() << "the device host did not start";
      return nullptr;
    }
    auto proxy = openModule(host_->path(module.slot));
    EXPECT_NE(proxy, nullptr);
    return proxy;
  }

  // Takes the lock and maps the handle's copy of the switch state, as a session does, so that a
  // release can commit; the master is allocated once.
  static void lockAndMap(ModuleProxy& proxy, nQOAPAL000::tMemoryMapping& mapping) {
    tStatus status;
    proxy.acquireSwitchStateBuffer(status);
    ASSERT_EQ(status.code, 0);
    if (proxy.getSwitchStateBufferSize(status) == 0) proxy.allocateSwitchStateBuffer(4096, status);
    proxy.mapMemory(1, proxy.getSwitchStateBufferSize(status), 1, mapping, status);
    ASSERT_EQ(status.code, 0);
  }

  // Sends the words, committed, and waits until the engine has carried them out.
  static void run(ModuleProxy& proxy, const std::vector<std::uint32_t>& words) {
    nQOAPAL000::tMemoryMapping mapping;
    ASSERT_NO_FATAL_FAILURE(lockAndMap(proxy, mapping));
    tStatus status;
    proxy.releaseSwitchStateBuffer(words.data(), static_cast<std::uint32_t>(words.size()), true, status);
    ASSERT_EQ(status.code, 0);
    for (int i = 0; i < 100 && proxy.waitForCommandCompletion(1000, status) != 0 && status.code == 0; ++i) {
    }
    EXPECT_FALSE(proxy.isBusy(status));
    EXPECT_EQ(status.code, 0);
    proxy.unmapMemory(mapping);
  }

  static ModuleHost* host_;
};
ModuleHost* ModuleRequests::host_ = nullptr;

// The register maps by name: the thirteen maps in registration order, both name lists, and a
// write that reaches the module and reads back.
TEST_F(ModuleRequests, RegisterMapsListTheirNamesAndAnswerReadsAndWrites) {
  auto proxy = open(kPlain);
  ASSERT_TRUE(proxy);
  const std::vector<std::string> expected = {
      "SwitchedBrakmoBimRegMap", "Brakmo", "BrakmoI2C", "IsolationPortRegMap", "BrakmoConfigPortWindow",
      "BrakmoConfigPortSPI", "BrakmoConfigPortI2C", "DO", "ZR9BaseRegMap", "ZR9ThreadRegisterMap",
      "ZR9SlotRegisterMap", "ZR9SlotRamRegisterMap", "ArdentQuillSourceStreams"};
  tStatus status;
  const std::uint64_t count = proxy->getRegisterMapCount(status);
  ASSERT_EQ(count, expected.size());
  std::vector<char> entries(count * 64 + 1, '\x7F');
  proxy->getRegisterMapNames(entries.data(), status);
  ASSERT_EQ(status.code, 0);
  std::vector<std::string> names;
  std::string tabbed;
  for (std::uint64_t i = 0; i < count; ++i) {
    names.emplace_back(&entries[i * 64]);
    tabbed += (i == 0 ? "" : "\t") + names.back();
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(entries[count * 64], '\x7F') << "written past the entries";
  std::vector<char> list(proxy->getRegisterMapNameListSize(status) + 1, '\0');
  proxy->getRegisterMapNameList(list.data(), status);
  EXPECT_EQ(std::string(list.data()), tabbed);

  // The FPGA's scratch register (base 0x0C) holds what is written; the write is on the module.
  const std::string base = "ZR9BaseRegMap_Ver18.1.0f0";
  constexpr std::uint32_t kScratch = 0x8000000Cu;
  for (const std::uint32_t value : {0x5AA55AA5u, 0x0F1E2D3Cu}) {
    proxy->writeRegister(base.c_str(), base.size(), kScratch, value, true, status);
    ASSERT_EQ(status.code, 0);
    char entry[32];
    std::snprintf(entry, sizeof entry, "w32 0x0002200C 0x%08X", value);
    EXPECT_NE(host_->process().control("log " + kPlain.serial + " 1").find(entry), std::string::npos) << entry;
    proxy->setRegisterShadow(base.c_str(), base.size(), kScratch, 0, status);
    proxy->refreshRegister(base.c_str(), base.size(), kScratch, status);
    EXPECT_EQ(proxy->getRegisterShadow(base.c_str(), base.size(), kScratch, status), value);
    EXPECT_EQ(proxy->readRegister(base.c_str(), base.size(), kScratch, status), value);
    EXPECT_EQ(status.code, 0);
  }
}

// Maps the committed state of the module of its first argument under the lock and reports its
// first and last byte.
const ChildBody kReadTheCommittedState("ModuleRequests.readTheCommittedState", [](const ChildLink& link) {
  auto other = openModule(link.argument(0));
  if (!other) return 1;
  tStatus s;
  other->acquireSwitchStateBuffer(s);
  const std::uint32_t bytes = other->getSwitchStateBufferSize(s);
  nQOAPAL000::tMemoryMapping view;
  other->mapMemory(1, bytes, 1, view, s);
  if (s.code != 0 || bytes == 0) return 2;
  const auto* state = reinterpret_cast<const volatile std::uint8_t*>(view.mappedAddress);
  link.report(static_cast<char>(state[0]));
  link.report(static_cast<char>(state[bytes - 1]));
  other->unmapMemory(view);
  other->releaseSwitchStateBuffer(nullptr, 0, false, s);
  return s.code == 0 ? 0 : 3;
});

// Opens the module of its first argument, reports 'o', waits for the lock, reports the code it got;
// after the test's byte (the reset is over) reports the code of a request on its old handle and of
// one on a new handle.
const ChildBody kWaitThroughAReset("ModuleRequests.waitThroughAReset", [](const ChildLink& link) {
  const std::string& path = link.argument(0);
  auto proxy = openModule(path);
  if (!proxy) return 1;
  link.report('o');
  tStatus s;
  proxy->acquireSwitchStateBuffer(s);
  link.reportLine(std::to_string(s.code));
  link.awaitByte();  // the reset is over
  tStatus next;
  proxy->getSettlingTime(next);
  link.reportLine(std::to_string(next.code));
  auto reopened = openModule(path);
  tStatus fresh;
  if (reopened) reopened->getSettlingTime(fresh);
  link.reportLine(reopened ? std::to_string(fresh.code) : "no handle");
  return 0;
});

// The master is allocated once; a handle may map its copy twice, both views show the same bytes,
// and what a release commits is what another process's view shows after its acquire.
TEST_F(ModuleRequests, TwoViewsShowOneCopyAndACommitReachesAnotherProcess) {
  auto proxy = open(kPlain);
  ASSERT_TRUE(proxy);
  nQOAPAL000::tMemoryMapping first, second;
  ASSERT_NO_FATAL_FAILURE(lockAndMap(*proxy, first));
  tStatus status;
  const std::uint32_t size = proxy->getSwitchStateBufferSize(status);
  proxy->mapMemory(1, size, 1, second, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(first.mappedAddress, second.mappedAddress);
  auto* one = reinterpret_cast<volatile std::uint8_t*>(first.mappedAddress);
  auto* two = reinterpret_cast<volatile std::uint8_t*>(second.mappedAddress);
  one[0] = 0xC3;
  one[size - 1] = 0x3C;
  EXPECT_EQ(two[0], 0xC3);
  EXPECT_EQ(two[size - 1], 0x3C);
  proxy->releaseSwitchStateBuffer(nullptr, 0, true, status);
  ASSERT_EQ(status.code, 0);
  proxy->unmapMemory(second);
  proxy->unmapMemory(first);

  const std::string path = host_->path(kPlain.slot);
  ChildProcess reader(kReadTheCommittedState, {path});
  EXPECT_EQ(static_cast<std::uint8_t>(reader.next()), 0xC3);
  EXPECT_EQ(static_cast<std::uint8_t>(reader.next()), 0x3C);
  EXPECT_EQ(reader.wait(), 0);
}

// A reset while another process waits for the lock: the waiter fails with the lock invalidated,
// after the reset its handle fails with the stale generation until the process opens the module
// again, and the reset's caller leaves holding the new lock.
TEST_F(ModuleRequests, AResetFailsAWaiterInAnotherProcessWhoseHandleStaysStaleUntilItReopens) {
  auto holder = open(kPlain);
  ASSERT_TRUE(holder);
  tStatus status;
  holder->acquireSwitchStateBuffer(status);
  ASSERT_EQ(status.code, 0);
  const std::string path = host_->path(kPlain.slot);
  // The reset comes once the host has the waiter's request asleep on the lock.
  ChildProcess waiter(kWaitThroughAReset, {path});
  ASSERT_EQ(waiter.next(), 'o');
  ASSERT_TRUE(host_->process().awaitWaitingRequests(1, 60)) << "the waiter blocks in its acquire";
  status = tStatus();
  holder->reset(status);
  EXPECT_EQ(status.code, 0);
  std::vector<std::string> lines = {waiter.nextLine()};
  waiter.send('r');
  lines.push_back(waiter.nextLine());
  lines.push_back(waiter.nextLine());
  EXPECT_EQ(waiter.wait(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{std::to_string(code(0xBFFA500Fu)), std::to_string(code(0xBFFA9179u)),
                                             "0"}));
  holder->acquireSwitchStateBuffer(status);
  EXPECT_EQ(status.code, kAlreadyLocked);
  status = tStatus();
  holder->releaseSwitchStateBuffer(nullptr, 0, false, status);
  EXPECT_EQ(status.code, 0);
}

// A count set while the relay's counter moved under it (its last known value equals the new one)
// still reaches the module; counting goes on from the value set.
TEST_F(ModuleRequests, ARelayCountSetAfterTheRelaysMovedReadsBackExactly) {
  auto proxy = open(kPlain);
  ASSERT_TRUE(proxy);
  constexpr std::uint32_t kWitness = 6, kRelay = 7;  // one group
  tStatus status;
  proxy->setRelayCount(kWitness, 500, status);
  proxy->setRelayCount(kRelay, 500, status);
  ASSERT_EQ(status.code, 0);

  run(*proxy, {drive(kWitness, kClose), drive(kRelay, kClose), kGroupEnd});
  EXPECT_EQ(proxy->getRelayCount(kWitness, status), 501u) << "the relays moved";
  proxy->setRelayCount(kRelay, 500, status);
  EXPECT_EQ(proxy->getRelayCount(kRelay, status), 500u);
  EXPECT_EQ(status.code, 0);

  run(*proxy, {drive(kWitness, kOpen), drive(kRelay, kOpen), kGroupEnd});
  EXPECT_EQ(proxy->getRelayCount(kRelay, status), 501u);
  EXPECT_EQ(proxy->getRelayCount(kWitness, status), 502u);
  EXPECT_EQ(status.code, 0);
}

// Both windows: a plain write stays in the cache until a refresh drops it; a block write reaches
// the module's flash file and reads back through a refresh; ranges beyond the window are refused
// and change nothing.
TEST_F(ModuleRequests, BothWindowsWriteAndReadBlocksDownToTheFlash) {
  auto proxy = open(kPlain);
  ASSERT_TRUE(proxy);
  struct Window {
    std::string name;
    const char* file;
    std::uint64_t offset;  // across a sector boundary
  };
  const Window windows[] = {{"quillFlashWindow", "quill-flash.bin", 0x1AF80},
                            {"fpgaFlashWindow", "fpga-flash.bin", 0x1AF80}};
  for (const auto& window : windows) {
    SCOPED_TRACE(window.name);
    const auto file = ModuleHost::moduleFolder(kPlain.serial) / window.file;
    const char* name = window.name.c_str();
    const std::uint64_t length = window.name.size();
    tStatus status;
    EXPECT_EQ(proxy->getDeviceWindowSize(name, length, status), 0x20000u);
    const std::vector<std::uint8_t> before = fileBytes(file, window.offset, 256);
    ASSERT_EQ(before.size(), 256u);

    std::vector<std::uint8_t> cached(256), block(256), read(256);
    for (std::size_t i = 0; i < 256; ++i) {
      cached[i] = static_cast<std::uint8_t>(i ^ 0x3C);
      block[i] = static_cast<std::uint8_t>(0xFF - i);
    }
    proxy->writeDeviceWindow(name, length, cached.data(), window.offset, cached.size(), status);
    proxy->readDeviceWindow(name, length, window.offset, read.size(), read.data(), status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(read, cached);
    EXPECT_EQ(fileBytes(file, window.offset, 256), before) << "a plain write is not flushed";
    proxy->refreshDeviceWindow(name, length, window.offset, 256, status);
    proxy->readDeviceWindow(name, length, window.offset, read.size(), read.data(), status);
    EXPECT_EQ(read, before);

    proxy->writeDeviceWindowBlock(name, length, block.data(), window.offset, block.size(), true, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(fileBytes(file, window.offset, 256), block);
    std::fill(read.begin(), read.end(), 0);
    proxy->readDeviceWindowBlock(name, length, window.offset, read.size(), read.data(), status);
    EXPECT_EQ(read, block);
    EXPECT_EQ(status.code, 0);

    // Beyond the end: refused before anything is copied or written.
    const std::vector<std::uint8_t> tail = fileBytes(file, 0x20000 - 8, 8);
    status = tStatus();
    proxy->writeDeviceWindowBlock(name, length, block.data(), 0x20000 - 8, 16, true, status);
    EXPECT_EQ(status.code, kWindowRange);
    status = tStatus();
    proxy->writeDeviceWindow(name, length, block.data(), 0x20000, 1, status);
    EXPECT_EQ(status.code, kWindowRange);
    status = tStatus();
    proxy->readDeviceWindowBlock(name, length, 0x1FFFF, 2, read.data(), status);
    EXPECT_EQ(status.code, kWindowRange);
    status = tStatus();
    proxy->readDeviceWindow(name, length, 0x20000 - 8, 8, read.data(), status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 8), tail);
    EXPECT_EQ(fileBytes(file, 0x20000 - 8, 8), tail);

    // The block lies in a record the module's self-test checks: put the flash back as it was.
    status = tStatus();
    proxy->writeDeviceWindowBlock(name, length, before.data(), window.offset, before.size(), true, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(fileBytes(file, window.offset, 256), before);
  }
}

// A storage map's field set, read, flushed (with its checksum) into the FPGA flash, and read
// again from the flash.
TEST_F(ModuleRequests, AStorageMapFieldIsFlushedWithItsChecksum) {
  auto proxy = open(kPlain);
  ASSERT_TRUE(proxy);
  const std::string name = "RelayInitializationSequenceCustomer_Ver1.0.0d1";
  constexpr std::uint32_t kCommandSequence = 0x0C;
  const std::uint32_t written[3] = {0x08000000u, 0x0C000000u, 0x04001234u};
  tStatus status;
  // The registry lists the 24 maps of both flashes by name.
  const std::uint64_t count = proxy->getStorageMapCount(status);
  ASSERT_EQ(count, 24u);
  std::vector<char> entries(count * 64, '\0');
  proxy->getStorageMapNames(entries.data(), status);
  ASSERT_EQ(status.code, 0);
  std::set<std::string> names;
  for (std::uint64_t i = 0; i < count; ++i) names.emplace(&entries[i * 64]);
  const std::set<std::string> registered = {
      "POSCAndCapsListPointers", "UserResistanceTestLog0", "UserResistanceTestLog1", "UserResistanceTestLog2",
      "UserResistanceTestLog3", "UserResistanceTestLog4", "MainCalibrationHeader", "POSCFlag", "POSCInstructionsA",
      "POSCInstructionsB", "CapabilitiesListFlag", "CapabilitiesListA", "CapabilitiesListB", "InsertionLoss",
      "Manufacturing", "ReservedForFutureUse", "ManufacturingResistanceBaseline", "RelayCountBackup0",
      "RelayCountBackup1", "RelayCountBackup2", "RelayCountBackup3", "RelayInitializationSequenceDefault",
      "RelayInitializationSequenceCustomer", "SNAPPLog"};
  EXPECT_EQ(names, registered);
  EXPECT_EQ(proxy->getStorageMapFieldElementSize(name.c_str(), name.size(), kCommandSequence, status), 4u);
  EXPECT_EQ(proxy->getStorageMapFieldElementCount(name.c_str(), name.size(), kCommandSequence, status), 6140u);
  proxy->setStorageMapField(name.c_str(), name.size(), kCommandSequence, 10, 3,
                            reinterpret_cast<const std::uint8_t*>(written), 4, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_FALSE(proxy->verifyStorageMapChecksum(name.c_str(), name.size(), status));
  proxy->flushStorageMap(name.c_str(), name.size(), false, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(proxy->verifyStorageMapChecksum(name.c_str(), name.size(), status));

  const auto file = ModuleHost::moduleFolder(kPlain.serial) / "fpga-flash.bin";
  std::vector<std::uint8_t> expected(sizeof written);
  std::memcpy(expected.data(), written, sizeof written);
  EXPECT_EQ(fileBytes(file, 0x16000 + kCommandSequence + 10 * 4, sizeof written), expected);

  proxy->refreshStorageMap(name.c_str(), name.size(), status);
  std::uint32_t read[3] = {};
  proxy->getStorageMapField(name.c_str(), name.size(), kCommandSequence, 10, 3, reinterpret_cast<std::uint8_t*>(read),
                            4, status);
  EXPECT_EQ(std::vector<std::uint32_t>(read, read + 3), std::vector<std::uint32_t>(written, written + 3));
  EXPECT_TRUE(proxy->verifyStorageMapChecksum(name.c_str(), name.size(), status));
  EXPECT_EQ(status.code, 0);
}

// A module started on a blank Quill flash completes its setup, but its self-test finds the
// storage maps' checksums wrong; the module stays usable.
TEST_F(ModuleRequests, TheSelfTestOfABlankQuillFlashFailsItsChecksums) {
  auto proxy = open(kBlankQuill);
  ASSERT_TRUE(proxy);
  tStatus status;
  proxy->selfTest(status);
  EXPECT_EQ(status.code, kChecksumInvalid);
  status = tStatus();
  EXPECT_EQ(proxy->readTemperature(status), 6400u);
  proxy->getSettlingTime(status);
  EXPECT_EQ(status.code, 0);
  auto plain = open(kPlain);
  ASSERT_TRUE(plain);
  plain->selfTest(status);
  EXPECT_EQ(status.code, 0) << "factory flash passes";
}

// Under a command engine that consumes nothing, a release of more words than the FIFO has room
// for runs out of its send budget after words went out: the module must be reset. Every request
// but a reset then fails with the send's code, while handles still open and close; a reset
// brings the module back.
TEST_F(ModuleRequests, AStuckFifoLatchesTheModuleUntilAReset) {
  auto proxy = open(kStuckFifo);
  ASSERT_TRUE(proxy);
  nQOAPAL000::tMemoryMapping mapping;
  ASSERT_NO_FATAL_FAILURE(lockAndMap(*proxy, mapping));
  const std::vector<std::uint32_t> words(1500, kShortWait);  // more than the 1023 free entries
  tStatus status;
  const auto start = std::chrono::steady_clock::now();
  proxy->releaseSwitchStateBuffer(words.data(), static_cast<std::uint32_t>(words.size()), true, status);
  EXPECT_EQ(status.code, kFifoTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "the send's budget";
  proxy->unmapMemory(mapping);

  HANDLE device = devhost_test::openDevice(host_->path(kStuckFifo.slot));
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << "a latched module still opens";
  for (const auto& info : qozr9_driver_codegen::kRequests) {
    if (isReset(info)) continue;
    const RawReply reply = sendZeroed(device, info);
    ASSERT_TRUE(reply.ok) << info.name;
    EXPECT_EQ(reply.status(info), kFifoTimedOut) << info.name;
  }
  EXPECT_TRUE(CloseHandle(device));

  status = tStatus();
  proxy->reset(status);
  EXPECT_EQ(status.code, 0);
  proxy->acquireSwitchStateBuffer(status);
  EXPECT_EQ(status.code, kAlreadyLocked) << "the reset's caller holds the new lock";
  status = tStatus();
  EXPECT_EQ(proxy->readTemperature(status), 6400u);
  proxy->getSettlingTime(status);
  proxy->releaseSwitchStateBuffer(nullptr, 0, false, status);
  EXPECT_EQ(status.code, 0);
}

}  // namespace
}  // namespace e2e
