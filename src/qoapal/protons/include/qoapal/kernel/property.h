// Property records a device publishes in the registry, and the writer of a property list.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

// Lists are arrays of pointers to records, ended by a null pointer.
struct tProperty {
    const char* name;    // NUL-terminated 8-bit text
    uint64_t typeCode;   // see the kType constants; any other code is not written
    uint64_t value;      // the value, a text pointer (85) or a byte count (187)
    const void* data;    // the bytes of a binary value (187)
};
static_assert(sizeof(tProperty) == 32);

inline constexpr uint64_t kTypeUnsigned32 = 51;  // 50 and 51: REG_DWORD of the low 32 bits
inline constexpr uint64_t kTypeSigned32 = 50;
inline constexpr uint64_t kTypeSigned64 = 100;   // 100 and 101: REG_QWORD
inline constexpr uint64_t kTypeUnsigned64 = 101;
inline constexpr uint64_t kTypeText = 85;        // REG_SZ, written as UTF-16 with its NUL
inline constexpr uint64_t kTypeBinary = 187;     // REG_BINARY

class tWinRegistryKey {
public:
    // Re-creates the volatile subkey `name` below `parent` and writes the list's records into it
    // in order; a record that cannot be converted or written stops the list there.
    static void writeProperties(HANDLE parent, const char16_t* name, tProperty* const* list,
                                nQOAPALS100::tStatus& status) noexcept;
};

}  // namespace nQOAPAL000
