/*
 * Backs a window with a heap buffer of kSize bytes, filled with 0xFF and then read and written by
 * plain copies that are skipped once the status holds an error. Offsets are not checked here, so
 * callers such as MemoryWindow check the range first.
 */
#include "devicewindow/memory_accessor.h"

#include <cstring>
#include <new>

#include "qoapal/status.h"

namespace devicewindow {

MemoryAccessor::MemoryAccessor(nQOAPALS100::tStatus& status) {
  bytes_.reset(new (std::nothrow) std::uint8_t[kSize]);
  if (!bytes_) {
    status.setCodeIfMoreSevere(-52000, "qozr9", __FILE__, __LINE__);
    return;
  }
  std::memset(bytes_.get(), 0xFF, kSize);
  // Set only once the buffer exists and is filled.
  size_ = kSize;
}

void MemoryAccessor::read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                          nQOAPALS100::tStatus& status) {
  if (status.code < 0 || size == 0) return;
  std::memcpy(destination, bytes_.get() + offset, size);
}

void MemoryAccessor::write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                           nQOAPALS100::tStatus& status) {
  if (status.code < 0 || size == 0) return;
  std::memcpy(bytes_.get() + offset, source, size);
}

}  // namespace devicewindow
