// The target, damage and death messages. A weapon, an AI or a mission node asks an entity to
// describe itself as a target (zrTargetMessage), or tells it that it is hit (zrDamageMessage,
// zrExtDamageMessage); an entity that dies tells its listeners (zrEntityKilled), which register
// with zrAddEntityListener and leave with zrDelEntityListener. All are in-process payloads:
// receivers use sizeof, never a size from the wire.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/math/orientation.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/identifiers.h"

namespace zr {

class EntityRegistry;
class PhysicsObject;

namespace msg {
inline TypeId zrTargetMessage{"zrTargetMessage"};
inline TypeId zrDamageMessage{"zrDamageMessage"};
// Damage passed on by another entity (an explosion, a wreck); the payload is a zrDamageMessage.
inline TypeId zrExtDamageMessage{"zrExtDamageMessage"};
inline TypeId zrEntityKilled{"zrEntityKilled"};
// Payload of both: a zrEntityIdMessage naming the listener.
inline TypeId zrAddEntityListener{"zrAddEntityListener"};
inline TypeId zrDelEntityListener{"zrDelEntityListener"};
}  // namespace msg

// Built empty by the sender (all zero but the rotation's w); the receiver fills in what it is.
struct zrTargetMessage {
    PhysicsObject* geometry = nullptr;  // the receiver's collision geometry (a car: its box)
    Vector3 position;                   // world position
    Quaternion rotation;                // world rotation; identity in the empty record
    Vector3 velocity;                   // linear velocity
    float health = 0.0f;                // current health
    float maxHealth = 0.0f;             // the full value of the same measure
    float radius = 0.0f;                // half the diagonal of the receiver's collision box
    float priority = 0.0f;              // 0 not a target, negative not to be chosen, higher preferred

    zrTargetMessage() { msg::zrTargetMessage.Hash(); }
};

// Amount and kind have no default: every sender sets them.
struct zrDamageMessage {
    int32_t source = 0;                 // id of the entity causing the damage
    PhysicsObject* geometry = nullptr;  // the geometry hit; null means the receiver as a whole
    float amount = 0.0f;
    int32_t kind = 0;                   // tells the receiver how to scale the amount
    uint8_t forced = 0;                 // taken even while protected and without the per-hit cap
    uint8_t destroyed = 0;              // set to 1 by a receiver that is or becomes destroyed

    zrDamageMessage() { msg::zrDamageMessage.Hash(); }
};

// zrExtDamageMessage: a bullet's hit with where it struck; receivers that do not need the contact
// treat it exactly as its first part.
struct zrExtDamageMessage {
    zrDamageMessage damage;
    Vector3 contactPosition;
    Vector3 contactNormal;

    zrExtDamageMessage() { msg::zrExtDamageMessage.Hash(); }
};

// An entity's id: the listener of zrAddEntityListener and zrDelEntityListener.
struct zrEntityIdMessage {
    int32_t id = 0;
};

// zrEntityKilled: sent to each listener of an entity that died.
struct zrEntityKilled {
    int32_t killer = 0;  // the attacker of the fatal damage
    int32_t victim = 0;  // the entity that died

    zrEntityKilled() { msg::zrEntityKilled.Hash(); }
};

static_assert(std::is_trivially_copyable_v<zrTargetMessage>);
static_assert(std::is_trivially_copyable_v<zrDamageMessage>);

// Sends zrTargetMessage (resp. zrDamageMessage) with the record to the entity registered under id
// and returns what its HandleMessage returns; 0 without sending when the registry is null, the
// id is 0 or nothing is registered under it.
int32_t QueryEntityTarget(EntityRegistry* registry, uint32_t id, zrTargetMessage* payload, int32_t flag);
int32_t SendDamageMessage(EntityRegistry* registry, uint32_t id, zrDamageMessage* payload, int32_t flag);
// The same with zrOrientation: the entity fills in its placement.
int32_t QueryEntityOrientation(EntityRegistry* registry, uint32_t id, zrOrientation* payload, int32_t flag);

}  // namespace zr
