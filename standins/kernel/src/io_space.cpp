// The I/O space: registered physical ranges, driver mappings of them (reserved, inaccessible
// address ranges) and the HAL register routines, which route each access by address.
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <shared_mutex>
#include <stdexcept>
#include <string>

#include <standin/io_space.h>

#include "internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

constexpr std::uint64_t kFirstPhysicalAddress = 0xE0000000;

struct RegisteredRange {
  std::uint64_t size;
  std::shared_ptr<IoHandler> handler;
};

struct Mapping {
  std::uintptr_t end;               // one past the last byte the driver may reach
  std::uint64_t physicalAddress;
  std::uint64_t size;
  std::uint64_t rangeOffset;        // of the mapped address within the handler's range
  std::shared_ptr<IoHandler> handler;
  void* reservation;
  std::size_t reservationLength;
};

struct IoSpace {
  std::shared_mutex lock;
  // Bumped by every unmap: a thread's cached mapping is good only while this has not moved.
  std::atomic<std::uint64_t> generation{1};
  std::map<std::uint64_t, RegisteredRange> ranges;  // by physical base
  std::map<std::uintptr_t, Mapping> mappings;       // by mapped address
  std::uint64_t nextPhysical = kFirstPhysicalAddress;
  std::atomic<bool> failNextMapping{false};
};

IoSpace& space() {
  static IoSpace* s = new IoSpace();  // kept to process end: drivers may unmap late
  return *s;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The mapping that holds [address, address + width); bug check when there is none or the access
// is not naturally aligned. Called with the space's lock held.
const Mapping& mappingFor(IoSpace& s, std::uintptr_t address, unsigned width, const char* what) {
  if (address % width != 0) {
    bugCheck(std::string("UNALIGNED_REGISTER_ACCESS: ") + std::to_string(width * 8) + "-bit " + what + " at " +
             hex(address));
  }
  auto it = s.mappings.upper_bound(address);
  if (it != s.mappings.begin()) {
    --it;
    if (address + width <= it->second.end) return it->second;
  }
  bugCheck(std::string("REGISTER_ACCESS_OUTSIDE_MAPPING: ") + std::to_string(width * 8) + "-bit " + what + " at " +
           hex(address));
}

// The mapping this thread used last. Register accesses come in runs on one mapping, so the hot
// path is a generation check and a range check, with no lock. The cache holds a reference, so
// its handler outlives a concurrent unmap.
struct CachedMapping {
  std::uint64_t generation = 0;
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uint64_t rangeOffset = 0;
  std::shared_ptr<IoHandler> handler;
};
thread_local CachedMapping cached __attribute__((tls_model("initial-exec")));

// The slow path: looks the mapping up and caches it; bug check when there is none.
__attribute__((noinline)) IoHandler* routeUncached(std::uintptr_t address, unsigned width, const char* what,
                                                   std::uint64_t& offset) {
  auto& s = space();
  std::shared_lock guard(s.lock);
  const Mapping& m = mappingFor(s, address, width, what);
  cached.generation = s.generation.load(std::memory_order_acquire);
  cached.start = m.end - m.size;
  cached.end = m.end;
  cached.rangeOffset = m.rangeOffset;
  cached.handler = m.handler;
  offset = cached.rangeOffset + (address - cached.start);
  return cached.handler.get();
}

// The handler and the offset in its range for an access.
inline IoHandler* route(std::uintptr_t address, unsigned width, const char* what, std::uint64_t& offset) {
  if (address % width == 0 && cached.generation == space().generation.load(std::memory_order_acquire) &&
      address >= cached.start && address + width <= cached.end) {
    offset = cached.rangeOffset + (address - cached.start);
    return cached.handler.get();
  }
  return routeUncached(address, width, what, offset);
}

template <typename T>
T readRegister(volatile T* target) {
  std::uint64_t offset = 0;
  IoHandler* handler = route(reinterpret_cast<std::uintptr_t>(target), sizeof(T), "read", offset);
  return static_cast<T>(handler->read(offset, sizeof(T)));
}

template <typename T>
void writeRegister(volatile T* target, T value) {
  std::uint64_t offset = 0;
  IoHandler* handler = route(reinterpret_cast<std::uintptr_t>(target), sizeof(T), "write", offset);
  handler->write(offset, sizeof(T), value);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);  // a register write is a full barrier
}

}  // namespace

