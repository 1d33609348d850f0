/*
 * Moves scenery along a network of linked nodes and draws it. SetNodes turns the file's index
 * records into nodes that point at each other. A deco object starts at the first node of its
 * route, heads for the second and from there wanders by picking random neighbours. The update
 * handler changes position, orientation, speed and target; the visibility and render handlers
 * derive the box and the matrix from them. OnVisRender replays the same handlers as a bounded
 * simulation, so it overwrites the live pose.
 */
#include "world/render/deco_objects.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/base/random.h"
#include "core/math/camera/camera.h"
#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/video_device.h"
#include "world/world_game.h"
#include "world/world_view.h"

namespace zr {

// ---- the network -----------------------------------------------------------------------------------

void ConnectionNet::SetNodes(const std::vector<DecoNodeRecord>& records) {
    // The array gets its full size before a pointer is taken, because neighbours point into it:
    // growing it inside the loop could move the nodes and leave the earlier pointers dangling.
    nodes_.assign(records.size(), ConnectionRecord());
    const int32_t count = static_cast<int32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        ConnectionRecord& n = nodes_[i];
        n.position = records[i].position;
        n.speed = records[i].speed;
        for (int32_t link : records[i].neighbours)
            if (link >= 0 && link < count) n.neighbours.push_back(&nodes_[static_cast<size_t>(link)]);
    }
}

void ConnectionNet::ResizeNodes(int32_t n, const ConnectionRecord& fill) {
    if (n < 0) n = 0;
    nodes_.resize(static_cast<size_t>(n), fill);
}

// Tests each number of the range by trial division up to its square root. With 1000 nodes the
// range is 5 to 9 and gives 5 and 7; with 200 it runs from 2 to below 2 and is empty, so the
// stride 1 is used.
void ConnectionNet::BuildPrimeStrides() {
    strides_.clear();
    const int32_t n = NodeCount();
    const int32_t low = n / 200, high = n / 100;
    for (int32_t p = std::max(low, 2); p < high; ++p) {
        bool prime = true;
        for (int32_t j = 2; j * j <= p && prime; ++j)
            if (p % j == 0) prime = false;
        if (prime) strides_.push_back(p);
    }
    if (strides_.empty()) strides_.push_back(1);
}

ConnectionRecord* ConnectionNet::PickRandomFreeConnection(const ConnectionRecord& node, bool allowMarked) {
    const size_t count = node.neighbours.size();
    if (count == 0) return nullptr;
    // Random is just the start: with 5 neighbours and start 3 the order is 3, 4, 0, 1, 2, so a
    // free one is found if there is one. A neighbour that follows a run of occupied ones is picked
    // more often.
    const size_t start = static_cast<size_t>(Random15()) % count;
    for (size_t k = 0; k < count; ++k) {
        ConnectionRecord* c = node.neighbours[(start + k) % count];
        if (!c || (c->occupancy & kConnectionOccupantMask) != 0) continue;
        if (!allowMarked && (c->occupancy & kConnectionMark) != 0) continue;
        return c;
    }
    return nullptr;
}

// ---- the objects -----------------------------------------------------------------------------------

WString DecoModelFile(int32_t model) {
    if (model < 0 || model > 25) return WString();
    const char name[2] = {static_cast<char>('A' + model), 0};
    return FormatString("Models\\%s.ZRM", name);
}

bool& zrDecoObject::FastForward() {
    static bool fast = false;
    return fast;
}

zrDecoObject::zrDecoObject(WorldGame* game, WStringView modelFile) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, Place);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrOcclusionData, OnOcclusionData);
    ZR_HANDLE_MESSAGE(msg::zrVisRender, OnVisRender);
    if (game_ && game_->GetVideoDevice()) {
        mesh = std::make_unique<MeshInstance>(modelFile, WStringView());
        if (ShaderParams* params = game_->GetWorldShaderParams()) mesh->SetOwner(params);
    }
}

zrDecoObject::~zrDecoObject() = default;

ConnectionRecord* zrDecoObject::RouteNode(size_t i) const {
    if (!net || i >= route.size()) return nullptr;
    const int32_t index = route[i];
    if (index < 0 || index >= net->NodeCount()) return nullptr;
    return &net->Nodes()[static_cast<size_t>(index)];
}

