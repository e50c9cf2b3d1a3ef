/*
 * Builds the default relay words, sends them through the command FIFO and waits for the relays to
 * finish. execute() does nothing when the model doesn't ask for the sequence. The wait alternates
 * between the monitor's timed waits and sleeps, both counted against one overall cap.
 */
#include "qozr9_driver/startup/relay_initializer.h"

#include "qoapal/kernel/component.h"

namespace qozr9_driver {

namespace {

using nQOAPALS100::tStatus;

constexpr const char* kSource = "qozr9_driver/startup/RelayInitializer";
constexpr std::uint32_t kWordsPerGroup = 24;
constexpr std::uint32_t kMarker = 0x08000000;
constexpr std::uint32_t kSecondMarker = 0x0C000000;

}  // namespace

void relayInitializationSequence(std::uint8_t lastRelayGroup, nQOAPAL000::U32Array& list, tStatus& status) noexcept {
  if (status.isFatal()) return;
  if (list.size() != 0) {
    nQOAPAL000::recordFailure(status, kRelayListNotEmpty, kSource, __LINE__);
    return;
  }
  // The sum is an int, so a last group of 255 gives 256 groups and 6144 words instead of wrapping
  // to 0.
  list.reserve(static_cast<std::uint64_t>(lastRelayGroup + 1) * kWordsPerGroup, status);
  for (std::uint32_t k = 0; k <= lastRelayGroup && status.isNotFatal(); ++k) {
    // The shift binds tighter than the OR: group 2 gives 0x040002FF.
    const std::uint32_t group = 0x040000FFu | k << 8;
    for (std::uint32_t j = 0; j < 4 && status.isNotFatal(); ++j) {
      // Each j owns two of the low eight bits, and the other six stay set. For group 0 and j = 1
      // the words are 0x040000F7, 0x040000FB, the two markers, 0x040000F3 and a marker again.
      const std::uint32_t others = ~(3u << (2 * j));
      const std::uint32_t words[] = {((1u << (2 * j)) | others) & group,
                                     ((2u << (2 * j)) | others) & group,
                                     kMarker,
                                     kSecondMarker,
                                     others & group,
                                     kMarker};
      for (std::uint32_t word : words) {
        list.pushBack(word, status);
        // This leaves only the word loop; the conditions of the two outer loops then stop them.
        if (status.isFatal()) break;
      }
    }
  }
}

void RelayInitializer::prepare(tStatus& status) noexcept {
  if (status.isFatal()) return;
  qozr9_driver_codegen::ZR9BaseRegMap::Reg64::writeField0(base_->reg64(), 1, status, 0);
}

void RelayInitializer::execute(tStatus& status) noexcept {
  if (status.isFatal()) return;
  const ZR9DeviceCaps* caps = model_->getDeviceCaps(status);
  if (caps == nullptr || status.isFatal() || caps->runDefaultRelayInitialization == 0) return;
  nQOAPAL000::U32Array list;
  relayInitializationSequence(caps->lastRelayGroup, list, status);
  if (status.isFatal()) return;
  fifo_->send({list.size(), list.data()}, status);
  waitForRelays(status);
}

void RelayInitializer::waitForRelays(tStatus& status) noexcept {
  atut::poller::Clock& clock = *clocks_.tick;
  const std::uint64_t start = clock.now();
  // The tick clock counts nanoseconds.
  const std::uint64_t cap = kCompletionCapUs * 1000;
  for (;;) {
    const std::uint64_t answer = monitor_->waitForCompletion(kCompletionWaitMs, status);
    // Completion is checked before the cap, so relays that finish during the last wait still count
    // as done.
    if (answer == 0 || status.isFatal()) return;
    const std::uint64_t elapsed = clock.now() - start;
    if (elapsed >= cap) {
      nQOAPAL000::recordFailure(status, kCommandFifoTimedOut, kSource, __LINE__);
      return;
    }
    // A long timed wait is answered at once with the milliseconds it still needs: sleep through
    // most of it instead of asking again at once.
    if (answer > 1) {
      const std::uint64_t sleepNs = (answer * 1'000'000 - CommandCompletionMonitor::kLongWaitNs);
      // Cannot underflow, because elapsed is below cap here.
      const std::uint64_t left = cap - elapsed;
      // The clock's delay takes 100 ns units. With 50 ms left, a longer sleep is cut to 500,000
      // units, so sleeping doesn't overrun the cap by design of the sum.
      clock.delay((sleepNs < left ? sleepNs : left) / 100);
    }
  }
}

}  // namespace qozr9_driver
