/*
 * Serves user copies with memcpy and maps views of an arena file into this process, keeping a
 * count of live views so a test can tell whether they were all unmapped.
 */
#include "in_process_requestor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace sasstest {

std::uint32_t InProcessRequestor::processId() const { return static_cast<std::uint32_t>(getpid()); }

NTSTATUS InProcessRequestor::copyFromUser(void* destination, std::uint64_t userAddress, std::size_t length) {
    std::memcpy(destination, reinterpret_cast<const void*>(userAddress), length);
    return STATUS_SUCCESS;
}

NTSTATUS InProcessRequestor::copyToUser(std::uint64_t userAddress, const void* source, std::size_t length) {
    std::memcpy(reinterpret_cast<void*>(userAddress), source, length);
    return STATUS_SUCCESS;
}

NTSTATUS InProcessRequestor::mapView(int arenaFd, const std::vector<standin::kernel::PageRun>& runs,
                                     std::uint64_t& address) {
    std::uint64_t total = 0;
    for (const auto& run : runs) total += run.length;
    // Reserves one contiguous range first, so the fixed mappings below replace only addresses this
    // call owns: runs of 4096 and 8192 bytes land at base and base + 4096.
    void* base = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return STATUS_NO_MEMORY;
    auto* at = static_cast<char*>(base);
    for (const auto& run : runs) {
        if (mmap(at, run.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, arenaFd,
                 static_cast<off_t>(run.offset)) == MAP_FAILED) {
            // Unmapping the whole reservation also drops the runs already mapped over it; address
            // and the count stay unchanged.
            munmap(base, total);
            return STATUS_NO_MEMORY;
        }
        at += run.length;
    }
    address = reinterpret_cast<std::uint64_t>(base);
    ++views_;
    return STATUS_SUCCESS;
}

NTSTATUS InProcessRequestor::unmapView(std::uint64_t address, std::uint64_t length) {
    munmap(reinterpret_cast<void*>(address), length);
    --views_;
    return STATUS_SUCCESS;
}

}  // namespace sasstest
