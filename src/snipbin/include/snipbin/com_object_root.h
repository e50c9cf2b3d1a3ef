// Table-driven QueryInterface of the component objects.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// A function entry answers for the interfaces it knows: S_OK ends the lookup.
using InterfaceEntryFunction = HRESULT (*)(void* object, REFIID requested, void** out, std::uint64_t data);

// Kind 0 ends the map; kind 1 is a plain entry whose data is the byte offset of the interface's
// table pointer inside the object; any other kind is an InterfaceEntryFunction. The first entry
// is a plain one and also answers IUnknown.
struct InterfaceMapEntry {
    const IID* iid;
    std::uint64_t data;
    std::uint64_t kind;
};
static_assert(sizeof(InterfaceMapEntry) == 24);
static_assert(offsetof(InterfaceMapEntry, kind) == 16);

inline constexpr std::uint64_t kInterfaceMapEnd = 0;
inline constexpr std::uint64_t kInterfaceMapPlain = 1;

inline std::uint64_t interfaceEntryKind(InterfaceEntryFunction function) noexcept {
    return reinterpret_cast<std::uint64_t>(function);
}

class CQOComObjectRootBase {
public:
    // E_POINTER for a null out; otherwise *out is the interface with its count raised (S_OK) or
    // null (E_NOINTERFACE, or the failure of a function entry that has an IID).
    static HRESULT InternalQueryInterface(void* object, const InterfaceMapEntry* map, REFIID requested, void** out);
};
