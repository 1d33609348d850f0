// The demo world's destructible objects in the drive demo, in a program without devices: hands on
// the human car drive it through the cones, the kiosk, past the speed camera above 250 units a
// second and through the drum and the tree at the first bend. The camera flashes the car once with
// a -50 popup; every object but the camera ends with 0 hit points, the drum in an explosion of kind
// 4; a listener hears each destruction once; the restart stands every object at its placement with
// full hit points again.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "actors/roads/car_net.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/weapons/projectiles.h"
#include "world/objects/destructibles.h"

namespace zr::test {
namespace {

// Hears zrEntityKilled.
class KillListener : public Entity {
    ZR_ENTITY_ROOT_CLASS(KillListener)
public:
    KillListener() { ZR_HANDLE_MESSAGE(msg::zrEntityKilled, OnKilled); }
    void OnKilled(void* payload) {
        const auto* k = static_cast<zrEntityKilled*>(payload);
        ++heard[k->victim];
        killers[k->victim] = k->killer;
    }
    std::map<int32_t, int32_t> heard;
    std::map<int32_t, int32_t> killers;
};

// A point the car drives to (x, z on the ground) and the speed it keeps below on the way there.
struct Waypoint {
    float x, z, speed;
    // How near the car has to come before it heads for the next one.
    float radius;
};

// Hands that steer the car from waypoint to waypoint at input time (as a player's keys act), with
// the throttle held below each leg's speed.
class RouteHands : public PlayerHands {
    ZR_ENTITY_CLASS(RouteHands, PlayerHands)
public:
    RouteHands(WorldGame* g, std::vector<Waypoint> route) : PlayerHands(g), route_(std::move(route)) {
        using ZrThisClass = RouteHands;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnRouteInput);
    }
    void OnRouteInput(void* payload, int32_t size) {
        if (zrDriver* driver = OwnDriver(); driver && driver->IsEnabled()) driver->Disable();
        zrRaceDriver::OnUpdate(payload, size);
        zrCar* car = GetCar();
        if (!car || next_ >= route_.size()) return;
        const Vector3 at = car->GetPosition();
        // Reached: near enough, or past it along the leg that leads there.
        auto reached = [&](size_t i) {
            const Waypoint& w = route_[i];
            const float dx = at.x - w.x, dz = at.z - w.z;
            if (dx * dx + dz * dz < w.radius * w.radius) return true;
            if (i == 0) return false;
            const Waypoint& from = route_[i - 1];
            return dx * (w.x - from.x) + dz * (w.z - from.z) > 0.0f;
        };
        while (next_ < route_.size() && reached(next_))
            ++next_;
        const Waypoint& w = route_[std::min(next_, route_.size() - 1)];
        const Vector3 target(w.x, at.y, w.z);
        const float speed = car->GetLinearVelocity().Length();
        zrCarInput in;
        in.SetInputType(1);
        in.SetSteering(ClampFloat(car->ComputeSteerTowards((at - target).Normalized()), -1.0f, 1.0f));
        // No race start here puts the car in gear: the hands do.
        in.SetGear(car->gear == 0 ? 1 : car->gear);
        in.SetThrottle(speed < w.speed ? 1.0f : 0.0f);
        in.SetBrake(speed > w.speed + 40.0f ? 1.0f : 0.0f);
        in.SetHandbrake(0.0f);
        in.SetBoost(w.speed > 300.0f && speed < w.speed);
        in.SetLightsToggle(false);
        car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    }
    static RouteHands* TakeOver(WorldGame* game, zrCar* car, zrCarNet* race, std::vector<Waypoint> route) {
        zrDriver* own = car->GetDriver();
        if (own) {
            own->Disable();
            own->player = nullptr;
        }
        const float ground = car->groundThreshold;
        auto* hands = new RouteHands(game, std::move(route));
        hands->own_ = own ? own->GetId() : 0;
        hands->player->vehicleIds.push_back(static_cast<int32_t>(car->GetId()));
        hands->player->currentVehicle = static_cast<int32_t>(car->GetId());
        hands->Setup(race, 0);
        car->groundThreshold = ground;
        hands->Enable();
        return hands;
    }
    zrDriver* OwnDriver() const {
        Entity* own = own_ != 0 && GetOwner() ? GetOwner()->FindById(static_cast<uint32_t>(own_)) : nullptr;
        return dynamic_cast<zrDriver*>(own);
    }
    // Every waypoint reached.
    bool Done() const { return next_ >= route_.size(); }
    size_t Next() const { return next_; }

private:
    std::vector<Waypoint> route_;
    size_t next_ = 0;
    int32_t own_ = 0;
};

struct Explosion {
    Vector3 position;
    int32_t source, kind;
};

// The start grid faces +x on the bottom straight (z about -1030); the cones stand on a diagonal
// across the road from (0, -1040) to (60, -960), which the car drives along slowly, the kiosk at (600, -1068), the camera at (1100, -1065) facing the
// road, the drum at (1514.6, -1050) and the tree at (1625.7, -1020.2) in the first bend.
const std::vector<Waypoint> kRoute = {
    {-300.0f, -1060.0f, 150.0f, 20.0f}, {-120.0f, -1072.0f, 40.0f, 10.0f},  {-45.0f, -1073.0f, 30.0f, 8.0f},
    {0.0f, -1040.0f, 40.0f, 6.0f},      {30.0f, -1000.0f, 30.0f, 6.0f},     {64.0f, -955.0f, 30.0f, 5.0f},
    {130.0f, -1000.0f, 80.0f, 20.0f},   {250.0f, -1040.0f, 200.0f, 20.0f},  {600.0f, -1068.0f, 300.0f, 8.0f},   {1100.0f, -1035.0f, 430.0f, 20.0f},
    {1514.6f, -1050.0f, 300.0f, 6.0f},  {1625.7f, -1020.2f, 300.0f, 6.0f},  {1760.0f, -985.0f, 300.0f, 20.0f},
};

TEST(DestructiblesDriveTest, TheCarSmashesEveryObjectIsFlashedOnceAndTheRestartStandsThemAgain) {
    TempDir dir;
    CopyRunData(dir.Path());
    std::vector<Explosion> explosions;
    RaceProgram program(dir.Path());
    // After the program's start-up, which installs the game's own spawner.
    SetExplosionSpawner([&](WorldGame* game, const Vector3& p, int32_t source, int32_t attacker, int32_t kind) {
        explosions.push_back({p, source, kind});
        SpawnExplosion(game, p, source, attacker, kind, 0.0f);
    });
    program.Run("CREATESPGAME DriveDemo");
    ASSERT_NE(program.Game(), nullptr);

    RouteHands* hands = nullptr;
    KillListener* listener = nullptr;
    std::vector<zrDamageObjectBase*> objects;
    std::vector<zrTree*> trees;
    zrFlitsPaal* camera = nullptr;
    zrCar* car = nullptr;
    std::map<int32_t, Vector3> placed;
    int32_t flashes = 0, popup = 0;
    float fastestNearCamera = 0.0f;
    for (int frame = 0; frame < 50 * 60; ++frame) {
        program.Frame();
        GameMLP* game = program.Game();
        if (!game) continue;
        if (!hands) {
            car = program.Car(program.Root()->localPlayerCarId);
            if (!car) continue;
            hands = RouteHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race), kRoute);
            // The speed camera watches the participants' cars. The drive demo has no race start
            // to give the player's record its car, so the hands do what a race's player slot does.
            ASSERT_FALSE(program.Root()->participants.empty());
            program.Root()->participants[0].vehicleId = static_cast<int32_t>(car->GetId());
            listener = new KillListener;
            game->GetRegistry()->AddToSceneNewId(listener);
            zrEntityIdMessage m;
            m.id = listener->GetId();
            for (zrDamageObjectBase* o : program.All<zrDamageObjectBase>()) {
                placed[o->GetId()] = o->position;
                if (auto* c = dynamic_cast<zrFlitsPaal*>(o)) camera = c;
                else objects.push_back(o);
                o->HandleMessage(msg::zrAddEntityListener.Hash(), &m, static_cast<int32_t>(sizeof m), 0);
            }
            for (zrTree* t : program.All<zrTree>()) {
                trees.push_back(t);
                t->HandleMessage(msg::zrAddEntityListener.Hash(), &m, static_cast<int32_t>(sizeof m), 0);
            }
            continue;
        }
        if (car->flashCount != flashes) {
            flashes = car->flashCount;
            popup = car->scorePopup.points;
        }
        if (camera && (car->GetPosition() - camera->position).Length() < 100.0f)
            fastestNearCamera = std::max(fastestNearCamera, car->GetLinearVelocity().Length());
        if (hands->Done()) break;
    }
    ASSERT_NE(hands, nullptr);
    EXPECT_TRUE(hands->Done()) << "stopped before waypoint " << hands->Next() << " at " << car->GetPosition().x
                               << ", " << car->GetPosition().z;
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(objects.size(), 5u) << "three cones, the kiosk and the drum";
    ASSERT_EQ(trees.size(), 1u);

    EXPECT_GT(fastestNearCamera, 250.0f);
    EXPECT_EQ(flashes, 1);
    EXPECT_EQ(popup, -50);
    EXPECT_NE(camera->hitPoints, 0.0f) << "the camera stands";
    int32_t drums = 0;
    for (zrDamageObjectBase* o : objects) {
        EXPECT_EQ(o->hitPoints, 0.0f) << ToUtf8(o->name);
        EXPECT_EQ(listener->heard[o->GetId()], 1) << ToUtf8(o->name);
        if (!o->explosive) continue;
        ++drums;
        int32_t kind4 = 0;
        // The drum's own explosion has no source (owner 0): it is found by its place.
        const Vector3 at = placed[o->GetId()];
        for (const Explosion& e : explosions)
            if (e.kind == kDestroyedExplosion && e.source == 0 && (e.position - at).Length() < 20.0f) ++kind4;
        EXPECT_EQ(kind4, 1) << "the drum's explosion";
    }
    EXPECT_EQ(drums, 1);
    EXPECT_EQ(trees[0]->hitPoints, 0.0f);
    EXPECT_EQ(listener->heard[trees[0]->GetId()], 1);
    EXPECT_EQ(listener->heard.size(), objects.size() + trees.size()) << "nothing else was heard of";

    // Knocked away: each cone's wreck flew off its placement.
    for (zrDamageObjectBase* o : objects)
        if (o->name.rfind(u"Cone", 0) == 0) EXPECT_GT((o->position - placed[o->GetId()]).Length(), 1.0f) << ToUtf8(o->name);

    // The restart: the same world, every object back at its placement with full hit points.
    program.Run("CREATESPGAME DriveDemo");
    for (int frame = 0; frame < 10; ++frame)
        program.Frame();
    std::vector<zrDamageObjectBase*> again = program.All<zrDamageObjectBase>();
    EXPECT_EQ(again.size(), objects.size() + 1);
    for (zrDamageObjectBase* o : again) {
        EXPECT_EQ(o->hitPoints, o->maxHitPoints) << ToUtf8(o->name);
        EXPECT_GT(o->hitPoints, 0.0f) << ToUtf8(o->name);
        EXPECT_TRUE(o->pieces.empty()) << ToUtf8(o->name);
        auto it = placed.find(o->GetId());
        ASSERT_NE(it, placed.end()) << ToUtf8(o->name) << " has a new id";
        EXPECT_EQ(o->position, it->second) << ToUtf8(o->name);
    }
    for (zrTree* t : program.All<zrTree>())
        EXPECT_EQ(t->hitPoints, t->maxHitPoints);
    EXPECT_TRUE(program.All<zrDamageObjectVis>().empty());
    SetExplosionSpawner([](WorldGame* game, const Vector3& p, int32_t source, int32_t attacker, int32_t kind) {
        SpawnExplosion(game, p, source, attacker, kind, 0.0f);
    });
}

