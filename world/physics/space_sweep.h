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

// Calls back for each pair of the space's enabled geometries whose bounds touch and which the
// library's own tests let through (same body, category and collide bits, each geometry's own test
// of the other's bounds), in the order and orientation of dSpaceCollide on a plain (simple) space.
// A space that holds spaces, or has fewer than minGeoms enabled geometries, is walked by
// dSpaceCollide itself.
void SweepSpace(dSpaceID space, void* data, dNearCallback* callback, int minGeoms = kSweepFromGeoms);

}  // namespace zr
