/*
 * Drives a car towards the best of its target nodes and works its turrets. Setup puts the driver
 * into the scene, attaches the player made in the constructor and clears the timers; after that
 * each update picks a target, sets the car's pedals and gear from its speed and the turn it needs,
 * and then sends the turret messages and fills in the aim fields. The last known target position
 * is kept, so without a target the car still heads for that place.
 */
#include "actors/drivers/ai_driver.h"

#include <algorithm>
#include <cmath>

#include "actors/drivers/driver_services.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "vehicles/car/car.h"
#include "world/objects/view_ray.h"
#include "world/world_game.h"

namespace zr {

namespace {

void Nothing(Entity*, void*, int32_t, int32_t) {}

// A mission node's entities: zrGetTriggerTarget with a list the node appends to (the mission
// nodes' in-process payload). False when the node does not answer.
bool QueryTriggerTargets(EntityRegistry* registry, int32_t id, std::vector<int32_t>* out) {
    static const TypeId getTriggerTarget{"zrGetTriggerTarget"};
    if (!registry || id == 0) return false;
    // The payload is the vector object itself, so this message works only inside one process and
    // the list must outlive the call.
    return registry->SendById(static_cast<uint32_t>(id), getTriggerTarget.Hash(), out, sizeof(*out), 0) != 0;
}

}  // namespace

zrAIDriver::zrAIDriver(WorldGame* g) : zrDriver(g) {
    using ZrThisClass = zrAIDriver;
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneAdd, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneDel, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrRender, &Nothing);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    player = CreateRegisteredPlayer(g);
}

// Null without a vehicle and also for a vehicle that is not a zrCar; OnUpdate does nothing then.
zrCar* zrAIDriver::GetCar() const { return dynamic_cast<zrCar*>(GetVehicle()); }

void zrAIDriver::Setup(int32_t id) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    // A driver that already has an owner is not added again, so a repeated call just attaches the
    // player and clears the timers. An id of 0 asks the registry for a new one.
    if (registry && !GetOwner()) {
        if (id != 0) registry->AddToScene(this, static_cast<uint32_t>(id));
        else registry->AddToSceneNewId(this);
    }
    SetPlayer(player);
    if (zrCar* car = GetCar()) car->SetPlayerId(player ? player->GetId() : 0);
    slowTime = reverseTime = retargetTime = weaponTime = 0.0f;
}

bool zrAIDriver::CanSee(const Vector3& origin, const Vector3& target, PhysicsObject* object) {
    // The ray of this driver's own game: the process-wide current ray is the local game's, which a
    // game hosted on a server's worker thread must never touch.
    zrViewRay* ray = game ? game->GetViewRay() : nullptr;
    // Without a ray nothing can be shown to block the view, so the target counts as visible.
    if (!ray) return true;
    const Vector3 d = target - origin;
    const float length = d.Length();
    // Written as a negation so that a NaN length also ends here, before the division.
    if (!(length > 0.0f)) return true;
    ray->Set(origin, d * (1.0f / length));
    ray->target = object;
    ray->ignored = nullptr;
    // The ray reaches a tenth past the target's position, 110 for a distance of 100, so that it
    // does not stop just short of the object's surface.
    const bool seen = ray->Cast(nullptr, length * 1.1f);
    // The ray is shared by the game, so it must not keep a pointer to an object that may be gone
    // later.
    ray->target = nullptr;
    return seen;
}

void zrAIDriver::ChooseTarget(const Vector3& p) {
    currentTarget = 0;
    float bestPriority = 0.0f;
    float bestDistance = 1e18f;
    EntityRegistry* registry = GetOwner();
    for (int32_t node : targetNodes) {
        std::vector<int32_t> candidates;
        // A node that does not answer is taken as a target itself.
        if (!QueryTriggerTargets(registry, node, &candidates)) candidates.assign(1, node);
        for (int32_t id : candidates) {
            zrTargetMessage t;
            if (!QueryEntityTarget(registry, static_cast<uint32_t>(id), &t, 0) || t.priority == 0.0f) continue;
            const Vector3 d = p - t.position;
            const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            // Priority comes before distance: 2 at 500 away beats 1 at 10 away, and equal
            // priorities go to the nearer one. Since the best starts at 0, a negative priority is
            // never chosen.
            const bool better = t.priority > bestPriority || (t.priority == bestPriority && d2 < bestDistance);
            if (!better) continue;
            // Tested last because it costs a ray cast, from 20 above the car's position. A hidden
            // target leaves the best values alone, so a visible one of lower priority can still
            // win.
            if (t.geometry && !CanSee(p + Vector3(0.0f, 20.0f, 0.0f), t.position, t.geometry)) continue;
            currentTarget = id;
            bestPriority = t.priority;
            bestDistance = d2;
        }
    }
}

