// Damage of the car and the parts of its model that swing and fall off.
#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/car/car.h"
#include "world/physics/physics_world.h"
#include "world/world_loader.h"

namespace zr {

namespace {

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

constexpr float kHinge = 1.5707964f;

}  // namespace

// A non-finite value leaves the hit points as they were, and a negative one becomes 0. Rising
// above 0.1 re-arms the kill notice that OnDamage sends once.
void zrCar::SetHitPoints(float value) {
    hitPoints = std::isfinite(value) ? std::max(value, 0.0f) : hitPoints;
    if (hitPoints > 0.1f) killTold = 0;
}

void zrCar::TellKilled(int32_t killer) {
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    // The loop runs over a copy, so a listener that changes listenerIds while handling the message
    // cannot invalidate it.
    const std::vector<int32_t> listeners = listenerIds;
    for (int32_t id : listeners) {
        zrEntityKilled k;
        k.killer = killer;
        k.victim = GetId();
        registry->SendById(static_cast<uint32_t>(id), msg::zrEntityKilled.Hash(), &k, sizeof(k), 0);
    }
}

void zrCar::OnDamage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrDamageMessage))) return;
    auto* m = static_cast<zrDamageMessage*>(payload);
    // Damage without a geometry counts for the whole car; with one, only the chassis box is
    // accepted.
    if (m->geometry && m->geometry != &chassisBox_) return;
    if (hitPoints == 0.0f) return;
    if (invulnerable && !m->forced) return;
    if (!std::isfinite(m->amount)) return;
    float a = ScaleDamage(m->amount, m->kind, kDamageClassCar);
    if (m->kind == kDamageCollision) {
        // Heavier cars suffer less from collisions: a scaled amount of 5 becomes 40 at mass 1000
        // and 20 at mass 2000. Unless forced, one collision takes at most a fifth of the maximum
        // hit points.
        a = description_->mass > 0.0f ? 1000.0f / description_->mass * a * 8.0f : 0.0f;
        if (!m->forced) a = std::min(a, maxHitPoints * 0.2f);
    }
    // The notice goes out before the hit points drop, and killTold keeps later hits on the same
    // dying car from repeating it.
    if (a > 0.1f && hitPoints - a < 0.1f && !killTold) {
        killTold = 1;
        TellKilled(m->source);
    }
    // Damage stops at 0.1 and never brings the car to 0, the value tested above as already
    // wrecked.
    hitPoints = std::max(hitPoints - a, 0.1f);
    float shake = 0.0f;
    const int32_t group = CrashGroup(a, &shake);
    if (group < 0) return;
    crashShake = std::max(crashShake, shake);
    const auto& sounds = crashSounds_[static_cast<size_t>(group)];
    if (!sounds.empty() && !soundMuted) {
        // The index is clamped in case the draw returns its upper end, which would lie one past
        // the last sound.
        const auto pick = static_cast<size_t>(RandomRange(0.0f, static_cast<float>(sounds.size())));
        sounds[std::min(pick, sounds.size() - 1)]->PlayOnceAt(body_.GetPosition());
    }
}

int32_t zrCar::CrashGroup(float a, float* shake) {
    *shake = 0.0f;
    // Amounts of 5 or less, and NaN, make neither sound nor shake.
    if (!(a > 5.0f)) return -1;
    struct Step {
        float above;
        int32_t group;
        float shake;
    };
    // The steps run from high to low and the first one exceeded wins: 60 passes 100 and 75, then
    // gives group 3 with shake 1. Amounts above 5 up to 10 fall through to group 0 without shake.
    static constexpr Step kSteps[] = {{100.0f, 5, 4.0f}, {75.0f, 4, 2.0f}, {50.0f, 3, 1.0f},
                                      {25.0f, 2, 0.5f},  {10.0f, 1, 0.25f}};
    for (const Step& s : kSteps)
        if (a > s.above) {
            *shake = s.shake;
            return s.group;
        }
    return 0;
}

// ---- damage parts ------------------------------------------------------------------------------------

zrCar::DamageObject::DamageObject(zrCar* owner) : car(owner) { ZR_HANDLE_MESSAGE(msg::zrContact, OnContact); }

// Panels have no box, and a door's box may never have entered a world, so both are checked before
// removal.
zrCar::DamageObject::~DamageObject() {
    if (box && box->GetWorld()) box->RemoveFromWorld(box->GetWorld());
}

void zrCar::DamageObject::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload)) || !car) return;
    const auto* c = static_cast<const ContactPayload*>(payload);
    // The normal is turned into the car's frame, where its z sign tells front from back. The push
    // is mirrored by the side the part opens to, as the limits set in SetUpDamageParts decide.
    const Vector3 n = car->GetChassisBox().GetOrientation().Conjugate().Rotate(c->normal);
    if (upperLimit != restAngle)
        angularVelocity -= Sign(n.z) * c->depth;
    else
        angularVelocity += Sign(n.z) * c->depth;
}

