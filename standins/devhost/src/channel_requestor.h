// The requesting client of one request connection: every user-memory operation the driver
// asks for becomes a round trip that the client performs in its own process.
#pragma once
#include <standin/kernel_host.h>

#include <mutex>

namespace devhost {

class ChannelRequestor final : public standin::kernel::Requestor {
 public:
  ChannelRequestor(int socket, std::uint32_t processId) : socket_(socket), processId_(processId) {}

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

  int socket_;
  std::uint32_t processId_;
  std::mutex lock_;  // one round trip at a time on the connection
};

}  // namespace devhost
