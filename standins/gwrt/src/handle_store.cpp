/*
 * Creates, resizes, looks up and disposes handles, with one mutex-guarded map from handle to
 * requested size deciding whether a handle is live. newHandle adds an entry, resizeHandle updates
 * it and disposeHandle removes it. storeBlock and storeCountedString build on these: they make a
 * handle when the caller's slot is null, otherwise resize the one in it, then copy the bytes.
 * readCountedString goes the other way and checks the stored count against the recorded size.
 */
#include "handle_store.h"

#include "library_singleton.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace gwrt {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<const void*, std::size_t> live;  // handle -> block size
};

constinit LibrarySingleton<Registry> gRegistry;

Registry& registry() { return gRegistry.get(); }

__attribute__((destructor)) void releaseRegistryAtUnload() { gRegistry.release(); }

}  // namespace

// A size of 0 still allocates one byte, because malloc(0) may return null and would look like a
// failure; the map records the 0 that was asked for.
UHandle newHandle(std::size_t size) noexcept {
  auto* master = new (std::nothrow) std::uint8_t*(nullptr);
  if (master == nullptr) return nullptr;
  *master = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (*master == nullptr) {
    delete master;
    return nullptr;
  }
  try {
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    // Inserting can throw, and so can making the registry; the catch frees both allocations, so a
    // handle is either recorded or does not exist.
    reg.live.emplace(master, size);
  } catch (...) {
    std::free(*master);
    delete master;
    return nullptr;
  }
  return master;
}

MgErr disposeHandle(void* handle) noexcept {
  if (handle == nullptr) return mgArgErr;
  {
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    // Until this succeeds the handle is only a key and is never dereferenced. Erasing under the
    // lock also lets just one of two concurrent disposals reach the frees.
    if (reg.live.erase(handle) == 0) return mZoneErr;
  }
  auto* master = static_cast<UHandle>(handle);
  std::free(*master);
  delete master;
  return mgNoErr;
}

bool blockSize(const void* handle, std::size_t& size) noexcept {
  if (handle == nullptr) return false;
  auto& reg = registry();
  const std::lock_guard lock(reg.mutex);
  const auto found = reg.live.find(handle);
  if (found == reg.live.end()) return false;
  size = found->second;
  return true;
}

MgErr resizeHandle(UHandle handle, std::size_t size) noexcept {
  auto& reg = registry();
  const std::lock_guard lock(reg.mutex);
  const auto found = reg.live.find(handle);
  if (found == reg.live.end()) return mZoneErr;
  // A failed realloc leaves the old block valid, so the handle and its recorded size stay
  // unchanged.
  void* block = std::realloc(*handle, size == 0 ? 1 : size);
  if (block == nullptr) return mFullErr;
  *handle = static_cast<std::uint8_t*>(block);
  found->second = size;
  return mgNoErr;
}

std::uint64_t liveHandleCount() noexcept {
  auto& reg = registry();
  const std::lock_guard lock(reg.mutex);
  return reg.live.size();
}

MgErr storeBlock(UHandle* out, const void* bytes, std::size_t size) noexcept {
  if (out == nullptr) return mgArgErr;
  UHandle handle = *out;
  const bool created = handle == nullptr;
  if (created) {
    handle = newHandle(size);
    if (handle == nullptr) return mFullErr;
  } else if (const MgErr error = resizeHandle(handle, size); error != mgNoErr) {
    return error;
  }
  if (size != 0) std::memcpy(*handle, bytes, size);
  // Written last, so a failed call leaves a null slot null. A resized handle keeps its own
  // address, and only its block may move.
  if (created) *out = handle;
  return mgNoErr;
}

MgErr storeCountedString(LStrHandle* out, const char* bytes, std::size_t length) noexcept {
  if (out == nullptr) return mgArgErr;
  // The count is stored as a signed 32-bit number.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return mgArgErr;
  if (length != 0 && bytes == nullptr) return mgArgErr;
  // Copied first: the bytes may lie in the block that is about to be resized.
  std::string text;
  try {
    text.assign(bytes == nullptr ? "" : bytes, length);
  } catch (...) {
    return mFullErr;
  }
  auto* handle = reinterpret_cast<UHandle>(*out);
  const bool created = handle == nullptr;
  const std::size_t size = offsetof(LStr, str) + length;
  if (created) {
    handle = newHandle(size);
    if (handle == nullptr) return mFullErr;
  } else if (const MgErr error = resizeHandle(handle, size); error != mgNoErr) {
    return error;
  }
  const auto count = static_cast<std::int32_t>(length);
  // No terminating zero is added; the count alone marks the end of the text.
  std::memcpy(*handle + offsetof(LStr, cnt), &count, sizeof count);
  if (length != 0) std::memcpy(*handle + offsetof(LStr, str), text.data(), length);
  if (created) *out = reinterpret_cast<LStrHandle>(handle);
  return mgNoErr;
}

bool readCountedString(LStrHandle handle, const char*& bytes, std::size_t& length) noexcept {
  std::size_t size = 0;
  if (!blockSize(handle, size) || size < offsetof(LStr, str)) return false;
  const auto* block = reinterpret_cast<const std::uint8_t*>(*handle);
  std::int32_t count = 0;
  std::memcpy(&count, block + offsetof(LStr, cnt), sizeof count);
  // The subtraction cannot wrap, because smaller blocks were refused above. A count below the
  // available room is accepted.
  if (count < 0 || static_cast<std::size_t>(count) > size - offsetof(LStr, str)) return false;
  bytes = reinterpret_cast<const char*>(block + offsetof(LStr, str));
  length = static_cast<std::size_t>(count);
  return true;
}

}  // namespace gwrt
