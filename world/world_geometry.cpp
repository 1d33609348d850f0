/*
 * Holds the world's collision mesh as one entity, with a horizontal catch plane that notices cars
 * that have dropped out of the world. Contacts with the plane arrive in OnContact, which asks for
 * a respawn of the car. Triangles can be assigned to other entities, and GetSurface answers with
 * that owner or with the world itself. Two console commands switch a debug view on and off, which
 * RenderCollision draws in its own render pass. The game may be null; the commands, respawns and
 * drawing then drop out.
 */
#include "world/world_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/engine/process/console_command.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/video/video_device.h"
#include "world/physics/physics_messages.h"
#include "world/road_network.h"
#include "world/world_car.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// Vertices of one batch of debug lines: the line drawing takes 16-bit indices.
constexpr size_t kMaxLineVertices = 65535 / 3 * 3;

}  // namespace

// One flag for the whole process, shared by all worlds, so a command given in one game changes the
// view in each of them. It is atomic because games may run on different threads.
std::atomic<bool>& zrWorldGeometry::ShowCollision() {
    static std::atomic<bool> on{false};
    return on;
}

std::atomic<bool>& zrWorldGeometry::ShowCollisionFaces() {
    static std::atomic<bool> on{false};
    return on;
}

zrWorldGeometry::zrWorldGeometry(TriMeshData* shared, WorldGame* game)
    : PhysicsTriMesh(shared), game_(game), catchPlane_(0.0f, 1.0f, 0.0f, kCatchPlaneHeight) {
    ZR_HANDLE_MESSAGE(msg::zrRender, RenderCollision);
    // Damage to the world itself is accepted and has no effect.
    ZR_HANDLE_MESSAGE_WITH(msg::zrExtDamageMessage, [](Entity*, void*, int32_t, int32_t) {});
    ZR_HANDLE_MESSAGE(msg::zrCollision, OnContact);

    SetCategoryBits(kWorldMeshCategory);
    SetCollideBits(0);
    // The mesh and the catch plane both have this entity as owner, so OnContact must look at the
    // payload's self to tell them apart.
    PhysicsObject::SetOwner(this);
    catchPlane_.SetCategoryBits(kSensingCategory);
    catchPlane_.SetCollideBits(kCatchPlaneCollideBits);
    catchPlane_.SetFlag(PhysicsObject::kActive, true);
    catchPlane_.SetOwner(this);

    // The commands capture this, and the game receives bare pointers to them, so they must not
    // outlive this object.
    showCollision_ = std::make_unique<FunctionCommand>(u"SHOWCOLLISION", [this](const WString&) {
        ShowCollision() = !ShowCollision();
        LogCounts();
    });
    showCollisionFaces_ = std::make_unique<FunctionCommand>(u"SHOWCOLLISIONFACES", [this](const WString&) {
        ShowCollisionFaces() = !ShowCollisionFaces();
        LogCounts();
    });
    if (game_) {
        game_->AddCommand(showCollision_.get());
        game_->AddCommand(showCollisionFaces_.get());
    }
}

// The commands are taken from the game here, while they still exist; the members that own them are
// destroyed only after this body has run.
zrWorldGeometry::~zrWorldGeometry() {
    if (game_) {
        if (WorldFileLoader* world = game_->GetWorld()) world->ForgetCollisionGeometry(this);
        game_->RemoveCommand(showCollision_.get());
        game_->RemoveCommand(showCollisionFaces_.get());
    }
}

void zrWorldGeometry::LogCounts() const {
    LogMessage("VertexCount = %d", GetVertexCount());
    LogMessage("TriangleCount = %d", GetTriangleCount());
}

// Never returns null: an index out of range or a triangle without an owner belongs to the world.
Entity* zrWorldGeometry::GetSurface(int32_t triangle) {
    if (triangle >= 0 && triangle < triangleOwners_.Count() && triangleOwners_[triangle])
        return triangleOwners_[triangle];
    return this;
}

// Indices outside the table are passed over: with 10 entries, first 8 and count 4 set only 8 and
// 9. A null owner gives the triangles back to the world.
void zrWorldGeometry::SetTriangleOwners(int32_t first, int32_t count, Entity* owner) {
    for (int32_t t = first; t < first + count; ++t)
        if (t >= 0 && t < triangleOwners_.Count()) triangleOwners_[t] = owner;
}