// In the demo race the computer cars meet the track's destructible objects: one of them breaks
// one while the player's car stands on the grid.
TEST(DestructiblesDriveTest, ARacingComputerCarBreaksADestructibleObjectInTheDemoRace) {
    TempDir dir;
    CopyRunData(dir.Path());
    RaceProgram program(dir.Path());
    program.Run("CREATESPGAME RaceDemo");
    KillListener* listener = nullptr;
    std::map<int32_t, WString> names;
    bool brokenByComputer = false;
    std::string heard;
    for (int frame = 0; frame < 50 * 120 && !brokenByComputer; ++frame) {
        program.Frame();
        GameMLP* game = program.Game();
        if (!game) continue;
        if (!listener) {
            std::vector<zrDamageObjectBase*> objects = program.All<zrDamageObjectBase>();
            std::vector<zrTree*> trees = program.All<zrTree>();
            if (objects.empty()) continue;
            listener = new KillListener;
            game->GetRegistry()->AddToSceneNewId(listener);
            zrEntityIdMessage m;
            m.id = listener->GetId();
            for (zrDamageObjectBase* o : objects) {
                names[o->GetId()] = o->name;
                o->HandleMessage(msg::zrAddEntityListener.Hash(), &m, static_cast<int32_t>(sizeof m), 0);
            }
            for (zrTree* t : trees)
                t->HandleMessage(msg::zrAddEntityListener.Hash(), &m, static_cast<int32_t>(sizeof m), 0);
            continue;
        }
        for (const auto& [victim, killer] : listener->killers) {
            zrCar* car = program.Car(killer);
            if (car && car->npcCar && !car->trafficCar) brokenByComputer = true;
        }
    }
    ASSERT_NE(listener, nullptr) << "the track has no destructible objects";
    for (const auto& [victim, killer] : listener->killers)
        heard += ToUtf8(names[victim]) + " by " + std::to_string(killer) + "\n";
    EXPECT_TRUE(brokenByComputer) << "broken:\n" << heard;
}

}  // namespace
}  // namespace zr::test
