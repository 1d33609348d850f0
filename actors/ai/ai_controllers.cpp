/*
 * Each step a controller turns a list of mission nodes into one target and reports the result in a
 * message to the entity it controls. ChooseTarget does the picking for both controllers. zrAI
 * sends the chosen id and leaves the movement to the receiver, while zrChopperAI converts the
 * target's position into controls with PilotControls, eases its stored record towards them with
 * EasePilotRecord and sends a copy. The controlled entity is looked up by id again in every
 * update, so a vanished one ends its controller.
 */
#include "actors/ai/ai_controllers.h"

#include <algorithm>
#include <cmath>

#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "core/objects/trigger_chain.h"
#include "vehicles/aircraft/chopper.h"
#include "world/objects/view_ray.h"

namespace zr {

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the view ray from `origin` meets the target's geometry before the world.
bool InSight(zrViewRay* ray, const Vector3& origin, const Vector3& target, PhysicsObject* geometry) {
    if (!ray) return true;
    Vector3 direction = target - origin;
    const float length = direction.Length();
    direction.Normalize();
    ray->Set(origin, direction);
    ray->target = geometry;
    // The cast reaches a tenth past the target's position (110 units for a target 100 away), so
    // geometry lying slightly behind that point can still be met.
    const bool seen = ray->Cast(nullptr, 1.1f * length);
    ray->target = nullptr;
    return seen;
}

}  // namespace

TargetChoice ChooseTarget(EntityRegistry* registry, zrViewRay* ray, const Vector3& from,
                          const std::vector<int32_t>& targetNodes) {
    TargetChoice best;
    if (!registry) return best;
    const Vector3 eye = from + Vector3(0.0f, kAISightHeight, 0.0f);
    for (int32_t node : targetNodes) {
        TriggerTargets candidates;
        if (!QueryTriggerTargets(registry, node, &candidates, 0)) candidates.assign(1, node);
        for (int32_t id : candidates) {
            if (!registry->FindById(static_cast<uint32_t>(id))) continue;
            zrTargetMessage answer;
            if (!QueryEntityTarget(registry, static_cast<uint32_t>(id), &answer, 0)) continue;
            const float p = answer.priority;
            // Written as a negation so that a NaN priority is refused along with zero and negative
            // ones.
            if (!(p > 0.0f) || !Finite(answer.position)) continue;
            const float d2 = (answer.position - from).LengthSquared();
            // Ranking comes before the sight test, so a ray is cast only for a candidate that
            // would win. With a best of priority 0.5 at squared distance 10000, another 0.5 at
            // 14400 loses and a 0.6 wins from anywhere; on a full tie the earlier candidate stays.
            if (!(p > best.priority || (p == best.priority && d2 < best.distanceSquared))) continue;
            if (answer.geometry && !InSight(ray, eye, answer.position, answer.geometry)) continue;
            best.id = id;
            best.priority = p;
            best.distanceSquared = d2;
        }
    }
    return best;
}

// ---- zrAI ----------------------------------------------------------------------------------------

zrAI::zrAI(zrViewRay* ray) : ray_(ray) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
}

void zrAI::OnGameReset() {
    DestroyEntity();
}

void zrAI::OnUpdate() {
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    if (!registry->FindById(static_cast<uint32_t>(controlledId))) {
        DestroyEntity();
        return;
    }
    zrOrientation where;
    QueryEntityOrientation(registry, static_cast<uint32_t>(controlledId), &where, 0);
    const TargetChoice choice = ChooseTarget(registry, ray_, where.position, targetNodes);
    zrAITarget message;
    // Id 0 is sent too when nothing qualifies, so the controlled entity is told each step that it
    // has no target.
    message.target = choice.id;
    message.mode = 1;
    lastTarget = choice.id;
    registry->SendById(static_cast<uint32_t>(controlledId), msg::zrAITarget.Hash(), &message,
                       static_cast<int32_t>(sizeof message), 0);
}

// ---- the pilot -------------------------------------------------------------------------------------

zrChopperInput PilotControls(const Vector3& position, const Quaternion& bodyRotation, const Vector3& target,
                             const uint8_t constraints[5]) {
    zrChopperInput r;
    const Vector3 a = bodyRotation.Conjugate().Rotate(target - position);
    if (!Finite(a)) return r;
    Vector3 n = a;
    n.Normalize();
    // The nose is -z: a positive turn swings it towards -x, a positive pitch towards +y. A target
    // behind is turned to at full rate.
    if (!constraints[0]) r.mouseTurn = a.z < 0.0f ? -n.x : (a.x > 0.0f ? -1.0f : 1.0f);
    if (!constraints[1]) r.mousePitch = n.y;
    if (!constraints[2]) {
        r.forward = a.z < -kPilotForwardMargin ? 1.0f : 0.0f;
        r.reverse = a.z > kPilotForwardMargin ? 1.0f : 0.0f;
    }
    if (!constraints[3]) {
        r.left = a.x > kPilotSideMargin ? 1.0f : 0.0f;
        r.right = a.x < -kPilotSideMargin ? 1.0f : 0.0f;
    }
    if (!constraints[4]) {
        r.up = a.y > kPilotSideMargin ? 1.0f : 0.0f;
        r.down = a.y < -kPilotSideMargin ? 1.0f : 0.0f;
    }
    return r;
}

void EasePilotRecord(zrChopperInput& record, const zrChopperInput& wanted, float dt) {
    // A step of 0.02 s closes 6% of the gap; a third of a second or more closes all of it.
    const float k = ClampFloat(3.0f * dt, 0.0f, 1.0f);
    // The loop walks eight floats from mouseTurn on, so zrChopperInput must keep its eight
    // controls adjacent, with mouseTurn first.
    float* to = &record.mouseTurn;
    const float* from = &wanted.mouseTurn;
    for (int32_t i = 0; i < 8; ++i)
        to[i] += (from[i] - to[i]) * k;
    record.buttons &= ~7;
}

zrChopperAI::zrChopperAI(zrViewRay* ray, int32_t chopper) : chopperId(chopper), ray_(ray) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
}

void zrChopperAI::OnGameReset() {
    DestroyEntity();
}

void zrChopperAI::OnUpdate(void* payload, int32_t size) {
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    auto* chopper = dynamic_cast<zrChopper*>(registry->FindById(static_cast<uint32_t>(chopperId)));
    if (!chopper) {
        DestroyEntity();
        return;
    }
    const float dt = payload && size >= 4 ? *static_cast<const float*>(payload) : 0.0f;
    const TargetChoice choice = ChooseTarget(registry, ray_, chopper->GetPosition(), targetNodes);
    lastTarget = choice.id;
    zrChopperInput wanted;
    if (choice.id != 0) {
        zrTargetMessage answer;
        // The choice carries no position, so the target is asked again; if that answer fails or is
        // not finite, the pilot keeps flying at the last known place.
        if (QueryEntityTarget(registry, static_cast<uint32_t>(choice.id), &answer, 0) && Finite(answer.position))
            lastTargetPosition = answer.position;
        wanted = PilotControls(chopper->GetPosition(), chopper->GetBodyRotation(), lastTargetPosition,
                               settings.constraints);
    }
    // The record builds on its previous value, so a NaN step would stay in it for good; a step of
    // 0 leaves it unchanged.
    EasePilotRecord(record, wanted, std::isfinite(dt) ? dt : 0.0f);
    zrChopperInput sent = record;
    registry->SendById(static_cast<uint32_t>(chopperId), msg::zrChopperInput.Hash(), &sent,
                       static_cast<int32_t>(sizeof sent), 0);
}

}  // namespace zr
