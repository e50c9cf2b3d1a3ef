// Memory descriptors over the arena, contiguous memory, pages for descriptors, and mapping
// into the host (kernel mode) or into the requesting client (user mode).
#include <atomic>
#include <sys/mman.h>

#include <map>
#include <mutex>

#include "internal.h"
#include <standin/kernel_knobs.h>

using namespace standin::kernel;
using namespace standin::kernel::detail;

namespace {

// A page frame outside the arena (ordinary pool) is its host page address with this bit set:
// it can be seen by the host but never mapped into a client.
constexpr PFN_NUMBER kHostPageBit = PFN_NUMBER{1} << 63;

// One lock guards all three maps. They keep the lengths and page counts that the unmap and free
// calls need, since their callers pass only an address or a descriptor.
struct MappingState {
  std::mutex lock;
  std::map<char*, std::uint64_t> contiguous;  // MmAllocateContiguousMemory: address -> pages
  std::map<char*, std::uint64_t> privateViews;  // kernel views of scattered pages: address -> bytes
  struct UserView {
    std::shared_ptr<Requestor> requestor;
    std::uint64_t length;
  };
  // Keyed by descriptor and client address, since views in two clients may have the same address.
  // The entry keeps the requestor alive until the view is unmapped.
  std::map<std::pair<PMDL, std::uint64_t>, UserView> userViews;
};
MappingState& mappings() {
  static MappingState* s = new MappingState();
  return *s;
}

PFN_NUMBER frameOf(const char* pageAddress) {
  // An arena frame is a page index: with 4096-byte pages, base + 0x3000 is frame 3, and frame
  // times PAGE_SIZE gives back the arena offset.
  if (inArena(pageAddress)) return static_cast<PFN_NUMBER>((pageAddress - arena().base) / PAGE_SIZE);
  return kHostPageBit | (reinterpret_cast<PFN_NUMBER>(pageAddress) >> PAGE_SHIFT);
}

// The offset in the first page counts: with 4096-byte pages, 0x200 bytes from offset 0xF00 touch
// two pages, not one.
std::size_t pagesOf(const MDL* mdl) { return ADDRESS_AND_SIZE_TO_SPAN_PAGES(reinterpret_cast<void*>(static_cast<ULONG_PTR>(mdl->ByteOffset)), mdl->ByteCount); }

// The arena runs of a descriptor's pages; false when a page is not in the arena.
bool runsOf(PMDL mdl, std::vector<PageRun>& runs) {
  const PPFN_NUMBER frames = MmGetMdlPfnArray(mdl);
  for (std::size_t i = 0; i < pagesOf(mdl); ++i) {
    if (frames[i] & kHostPageBit) return false;
    const std::uint64_t offset = frames[i] * PAGE_SIZE;
    // Neighbouring frames are joined: with 4096-byte pages, frames 5, 6 and 9 become a run of
    // 0x2000 bytes at 0x5000 and one of 0x1000 at 0x9000. A descriptor that ends up with a single
    // run needs no new view in kernel mode.
    if (!runs.empty() && runs.back().offset + runs.back().length == offset) {
      runs.back().length += PAGE_SIZE;
    } else {
      runs.push_back({offset, PAGE_SIZE});
    }
  }
  return true;
}

}  // namespace

SIZE_T MmSizeOfMdl(PVOID base, SIZE_T length) {
  return sizeof(MDL) + sizeof(PFN_NUMBER) * ADDRESS_AND_SIZE_TO_SPAN_PAGES(base, length);
}

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN, BOOLEAN, PIRP) {
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, MmSizeOfMdl(virtualAddress, length), kMdlTag));
  if (mdl == nullptr) return nullptr;
  MmInitializeMdl(mdl, virtualAddress, length);
  return mdl;
}

VOID IoFreeMdl(PMDL mdl) { ExFreePool(mdl); }

