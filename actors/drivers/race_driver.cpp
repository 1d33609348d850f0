/*
 * Drives a car along a chain of road nodes by turning its position, step by step, into a packed
 * input record. Setup registers the driver, copies the car's checkpoints and plans the first
 * route; without it OnUpdate returns for want of a network. Between steps OnContact gathers what
 * the sensor box touches, while target changes merely raise replanFlag. OnUpdate uses both: it
 * replans, picks a point on the current segment, places the sensor, steers, sends the input and
 * moves routeIndex along the route.
 */
#include "actors/drivers/race_driver.h"

#include <algorithm>
#include <cmath>

#include "actors/roads/car_net.h"
#include "actors/drivers/driver_services.h"
#include "core/base/cached_cast.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/car/below_normal.h"
#include "vehicles/car/car_addons.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"

namespace zr {

namespace {

void Nothing(Entity*, void*, int32_t, int32_t) {}

// Farther than this (squared) from the route segment the car counts as off its route.
constexpr float kOffRouteDistance2 = 10000.0f;

float SquaredLength(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// The point of segment ab nearest to p.
Vector3 ClosestOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 ab = b - a;
    const float len = SquaredLength(ab);
    // t is the share of ab at which p projects, held to 0..1 so the result stays between the ends.
    // With a = (0,0,0), b = (10,0,0) and p = (4,3,0), t is 40 / 100 = 0.4 and the point is
    // (4,0,0). A segment of zero length yields a instead of dividing by zero.
    const float t = len > 0.0f ? ClampFloat(Vector3::Dot(p - a, ab) / len, 0.0f, 1.0f) : 0.0f;
    return a + ab * t;
}

}  // namespace

// Builds a rotation whose local -Z axis points along direction, so row 2 holds the reversed
// direction. For (0,0,-1) the rows come out as (1,0,0), (0,1,0), (0,0,1), the identity. A vertical
// direction has no usable cross product with the up axis and gives the identity too.
Quaternion FacingAlong(const Vector3& direction) {
    const Vector3 z = (Vector3() - direction).Normalized();
    Vector3 x = Vector3::Cross(Vector3(0.0f, 1.0f, 0.0f), z);
    if (x.Length() < 1e-6f) return Quaternion::Identity;
    x = x.Normalized();
    const Vector3 y = Vector3::Cross(z, x);
    RotationRows r;
    r.SetRow(0, x);
    r.SetRow(1, y);
    r.SetRow(2, z);
    return Quaternion::FromMatrix(r);
}

zrRaceDriver::zrRaceDriver(WorldGame* g) : zrDriver(g) {
    using ZrThisClass = zrRaceDriver;
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE_WITH(msg::zrRender, &Nothing);
    ZR_HANDLE_MESSAGE(msg::zrAddTarget, OnAddTarget);
    ZR_HANDLE_MESSAGE(msg::zrDelTarget, OnDelTarget);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    sensorBox.SetFlag(PhysicsObject::kActive, true);
    // The traffic driver's probe carries the same category, 0x10, and a pedestrian's contact
    // handler tests this bit so that it is not pushed about by sensors.
    sensorBox.SetCategoryBits(0x10);
    sensorBox.SetCollideBits(0x202);
    sensorBox.SetOwner(this);
    player = CreateRegisteredPlayer(g);
}

zrRaceDriver::~zrRaceDriver() {
    // sensorInWorld_ is set while the box is in the physics world, so a driver that has already
    // left the scene does not remove it twice.
    if (sensorInWorld_ && game && game->GetPhysicsWorld()) sensorBox.RemoveFromWorld(game->GetPhysicsWorld());
    search.Clear();
}

// Asked for every contact of the driver's sensor and every step: the cast is remembered per class.
zrCar* zrRaceDriver::GetCar() const { return CachedDynamicCast<zrCar>(GetVehicle()); }

void zrRaceDriver::OnSceneAdd() {
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;
    if (world && !sensorInWorld_) {
        sensorBox.AddToWorld(world);
        sensorInWorld_ = true;
    }
}

void zrRaceDriver::OnSceneDel() {
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;
    if (world && sensorInWorld_) {
        sensorBox.RemoveFromWorld(world);
        sensorInWorld_ = false;
    }
}

// Asks the entity for its orientation by message, so any kind of entity can serve as a target. An
// id that finds no entity leaves the position that a fresh zrOrientation starts with.
Vector3 zrRaceDriver::TargetPosition(int32_t id) {
    zrOrientation o;
    if (Entity* e = FindEntity(GetOwner(), id)) e->HandleMessage(msg::zrOrientation.Hash(), &o, sizeof(o), 0);
    return o.position;
}

void zrRaceDriver::Setup(zrCarNet* net, int32_t id) {
    carNet = net;
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    // Registration comes before the checkpoint loop because TargetPosition looks ids up through
    // GetOwner(). A driver that already has an owner keeps its registration.
    if (registry && !GetOwner()) {
        if (id != 0) registry->AddToScene(this, static_cast<uint32_t>(id));
        else registry->AddToSceneNewId(this);
    }
    SetPlayer(player);
    zrCar* car = GetCar();
    if (!car) return;
    car->groundThreshold = 0.5f;
    car->SetPlayerId(player ? player->GetId() : 0);
    targets = car->checkpointIds;
    const Vector3 p = car->GetPosition();
    int32_t start = 0;
    // Below -1, the least a dot product of unit vectors can be, so the first checkpoint replaces
    // the start value of 0.
    float best = -2.0f;
    const Vector3 localZ = car->GetRotation().Rotate(Vector3(0.0f, 0.0f, 1.0f));
    for (int32_t t : targets) {
        // The vector runs from the checkpoint to the car and is compared with the car's backward
        // axis, so 1 means straight ahead. An unrotated car at the origin scores 1 for a
        // checkpoint at (0,0,-100) and -1 for one at (0,0,100).
        const Vector3 toCar = (p - TargetPosition(t)).Normalized();
        const float score = Vector3::Dot(toCar, localZ);
        if (score > best) {
            best = score;
            start = t;
        }
    }
    route.clear();
    if (carNet) {
        // This single node gives PlanRoute its starting point: the index it computes is clamped to
        // the last entry, here 0.
        if (const RoadNode* n = carNet->GetNode(carNet->FindNearestNode(p, false))) route.push_back(n);
    }
    routeIndex = 0;
    slowTime = reverseTime = respawnTime = boostTime = 0.0f;
    // 64-bit, low 32 bits kept: a car far from the origin does not overflow the conversion.
    const double scaled = std::floor(static_cast<double>(p.Length()) * 10000.0);
    seed = static_cast<uint32_t>(static_cast<uint64_t>(std::isfinite(scaled) && scaled < 1.8e19 ? scaled : 0.0));
    seed = seed * 1664525u + 1013904223u;
    // The seed scaled by 2^-34 lies between 0 and 0.25, so the delay falls between 0.25 and 0.5 s;
    // a seed of 2^31 gives 0.375 s. Cars at different distances from the origin thus tend to start
    // at slightly different moments.
    startDelay = static_cast<float>(static_cast<double>(seed) * std::ldexp(1.0, -34) + 0.25);
    if (carNet && !targets.empty()) PlanRoute(start);
    // The route just planned goes to the checkpoint most nearly ahead; a raised flag would make
    // the first step replace it with a route to the nearest one.
    replanFlag = 0;
    // The product is truncated: a skill of 0.5 gives 1.5, level 1 and a target of 0.75, while a
    // skill below one third gives level 0 and 0.5.
    const int32_t level = static_cast<int32_t>(car->aiSkill * 3.0f);
    rampTarget = level <= 0 ? 0.5f : level == 1 ? 0.75f : level == 2 ? 0.9f : 1.0f;
}

void zrRaceDriver::PlanRoute(int32_t checkpointId) {
    const RoadNode* start = nullptr;
    if (!route.empty()) {
        // The start is clamped to the last node, so with five nodes and routeIndex 4 it is node 4,
        // not 5.
        const size_t i = static_cast<size_t>(std::min<int32_t>(routeIndex + 1, static_cast<int32_t>(route.size()) - 1));
        start = route[i];
    } else if (carNet) {
        // Nothing to start from: the road node nearest to the car.
        if (zrCar* car = GetCar()) start = carNet->GetNode(carNet->FindNearestNode(car->GetPosition(), false));
    }
    std::vector<const RoadNode*> found;
    if (start) search.FindPath(FindGoalNodes(GetOwner(), checkpointId), start, &found);
    // The old route is replaced even when no path was found. The route is then empty, and OnUpdate
    // brakes for as long as it has fewer than two nodes.
    route = std::move(found);
    routeIndex = 0;
    search.Clear();
}

// Goes back to the car's own checkpoint list, dropping changes made to targets since. Only the
// nearest node is left as a route; the planning itself waits for the next OnUpdate, which sees
// replanFlag.
void zrRaceDriver::ResetRoute() {
    zrCar* car = GetCar();
    if (!car) return;
    targets = car->checkpointIds;
    route.clear();
    if (carNet) {
        if (const RoadNode* n = carNet->GetNode(carNet->FindNearestNode(car->GetPosition(), false))) route.push_back(n);
    }
    replanFlag = 1;
}

void zrRaceDriver::OnStuck() { dampTime = std::min(dampTime + 0.5f, 2.0f); }

void zrRaceDriver::OnAddTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    targets.push_back(*static_cast<const int32_t*>(payload));
    // Only the flag is raised here, so several target changes between two steps cost one search.
    replanFlag = 1;
}

