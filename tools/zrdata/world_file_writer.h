// The world file's bytes from a world source that was read: its header, the collision mesh (the
// groups' triangles one after another), the road networks, node graph and deco routes, the render
// meshes and materials, models, objects, markers and light placements.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/zrdata/world_source.h"

namespace zr::tools::world {

// Also gives each group its first triangle and, without bounds in the source, sets the box of the
// vertices as the bounds.
std::vector<uint8_t> Encode(WorldSource& w);

}  // namespace zr::tools::world
