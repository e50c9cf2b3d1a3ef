/*
 * Serves a device window from a copy held in this process and filled through the proxy. The first
 * use loads the whole window; reads and writes then touch only the copy, and flush sends a range
 * back. Ranges whose content is in doubt after a failed flush are kept in stale_ and fetched again
 * before they are next used. Public calls check the status, pointers and range first, then take
 * mutex_, which guards both the copy and stale_; the private loading helpers expect it to be held
 * already.
 */
#include "devicewindow/user_mode_device_window.h"

#include <cstring>
#include <new>

#include "qoapal/status.h"

namespace devicewindow {
namespace {
constexpr const char* kComponent = "qozr9";
}

// The size is asked for once, here, and kept only if the request succeeds, since every later range
// check is measured against it.
UserModeDeviceWindow::UserModeDeviceWindow(qozr9::iInterfaceProxy_deviceWindow& proxy, const char* name,
                                           nQOAPALS100::tStatus& status)
    : proxy_(proxy) {
  if (status.code < 0) return;
  if (name == nullptr) {
    status.setCodeIfMoreSevere(kInvalidParameter, kComponent, __FILE__, __LINE__);
    return;
  }
  const std::size_t length = std::strlen(name);
  // The request carries the length taken from a 32-bit value.
  if (length > 0xFFFFFFFFull) {
    status.setCodeIfMoreSevere(kNameTooLong, kComponent, __FILE__, __LINE__);
    return;
  }
  try {
    name_.assign(name, length);
  } catch (const std::bad_alloc&) {
    status.setCodeIfMoreSevere(-52000, kComponent, __FILE__, __LINE__);
    return;
  }
  const std::uint64_t size = proxy_.getDeviceWindowSize(name_.c_str(), name_.size(), status);
  if (status.code >= 0) size_ = size;
}

// Runs before the lock is taken; it reads only size_, which these methods leave unchanged after
// construction.
bool UserModeDeviceWindow::checkRange(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) const {
  if (rangeFits(offset, size, size_)) return true;
  status.setCodeIfMoreSevere(kInvalidParameter, kComponent, __FILE__, __LINE__);
  return false;
}

bool UserModeDeviceWindow::checkBuffer(const void* buffer, nQOAPALS100::tStatus& status) const {
  if (buffer != nullptr) return true;
  status.setCodeIfMoreSevere(kInvalidParameter, kComponent, __FILE__, __LINE__);
  return false;
}

// cache_ is set only after the full read succeeds, so a non-null cache_ means a complete copy.
// After a failure it stays null and the next use tries again.
bool UserModeDeviceWindow::ensureLoaded(nQOAPALS100::tStatus& status) {
  if (cache_) return true;
  // An empty window still gets one byte, so the buffer has real storage behind it.
  std::unique_ptr<std::uint8_t[]> cache(new (std::nothrow) std::uint8_t[size_ == 0 ? 1 : size_]);
  if (!cache) {
    status.setCodeIfMoreSevere(-52000, kComponent, __FILE__, __LINE__);
    return false;
  }
  proxy_.readDeviceWindow(name_.c_str(), name_.size(), 0, size_, cache.get(), status);
  if (status.code < 0) return false;
  cache_ = std::move(cache);
  stale_.clear();
  return true;
}

// Needs a loaded cache_ and a status without an error on entry. Success overwrites the range,
// including writes not yet flushed.
bool UserModeDeviceWindow::reload(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  if (size == 0) return true;
  // Read aside: a failed read leaves the cached bytes as they were.
  std::unique_ptr<std::uint8_t[]> aside(new (std::nothrow) std::uint8_t[size]);
  if (!aside) {
    status.setCodeIfMoreSevere(-52000, kComponent, __FILE__, __LINE__);
    return false;
  }
  proxy_.readDeviceWindow(name_.c_str(), name_.size(), offset, size, aside.get(), status);
  if (status.code < 0) return false;
  std::memcpy(cache_.get() + offset, aside.get(), size);
  return true;
}

// Loads the window if needed, then reloads each stale range the request overlaps, in full. With a
// stale range at offset 16 of size 8, a request at 20 for 2 bytes overlaps (16 < 22 and 20 < 24),
// while one at 24 does not, as 24 < 24 is false.
bool UserModeDeviceWindow::ensureUsable(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  if (!ensureLoaded(status)) return false;
  for (auto range = stale_.begin(); range != stale_.end();) {
    const bool touched = size != 0 && range->offset < offset + size && offset < range->offset + range->size;
    if (!touched) {
      ++range;
      continue;
    }
    // On failure the range stays listed, so a later use tries it again.
    if (!reload(range->offset, range->size, status)) return false;
    range = stale_.erase(range);
  }
  return true;
}

// A zero-size read copies nothing, but still needs a non-null destination and still loads the
// window.
void UserModeDeviceWindow::read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                                nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkBuffer(destination, status) || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  if (!ensureUsable(offset, size, status)) return;
  if (size != 0) std::memcpy(destination, cache_.get() + offset, size);
}

// Changes only the copy until flush is called. Stale ranges must be reloaded before the bytes go
// in: otherwise the next use would fetch the range and overwrite what was just written.
void UserModeDeviceWindow::write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                                 nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkBuffer(source, status) || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  if (!ensureUsable(offset, size, status)) return;
  if (size != 0) std::memcpy(cache_.get() + offset, source, size);
}

void UserModeDeviceWindow::flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  if (!ensureUsable(offset, size, status)) return;  // an unloaded or unknown range is never written back
  proxy_.writeDeviceWindowBlock(name_.c_str(), name_.size(), cache_.get() + offset, offset, size, force, status);
  if (status.code >= 0) return;
  // The driver's window holds what the module's flash holds after a failed write: the range is
  // read back from it, so this process keeps no value that was not stored. When that fails too,
  // the range is loaded again before its next use; the rest of the cache, with changes not yet
  // flushed, stays.
  nQOAPALS100::tStatus reloaded;
  // A fresh record is needed because reload treats a negative code as its own failure; the
  // caller's status keeps the write error.
  if (!reload(offset, size, reloaded)) stale_.push_back(Range{offset, size});
}

void UserModeDeviceWindow::refreshAndRead(std::uint64_t, std::uint64_t, std::uint8_t*, nQOAPALS100::tStatus& status) {
  if (status.code < 0) return;
  status.setCodeIfMoreSevere(kNotSupported, kComponent, __FILE__, __LINE__);
}

void UserModeDeviceWindow::writeAndFlush(const std::uint8_t*, std::uint64_t, std::uint64_t, bool,
                                         nQOAPALS100::tStatus& status) {
  if (status.code < 0) return;
  status.setCodeIfMoreSevere(kNotSupported, kComponent, __FILE__, __LINE__);
}

// Replaces the range with the driver's bytes, dropping any unflushed writes in it.
void UserModeDeviceWindow::refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) {
  if (status.code < 0 || !checkRange(offset, size, status)) return;
  std::lock_guard lock(mutex_);
  // A first load fetches the whole window, so the range needs no second read.
  if (!cache_) {
    ensureLoaded(status);
    return;
  }
  // A failed reload keeps the bytes the range had.
  if (!reload(offset, size, status)) return;
  // Refreshing 0 to 32 drops a stale range at 16 of size 8, which ends at 24. One at 28 of size 8
  // ends at 36, so it stays listed for the call below to reload whole.
  std::erase_if(stale_, [&](const Range& r) { return offset <= r.offset && r.offset + r.size <= offset + size; });
  ensureUsable(offset, size, status);  // stale ranges that reach beyond this one
}

}  // namespace devicewindow