void zrRaceDriver::OnDelTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    auto it = std::find(targets.begin(), targets.end(), *static_cast<const int32_t*>(payload));
    if (it != targets.end()) targets.erase(it);
    replanFlag = 1;
}

void zrRaceDriver::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    zrCar* car = GetCar();
    const bool own = car && c->other && c->other->GetOwner() == car;
    bool faster = false;
    // An object counts as faster above 0.99 of the car's squared speed, about 99.5% of its speed.
    // At 100 units/s the limit is 9900: something doing 99 (9801) is recorded as an obstacle,
    // something doing 99.6 (9920) is not. A contact without a body is recorded whatever the car's
    // speed.
    if (!own && car && c->otherBody) {
        const float own2 = SquaredLength(car->GetLinearVelocity());
        faster = SquaredLength(c->otherBody->GetLinearVelocity()) > 0.99f * own2;
    }
    if (!own && !faster) {
        // One entry per object, because OnUpdate adds a fixed amount of steering for each entry. A
        // repeated contact only refreshes the point.
        auto it = std::find_if(contacts.begin(), contacts.end(), [&](const Contact& k) { return k.other == c->other; });
        if (it != contacts.end()) it->point = c->position;
        else contacts.push_back(Contact{c->other, c->position});
    }
    c->accept = 0;
    c->proceed = 0;
}

