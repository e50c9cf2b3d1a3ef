// Kernel pool allocation: raw blocks and objects with a 16-byte header, tag "apal".
#pragma once

#include <wdm.h>

#include <cstdint>
#include <new>
#include <utility>

#include "qoapal/status.h"

namespace nQOAPAL000 {

// Pool tags as they read in a pool dump: "apal", "qomx", "qoev".
inline constexpr ULONG kApalTag = 0x6c617061;
inline constexpr ULONG kMutexTag = 0x786d6f71;
inline constexpr ULONG kEventTag = 0x76656f71;

// The header in front of every object from operatorNew.
struct tAllocationHeader {
    uint64_t totalSize;  // requested size + 16
    uint64_t nonPaged;   // 1 non-paged pool, 0 paged pool
};
static_assert(sizeof(tAllocationHeader) == 16);

// Raw blocks of exactly size bytes; null and -52000 when the pool refuses.
void* allocate(uint64_t size, nQOAPALS100::tStatus& status) noexcept;
void* allocatePaged(uint64_t size, nQOAPALS100::tStatus& status) noexcept;
void freeBlock(void* block) noexcept;

// An object's storage: the address 16 bytes into a pool block that starts with the header.
void* operatorNew(uint64_t size, bool nonPaged, nQOAPALS100::tStatus& status) noexcept;
// Frees the block 16 bytes before the object (tag "apal", whichever pool it came from).
void operatorDelete(void* object) noexcept;

// Builds a T in operatorNew storage; null (status set) when it cannot be allocated.
template <typename T, typename... Args>
T* createObject(nQOAPALS100::tStatus& status, Args&&... arguments) noexcept {
    void* storage = operatorNew(sizeof(T), true, status);
    if (storage == nullptr) return nullptr;
    return ::new (storage) T(std::forward<Args>(arguments)...);
}

template <typename T>
void destroyObject(T* object) noexcept {
    if (object == nullptr) return;
    object->~T();
    operatorDelete(const_cast<void*>(static_cast<const void*>(object)));
}

// Owns an object made by createObject.
template <typename T>
class tObjectOwner {
public:
    tObjectOwner() noexcept = default;
    explicit tObjectOwner(T* object) noexcept : object_(object) {}
    ~tObjectOwner() { destroyObject(object_); }
    tObjectOwner(const tObjectOwner&) = delete;
    tObjectOwner& operator=(const tObjectOwner&) = delete;
    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T* release() noexcept { return std::exchange(object_, nullptr); }
    void reset(T* object = nullptr) noexcept { destroyObject(std::exchange(object_, object)); }

private:
    T* object_ = nullptr;
};

}  // namespace nQOAPAL000

namespace qohtl::apal {

struct Allocator {
    // A size that cannot be represented: -52000.
    static void reportOutOfMemory(nQOAPALS100::tStatus& status) noexcept;
};

}  // namespace qohtl::apal