void zrDecoObject::Place(void*) {
    speed = 0.0f;
    ConnectionRecord* first = RouteNode(0);
    // Set before the test below: without a usable second node target becomes null, and that is
    // what keeps OnUpdate from moving the object.
    target = RouteNode(1);
    if (!first || !target) return;
    position = first->position;
    Matrix4 m;
    MakeOrientationFromDirection((target->position - position).Normalized(), &m);
    orientation = Quaternion::FromMatrix(m);
}

void zrDecoObject::OnSceneAdd(void*) {
    Place();
}

void zrDecoObject::OnUpdate(void* payload) {
    if (!mesh || !target) return;
    const float dt = *static_cast<const float*>(payload);
    Matrix4 m;
    MakeOrientationFromDirection((target->position - position).Normalized(), &m);
    const Quaternion q = Quaternion::FromMatrix(m);
    const float s = FastForward() ? dt * 5.0f : dt;
    orientation = QuaternionSlerpNormalized(orientation, q, s);
    const Vector3 forward = Matrix4::Rotation(orientation).Row(2);
    position = position + forward * (speed * dt);
    const Vector3 e = mesh->GetBounds().halfExtents;
    // Compared with a squared distance: at speed 20 and with small extents the node counts as
    // reached within the square root of 40, about 6.3 units. The extents term keeps the radius of
    // a slow object at least as long as the half diagonal of its box.
    const float reach = std::max(2.0f * speed, e.LengthSquared());
    if ((target->position - position).LengthSquared() < reach) {
        ConnectionRecord* next = ConnectionNet::PickRandomFreeConnection(*target, true);
        if (next)
            target = next;
        else
            Place();
    }
    if (target) speed = LerpFloat(speed, target->speed, dt * 2.5f);
}

Matrix4 zrDecoObject::DrawMatrix() const {
    Matrix4 pose;
    pose.SetRotation(orientation);
    pose.SetTranslation(position);
    // The half turn stands first in the product so that it acts in the model's own space; in the
    // other order it would swing the position about the world's Y axis as well.
    return Matrix4::AxisRotation(Vector3::UnitY, kPi) * pose;
}

BoundingBox zrDecoObject::WorldBox() const {
    return mesh ? TransformBoundingBox(mesh->GetBounds(), DrawMatrix()) : BoundingBox{position, Vector3()};
}

void zrDecoObject::OnVisTest(void* payload) {
    auto* p = static_cast<VisibilityQuery*>(payload);
    p->visible = p->camera && p->camera->GetFrustum().IntersectsBox(WorldBox()) ? 1 : 0;
    if (p->visible) p->KeepInMainViewUnlessLit(mesh.get());
}

void zrDecoObject::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (!mesh) return;
    if ((static_cast<uint32_t>(mesh->SelectTechnique(p->technique)) & p->passMask) == 0) return;
    mesh->RenderPass(DrawMatrix(), p->pass, p->technique);
}

void zrDecoObject::OnVisRender(void* payload) {
    auto* p = static_cast<zrVisRenderPayload*>(payload);
    uint8_t zero = 0;
    HandleMessage(msg::zrGameReset, &zero, 1, 0);
    FastForward() = true;
    ConnectionRecord* start = RouteNode(1);
    MeshInstance* box = UnitBoxMesh();
    const Vector3 e = mesh ? mesh->GetBounds().halfExtents : Vector3();
    // The walk begins with target equal to start, so a return counts after it has headed elsewhere
    // once; otherwise the first round could end the sweep. A round is 0.5 s of travel, so 4000
    // rounds bound the sweep at 2000 s.
    bool left = false;
    // The sweep ends when the walk heads for the route's second node again, or after a bounded
    // number of rounds on a network where that never happens.
    for (int32_t round = 0; round < kMaxDecoSweepRounds; ++round) {
        float dt = 0.1f;
        for (int i = 0; i < 5; ++i)
            HandleMessage(msg::zrUpdate, &dt, sizeof(dt), 0);
        if (target != start) left = true;
        if (box && p->camera && p->camera->GetFrustum().IntersectsBox(WorldBox())) {
            const Matrix4 m = Matrix4::Scaling(e) * DrawMatrix();
            box->RenderPass(m, 0, p->technique);
        }
        if (left && target == start) break;
        if (!target || !mesh) break;
    }
    // The flag is one static shared by the deco objects; left set, it would make them turn five
    // times faster in ordinary updates too.
    FastForward() = false;
}

}  // namespace zr
