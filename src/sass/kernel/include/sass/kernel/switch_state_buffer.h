// Switch-state buffers: the module's master and each handle's copy, physically contiguous,
// zero-filled, page-rounded and mapped once into kernel space; the copy is also mapped into the
// handle's process. Their bytes are opaque here.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/kernel/device_core.h"
#include "qoapal/kernel/memory_block.h"
#include "qoapal/kernel/user_memory.h"
#include "qoapal/status.h"
#include "sass/kernel/kernel_resource_lock.h"

namespace sass::kernel {

inline constexpr int32_t kBufferNotAllocated = static_cast<int32_t>(0xBFFA5012);
inline constexpr int32_t kBufferSizeMismatch = static_cast<int32_t>(0xBFFA5013);
inline constexpr int32_t kBufferMappingKind = static_cast<int32_t>(0xBFFA5014);
inline constexpr uint32_t kSwitchStateMappingKind = 1;

class SwitchStateBuffer {
public:
    SwitchStateBuffer() noexcept = default;
    virtual ~SwitchStateBuffer() { free(); }
    SwitchStateBuffer(const SwitchStateBuffer&) = delete;
    SwitchStateBuffer& operator=(const SwitchStateBuffer&) = delete;

    // 0xBFFA5012 for size 0 or a buffer that is allocated; a refused allocation or mapping
    // leaves its own code and the buffer unallocated.
    void allocate(uint32_t size, nQOAPALS100::tStatus& status) noexcept;
    // Maps the buffer's bytes into the requesting process for a mapping of kind 1 (else
    // 0xBFFA5014) no longer than the block (else 0xBFFA5013).
    void mapToUser(nQOAPAL000::tRequest& request, nQOAPAL000::tUserMemoryMap& mapping,
                   nQOAPALS100::tStatus& status) noexcept;
    // Both allocated (0xBFFA5012), sizes equal (0xBFFA5013).
    void copyFrom(const SwitchStateBuffer& source, nQOAPALS100::tStatus& status) noexcept;
    void checkAllocated(nQOAPALS100::tStatus& status) const noexcept;
    // Unmaps and frees the block (views in processes keep their own reference); size becomes 0.
    void free() noexcept;

    uint32_t size() const noexcept { return size_; }
    uint64_t blockLength() const noexcept;
    uint8_t* data() const noexcept { return kernelAddress_; }

private:
    nQOAPAL000::MemoryBlock block_;
    MDL* view_ = nullptr;
    uint8_t* kernelAddress_ = nullptr;
    uint32_t size_ = 0;
};

class KernelSession;

// The module's lock and master buffer (part of the module's controller set).
class SwitchStateBufferController {
public:
    explicit SwitchStateBufferController(nQOAPALS100::tStatus& status) noexcept : lock_(status) {}
    virtual ~SwitchStateBufferController() = default;
    SwitchStateBufferController(const SwitchStateBufferController&) = delete;
    SwitchStateBufferController& operator=(const SwitchStateBufferController&) = delete;

    // The mapping request's body: creates the handle's copy from the master at its first mapping,
    // then maps the copy (every mapping of the handle shows the same copy).
    void mapSessionBuffer(nQOAPAL000::tRequest& request, nQOAPAL000::tUserMemoryMap& mapping,
                          nQOAPALS100::tStatus& status) noexcept;
    // With commit set, the handle's copy becomes the master (0xBFFA5012 without a copy).
    void commit(SwitchStateBuffer& copy, uint8_t commit, nQOAPALS100::tStatus& status) noexcept;
    // After a successful lock: the handle's copy, when it exists, takes the master's bytes.
    void refreshCopy(SwitchStateBuffer& copy, nQOAPALS100::tStatus& status) noexcept;

    KernelResourceLock& resourceLock() noexcept { return lock_; }
    SwitchStateBuffer& master() noexcept { return master_; }

private:
    KernelResourceLock lock_;
    SwitchStateBuffer master_;
};

}  // namespace sass::kernel
