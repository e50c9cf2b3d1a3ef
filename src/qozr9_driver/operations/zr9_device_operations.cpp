/*
 * Carries out the operations requested of a module. Most pass through guarded, which enters the
 * device at a required setup level, gives the helper to the operation's body and leaves again;
 * named requests do the same in two calls, beginNamed and endNamed. reset enters by itself, under
 * the helper mutex. Commands are kept apart by the helper's command mutex, and failures that leave
 * the module in doubt are passed to latch, which demands a reset. The switch state buffer calls
 * build on one another: acquire takes the session's lock, and size, allocate and release require
 * it.
 */
#include "qozr9_driver/zr9_device_operations.h"

#include <ntddk.h>

#include "armki/named_lookup.h"
#include "atut/poller/time_units.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/synchronization.h"
#include "qozr9_driver/zr9_device.h"
#include "qozr9_driver/zr9_helper.h"
#include "sass/kernel/kernel_session.h"

namespace qozr9_driver {

namespace {
using nQOAPAL000::tRequest;
using nQOAPALS100::tStatus;
constexpr const char* kSource = "qozr9_driver/ZR9Device";
// Returned on failure by the settling time, secondary time and relay count reads; the other reads
// return 0.
constexpr std::uint32_t kNoResult = 0xFFFFFFFF;

// Callers pass their own __LINE__, so the recorded line is that of the refusing check and not one
// in here.
void refuse(tStatus& status, std::int32_t code, std::uint32_t line) noexcept {
  nQOAPAL000::recordFailure(status, code, kSource, line);
}
}  // namespace

// ---- named requests ----

armki::ProcessRequestor ZR9DeviceOperationsBase::requestorOf(tRequest& request) noexcept {
  // A request without an IRP counts as process 0, since IoGetRequestorProcessId needs a real IRP.
  return armki::ProcessRequestor(request.irp != nullptr ? IoGetRequestorProcessId(request.irp) : 0);
}

// A helper returned here means the guard is held and endNamed must follow. None means entry was
// refused, and there is nothing to end.
ZR9Helper* ZR9DeviceOperationsBase::beginNamed(tRequest& request, tStatus& status) noexcept {
  if (!device_->beginGuarded(request, kHelperCreated, status)) return nullptr;
  return device_->helper();
}

void ZR9DeviceOperationsBase::endNamed(tRequest& request) noexcept { device_->endGuarded(request); }

armki::ARMDispatcher& ZR9DeviceOperationsBase::registerMaps(ZR9Helper& helper) noexcept {
  return helper.registerMapRegistry();
}

armki::DeviceWindowDispatcher& ZR9DeviceOperationsBase::deviceWindows(ZR9Helper& helper) noexcept {
  return helper.deviceWindowRegistry();
}

// ---- the guard ----

template <class Body>
void ZR9DeviceOperations::guarded(tRequest& request, ZR9SetupLevel level, tStatus& status, Body body, bool lockHeld) {
  // Collects what entry and the lock check report, apart from the caller's status. It is merged
  // only when one of them fails; the body writes to the caller's status directly.
  tStatus local;
  if (status.isFatal()) return;
  // Must come before any use of the helper, as this call checks that setup has reached the level.
  // A refused entry is not ended, hence the early return.
  if (!device_->beginGuarded(request, level, local)) {
    status.merge(local);
    return;
  }
  if (lockHeld) sass::kernel::KernelSession::of(request)->checkLocked(local);
  // No early return from here on: the guard is held, so a failed lock check must also reach
  // endGuarded below.
  if (local.isFatal()) {
    status.merge(local);
  } else {
    body(*device_->helper());
  }
  device_->endGuarded(request);
}

// Meant for failures after which the module's state is in doubt. Refusals of a caller's arguments
// do not come here, so a bad argument costs no reset.
void ZR9DeviceOperations::latch(const tStatus& failure) noexcept { device_->mustReset(failure); }

// ---- qozr9 group ----

void ZR9DeviceOperations::configureResistanceMeasurement(tRequest& request, std::uint32_t selector, tStatus& status) {
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    helper.productSpecificControllers()->resistance().configureTestPorts(selector, status);
  });
}

