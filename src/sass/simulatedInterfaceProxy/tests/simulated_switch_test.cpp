// The simulated switch: master and private copy, the commit rule, the one-holder lock and the
// answers of the operations that the simulation does not model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "sass/simulated_interface_proxy_switch.h"

namespace {

using nQOAPALS100::tStatus;
using sass::SimulatedInterfaceProxy_switch;
using namespace std::chrono_literals;

// Written as a literal, so the tests notice if the status constant behind it changes value.
constexpr int32_t kBufferTooSmall = -52019;
constexpr int32_t kMappingTooLarge = static_cast<int32_t>(0xBFFA5013u);

// Mapping records are opaque to the simulation: only their identity matters.
struct MappingRecord {
  alignas(16) unsigned char storage[256] = {};
  // The address of storage is what the simulation registers, so the same record has to be passed
  // to mapMemory and unmapMemory.
  nQOAPAL000::tMemoryMapping& get() { return *reinterpret_cast<nQOAPAL000::tMemoryMapping*>(storage); }
};

// A failed mapping is reported but does not stop the test; the result is then null.
std::uint8_t* map(SimulatedInterfaceProxy_switch& sim, MappingRecord& record, std::uint32_t size) {
  tStatus status;
  auto address = sim.mapMemory(1, size, 1, record.get(), status);
  EXPECT_EQ(status.code, 0);
  return reinterpret_cast<std::uint8_t*>(address);
}

// ASSERT_EQ leaves only this helper, so the calling test carries on after a failure here.
void ok(SimulatedInterfaceProxy_switch& sim, void (SimulatedInterfaceProxy_switch::*op)(tStatus&)) {
  tStatus status;
  (sim.*op)(status);
  ASSERT_EQ(status.code, 0);
}

void release(SimulatedInterfaceProxy_switch& sim, bool commit) {
  tStatus status;
  sim.releaseSwitchStateBuffer(nullptr, 0, commit, status);
  ASSERT_EQ(status.code, 0);
}

// Each test starts with an empty master, no private copy, a free lock and the times 150 and 40.
class SimulatedSwitch : public ::testing::Test {
 protected:
  // Declared before sim because members are initialised in order and sim's constructor takes this
  // status.
  tStatus created;
  SimulatedInterfaceProxy_switch sim{nullptr, 0, 150, 40, created};

  // The reset road up to the mapping: reset holding the lock, allocate.
  void resetAndAllocate(std::uint32_t size) {
    // Leaves the lock held, so every use needs a matching release.
    ok(sim, &SimulatedInterfaceProxy_switch::reset);
    tStatus status;
    sim.allocateSwitchStateBuffer(size, status);
    ASSERT_EQ(status.code, 0);
  }
};

TEST_F(SimulatedSwitch, ResetAndAllocationGiveAZeroFilledBufferToMap) {
  ASSERT_EQ(created.code, 0);
  tStatus status;
  EXPECT_EQ(sim.getSwitchStateBufferSize(status), 0u);
  resetAndAllocate(100);
  EXPECT_EQ(sim.getSwitchStateBufferSize(status), 100u);
  MappingRecord record;
  auto* bytes = map(sim, record, 100);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 100), std::vector<std::uint8_t>(100, 0));
  // Gives back the lock that the reset took. Views and lock are independent, so the record can be
  // unmapped afterwards.
  release(sim, true);
  sim.unmapMemory(record.get());
}

TEST_F(SimulatedSwitch, CommittedBytesSurviveAndUncommittedOnesAreDiscardedAtTheNextAcquire) {
  resetAndAllocate(16);
  MappingRecord record;
  auto* bytes = map(sim, record, 16);
  bytes[0] = 0x11;
  // Copies 0x11 into the master. The pointer stays usable after the release because the view is
  // still registered.
  release(sim, true);

  ok(sim, &SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer);
  EXPECT_EQ(bytes[0], 0x11);
  bytes[0] = 0x22;
  bytes[5] = 0x55;
  // Leaves 0x22 and 0x55 in the private copy. They disappear only when the next acquire copies the
  // master over them, at the same address.
  release(sim, false);

  ok(sim, &SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer);
  EXPECT_EQ(bytes[0], 0x11) << "the master's bytes replace the uncommitted change";
  EXPECT_EQ(bytes[5], 0x00);
  release(sim, false);
  sim.unmapMemory(record.get());
}

