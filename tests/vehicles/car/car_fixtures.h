// Shared helpers of the car tests: a game without a World object (a registry, a physics world with
// a flat plane and the world's gravity, the damage-scale rows filled as a world fills them), the
// demo cars of the run data, a session that records what cars send, bindings that the test sets,
// and an enabled test driver with its player.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_system.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/cardata/car_list.h"
#include "vehicles/control_bindings.h"
#include "vehicles/driver.h"
#include "vehicles/weapons/weapon_mount.h"
#include "world/car_effects_sink.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr::test {

// A session that is also the cars' session link; it keeps what the cars send.
class CarTestSession : public WorldSession, public CarSessionLink {
public:
    struct Sent {
        int32_t destination = 0;
        int32_t messageId = 0;
        std::vector<uint8_t> bytes;
        int32_t client = 0;
        int32_t exceptClient = 0;
        bool toServer = false;
    };

    EntityRegistry* GetSceneRegistry() override { return registry; }
    CarSessionLink* GetCarSessionLink() override { return this; }
    int32_t GetHaltValue() const override { return halt; }
    bool IsNetworkServer() const override { return server; }
    bool IsNetworkClient() const override { return client; }
    int32_t GetLocalPlayerCarId() const override { return localCar; }
    CarEffectsSink* GetCarEffects() const override { return effects; }
    void SendToServer(int32_t destination, int32_t messageId, const void* payload, int32_t size) override {
        Sent s{destination, messageId, Bytes(payload, size), 0, 0, true};
        sent.push_back(s);
    }
    void SendToClients(int32_t destination, int32_t messageId, const void* payload, int32_t size, int32_t c,
                       int32_t except, bool) override {
        Sent s{destination, messageId, Bytes(payload, size), c, except, false};
        sent.push_back(s);
    }
    int32_t GetViewedEntityId() const override { return viewed; }
    float GetMotionBlur() const override { return blur; }
    void SetMotionBlur(float amount) override { blur = amount; }
    bool HasReplayRecorder() const override { return recorder; }
    int32_t GetReplayTimeStamp() const override { return timeStamp; }
    void RecordReplayEvent(int32_t id, int32_t messageId, const void* data, int32_t size, int32_t stamp) override {
        Sent s{id, messageId, Bytes(data, size), stamp, 0, false};
        recorded.push_back(s);
    }
    void NoteMiniMapDrawn(Vector2 anchor, Vector2 mapSize, const Vector3& boxCentre,
                          const Vector3& boxHalfExtents) override {
        ++miniMaps;
        miniMapAnchor = anchor;
        miniMapSize = mapSize;
        miniMapCentre = boxCentre;
        miniMapHalf = boxHalfExtents;
    }
    static std::vector<uint8_t> Bytes(const void* p, int32_t size) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + size);
    }

    EntityRegistry* registry = nullptr;
    int32_t halt = 0;
    bool server = false, client = false, recorder = false;
    int32_t localCar = 0;
    // The entity the view follows, and the game's motion blur the viewed car's boost drives.
    int32_t viewed = 0;
    float blur = 0.0f;
    int32_t timeStamp = 0;
    // The shared car effects the test hands the cars (null: none).
    CarEffectsSink* effects = nullptr;
    std::vector<Sent> sent, recorded;
    // The mini-maps the car HUDs drew, and the last one's frame.
    int miniMaps = 0;
    Vector2 miniMapAnchor, miniMapSize;
    Vector3 miniMapCentre, miniMapHalf;
};

// The game of a test: registry, physics world and the update channel; no World object.
class CarTestGame : public WorldGame {
public:
    CarTestGame() {
        session.registry = &registry;
        registry.SetNextId(0x20000);
        physics.CreateSpace();
        physics.SetGravity(Vector3(0.0f, kDefaultWorldGravity, 0.0f));
        update.AddMessage(msg::zrUpdate.Hash());
        finalUpdate.AddMessage(msg::zrFinalUpdate.Hash());
        registry.AddListener(&update);
        registry.AddListener(&finalUpdate);
    }
    ~CarTestGame() override { registry.FlushDeletions(); }

    // The world a test gives the game (none by default).
    WorldFileLoader* world = nullptr;

