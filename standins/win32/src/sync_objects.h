// Waitable kernel objects of the stand-in. Every state change and every wait goes through one
// process-wide lock, which makes waits on several objects (wait-all included) atomic, as on Windows.
#pragma once
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "handle_table.h"

namespace standin {

std::mutex& waitLock();
// Wakes every waiter; call with waitLock() held after a state change.
void notifyWaiters();

class WaitableObject : public HandleObject {
 public:
  using HandleObject::HandleObject;
  // Both are called with waitLock() held.
  virtual bool isSignaled(DWORD threadId) const = 0;
  // The wait on this object was satisfied: auto-reset events reset, semaphores count down,
  // mutexes become owned. Returns true when the object was abandoned (a mutex whose owning
  // thread ended): the wait then answers WAIT_ABANDONED.
  virtual bool consume(DWORD threadId) {
    (void)threadId;
    return false;
  }
  // Called without waitLock(), after a wait that this object satisfied has left the lock.
  virtual void afterSatisfiedWait() {}
};

class EventObject final : public WaitableObject {
 public:
  EventObject(bool manualReset, bool signaled)
      : WaitableObject(HandleKind::Event), manualReset_(manualReset), signaled_(signaled) {}
  bool isSignaled(DWORD) const override { return signaled_; }
  bool consume(DWORD) override {
    if (!manualReset_) signaled_ = false;
    return false;
  }
  // Callable from any thread (the device client sets events that the driver was handed).
  void set();
  void reset();

 private:
  bool manualReset_;
  bool signaled_;
};

}  // namespace standin