std::uint32_t ZR9DeviceOperations::measureResistance(tRequest& request, tStatus& status) {
  std::uint32_t result = 0;
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    result = static_cast<std::uint32_t>(helper.productSpecificControllers()->resistance().measure(status));
  });
  // Whatever the body stored before an error is dropped, so a caller never gets a half-finished
  // reading. The other reads follow the same pattern.
  return status.isFatal() ? 0 : result;
}

std::uint32_t ZR9DeviceOperations::readTemperature(tRequest& request, tStatus& status) {
  std::uint32_t result = 0;
  // Level 4 is enough here, so the temperature can be read even when the bring-up stopped at a
  // later step, such as the FPGA download at level 7.
  guarded(request, kQuillControllersCreated, status, [&](ZR9Helper& helper) {
    result = helper.quillControllers()->temperatureSensor().readTemperature(status);
  });
  return status.isFatal() ? 0 : result;
}

// ---- switch group ----

void ZR9DeviceOperations::reset(tRequest& request, std::uint64_t image, std::uint32_t size, std::uint8_t keepLock,
                                tStatus& status) {
  // Tested here because reset does not pass through guarded, which makes this check for the other
  // operations.
  if (status.isFatal()) return;
  // A caller's image is bounded before anything else happens.
  if (image != 0 && (size == 0 || size > kMaxBitstreamBytes)) {
    // A size of exactly kMaxBitstreamBytes still passes. Without an image the size is not looked
    // at here.
    refuse(status, tStatus::kInvalidParameter, __LINE__);
    return;
  }
  // Taken before the guard and, as a scoped lock, released after endGuarded, so two resets cannot
  // overlap.
  nQOAPAL000::tMutexLock helperLock(device_->helperMutex());
  tStatus local;
  // Asks for the lowest level, 0, so a module whose bring-up failed or that was marked for reset
  // can still be reset.
  if (!device_->beginGuarded(request, kMustResetDevice, local)) {
    status.merge(local);
    return;
  }
  device_->resetHelper(request, image, size, keepLock, status);
  device_->endGuarded(request);
}

void ZR9DeviceOperations::selfTest(tRequest& request, tStatus& status) {
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    // Two self tests would disturb each other's scratch patterns.
    nQOAPAL000::tMutexLock command(helper.commandMutex());
    helper.deviceChecks().check(status);
  });
}

void ZR9DeviceOperations::acquireSwitchStateBuffer(tRequest& request, tStatus& status) {
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    sass::kernel::KernelSession& session = *sass::kernel::KernelSession::of(request);
    // Nothing here gives the lock back: it outlives this request, and the calls that pass true to
    // guarded rely on it until releaseSwitchStateBuffer.
    session.lock(status);
    // A session whose copy has size 0 has nothing to refresh. It gets the lock alone, which lets
    // it go on to allocate the buffer.
    if (status.isNotFatal() && session.copy().size() != 0) {
      helper.zr9Controllers()->switchStateBuffers().refreshCopy(session.copy(), status);
    }
  });
}

std::uint32_t ZR9DeviceOperations::getSwitchStateBufferSize(tRequest& request, tStatus& status) {
  std::uint32_t size = 0;
  // The closing true makes guarded refuse a session without the lock. Allocation needs the lock
  // too, so the size read here is not changed by another session's allocation while the caller
  // holds it.
  guarded(
      request, kSetupComplete, status,
      [&](ZR9Helper& helper) { size = helper.zr9Controllers()->switchStateBuffers().master().size(); }, true);
  return status.isFatal() ? 0 : size;
}