void zrAIDriver::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    if (!enabled) return;
    zrCar* car = GetCar();
    if (!car) return;
    const float speed = car->GetLinearVelocity().Length();
    const Vector3 P = car->GetPosition();
    const Quaternion R = car->GetRotation();

    retargetTime -= dt;
    if (retargetTime <= 0.0f) ChooseTarget(P);

    if (currentTarget != 0) {
        zrTargetMessage t;
        QueryEntityTarget(GetOwner(), static_cast<uint32_t>(currentTarget), &t, 0);
        lastTargetPos = t.position;
        // The record's float at byte 48 of the original layout (the maximum health here): 0 asks
        // the driver to stop near the target.
        if (t.maxHealth == 0.0f && (P - lastTargetPos).Length() < 250.0f) {
            car->throttle = 0.0f;
            car->steering = 0.0f;
            car->brake = 1.0f;
            // Leaves before the turret messages and the aim fields, which keep their values from
            // the step before.
            return;
        }
    }

    // The direction passed runs from the target to the car. The result serves below as the measure
    // of how sharp the turn is.
    const float x = car->SteerTowards((P - lastTargetPos).Normalized());
    if (reverseTime > 0.0f) {
        car->throttle = maxAcceleration;
        car->brake = 0.0f;
        car->gear = -1;
        reverseTime -= dt;
    } else if (speed >= maxVelocity) {
        car->throttle = 0.0f;
        car->brake = ClampFloat(6.0f * x - 1.0f, 0.0f, 1.0f);
        car->gear = car->ChooseAutomaticGear(0.45f);
    } else {
        if (speed > 27.77778f) {
            // Throttle and brake meet at x = 1/6 and never act together: x = 0.1 gives 0.4 of
            // maxAcceleration and no brake, x = 0.25 gives no throttle and a brake of 0.5.
            car->throttle = ClampFloat(1.0f - 6.0f * x, 0.0f, 1.0f) * maxAcceleration;
            car->brake = ClampFloat(6.0f * x - 1.0f, 0.0f, 1.0f);
        } else {
            car->throttle = maxAcceleration;
            car->brake = 0.0f;
        }
        // More than 3 of step time spent below speed 10 counts as being stuck, and reverseTime
        // sends the next steps into the reversing branch. Reaching 10 here starts the count again.
        if (speed < 10.0f) {
            slowTime += dt;
            if (slowTime > 3.0f) reverseTime = 3.0f;
        } else {
            slowTime = 0.0f;
        }
        car->gear = car->ChooseAutomaticGear(0.45f);
    }

    zrTurretTarget turretTarget;
    turretTarget.target = currentTarget;
    car->HandleMessage(msg::zrTurretTarget.Hash(), &turretTarget, sizeof(turretTarget), 0);
    zrTurretFire fire;
    car->HandleMessage(msg::zrTurretFire.Hash(), &fire, sizeof(fire), 0);

    // Asked afresh, because the shots just fired may have changed or removed the target.
    zrTargetMessage t;
    const bool exists = currentTarget != 0 &&
                        QueryEntityTarget(GetOwner(), static_cast<uint32_t>(currentTarget), &t, 0) != 0;
    aimOrigin = P;
    if (exists && car->GetHitPoints() != 0.0f && t.geometry) {
        targetId = lastTargetId = currentTarget;
        aimDirection = (t.position - P).Normalized();
        if (allowWeaponControl) weaponTime -= dt;
    } else {
        // Without a usable target the aim falls back to the car's own negative z axis, while
        // lastTargetId keeps the last one aimed at.
        targetId = 0;
        aimDirection = R.Rotate(Vector3(0.0f, 0.0f, -1.0f));
    }
}

}  // namespace zr
