// Test hooks for cJSON's allocator: counts live blocks and can refuse allocations.
#pragma once

#include <cjson/cJSON.h>

#include <cstdlib>

namespace qojsonlh::test {

struct CJsonAllocations {
    static inline long live = 0;
    static inline bool refuse = false;

    static void* allocate(size_t size) {
        if (refuse) {
            return nullptr;
        }
        void* block = std::malloc(size);
        if (block != nullptr) {
            ++live;
        }
        return block;
    }
    static void release(void* block) {
        if (block != nullptr) {
            --live;
            std::free(block);
        }
    }
};

// Installs the counting hooks for one scope (cJSON's hooks are process-wide; tests run serially).
class ScopedCJsonHooks {
public:
    ScopedCJsonHooks() {
        CJsonAllocations::live = 0;
        CJsonAllocations::refuse = false;
        cJSON_Hooks hooks{&CJsonAllocations::allocate, &CJsonAllocations::release};
        cJSON_InitHooks(&hooks);
    }
    ~ScopedCJsonHooks() {
        CJsonAllocations::refuse = false;
        cJSON_InitHooks(nullptr);
    }
    ScopedCJsonHooks(const ScopedCJsonHooks&) = delete;
    ScopedCJsonHooks& operator=(const ScopedCJsonHooks&) = delete;
};

}  // namespace qojsonlh::test
