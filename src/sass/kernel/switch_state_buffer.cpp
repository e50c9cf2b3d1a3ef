/*
 * Allocates the switch-state buffers, copies bytes between them and maps them into processes. A
 * handle's first mapping request creates its copy at the master's size and fills it from the
 * master, so the master must be allocated by then. Later, commit moves bytes from the copy to the
 * master and refreshCopy moves them back, both through copyFrom. Methods that take a status do
 * nothing once it is fatal, so calls can follow one another and the first failure stops the rest.
 */
#include "sass/kernel/switch_state_buffer.h"

#include <cstring>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/synchronization.h"
#include "sass/kernel/kernel_session.h"

namespace sass::kernel {

namespace {
constexpr const char* kBufferSource = "sass/switchStateBuffer/SwitchStateBuffer";
constexpr const char* kControllerSource = "sass/switchStateBuffer/SwitchStateBufferController";
constexpr uint64_t kPage = 4096;
}  // namespace

void SwitchStateBuffer::allocate(uint32_t size, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    if (kernelAddress_ != nullptr || size == 0) {
        nQOAPAL000::recordFailure(status, kBufferNotAllocated, kBufferSource, __LINE__);
        return;
    }
    using nQOAPAL000::MemoryBlock;
    block_.allocate(size, MemoryBlock::kFlagContiguous | MemoryBlock::kFlagBelow4GiB | MemoryBlock::kFlagZeroed,
                    kPage, status);
    if (status.isNotFatal()) {
        kernelAddress_ = static_cast<uint8_t*>(block_.mapRange(blockLength(), view_, status));
    }
    // The address is null if either the allocation or the mapping failed. Freeing also drops a
    // block whose mapping was refused, and size_ stays 0, which the controller reads as no copy.
    if (kernelAddress_ == nullptr) free();  // a later allocation may try again
    else size_ = size;
    // Adds 0xBFFA5012 only when no earlier step left a fatal code.
    checkAllocated(status);
}

void SwitchStateBuffer::free() noexcept {
    // The view must go before the block whose pages it maps.
    if (view_ != nullptr) block_.unmapRange(view_);
    view_ = nullptr;
    kernelAddress_ = nullptr;
    block_.release();
    size_ = 0;
}

uint64_t SwitchStateBuffer::blockLength() const noexcept {
    return block_.empty() ? 0 : MmGetMdlByteCount(block_.descriptor());
}

void SwitchStateBuffer::checkAllocated(nQOAPALS100::tStatus& status) const noexcept {
    if (status.isFatal()) return;
    if (kernelAddress_ == nullptr) nQOAPAL000::recordFailure(status, kBufferNotAllocated, kBufferSource, __LINE__);
}

void SwitchStateBuffer::copyFrom(const SwitchStateBuffer& source, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    if (kernelAddress_ == nullptr || source.kernelAddress_ == nullptr) {
        nQOAPAL000::recordFailure(status, kBufferNotAllocated, kBufferSource, __LINE__);
        return;
    }
    // Equal sizes keep the memcpy below inside both buffers.
    if (size_ != source.size_) {
        nQOAPAL000::recordFailure(status, kBufferSizeMismatch, kBufferSource, __LINE__);
        return;
    }
    std::memcpy(kernelAddress_, source.kernelAddress_, size_);
}

void SwitchStateBuffer::mapToUser(nQOAPAL000::tRequest& request, nQOAPAL000::tUserMemoryMap& mapping,
                                  nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    checkAllocated(status);
    if (status.isFatal()) return;
    if (mapping.kind() != kSwitchStateMappingKind) {
        nQOAPAL000::recordFailure(status, kBufferMappingKind, kBufferSource, __LINE__);
        return;
    }
    // The limit is the rounded block, not size_: with 5000 bytes in a block of 8192, a request for
    // 8192 passes and one for 8193 is refused.
    if (mapping.size() > blockLength()) {
        nQOAPAL000::recordFailure(status, kBufferSizeMismatch, kBufferSource, __LINE__);
        return;
    }
    mapping.map(request, block_, size_, status);
}

void SwitchStateBufferController::mapSessionBuffer(nQOAPAL000::tRequest& request,
                                                   nQOAPAL000::tUserMemoryMap& mapping,
                                                   nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    KernelSession* session = KernelSession::of(request);
    if (session == nullptr) {
        nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kControllerSource, __LINE__);
        return;
    }
    // The mutex taken below is the one LockingSession::lock keeps during its wait, so a mapping
    // request waits while the same handle is waiting for the resource lock.
    SwitchStateBuffer& copy = session->copy();
    {
        // Two mappings of one handle at once must not both create the copy.
        nQOAPAL000::tMutexLock state(session->stateMutex());
        // A later mapping skips this, so it shows the copy's current bytes and not a fresh image
        // of the master. If the allocation fails, copyFrom and mapToUser return at once.
        if (copy.size() == 0) {
            copy.allocate(master_.size(), status);
            copy.copyFrom(master_, status);
        }
    }
    copy.mapToUser(request, mapping, status);
}

void SwitchStateBufferController::commit(SwitchStateBuffer& copy, uint8_t commit,
                                         nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal() || commit == 0) return;
    if (copy.size() == 0) {
        nQOAPAL000::recordFailure(status, kBufferNotAllocated, kControllerSource, __LINE__);
        return;
    }
    master_.copyFrom(copy, status);
}

void SwitchStateBufferController::refreshCopy(SwitchStateBuffer& copy, nQOAPALS100::tStatus& status) noexcept {
    // Having no copy is no error here, unlike in commit: the first mapping will read the master
    // anyway.
    if (status.isFatal() || copy.size() == 0) return;
    copy.copyFrom(master_, status);
}

}  // namespace sass::kernel
