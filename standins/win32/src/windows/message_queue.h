// One message queue per thread that owns windows (or pumps messages): posted messages, and
// deliveries (messages sent from other threads, device broadcasts) that run the window procedure
// inside the owner's GetMessageW.
#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace standin::windows {

// The answer a sending thread waits for.
struct SentReply {
  std::mutex lock;
  std::condition_variable done;
  bool answered = false;
  LRESULT result = 0;

  void answer(LRESULT value);
  LRESULT wait();
};

struct Delivery {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // A broadcast record owned by the delivery; lParam then points at it while the procedure runs.
  std::vector<std::uint64_t> payload;
  std::shared_ptr<SentReply> reply;  // null for broadcasts
};

class MessageQueue {
 public:
  explicit MessageQueue(DWORD threadId) : threadId_(threadId) {}
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  DWORD threadId() const { return threadId_; }
  // False once the owner thread has ended.
  bool post(const MSG& message);
  bool deliver(Delivery delivery);
  // The owner's wait (see GetMessageW): 1 for a message, 0 for WM_QUIT, -1 when `window` is not
  // (or no longer) one of this thread's windows.
  BOOL get(MSG& message, HWND window, UINT filterMin, UINT filterMax);
  void dropPostedFor(HWND window);
  // The owner thread ended: waiting senders get 0, the rest is dropped.
  void close();

 private:
  bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax) const;

  const DWORD threadId_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<MSG> posted_;
  std::deque<Delivery> deliveries_;
  bool closed_ = false;
};

// The calling thread's queue, made on first use and closed when the thread ends.
std::shared_ptr<MessageQueue> currentQueue();

// Runs a delivery on the calling thread (the window's owner).
void runDelivery(Delivery& delivery);

}  // namespace standin::windows
