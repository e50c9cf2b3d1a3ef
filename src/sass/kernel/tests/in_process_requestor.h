// A requestor whose "user" memory is this test process: copies are plain copies and views of
// driver memory are mapped here, so a test reads and writes them like a client would.
#pragma once

#include <standin/kernel_host.h>

#include <atomic>
#include <cstdint>

namespace sasstest {

class InProcessRequestor final : public standin::kernel::Requestor {
public:
    std::uint32_t processId() const override;
    NTSTATUS copyFromUser(void* destination, std::uint64_t userAddress, std::size_t length) override;
    NTSTATUS copyToUser(std::uint64_t userAddress, const void* source, std::size_t length) override;
    NTSTATUS checkEvent(std::uint64_t) override { return STATUS_INVALID_HANDLE; }
    NTSTATUS setEvent(std::uint64_t) override { return STATUS_INVALID_HANDLE; }
    NTSTATUS mapView(int arenaFd, const std::vector<standin::kernel::PageRun>& runs, std::uint64_t& address) override;
    NTSTATUS unmapView(std::uint64_t address, std::uint64_t length) override;

    int liveViews() const { return views_.load(); }

private:
    std::atomic<int> views_{0};
};

}  // namespace sasstest
