// The process-wide topology and relay-information caches, keyed by the exact topology name
// (callers pass the spelling of the capability tables). Lock order: the topology cache's lock
// before the relay-information cache's lock; nothing takes them the other way round.
#pragma once

#include "sass/topology_factory.h"

namespace sass {

TopologyCache& processTopologyCache();
RelayInformationCache& processRelayInformationCache();

}  // namespace sass