void zrRaceDriver::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    if (!enabled || !carNet) return;
    zrCar* car = GetCar();
    if (!car) return;

    dampTime -= dt;
    elapsedTime += dt;
    // Strength moves from rampStart toward rampTarget over 30 s; with a target of 0.5 it stands at
    // 0.75 after 15 s. The clock also runs during the start delay.
    const float ramp = LerpFloat(rampStart, rampTarget, elapsedTime / 30.0f);

    // Replanning takes the checkpoint nearest in a straight line, unlike Setup, which takes the
    // one most nearly ahead. With no targets the flag stays raised until one arrives.
    if (replanFlag && !targets.empty()) {
        const Vector3 p = car->GetPosition();
        int32_t nearest = targets[0];
        float best = 0.0f;
        bool any = false;
        for (int32_t t : targets) {
            const float d = SquaredLength(TargetPosition(t) - p);
            if (!any || d < best) {
                best = d;
                nearest = t;
                any = true;
            }
        }
        PlanRoute(nearest);
        replanFlag = 0;
    }

    // Placed after the replanning, so a route can be ready when the delay ends. No input is sent
    // until then.
    if (startDelay > 0.0f) {
        startDelay -= dt;
        return;
    }

    const int32_t n = static_cast<int32_t>(route.size());
    // Without two nodes there is no segment to follow, so the brake is set on the car directly,
    // without an input record.
    if (n < 2) {
        car->brake = ramp;
        return;
    }
    // Reaching the last node raises routeIndex to n - 1; this brings it back to the last segment,
    // so with five nodes 4 becomes 3 and the car keeps aiming at the final node.
    if (routeIndex + 1 >= n) routeIndex = n - 2;
    if (routeIndex < 0) routeIndex = 0;

    const Vector3 velocity = car->GetLinearVelocity();
    const float fullSpeed = velocity.Length();
    // The capped speed serves the thresholds and the look-ahead; the sensor's length and the
    // forced turn below use the full speed.
    const float speed = std::min(fullSpeed, 427.0f);
    Matrix4 W;
    car->GetBody().GetWorldMatrix(&W);
    const Matrix4 Winv = W.InverseRigid();
    const Vector3 P = car->GetPosition();

    const Vector3 A = route[static_cast<size_t>(routeIndex)]->position;
    const Vector3 B = route[static_cast<size_t>(routeIndex + 1)]->position;
    const Vector3 C = ClosestOnSegment(A, B, P);
    // Off the route: more than 100 units from every segment of the route (the current segment runs
    // ahead of the car by the look-ahead, so the whole route counts) and not closing in on the
    // segment's end (a car behind a route that starts ahead of it is on its way). The time counts
    // while that lasts; back on the route it starts again.
    float nearest2 = SquaredLength(P - C);
    // The search ends at the first segment within range, so nearest2 is only good for the range
    // test, not as the true minimum.
    for (int32_t i = 0; i + 1 < n && nearest2 > kOffRouteDistance2; ++i)
        nearest2 = std::min(nearest2, SquaredLength(P - ClosestOnSegment(route[static_cast<size_t>(i)]->position,
                                                                          route[static_cast<size_t>(i + 1)]->position, P)));
    const float toEnd2 = SquaredLength(P - B);
    const bool closing = lastEndDistance2 >= 0.0f && toEnd2 < lastEndDistance2;
    lastEndDistance2 = toEnd2;
    // Far away but closing in, neither branch runs and the time is held.
    if (nearest2 <= kOffRouteDistance2) offRouteTime = 0.0f;
    else if (!closing) offRouteTime += dt;
    // Away from the segment the car aims halfway between its nearest point C and the end B, which
    // brings it back to the line while still gaining ground.
    if (offRouteTime <= 5.0f && SquaredLength(P - C) <= 10000.0f) target = B;
    else target = (C + B) * 0.5f;

    if (offRouteTime > 5.0f) {
        Vector3 d = target - P;
        d.y = 0.0f;
        d = d.Normalized();
        const Quaternion look = FacingAlong(d);
        car->GetBody().SetOrientation(QuaternionSlerpNormalized(car->GetRotation(), look, dt * 10.0f));
        Vector3 v = d * fullSpeed;
        // The horizontal motion is turned toward the target, while the vertical speed is kept so
        // that a falling car goes on falling.
        v.y = velocity.y;
        car->GetBody().SetLinearVelocity(v);
    }

    // The sensor: the car's width, widened toward the target's side, half a second of travel ahead.
    {
        const Vector3 L = Vector3::TransformPoint(target, Winv);
        const float h = car->GetDescription() ? car->GetDescription()->boundsHalfExtents.x : 1.0f;
        // Each side reaches from h to 2h. With h = 10 and the target 30 to the right, right is 15
        // and left is -10: the box is centred at 2.5 with a half width of 12.5.
        const float right = ClampFloat(std::max(L.x / 2.0f, h), -2.0f * h, 2.0f * h);
        const float left = ClampFloat(std::min(L.x / 2.0f, -h), -2.0f * h, 2.0f * h);
        // Ahead is -Z. At a speed of 200 the centre lies 50 ahead with a half length of 50, so the
        // box spans 0 to 100.
        const Vector3 centre((left + right) / 2.0f, 0.0f, -fullSpeed / 4.0f);
        const Vector3 halfExtents(std::max((right - left) / 2.0f, kMinimumSize), 10.0f,
                                  std::max(fullSpeed / 4.0f, kMinimumSize));
        Matrix4 placed = W;
        placed.SetRow(3, Vector3::TransformPoint(centre, W));
        sensorBox.SetWorldMatrix(placed);
        sensorBox.SetHalfExtents(halfExtents);
    }

    const float s = car->ComputeSteerTowards((P - target).Normalized());
    if (!contacts.empty()) {
        const float factor = car->steerSpeedFactor > 0.0f ? car->steerSpeedFactor : 1.0f;
        // Each recorded object adds half a unit against the current steering direction, so three
        // objects with s above 0 give -1.5 before the division. The blend keeps the swerve from
        // setting in at once.
        float a = 0.0f;
        for (size_t i = 0; i < contacts.size(); ++i)
            a += s > 0.0f ? -0.5f : 0.5f;
        a /= factor;
        avoidSteer = LerpFloat(avoidSteer, a, dt * 5.0f);
    } else {
        avoidSteer = LerpFloatFromBelowNormal(avoidSteer, 0.0f, dt * 5.0f);
    }
    contacts.clear();
    const float total = avoidSteer + s;
    const float steering = ClampFloat(total, -1.0f, 1.0f);
    // The part of the demand beyond full lock: a total of 1.3 steers 1 and leaves 0.3. It serves
    // below as the measure of how much too fast the car is for the turn.
    const float excess = std::fabs(total) - std::fabs(steering);

    boostTime -= dt;
    if (car->GetBoost() && car->GetBoost()->amount > 0.8f) boostTime = 1.0f;

    zrCarInput in;
    in.bytes[0] = in.bytes[1] = in.bytes[2] = in.bytes[3] = 0;
    in.SetInputType(1);
    in.SetSteering(steering);
    if (reverseTime <= 0.0f) {
        if (speed > 83.33333f) {
            // Throttle and brake do not overlap: an excess of 0.1 gives throttle 0.4 and no brake,
            // 0.25 gives no throttle and brake 0.5, both before the ramp.
            in.SetThrottle(ClampFloat(1.0f - 6.0f * excess, 0.0f, 1.0f) * ramp);
            in.SetBrake(ClampFloat(6.0f * excess - 1.0f, 0.0f, 1.0f) * ramp);
        } else {
            in.SetThrottle(1.0f);
            in.SetBrake(0.0f);
        }
        if (excess > 1.0f) {
            in.SetHandbrake(1.0f);
        } else {
            in.SetHandbrake(0.0f);
            // The car still holds the handbrake value from before this input, so this catches the
            // release. Since boost is on only from 1 down to 0, a value of 2 delays it by a
            // second.
            if (car->handbrake != 0.0f && speed < 333.3333f) boostTime = 2.0f;
        }
        in.SetBoost(boostTime >= 0.0f && boostTime <= 1.0f);
        // With a viewer within 2000 units (4,000,000 squared) the car must be nearly standing to
        // count as stuck; out of view it is helped sooner.
        float stuckSpeed = 100.0f;
        if (ViewerList* viewers = GetViewerList(game)) {
            std::vector<Vector3> positions;
            viewers->GetViewerPositions(&positions);
            for (const Vector3& v : positions)
                if (SquaredLength(v - P) < 4000000.0f) {
                    stuckSpeed = 10.0f;
                    break;
                }
        }
        if (speed < stuckSpeed) {
            slowTime += dt;
            respawnTime += dt;
            // respawnTime is not cleared by reversing, so it adds up over repeated attempts of 3 s
            // stuck and 2 s backing, and is past 20 s after about four of them.
            if (slowTime > 3.0f) {
                if (offRouteTime < 5.0f) {
                    reverseTime = 2.0f;
                    slowTime = 0.0f;
                    ResetRoute();
                } else {
                    car->PlaceAt(target, car->GetRotation());
                    slowTime = respawnTime = 0.0f;
                }
            }
        } else {
            slowTime = respawnTime = 0.0f;
        }
        in.SetGear(car->ChooseAutomaticGear(0.45f));
    } else {
        in.SetThrottle(1.0f);
        in.SetBrake(0.0f);
        in.SetGear(-1);
        in.SetBoost(false);
        in.SetHandbrake(0.0f);
        reverseTime -= dt;
        respawnTime += dt;
    }
    if (respawnTime > 20.0f) {
        in.SetRespawn(true);
        respawnTime = 0.0f;
    }
    // Read as signed so that the direction survives, and cut toward zero: -55 becomes -5. It comes
    // before the comparison below, so a damped value counts as a changed input.
    if (dampTime > 0.0f) in.bytes[2] = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int8_t>(in.bytes[2]) * 0.1f));

    if (in.AsInt() != car->lastSentInput) {
        car->lastSentInput = in.AsInt();
        // The handler gets a writable copy, so the server is sent the record exactly as it was
        // built here.
        zrCarInput copy = in;
        car->HandleMessage(msg::zrCarInput.Hash(), &copy, sizeof(copy), 0);
        CarSessionLink* link = FindCarSessionLink(game);
        if (link && link->IsNetworkClient()) link->SendToServer(car->GetId(), msg::zrCarInput.Hash(), &in, sizeof(in));
    }

    // Route progress.
    const float d2 = SquaredLength(P - B);
    // Off the route the next node counts as reached only close by; back on it the look-ahead the
    // race gave the driver counts again (the race may change it meanwhile).
    if (offRouteTime >= 5.0f) {
        // Only a nonzero value is put aside; on the following steps lookAheadScale is already 0
        // and must not overwrite it.
        if (lookAheadScale != 0.0f) lookAheadOnRoute_ = lookAheadScale;
        lookAheadScale = 0.0f;
    } else if (lookAheadScale == 0.0f && lookAheadOnRoute_ >= 0.0f) {
        lookAheadScale = lookAheadOnRoute_;
        lookAheadOnRoute_ = -1.0f;
    }
    bool advance;
    if (routeIndex == n - 2) {
        advance = d2 < 2500.0f;
    } else {
        // At a speed of 200 and a scale of 1 the next node counts as reached from 250 units away;
        // the last one, above, only from 50.
        const float reach = speed * lookAheadScale + 50.0f;
        advance = d2 < reach * reach;
    }
    if (advance) {
        ++routeIndex;
    } else if (routeIndex > 0) {
        const float back = (P - route[static_cast<size_t>(routeIndex - 1)]->position).Length();
        // Steps back when the node before the segment is closer than its end by more than 2.55 s
        // of travel: at a speed of 100, 100 units against 400 qualifies, as 100 < 145.
        if (back < std::sqrt(d2) - 2.55f * speed) --routeIndex;
    }
}

}  // namespace zr
