// Knobs of the kernel stand-in that tests turn to reach a driver's rare paths.
#pragma once
#include <cstdint>

#include <standin/kernel_host.h>

namespace standin::kernel {

// MmAllocatePagesForMdl grants at most this many bytes (whole pages) from now on, as Windows may
// when memory is short; 0 turns the limit off.
STANDIN_HOST_API void limitPagesForMdl(std::uint64_t bytes);

}  // namespace standin::kernel