void zrWorldGeometry::OnContact(void* payload) {
    const auto* p = static_cast<const CollisionPayload*>(payload);
    // Contacts of the mesh itself end here; only the catch plane matters.
    if (p->self != &catchPlane_ || !p->other) return;
    if (!(p->other->GetCategoryBits() & kCarCategoryBit)) return;
    WorldCar* car = AsWorldCar(p->other->GetOwner());
    // Traffic cars are not put back by this.
    if (!car || car->trafficFlag) return;
    // Put back on the race's roads (or where it last touched the ground): either network will do.
    RoadNetworks* networks = game_ ? game_->GetRoadNetworks() : nullptr;
    if (networks && (networks->race || networks->traffic)) car->RequestRespawn();
}

void zrWorldGeometry::RenderCollision(void* payload) {
    const auto* p = static_cast<const zrRender*>(payload);
    if (p->pass != kCollisionRenderPass || !p->camera) return;
    const bool faces = ShowCollisionFaces();
    const bool lines = ShowCollision();
    if (!faces && !lines) return;
    VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
    if (!video) return;

    const std::vector<Vector3>& vertices = GetData()->GetVertices();
    const std::vector<TriMeshTriangle>& triangles = GetData()->GetTriangles();
    const Frustum& frustum = p->camera->GetFrustum();
    const int32_t vertexCount = static_cast<int32_t>(vertices.size());
    // Gathered once for both views. The pointers refer to the mesh's own triangles, which must not
    // change during this call.
    std::vector<const TriMeshTriangle*> visible;
    for (const TriMeshTriangle& t : triangles) {
        // A corner index outside the vertex list would read past its end below, so such a triangle
        // is not drawn.
        bool usable = true;
        for (int32_t i : t.index)
            usable = usable && i >= 0 && i < vertexCount;
        if (!usable) continue;
        const Vector3& a = vertices[static_cast<size_t>(t.index[0])];
        const Vector3& b = vertices[static_cast<size_t>(t.index[1])];
        const Vector3& c = vertices[static_cast<size_t>(t.index[2])];
        const Vector3 m = (a + b + c) * 0.33333334f;
        // The sphere around the centroid reaches to the farthest corner and so encloses the whole
        // triangle.
        const float r = std::max({(a - m).Length(), (b - m).Length(), (c - m).Length()});
        bool inside = true;
        // Dropped only if the sphere lies wholly behind a plane: with radius 2, a distance of -1.5
        // stays and -3 goes.
        for (const ClipPlane& plane : frustum.planes)
            inside = inside && plane.Distance(m) > -r;
        if (inside) visible.push_back(&t);
    }

    if (faces) {
        for (const TriMeshTriangle* t : visible) {
            const Vector3& a = vertices[static_cast<size_t>(t->index[0])];
            const Vector3& b = vertices[static_cast<size_t>(t->index[1])];
            const Vector3& c = vertices[static_cast<size_t>(t->index[2])];
            Vector3 n = Vector3::Cross(b - a, c - a);
            n.Normalize();
            // Maps each normal component from -1..1 to a colour from 0..1, so a face pointing
            // straight up shows as (0.5, 1, 0.5).
            video->DrawTriangle(a, b, c, ColorF{(n.x + 1.0f) * 0.5f, (n.y + 1.0f) * 0.5f, (n.z + 1.0f) * 0.5f, 1.0f});
        }
    }
    if (lines) {
        std::vector<Vector3> points;
        std::vector<uint16_t> indices;
        auto flush = [&] {
            if (points.empty()) return;
            video->DrawIndexedUser(indices.data(), ElementRange{0, static_cast<int32_t>(indices.size())},
                                   points.data(), ElementRange{0, static_cast<int32_t>(points.size())},
                                   ColorF{1, 1, 1, 1}, kLineList);
            points.clear();
            indices.clear();
        };
        for (const TriMeshTriangle* t : visible) {
            // Flushing must come before k is taken, as k is the triangle's first index within the
            // current batch. A full batch holds 65535 points, so its highest index, 65534, still
            // fits 16 bits.
            if (points.size() + 3 > kMaxLineVertices) flush();
            const auto k = static_cast<uint16_t>(points.size());
            for (int32_t i : t->index)
                points.push_back(vertices[static_cast<size_t>(i)]);
            // Three edges as pairs of indices: k to k+1, k+1 to k+2, and k+2 back to k.
            for (uint16_t e : {k, uint16_t(k + 1), uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 2), k})
                indices.push_back(e);
        }
        // Draws the last, partly filled batch; with nothing visible, flush returns at once.
        flush();
    }
}

}  // namespace zr
