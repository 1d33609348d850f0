// Decoration objects: moving scenery without physics that travels for ever along the world's deco
// route network, and the network itself.
//
// Each step a deco object turns towards its target node, moves forward at a speed that follows the
// target's speed, and on reaching the node picks a random free neighbour as its next target (back
// to the start of its route when there is none). For the visibility compiler it sweeps its route
// and draws the volume it occupies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "world/render/render_sections.h"

namespace zr {

class MeshInstance;
class WorldGame;

// One node of the deco route network.
struct ConnectionRecord {
    Vector3 position;
    std::vector<ConnectionRecord*> neighbours;
    // Bits 0 to 29: the occupant (0: free); bit 30: a mark.
    uint32_t occupancy = 0;
    float speed = 0.0f;
};

constexpr uint32_t kConnectionOccupantMask = 0x3FFFFFFFu;
constexpr uint32_t kConnectionMark = 0x40000000u;

// The deco route network: an entity of the scene without messages.
class ConnectionNet : public Entity {
    ZR_ENTITY_ROOT_CLASS(ConnectionNet)
public:
    ConnectionNet() = default;
    ConnectionNet(const ConnectionNet&) = delete;
    ConnectionNet& operator=(const ConnectionNet&) = delete;

    // Takes the nodes as read: neighbour indices (already checked) become pointers.
    void SetNodes(const std::vector<DecoNodeRecord>& records);
    // The node array afterwards holds n nodes; the first min(n, old count) keep their contents, the
    // others are copies of fill. Neighbour pointers are copied as they are.
    void ResizeNodes(int32_t n, const ConnectionRecord& fill);
    // The primes p with N / 200 <= p < N / 100 (integer division) in increasing order; the single
    // stride 1 when there is none.
    void BuildPrimeStrides();
    // A random neighbour of the node whose occupant is 0 (and whose mark is clear unless marked
    // ones are allowed): the walk starts at a random neighbour and goes round the list once. Null
    // for a node without such a neighbour.
    static ConnectionRecord* PickRandomFreeConnection(const ConnectionRecord& node, bool allowMarked);

    std::vector<ConnectionRecord>& Nodes() { return nodes_; }
    const std::vector<ConnectionRecord>& Nodes() const { return nodes_; }
    int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }
    const std::vector<int32_t>& Strides() const { return strides_; }

private:
    std::vector<ConnectionRecord> nodes_;
    std::vector<int32_t> strides_;
};

// The longest sweep of a deco object's route for the visibility compiler, in rounds of five
// updates of 0.1 s: a route whose random walk does not come back ends there.
constexpr int32_t kMaxDecoSweepRounds = 4000;

class zrDecoObject : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDecoObject)
public:
    // Makes the model's mesh instance when the game has a video device and binds it to the game's
    // shared shader parameters.
    zrDecoObject(WorldGame* game, WStringView modelFile);
    ~zrDecoObject() override;

    // zrGameReset: back to the first node of the route, heading for the second, speed 0.
    void Place(void* payload = nullptr);
    // zrSceneAdd.
    void OnSceneAdd(void* payload);
    void OnSceneDel(void* payload) {}
    // zrUpdate (step length).
    void OnUpdate(void* payload);
    // zrVisTest: visible when its box meets the camera's frustum.
    void OnVisTest(void* payload);
    // zrRender.
    void OnRender(void* payload);
    void OnOcclusionData(void* payload) {}
    // zrVisRender: sweeps the route and draws the volume it passes through.
    void OnVisRender(void* payload);

    // The pose preceded by a half turn about Y (the model faces backwards along the forward axis).
    Matrix4 DrawMatrix() const;
    // The mesh box placed by DrawMatrix.
    BoundingBox WorldBox() const;

    Vector3 position;
    Quaternion orientation;
    float speed = 0.0f;
    ConnectionRecord* target = nullptr;
    std::unique_ptr<MeshInstance> mesh;
    ConnectionNet* net = nullptr;
    std::vector<int32_t> route;

    // Set while an object sweeps its route for the visibility compiler: turns five times faster.
    static bool& FastForward();

private:
    ConnectionRecord* RouteNode(size_t i) const;

    WorldGame* game_;
};

// The model of a deco route's model number: "Models\A.ZRM" for 0 to "Models\Z.ZRM" for 25; empty
// for any other number.
WString DecoModelFile(int32_t model);

}  // namespace zr
