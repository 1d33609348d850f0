// The broad phase of a world's space: the pairs of geometry whose bounds touch, found by sorting the
// bounds along one axis and sweeping, and handed on in exactly the order, and with exactly the two
// sides, that the library's walk over every pair of a plain space would hand them on. What follows
// in the world (messages, contact joints, the solver's order of constraints) therefore does not
// change with the broad phase, while its cost grows with the pairs that touch, not with the square
// of the geometry's count.
#pragma once

#include <ode/ode.h>

namespace zr {

// Below this many enabled geometries the walk over every pair is as fast; from it on the sweep runs.
constexpr int kSweepFromGeoms = 48;

// Geometry whose pairs with each other the caller already knows it will pass by (for instance
// resting bodies and the fixed scene): such a pair skips the library's pair test and goes to
// callback instead, after only the sweep's own tests (bounds, body, bits), in its place in the
// order. The library's pair test adds nothing to those for the plain shapes, meshes and transforms.
struct SweepQuiet {
    bool (*isQuiet)(dGeomID geom);
    dNearCallback* callback;
};

// Calls back for each pair of the space's enabled geometries whose bounds touch and which the
// library's own tests let through (same body, category and collide bits, each geometry's own test
// of the other's bounds), in the order and orientation of dSpaceCollide on a plain (simple) space.
// A space that holds spaces, or has fewer than minGeoms enabled geometries, is walked by
// dSpaceCollide itself (quiet or not). quiet, when given, marks the geometry whose pairs go to
// quiet->callback.
void SweepSpace(dSpaceID space, void* data, dNearCallback* callback, int minGeoms = kSweepFromGeoms,
                const SweepQuiet* quiet = nullptr);

}  // namespace zr
