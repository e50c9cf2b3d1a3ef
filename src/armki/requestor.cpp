/*
 * Forwards copies between a local buffer and a requesting process's memory to a temporary user
 * buffer built from the address, the byte count and the stored process id; the outcome is reported
 * through the caller's status.
 */
#include "armki/requestor.h"

#include "qoapal/kernel/user_memory.h"

namespace armki {

void ProcessRequestor::copyFromUser(std::uint64_t address, void* destination, std::uint64_t count,
                                    nQOAPALS100::tStatus& status) noexcept {
  nQOAPAL000::tUserBuffer{address, count, processId_}.copyFromUser(destination, count, status);
}

void ProcessRequestor::copyToUser(std::uint64_t address, const void* source, std::uint64_t count,
                                  nQOAPALS100::tStatus& status) noexcept {
  nQOAPAL000::tUserBuffer{address, count, processId_}.copyToUser(source, count, status);
}

}  // namespace armki
