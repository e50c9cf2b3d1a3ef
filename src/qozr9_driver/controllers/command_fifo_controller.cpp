/*
 * Starts, stops and feeds the engine that executes queued command words, and hands slot RAM over
 * along with it. Construction stops the engine, enables the source stream and resumes; afterwards
 * pause and resume alternate, and asking for the state it is already in is an error. Run changes
 * go through setRunning, which writes a request and polls until the engine has settled. The public
 * operations hold one mutex, so a send and a pause do not overlap. While the engine runs it owns
 * slot RAM: resume acquires it and a completed stop releases it.
 */
#include "qozr9_driver/controllers/command_fifo_controller.h"

#include "atut/poller/poll_timer.h"

namespace qozr9_driver {
namespace {
constexpr const char* kSource = "controllers/CommandFIFOController";
using Thread = qozr9_driver_codegen::ZR9ThreadRegisterMap;
using Streams = qozr9_driver_codegen::ArdentQuillSourceStreams;
constexpr std::uint32_t kRunRequest = 1u << 16, kStopRequest = 1u << 17, kRunning = 1u << 20, kBusy = 1u << 21;
constexpr std::uint32_t kStreamEnable = 1u << 24, kStreamReady = 0x01040000u;
}  // namespace

CommandFIFOController::CommandFIFOController(Thread& thread, Streams& streams, SlotRAMAccessController& slotRam,
                                             armgen::Status& status, ControllerClocks clocks) noexcept
    : thread_(&thread),
      streams_(&streams),
      slotRam_(&slotRam),
      clocks_(clocks),
      poller_(spinningPoller(clocks, kCommandFifoTimedOut)) {
  mutex_.create(status);
  if (status.isFatal()) return;
  // resume refuses an engine that is already running, so one left running earlier has to be
  // stopped first.
  setRunning(false, status);
  startSourceStream(status);
  resume(status);
  // Set only when the whole sequence succeeded; the destructor relies on it to decide whether
  // there is an engine to stop.
  started_ = status.isNotFatal() ? 1 : 0;
}

CommandFIFOController::~CommandFIFOController() {
  if (started_ != 0) {
    // A destructor has no caller to report to, so the outcome stays in this local status.
    armgen::Status fresh;
    stop(false, fresh);  // going away: a stop still pending may take effect when it can
  }
}

void CommandFIFOController::requestRunState(bool run, armgen::Status& status) noexcept {
  armgen::RegisterEntry& reg = thread_->reg00();
  // The mask covers both request bits, so setting one clears the opposite one left in the shadow.
  setShadowBits(reg, kRunRequest | kStopRequest, run ? kRunRequest : kStopRequest);
  Thread::Reg00::flush(reg, status, 0);
}

bool CommandFIFOController::readsRunning() noexcept {
  // Uses its own status so that it can still read the hardware after the caller's status has
  // turned fatal. A failed read counts as not running.
  armgen::Status fresh;
  armgen::RegisterEntry& reg = thread_->reg00();
  Thread::Reg00::refresh(reg, fresh);
  return fresh.isNotFatal() && (reg.shadow & kRunning) != 0;
}

// Takes no lock itself: resume and stop call it with the mutex held, the constructor before the
// object is in use.
void CommandFIFOController::setRunning(bool run, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& reg = thread_->reg00();
  requestRunState(run, status);
  const std::uint32_t runBit = run ? kRunning : 0;
  // Settled: the run state as asked and nothing executing or settling. A stop takes effect when the
  // word in progress and its wait end; after a start, the words a stop kept run first.
  poller_.poll(
      [&reg](armgen::Status& s) noexcept {
        Thread::Reg00::refresh(reg, s);
        return reg.shadow;
      },
      runBit, kRunning | kBusy, kRunStateTimeoutUs, atut::poller::kMaskedEquals, status);
  if (status.isFatal()) return;
  Thread::Reg00::refresh(reg, status);
  if (status.isNotFatal() && (reg.shadow & kRunning) != runBit) {
    nQOAPAL000::recordFailure(status, kCommandFifoRunStateWrong, kSource, __LINE__);
  }
}

// Ready means that the enable bit reads back set together with bit 18; either one alone keeps the
// poll going until it times out.
void CommandFIFOController::startSourceStream(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  armgen::RegisterEntry& request = streams_->reg04Write();
  setShadowBits(request, kStreamEnable, kStreamEnable);
  Streams::Reg04::flush(request, status, 0);
  armgen::RegisterEntry& ready = streams_->reg04Read();
  poller_.poll(
      [&ready](armgen::Status& s) noexcept {
        Streams::Reg04::refresh(ready, s);
        return ready.shadow;
      },
      kStreamReady, kStreamReady, kRunStateTimeoutUs, atut::poller::kMaskedEquals, status);
}

void CommandFIFOController::resume(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  armgen::RegisterEntry& reg = thread_->reg00();
  Thread::Reg00::refresh(reg, status);
  if (status.isFatal()) return;
  if ((reg.shadow & kRunning) != 0) {
    nQOAPAL000::recordFailure(status, kCommandFifoAlreadyRunning, kSource, __LINE__);
    return;
  }
  setRunning(true, status);
  // The run request takes effect at once; a wait for the queue to settle that ran out still
  // leaves the engine running, and a running engine owns slot RAM.
  if (status.isFatal() && !readsRunning()) return;
  armgen::Status acquired;
  // Acquired with a separate status because the caller's may already hold the time-out; merging
  // afterwards reports both steps.
  slotRam_->acquire(kFifoSlotRamMode, acquired);
  status.merge(acquired);
}

void CommandFIFOController::pause(armgen::Status& status) noexcept {
  stop(true, status);
}

// With keepRunningOnFailure, a stop that fails is withdrawn and the engine goes on; the caller
// still sees the failure in the status. Without it, as from the destructor, slot RAM is released
// whatever setRunning reported.
void CommandFIFOController::stop(bool keepRunningOnFailure, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  armgen::RegisterEntry& reg = thread_->reg00();
  Thread::Reg00::refresh(reg, status);
  if (status.isFatal()) return;
  if ((reg.shadow & kRunning) == 0) {
    nQOAPAL000::recordFailure(status, kCommandFifoNotRunning, kSource, __LINE__);
    return;
  }
  setRunning(false, status);
  if (status.isFatal() && keepRunningOnFailure) {
    // A stop that has not taken effect stays pending and would halt the engine, words queued, when
    // the wait in progress ends, with nobody left to resume it. The run request withdraws it.
    armgen::Status restarted;
    requestRunState(true, restarted);
    // Slot RAM stays with the engine only if the read confirms that it runs again; otherwise
    // control falls through to the release below.
    if (restarted.isNotFatal() && readsRunning()) {
      slotRam_->acquire(kFifoSlotRamMode, restarted);
      status.merge(restarted);
      return;
    }
  }
  armgen::Status released;
  slotRam_->release(released);
  status.merge(released);
}

std::uint32_t CommandFIFOController::freeEntries(armgen::Status& status) noexcept {
  armgen::RegisterEntry& reg = thread_->reg14();
  Thread::Reg14::refresh(reg, status);
  // The free count sits in bits 16 to 25, so 0x80050003 gives 5. A failed read gives 0, which send
  // treats as a full queue.
  return status.isFatal() ? 0 : (reg.shadow >> 16) & 0x3FFu;
}

// Writes as many words as the queue has room for, then reads the room again. With five words and
// room for three, three go out and the other two wait for the engine to drain. Words written
// before a failure are not taken back. An empty list writes nothing but still checks the error
// bit.
void CommandFIFOController::send(const CommandWordList& words, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  atut::poller::PollTimer budget(*clocks_.tick, atut::poller::PollTimer::durationFor(*clocks_.tick, kSendBudgetUs));
  budget.start();
  armgen::RegisterEntry& data = streams_->reg00();
  std::uint64_t next = 0;
  while (next < words.count) {
    if (budget.expired() || status.isFatal()) break;
    std::uint32_t room = freeEntries(status);
    for (; room > 0 && next < words.count && status.isNotFatal(); --room, ++next) {
      data.shadow = words.words[next];
      // The shadow is assigned directly, so the entry is marked dirty by hand before the flush.
      data.dirty = 1;
      Streams::Reg00::flush(data, status, 1);
    }
    // The room is read again before sleeping, since the engine may have consumed words during the
    // writes.
    if (next < words.count && freeEntries(status) == 0 && status.isNotFatal()) {
      atut::poller::PollTimer wait(*clocks_.counter,
                                   atut::poller::PollTimer::durationFor(*clocks_.counter, kFullFifoWaitUs));
      wait.start();
      wait.sleepUntilExpired();
    }
  }
  // Checked ahead of the time-out, so an engine that stopped taking words because of an error is
  // reported as an error and not as slow.
  if (status.isNotFatal()) {
    armgen::RegisterEntry& reg = thread_->reg14();
    Thread::Reg14::refresh(reg, status);
    if (status.isNotFatal() && (reg.shadow & 0x80000000u) != 0) {
      nQOAPAL000::recordFailure(status, kCommandFifoError, kSource, __LINE__);
    }
  }
  if (next < words.count && status.isNotFatal()) {
    nQOAPAL000::recordFailure(status, kCommandFifoTimedOut, kSource, __LINE__);
  }
}

// A failed read also answers false, so false means idle only while the status is not fatal.
bool CommandFIFOController::isBusy(armgen::Status& status) noexcept {
  if (status.isFatal()) return false;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  armgen::RegisterEntry& reg = thread_->reg00();
  Thread::Reg00::refresh(reg, status);
  return status.isNotFatal() && (reg.shadow & kBusy) != 0;
}

}  // namespace qozr9_driver