void ZR9DeviceOperations::allocateSwitchStateBuffer(tRequest& request, std::uint32_t size, tStatus& status) {
  guarded(
      request, kSetupComplete, status,
      [&](ZR9Helper& helper) {
        sass::kernel::SwitchStateBuffer& master = helper.zr9Controllers()->switchStateBuffers().master();
        // Caller mistakes are refused and leave the module as it was.
        if (size == 0 || master.size() != 0) {
          // A second allocation is refused even for the same size: with a master of 64 bytes,
          // asking for 64 again ends here.
          refuse(status, static_cast<std::int32_t>(0xBFFA5012u), __LINE__);
          return;
        }
        if (size > kMaxSwitchStateBytes) {
          refuse(status, tStatus::kInvalidParameter, __LINE__);
          return;
        }
        // Kept apart from the caller's status so that the latch decision rests on the allocation's
        // own outcome.
        tStatus allocation;
        master.allocate(size, allocation);
        if (allocation.isFatal()) latch(allocation);  // no memory: the module must be reset
        status.merge(allocation);
      },
      true);
}

void ZR9DeviceOperations::releaseSwitchStateBuffer(tRequest& request, std::uint64_t words, std::uint32_t count,
                                                   std::uint8_t commit, tStatus& status) {
  guarded(
      request, kSetupComplete, status,
      [&](ZR9Helper& helper) {
        sass::kernel::KernelSession& session = *sass::kernel::KernelSession::of(request);
        sass::kernel::SwitchStateBufferController& buffers = helper.zr9Controllers()->switchStateBuffers();
        // Covers both the sending and the commit, so a completion wait or a relay count write
        // cannot come between them.
        nQOAPAL000::tMutexLock command(helper.commandMutex());
        if (words != 0 && commit == 0) {
          refuse(status, kWordsWithoutCommit, __LINE__);
          // Each way out of this body releases the lock, refusals included. A caller that was
          // refused must acquire again before it retries.
          session.releaseIfHeld();
          return;
        }
        std::uint32_t* block = nullptr;
        if (words != 0) {
          // Everything a caller can get wrong is checked before anything is sent.
          tStatus refusal;
          if (count > kMaxReleaseWords) refuse(refusal, tStatus::kInvalidParameter, __LINE__);
          // With words given but a count of 0, no block is made and nothing is sent, yet the size
          // checks and the commit below still run.
          if (refusal.isNotFatal() && count != 0) {
            block = static_cast<std::uint32_t*>(nQOAPAL000::allocate(count * sizeof(std::uint32_t), refusal));
            if (block != nullptr) {
              // The words are copied into kernel memory first, so a change the caller makes
              // afterwards does not reach the FIFO. A count of 3 copies 12 bytes.
              const nQOAPAL000::tUserBuffer source{words, count * sizeof(std::uint32_t),
                                                   request.irp != nullptr ? IoGetRequestorProcessId(request.irp) : 0};
              source.copyFromUser(block, count * sizeof(std::uint32_t), refusal);
            }
          }
          if (refusal.isNotFatal()) {
            // The commit needs a session copy and a master of equal size. If either is 0 the first
            // code is given; a copy of 128 against a master of 256 gives the second.
            if (session.copy().size() == 0 || buffers.master().size() == 0) {
              refuse(refusal, static_cast<std::int32_t>(0xBFFA5012u), __LINE__);
            } else if (session.copy().size() != buffers.master().size()) {
              refuse(refusal, static_cast<std::int32_t>(0xBFFA5013u), __LINE__);
            }
          }
          // The block may exist by now, when the copy from the caller or a size check failed after
          // the allocation, so it is freed before leaving.
          if (refusal.isFatal()) {
            if (block != nullptr) nQOAPAL000::freeBlock(block);
            status.merge(refusal);
            session.releaseIfHeld();
            return;
          }
          // Shared by the send and the commit, so a failure of either one latches the module.
          tStatus sent;
          if (count != 0) helper.zr9Controllers()->commandFifo().send({count, block}, sent);
          if (block != nullptr) nQOAPAL000::freeBlock(block);
          buffers.commit(session.copy(), commit, sent);
          if (sent.isFatal()) latch(sent);  // words went out: the module's state is unknown
          status.merge(sent);
        } else {
          // No words: a commit failure is the caller's (it never mapped), nothing was sent.
          buffers.commit(session.copy(), commit, status);
        }
        session.releaseIfHeld();
      },
      true);
}

