// The road network: an entity of the scene with the nodes of one network of the world (race or
// traffic), their bounds and a display colour. The world loader makes two per world; a map cache
// keeps networks of its own whose nodes the games' networks share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "world/road_network.h"

namespace zr {

class ConsoleCommand;
class WorldGame;

struct RoadNode {
    Vector3 position;
    // Nodes of the same network.
    std::vector<RoadNode*> neighbours;
    int32_t value = 0;
    // The world file's inBounds byte: an active node counts for the bounds, is painted and drawn at
    // full colour.
    uint8_t flag = 0;

    bool IsActive() const { return flag != 0; }
    // With one neighbour that one; with none the node itself; else up to ten draws of the seed's
    // generator (x := x * 1664525 + 1013904223, index |x| % count), the first that is not avoid;
    // null after ten misses.
    RoadNode* PickRandomNeighbour(uint32_t* seed, const RoadNode* avoid) const;
};

// The nodes of a network, read-only once built, with their bounds.
struct RoadNodeArray {
    std::vector<RoadNode> nodes;
    Vector3 centre;
    Vector3 halfExtents;
};

class zrCarNet : public Entity, public WorldRoadNetwork {
    ZR_ENTITY_ROOT_CLASS(zrCarNet)
public:
    // Copies the six bounds floats of the world; the four scale factors start at 1.
    zrCarNet(WorldGame* game, const float bounds[6]);
    // The same over the nodes of another network, which it shares and never changes.
    zrCarNet(WorldGame* game, const float bounds[6], std::shared_ptr<const RoadNodeArray> shared);

    // ---- WorldRoadNetwork -------------------------------------------------------------------------
    Entity* GetNetworkEntity() override { return this; }
    // Builds the node array: neighbour indices become pointers; the bounds come from the nodes
    // whose inBounds byte is set.
    void SetNodes(const std::vector<RoadNodeRecord>& records) override;
    void SetDisplayColour(const float colour[4]) override;
    int32_t GetNodeCount() const override { return nodes_ ? static_cast<int32_t>(nodes_->nodes.size()) : 0; }
    Vector3 GetCentre() const override { return nodes_ ? nodes_->centre : Vector3(); }
    Vector3 GetHalfExtents() const override { return nodes_ ? nodes_->halfExtents : Vector3(); }
    Vector3 GetNodePosition(int32_t node) const override;
    uint8_t GetNodeFlag(int32_t node) const override;
    void GetNodeLinks(int32_t node, std::vector<int32_t>* links) const override;

    const std::vector<RoadNode>& GetNodes() const;
    const RoadNode* GetNode(int32_t index) const;

    // The index of the node nearest to position by dx^2 + (3 dy)^2 + dz^2 (a height difference
    // weighs three times); the first of equals; -1 for an empty net. The coarse search tests every
    // k-th node only, k drawn from 1 to 10 by the net's own generator (so that a race takes the same
    // draws whatever else the program draws).
    int32_t FindNearestNode(const Vector3& position, bool coarse) const;
    // The index of a node of this net, -1 for null or a node of another array.
    int32_t NodeIndex(const RoadNode* node) const;
    // Paints the active nodes' edges white on black into an uncompressed 24-bit TGA whose long side
    // is 2047 pixels. The name must be a relative path inside the working folder; false (with a log
    // line) for an unsafe name, an empty box or a failed write.
    bool PaintNodes(WStringView fileName) const;
    // The image PaintNodes writes: 32-bit pixels, row v = 0 first; false for an empty box.
    bool PaintImage(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) const;

    // SHOWNODES: the debug drawing of every net in render pass 10.
    static bool& ShowNodes();
    ~zrCarNet() override;
    const std::shared_ptr<const RoadNodeArray>& GetNodeArray() const { return nodes_; }
    const float* GetBounds() const { return bounds_; }
    const float* GetDisplayColour() const { return colour_; }
    const float* GetScale() const { return scale_; }
    WorldGame* GetGame() const { return game_; }

private:
    void OnRender(void* payload, int32_t size);
    void RegisterCommands();

    WorldGame* game_;
    std::vector<std::unique_ptr<ConsoleCommand>> commands_;
    float bounds_[6];
    float scale_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colour_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<const RoadNodeArray> nodes_;
    mutable Random15Generator strides_{1};
};

// Makes zrCarNet networks.
class CarNetMaker : public RoadNetworkMaker {
public:
    WorldRoadNetwork* CreateRoadNetwork(WorldGame* game, const float bounds[6],
                                        const WorldRoadNetwork* shareNodesOf) override;
};

// The program's maker.
CarNetMaker& DefaultRoadNetworkMaker();

}  // namespace zr
