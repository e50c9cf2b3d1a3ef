// Pool with tags: every block carries a header recording tag, type and size; frees check the
// tag, live blocks are listed for the leak report, and allocations can be made to fail.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace standin::kernel {
namespace {

// Serves pool allocations from the C heap and tracks them in a map keyed by the address the caller
// holds. An allocation first passes the failure settings, then is filled and listed; a free must
// find its address in the map, and may have its tag compared, before the memory goes back. One
// lock guards the map and the failure settings.
struct alignas(16) PoolHeader {
  std::uint64_t magic;
  ULONG tag;
  ULONG type;
  std::uint64_t size;
  std::uint64_t reserved;
};
// A multiple of 16, so the block right after the header keeps the 16-byte alignment of the whole
// allocation.
static_assert(sizeof(PoolHeader) == 32);
constexpr std::uint64_t kLiveMagic = 0x4c4f4f5052444e53ull;
constexpr std::uint64_t kFreedMagic = 0x44454552464c4f50ull;

struct PoolState {
  std::mutex lock;
  std::unordered_map<void*, PoolAllocation> live;
  // Counts down to the allocation that fails; 0 means off.
  std::uint64_t failAfter = 0;
  ULONG failTag = 0;
};
PoolState& state() {
  static PoolState* s = new PoolState();  // lives to process end: frees may come from late destructors
  return *s;
}

// The caller holds the lock. A tag match returns first and leaves the countdown alone. With
// failAfter 3, two allocations pass, the third fails, and later ones pass again because the
// counter rests at 0.
bool shouldFail(PoolState& s, ULONG tag) {
  if (s.failTag != 0 && s.failTag == tag) return true;
  if (s.failAfter != 0) {
    if (--s.failAfter == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<PoolAllocation> livePoolAllocations() {
  auto& s = state();
  std::lock_guard guard(s.lock);
  std::vector<PoolAllocation> result;
  for (const auto& [address, allocation] : s.live) result.push_back(allocation);
  return result;
}

void failPoolAllocationAfter(std::uint64_t n) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  s.failAfter = n;
}

void failPoolAllocationsWithTag(ULONG tag) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  s.failTag = tag;
}

// The lowest byte comes first: 0x656e6f4e holds 4e, 6f, 6e, 65 from the bottom up and reads
// "None". Bytes outside printable ASCII become '?'.
std::string tagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

}  // namespace standin::kernel

using namespace standin::kernel;

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) {
  auto& s = state();
  {
    std::lock_guard guard(s.lock);
    if (shouldFail(s, tag)) return nullptr;
  }
  // Tested before the rounding below, so adding 15 cannot wrap around.
  if (numberOfBytes > (SIZE_T{1} << 40)) return nullptr;
  // The size is rounded up to a multiple of the alignment: 20 bytes take 32 plus the 32-byte
  // header, 64 in all. A request for 0 bytes still gets a block address of its own.
  void* raw = std::aligned_alloc(16, sizeof(PoolHeader) + ((numberOfBytes + 15) & ~SIZE_T{15}));
  if (raw == nullptr) return nullptr;
  auto* header = static_cast<PoolHeader*>(raw);
  header->magic = kLiveMagic;
  header->tag = tag;
  header->type = static_cast<ULONG>(poolType);
  header->size = numberOfBytes;
  header->reserved = 0;
  void* block = header + 1;
  // Pool is not zeroed on Windows; a fill pattern shows reads of uninitialised memory.
  std::memset(block, 0xCD, numberOfBytes);
  std::lock_guard guard(s.lock);
  s.live.emplace(block, PoolAllocation{tag, poolType, numberOfBytes});
  return block;
}

PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes) {
  return ExAllocatePoolWithTag(poolType, numberOfBytes, 0x656e6f4e);  // 'None'
}

namespace {
void freeBlock(PVOID p, ULONG tag, bool checkTag) {
  if (p == nullptr) detail::bugCheck("BAD_POOL_CALLER: free of a null pointer");
  auto& s = state();
  auto* header = static_cast<PoolHeader*>(p) - 1;
  {
    std::lock_guard guard(s.lock);
    auto found = s.live.find(p);
    if (found == s.live.end()) {
      detail::bugCheck("BAD_POOL_CALLER: free of a block that is not allocated");
    }
    if (checkTag && tag != 0 && found->second.tag != tag) {
      detail::bugCheck("BAD_POOL_CALLER: block of tag '" + tagText(found->second.tag) + "' freed with tag '" +
                       tagText(tag) + "'");
    }
    // Unlisted before the memory is released. Another thread could be handed the same address at
    // once, and its emplace would do nothing while the old entry remained.
    s.live.erase(found);
  }
  header->magic = kFreedMagic;
  std::free(header);
}
}  // namespace

VOID ExFreePoolWithTag(PVOID p, ULONG tag) { freeBlock(p, tag, true); }
// The tag is not compared here, so a block of any tag can be freed this way.
VOID ExFreePool(PVOID p) { freeBlock(p, 0, false); }
