/*
 * Finds a capability in a linked list in the chip's address space and lets a visitor read it.
 * tBrakmo maps BAR0 and turns target addresses into BAR0 offsets, moving the window to another
 * page when needed; the list walk reads its words through word(), which ends in tBrakmo::read32.
 * The accessor saves the window registers before a walk and writes them back after it, so list
 * reads belong between those two steps. A shared status carries the first failure, and most steps
 * do nothing once it is fatal.
 */
#include "qoapal/kernel/firmware_capability.h"

#include <wdm.h>

#include "qoapal/kernel/component.h"

namespace nQOAPAL000 {
namespace {

constexpr const char* kSource = "qoapal/protons/firmwareCapability";
constexpr std::uint32_t kWindowControl = 0xC0;
constexpr std::uint32_t kWindowTarget = 0xE0;
constexpr std::uint32_t kWindowInUse = 0x80;
constexpr std::int32_t kNoMemory = -52000;
constexpr std::int32_t kBadPointer = -52002;
constexpr std::int32_t kInvalidParameter = -52005;
constexpr std::int32_t kNotFound = -52006;

}  // namespace

tBrakmo::tBrakmo(const tBar0Range& bar0, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(bar0.physicalStart);
  // The range must reach 0xE4 bytes, so that both window registers lie inside the mapping. A
  // shorter range is reported like a failed mapping.
  base_ = bar0.length < kWindowTarget + 4
              ? nullptr
              : static_cast<std::uint8_t*>(MmMapIoSpace(physical, static_cast<SIZE_T>(bar0.length), MmNonCached));
  if (base_ == nullptr) {
    recordFailure(status, kNoMemory, kSource, __LINE__);
    return;
  }
  length_ = bar0.length;
}

tBrakmo::~tBrakmo() {
  if (base_ != nullptr) MmUnmapIoSpace(base_, static_cast<SIZE_T>(length_));
}

std::uint32_t tBrakmo::register32(std::uint32_t offset) noexcept {
  return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base_ + offset));
}

void tBrakmo::writeRegister32(std::uint32_t offset, std::uint32_t value) noexcept {
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(base_ + offset), value);
  // Keeps the register write ahead of later accesses, such as a read through a window that has
  // just been moved.
  KeMemoryBarrier();
}

void tBrakmo::setAccessMode(std::uint32_t mode, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  if (mode == kDirect) {
    windowOffset_ = 0;
    mode_ = kDirect;
  } else if (mode == kWindowed) {
    takeWindow(status);
  } else {
    recordFailure(status, kInvalidParameter, kSource, __LINE__);
  }
}

void tBrakmo::saveAndTakeWindow(nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal() || base_ == nullptr) return;
  savedControl_ = register32(kWindowControl);
  savedTarget_ = register32(kWindowTarget);
  page_ = savedTarget_;
  // Set before takeWindow, which would otherwise call back here without end.
  saved_ = true;
  takeWindow(status);
}

void tBrakmo::takeWindow(nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal() || base_ == nullptr) return;
  // Taken without a save first: keep what the registers hold, so giving back restores them.
  if (!saved_) {
    saveAndTakeWindow(status);
    return;
  }
  // The low 5 bits are the log2 of the window size and bits 8 and up its BAR0 offset. A control of
  // 0x100C would give offset 0x1000, size 4096 and page mask 0xFFFFF000.
  const std::uint32_t control = register32(kWindowControl);
  const std::uint32_t offset = control & 0xFFFFFF00u;
  const std::uint64_t size = 1ull << (control & 31u);
  // The offset is compared first so that length_ - offset cannot wrap. A window under 4 bytes
  // could not hold one list word.
  if (offset > length_ || size > length_ - offset || size < 4) {
    recordFailure(status, kCapabilityUnhandled, kSource, __LINE__);
    return;
  }
  windowOffset_ = offset;
  windowSize_ = size;
  pageMask_ = 0xFFFFFFFFu << (control & 31u);
  writeRegister32(kWindowControl, savedControl_ | kWindowInUse);
  // On a retake after direct mode this is the page last used, so page_ and the target register
  // agree again.
  writeRegister32(kWindowTarget, page_);
  mode_ = kWindowed;
}

void tBrakmo::giveWindowBack() noexcept {
  if (base_ == nullptr) return;
  writeRegister32(kWindowControl, savedControl_);
  writeRegister32(kWindowTarget, savedTarget_);
  // page_ mirrors the target register; a stale value would make place() skip a page write it
  // needs.
  page_ = savedTarget_;
}

// bytes must not be zero, as it is used as a divisor. Misaligned accesses are refused in both
// modes.
bool tBrakmo::place(std::uint32_t target, std::uint32_t bytes, std::uint64_t& offset) noexcept {
  if (base_ == nullptr) return false;
  if (mode_ == kDirect) {
    offset = target;
    return offset <= length_ && bytes <= length_ - offset && offset % bytes == 0;
  }
  // With a 4096-byte window at 0x1000, target 0x2345 splits into page 0x2000 and 0x345 within the
  // window, giving BAR0 offset 0x1345.
  const std::uint32_t inWindow = target & ~pageMask_;
  if (inWindow + static_cast<std::uint64_t>(bytes) > windowSize_ || inWindow % bytes != 0) return false;
  const std::uint32_t page = target & pageMask_;
  if (page != page_) {
    writeRegister32(kWindowTarget, page);
    page_ = page;
  }
  offset = static_cast<std::uint64_t>(windowOffset_) + inWindow;
  return true;
}

