// The relay-count request pauses the command engine around the count update. Through the real
// driver, on a module that runs on simulated time: whatever the pause meets, the engine runs on
// afterwards, and a completion wait answers "idle" only once the queued relays have moved.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "driver_process.h"
#include "qozr9_driver/zr9_helper.h"

namespace drivertest {
namespace {

namespace kernel = standin::kernel;

constexpr std::uint16_t kTK21 = 0x7A21;
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

constexpr std::uint32_t kWaitForCommandCompletion = 0x80012024;
constexpr std::uint32_t kSetSettlingTime = 0x8001202C;
constexpr std::uint32_t kGetRelayCount = 0x80012038;
constexpr std::uint32_t kSetRelayCount = 0x8001203C;
constexpr std::uint32_t kIsBusy = 0x80012040;

// A relay-group word that closes one relay and leaves the other three latches alone, and the
// group end that applies it and then settles.
constexpr std::uint32_t closing(std::uint32_t relay) {
  const std::uint32_t field = relay & 3u;
  return 0x04000000u | (relay >> 2) << 8 | (0xFFu & ~(3u << (2 * field))) | 1u << (2 * field);
}
constexpr std::uint32_t kGroupEnd = 0x08000000u;

// One open handle; requests carry u32 arguments and a good status, and answer the output record's
// status with the u32 (or u8) result in front of it.
class Handle {
 public:
  explicit Handle(Module& module) : module_(&module) {
    NTSTATUS opened = STATUS_UNSUCCESSFUL;
    file_ = kernel::openFile(module.pdo(), u"\\00", FILE_READ_ACCESS | FILE_WRITE_ACCESS, opened);
    EXPECT_EQ(opened, STATUS_SUCCESS);
  }
  ~Handle() {
    if (file_ != nullptr) kernel::closeFileHandle(file_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  std::int32_t request(std::uint32_t requestCode, std::initializer_list<std::uint32_t> arguments,
                       std::uint32_t* result = nullptr) {
    std::vector<std::uint32_t> input(arguments);
    input.push_back(0);  // the caller's status
    const ULONG outputSize = result != nullptr ? 8 : 4;
    const auto reply = kernel::deviceControl(file_, requestCode, input.data(),
                                             static_cast<ULONG>(input.size() * sizeof input[0]), outputSize);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    if (reply.output.size() != outputSize) return code(0xDEADBEEFu);
    std::int32_t status = 0;
    std::memcpy(&status, reply.output.data() + outputSize - 4, 4);
    if (result != nullptr) std::memcpy(result, reply.output.data(), 4);
    return status;
  }

  // Relays through the driver's command FIFO, as a release of the switch-state buffer sends them.
  std::int32_t connect(std::uint32_t relay) {
    qozr9_driver::ZR9Helper& helper = *module_->device().helper();
    nQOAPAL000::tMutexLock command(helper.commandMutex());
    const std::uint32_t words[] = {closing(relay), kGroupEnd};
    armgen::Status sent;
    helper.zr9Controllers()->commandFifo().send({2, words}, sent);
    return sent.code;
  }

 private:
  Module* module_;
  PFILE_OBJECT file_ = nullptr;
};

bool engineRuns(Module& module) { return (module.sim().readBar0(0x24000, 4) & (1u << 20)) != 0; }

// A 30-s settling in progress outlasts the pause's 20-s wait for the stop: the count is not
// written and the request fails with the time-out, but the engine is left running. The connect
// queued after the failed write closes its relay once the settling ends, and the completion wait
// reports idle only after that; the next relay-count write works.
TEST(RelayCountRequest, AWriteWhosePauseTimesOutLeavesTheEngineRunningForLaterConnects) {
  controllertest::SimulatedTime time;
  time.setStep(1'000'000);  // 1 ms per clock read: the 20-s spin takes few register reads
  Module module({kTK21, 21, "", {}, 0xB21, &time});
  ASSERT_EQ(module.start(), STATUS_SUCCESS);
  ASSERT_EQ(module.level(), 13);
  ASSERT_EQ(module.savedStatus(), 0);
  Handle handle(module);

  ASSERT_EQ(handle.request(kSetSettlingTime, {30'000'000}), 0);
  ASSERT_EQ(handle.connect(0), 0);
  ASSERT_TRUE(module.contactClosed(0));
  const std::uint64_t start = time.ns();
  EXPECT_EQ(handle.request(kSetRelayCount, {5, 77}), code(0xBFFA5097u));
  EXPECT_GE(time.ns() - start, 20'000'000'000u);
  std::uint32_t count = 0;
  EXPECT_EQ(handle.request(kGetRelayCount, {5}, &count), 0);
  EXPECT_NE(count, 77u) << "the count is written only into a paused engine";

  const std::uint32_t countBefore = module.relayCount(1);
  ASSERT_EQ(handle.connect(1), 0);
  EXPECT_FALSE(module.contactClosed(1)) << "queued behind the settling";
  std::uint32_t left = 1;
  while (left != 0 && time.ns() - start < 120'000'000'000u) {
    ASSERT_EQ(handle.request(kWaitForCommandCompletion, {1000}, &left), 0);
    if (left == 0) break;
    if (left > 200) time.advance((left - 100) * 1'000'000ull);
  }
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(module.contactClosed(1)) << "idle was reported before the connect was carried out";
  EXPECT_EQ(module.relayCount(1), countBefore + 1);
  EXPECT_TRUE(engineRuns(module));
  std::uint32_t busy = 1;
  EXPECT_EQ(handle.request(kIsBusy, {}, &busy), 0);
  EXPECT_EQ(busy & 0xFFu, 0u);

  EXPECT_EQ(handle.request(kSetRelayCount, {5, 77}), 0);
  EXPECT_EQ(handle.request(kGetRelayCount, {5}, &count), 0);
  EXPECT_EQ(count, 77u);
  EXPECT_TRUE(engineRuns(module));
}

}  // namespace
}  // namespace drivertest