TEST(SimulatedSwitchSeeded, InitialBytesBecomeTheMasterAndTheTimesAreKept) {
  const std::vector<std::uint8_t> seed{1, 2, 3, 4, 5};
  tStatus status;
  SimulatedInterfaceProxy_switch sim(seed.data(), 5, 1200, 77, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(sim.getSwitchStateBufferSize(status), 5u);
  MappingRecord record;
  // Mapped without an acquire: the private copy is still empty, so mapMemory itself fills it from
  // the seeded master.
  auto* bytes = map(sim, record, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5), seed);
  EXPECT_EQ(sim.getSettlingTime(status), 1200u);
  EXPECT_EQ(sim.getSecondaryTime(status), 77u);
  sim.setSettlingTime(300, status);
  sim.setSecondaryTime(9, status);
  EXPECT_EQ(sim.getSettlingTime(status), 300u);
  EXPECT_EQ(sim.getSecondaryTime(status), 9u);
  EXPECT_EQ(status.code, 0);
  sim.unmapMemory(record.get());
}

TEST_F(SimulatedSwitch, UnmodelledHardwareAnswersAsIdleAndRefusesRawRequests) {
  tStatus status;
  EXPECT_FALSE(sim.isBusy(status));
  EXPECT_EQ(sim.waitForCommandCompletion(5000, status), 0u);
  for (std::uint32_t id : {0u, 1u, 0x1234u, 0xFFFFu}) EXPECT_EQ(sim.getRelayCount(id, status), 0u);
  sim.selfTest(status);
  EXPECT_EQ(status.code, 0);

  // The first call here to change status; the checks above rely on its code still being 0.
  sim.setRelayCount(3, 10, status);
  EXPECT_EQ(status.code, SimulatedInterfaceProxy_switch::kNotSupported);
  EXPECT_STREQ(status.component, "qozr9");
  EXPECT_STREQ(status.file, "SimulatedInterfaceProxy_switch");
  // Matches the fixed number that setRelayCount passes, not the line the statement stands on.
  EXPECT_EQ(status.line, 197u);

  char buffer[4] = {};
  // One status per call, so an error from the first cannot hide what the other two report.
  tStatus a, b, c;
  EXPECT_EQ(sim.ioctl(0x80012018, buffer, 4, buffer, 4, a), 0u);
  EXPECT_EQ(sim.read(buffer, 4, b), 0u);
  EXPECT_EQ(sim.write(buffer, 4, c), 0u);
  for (const tStatus* s : {&a, &b, &c}) EXPECT_EQ(s->code, -52002);
}

