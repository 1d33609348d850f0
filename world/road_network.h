// The road networks of a world as the world sees them. The road-network entity itself belongs to
// the drivers' code, which implements WorldRoadNetwork and RoadNetworkMaker; the world reads the
// nodes from its file and hands them over as records.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"

namespace zr {

class Entity;
class WorldGame;

// One road node as a world file stores it, its neighbours given as indices into the same network
// (every index is checked by the reader).
struct RoadNodeRecord {
    Vector3 position;
    // Non-zero: the node counts for the network's bounds.
    uint8_t inBounds = 0;
    std::vector<int32_t> neighbours;
    int32_t value = 0;
};

// The box of the nodes whose inBounds byte is set: from minimum (1e13, 1e13, 1e13) and maximum
// (-1e13, -1e13, -1e13), centre (min + max) / 2 and half extents max - centre. Without such a
// node the centre is 0 and the half extents are -1e13 on each axis.
void ComputeRoadNetworkBounds(const std::vector<RoadNodeRecord>& nodes, Vector3* centre, Vector3* halfExtents);

class WorldRoadNetwork {
public:
    virtual ~WorldRoadNetwork() = default;

    // The network as an entity of the scene.
    virtual Entity* GetNetworkEntity() = 0;
    // Takes the nodes read from a world file (at least one); the network works out its bounds.
    virtual void SetNodes(const std::vector<RoadNodeRecord>& nodes) = 0;
    // Red, green, blue, alpha.
    virtual void SetDisplayColour(const float colour[4]) = 0;
    virtual int32_t GetNodeCount() const = 0;
    virtual Vector3 GetCentre() const = 0;
    virtual Vector3 GetHalfExtents() const = 0;

    // One node: its position, its flag (the world file's inBounds byte) and the indices of the
    // nodes it links to. A node outside the network gives zeros and no links.
    virtual Vector3 GetNodePosition(int32_t node) const { return Vector3(); }
    virtual uint8_t GetNodeFlag(int32_t node) const { return 0; }
    virtual void GetNodeLinks(int32_t node, std::vector<int32_t>* links) const { links->clear(); }
};

// Makes road-network entities.
class RoadNetworkMaker {
public:
    virtual ~RoadNetworkMaker() = default;
    // A new network for the game (null for a network kept by a map cache) with the world's six
    // bounds floats. With shareNodesOf it reads the nodes of that network, which it never changes
    // and never frees; else it has none until SetNodes.
    virtual WorldRoadNetwork* CreateRoadNetwork(WorldGame* game, const float bounds[6],
                                                const WorldRoadNetwork* shareNodesOf) = 0;
};

// The two road networks of a loaded world, kept by the game process: traffic first, race second.
struct RoadNetworks {
    WorldRoadNetwork* traffic = nullptr;
    WorldRoadNetwork* race = nullptr;
};

}  // namespace zr
