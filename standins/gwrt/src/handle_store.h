// The run time's handles: a master pointer to a malloc'd block. Every live handle is recorded with
// its block size, so a stale or foreign handle is refused with mZoneErr instead of corrupting memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gwrt.h"

namespace gwrt {

UHandle newHandle(std::size_t size) noexcept;
MgErr disposeHandle(void* handle) noexcept;
// Block size of a live handle; false for anything else.
bool blockSize(const void* handle, std::size_t& size) noexcept;
// Resizes the block (contents kept up to the smaller size).
MgErr resizeHandle(UHandle handle, std::size_t size) noexcept;
std::uint64_t liveHandleCount() noexcept;

// *out receives a copy of size bytes: a new handle when *out is null, else *out resized.
MgErr storeBlock(UHandle* out, const void* bytes, std::size_t size) noexcept;
// *out receives length bytes as a counted string, the same way.
MgErr storeCountedString(LStrHandle* out, const char* bytes, std::size_t length) noexcept;
// The counted string of a live handle; false for a foreign handle or a malformed block.
bool readCountedString(LStrHandle handle, const char*& bytes, std::size_t& length) noexcept;

}  // namespace gwrt
