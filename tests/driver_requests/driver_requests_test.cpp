// The module's requests through the device host and the real driver on simulated modules: the
// request layer's checks, the guard, the switch transaction, the reset road, the latch, and the
// operations by name.
#include <gtest/gtest.h>

#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zr9/builtin_fpga_image.h>

#include "device_test_support.h"
#include "qoapal/device_interface_proxy.h"
#include "qozr9_driver_codegen/interface_proxy_requests.h"
#include "qozr9_driver_codegen/request_records.h"
#include "zr9test/child_process.h"

namespace {

using devhost_test::HostProcess;
using nQOAPALS100::tStatus;

class ModuleProxy final : public nQOAPAL000::tDeviceInterfaceProxy, public qozr9::tInterfaceProxyRequests_qozr9 {};

constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
constexpr std::int32_t kInvalidHandleGeneration = code(0xBFFA9179u);
constexpr std::int32_t kLockInvalidated = code(0xBFFA500Fu);
constexpr std::int32_t kAlreadyLocked = code(0xBFFA5010u);
constexpr std::int32_t kNotLocked = code(0xBFFA5011u);
constexpr std::int32_t kNotAllocated = code(0xBFFA5012u);
constexpr std::int32_t kWordsWithoutCommit = code(0xBFFA50B7u);
constexpr std::int32_t kFifoError = code(0xBFFA50B4u);
constexpr std::int32_t kRelayIndex = code(0xBFFA50B5u);
constexpr std::uint32_t kWaitHalfSecond = 0x10000000u | 5'000'000u;  // 5,000,000 x 100 ns

std::unique_ptr<ModuleProxy> openModule(const std::string& path) {
  auto proxy = std::make_unique<ModuleProxy>();
  tStatus status;
  proxy->open(path.c_str(), status);
  return status.isFatal() ? nullptr : std::move(proxy);
}

struct Call {
  BOOL ok;
  DWORD error;
  DWORD bytes;
};

Call rawIoctl(HANDLE device, DWORD requestCode, const void* in, DWORD inSize, void* out, DWORD outSize) {
  OVERLAPPED overlapped{};
  DWORD bytes = 0xFFFF;
  SetLastError(0);
  const BOOL ok =
      DeviceIoControl(device, requestCode, const_cast<void*>(in), inSize, out, outSize, &bytes, &overlapped);
  return {ok, ok ? 0 : GetLastError(), bytes};
}

// The status code that a record with the caller's code at its place comes back with.
std::int32_t statusOf(const qozr9_driver_codegen::tRequestInfo& info, const std::vector<std::uint8_t>& output) {
  std::int32_t value = 0;
  std::memcpy(&value, output.data() + (info.outputSize == 16 ? 8 : info.outputSize - 4), 4);
  return value;
}

std::vector<std::uint8_t> recordWithCaller(const qozr9_driver_codegen::tRequestInfo& info, std::int32_t caller) {
  std::vector<std::uint8_t> input(info.inputSize + 1, 0);
  for (std::uint32_t f = 0; f < info.inputFieldCount; ++f) {
    if (info.inputFields[f].kind == qozr9_driver_codegen::tFieldKind::status) {
      std::memcpy(input.data() + info.inputFields[f].offset, &caller, 4);
    }
  }
  return input;
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Opens the module of its first argument, takes its lock and reports 'L' (or 'E' when it could not),
// then holds both until it is killed.
const zr9test::ChildBody kLockHolder("DriverRequests.lockHolder", [](const zr9test::ChildLink& link) -> int {
  const auto proxy = openModule(link.argument(0));
  tStatus status;
  if (proxy) proxy->acquireSwitchStateBuffer(status);
  link.report(proxy && status.code == 0 ? 'L' : 'E');
  for (;;) ::pause();
});

// Opens the module of its first argument, reports 'W' (or 'E'), waits for its lock, reports 'X'
// and stays until it is killed.
const zr9test::ChildBody kLockWaiter("DriverRequests.lockWaiter", [](const zr9test::ChildLink& link) -> int {
  const auto proxy = openModule(link.argument(0));
  link.report(proxy ? 'W' : 'E');
  tStatus status;
  if (proxy) proxy->acquireSwitchStateBuffer(status);
  link.report('X');
  for (;;) ::pause();
});

// One device host with a complete TK21 module, shared by the tests of the suite.
class DriverRequests : public ::testing::Test {
 protected:
  // A host that does not start fails the suite with the reason; its tests and tear-down then
  // find no host and touch none.
  static void SetUpTestSuite() {
    try {
      host_ = std::make_unique<HostProcess>(std::vector<std::string>{"model=TK21,chassis=1,slot=2,serial=2A"},
                                            std::vector<std::string>{"--driver", TEST_DRIVER});
    } catch (const std::exception& error) {
      FAIL() << "the device host did not start: " << error.what();
    }
    const auto paths = devhost_test::interfacePaths();
    ASSERT_EQ(paths.size(), 1u) << "the device host published no module";
    path_ = paths.front();
  }
  static void TearDownTestSuite() {
    if (!host_) return;
    const std::string log = host_->log();
    EXPECT_EQ(host_->stop(), 0) << log;
    host_.reset();
  }
  void SetUp() override { ASSERT_TRUE(host_ && !path_.empty()) << "no device host"; }
  static bool awaitWaitingRequests(int count) { return host_->awaitWaitingRequests(count, kWaitSeconds); }

  // For a request to fall asleep in the host, on a loaded machine.
  static constexpr int kWaitSeconds = 60;
  static std::unique_ptr<HostProcess> host_;
  static std::string path_;
};
std::unique_ptr<HostProcess> DriverRequests::host_;
std::string DriverRequests::path_;

TEST_F(DriverRequests, EveryRequestChecksItsSizesExactly) {
  HANDLE device = devhost_test::openDevice(path_);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  for (const auto& info : qozr9_driver_codegen::kRequests) {
    std::vector<std::uint8_t> input = recordWithCaller(info, 0);
    std::vector<std::uint8_t> output(32, 0xAB);
    struct Shape {
      DWORD in, out;
    };
    for (const Shape shape : {Shape{info.inputSize - 1, info.outputSize}, Shape{info.inputSize + 1, info.outputSize},
                              Shape{info.inputSize, 0}, Shape{info.inputSize, info.outputSize + 4}}) {
      const Call call = rawIoctl(device, info.code, input.data(), shape.in, output.data(), shape.out);
      EXPECT_FALSE(call.ok) << info.name << " " << shape.in << "/" << shape.out;
      EXPECT_EQ(call.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << info.name;
      EXPECT_EQ(output[0], 0xAB) << info.name;
    }
  }
  std::uint8_t buffer[16] = {};
  for (DWORD other : {0x80812018u, 0x80812218u, 0x80032000u}) {
    const Call call = rawIoctl(device, other, buffer, 4, buffer, 4);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.error, static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << std::hex << other;
  }
  CloseHandle(device);
}

// A caller's error comes back unchanged from every request, the resets included, and nothing
// happens: the handle stays valid (a reset would have re-validated it only on success).
TEST_F(DriverRequests, ACallersErrorComesBackUnchangedAndAWarningSurvives) {
  auto proxy = openModule(path_);
  ASSERT_TRUE(proxy);
  HANDLE device = devhost_test::openDevice(path_);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  for (const auto& info : qozr9_driver_codegen::kRequests) {
    std::vector<std::uint8_t> input = recordWithCaller(info, -1);
    std::vector<std::uint8_t> output(info.outputSize, 0xEE);
    const Call call = rawIoctl(device, info.code, input.data(), info.inputSize, output.data(), info.outputSize);
    ASSERT_TRUE(call.ok) << info.name << " " << call.error;
    EXPECT_EQ(call.bytes, info.outputSize) << info.name;
    EXPECT_EQ(statusOf(info, output), -1) << info.name;
  }
  // The other handle was not invalidated: no reset ran.
  tStatus status;
  proxy->getSettlingTime(status);
  EXPECT_EQ(status.code, 0);

  const auto& settling = *qozr9_driver_codegen::findRequest(0x80012028u);
  std::vector<std::uint8_t> input = recordWithCaller(settling, 1);
  std::vector<std::uint8_t> output(settling.outputSize, 0);
  ASSERT_TRUE(rawIoctl(device, settling.code, input.data(), settling.inputSize, output.data(), 8).ok);
  EXPECT_EQ(statusOf(settling, output), 1);
  CloseHandle(device);
}

TEST_F(DriverRequests, ResultLayoutsAndTheFieldCountEcho) {
  HANDLE device = devhost_test::openDevice(path_);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::uint8_t out[16];
  std::memset(out, 0xCC, sizeof out);
  std::int32_t caller = 0;
  ASSERT_TRUE(rawIoctl(device, 0x80012040u, &caller, 4, out, 8).ok);  // isBusy
  EXPECT_LE(out[0], 1);
  EXPECT_EQ(out[1] | out[2] | out[3], 0);
  std::memset(out, 0xCC, sizeof out);
  ASSERT_TRUE(rawIoctl(device, 0x80812010u, &caller, 4, out, 16).ok);  // register-map count
  std::uint64_t count = 0;
  std::memcpy(&count, out, 8);
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(out[12] | out[13] | out[14] | out[15], 0);

  // Field information of a register that has fields: the count that comes back is the driver's.
  const std::string doName = "DO_Ver18.1.0f0";
  const char* name = doName.c_str();
  std::uint8_t flags[64];
  std::uint64_t masks[64];
  qozr9_driver_codegen::tGetRegisterFieldInfoInput input{};
  input.nameAddress = reinterpret_cast<std::uint64_t>(name);
  input.nameLength = doName.size();
  input.registerOffset = 0x80000000u;
  input.fieldCount = 64;
  input.fieldFlagsAddress = reinterpret_cast<std::uint64_t>(flags);
  input.fieldMasksAddress = reinterpret_cast<std::uint64_t>(masks);
  qozr9_driver_codegen::tGetRegisterFieldInfoOutput output{};
  ASSERT_TRUE(rawIoctl(device, 0x80812044u, &input, sizeof input, &output, sizeof output).ok);
  EXPECT_EQ(output.status, 0);
  EXPECT_GT(output.fieldCount, 0u);
  EXPECT_LT(output.fieldCount, 64u);
  CloseHandle(device);
}

TEST_F(DriverRequests, SwitchTransactionAcrossHandles) {
  auto first = openModule(path_);
  auto second = openModule(path_);
  ASSERT_TRUE(first && second);
  tStatus status;
  first->getSwitchStateBufferSize(status);
  EXPECT_EQ(status.code, kNotLocked);

  status = tStatus();
  first->acquireSwitchStateBuffer(status);
  ASSERT_EQ(status.code, 0);
  first->acquireSwitchStateBuffer(status);
  EXPECT_EQ(status.code, kAlreadyLocked);

  // The second handle waits until the first releases.
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    tStatus waited;
    second->acquireSwitchStateBuffer(waited);
    acquired = waited.code == 0;
  });
  EXPECT_TRUE(awaitWaitingRequests(1)) << "the second handle waits for the lock";
  EXPECT_FALSE(acquired.load());

  status = tStatus();
  const std::uint32_t size = first->getSwitchStateBufferSize(status);
  if (size == 0) {
    first->allocateSwitchStateBuffer(4096, status);
    EXPECT_EQ(status.code, 0);
  }
  first->allocateSwitchStateBuffer(4096, status);
  EXPECT_EQ(status.code, kNotAllocated);  // a second allocation is refused ...
  status = tStatus();
  EXPECT_EQ(first->getSwitchStateBufferSize(status), 4096u);  // ... and the module stays usable
  EXPECT_EQ(status.code, 0);

  // Words without commit: refused, nothing sent, the lock free for the waiter.
  const std::uint32_t words[] = {kWaitHalfSecond};
  first->releaseSwitchStateBuffer(words, 1, false, status);
  EXPECT_EQ(status.code, kWordsWithoutCommit);
  waiter.join();
  EXPECT_TRUE(acquired.load());

  // Words with commit from a handle that never mapped: refused without the latch.
  status = tStatus();
  second->releaseSwitchStateBuffer(words, 1, true, status);
  EXPECT_EQ(status.code, kNotAllocated);
  status = tStatus();
  second->getSettlingTime(status);
  EXPECT_EQ(status.code, 0);
}

TEST_F(DriverRequests, SettlingCountsAndCompletion) {
  auto proxy = openModule(path_);
  ASSERT_TRUE(proxy);
  tStatus status;
  proxy->setSettlingTime(3000, status);
  proxy->setSecondaryTime(1500, status);
  EXPECT_EQ(proxy->getSettlingTime(status), 3000u);
  EXPECT_EQ(proxy->getSecondaryTime(status), 1500u);
  proxy->setRelayCount(7, 123456, status);
  EXPECT_EQ(proxy->getRelayCount(7, status), 123456u);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(proxy->getRelayCount(65536 + 7, status), 0xFFFFFFFFu);
  EXPECT_EQ(status.code, kRelayIndex);
  status = tStatus();
  EXPECT_EQ(proxy->waitForCommandCompletion(100, status), 0u);
  EXPECT_FALSE(proxy->isBusy(status));
  EXPECT_EQ(status.code, 0);
  proxy->selfTest(status);
  EXPECT_EQ(status.code, 0);
}

TEST_F(DriverRequests, ByNameRequestsReachTheRegistries) {
  auto proxy = openModule(path_);
  ASSERT_TRUE(proxy);
  tStatus status;
  EXPECT_EQ(proxy->getRegisterMapCount(status), 13u);
  EXPECT_EQ(proxy->getStorageMapCount(status), 24u);
  EXPECT_EQ(proxy->getDeviceWindowCount(status), 2u);
  EXPECT_EQ(status.code, 0);
  const std::string window = "quillFlashWindow";
  std::vector<std::uint8_t> block(64, 0);
  proxy->readDeviceWindowBlock(window.c_str(), window.size(), 0, block.size(), block.data(), status);
  EXPECT_EQ(status.code, 0);
  proxy->readDeviceWindow(window.c_str(), window.size(), 0x20000 - 8, 16, block.data(), status);
  EXPECT_EQ(status.code, -240029);  // beyond the window
  status = tStatus();
  proxy->readRegister("NoSuchMap", 9, 0, status);
  EXPECT_EQ(status.code, -240024);
}

// A release whose words the engine refuses after they went out drops the module to level 0;
// everything but a reset then fails with that code, and the reset brings the module back.
TEST_F(DriverRequests, AFailedSendLatchesUntilAReset) {
  auto proxy = openModule(path_);
  auto other = openModule(path_);
  ASSERT_TRUE(proxy && other);
  tStatus status;
  proxy->acquireSwitchStateBuffer(status);
  ASSERT_EQ(status.code, 0);
  if (proxy->getSwitchStateBufferSize(status) == 0) proxy->allocateSwitchStateBuffer(4096, status);
  nQOAPAL000::tMemoryMapping mapping;
  proxy->mapMemory(1, proxy->getSwitchStateBufferSize(status), 1, mapping, status);  // the switch state, as sass maps it
  ASSERT_EQ(status.code, 0);
  const std::uint32_t badWord[] = {0x00000000u};
  proxy->releaseSwitchStateBuffer(badWord, 1, true, status);
  EXPECT_EQ(status.code, kFifoError);
  for (int i = 0; i < 2; ++i) {
    tStatus after;
    other->readTemperature(after);
    EXPECT_EQ(after.code, kFifoError);
  }
  proxy->unmapMemory(mapping);
  status = tStatus();
  proxy->reset(status);
  EXPECT_EQ(status.code, 0);
  // The caller leaves holding the new lock; the other handle is invalid until it reopens.
  proxy->acquireSwitchStateBuffer(status);
  EXPECT_EQ(status.code, kAlreadyLocked);
  status = tStatus();
  other->readTemperature(status);
  EXPECT_EQ(status.code, kInvalidHandleGeneration);
  auto reopened = openModule(path_);
  status = tStatus();
  reopened->readTemperature(status);
  EXPECT_EQ(status.code, 0);
}

TEST_F(DriverRequests, AResetFailsTheWaitersAndInvalidatesTheirHandles) {
  auto holder = openModule(path_);
  auto waiting = openModule(path_);
  ASSERT_TRUE(holder && waiting);
  tStatus status;
  holder->acquireSwitchStateBuffer(status);
  if (status.code == kAlreadyLocked) status = tStatus();
  ASSERT_EQ(status.code, 0);
  std::atomic<std::int32_t> waited{1};
  std::thread waiter([&] {
    tStatus s;
    waiting->acquireSwitchStateBuffer(s);
    waited = s.code;
  });
  EXPECT_TRUE(awaitWaitingRequests(1)) << "the waiter blocks in its acquire";
  holder->reset(status);
  waiter.join();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(waited.load(), kLockInvalidated);
  status = tStatus();
  waiting->getSettlingTime(status);
  EXPECT_EQ(status.code, kInvalidHandleGeneration);
  // A caller's image beyond the cap is refused before anything happens.
  std::vector<std::uint8_t> image(16, 0);
  status = tStatus();
  holder->resetWithBitstream(image.data(), 0, true, status);
  EXPECT_EQ(status.code, -52005);
  status = tStatus();
  holder->getSettlingTime(status);
  EXPECT_EQ(status.code, 0);
}

// The resource lock across processes: a holder killed outright lets the waiter in; a waiter
// killed outright does not hold up a reset.
TEST_F(DriverRequests, KilledProcessesLeaveNeitherLockNorReset) {
  const std::string path = path_;
  {
    zr9test::ChildProcess holder(kLockHolder, {path});
    ASSERT_EQ(holder.next(), 'L');
    auto waiting = openModule(path_);
    std::atomic<std::int32_t> waited{1};
    std::thread waiter([&] {
      tStatus s;
      waiting->acquireSwitchStateBuffer(s);
      waited = s.code;
    });
    EXPECT_TRUE(awaitWaitingRequests(1)) << "the waiter blocks in its acquire";
    EXPECT_EQ(waited.load(), 1);  // still waiting
    holder.kill();
    waiter.join();
    EXPECT_EQ(waited.load(), 0);
    tStatus status;
    waiting->releaseSwitchStateBuffer(nullptr, 0, false, status);
    EXPECT_EQ(status.code, 0);
  }
  auto owner = openModule(path_);
  tStatus status;
  owner->acquireSwitchStateBuffer(status);
  ASSERT_EQ(status.code, 0);
  zr9test::ChildProcess waiter(kLockWaiter, {path});
  ASSERT_EQ(waiter.next(), 'W');
  ASSERT_TRUE(awaitWaitingRequests(1)) << "the other process blocks in its acquire";
  waiter.kill();
  owner->reset(status);
  EXPECT_EQ(status.code, 0);
}

// Waits until the engine has run every word sent (a completion wait returns at once while more
// than 200 ms remain).
void awaitIdleEngine(ModuleProxy& proxy) {
  tStatus status;
  while (proxy.waitForCommandCompletion(1000, status) != 0 && status.code == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status.code, 0);
}

// The engine's timed waits run on the host's clock, and a loaded machine may delay the calls that
// look at one until it is over: an attempt tells something only when its calls came back within the
// wait's time (then the engine was still busy when the host looked), and the next attempt starts
// once the engine is idle again.
constexpr int kAttempts = 20;
using Clock = std::chrono::steady_clock;

TEST_F(DriverRequests, CompletionFollowsTheEngine) {
  auto proxy = openModule(path_);
  ASSERT_TRUE(proxy);
  tStatus status;
  proxy->acquireSwitchStateBuffer(status);
  if (status.code == kAlreadyLocked) status = tStatus();
  if (proxy->getSwitchStateBufferSize(status) == 0) proxy->allocateSwitchStateBuffer(4096, status);
  nQOAPAL000::tMemoryMapping mapping;
  proxy->mapMemory(1, proxy->getSwitchStateBufferSize(status), 1, mapping, status);
  ASSERT_EQ(status.code, 0);
  auto* state = reinterpret_cast<volatile std::uint8_t*>(mapping.mappedAddress);
  state[0] = 0x5A;
  // Half a second: while more than 200 ms of it remain, the engine is busy and a completion wait
  // answers the time left without waiting.
  const std::uint32_t wait[] = {kWaitHalfSecond};
  int telling = 0;
  for (int attempt = 0; attempt < kAttempts && telling == 0; ++attempt) {
    if (attempt > 0) proxy->acquireSwitchStateBuffer(status);
    const auto start = Clock::now();
    proxy->releaseSwitchStateBuffer(wait, 1, true, status);
    ASSERT_EQ(status.code, 0);
    const bool busy = proxy->isBusy(status);
    const std::uint64_t remaining = proxy->waitForCommandCompletion(1000, status);
    ASSERT_EQ(status.code, 0);
    if (Clock::now() - start < std::chrono::milliseconds(300)) {
      ++telling;
      EXPECT_TRUE(busy);
      EXPECT_GE(remaining, 200u);
      EXPECT_LE(remaining, 500u);
    }
    awaitIdleEngine(*proxy);
  }
  EXPECT_EQ(telling, 1) << "no attempt of " << kAttempts << " came back within 300 ms";
  // Committed: another handle sees the byte in its own view after its acquire.
  auto other = openModule(path_);
  other->acquireSwitchStateBuffer(status);
  nQOAPAL000::tMemoryMapping otherMapping;
  other->mapMemory(1, other->getSwitchStateBufferSize(status), 1, otherMapping, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(reinterpret_cast<volatile std::uint8_t*>(otherMapping.mappedAddress)[0], 0x5A);
  // A wait shorter than a long one (190 ms): the monitor waits itself, and its own time runs out
  // first; a second wait sees the engine idle.
  const std::uint32_t shortWait[] = {0x10000000u | 1'900'000u};
  telling = 0;
  for (int attempt = 0; attempt < kAttempts && telling == 0; ++attempt) {
    if (attempt > 0) other->acquireSwitchStateBuffer(status);
    const auto start = Clock::now();
    other->releaseSwitchStateBuffer(shortWait, 1, true, status);
    ASSERT_EQ(status.code, 0);
    const std::uint64_t first = other->waitForCommandCompletion(10, status);
    if (Clock::now() - start < std::chrono::milliseconds(190)) {
      ++telling;
      EXPECT_EQ(first, 1u);
    }
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(other->waitForCommandCompletion(1000, status), 0u);
  }
  EXPECT_EQ(telling, 1) << "no attempt of " << kAttempts << " came back within 190 ms";
  other->unmapMemory(otherMapping);
  proxy->unmapMemory(mapping);
}

TEST_F(DriverRequests, MeasurementAndStorageMaps) {
  auto proxy = openModule(path_);
  ASSERT_TRUE(proxy);
  tStatus status;
  proxy->configureResistanceMeasurement(9, status);
  EXPECT_EQ(status.code, code(0xBFFA50B8u));
  status = tStatus();
  proxy->configureResistanceMeasurement(1, status);
  proxy->measureResistance(status);
  EXPECT_EQ(status.code, 0);

  EXPECT_EQ(status.code, 0);
  const std::string name = "ManufacturingResistanceBaseline_Ver1.0.0d1";
  const std::uint16_t written[3] = {111, 222, 333};
  proxy->setStorageMapField(name.c_str(), name.size(), 36, 1021, 3, reinterpret_cast<const std::uint8_t*>(written), 2,
                            status);
  ASSERT_EQ(status.code, 0);
  std::uint16_t read[3] = {};
  proxy->getStorageMapField(name.c_str(), name.size(), 36, 1021, 3, reinterpret_cast<std::uint8_t*>(read), 2, status);
  EXPECT_EQ(std::vector<std::uint16_t>(read, read + 3), std::vector<std::uint16_t>(written, written + 3));
  EXPECT_FALSE(proxy->verifyStorageMapChecksum(name.c_str(), name.size(), status));  // cache changed, checksum not yet
  // Flushed with its checksum through the SPI flash, then read again from the flash.
  proxy->flushStorageMap(name.c_str(), name.size(), false, status);
  ASSERT_EQ(status.code, 0);
  proxy->refreshStorageMap(name.c_str(), name.size(), status);
  EXPECT_TRUE(proxy->verifyStorageMapChecksum(name.c_str(), name.size(), status));
  std::uint16_t again[3] = {};
  proxy->getStorageMapField(name.c_str(), name.size(), 36, 1021, 3, reinterpret_cast<std::uint8_t*>(again), 2, status);
  EXPECT_EQ(std::vector<std::uint16_t>(again, again + 3), std::vector<std::uint16_t>(written, written + 3));
  EXPECT_EQ(proxy->getStorageMapFieldElementSize(name.c_str(), name.size(), 36, status), 2u);
  EXPECT_EQ(status.code, 0);
  status = tStatus();
  proxy->flushStorageMap("NoSuchMap", 9, false, status);
  EXPECT_EQ(status.code, -240024);
}

TEST_F(DriverRequests, ResetsWithACallersImage) {
  auto proxy = openModule(path_);
  ASSERT_TRUE(proxy);
  tStatus status;
  // An address the caller cannot read stops the setup at the download.
  proxy->resetWithBitstream(reinterpret_cast<const std::uint8_t*>(0x10), 4096, true, status);
  EXPECT_EQ(status.code, -52005);
  auto after = openModule(path_);
  status = tStatus();
  after->getSettlingTime(status);
  EXPECT_EQ(status.code, -52005);
  status = tStatus();
  after->readTemperature(status);  // the Quill side still stands
  EXPECT_EQ(status.code, 0);
  // A corrupted image is refused by the chip.
  std::vector<std::uint8_t> garbage(234627, 0x5A);
  status = tStatus();
  after->resetWithBitstream(garbage.data(), garbage.size(), true, status);
  EXPECT_EQ(status.code, code(0xBFFA807Fu));
  // An image of another design: the chip takes it, the driver finds the wrong signature.
  std::vector<std::uint8_t> foreign(zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImage + zr9::fpga::kBuiltinImageSize);
  foreign[8] ^= 0x01;
  const std::uint32_t header = crc32(foreign.data(), 20);
  std::memcpy(foreign.data() + 20, &header, 4);
  auto third = openModule(path_);
  status = tStatus();
  third->resetWithBitstream(foreign.data(), foreign.size(), true, status);
  EXPECT_EQ(status.code, code(0xBFFA5082u));
  // The caller's own copy of the good image brings the module back to Complete.
  auto again = openModule(path_);
  status = tStatus();
  const std::vector<std::uint8_t> good(zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImage + zr9::fpga::kBuiltinImageSize);
  again->resetWithBitstream(good.data(), good.size(), true, status);
  EXPECT_EQ(status.code, 0);
  again->getSettlingTime(status);
  EXPECT_EQ(status.code, 0);
  again->reset(status);
  EXPECT_EQ(status.code, 0);
}

// The self test runs the module's check list: a damaged storage map fails its checksum check, a
// scratch register that does not hold its patterns fails the FPGA's check.
TEST(DriverRequestsSelfTest, FailuresOfTheCheckList) {
  struct Case {
    std::string module;
    std::int32_t expected;
    bool setupCompletes;  // the FPGA's check also runs in the setup, which it then stops
  } cases[] = {
      {"model=TK11,chassis=1,slot=4,serial=4C,quill=" ZR9_FACTORY_FLASH_DIR
       "/TK11-quill-bad-checksum-UserResistanceTestLog0.bin",
       code(0xBFFA9174u), true},
      {"model=TK21,chassis=1,slot=4,serial=4D,faults=scratch-stuck", code(0xBFFA5083u), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    HostProcess host({c.module}, {"--driver", TEST_DRIVER});
    auto proxy = openModule(devhost_test::interfacePaths().at(0));
    ASSERT_TRUE(proxy);
    tStatus status;
    proxy->selfTest(status);
    EXPECT_EQ(status.code, c.expected);
    status = tStatus();
    proxy->getSettlingTime(status);  // a failed check of a complete module leaves it usable
    EXPECT_EQ(status.code, c.setupCompletes ? 0 : c.expected);
    proxy.reset();
    EXPECT_EQ(host.stop(), 0) << host.log();
  }
}

// Modules stopped by a fault: every operation above the level fails with that level's code and
// the host's log shows the three lines; what the level allows works (temperature from the Quill
// controllers on, the register maps from the helper on).
TEST(DriverRequestsGuard, OperationsAboveTheLevelFailWithItsCode) {
  struct Case {
    const char* faults;
    std::int32_t expected;
    const char* actualLine;
  } cases[] = {
      {"chip-signature", code(0xBFFA5081u), "Actual setup level:   QuillStorageMapsCreated (6)"},
      {"fpga-signature", code(0xBFFA5082u), "Actual setup level:   ZR9RegisterMapsCreated (9)"},
      {"enum-stuck", code(0xBFFA508Au), "Actual setup level:   ZR9CapabilitiesFound (12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    HostProcess host({std::string("model=TK21,chassis=1,slot=3,serial=3B,faults=") + c.faults},
                     {"--driver", TEST_DRIVER});
    auto proxy = openModule(devhost_test::interfacePaths().at(0));
    ASSERT_TRUE(proxy);
    tStatus status;
    proxy->readTemperature(status);
    EXPECT_EQ(status.code, 0);
    EXPECT_GT(proxy->getRegisterMapCount(status), 0u);
    EXPECT_EQ(status.code, 0);
    for (int request = 0; request < 3; ++request) {
      tStatus refused;
      if (request == 0) proxy->getSettlingTime(refused);
      if (request == 1) proxy->acquireSwitchStateBuffer(refused);
      if (request == 2) proxy->selfTest(refused);
      EXPECT_EQ(refused.code, c.expected) << request;
    }
    const std::string log = host.log();
    EXPECT_NE(log.find("Operation failed because the driver setup did not complete."), std::string::npos) << log;
    EXPECT_NE(log.find("Required setup level: Complete (14)"), std::string::npos) << log;
    EXPECT_NE(log.find(c.actualLine), std::string::npos) << log;
    proxy.reset();
    EXPECT_EQ(host.stop(), 0) << host.log();
  }
}

}  // namespace
