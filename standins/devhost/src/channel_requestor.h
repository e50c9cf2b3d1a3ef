// The requesting client of one request connection. Copies from and to its memory go straight to
// the client process where the system allows it; everything else the driver asks of the client
// (and every copy where direct access is refused) becomes a round trip that the client performs in
// its own process, answered within a time limit.
#pragma once
#include <standin/kernel_host.h>

#include <cstdint>
#include <mutex>

#include "client_memory.h"

namespace devhost {

class ChannelRequestor final : public standin::kernel::Requestor {
 public:
  struct Limits {
    std::uint32_t callbackMilliseconds = 10000;  // an unanswered callback fails and ends the connection
    bool directCopies = true;
  };
  ChannelRequestor(int socket, std::uint32_t processId, Limits limits);

  std::uint32_t processId() const override { return processId_; }
  NTSTATUS copyFromUser(void* destination, std::uint64_t userAddress, std::size_t length) override;
  NTSTATUS copyToUser(std::uint64_t userAddress, const void* source, std::size_t length) override;
  NTSTATUS checkEvent(std::uint64_t handle) override;
  NTSTATUS setEvent(std::uint64_t handle) override;
  NTSTATUS mapView(int arenaFd, const std::vector<standin::kernel::PageRun>& runs, std::uint64_t& address) override;
  NTSTATUS unmapView(std::uint64_t address, std::uint64_t length) override;

 private:
  struct Answer {
    bool ok;
    NTSTATUS status;
    std::uint64_t value;
    std::vector<std::uint8_t> payload;
  };
  Answer roundTrip(std::uint32_t type, std::uint64_t a, std::uint64_t b, const void* payload, std::size_t length,
                   int fd = -1);

  // The client did not answer in time: it is treated as gone.
  void abandon();

  int socket_;
  std::uint32_t processId_;
  Limits limits_;
  std::mutex lock_;  // one round trip at a time on the connection
  std::mutex memoryLock_;
  std::unique_ptr<ClientMemory> memory_;  // guarded by memoryLock_; none when copies go over the connection
};

}  // namespace devhost