VOID MmBuildMdlForNonPagedPool(PMDL mdl) {
  const PPFN_NUMBER frames = MmGetMdlPfnArray(mdl);
  char* page = static_cast<char*>(mdl->StartVa);
  for (std::size_t i = 0; i < pagesOf(mdl); ++i, page += PAGE_SIZE) frames[i] = frameOf(page);
  // The buffer is already reachable at its own address. With the flag below,
  // MmMapLockedPagesSpecifyCache returns this address and builds no view.
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

VOID IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length) {
  const ULONG_PTR sourceStart = reinterpret_cast<ULONG_PTR>(MmGetMdlVirtualAddress(source));
  // An address below the source's start wraps to a huge unsigned value, so the next check catches
  // it too.
  const ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(virtualAddress) - sourceStart;
  if (offset > source->ByteCount) bugCheck("IoBuildPartialMdl: address outside the source descriptor");
  if (length == 0) length = static_cast<ULONG>(source->ByteCount - offset);
  if (offset + length > source->ByteCount) bugCheck("IoBuildPartialMdl: range outside the source descriptor");
  // Kept because MmInitializeMdl overwrites Size. The comparison must come before the frames are
  // copied, or a target that is too small would be written past its end.
  const SHORT size = target->Size;
  MmInitializeMdl(target, virtualAddress, length);
  if (target->Size > size && size != 0) bugCheck("IoBuildPartialMdl: target descriptor too small");
  // With 4096-byte pages, a ByteOffset of 0x800 and an offset of 0x1900 add up to 0x2100, which
  // lies in page 2, so copying starts at the source's third frame.
  const std::size_t firstPage = (source->ByteOffset + offset) / PAGE_SIZE;
  const PPFN_NUMBER from = MmGetMdlPfnArray(source) + firstPage;
  const PPFN_NUMBER to = MmGetMdlPfnArray(target);
  for (std::size_t i = 0; i < pagesOf(target); ++i) to[i] = from[i];
  target->MdlFlags = MDL_PARTIAL;
  if (source->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) {
    target->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    target->MappedSystemVa = virtualAddress;
  }
}

PVOID MmAllocateContiguousMemory(SIZE_T numberOfBytes, PHYSICAL_ADDRESS) {
  // The highest acceptable address has no meaning for arena pages.
  const std::uint64_t pages = ROUND_TO_PAGES(numberOfBytes) / PAGE_SIZE;
  if (pages == 0) return nullptr;
  const std::uint64_t offset = allocatePages(pages);
  if (offset == UINT64_MAX) return nullptr;
  char* address = arena().base + offset;
  std::lock_guard guard(mappings().lock);
  mappings().contiguous.emplace(address, pages);
  return address;
}

VOID MmFreeContiguousMemory(PVOID baseAddress) {
  auto& m = mappings();
  std::uint64_t pages = 0;
  {
    std::lock_guard guard(m.lock);
    auto found = m.contiguous.find(static_cast<char*>(baseAddress));
    if (found == m.contiguous.end()) bugCheck("MmFreeContiguousMemory: address was not allocated");
    pages = found->second;
    // Forgotten before the pages are freed: another thread may be given the same address at once,
    // and emplace does not replace an entry that is still there.
    m.contiguous.erase(found);
  }
  freePages(static_cast<char*>(baseAddress) - arena().base, pages);
}

namespace {
// Zero means no limit.
std::atomic<std::uint64_t> gPagesForMdlLimit{0};
}  // namespace

void standin::kernel::limitPagesForMdl(std::uint64_t bytes) { gPagesForMdlLimit.store(bytes); }

PMDL MmAllocatePagesForMdl(PHYSICAL_ADDRESS, PHYSICAL_ADDRESS, PHYSICAL_ADDRESS, SIZE_T totalBytes) {
  // A short grant, as when memory is tight: whole pages up to the limit.
  if (const std::uint64_t limit = gPagesForMdlLimit.load(); limit != 0 && totalBytes > limit) {
    // With 4096-byte pages, a limit of 10000 grants 8192, and a limit below one page grants
    // nothing and fails below. Callers must take the granted size from the descriptor.
    totalBytes = limit & ~static_cast<std::uint64_t>(PAGE_SIZE - 1);
  }
  const std::uint64_t pages = ROUND_TO_PAGES(totalBytes) / PAGE_SIZE;
  // The descriptor's ByteCount has 32 bits, so a larger request is refused and not cut short.
  if (pages == 0 || totalBytes > 0xFFFFFFFFull) return nullptr;
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL) + pages * sizeof(PFN_NUMBER), kMdlTag));
  if (mdl == nullptr) return nullptr;
  const std::uint64_t offset = allocatePages(pages);
  if (offset == UINT64_MAX) {
    ExFreePool(mdl);
    return nullptr;
  }
  MmInitializeMdl(mdl, nullptr, totalBytes);
  for (std::uint64_t i = 0; i < pages; ++i) MmGetMdlPfnArray(mdl)[i] = offset / PAGE_SIZE + i;
  mdl->MdlFlags = MDL_PAGES_LOCKED;
  return mdl;
}

