// The relays of a module model: names with their indices, and the hardware id of each relay
// that goes into relay command words. Built once per topology name, then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sass/name_index_map.h"

namespace sass {

class RelayIndexMap {
public:
    // names[i] gets relay index i and hardwareIds[i]; both must have the same length.
    RelayIndexMap(const std::vector<std::string>& names, std::vector<std::uint16_t> hardwareIds);
    virtual ~RelayIndexMap();
    RelayIndexMap(const RelayIndexMap&) = delete;
    RelayIndexMap& operator=(const RelayIndexMap&) = delete;

    // A null or empty name fails with 0xBFFA0058; an unknown one with 0xBFFA500B.
    std::size_t getIndex(const char* name) const;
    // Fails with 0xBFFA500B for an index at or above the relay count.
    std::uint16_t getHardwareId(std::size_t relayIndex) const;
    // Relay names and the relay count X (names().size()).
    const NameIndexMap& names() const noexcept { return names_; }

private:
    NameIndexMap names_;
    std::vector<std::uint16_t> hardwareIds_;
};

}  // namespace sass
