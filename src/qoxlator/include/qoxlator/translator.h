// The plain record every translator presents, whoever built it (this module, the Lua host or
// the system translator library): the 32-byte interface, then the translator's private data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoerr/status.h"

namespace qoxlator {

// realloc-style: size 0 frees and returns null. Texts allocated through it are freed with free.
using XlatorAllocator = void* (*)(void* pointer, std::uint64_t size, void* context, qoerr::Status* status);

struct Xlator;
using XlatorDestroy = void (*)(Xlator* translator);
// A NUL-terminated text allocated through the allocator, or null.
using XlatorGetStaticDesc = char* (*)(Xlator* translator, std::int32_t code, std::uint32_t language,
                                      XlatorAllocator allocator, void* context, qoerr::Status* status);
// A NUL-terminated JSON text allocated through the allocator, or null.
using XlatorGetDynamicDesc = char* (*)(Xlator* translator, const char* statusJson, std::uint32_t language,
                                       const char* format, XlatorAllocator allocator, void* context,
                                       qoerr::Status* status);

struct Xlator {
    std::uint64_t interfaceSize;          // 32: this field and the three functions
    XlatorDestroy destroy;
    XlatorGetStaticDesc getStaticDesc;    // may be null
    XlatorGetDynamicDesc getDynamicDesc;  // may be null
};

inline constexpr std::uint64_t kXlatorInterfaceSize = 32;
static_assert(sizeof(Xlator) == kXlatorInterfaceSize);
static_assert(offsetof(Xlator, destroy) == 8);
static_assert(offsetof(Xlator, getStaticDesc) == 16);
static_assert(offsetof(Xlator, getDynamicDesc) == 24);

// The allocator handed to every translator (the context is not used). Size 0 frees the pointer
// and returns null, whatever the status. Under an error status nothing is allocated. A failed
// reallocation sets -52000 (unless a null status skips the report) and returns null; the old
// block is then left as it was.
void* xlatorRealloc(void* pointer, std::uint64_t size, void* context, qoerr::Status* status) noexcept;

}  // namespace qoxlator