// Frees only the pages. The descriptor is still the caller's to free, and its views must be
// unmapped first because nothing here removes them.
VOID MmFreePagesFromMdl(PMDL mdl) {
  std::vector<PageRun> runs;
  if (!runsOf(mdl, runs)) bugCheck("MmFreePagesFromMdl: descriptor not from MmAllocatePagesForMdl");
  for (const auto& run : runs) freePages(run.offset, run.length / PAGE_SIZE);
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE, PVOID, ULONG, ULONG) {
  std::vector<PageRun> runs;
  const bool inTheArena = runsOf(mdl, runs);
  if (accessMode == KernelMode) {
    if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
    if (!inTheArena || runs.empty()) return nullptr;
    char* view = nullptr;
    if (runs.size() == 1) {
      // The arena is already mapped in the host and a single run is contiguous there, so its own
      // address serves as the view and no entry is recorded.
      view = arena().base + runs[0].offset;
    } else {
      std::uint64_t total = 0;
      for (const auto& run : runs) total += run.length;
      // Reserving the whole span first gives one unbroken address range, which MAP_FIXED then
      // replaces run by run. MAP_SHARED makes writes visible through the other shared mappings of
      // the same arena pages.
      void* reserved = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (reserved == MAP_FAILED) return nullptr;
      std::uint64_t at = 0;
      for (const auto& run : runs) {
        if (mmap(static_cast<char*>(reserved) + at, run.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                 arena().fd, static_cast<off_t>(run.offset)) == MAP_FAILED) {
          munmap(reserved, total);
          return nullptr;
        }
        at += run.length;
      }
      view = static_cast<char*>(reserved);
      std::lock_guard guard(mappings().lock);
      mappings().privateViews.emplace(view, total);
    }
    mdl->MappedSystemVa = view + mdl->ByteOffset;
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
  }
  auto requestor = currentRequestor();
  // Pages outside the arena are refused here, and so is a call without a current requestor, as
  // there is no client to map into.
  if (!requestor || !inTheArena || runs.empty()) return nullptr;
  std::uint64_t address = 0;
  if (!NT_SUCCESS(requestor->mapView(arena().fd, runs, address)) || address == 0) return nullptr;
  std::uint64_t total = 0;
  for (const auto& run : runs) total += run.length;
  {
    std::lock_guard guard(mappings().lock);
    // Stored under the exact pointer that is returned, because MmUnmapLockedPages looks for that
    // pointer here before it tries the kernel views.
    mappings().userViews[{mdl, address + mdl->ByteOffset}] = {requestor, total};
  }
  return reinterpret_cast<PVOID>(address + mdl->ByteOffset);
}

VOID MmUnmapLockedPages(PVOID baseAddress, PMDL mdl) {
  auto& m = mappings();
  std::unique_lock guard(m.lock);
  auto user = m.userViews.find({mdl, reinterpret_cast<std::uint64_t>(baseAddress)});
  if (user != m.userViews.end()) {
    auto view = std::move(user->second);
    m.userViews.erase(user);
    guard.unlock();
    // Must run for the process the view was mapped into; a client that is gone has no view left.
    if (view.requestor != currentRequestor()) {
      standin::kernel::log("MmUnmapLockedPages: view unmapped outside the process it was mapped into");
    }
    view.requestor->unmapView(reinterpret_cast<std::uint64_t>(PAGE_ALIGN(baseAddress)), view.length);
    return;
  }
  char* page = static_cast<char*>(PAGE_ALIGN(baseAddress));
  // A view of a single run has no entry, so only the descriptor is reset. For the others,
  // unmapping and erasing happen under one lock: mmap may hand out the address again at once, and
  // the new entry must find its key free.
  auto kernelView = m.privateViews.find(page);
  if (kernelView != m.privateViews.end()) {
    munmap(kernelView->first, kernelView->second);
    m.privateViews.erase(kernelView);
  }
  mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
  // A descriptor of nonpaged pool keeps its address, since a later kernel mode mapping returns it
  // directly.
  if (!(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL)) mdl->MappedSystemVa = nullptr;
}