    WorldSession* GetSession() override { return &session; }
    const WString& GetWorldFile() const override { return worldFile; }
    WorldFileLoader* GetWorld() override { return world; }
    EntityRegistry* GetRegistry() const override { return const_cast<CountingEntityRegistry*>(&registry); }
    void SetRegistry(EntityRegistry*) override {}
    MessageChannel& GetChannel(int32_t c) override { return c == kFinalUpdateChannel ? finalUpdate : update; }
    PhysicsWorld* GetPhysicsWorld() const override { return const_cast<PhysicsWorld*>(&physics); }
    void SetPhysicsWorld(PhysicsWorld*) override {}
    RoadNetworks* GetRoadNetworks() override { return roads; }
    RoadNetworks* CreateRoadNetworks() override { return nullptr; }
    WorldRoadNetwork* CreateRoadNetwork(const float*, const WorldRoadNetwork*) override { return nullptr; }
    void RunEngineInput(float) override {}
    VideoDevice* GetVideoDevice() const override { return nullptr; }
    ShaderParams* GetWorldShaderParams() override { return nullptr; }
    DrawBucketArray& GetMainDrawBuckets() override { return buckets; }
    void AddCommand(ConsoleCommand*) override {}
    void RemoveCommand(ConsoleCommand*) override {}
    bool GetFinishTrackDirection(int32_t*) const override { return false; }
    zrCamera* GetCamera() override { return mainCamera; }
    int32_t GetFrameNumber() const override { return frame; }
    zrViewRay* GetViewRay() const override { return viewRay; }

    // One fixed step as the game runs it: the cars' updates, the collision pass, the physics step,
    // the final updates.
    void Step(float dt = 1.0f / 75.0f) {
        update.Send(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
        physics.Collide();
        physics.Step(dt);
        finalUpdate.Send(msg::zrFinalUpdate.Hash(), &dt, sizeof(dt), 0);
    }

    // The main view's camera and the frame being drawn (the cars' visibility answers).
    zrCamera* mainCamera = nullptr;
    int32_t frame = 0;
    // The road networks the test gives (null: none).
    RoadNetworks* roads = nullptr;
    // The game's view ray the test gives (null: none).
    zrViewRay* viewRay = nullptr;
    // Declared first: it goes last.
    PhysicsWorld physics;
    CarTestSession session;
    WString worldFile = u"Maps\\World.ZRW";
    DrawBucketArray buckets;
    MessageChannel update{true};
    MessageChannel finalUpdate{true};
    CountingEntityRegistry registry;
};

// Bindings whose state the test sets by name.
class TestBindings : public ControlBindings {
public:
    float GetValue(WStringView name) const override {
        auto it = values.find(WString(name));
        return it == values.end() ? 0.0f : it->second;
    }
    bool IsActive(WStringView name) const override { return GetValue(name) >= 0.05f; }
    bool WasPressed(WStringView name) const override { return pressed.count(WString(name)) != 0; }
    int32_t GetInputType() const override { return inputType; }
    bool IsCodeHeld(int32_t code) const override { return heldCodes.count(code) != 0; }
    bool WasCodePressed(int32_t code) const override { return pressedCodes.count(code) != 0; }
    bool WasCodeReleased(int32_t code) const override { return releasedCodes.count(code) != 0; }
    void GetMouseMovement(float* x, float* y) const override {
        *x = mouse.x;
        *y = mouse.y;
    }
    void GetCursor(int32_t* x, int32_t* y) const override {
        *x = cursor.x;
        *y = cursor.y;
    }
    void SetCursor(int32_t x, int32_t y) override { cursor = IntPoint{x, y}; }

