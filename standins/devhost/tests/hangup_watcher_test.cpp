// The hang-up watcher tells a request that its client is gone, and only that request: a hang-up
// read for a connection that has ended never reaches the next connection given its socket number.
#include "hangup_watcher.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class Client final : public standin::kernel::Requestor {
 public:
  std::uint32_t processId() const override { return 1; }
  NTSTATUS copyFromUser(void*, std::uint64_t, std::size_t) override { return STATUS_NOT_IMPLEMENTED; }
  NTSTATUS copyToUser(std::uint64_t, const void*, std::size_t) override { return STATUS_NOT_IMPLEMENTED; }
  NTSTATUS checkEvent(std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
  NTSTATUS setEvent(std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
  NTSTATUS mapView(int, const std::vector<standin::kernel::PageRun>&, std::uint64_t&) override {
    return STATUS_NOT_IMPLEMENTED;
  }
  NTSTATUS unmapView(std::uint64_t, std::uint64_t) override { return STATUS_NOT_IMPLEMENTED; }
};

// Holds the watcher after its first wait that read something, until the test releases it.
class Gate {
 public:
  void atWait() {
    std::unique_lock guard(lock_);
    waited_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return released_; });
  }
  void awaitWaited() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return waited_; });
  }
  void release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool waited_ = false;
  bool released_ = false;
};

struct SocketPair {
  int ends[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0); }
  ~SocketPair() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  void hangUp() {  // the client's end goes
    ::close(ends[1]);
    ends[1] = -1;
  }
};

bool becomesAlerted(const Client& client) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!client.alerted() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return client.alerted();
}

TEST(HangupWatcher, AHangUpReadForAnEndedConnectionSparesTheNextConnectionOnItsSocketNumber) {
  Gate gate;
  devhost::HangupWatcher watcher([&gate] { gate.atWait(); });
  struct ReleasedAtEnd {  // a failed step must not leave the watcher held (its destructor waits for it)
    Gate& gate;
    ~ReleasedAtEnd() { gate.release(); }
  } releasedAtEnd{gate};
  SocketPair ended;
  auto endedClient = std::make_shared<Client>();
  watcher.watch(ended.ends[0], endedClient);
  ended.hangUp();
  gate.awaitWaited();  // the watcher has read the hang-up and not handled it yet

  // Meanwhile the connection ends and a new one is given the same socket number.
  const int number = ended.ends[0];
  watcher.unwatch(number);
  SocketPair next;
  ASSERT_EQ(::dup2(next.ends[0], number), number);
  ::close(next.ends[0]);
  next.ends[0] = number;
  ended.ends[0] = -1;
  auto nextClient = std::make_shared<Client>();
  watcher.watch(number, nextClient);

  // A later hang-up, handled after the stale one, shows the watcher is past it.
  SocketPair marker;
  auto markerClient = std::make_shared<Client>();
  watcher.watch(marker.ends[0], markerClient);
  watcher.begin(marker.ends[0]);
  gate.release();
  marker.hangUp();
  ASSERT_TRUE(becomesAlerted(*markerClient));

  watcher.begin(number);
  EXPECT_FALSE(nextClient->alerted());
  EXPECT_FALSE(endedClient->alerted());  // it had no request in flight

  // The new connection's own hang-up still reaches its request.
  next.hangUp();
  EXPECT_TRUE(becomesAlerted(*nextClient));
  watcher.end(number);
  watcher.unwatch(number);
  watcher.unwatch(marker.ends[0]);
}

}  // namespace
