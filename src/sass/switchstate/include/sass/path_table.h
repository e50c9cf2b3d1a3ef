// Lookups of the path table by a path's two endpoints (in either order).
#pragma once

#include <cstdint>

#include "sass/switch_state.h"

namespace sass {

// The first row whose endpoints are {a, b} in either order, or paths.end(). A stored row of
// fewer than two channels is reported as corrupt.
PathRow* findPathRow(std::uint16_t a, std::uint16_t b, PathTable& paths);
const PathRow* findPathRow(std::uint16_t a, std::uint16_t b, const PathTable& paths);

// A copy of that row in stored order, empty when there is none. Every stored index is checked
// against the channel count first (a corrupt block is reported, never passed on).
ChannelPath findStoredPath(std::uint16_t a, std::uint16_t b, const PathTable& paths);

}  // namespace sass
