// The two operations of the world's pedestrian node graph: a random neighbour, and a spawn node
// inside rings around the viewers. They draw from the C library's generator, as the pedestrians'
// other random choices do.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"

namespace zr {

struct WorldGraphNode;
struct WorldNodeGraph;

// A ring around a viewer (20 bytes in the original record): centre, outer and inner radius squared.
struct SpawnRing {
    Vector3 centre;
    float outerSquared = 0.0f;
    float innerSquared = 0.0f;
};

// With one neighbour that one; with none the node itself; else up to ten draws of rand() % count,
// the first that is not avoid; after ten misses avoid itself.
const WorldGraphNode* PickRandomNeighbour(const WorldGraphNode& node, const WorldGraphNode* avoid);

// Draws node indices (rand() % count) and answers the first whose horizontal squared distance to
// every ring's centre lies strictly between the ring's inner and outer values; at most count draws
// with exhaustive set, else 1000. -1 for an empty graph or when no draw fits; an empty ring list
// accepts the first draw.
int32_t PickSpawnNode(const WorldNodeGraph& graph, const std::vector<SpawnRing>& rings, bool exhaustive);

}  // namespace zr
