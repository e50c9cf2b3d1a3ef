// Copies from and to the requesting process, and maps of driver memory into it.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/kernel/keyed_object_map.h"
#include "qoapal/kernel/memory_block.h"
#include "qoapal/kernel/synchronization.h"
#include "qoapal/status.h"

namespace nQOAPAL000 {

struct tRequest;

// A user range named by a request. Copies run in the thread that sent the request.
struct tUserBuffer {
    uint64_t address = 0;
    uint64_t length = 0;  // as the request gave it; copies take their own count
    uint64_t processId = 0;

    // An inaccessible range: -52005, the rest of the destination as it was. Count 0 copies nothing.
    void copyFromUser(void* destination, uint64_t count, nQOAPALS100::tStatus& status) const noexcept;
    void copyToUser(const void* source, uint64_t count, nQOAPALS100::tStatus& status) const noexcept;
};

// Input of the mapping request 0x22FC00.
#pragma pack(push, 1)
struct tMapRequestInput {
    uint64_t resultAddress;
    uint64_t eventHandle;
    uint32_t size;
    uint16_t selector;
    uint8_t kind;
    uint8_t unused;
};
#pragma pack(pop)
static_assert(sizeof(tMapRequestInput) == 24);
static_assert(offsetof(tMapRequestInput, size) == 16 && offsetof(tMapRequestInput, selector) == 20 &&
              offsetof(tMapRequestInput, kind) == 22);

inline constexpr uint32_t kMapMemoryCode = 0x22FC00;
inline constexpr uint32_t kUnmapMemoryCode = 0x22FC04;

// One live view of driver memory in a process; keyed in its session by the view's user address.
class tUserMemoryMap : public tKeyedMapEntry {
public:
    // size is rounded up to whole pages; -52000 when the mapping event cannot be made.
    tUserMemoryMap(uint64_t size, uint16_t selector, uint32_t kind, nQOAPALS100::tStatus& status) noexcept;
    // Unmaps the view (in the process it was mapped into) and drops the block reference.
    ~tUserMemoryMap();
    tUserMemoryMap(const tUserMemoryMap&) = delete;
    tUserMemoryMap& operator=(const tUserMemoryMap&) = delete;

    // Maps the block's first min(size, length) bytes into the requesting process.
    void map(tRequest& request, const MemoryBlock& block, uint64_t length, nQOAPALS100::tStatus& status) noexcept;

    uint64_t size() const noexcept { return size_; }
    uint16_t selector() const noexcept { return selector_; }
    uint32_t kind() const noexcept { return kind_; }
    uint64_t userAddress() const noexcept { return userAddress_; }
    uint64_t processId() const noexcept { return processId_; }
    KEVENT* event() const noexcept { return event_.get(); }
    const MDL* view() const noexcept { return view_; }

private:
    uint64_t size_;
    uint16_t selector_;
    uint32_t kind_;
    tEventOwner event_;
    uint64_t userAddress_ = 0;
    MemoryBlock block_;
    MDL* view_ = nullptr;
    uint64_t processId_ = 0;
};

}  // namespace nQOAPAL000