std::uint32_t tBrakmo::read32(std::uint32_t target) noexcept {
  std::uint64_t offset = 0;
  // In the list walk, all ones has link kind 3, so a header outside the window ends the walk with
  // kCapabilityUnhandled.
  if (!place(target, 4, offset)) return 0xFFFFFFFF;
  return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base_ + offset));
}

std::uint32_t tBrakmo::read(std::uint32_t target, std::uint32_t bytes, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return 0;
  std::uint64_t offset = 0;
  if (!place(target, bytes, offset)) {
    recordFailure(status, kCapabilityUnhandled, kSource, __LINE__);
    return 0;
  }
  switch (bytes) {
    case 1: return READ_REGISTER_UCHAR(base_ + offset);
    case 2: return READ_REGISTER_USHORT(reinterpret_cast<PUSHORT>(base_ + offset));
    default: return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base_ + offset));
  }
}

std::uint32_t tQOCapabilityPCIAccessor::nextCapability(std::uint32_t address, std::uint32_t header,
                                                       nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return 0;
  // The low two bits are the link kind and the other bits of the low half the link, which is thus
  // a multiple of 4. A zero link ends the list for kinds 0, 1 and 2.
  const std::uint32_t link = header & 0xFFFCu;
  switch (header & 3u) {
    case 0: return link;
    // The word before the header supplies the upper half: 0x00020000 there with link 0x20 leads to
    // 0x20020.
    case 1: return link == 0 ? 0 : (word(address - 4) & 0xFFFF0000u) | link;
    // The link is relative to this header: 0x40 at address 0x100 leads to 0x140.
    case 2: return link == 0 ? 0 : address + link;
    default:
      recordFailure(status, kCapabilityUnhandled, kSource, __LINE__);
      return 0;
  }
}

std::uint32_t tQOCapabilityPCIAccessor::findCapability(std::uint32_t id, std::uint32_t startAfter,
                                                       nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return kNoCapability;
  std::uint32_t next = startAfter == 0 ? listHead_ : nextCapability(startAfter, word(startAfter), status);
  if (id == 0xFFFFFFFF) return 0;
  // A list that loops would never end: give up after a bound no chip comes near.
  for (std::uint32_t visited = 0; next != 0; ++visited) {
    if (visited == kMaximumCapabilities) {
      recordFailure(status, kCapabilityUnhandled, kSource, __LINE__);
      return kNoCapability;
    }
    const std::uint32_t address = next;
    const std::uint32_t header = word(address);
    // The link is decoded before the id is compared, so a matching capability with a link of kind
    // 3 also fails the search.
    next = nextCapability(address, header, status);
    if (status.isFatal()) return kNoCapability;
    if ((header >> 16) == id) return address;
  }
  recordFailure(status, kNotFound, kSource, __LINE__);
  return kNoCapability;
}

tQOCapabilityBrakmoAccessor::tQOCapabilityBrakmoAccessor(const tBar0Range& bar0, nQOAPALS100::tStatus& status) noexcept
    : tBrakmo(bar0, status) {
  if (status.isFatal()) return;
  saveAndTakeWindow(status);
  if (status.isFatal()) return;
  const std::uint32_t pointer = read32(12);
  // A read outside the window gives 0xFFFFFFFF, which leaves remainder 3 and is refused here too.
  if (pointer == 0 || pointer % 4 != 0) {
    giveWindowBack();
    recordFailure(status, kBadPointer, kSource, __LINE__);
    return;
  }
  // Bit 0 of the word pointed to selects which of two words holds the list head.
  const std::uint32_t head = (read32(pointer) & 1u) ? read32(20) : read32(16);
  giveWindowBack();
  if (head == 0 || head % 4 != 0) {
    recordFailure(status, kBadPointer, kSource, __LINE__);
    return;
  }
  listHead_ = head;
}

void tQOCapabilityBrakmoAccessor::visitCapability(iCapabilityVisitor& visitor, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  saveAndTakeWindow(status);
  if (status.isFatal()) return;
  const std::uint32_t address = findCapability(visitor.getCapabilityId(), visitor.startAddress, status);
  // Called even when the search failed, so a visitor must check status before using address. The
  // window is then given back on success and failure alike.
  visitor.visit(*this, address, status);
  giveWindowBack();
}

void GeographicAddressVisitor::visit(tQOCapabilityBrakmoAccessor& accessor, std::uint32_t address,
                                     nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  const std::uint32_t reg = accessor.read32(address + 4);
  const std::uint32_t descriptor = accessor.read32(address + 8);
  // Descriptor fields are access mode in bits 0-3, width in bits 8-10 and shift in bits 16-20. For
  // 0x00080204 that is mode 4, two bytes and shift 8, so a register value of 0x0700 yields 7.
  const std::uint32_t shift = (descriptor >> 16) & 31u;
  // With mode 0 no register is read and result keeps its earlier value.
  if ((descriptor & 15u) != 0) {
    // A mode other than 1 or 4 makes status fatal; read then returns 0 without an access and
    // result is left alone.
    accessor.setAccessMode(descriptor & 15u, status);
    const std::uint32_t width = (descriptor >> 8) & 7u;
    const std::uint32_t value = accessor.read(reg, width == 1 ? 1 : width == 2 ? 2 : 4, status);
    if (status.isNotFatal()) result = static_cast<std::int32_t>((value >> shift) & 0x1Fu);
    // A direct read leaves mode_ at kDirect, and later list reads need the window again.
    accessor.retakeWindow(status);
  }
  startAddress = address;
}

}  // namespace nQOAPAL000
