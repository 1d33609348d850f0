// The messages the physics world sends to the owners of colliding objects, and their payloads.
//
// Every payload is sent with Entity::HandleMessage(id, &payload, sizeof(payload), 0). Fields
// that a receiver may change to veto or shape the collision are marked; the rest are read only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/math/vector.h"
#include "core/objects/identifiers.h"

namespace zr {

class ContactJoint;
class Entity;
class PhysicsBody;
class PhysicsObject;

namespace msg {
// Asked of an object's owner before a pair is collided at all (CollisionPayload).
inline TypeId zrCollisionCull{"zrCollisionCull"};
// Told to an object's owner when a pair has contacts (CollisionPayload).
inline TypeId zrCollision{"zrCollision"};
// Asked of the surface entity of each side of every contact point (ContactPayload).
inline TypeId zrContact{"zrContact"};
// Asked of the surface entity of each side for every mesh triangle a shape is tested against
// (TriangleContactPayload).
inline TypeId zrTriangleContact{"zrTriangleContact"};
// Told, after the step, to the owners that listen for the forces of a contact (PhysicsForcePayload).
inline TypeId zrPhysicsForce{"zrPhysicsForce"};
// Hand a collision object to the game's physics world, or take it out (payload: the PhysicsObject
// pointer).
inline TypeId zrGeometryAdd{"zrGeometryAdd"};
inline TypeId zrGeometryDel{"zrGeometryDel"};
}  // namespace msg

// Payload of zrCollisionCull and zrCollision.
struct CollisionPayload {
    PhysicsObject* self = nullptr;   // the receiver's object
    PhysicsObject* other = nullptr;  // the object it meets
    // Set to 0 to veto: for zrCollisionCull the pair is not collided; for zrCollision none of
    // the pair's contacts is used.
    uint8_t proceed = 1;
};

// Payload of zrContact: one contact point seen from one side.
struct ContactPayload {
    PhysicsObject* self = nullptr;
    PhysicsObject* other = nullptr;
    // The body the contact acts on for the receiver's side; the receiver may replace it, or clear
    // it so that the contact does not move this side.
    PhysicsBody* selfBody = nullptr;
    PhysicsBody* otherBody = nullptr;  // read only
    Entity* selfSurface = nullptr;     // the receiver
    Entity* otherSurface = nullptr;
    Vector3 position;  // world coordinates
    Vector3 normal;    // as produced for the pair; the second object's payload has it negated
    float depth = 0.0f;
    // Set accept to 0 to drop this contact; accept 0 together with proceed 0 drops this and every
    // remaining contact of the pair.
    uint8_t accept = 1;
    uint8_t proceed = 1;
    // Set to exactly 1: the contact shall not move the receiver's body.
    int32_t keepSelfStill = 0;
    // Set non-zero: the contact shall not move the other body.
    uint8_t keepOtherStill = 0;
    // Surface of this side, mixed with the other side's (PhysicsWorld::MixSurfaces).
    Vector3 frictionDirection;  // non-zero: the first friction direction
    float friction = 100.0f;
    float secondFriction = 100.0f;  // carried for the receivers; not applied
    float slip1 = 0.0f;
    float slip2 = 0.0f;
    float softErp = 0.0f;
    float softCfm = 0.0f;
    float bounce = 0.0f;
    float bounceVelocity = 0.0f;
};

// Payload of zrTriangleContact.
struct TriangleContactPayload {
    PhysicsObject* self = nullptr;
    PhysicsObject* other = nullptr;
    Entity* selfSurface = nullptr;
    Entity* otherSurface = nullptr;
    int32_t triangle = 0;  // the mesh's triangle index
    // Set to 0 to leave this triangle out of the pair's contacts.
    uint8_t accept = 1;
};

// Payload of zrPhysicsForce: what a contact joint did during the step, as the dynamics library
// reports it. Body A of the record is always present; without body B the other side was static.
struct PhysicsForcePayload {
    ContactJoint* contact = nullptr;
    float stepLength = 0.0f;
    Vector3 forceA;
    Vector3 torqueA;
    Vector3 forceB;
    Vector3 torqueB;
};

static_assert(std::is_trivially_copyable_v<CollisionPayload>);
static_assert(std::is_trivially_copyable_v<ContactPayload>);
static_assert(std::is_trivially_copyable_v<TriangleContactPayload>);
static_assert(std::is_trivially_copyable_v<PhysicsForcePayload>);

}  // namespace zr
