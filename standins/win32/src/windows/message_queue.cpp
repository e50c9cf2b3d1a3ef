/*
 * Carries messages between threads: post and deliver append under the queue's lock and wake the
 * owner, whose get runs deliveries itself and hands posted messages back to the caller. A sender
 * in another thread sleeps on a SentReply until runDelivery or close answers it. The queue belongs
 * to its thread through a thread-local owner, while window records share it and may keep it alive
 * longer. Once it is closed, nothing more is accepted.
 */
#include "windows/message_queue.h"

#include "windows/window_table.h"

namespace standin::windows {

void SentReply::answer(LRESULT value) {
  std::lock_guard guard(lock);
  result = value;
  answered = true;
  done.notify_all();
}

LRESULT SentReply::wait() {
  std::unique_lock guard(lock);
  // The predicate covers an answer given before the wait began as well as spurious wake-ups.
  done.wait(guard, [this] { return answered; });
  return result;
}

bool MessageQueue::post(const MSG& message) {
  std::lock_guard guard(lock_);
  // Tested under the lock that close takes to set it, so nothing can slip in after close has
  // emptied the queue.
  if (closed_) return false;
  posted_.push_back(message);
  wake_.notify_all();
  return true;
}

bool MessageQueue::deliver(Delivery delivery) {
  std::lock_guard guard(lock_);
  if (closed_) return false;
  deliveries_.push_back(std::move(delivery));
  wake_.notify_all();
  return true;
}

bool MessageQueue::matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax) const {
  // WM_QUIT passes every filter, so a filtered loop can still end.
  if (message.message == WM_QUIT) return true;
  if (window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (message.hwnd != nullptr) return false;
  } else if (window != nullptr && message.hwnd != window) {
    return false;
  }
  // Two zeros mean no range; otherwise both ends are included, so 0x100 to 0x109 accepts 0x109 but
  // not 0x10A.
  return (filterMin == 0 && filterMax == 0) || (message.message >= filterMin && message.message <= filterMax);
}

BOOL MessageQueue::get(MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  const bool windowFilter = window != nullptr && window != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  for (;;) {
    // Repeated on each turn because a delivery or another wake-up may follow the window's end. It
    // runs before lock_ is taken, so the table's lock is not acquired inside the queue's.
    if (windowFilter) {
      Window record;
      if (!findWindow(window, record) || record.threadId != threadId_) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
      }
    }
    std::unique_lock guard(lock_);
    if (!deliveries_.empty()) {
      Delivery delivery = std::move(deliveries_.front());
      deliveries_.pop_front();
      // The procedure may post to this same queue, which would deadlock if the lock were still
      // held.
      guard.unlock();
      runDelivery(delivery);
      continue;  // the procedure may have destroyed the window
    }
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
      if (!matches(*it, window, filterMin, filterMax)) continue;
      message = *it;
      posted_.erase(it);
      return message.message == WM_QUIT ? FALSE : TRUE;
    }
    // The lock has been held since both queues were examined, so no arrival is missed; any wake-up
    // starts the checks again.
    wake_.wait(guard);
  }
}

void MessageQueue::dropPostedFor(HWND window) {
  std::lock_guard guard(lock_);
  std::erase_if(posted_, [window](const MSG& message) { return message.hwnd == window; });
}

void MessageQueue::close() {
  std::deque<Delivery> left;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    posted_.clear();
    left.swap(deliveries_);
  }
  // The deliveries were swapped out first, so senders are answered without holding the queue's
  // lock.
  for (auto& delivery : left) {
    if (delivery.reply) delivery.reply->answer(0);
  }
}

void runDelivery(Delivery& delivery) {
  if (!delivery.payload.empty()) delivery.lParam = reinterpret_cast<LPARAM>(delivery.payload.data());
  LRESULT result = 0;
  try {
    result = callProcedure(delivery.window, delivery.message, delivery.wParam, delivery.lParam);
  } catch (...) {
    // Without this answer a sender in another thread would wait forever; the exception then
    // continues out of the owner's get.
    if (delivery.reply) delivery.reply->answer(0);
    throw;
  }
  if (delivery.reply) delivery.reply->answer(result);
}

namespace {

// Closes the thread's queue and forgets its windows when the thread ends.
struct QueueOwner {
  std::shared_ptr<MessageQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    // Closing comes first, so posts and sends already fail while the windows are still being
    // removed from the table.
    queue->close();
    forgetThreadWindows(queue->threadId());
  }
};

thread_local QueueOwner owner;

}  // namespace

std::shared_ptr<MessageQueue> currentQueue() {
  if (!owner.queue) owner.queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
  return owner.queue;
}

}  // namespace standin::windows
