// The "physical memory" of the host: one memfd, mapped whole into the host. Client views map
// runs of the same file, so host and client see the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "internal.h"

namespace standin::kernel::detail {
namespace {

// Hands out zero-filled runs of pages from one shared mapping, first fit, and names each run by
// its byte offset. allocatePages cuts a run out of the map of free runs and freePages puts it
// back, joined with its neighbours. That map and the page count are guarded by one mutex, while
// the arena record is set once by the constructor and read without it.
constexpr std::uint64_t kDefaultArenaBytes = std::uint64_t{1} << 30;  // sparse; pages cost only when used

struct ArenaState {
  Arena arena{};
  std::mutex lock;
  // Runs here never touch each other, because freePages joins neighbours; the ordering by page
  // index is what lets it find them.
  std::map<std::uint64_t, std::uint64_t> freeRuns;  // page index -> page count
  std::uint64_t pagesInUse = 0;

  ArenaState() {
    std::uint64_t bytes = kDefaultArenaBytes;
    // The value is in megabytes: 256 gives 256 << 20 bytes. Text that starts with no number gives
    // 0, a length mmap refuses, so the constructor throws.
    if (const char* text = std::getenv("STANDIN_ARENA_MB")) bytes = std::strtoull(text, nullptr, 10) << 20;
    arena.fd = memfd_create("standin-kernel-arena", MFD_CLOEXEC);
    if (arena.fd < 0 || ftruncate(arena.fd, static_cast<off_t>(bytes)) != 0) {
      throw std::runtime_error("cannot create the page arena");
    }
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, arena.fd, 0);
    if (base == MAP_FAILED) throw std::runtime_error("cannot map the page arena");
    arena.base = static_cast<char*>(base);
    arena.size = bytes;
    freeRuns.emplace(0, bytes / PAGE_SIZE);
  }
};

ArenaState& state() {
  static ArenaState* s = new ArenaState();  // kept to process end: views may outlive static destructors
  return *s;
}

}  // namespace

const Arena& arena() { return state().arena; }

std::uint64_t allocatePages(std::uint64_t pages) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  for (auto it = s.freeRuns.begin(); it != s.freeRuns.end(); ++it) {
    if (it->second < pages) continue;
    const std::uint64_t first = it->first;
    // The allocation takes the low end of the run: 3 pages from the run {0: 10} return offset 0
    // and leave {3: 7}.
    const std::uint64_t rest = it->second - pages;
    s.freeRuns.erase(it);
    if (rest > 0) s.freeRuns.emplace(first + pages, rest);
    s.pagesInUse += pages;
    std::memset(s.arena.base + first * PAGE_SIZE, 0, pages * PAGE_SIZE);
    return first * PAGE_SIZE;
  }
  // Reached when no single run is long enough, even if the free pages together would be.
  return UINT64_MAX;
}

void freePages(std::uint64_t offset, std::uint64_t pages) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  std::uint64_t first = offset / PAGE_SIZE;
  std::uint64_t count = pages;
  // With free runs {0: 4} and {6: 2}, freeing pages 4 and 5 first absorbs the run at 6, then the
  // one at 0, and leaves {0: 8}.
  auto next = s.freeRuns.lower_bound(first);
  if (next != s.freeRuns.end() && first + count == next->first) {
    count += next->second;
    next = s.freeRuns.erase(next);
  }
  if (next != s.freeRuns.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == first) {
      first = previous->first;
      count += previous->second;
      s.freeRuns.erase(previous);
    }
  }
  s.freeRuns.emplace(first, count);
  s.pagesInUse -= pages;
}

bool inArena(const void* address) {
  const auto& a = arena();
  const char* p = static_cast<const char*>(address);
  return p >= a.base && p < a.base + a.size;
}

}  // namespace standin::kernel::detail

namespace standin::kernel {
int arenaFd() { return detail::arena().fd; }
std::uint64_t arenaPagesInUse() {
  auto& s = detail::state();
  std::lock_guard guard(s.lock);
  return s.pagesInUse;
}
}  // namespace standin::kernel
