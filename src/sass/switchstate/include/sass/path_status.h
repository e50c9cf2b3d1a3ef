// Result of the route checks of the path finder.
#pragma once

#include <cstdint>

#include "sass/switch_state_types.h"

namespace sass {

enum class PathStatus : std::uint32_t {
    EndpointsPass = 0,              // intermediate result of check only
    PathAvailable = 1,
    AlreadyConnected = 2,
    NoRoute = 3,                    // no route through free configuration channels
    ResourceInUse = 4,              // mux conflict, or a hop used by another path
    SourceConflict = 5,             // groups with different source channels
    ConfigurationEndpoint = 6,
    NotDirectlyConnectable = 7,     // neighbours of a spelled-out path
    HopNotConfiguration = 8,        // intermediate channel of a spelled-out path
};

struct PathResult {
    PathStatus status = PathStatus::NoRoute;
    // Non-empty only for PathAvailable (the route) and AlreadyConnected (the stored path).
    ChannelPath path;
};

}  // namespace sass
