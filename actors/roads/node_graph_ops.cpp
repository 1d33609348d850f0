/*
 * Makes random choices on the pedestrian graph by bounded retries, so neither function can loop
 * forever. Both advance the C library's shared rand() sequence, so added or removed calls shift
 * later random choices.
 */
#include "actors/roads/node_graph_ops.h"

#include <cstdlib>

#include "world/world_file.h"

namespace zr {

const WorldGraphNode* PickRandomNeighbour(const WorldGraphNode& node, const WorldGraphNode* avoid) {
    const int32_t count = static_cast<int32_t>(node.neighbours.size());
    if (count == 1) return node.neighbours[0];
    if (count == 0) return &node;
    for (int32_t draw = 0; draw < 10; ++draw) {
        const WorldGraphNode* n = node.neighbours[static_cast<size_t>(std::rand() % count)];
        if (n != avoid) return n;
    }
    // Reached only after every draw gave avoid, so it is a real neighbour and the walk turns back.
    return avoid;
}

int32_t PickSpawnNode(const WorldNodeGraph& graph, const std::vector<SpawnRing>& rings, bool exhaustive) {
    const int32_t count = static_cast<int32_t>(graph.nodes.size());
    if (count == 0) return -1;
    // Draws may repeat an index, so -1 does not prove that no node fits, even with exhaustive set.
    const int32_t draws = exhaustive ? count : 1000;
    for (int32_t draw = 0; draw < draws; ++draw) {
        const int32_t index = std::rand() % count;
        const Vector3& p = graph.nodes[static_cast<size_t>(index)].position;
        bool fits = true;
        for (const SpawnRing& ring : rings) {
            const float dx = p.x - ring.centre.x;
            const float dz = p.z - ring.centre.z;
            const float d = dx * dx + dz * dz;
            if (!(d < ring.outerSquared && d > ring.innerSquared)) {
                fits = false;
                break;
            }
        }
        if (fits) return index;
    }
    return -1;
}

}  // namespace zr