std::uint32_t ZR9DeviceOperations::waitForCommandCompletion(tRequest& request, std::uint32_t timeoutMs,
                                                           tStatus& status) {
  std::uint64_t result = 0;
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    // Held for the whole wait, so a commit, self test or relay count write from another request is
    // delayed until the wait completes or times out.
    nQOAPAL000::tMutexLock command(helper.commandMutex());
    result = helper.zr9Controllers()->completionMonitor().waitForCompletion(timeoutMs, status);
  });
  return status.isFatal() ? 0 : static_cast<std::uint32_t>(result);
}

std::uint32_t ZR9DeviceOperations::getSettlingTime(tRequest& request, tStatus& status) {
  std::uint32_t result = kNoResult;
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    result = helper.productSpecificControllers()->enumeration().settlingTimeUs(status);
  });
  return status.isFatal() ? kNoResult : result;
}

void ZR9DeviceOperations::setSettlingTime(tRequest& request, std::uint32_t microseconds, tStatus& status) {
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    helper.productSpecificControllers()->enumeration().setSettlingTime(microseconds, atut::poller::kMicroseconds, status);
  });
}

std::uint32_t ZR9DeviceOperations::getSecondaryTime(tRequest& request, tStatus& status) {
  std::uint32_t result = kNoResult;
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    result = helper.productSpecificControllers()->enumeration().secondaryTimeUs(status);
  });
  return status.isFatal() ? kNoResult : result;
}

void ZR9DeviceOperations::setSecondaryTime(tRequest& request, std::uint32_t microseconds, tStatus& status) {
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    helper.productSpecificControllers()->enumeration().setSecondaryTime(microseconds, atut::poller::kMicroseconds, status);
  });
}

std::uint32_t ZR9DeviceOperations::getRelayCount(tRequest& request, std::uint32_t relay, tStatus& status) {
  std::uint32_t result = kNoResult;
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    // The whole index counts: 65,536 + r must not reach relay r.
    if (relay >= kRelayCount) {
      refuse(status, kRelayIndexOutOfRange, __LINE__);
      return;
    }
    // The cast loses nothing, because the index was checked at full width above.
    result = helper.productSpecificControllers()->relayCount().getRelayCount(static_cast<std::uint16_t>(relay), status);
  });
  return status.isFatal() ? kNoResult : result;
}

void ZR9DeviceOperations::setRelayCount(tRequest& request, std::uint32_t relay, std::uint32_t count,
                                        tStatus& status) {
  guarded(request, kSetupComplete, status, [&](ZR9Helper& helper) {
    // Checked before the FIFO is paused, so a bad index does not disturb commands that are under
    // way.
    if (relay >= kRelayCount) {
      refuse(status, kRelayIndexOutOfRange, __LINE__);
      return;
    }
    // Keeps other commits from sending words while the FIFO is paused for the write.
    nQOAPAL000::tMutexLock command(helper.commandMutex());
    CommandFIFOController& fifo = helper.zr9Controllers()->commandFifo();
    fifo.pause(status);
    helper.productSpecificControllers()->relayCount().setRelayCount(static_cast<std::uint16_t>(relay), count, status);
    // Resumed also after a failed write.
    tStatus resumed;
    // Given a status of its own, since a failure of the pause or the write may already be in the
    // caller's and calls that receive an error tend to do nothing. The merge then adds a failed
    // resume.
    fifo.resume(resumed);
    status.merge(resumed);
  });
}

std::uint8_t ZR9DeviceOperations::isBusy(tRequest& request, tStatus& status) {
  bool busy = false;
  guarded(request, kSetupComplete, status,
          [&](ZR9Helper& helper) { busy = helper.zr9Controllers()->commandFifo().isBusy(status); });
  // An error also gives 0, so the status must be read to tell an idle module from a failed
  // request.
  return status.isFatal() ? 0 : (busy ? 1 : 0);
}

