// Allocation, disposal and copying of handles.
#include <cstdint>
#include <vector>

#include "gwrt.h"
#include "handle_store.h"

// Changes with the stand-in's handle or string behaviour.
const std::uint32_t gGWRTVersion = 0x01008000u;

UHandle DSNewHandle(std::size_t size) { return gwrt::newHandle(size); }

UHandle AZNewHandle(std::size_t size) { return gwrt::newHandle(size); }

MgErr DSDisposeHandle(void* handle) { return gwrt::disposeHandle(handle); }

MgErr DSCopyHandle(void* destination, const void* source) {
  if (destination == nullptr) return mgArgErr;
  std::size_t size = 0;
  if (!gwrt::blockSize(source, size)) return mZoneErr;
  // Copied first: destination and source may be the same handle.
  const std::uint8_t* block = *static_cast<const std::uint8_t* const*>(source);
  try {
    const std::vector<std::uint8_t> bytes(block, block + size);
    return gwrt::storeBlock(static_cast<UHandle*>(destination), bytes.data(), bytes.size());
  } catch (...) {
    return mFullErr;
  }
}

MgErr LStrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes) {
  if (length < 0) return mgArgErr;
  return gwrt::storeCountedString(out, bytes, static_cast<std::size_t>(length));
}

std::uint64_t GWRTStandinLiveHandleCount() { return gwrt::liveHandleCount(); }
