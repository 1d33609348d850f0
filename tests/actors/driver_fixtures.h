// Shared helpers of the driver tests: a game on a flat plane (the car tests' game), a ring road,
// stand-in checkpoints with their goal nodes, and a step that sends the input channel too.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "actors/roads/car_net.h"
#include "actors/drivers/driver_services.h"
#include "core/math/orientation.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {

// A checkpoint as the race flow will make it: a position, a radius and the race network's nodes
// within it. It answers zrOrientation with its position.
class StandInCheckpoint : public Entity, public RaceGoalSource {
    ZR_ENTITY_ROOT_CLASS(StandInCheckpoint)
public:
    StandInCheckpoint() {
        using ZrThisClass = StandInCheckpoint;
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    }
    void OnOrientation(void* payload) { static_cast<zrOrientation*>(payload)->position = position; }
    const std::vector<const RoadNode*>& GetGoalNodes() const override { return goals; }

    Vector3 position;
    float radius = 200.0f;
    std::vector<const RoadNode*> goals;
    int32_t next = 0;
};

// A list of viewer positions.
class TestViewers : public ViewerList {
public:
    void GetViewerPositions(std::vector<Vector3>* out) const override { *out = positions; }
    std::vector<Vector3> positions;
};

class DriverFixture : public CarFixture {
public:
    // The plane collides as the world's geometry does: only with what asks for it (the cars), not
    // with the drivers' sensors.
    DriverFixture() { plane.SetCollideBits(0); }
    ~DriverFixture() override { SetViewerList(&game, nullptr); }
    using CarFixture::game;
    using CarFixture::keys;

    // A ring of count nodes of the radius around the origin, driven one way (increasing angle).
    std::unique_ptr<zrCarNet> Ring(float radius, int32_t count) {
        std::vector<RoadNodeRecord> records;
        for (int32_t i = 0; i < count; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
            RoadNodeRecord r;
            r.position = Vector3(radius * std::cos(a), 0.0f, radius * std::sin(a));
            r.inBounds = 1;
            r.neighbours = {(i + 1) % count};
            records.push_back(r);
        }
        const float bounds[6] = {};
        auto net = std::make_unique<zrCarNet>(nullptr, bounds);
        net->SetNodes(records);
        return net;
    }

    // Checkpoints at the given nodes of the net, each leading to the next.
    std::vector<StandInCheckpoint*> Checkpoints(const zrCarNet& net, const std::vector<int32_t>& nodes) {
        std::vector<StandInCheckpoint*> list;
        for (int32_t n : nodes) {
            auto* c = new StandInCheckpoint();
            c->position = net.GetNode(n)->position;
            for (const RoadNode& r : net.GetNodes()) {
                const Vector3 d = r.position - c->position;
                if (d.x * d.x + d.y * d.y + d.z * d.z < c->radius * c->radius) c->goals.push_back(&r);
            }
            game.registry.AddToSceneNewId(c);
            list.push_back(c);
        }
        for (size_t i = 0; i < list.size(); ++i)
            list[i]->next = list[(i + 1) % list.size()]->GetId();
        return list;
    }

    // The race flow's part: a car within a checkpoint's radius passes it and heads for the next.
    // Returns the number of passes this step.
    int32_t Referee(zrCar* car) {
        int32_t passes = 0;
        const std::vector<int32_t> ids = car->checkpointIds;
        for (int32_t id : ids) {
            auto* c = dynamic_cast<StandInCheckpoint*>(game.registry.FindById(static_cast<uint32_t>(id)));
            if (!c) continue;
            const Vector3 d = car->GetPosition() - c->position;
            if (d.x * d.x + d.z * d.z >= c->radius * c->radius) continue;
            zrEntityIdMessage del;
            del.id = id;
            car->HandleMessage(msg::zrDelCheckpoint.Hash(), &del, sizeof(del), 0);
            zrEntityIdMessage add;
            add.id = c->next;
            car->HandleMessage(msg::zrAddCheckpoint.Hash(), &add, sizeof(add), 0);
            ++passes;
        }
        return passes;
    }

    // A car of the demo with no driver, facing along direction.
    zrCar* BareCar(const Vector3& at, const Vector3& direction) {
        const CarDescription* d = DemoCar(u"Swift");
        EXPECT_NE(d, nullptr) << "the demo car is missing from the run data (ZR_TEST_DATA)";
        if (!d) return nullptr;
        auto* car = new zrCar(&game, d, 0);
        zrCar::Spawn(car, at, FacingAlong(direction), Vector3(), 0);
        return car;
    }

    // Links a driver's player to the car.
    static void Seat(zrPlayer* player, zrCar* car) {
        player->vehicleIds.push_back(car->GetId());
        player->currentVehicle = car->GetId();
        car->SetPlayerId(player->GetId());
    }

    // The distance from p to the nearest segment of the net (horizontal).
    static float DistanceToNet(const zrCarNet& net, const Vector3& p) {
        float best = 1e30f;
        for (const RoadNode& a : net.GetNodes())
            for (const RoadNode* b : a.neighbours) {
                const Vector3 ab = b->position - a.position;
                const Vector3 ap = p - a.position;
                const float len = ab.x * ab.x + ab.z * ab.z;
                float t = len > 0.0f ? (ap.x * ab.x + ap.z * ab.z) / len : 0.0f;
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                const float dx = a.position.x + ab.x * t - p.x;
                const float dz = a.position.z + ab.z * t - p.z;
                best = std::min(best, std::sqrt(dx * dx + dz * dz));
            }
        return best;
    }

    // One fixed step with the input channel first, as the game runs it.
    void FullStep(float dt = 1.0f / 75.0f) {
        game.registry.Broadcast(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
        game.registry.Broadcast(msg::zrPreUpdate.Hash(), &dt, sizeof(dt), 0);
        game.Step(dt);
    }
};

}  // namespace zr::test
