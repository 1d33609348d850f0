// How the car touches the world: contacts of its chassis and wheels, the impulses of its
// collisions and the filter of its pairs.
#include <algorithm>
#include <cmath>

#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"
#include "world/physics/physics_joint.h"
#include "world/world_game.h"

namespace zr {

namespace {

// The three ids below name their types by string and are built once, on the first call. Contacts
// are compared by these hashes, so the code here needs no definition of those classes.
const TypeId& BuildingType() {
    static TypeId id{"zrBuilding"};
    return id;
}
const TypeId& DamageObjectType() {
    static TypeId id{"zrDamageObject"};
    return id;
}
const TypeId& SpeedCameraType() {
    static TypeId id{"zrFlitsPaal"};
    return id;
}

// One bit marks a vehicle, while several bits count as world, and any one of them is enough.
bool HasVehicleBit(uint32_t c) { return (c & kCarCategoryBit) != 0; }
bool HasWorldBits(uint32_t c) { return (c & kWorldCategoryBits) != 0; }

// The car behind a geometry's owner, or null.
zrCar* CarOf(const PhysicsObject* object) {
    // The hash check comes before the cast, so an owner of another type yields null and the cast
    // is made only on a car.
    Entity* owner = object ? object->GetOwner() : nullptr;
    return owner && owner->IsA(zrCar::ClassTypeId().Hash()) ? static_cast<zrCar*>(owner) : nullptr;
}

}  // namespace

// Returns 0 to 3 for a wheel sphere and -1 for another geometry; OnContact treats -1 as the
// chassis.
int32_t zrCar::WheelIndexOf(const PhysicsObject* object) const {
    for (int32_t i = 0; i < 4; ++i)
        if (wheels_[static_cast<size_t>(i)].sphere.get() == object) return i;
    return -1;
}

// The pointer leads into the vector, so adding another entry may leave it dangling.
// OnCollisionCull takes it afresh after its push_back for this reason.
zrCar::NearMiss* zrCar::FindNearMiss(int32_t id) {
    for (NearMiss& n : nearMisses)
        if (n.id == id) return &n;
    return nullptr;
}

void zrCar::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    // Contacts start without friction, and the branches below raise it where needed. A car at zero
    // hit points takes 500 and leaves at once, so a wreck scores nothing, deals no damage and
    // throws no sparks.
    c->selfBody = &body_;
    c->friction = 0.0f;
    c->secondFriction = 0.0f;
    if (hitPoints == 0.0f) {
        c->friction = 500.0f;
        return;
    }
    const uint32_t category = c->other ? c->other->GetCategoryBits() : 0;
    Entity* other = c->otherSurface;
    const int32_t wheel = WheelIndexOf(c->self);
    if (wheel < 0) {
        // Chassis box or bounding sphere.
        if (other && !c->otherBody && c->self == &chassisBox_) {
            // A struck object without a body receives a tenth of the car's speed as damage, with
            // speed capped at 100: speed 60 gives 6, and 300 gives 10. If its handler reports
            // destruction, the contact is refused, so the debris does not stop the car.
            zrDamageMessage damage;
            damage.source = GetId();
            damage.amount = std::min(body_.GetLinearVelocity().Length(), 100.0f) * 0.1f;
            damage.kind = kDamageCollision;
            other->HandleMessage(msg::zrDamageMessage.Hash(), &damage, sizeof(damage), 0);
            if (damage.destroyed) {
                c->accept = 0;
                return;
            }
        }
        if (HasVehicleBit(category) || HasWorldBits(category)) {
            if (other && (other->IsA(BuildingType().Hash()) || other->IsA(DamageObjectType().Hash()) ||
                          other->IsA(SpeedCameraType().Hash()))) {
                c->accept = 0;
                return;
            }
            // Landing on the chassis ends the jump unscored, because the wheel branch below pays
            // only while airTime is still above 0.75.
            airTime = 0.0f;
        }
        if (HasVehicleBit(category) && other) {
            if (NearMiss* n = FindNearMiss(other->GetId())) n->touched = 1;
            zrCar* otherCar = CarOf(c->other);
            if (!(otherCar && otherCar->trafficCar)) {
                const float mine = body_.GetLinearVelocity().LengthSquared();
                const float theirs = c->otherBody ? c->otherBody->GetLinearVelocity().LengthSquared() : 0.0f;
                // Ramming pays only the faster side, above a speed of 500 (250000 squared), and
                // not against traffic cars. Setting the indicator to 5 blocks another award until
                // it is below 2, so one long scrape is not paid on every contact.
                if (mine > theirs && mine > 250000.0f && indicators[2] < 2.0f) {
                    if (boost_) boost_->AddBoost(0.25f);
                    indicators[2] = 5.0f;
                    if (IsLocalPlayerCar()) PlayEffectSound(u"Bonus2.WAV");
                }
            }
        }
        // With no recent ground contact the chassis grips hard in both friction directions,
        // instead of sliding on the frictionless default.
        if (!HasGroundContact(1.0f)) {
            c->friction = 5000.0f;
            c->secondFriction = 5000.0f;
        }
        if (HasVehicleBit(category))
            if (zrDriver* driver = GetDriver()) driver->OnStuck();
        // Sparks from scraping walls, objects and slower vehicles (car_effects.cpp throws them).
        if ((category & (kWorldCategoryBits | kSparkCategory)) != 0 ||
            (HasVehicleBit(category) && (!c->otherBody || body_.GetLinearVelocity().LengthSquared() >
                                                                 c->otherBody->GetLinearVelocity().LengthSquared())))
            if (Effects()) AddSparkContact(c->position, c->normal);
        if (HasVehicleBit(category) || HasWorldBits(category)) chassisContactTime = 0.0f;
        return;
    }
    Wheel& w = wheels_[static_cast<size_t>(wheel)];
    const bool ground = HasVehicleBit(category) || HasWorldBits(category);
    if (ground) {
        // Scores a landing by air time and by how far the heading turned since the last ground
        // contact. Two seconds with the heading unchanged give (2 - 1) * 2 * 10 = 20 points;
        // ending reversed gives (2 + 1) * 2 * 10 = 60.
        if (airTime > 0.75f) {
            const Vector3 before = RotationRows::FromQuaternion(lastGroundRotation).Row(2);
            const Vector3 now = RotationRows::FromQuaternion(body_.GetOrientation()).Row(2);
            const float u = (2.0f - Vector3::Dot(before, now)) * airTime * 10.0f;
            const int32_t points = TruncateToInt(u);
            scorePopup.points = points;
            for (float& f : scorePopup.colour)
                f = 1.0f;
            ++jumpCount;
            stuntPoints += static_cast<float>(points);
            jumpPoints += static_cast<float>(points);
            scorePopup.age = 0.01f;
            if (!npcCar) {
                if (boost_) boost_->AddBoost(u * 0.01f);
                indicators[0] = 5.0f;
                if (IsLocalPlayerCar()) PlayEffectSound(u"Bonus0.WAV");
            }
            hudPhase = 0.0f;
        }
        // Cleared after the scoring, so the first wheel to land takes the points and the other
        // wheels find no air time left.
        airTime = 0.0f;
    }
    c->softErp = description_->suspensionErp;
    c->softCfm = description_->suspensionCfm;
    if (ground) {
        // Only a surface within 60 degrees of level counts as support for the wheel; a wall
        // touched sideways does not refresh the time.
        if (c->normal.y > 0.5f) w.contactTime = 0.0f;
        // Deeper penetration pushes the suspension further, five units per unit of depth, up to
        // its maximum.
        w.suspensionOffset = std::min(w.suspensionOffset + c->depth * 5.0f, w.suspensionMax);
    }
    // Skid marks, with the video device and the session's effects (car_effects.cpp).
    if (ground && game_ && game_->GetVideoDevice()) UpdateSkidMark(wheel, c->position, c->normal);
}

