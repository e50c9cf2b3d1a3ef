/*
 * Measures the stored name up to its NUL within the 32-byte field, then compares length and bytes
 * with the model's names. The result points at the map's own key, not at the mapped bytes, so it
 * stays valid after unmapping. The caller must provide 32 readable bytes.
 */
#include "stored_topology_name.h"

#include <cstring>

#include "sass/c_string_wrapper.h"

namespace sass {

const std::string* findStoredTopologyName(const char* field, const ascapsu::TopologyMap& modelTopologies) noexcept {
    const void* end = std::memchr(field, '\0', CStringWrapper::kCapacity);
    if (end == nullptr) return nullptr;
    const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - field);
    for (const auto& entry : modelTopologies) {
        const std::string& name = entry.first;
        if (name.size() == length && std::memcmp(name.data(), field, length) == 0) return &name;
    }
    return nullptr;
}

}  // namespace sass
