// The mini-map image of a world source: the road (every collision triangle that faces up) seen from
// above over the race network's box (its nodes inside the bounds), with a margin of 16 pixels on
// every side; 256 pixels along the box's longer side, x to the right and z up, transparent where
// there is no road.
#pragma once

#include <string>

#include "platform/image/image.h"
#include "tools/zrdata/world_source.h"

namespace zr::tools::world {

// False (with the reason) when the race network has no node inside the bounds.
bool DrawMap(const WorldSource& w, platform::Image* image, std::string* error);

}  // namespace zr::tools::world
