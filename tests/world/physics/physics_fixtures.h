// Shared helpers of the physics tests: entities that record and shape the physics messages, a
// floor mesh and dropped boxes.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/objects/entity.h"
#include "world/physics/physics_world.h"

namespace zr::test {

// Records every physics message it gets; the hooks may change the payloads.
class Recorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(Recorder)
public:
    Recorder() {
        ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCull);
        ZR_HANDLE_MESSAGE(msg::zrCollision, OnCollision);
        ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
        ZR_HANDLE_MESSAGE(msg::zrTriangleContact, OnTriangle);
    }
    void OnCull(void* payload, int32_t size) {
        EXPECT_EQ(size, int32_t(sizeof(CollisionPayload)));
        auto& p = *static_cast<CollisionPayload*>(payload);
        culls.push_back(p);
        if (onCull) onCull(p);
    }
    void OnCollision(void* payload, int32_t size) {
        EXPECT_EQ(size, int32_t(sizeof(CollisionPayload)));
        auto& p = *static_cast<CollisionPayload*>(payload);
        collisions.push_back(p);
        if (onCollision) onCollision(p);
    }
    void OnContact(void* payload, int32_t size) {
        EXPECT_EQ(size, int32_t(sizeof(ContactPayload)));
        auto& p = *static_cast<ContactPayload*>(payload);
        contacts.push_back(p);
        if (onContact) onContact(p);
    }
    void OnTriangle(void* payload, int32_t size) {
        EXPECT_EQ(size, int32_t(sizeof(TriangleContactPayload)));
        auto& p = *static_cast<TriangleContactPayload*>(payload);
        triangles.push_back(p);
        if (onTriangle) onTriangle(p);
    }

    std::vector<CollisionPayload> culls, collisions;
    std::vector<ContactPayload> contacts;
    std::vector<TriangleContactPayload> triangles;
    std::function<void(CollisionPayload&)> onCull, onCollision;
    std::function<void(ContactPayload&)> onContact;
    std::function<void(TriangleContactPayload&)> onTriangle;
};

// A recorder that also listens for the contact forces after the step.
class ForceRecorder : public Recorder {
    ZR_ENTITY_CLASS(ForceRecorder, Recorder)
public:
    ForceRecorder() { ZR_HANDLE_MESSAGE(msg::zrPhysicsForce, OnForce); }
    void OnForce(void* payload, int32_t size) {
        EXPECT_EQ(size, int32_t(sizeof(PhysicsForcePayload)));
        auto& p = *static_cast<PhysicsForcePayload*>(payload);
        forces.push_back(p);
        if (onForce) onForce(p);
    }
    std::vector<PhysicsForcePayload> forces;
    std::function<void(PhysicsForcePayload&)> onForce;
};

constexpr float kStep = 1.0f / 75.0f;

// A square floor at y = 0 from -half to +half in x and z, two triangles facing up, split along the
// diagonal x = z: triangle 0 holds the side x > z, triangle 1 the side x < z.
inline void FillFloor(std::vector<Vector3>& vertices, std::vector<TriMeshTriangle>& triangles, float half) {
    vertices = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    triangles = {{{0, 2, 1}}, {{0, 3, 2}}};
}

inline std::unique_ptr<PhysicsTriMesh> MakeFloor(PhysicsWorld& world, float half = 50.0f) {
    auto floor = std::make_unique<PhysicsTriMesh>();
    FillFloor(floor->GetVertices(), floor->GetTriangles(), half);
    floor->Build();
    floor->SetCategoryBits(0x1);
    floor->SetCollideBits(0);
    floor->AddToWorld(&world);
    return floor;
}

// A floor mesh whose triangles each answer for themselves through a recorder of their own (as the
// world geometry's surfaces do). Built from FillFloor, optionally with extra triangles in front.
class SurfaceMesh : public PhysicsTriMesh {
public:
    explicit SurfaceMesh(float half, std::vector<TriMeshTriangle> before = {}) {
        FillFloor(GetVertices(), GetTriangles(), half);
        GetTriangles().insert(GetTriangles().begin(), before.begin(), before.end());
        for (size_t i = 0; i < GetTriangles().size(); ++i)
            surfaces.emplace_back();
        refused = Build();
    }
    Entity* GetSurface(int32_t triangle) override {
        if (triangle >= 0 && size_t(triangle) < surfaces.size()) return &surfaces[triangle];
        return GetOwner();
    }
    std::deque<Recorder> surfaces;
    int32_t refused = 0;
};

// A box with a body of its own, placed, awake and watched.
struct DynamicBox {
    DynamicBox(PhysicsWorld& world, const Vector3& position, const Vector3& half = {0.5f, 0.5f, 0.5f},
               float mass = 1.0f)
        : body(&world), box(half) {
        body.SetMass(mass);
        body.SetBoxInertia(half);
        body.SetPosition(position);
        body.SetListener(&box);
        box.SetCategoryBits(0x200);
        box.SetCollideBits(0x1 | 0x200);
        box.AddToWorld(&world);
        body.SetWatched(true);
        body.Enable();
    }
    PhysicsBody body;
    PhysicsBox box;
};

// A world with its space.
struct WorldFixture : public ::testing::Test {
    WorldFixture() {
        world.CreateSpace();
        world.SetGravity({0, -9.81f, 0});
    }
    void RunSteps(int steps) {
        for (int i = 0; i < steps; ++i) {
            world.Collide();
            world.Step(kStep);
        }
    }
    PhysicsWorld world;
};

}  // namespace zr::test

namespace zr::test {

inline Vector3 ToV(const dReal* v) {
    return {float(v[0]), float(v[1]), float(v[2])};
}

}  // namespace zr::test