TEST_F(SimulatedSwitch, AnErrorStatusChangesNothing) {
  resetAndAllocate(8);
  MappingRecord record;
  auto* bytes = map(sim, record, 8);
  bytes[1] = 0x42;
  release(sim, true);

  tStatus failed;
  // A negative code makes the status fatal, which each call below must notice before it touches
  // anything.
  failed.code = -7;
  sim.reset(failed);
  sim.acquireSwitchStateBuffer(failed);  // would take the lock
  // Had this taken effect, the size checked further down would be 64 instead of 8.
  sim.allocateSwitchStateBuffer(64, failed);
  sim.releaseSwitchStateBuffer(nullptr, 0, true, failed);
  sim.setSettlingTime(1, failed);
  sim.setSecondaryTime(1, failed);
  sim.setRelayCount(1, 1, failed);
  EXPECT_EQ(sim.getSwitchStateBufferSize(failed), 0u);
  EXPECT_EQ(sim.getSettlingTime(failed), 0xFFFFFFFFu);
  EXPECT_EQ(sim.getSecondaryTime(failed), 0xFFFFFFFFu);
  EXPECT_EQ(sim.getRelayCount(1, failed), 0xFFFFFFFFu);
  MappingRecord other;
  // Eight bytes would fit the existing copy, so the fatal status alone causes the refusal.
  EXPECT_EQ(sim.mapMemory(1, 8, 1, other.get(), failed), 0u);
  EXPECT_EQ(sim.ioctl(0, nullptr, 0, nullptr, 0, failed), 0u);
  EXPECT_EQ(failed.code, -7);

  tStatus status;
  EXPECT_EQ(sim.getSwitchStateBufferSize(status), 8u);
  EXPECT_EQ(sim.getSettlingTime(status), 150u);
  EXPECT_EQ(sim.getSecondaryTime(status), 40u);
  sim.acquireSwitchStateBuffer(status);  // free: the failed calls took nothing
  EXPECT_EQ(status.code, 0);
  // The acquire has just refreshed the copy from the master, so 0x42 shows that the failed reset
  // did not clear the master.
  EXPECT_EQ(bytes[1], 0x42);
  release(sim, false);
  sim.unmapMemory(record.get());
}

TEST_F(SimulatedSwitch, ResetClearsThePrivateCopyButNeverMovesAMappedOne) {
  resetAndAllocate(32);
  MappingRecord session;
  auto* sessionBytes = map(sim, session, 32);
  sessionBytes[0] = 9;
  release(sim, true);

  // A second reset road while the session's view is alive: the same size fits in place.
  resetAndAllocate(32);
  MappingRecord road;
  auto* roadBytes = map(sim, road, 32);
  EXPECT_EQ(roadBytes, sessionBytes);
  EXPECT_EQ(roadBytes[0], 0) << "the reset dropped the old private copy";
  release(sim, true);
  // The session's view is still registered, so the private copy remains pinned to its storage.
  sim.unmapMemory(road.get());

  // A larger buffer cannot follow the live view.
  resetAndAllocate(4096);
  MappingRecord larger;
  tStatus status;
  // The reset left the private copy empty, so mapMemory tries to refresh it; 4096 bytes exceed its
  // capacity while a view is live. The refusal does not register the record, which is why it can
  // be used again below.
  EXPECT_EQ(sim.mapMemory(1, 4096, 1, larger.get(), status), 0u);
  EXPECT_EQ(status.code, kBufferTooSmall);
  // The failed mapping did not affect the lock taken by resetAndAllocate, so it still has to be
  // released.
  release(sim, false);

  // Once the view is gone the larger buffer maps.
  sim.unmapMemory(session.get());
  // Does not refresh, as the private copy is empty. The mapping that follows does, and with no
  // views left it may reallocate.
  ok(sim, &SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer);
  EXPECT_NE(map(sim, larger, 4096), nullptr);
  release(sim, false);
  sim.unmapMemory(larger.get());
}

TEST_F(SimulatedSwitch, AcquireThatCannotRefreshAMappedCopyFailsAndLeavesTheLockFree) {
  resetAndAllocate(16);
  MappingRecord record;
  map(sim, record, 16);
  release(sim, true);
  // A grown master (no reset) no longer fits the mapped copy.
  {
    tStatus status;
    // Changes only the master: the private copy keeps its 16 bytes, so the next acquire has to
    // refresh it and cannot.
    sim.allocateSwitchStateBuffer(8192, status);
    ASSERT_EQ(status.code, 0);
  }
  tStatus status;
  sim.acquireSwitchStateBuffer(status);
  EXPECT_EQ(status.code, kBufferTooSmall);

  // Runs on another thread so that a lock left held shows up as a timeout. Shrinking the master
  // back to 16 bytes lets this acquire refresh the mapped copy in place.
  auto next = std::async(std::launch::async, [&] {
    tStatus s;
    sim.allocateSwitchStateBuffer(16, s);
    sim.acquireSwitchStateBuffer(s);
    return s.code;
  });
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready) << "the failed acquire kept the lock";
  EXPECT_EQ(next.get(), 0);
  // Releases the lock that the worker took: the proxy records that it is held, not by which
  // thread.
  release(sim, false);
  sim.unmapMemory(record.get());
}