void zrCar::DamageObject::Move(float dt, const Vector3& a) {
    // A part without hit points is loose: it falls from the position and velocity that
    // PlaceDamageParts last gave it, and its hinge no longer matters.
    if (hitPoints <= 0.0f) {
        velocity += Vector3(0.0f, -98.1f * dt, 0.0f);
        position += velocity * dt;
        return;
    }
    // Doors drift towards a swing speed set by sideways acceleration. Panels follow the lengthwise
    // one and are also drawn back to their rest angle by a constant 2.
    if (isDoor) {
        angularVelocity = LerpFloat(angularVelocity, a.x * -0.2f, 0.5f * dt);
    } else {
        const float s = Sign(angle - restAngle);
        angularVelocity = LerpFloat(angularVelocity, a.z * 0.05f - 2.0f * s, 0.5f * dt);
    }
    angle += angularVelocity * dt;
    float v = 0.0f;
    bool hit = false;
    if (angle < lowerLimit) {
        angle = lowerLimit;
        // A door stops dead at its limit, while a panel bounces back with 60 percent of its speed
        // and only if it was still moving outward.
        if (isDoor) {
            v = angularVelocity;
            angularVelocity = 0.0f;
            hit = true;
        } else if (angularVelocity < 0.0f) {
            angularVelocity *= -0.6f;
            v = angularVelocity;
            hit = true;
        }
    } else if (angle > upperLimit) {
        angle = upperLimit;
        if (isDoor) {
            v = angularVelocity;
            angularVelocity = 0.0f;
            hit = true;
        } else if (angularVelocity > 0.0f) {
            angularVelocity *= -0.6f;
            v = angularVelocity;
            hit = true;
        }
    }
    // Each knock costs the square of v over 100. A door stopped at speed 10 loses 1 of its 2
    // points; a panel arriving at 10 rebounds at 6 and loses 0.36 of its 0.5, so a second such
    // knock frees it.
    if (hit) hitPoints -= v * v * 0.01f;
}

void zrCar::SetUpDamageParts(const std::vector<MeshInstanceEntry>& nodes) {
    // Destroying the old parts takes their boxes out of the world before new ones are added.
    damageParts_.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const MeshInstanceEntry& node = nodes[i];
        // Doors are tested first because their prefix also matches the general one for panels.
        const bool door = WideStartsWithNoCase(node.name, u"DAMAGE_DOOR");
        const bool panel = !door && WideStartsWithNoCase(node.name, u"DAMAGE_");
        if (!door && !panel) continue;
        auto part = std::make_unique<DamageObject>(this);
        part->node = static_cast<int32_t>(i);
        part->restRotation = node.rotation;
        part->restPosition = node.position;
        float sign;
        if (door) {
            part->hingeAxis = Vector3::UnitY;
            part->isDoor = 1;
            part->hitPoints = 2.0f;
            part->box = std::make_unique<PhysicsBox>(Vector3(1.0f, 1.0f, 1.0f));
            part->box->SetHalfExtents(node.groupBounds.halfExtents);
            // The box takes the part's pose; its centre lies at the node's box centre in the node's
            // own frame.
            part->box->SetOffset(node.groupBounds.centre);
            part->box->SetFlag(PhysicsObject::kGhost, true);
            part->box->SetFlag(PhysicsObject::kActive, true);
            part->box->SetCategoryBits(kCarSensorCategory | kCarCategoryBit);
            part->box->SetCollideBits(1);
            // The part owns the box, so contacts can be told apart from the car's own. Its heap
            // address stays valid when the vector grows.
            part->box->SetOwner(part.get());
            if (PhysicsWorld* world = body_.GetWorld()) part->box->AddToWorld(world);
            sign = Sign(node.position.x);
        } else {
            part->hingeAxis = Vector3::UnitX;
            part->isDoor = 0;
            part->hitPoints = 0.5f;
            sign = Sign(-node.position.z);
        }
        // The side of the node decides the opening direction. A door at x = -8 has sign -1 and
        // swings from -1.57 to 0; one at x = 8 swings from 0 to 1.57. A node at exactly 0 gets
        // both limits 0 and cannot swing.
        if (sign * kHinge > 0.0f) {
            part->upperLimit = kHinge;
            part->lowerLimit = 0.0f;
        } else {
            part->lowerLimit = sign * kHinge;
            part->upperLimit = 0.0f;
        }
        damageParts_.push_back(std::move(part));
    }
    PlaceDamageParts();
}

void zrCar::MoveDamageParts(float dt) {
    for (auto& part : damageParts_)
        part->Move(dt, localAcceleration);
}

void zrCar::PlaceDamageParts() {
    if (damageParts_.empty()) return;
    const Matrix4 body = GetBodyMatrix(true);
    const Vector3 velocity = body_.GetLinearVelocity();
    for (auto& part : damageParts_) {
        if (part->hitPoints <= 0.0f) continue;  // loose: it falls on its own
        // The hinge turn is combined with the rest rotation, then the node's placement with the
        // body matrix, which carries the part from the car's frame into the world.
        Quaternion local = part->restRotation * Quaternion::FromAxisAngle(part->hingeAxis, part->angle);
        local.Normalize();
        Matrix4 placement;
        placement.SetRotation(local);
        placement.SetTranslation(part->restPosition);
        const Matrix4 world = placement * body;
        part->position = world.GetTranslation();
        part->rotation = Quaternion::FromMatrix(world);
        part->rotation.Normalize();
        // Kept up to date while attached, so a part that breaks off starts with the car's speed.
        part->velocity = velocity;
        if (part->box) {
            part->box->SetPosition(part->position);
            part->box->SetOrientation(part->rotation);
        }
    }
}

}  // namespace zr
