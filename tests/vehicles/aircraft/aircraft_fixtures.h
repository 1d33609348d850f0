// Shared helpers of the aircraft tests: the car tests' game without a World object (registry,
// physics world, update channel) with a camera mode, the demo aircraft types of the run data, the
// bindings the test sets, a listener that counts kill notices and a target that answers what the
// test gives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/file_system.h"
#include "core/math/orientation.h"
#include "core/objects/target_messages.h"
#include "tests/support/test_support.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/aircraft/aircraft_common.h"
#include "vehicles/aircraft/vehicle_types.h"
#include "vehicles/spawn_parameters.h"
#include "world/world_loader.h"

namespace zr::test {

// The game of an aircraft test; its camera mode is the test's.
class AircraftTestGame : public CarTestGame {
public:
    int32_t GetCameraMode() const override { return cameraMode; }
    int32_t cameraMode = 0;
};

// The run data mounted once for the process (the demo types are read from it).
inline bool MountRunData() {
    static bool mounted = [] {
        const char* data = std::getenv("ZR_TEST_DATA");
        if (!data) return false;
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(data));
        return true;
    }();
    return mounted;
}

// A target the test places and gives a priority: a box of the given category in the physics world
// and the answers to zrTargetMessage and zrOrientation.
class TestTarget : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestTarget)
public:
    TestTarget(PhysicsWorld* world, const Vector3& at, float priority_, uint32_t category = 0x10000)
        : priority(priority_), box(Vector3(10.0f, 10.0f, 10.0f)) {
        ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
        box.SetOwner(this);
        box.SetCategoryBits(category);
        box.SetCollideBits(0);
        box.SetFlag(PhysicsObject::kActive, true);
        box.SetPosition(at);
        if (world) box.AddToWorld(world);
    }
    ~TestTarget() override {
        if (box.GetWorld()) box.RemoveFromWorld(box.GetWorld());
    }
    void MoveTo(const Vector3& at) { box.SetPosition(at); }
    void OnTarget(void* payload, int32_t) {
        auto* t = static_cast<zrTargetMessage*>(payload);
        t->position = box.GetPosition();
        t->priority = priority;
        ++asked;
    }
    void OnOrientation(void* payload, int32_t) { static_cast<zrOrientation*>(payload)->position = box.GetPosition(); }

    float priority = 1.0f;
    int32_t asked = 0;
    PhysicsBox box;
};

// Counts the explosions the aircraft ask for.
class CountingExplosions : public ExplosionRequests {
public:
    CountingExplosions() { SetExplosionRequests(this); }
    ~CountingExplosions() override { SetExplosionRequests(nullptr); }
    void RequestExplosion(WorldGame*, const Vector3& point, int32_t) override { points.push_back(point); }
    std::vector<Vector3> points;
};

// The fixture of the aircraft tests: the run data, the damage-scale table, bindings that the test
// sets, and the explosions counted.
class AircraftFixture : public ::testing::Test {
protected:
    AircraftFixture() {
        FillDamageScaleTable();
        SetControlBindings(&keys);
    }
    ~AircraftFixture() override { SetControlBindings(nullptr); }

    // A demo type of the kind (the test fails when the run data is missing).
    VehicleType* DemoType(VehicleKind kind, const char16_t* name) {
        EXPECT_TRUE(MountRunData()) << "the run data is missing (ZR_TEST_DATA)";
        VehicleType* type = GlobalTypeList(kind).Find(name);
        EXPECT_NE(type, nullptr);
        EXPECT_EQ(type ? type->name : WString(), WString(name));
        return type;
    }
    EntitySpawnParameters At(const Vector3& position, const Quaternion& rotation = Quaternion::Identity,
                             const char16_t* type = u"") {
        EntitySpawnParameters p;
        p.typeName = type;
        p.position = position;
        p.rotation = rotation;
        return p;
    }
    template <class T>
    T* Add(T* entity) {
        game.registry.AddToSceneNewId(entity);
        return entity;
    }
    void Send(Entity* e, const TypeId& message, void* payload, int32_t size) {
        e->HandleMessage(message.Hash(), payload, size, 0);
    }
    void Damage(Entity* e, float amount, int32_t kind, int32_t attacker = 77) {
        zrDamageMessage d;
        d.source = attacker;
        d.amount = amount;
        d.kind = kind;
        Send(e, msg::zrDamageMessage, &d, static_cast<int32_t>(sizeof d));
    }
    void Listen(Entity* e, int32_t listener) {
        zrEntityIdMessage m;
        m.id = listener;
        Send(e, msg::zrAddEntityListener, &m, static_cast<int32_t>(sizeof m));
    }
    void HumanInput(Entity* e) {
        zrHumanInput h;
        h.frameTime = 1.0f / 75.0f;
        h.driverEnabled = 1;
        Send(e, msg::zrHumanInput, &h, static_cast<int32_t>(sizeof h));
    }

    AircraftTestGame game;
    TestBindings keys;
    CountingExplosions explosions;
};

}  // namespace zr::test
