// The topology name at the start of a mapped switch-state buffer, trusted only when it is one
// of the module model's names: every process that maps the buffer can write it, and the name
// selects the topology files that are read.
#pragma once

#include <ascapsu/caps_records.h>

#include <string>

namespace sass {

// The model's name that the 32-byte field holds (NUL within the field, same bytes), or nullptr.
const std::string* findStoredTopologyName(const char* field, const ascapsu::TopologyMap& modelTopologies) noexcept;

}  // namespace sass
