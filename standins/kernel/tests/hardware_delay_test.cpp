// A zero-length delay of a thread that polls hardware which says when it next changes.
#include <gtest/gtest.h>

#include <standin/io_space.h>

#include <atomic>
#include <chrono>

namespace {

using namespace standin::kernel;
using Clock = std::chrono::steady_clock;

// A status register that reads 1 (busy) until a set time on the steady clock, then 0; it says
// when that time is, or nothing when asked not to.
class TimedStatus : public IoHandler {
 public:
  explicit TimedStatus(Clock::time_point readyAt, bool tells) : readyAt_(readyAt), tells_(tells) {}
  std::uint64_t read(std::uint64_t, unsigned) override {
    ++reads;
    return Clock::now() < readyAt_ ? 1 : 0;
  }
  void write(std::uint64_t, unsigned, std::uint64_t) override {}
  std::optional<std::chrono::nanoseconds> nextChange() override {
    if (!tells_ || Clock::now() >= readyAt_) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(readyAt_.time_since_epoch());
  }
  std::atomic<int> reads{0};

 private:
  Clock::time_point readyAt_;
  bool tells_;
};

// Polls the status with zero-length delays until it reads 0; answers the number of reads.
int pollUntilReady(const std::shared_ptr<TimedStatus>& handler) {
  const std::uint64_t base = allocatePhysicalRange(0x1000);
  IoRange range(base, 0x1000, handler);
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(base);
  auto* status = static_cast<PULONG>(MmMapIoSpace(physical, 4, MmNonCached));
  EXPECT_NE(status, nullptr);
  if (status == nullptr) return -1;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  while (READ_REGISTER_ULONG(status) != 0) KeDelayExecutionThread(KernelMode, FALSE, &zero);
  MmUnmapIoSpace(status, 4);
  return handler->reads.load();
}

TEST(HardwareDelay, AZeroDelaySleepsUntilTheHardwareNextChanges) {
  // 3 ms ahead: sleeps of at most 1 ms each, so a handful of reads instead of one per yield.
  auto handler = std::make_shared<TimedStatus>(Clock::now() + std::chrono::milliseconds(3), true);
  EXPECT_LE(pollUntilReady(handler), 6);
}

}  // namespace