// ---- storage maps ----

#define QOZR9_STORAGE_MAPS(body)                                                          \
  guarded(request, kHelperCreated, status, [&](ZR9Helper& helper) {                       \
    armki::ProcessRequestor requestor = requestorOf(request);                             \
    storagemap::StorageMapDispatcher& maps = helper.storageMapRegistry();                 \
    body;                                                                                 \
  })

void ZR9DeviceOperations::flushStorageMap(tRequest& request, std::uint64_t name, std::uint64_t length,
                                          std::uint8_t force, tStatus& status) {
  // Storage map requests enter at kHelperCreated, so they are served before setup is complete. The
  // name is passed on as a raw value along with the requesting process; nothing is read from it
  // here.
  QOZR9_STORAGE_MAPS(maps.flush(requestor, name, length, force, status));
}

std::uint64_t ZR9DeviceOperations::getStorageMapCount(tRequest& request, tStatus& status) {
  std::uint64_t count = 0;
  // Two statements fit in one macro argument because no comma stands outside parentheses. The cast
  // to void marks the requestor as unused, since a count needs no caller memory.
  QOZR9_STORAGE_MAPS((void)requestor; count = maps.getCount());
  return status.isFatal() ? 0 : count;
}

void ZR9DeviceOperations::getStorageMapNames(tRequest& request, std::uint64_t buffer, tStatus& status) {
  QOZR9_STORAGE_MAPS(armki::copyNamesToUser(maps, requestor, buffer, status));
}

std::uint64_t ZR9DeviceOperations::getStorageMapFieldElementCount(tRequest& request, std::uint64_t name,
                                                                  std::uint64_t length, std::uint32_t fieldId,
                                                                  tStatus& status) {
  std::uint64_t result = 0;
  QOZR9_STORAGE_MAPS(result = maps.getFieldElementCount(requestor, name, length, fieldId, status));
  return status.isFatal() ? 0 : result;
}

std::uint64_t ZR9DeviceOperations::getStorageMapFieldElementSize(tRequest& request, std::uint64_t name,
                                                                 std::uint64_t length, std::uint32_t fieldId,
                                                                 tStatus& status) {
  std::uint64_t result = 0;
  QOZR9_STORAGE_MAPS(result = maps.getFieldElementSize(requestor, name, length, fieldId, status));
  return status.isFatal() ? 0 : result;
}

void ZR9DeviceOperations::refreshStorageMap(tRequest& request, std::uint64_t name, std::uint64_t length,
                                            tStatus& status) {
  QOZR9_STORAGE_MAPS(maps.refresh(requestor, name, length, status));
}

void ZR9DeviceOperations::setStorageMapField(tRequest& request, std::uint64_t name, std::uint64_t length,
                                             std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                             std::uint64_t buffer, std::uint64_t elementSize, tStatus& status) {
  QOZR9_STORAGE_MAPS(maps.setField(requestor, name, length, fieldId, first, count, buffer, elementSize, status));
}

void ZR9DeviceOperations::getStorageMapField(tRequest& request, std::uint64_t name, std::uint64_t length,
                                             std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                             std::uint64_t buffer, std::uint64_t elementSize, tStatus& status) {
  QOZR9_STORAGE_MAPS(maps.getField(requestor, name, length, fieldId, first, count, buffer, elementSize, status));
}

std::uint8_t ZR9DeviceOperations::verifyStorageMapChecksum(tRequest& request, std::uint64_t name,
                                                           std::uint64_t length, tStatus& status) {
  bool valid = false;
  QOZR9_STORAGE_MAPS(valid = maps.isChecksumValid(requestor, name, length, status));
  // 0 stands both for a checksum that does not match and for a failed request; the status tells
  // them apart.
  return status.isFatal() ? 0 : (valid ? 1 : 0);
}

#undef QOZR9_STORAGE_MAPS

}  // namespace qozr9_driver
