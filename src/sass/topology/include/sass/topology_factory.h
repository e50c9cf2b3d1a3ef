// Builds a Topology from its topology file, resolving relay names through the relay-information
// cache. Rules are checked in a fixed order and the first fault is the one reported.
#pragma once

#include <atut/factory_interface.h>
#include <atut/multiton.h>

#include <string>

#include "sass/relay_information_factory.h"
#include "sass/topology.h"
#include "sass/topology_file_paths.h"

namespace sass {

using RelayInformationCache = atut::Multiton<RelayInformationFactory>;

class TopologyFactory : public atut::FactoryInterface<std::string, Topology> {
public:
    // Both must outlive the factory.
    TopologyFactory(TopologyFilePathsInterface* paths, RelayInformationCache* relayCache) noexcept
        : paths_(paths), relayCache_(relayCache) {}
    TopologyFactory(const TopologyFactory&) = delete;
    TopologyFactory& operator=(const TopologyFactory&) = delete;

    Topology* create(const std::string& topologyName) override;
    void destroy(Topology* product) override;

private:
    TopologyFilePathsInterface* paths_;
    RelayInformationCache* relayCache_;
};

using TopologyCache = atut::Multiton<TopologyFactory>;

}  // namespace sass
