#include "sass/topology_caches.h"

namespace sass {
namespace {

// Built on first use and kept until the process ends. The relay-information cache is built
// before the topology cache, so it is destroyed after it.
struct ProcessCaches {
    RelayInformationFactory relayFactory{&processTopologyFilePaths()};
    RelayInformationCache relayCache{&relayFactory};
    TopologyFactory topologyFactory{&processTopologyFilePaths(), &relayCache};
    TopologyCache topologyCache{&topologyFactory};
};

ProcessCaches& processCaches() {
    static ProcessCaches& caches = *new ProcessCaches;  // lives until exit, for calls still running
    return caches;
}

}  // namespace

TopologyCache& processTopologyCache() { return processCaches().topologyCache; }
RelayInformationCache& processRelayInformationCache() { return processCaches().relayCache; }

}  // namespace sass