void zrCar::OnPhysicsForce(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(PhysicsForcePayload))) return;
    const auto* p = static_cast<const PhysicsForcePayload*>(payload);
    // Only forces on the chassis box as the first object count, so wheel loads never cause damage.
    if (!p->contact || p->contact->GetObjectA() != &chassisBox_) return;
    const Vector3 f = p->forceA;
    const Vector3 t = p->torqueA;
    const float f2 = f.LengthSquared(), t2 = t.LengthSquared();
    // Written as negated comparisons so that NaN forces also leave here.
    if (!(f2 > 0.1f) && !(t2 > 0.1f)) return;
    const bool staticHit = p->contact->GetBodyB() == nullptr;
    if (f2 > 0.1f) {
        // Against something without a body, a car on its wheels has 90 percent of the vertical
        // push cancelled: a lift of 1000 leaves 100, which keeps walls from throwing it upward.
        if (staticHit && HasGroundContact(0.5f)) body_.AddForce(Vector3(0.0f, -0.9f * f.y, 0.0f));
        const Quaternion inverse = body_.GetOrientation().Conjugate();
        impactShake += inverse.Rotate(f) * 1e-7f;
        impactShakeX = impactShake.x;
        const PhysicsObject* otherObject = p->contact->GetObjectB();
        const Entity* otherOwner = otherObject ? otherObject->GetOwner() : nullptr;
        zrDamageMessage damage;
        // The blame goes to the other object's owner if it has a nonzero id, otherwise to the car
        // itself.
        damage.source = otherOwner && otherOwner->GetId() != 0 ? otherOwner->GetId() : GetId();
        // Force times step length makes the amount depend on the impulse: a force of 2000000 over
        // 0.01 gives 3 before OnDamage scales it.
        damage.amount = std::sqrt(f2) * p->stepLength * 0.00015f;
        damage.kind = kDamageCollision;
        HandleMessage(msg::zrDamageMessage.Hash(), &damage, sizeof(damage), 0);
    }
    if (t2 > 0.1f) {
        const Quaternion q = body_.GetOrientation();
        // The torque is taken into the car's frame to single out roll about its long axis. A local
        // z of 200 is answered with -198, so impacts can turn and pitch the car but hardly roll
        // it.
        const Vector3 local = q.Conjugate().Rotate(t);
        body_.AddTorque(q.Rotate(Vector3(0.0f, 0.0f, -0.99f * local.z)));
    }
}

