// Builds the relay map of a topology name's model from its relay-name file ([SwitchNames]).
#pragma once

#include <atut/factory_interface.h>

#include <cstdint>
#include <string>

#include "sass/relay_index_map.h"
#include "sass/topology_file_paths.h"

namespace sass {

// A relay command word carries 10 bits of hardware id.
inline constexpr std::uint16_t kMaxRelayHardwareId = 0x3FF;

class RelayInformationFactory : public atut::FactoryInterface<std::string, RelayIndexMap> {
public:
    // paths must outlive the factory.
    explicit RelayInformationFactory(TopologyFilePathsInterface* paths) noexcept : paths_(paths) {}
    RelayInformationFactory(const RelayInformationFactory&) = delete;
    RelayInformationFactory& operator=(const RelayInformationFactory&) = delete;

    RelayIndexMap* create(const std::string& topologyName) override;
    void destroy(RelayIndexMap* product) override;

private:
    TopologyFilePathsInterface* paths_;
};

}  // namespace sass
