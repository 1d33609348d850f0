// Joints between bodies: the contact records a world fills during its collision pass, and hinges.
#pragma once

#include <ode/ode.h>

#include <cstdint>
#include <vector>

#include "core/math/vector.h"

namespace zr {

class Entity;
class PhysicsBody;
class PhysicsObject;
class PhysicsWorld;

// The engine's record of one joint of the dynamics library between two bodies.
class PhysicsJoint {
public:
    PhysicsJoint() = default;
    // Destroys the library's joint, if there is one.
    virtual ~PhysicsJoint();
    PhysicsJoint(const PhysicsJoint&) = delete;
    PhysicsJoint& operator=(const PhysicsJoint&) = delete;

    // Stores the two bodies (either may be null); an attached joint moves to them at once. Two
    // references to the same body are refused with a log line.
    virtual void SetBodies(PhysicsBody* a, PhysicsBody* b);
    // Attaches the joint to the bodies set, once.
    void Attach();

    PhysicsBody* GetBodyA() const { return bodyA_; }
    PhysicsBody* GetBodyB() const { return bodyB_; }
    PhysicsObject* GetObjectA() const { return objectA_; }
    PhysicsObject* GetObjectB() const { return objectB_; }
    bool IsAttached() const { return (flags_ & kAttached) != 0; }
    // Receivers of zrPhysicsForce for this joint.
    const std::vector<Entity*>& GetForceListeners() const { return forceListeners_; }
    // Forces and torques the joint applied in the last step, when it reports them: on body A
    // (f1, t1) and on body B (f2, t2). All zero for a joint that does not report them.
    const dJointFeedback& GetFeedback() const { return feedback_ ? *feedback_ : kNoFeedback; }
    dJointID GetOdeJoint() const { return joint_; }

    static constexpr uint8_t kAttached = 0x01;

protected:
    friend class PhysicsWorld;
    // The library's bodies of the two bodies (null for a missing one).
    void AttachOde();
    // False (with a log line) when the pair cannot be joined.
    bool CanJoin(PhysicsBody* a, PhysicsBody* b) const;
    // Called when a body of this joint is destroyed: the library has already let go of the joint.
    void BodyGone(PhysicsBody* body);

    dJointID joint_ = nullptr;
    std::vector<Entity*> forceListeners_;
    // Where the library writes the joint's forces while it reports them (a slot the world keeps
    // for the step's contacts); null when it does not.
    dJointFeedback* feedback_ = nullptr;
    static const dJointFeedback kNoFeedback;
    PhysicsBody* bodyA_ = nullptr;
    PhysicsBody* bodyB_ = nullptr;
    PhysicsObject* objectA_ = nullptr;
    PhysicsObject* objectB_ = nullptr;
    uint8_t flags_ = 0;
    // The world the joint's bodies must belong to; null for a joint that accepts any.
    PhysicsWorld* world_ = nullptr;
};

// One contact joint of the current step, filled by PhysicsWorld's collision pass. Body A is always
// present and object A is the object on body A's side; without body B the other side is static.
// The library's joint belongs to the world's joint group and goes when the group is emptied at the
// end of the step; the record keeps the stale handle until it is filled again and never destroys
// it.
class ContactJoint : public PhysicsJoint {
public:
    ContactJoint() = default;
    ~ContactJoint() override { joint_ = nullptr; }
};

// Stops of a hinge: with enabled clear the hinge turns freely.
struct HingeLimits {
    uint8_t enabled = 0;
    float low = 0.0f;
    float high = 0.0f;
};

// A hinge between two bodies (or a body and the static world), with stop angles.
class HingeJoint : public PhysicsJoint {
public:
    // A hinge in the world's dynamics, outside any joint group, not attached yet.
    explicit HingeJoint(PhysicsWorld* world);
    ~HingeJoint() override;

    void SetBodies(PhysicsBody* a, PhysicsBody* b) override { PhysicsJoint::SetBodies(a, b); }

    // Anchor and axis in world coordinates; call them after Attach.
    void SetAnchor(const Vector3& anchor);
    void SetAxis(float x, float y, float z);
    // Low and high stop in radians; without enabled, no stops at all.
    void SetLimits(const HingeLimits& limits);
    // The anchor as seen from body 1 and from body 2.
    void GetAnchors(Vector3* anchor1, Vector3* anchor2) const;
    void GetAxis(Vector3* axis) const;
    // The current angle and its rate (radians, radians per second).
    float GetAngle() const;
    float GetAngleRate() const;

private:
    friend class PhysicsWorld;
    // Called by the world's destructor: the library's joint goes with the world.
    void DetachFromWorld();
};

}  // namespace zr
