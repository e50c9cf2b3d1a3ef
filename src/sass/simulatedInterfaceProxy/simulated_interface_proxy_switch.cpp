/*
 * Simulates a switch with two byte buffers: the master, which keeps committed state, and the
 * private copy, whose address mapMemory hands out. A transaction takes resourceLock_, edits the
 * mapped bytes and ends in releaseSwitchStateBuffer, which copies them to the master on commit.
 * resourceLock_ stays held between calls, while guard_ covers the buffers, views_ and locked_ only
 * within a call. locked_ records that the resource lock is held, so that an unmatched release can
 * be refused.
 */
#include "sass/simulated_interface_proxy_switch.h"

#include <cstring>
#include <new>

namespace sass {

namespace {

constexpr const char* kComponent = "qozr9";
constexpr const char* kFile = "SimulatedInterfaceProxy_switch";
constexpr std::uint32_t kMeaninglessResult = 0xFFFFFFFFu;
// The driver's answer to a view larger than the handle's copy.
constexpr int32_t kMappingTooLarge = static_cast<int32_t>(0xBFFA5013u);

// Callers pass __LINE__, so the line reported in the status moves whenever this file is edited.
void fail(nQOAPALS100::tStatus& status, int32_t code, std::uint32_t line) noexcept {
  status.setCodeIfMoreSevere(code, kComponent, kFile, line);
}

}  // namespace

class SimulatedInterfaceProxy_switch::Guard {
 public:
  explicit Guard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~Guard() { LeaveCriticalSection(&section_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

// With null initialBytes the master still gets byteCount bytes, all zero, because resize
// value-initialises them.
SimulatedInterfaceProxy_switch::SimulatedInterfaceProxy_switch(const std::uint8_t* initialBytes,
                                                               std::uint32_t byteCount, std::uint32_t settlingTime,
                                                               std::uint32_t secondaryTime,
                                                               nQOAPALS100::tStatus& status)
    : resourceLock_(status), settlingTime_(settlingTime), secondaryTime_(secondaryTime) {
  // Comes before the allocation that can fail: the destructor deletes the section even when the
  // constructor returned early.
  InitializeCriticalSection(&guard_);
  try {
    master_.resize(byteCount);
  } catch (const std::bad_alloc&) {
    fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
    return;
  }
  if (initialBytes != nullptr && byteCount != 0) std::memcpy(master_.data(), initialBytes, byteCount);
}

SimulatedInterfaceProxy_switch::~SimulatedInterfaceProxy_switch() {
  resourceLock_.invalidate();
  {
    // The inner block makes the guard leave the section before DeleteCriticalSection destroys it.
    Guard guard(guard_);
    locked_ = 0;
  }
  DeleteCriticalSection(&guard_);
}

// The caller must hold guard_. Overwrites the private copy with the master, which also discards
// uncommitted edits. While a view exists the copy may only change within its capacity: with a live
// view and a capacity of 32, a 4096-byte master is refused and the old bytes stay as they were.
bool SimulatedInterfaceProxy_switch::refreshPrivateCopy(nQOAPALS100::tStatus& status) {
  const size_t size = master_.size();
  if (!views_.empty() && size > privateCopy_.capacity()) {
    // Growing would move the bytes out from under a live view.
    fail(status, nQOAPALS100::tStatus::kBufferTooSmall, __LINE__);
    return false;
  }
  try {
    privateCopy_.resize(size);  // within the capacity: no reallocation
  } catch (const std::bad_alloc&) {
    fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
    return false;
  }
  if (size != 0) std::memcpy(privateCopy_.data(), master_.data(), size);
  return true;
}

void SimulatedInterfaceProxy_switch::reset(nQOAPALS100::tStatus& status) {
  resetWithBitstream(nullptr, 0, true, status);
}

// Ignores the bitstream and empties both buffers, so the size is 0 until allocateSwitchStateBuffer
// runs. With keepLock the caller ends up holding the resource lock and has to release it.
void SimulatedInterfaceProxy_switch::resetWithBitstream(const std::uint8_t*, std::uint32_t, bool keepLock,
                                                        nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  {
    Guard guard(guard_);
    // Both keep their storage, so a view that outlived the reset still points at owned memory.
    master_.clear();
    privateCopy_.clear();
  }
  if (!keepLock) return;
  // Acquired after the guard's block has ended: a current holder needs guard_ to release, so
  // waiting here with it held would deadlock.
  resourceLock_.acquire(status);
  if (status.isFatal()) return;
  Guard guard(guard_);
  locked_ = 1;
}

void SimulatedInterfaceProxy_switch::selfTest(nQOAPALS100::tStatus&) {}

void SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // Waiting without the guard lets the holder release.
  resourceLock_.acquire(status);
  if (status.isFatal()) return;
  Guard guard(guard_);
  locked_ = 1;
  // An empty private copy is left alone, since mapMemory fills it on first use. One that was
  // handed out is refreshed here, so the holder starts from the committed bytes.
  if (!privateCopy_.empty() && !refreshPrivateCopy(status)) {
    // A failed acquire must not keep the lock: its caller never releases it.
    locked_ = 0;
    resourceLock_.release();
  }
}

std::uint32_t SimulatedInterfaceProxy_switch::getSwitchStateBufferSize(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return 0;
  Guard guard(guard_);
  return static_cast<std::uint32_t>(master_.size());
}

// Resizes only the master. Without a preceding reset the existing bytes are kept up to the new
// size and added ones are zero; the private copy follows at its next refresh.
void SimulatedInterfaceProxy_switch::allocateSwitchStateBuffer(std::uint32_t size, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  Guard guard(guard_);
  try {
    master_.resize(size);
  } catch (const std::bad_alloc&) {
    fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
  }
}

void SimulatedInterfaceProxy_switch::releaseSwitchStateBuffer(const std::uint32_t*, std::uint32_t, bool commit,
                                                              nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  Guard guard(guard_);
  if (locked_ == 0) {
    // Signalling a lock nobody holds would let two holders in at once.
    fail(status, nQOAPALS100::tStatus::kInvalidParameter, __LINE__);
    return;
  }
  // An empty private copy was never handed out, so it holds no changes: keep the master.
  if (commit && !privateCopy_.empty()) {
    try {
      // The master takes over the private copy's length as well as its bytes.
      master_ = privateCopy_;
    } catch (const std::bad_alloc&) {
      fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
    }
  }
  // Also reached when the commit ran out of memory, so the lock is freed either way. As guard_ is
  // still held, a waiter let in by the release can set locked_ to 1 only after this 0 is written.
  locked_ = 0;
  resourceLock_.release();
}

std::uint32_t SimulatedInterfaceProxy_switch::waitForCommandCompletion(std::uint32_t, nQOAPALS100::tStatus&) {
  return 0;
}

std::uint32_t SimulatedInterfaceProxy_switch::getSettlingTime(nQOAPALS100::tStatus& status) {
  // The times are read and exchanged atomically, so these accessors do without guard_.
  return status.isFatal() ? kMeaninglessResult : settlingTime_.load();
}

void SimulatedInterfaceProxy_switch::setSettlingTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) {
  if (status.isNotFatal()) settlingTime_.exchange(microseconds);
}

std::uint32_t SimulatedInterfaceProxy_switch::getSecondaryTime(nQOAPALS100::tStatus& status) {
  return status.isFatal() ? kMeaninglessResult : secondaryTime_.load();
}

void SimulatedInterfaceProxy_switch::setSecondaryTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) {
  if (status.isNotFatal()) secondaryTime_.exchange(microseconds);
}

std::uint32_t SimulatedInterfaceProxy_switch::getRelayCount(std::uint32_t, nQOAPALS100::tStatus& status) {
  return status.isFatal() ? kMeaninglessResult : 0;
}

void SimulatedInterfaceProxy_switch::setRelayCount(std::uint32_t, std::uint32_t, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // Uses a fixed line number instead of fail and __LINE__, so the reported 197 does not change
  // when the file is edited.
  status.setCodeIfMoreSevere(kNotSupported, kComponent, kFile, 197);
}

bool SimulatedInterfaceProxy_switch::isBusy(nQOAPALS100::tStatus&) { return false; }

std::uint64_t SimulatedInterfaceProxy_switch::mapMemory(std::uint16_t, std::uint32_t size, std::uint8_t,
                                                        nQOAPAL000::tMemoryMapping& mapping,
                                                        nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return 0;
  Guard guard(guard_);
  // Only the first mapping after construction or a reset copies the master. Later ones share the
  // existing bytes, including edits not yet committed.
  if (privateCopy_.empty() && !refreshPrivateCopy(status)) return 0;
  if (size > privateCopy_.size()) {
    fail(status, kMappingTooLarge, __LINE__);
    return 0;
  }
  try {
    // The mapping's address is the key that unmapMemory erases. It is registered only after the
    // size check, so a refused mapping leaves no view behind that would block growth.
    views_.insert(&mapping);
  } catch (const std::bad_alloc&) {
    fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
    return 0;
  }
  return reinterpret_cast<std::uint64_t>(privateCopy_.data());
}

void SimulatedInterfaceProxy_switch::unmapMemory(nQOAPAL000::tMemoryMapping& mapping) {
  Guard guard(guard_);
  views_.erase(&mapping);
}

}  // namespace sass