    std::map<WString, float> values;
    std::map<WString, int> pressed;
    std::map<int32_t, int> heldCodes, pressedCodes, releasedCodes;
    Vector2 mouse;
    IntPoint cursor;
    int32_t inputType = 1;
};

// A driver that only holds its enabled flag; it counts what its car tells it.
class TestDriver : public zrDriver {
    ZR_ENTITY_CLASS(TestDriver, zrDriver)
public:
    explicit TestDriver(WorldGame* g) : zrDriver(g) {
        ZR_HANDLE_MESSAGE(msg::zrCarInput, OnCarInput);
        ZR_HANDLE_MESSAGE(msg::zrAddTarget, OnAddTarget);
        ZR_HANDLE_MESSAGE(msg::zrDelTarget, OnDelTarget);
    }
    void OnStuck() override { ++stuck; }
    void OnCarInput() { ++inputs; }
    void OnAddTarget() { ++added; }
    void OnDelTarget() { ++removed; }
    int32_t stuck = 0, inputs = 0, added = 0, removed = 0;
};

// An entity that counts the kill notices it gets.
class KillListener : public Entity {
    ZR_ENTITY_ROOT_CLASS(KillListener)
public:
    KillListener() { ZR_HANDLE_MESSAGE(msg::zrEntityKilled, OnKilled); }
    void OnKilled(void* payload) {
        ++count;
        last = *static_cast<zrEntityKilled*>(payload);
    }
    int32_t count = 0;
    zrEntityKilled last;
};

// A car that sums what the impulses reported for its chassis should cost it: |force| x step x
// 0.00015 x 0.125, x 1000 / mass x 8, at most a fifth of the maximum hit points per report.
class ImpulseCountingCar : public zrCar {
    ZR_ENTITY_CLASS(ImpulseCountingCar, zrCar)
public:
    using zrCar::zrCar;
    void OnPhysicsForce(void* payload, int32_t size) override {
        const auto* p = static_cast<const PhysicsForcePayload*>(payload);
        if (p->contact->GetObjectA() == &GetChassisBox() && p->forceA.LengthSquared() > 0.1f) {
            float a = p->forceA.Length() * p->stepLength * 0.00015f * 0.125f;
            a = std::min(1000.0f / GetDescription()->mass * a * 8.0f, maxHitPoints * 0.2f);
            expectedLoss += a;
            ++reports;
            if (p->contact->GetObjectB() == wall) ++wallReports;
        }
        zrCar::OnPhysicsForce(payload, size);
    }
    const PhysicsObject* wall = nullptr;
    double expectedLoss = 0.0;
    int32_t reports = 0, wallReports = 0;
};

// The demo cars of the run data, loaded once into the program's car list.
inline const CarDescription* DemoCar(const char16_t* name) {
    static bool loaded = [] {
        const char* data = std::getenv("ZR_TEST_DATA");
        if (!data) return false;
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(data));
        LoadCarList();
        return true;
    }();
    if (!loaded) return nullptr;
    return GetCarDescription(FindCarIndex(name, false));
}

class CarFixture : public ::testing::Test {
protected:
    CarFixture() {
        FillDamageScaleTable();
        plane.SetCategoryBits(1);
        plane.SetCollideBits(~0u);
        plane.AddToWorld(&game.physics);
    }
    ~CarFixture() override { SetControlBindings(nullptr); }

    // A car of the named demo car, in the registry, standing at the position facing -z, with an
    // enabled test driver and a player.
    zrCar* MakeCar(const char16_t* name, const Vector3& at = Vector3(), bool withDriver = true) {
        const CarDescription* d = DemoCar(name);
        EXPECT_NE(d, nullptr) << "the demo car is missing from the run data (ZR_TEST_DATA)";
        if (!d) return nullptr;
        auto* car = new zrCar(&game, d, 0);
        zrCar::Spawn(car, at, Quaternion::Identity, Vector3(), 0);
        if (withDriver) AttachDriver(car);
        return car;
    }

    // An enabled test driver and a player for the car.
    TestDriver* AttachDriver(zrCar* car) {
        {
            auto* player = new zrPlayer();
            game.registry.AddToSceneNewId(player);
            player->currentVehicle = car->GetId();
            player->vehicleIds.push_back(car->GetId());
            auto* driver = new TestDriver(&game);
            game.registry.AddToSceneNewId(driver);
            driver->SetPlayer(player);
            car->SetPlayerId(player->GetId());
            drivers.push_back(driver);
            players.push_back(player);
        }
        return drivers.back();
    }

    // A model of parts, each a name and its properties' text (the parts that carry turrets say
    // "ENTITY zrTurret").
    static std::vector<MeshInstanceEntry> ModelParts(
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> parts) {
        std::vector<MeshInstanceEntry> model;
        for (const auto& [name, text] : parts) {
            model.emplace_back();
            model.back().name = name;
            model.back().text = text;
        }
        return model;
    }

    // Turrets and weapons mounted on the car from a model of the given parts, linked and taken on
    // by the car.
    std::vector<zrTurret*> Mount(zrCar* car, std::vector<MeshInstanceEntry>& model) {
        std::vector<zrTurret*> turrets;
        MountWeapons(&game, model, turrets, car, u"");
        LinkTurretParents(&game, turrets, car);
        car->AdoptTurrets(turrets);
        return turrets;
    }

    // The local player's input step, as the human driver sends it.
    void HumanInput(zrCar* car, bool enabled = true) {
        zrHumanInput h;
        h.frameTime = 1.0f / 75.0f;
        h.driverEnabled = enabled ? 1 : 0;
        car->HandleMessage(msg::zrHumanInput.Hash(), &h, sizeof(h), 0);
    }

    CarTestGame game;
    PhysicsPlane plane{0.0f, 1.0f, 0.0f, 0.0f};
    TestBindings keys;
    std::vector<TestDriver*> drivers;
    std::vector<zrPlayer*> players;
};

}  // namespace zr::test
