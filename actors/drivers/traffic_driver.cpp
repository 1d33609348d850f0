/*
 * Keeps a car on the segment between prevNode and nextNode and picks a new segment near its end.
 * OnCollision and OnStuck interrupt this through timers, which OnUpdate checks before it steers.
 * Setup must supply both nodes first, since without them OnUpdate stops short of driving.
 */
#include "actors/drivers/traffic_driver.h"

#include <algorithm>
#include <cmath>

#include "actors/roads/car_net.h"
#include "actors/drivers/driver_services.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "vehicles/car/car.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"

namespace zr {

namespace {

void Nothing(Entity*, void*, int32_t, int32_t) {}

float SquaredLength(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

zrTrafficDriver::zrTrafficDriver(WorldGame* g) : zrDriver(g) {
    using ZrThisClass = zrTrafficDriver;
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrCollision, OnCollision);
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneAdd, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneDel, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrRender, &Nothing);
    probeSphere.SetFlag(PhysicsObject::kGhost, true);
    probeSphere.SetCategoryBits(16);
    probeSphere.SetCollideBits(0x200);
    probeSphere.SetOwner(this);
    // The probe stays off until OnUpdate has a place for it ahead of the car.
    probeSphere.Disable();
    player = CreateRegisteredPlayer(g);
}

zrTrafficDriver::~zrTrafficDriver() {
    if (probeInWorld_ && game && game->GetPhysicsWorld()) probeSphere.RemoveFromWorld(game->GetPhysicsWorld());
}

zrCar* zrTrafficDriver::GetCar() const { return dynamic_cast<zrCar*>(GetVehicle()); }

void zrTrafficDriver::Setup(const zrCarNet* net, const RoadNode* start, const RoadNode* next, uint32_t s,
                            int32_t id) {
    carNet = net;
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (registry && !GetOwner()) {
        if (id != 0) registry->AddToScene(this, static_cast<uint32_t>(id));
        else registry->AddToSceneNewId(this);
    }
    SetPlayer(player);
    prevNode = start;
    seed = s;
    nextNode = next;
    slowTime = holdTime = dampTime = collisionTime = 0.0f;
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;
    if (world && !probeInWorld_) {
        probeSphere.AddToWorld(world);
        probeInWorld_ = true;
    }
}

void zrTrafficDriver::OnCollision(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(CollisionPayload))) return;
    collisionTime = 1.0f;
    static_cast<CollisionPayload*>(payload)->proceed = 0;
}

// Throws the wheels to full lock on the side they already turn to, or to -1 from straight.
// Repeated calls add half a second each, up to 2 s, during which OnUpdate clears the input and
// does nothing else.
void zrTrafficDriver::OnStuck() {
    dampTime = std::min(dampTime + 0.5f, 2.0f);
    zrCar* car = GetCar();
    if (!car) return;
    car->steering = car->steering > 0.0f ? 1.0f : -1.0f;
    car->steerAngle = (car->GetDescription() ? car->GetDescription()->steeringAngle : 0.0f) * car->steering;
}

void zrTrafficDriver::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    zrCar* car = GetCar();
    if (!car) return;
    if (dampTime > 0.0f) {
        dampTime -= dt;
        car->ClearInput();
        return;
    }
    collisionTime -= dt;
    if (collisionTime > 0.0f) {
        // While the car brakes the probe is off and cannot renew the timer. After the second is
        // over it goes back on and tests the road again.
        probeSphere.Disable();
        car->throttle = 0.0f;
        car->brake = 1.0f;
        return;
    }
    if (!prevNode || !nextNode) return;
    const float speed = car->GetLinearVelocity().Length();
    const Vector3 P = car->GetPosition();
    const Vector3 forward = car->GetRotation().Rotate(Vector3(0.0f, 0.0f, -1.0f));
    probeSphere.Enable();
    // Between 50 and 90 units ahead: a speed of 70 puts it at 70, a standing car still probes at
    // 50.
    probeSphere.SetPosition(P + forward * ClampFloat(speed, 50.0f, 90.0f));

    const Vector3 A = prevNode->position;
    const Vector3 B = nextNode->position;
    const Vector3 ab = B - A;
    const float len = SquaredLength(ab);
    // A segment of zero length, which arises below when no neighbour is found, gives 0, so C is
    // the node itself.
    const float t = len > 0.0f ? ClampFloat(Vector3::Dot(P - A, ab) / len, 0.0f, 1.0f) : 0.0f;
    const Vector3 C = A + ab * t;
    // More than 50 units off the segment the car first heads for the nearest point on it.
    target = SquaredLength(P - C) > 2500.0f ? C : B;

    const float x = car->SteerTowards((P - target).Normalized());
    if (holdTime <= 0.0f) {
        const float m = 6.0f * x;
        if (speed < maxSpeed) {
            if (speed > 27.777777f) {
                car->throttle = ClampFloat(1.0f - m, 0.0f, 1.0f) * throttleScale;
                car->brake = ClampFloat(m - 1.0f, 0.0f, 1.0f);
            } else {
                car->throttle = throttleScale;
                car->brake = 0.0f;
            }
            if (speed < 10.0f) {
                slowTime += dt;
                // More than three seconds below a speed of 10 starts three seconds in reverse, run
                // by the outer else branch.
                if (slowTime > 3.0f) holdTime = 3.0f;
            } else {
                slowTime = 0.0f;
            }
        } else {
            // At the speed limit the car coasts and brakes only for the turn.
            car->throttle = 0.0f;
            car->brake = ClampFloat(m - 1.0f, 0.0f, 1.0f);
        }
        car->gear = car->ChooseAutomaticGear(0.0f);
    } else {
        car->throttle = throttleScale;
        car->brake = 0.0f;
        car->gear = -1;
        holdTime -= dt;
    }

    // At a speed of 100 the node counts as reached from 135 units away, so the car starts turning
    // before it gets there.
    if ((P - B).Length() < speed * 0.85f + 50.0f) {
        const RoadNode* from = nextNode;
        const RoadNode* next = from->PickRandomNeighbour(&seed, from);
        prevNode = from;
        // Ten misses give no neighbour: the car turns back the way it came.
        nextNode = next ? next : from;
    }
}

}  // namespace zr