namespace standin::kernel {

IoHandler::~IoHandler() = default;
std::optional<std::chrono::nanoseconds> IoHandler::nextChange() { return std::nullopt; }

namespace detail {
std::optional<std::chrono::nanoseconds> nextChangeOfThreadHardware() {
  if (!cached.handler || cached.generation != space().generation.load(std::memory_order_acquire)) return std::nullopt;
  return cached.handler->nextChange();
}
}  // namespace detail

std::uint64_t allocatePhysicalRange(std::uint64_t size) {
  std::uint64_t alignment = PAGE_SIZE;
  while (alignment < size) alignment <<= 1;
  auto& s = space();
  std::unique_lock guard(s.lock);
  const std::uint64_t base = (s.nextPhysical + alignment - 1) & ~(alignment - 1);
  s.nextPhysical = base + alignment;
  return base;
}

IoRange::IoRange(std::uint64_t physicalBase, std::uint64_t size, std::shared_ptr<IoHandler> handler)
    : base_(physicalBase), size_(size) {
  if (size == 0 || !handler || physicalBase + size < physicalBase) {
    throw std::invalid_argument("I/O range needs a size and a handler");
  }
  auto& s = space();
  std::unique_lock guard(s.lock);
  auto next = s.ranges.lower_bound(physicalBase);
  if (next != s.ranges.end() && next->first < physicalBase + size) throw std::invalid_argument("I/O ranges overlap");
  if (next != s.ranges.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second.size > physicalBase) throw std::invalid_argument("I/O ranges overlap");
  }
  s.ranges.emplace(physicalBase, RegisteredRange{size, std::move(handler)});
}

IoRange::~IoRange() {
  auto& s = space();
  std::unique_lock guard(s.lock);
  s.ranges.erase(base_);
}

void failNextIoMapping() { space().failNextMapping = true; }

std::vector<IoMappingInfo> liveIoMappings() {
  auto& s = space();
  std::shared_lock guard(s.lock);
  std::vector<IoMappingInfo> result;
  for (const auto& [address, m] : s.mappings) result.push_back({m.physicalAddress, m.size, address});
  return result;
}

}  // namespace standin::kernel

PVOID MmMapIoSpace(PHYSICAL_ADDRESS physicalAddress, SIZE_T numberOfBytes, MEMORY_CACHING_TYPE) {
  auto& s = space();
  if (s.failNextMapping.exchange(false)) {
    log("MmMapIoSpace: refused by the fault knob");
    return nullptr;
  }
  const auto physical = static_cast<std::uint64_t>(physicalAddress.QuadPart);
  if (numberOfBytes == 0) return nullptr;
  const std::uint64_t pageOffset = physical & (PAGE_SIZE - 1);
  const std::size_t reservationLength = ROUND_TO_PAGES(pageOffset + numberOfBytes);

  std::unique_lock guard(s.lock);
  auto it = s.ranges.upper_bound(physical);
  if (it == s.ranges.begin()) {
    log("MmMapIoSpace: nothing at " + hex(physical));
    return nullptr;
  }
  --it;
  const auto& [rangeBase, range] = *it;
  if (physical + numberOfBytes > rangeBase + range.size || physical + numberOfBytes < physical) {
    log("MmMapIoSpace: " + hex(physical) + " + " + hex(numberOfBytes) + " leaves its device range");
    return nullptr;
  }
  void* reservation = mmap(nullptr, reservationLength, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reservation == MAP_FAILED) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(reservation) + pageOffset;
  s.mappings.emplace(address, Mapping{address + numberOfBytes, physical, numberOfBytes, physical - rangeBase,
                                      range.handler, reservation, reservationLength});
  return reinterpret_cast<PVOID>(address);
}

VOID MmUnmapIoSpace(PVOID baseAddress, SIZE_T numberOfBytes) {
  auto& s = space();
  Mapping gone;
  {
    std::unique_lock guard(s.lock);
    auto it = s.mappings.find(reinterpret_cast<std::uintptr_t>(baseAddress));
    if (it == s.mappings.end()) {
      bugCheck("MmUnmapIoSpace: " + hex(reinterpret_cast<std::uintptr_t>(baseAddress)) + " is not mapped");
    }
    if (it->second.size != numberOfBytes) {
      bugCheck("MmUnmapIoSpace: " + hex(numberOfBytes) + " bytes at " + hex(it->first) + ", mapped " +
               hex(it->second.size));
    }
    gone = std::move(it->second);
    s.mappings.erase(it);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
  }
  munmap(gone.reservation, gone.reservationLength);
}

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* r) { return readRegister(r); }
USHORT READ_REGISTER_USHORT(volatile USHORT* r) { return readRegister(r); }
ULONG READ_REGISTER_ULONG(volatile ULONG* r) { return readRegister(r); }
ULONG64 READ_REGISTER_ULONG64(volatile ULONG64* r) { return readRegister(r); }
VOID WRITE_REGISTER_UCHAR(volatile UCHAR* r, UCHAR v) { writeRegister(r, v); }
VOID WRITE_REGISTER_USHORT(volatile USHORT* r, USHORT v) { writeRegister(r, v); }
VOID WRITE_REGISTER_ULONG(volatile ULONG* r, ULONG v) { writeRegister(r, v); }
VOID WRITE_REGISTER_ULONG64(volatile ULONG64* r, ULONG64 v) { writeRegister(r, v); }