void zrCar::OnCollisionCull(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(CollisionPayload))) return;
    auto* c = static_cast<CollisionPayload*>(payload);
    const uint32_t category = c->other ? c->other->GetCategoryBits() : 0;
    Entity* otherOwner = c->other ? c->other->GetOwner() : nullptr;
    // The car's own geometries never meet.
    if (otherOwner == this) {
        c->proceed = 0;
        return;
    }
    zrCar* otherCar = CarOf(c->other);
    // Either car's passThroughCars is enough to drop the pair, hence the second test from the
    // other side. Both come before the sphere test, so such cars record no near misses.
    if (passThroughCars && HasVehicleBit(category)) {
        c->proceed = 0;
        return;
    }
    if (HasVehicleBit(category) && otherCar && otherCar->passThroughCars) {
        c->proceed = 0;
        return;
    }
    if (c->self != &boundingSphere_) return;
    // The bounding sphere only detects: its pairs are always dropped, and vehicles inside it are
    // noted as near misses, one entry per owner id.
    c->proceed = 0;
    if (!HasVehicleBit(category) || !otherOwner) return;
    NearMiss* n = FindNearMiss(otherOwner->GetId());
    if (!n) {
        NearMiss fresh;
        fresh.id = otherOwner->GetId();
        if (PhysicsBody* b = c->other->GetBody()) fresh.velocity = b->GetLinearVelocity();
        nearMisses.push_back(fresh);
        n = &nearMisses.back();
    }
    // The chance of a honk is drawn anew on each call, one in four, while this car moves faster
    // than 100.
    if (otherCar && (otherCar->trafficCar || otherCar->npcCar) &&
        body_.GetLinearVelocity().LengthSquared() > 10000.0f && RandomRange(0.0f, 1.0f) < 0.25f)
        otherCar->honkTime = 1.0f;
    n->seen = 1;
}

}  // namespace zr