TEST_F(SimulatedSwitch, MappingLargerThanTheCopyIsRefused) {
  resetAndAllocate(16);
  MappingRecord record;
  tStatus status;
  // One byte more than the copy holds. The refresh to 16 bytes succeeds first, so the size check
  // is what refuses the call, and no view needs unmapping.
  EXPECT_EQ(sim.mapMemory(1, 17, 1, record.get(), status), 0u);
  EXPECT_EQ(status.code, kMappingTooLarge);
  release(sim, false);
}

// Nothing was mapped, so the private copy is empty. Copying it on commit would shrink the master
// from 3 bytes to 0.
TEST_F(SimulatedSwitch, CommitWithoutAMappedCopyKeepsTheMaster) {
  const std::vector<std::uint8_t> seed{7, 7, 7};
  tStatus status;
  SimulatedInterfaceProxy_switch seeded(seed.data(), 3, 0, 0, status);
  seeded.acquireSwitchStateBuffer(status);
  seeded.releaseSwitchStateBuffer(nullptr, 0, true, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(seeded.getSwitchStateBufferSize(status), 3u);
  MappingRecord record;
  auto* bytes = map(seeded, record, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 3), seed);
  seeded.unmapMemory(record.get());
}

TEST_F(SimulatedSwitch, ReleaseWithoutHoldingTheLockIsRefusedAndLetsNobodyIn) {
  tStatus status;
  // Nobody holds the lock yet. If this call signalled it all the same, the second acquire below
  // could get in beside the first.
  sim.releaseSwitchStateBuffer(nullptr, 0, true, status);
  EXPECT_EQ(status.code, -52005);

  ok(sim, &SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer);
  auto second = std::async(std::launch::async, [&] {
    tStatus s;
    sim.acquireSwitchStateBuffer(s);
    return s.code;
  });
  // The timeout is the expected result: the worker must still be waiting while this thread holds
  // the lock.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  release(sim, false);
  EXPECT_EQ(second.get(), 0);
  // Ends the worker's hold, since its lambda returned without releasing.
  release(sim, false);
}

TEST_F(SimulatedSwitch, ResetWithoutKeepLockLeavesTheLockFree) {
  tStatus status;
  // With keepLock false the call returns after clearing the buffers and never reaches the acquire.
  sim.resetWithBitstream(nullptr, 0, false, status);
  ASSERT_EQ(status.code, 0);
  ok(sim, &SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer);  // would block if held
  release(sim, false);
}

// Each round reads, increments and commits one counter inside a transaction. If two rounds
// overlapped, both could read the same value and one increment would be lost, leaving the total
// below 4 * 300 = 1200.
TEST_F(SimulatedSwitch, ConcurrentTransactionsSerialiseAndLoseNoChange) {
  resetAndAllocate(sizeof(std::uint32_t));
  MappingRecord record;
  auto* bytes = map(sim, record, sizeof(std::uint32_t));
  release(sim, true);

  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        tStatus status;
        sim.acquireSwitchStateBuffer(status);
        ASSERT_EQ(status.code, 0);
        std::uint32_t value;
        // Copied with memcpy because the mapped address is a plain byte pointer.
        std::memcpy(&value, bytes, sizeof value);
        ++value;
        std::memcpy(bytes, &value, sizeof value);
        // Yields now and then while the lock is held, for example at t = 2 and i = 5, to give
        // other threads a chance to interfere.
        if ((i + t) % 7 == 0) std::this_thread::yield();
        sim.releaseSwitchStateBuffer(nullptr, 0, true, status);
        ASSERT_EQ(status.code, 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Refreshes the private copy, so the value read next is the one committed to the master.
  ok(sim, &SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer);
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  EXPECT_EQ(value, static_cast<std::uint32_t>(kThreads * kRounds));
  release(sim, false);
  sim.unmapMemory(record.get());
}

}  // namespace
