/*
 * Keeps the engine's record of a joint in step with the ODE joint behind it. A pair of bodies is
 * checked and stored first and reaches the library only once the joint is attached; from then on a
 * new pair is passed on at once. Losing a body clears the attached state, so the joint has to be
 * attached again. Hinges add anchor, axis and stops, which are set after attaching because the
 * library reads the bodies' poses at that moment.
 */
#include "world/physics/physics_joint.h"

#include <cfloat>
#include <cmath>

#include "core/base/log.h"
#include "world/physics/ode_convert.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/physics_world.h"

namespace zr {
namespace {

// ODE takes a null body as the static environment.
dBodyID OdeBodyOf(PhysicsBody* body) {
    return body ? body->GetOdeBody() : nullptr;
}

}  // namespace

const dJointFeedback PhysicsJoint::kNoFeedback{};

// A ContactJoint has nulled its handle by the time this runs, so its group-owned joint is not
// destroyed here.
PhysicsJoint::~PhysicsJoint() {
    if (joint_) dJointDestroy(joint_);
    joint_ = nullptr;
}

// Two null bodies pass, as the identity test needs a real one. A body that has lost its world is
// refused by a joint that has one.
bool PhysicsJoint::CanJoin(PhysicsBody* a, PhysicsBody* b) const {
    if (a && a == b) {
        LogWarning("PhysicsJoint: a joint cannot join a body to itself");
        return false;
    }
    if (world_ && ((a && a->GetWorld() != world_) || (b && b->GetWorld() != world_))) {
        LogWarning("PhysicsJoint: a joint cannot join bodies of another physics world");
        return false;
    }
    return true;
}

void PhysicsJoint::AttachOde() {
    if (joint_) dJointAttach(joint_, OdeBodyOf(bodyA_), OdeBodyOf(bodyB_));
}

// A refused pair leaves the earlier bodies and attachment unchanged.
void PhysicsJoint::SetBodies(PhysicsBody* a, PhysicsBody* b) {
    if (!CanJoin(a, b)) return;
    bodyA_ = a;
    bodyB_ = b;
    if (IsAttached()) AttachOde();
}

// May come before SetBodies: the flag is then already set, and the later pair goes straight to the
// library.
void PhysicsJoint::Attach() {
    if (IsAttached()) return;
    flags_ |= kAttached;
    AttachOde();
}

void PhysicsJoint::BodyGone(PhysicsBody* body) {
    if (bodyA_ != body && bodyB_ != body) return;
    if (bodyA_ == body) bodyA_ = nullptr;
    if (bodyB_ == body) bodyB_ = nullptr;
    // The library has detached the joint from both bodies; Attach joins the one left again.
    flags_ &= ~kAttached;
}

HingeJoint::HingeJoint(PhysicsWorld* world) {
    if (!world || !world->GetOdeWorld()) {
        LogMessage("^1HingeJoint^7: created without a physics world; it joins nothing");
        return;
    }
    PreparePhysicsThread();
    world_ = world;
    // Belonging to no group, this joint must be destroyed individually, by the base destructor or
    // DetachFromWorld.
    joint_ = dJointCreateHinge(world->GetOdeWorld(), nullptr);
    dJointSetData(joint_, this);
    world_->AddJoint(this);
}

// Leaves the world's list before the base destructor destroys the library's joint.
HingeJoint::~HingeJoint() {
    if (world_) world_->RemoveJoint(this);
}

// Nulling the handle and the world keeps the later destructor from destroying the joint twice or
// calling the dead world.
void HingeJoint::DetachFromWorld() {
    if (joint_) dJointDestroy(joint_);
    joint_ = nullptr;
    world_ = nullptr;
    bodyA_ = bodyB_ = nullptr;
    flags_ &= ~kAttached;
}

void HingeJoint::SetAnchor(const Vector3& anchor) {
    if (!joint_) return;
    if (!IsFinite(anchor)) {
        LogWarning("HingeJoint: SetAnchor refused (%g, %g, %g): not a finite point", anchor.x, anchor.y,
                   anchor.z);
        return;
    }
    // ODE stores the point relative to each body's present pose and takes that pose as angle zero,
    // so place the bodies first.
    dJointSetHingeAnchor(joint_, anchor.x, anchor.y, anchor.z);
}

void HingeJoint::SetAxis(float x, float y, float z) {
    if (!joint_) return;
    const Vector3 axis(x, y, z);
    // The limit on the squared length refuses directions shorter than about 1e-6, which cannot be
    // normalised reliably.
    if (!IsFinite(axis) || !(axis.LengthSquared() > 1e-12f)) {
        LogWarning("HingeJoint: SetAxis refused (%g, %g, %g): not a usable direction", x, y, z);
        return;
    }
    dJointSetHingeAxis(joint_, x, y, z);
}

void HingeJoint::SetLimits(const HingeLimits& limits) {
    if (!joint_) return;
    // Stops this far outside ±π have no effect in ODE, so these defaults free the hinge and undo
    // earlier limits.
    float low = -FLT_MAX;
    float high = FLT_MAX;
    if (limits.enabled) {
        if (std::isnan(limits.low) || std::isnan(limits.high)) {
            LogWarning("HingeJoint: SetLimits refused stops that are not numbers");
            return;
        }
        low = limits.low;
        high = limits.high;
    }
    dJointSetHingeParam(joint_, dParamLoStop, low);
    dJointSetHingeParam(joint_, dParamHiStop, high);
}

// The two points coincide while the joint holds exactly; a gap between them is the joint's
// positional error.
void HingeJoint::GetAnchors(Vector3* anchor1, Vector3* anchor2) const {
    if (!joint_) {
        *anchor1 = *anchor2 = Vector3();
        return;
    }
    dVector3 a;
    dJointGetHingeAnchor(joint_, a);
    *anchor1 = ode::ToVector3(a);
    dJointGetHingeAnchor2(joint_, a);
    *anchor2 = ode::ToVector3(a);
}

void HingeJoint::GetAxis(Vector3* axis) const {
    if (!joint_) {
        *axis = Vector3();
        return;
    }
    dVector3 a;
    dJointGetHingeAxis(joint_, a);
    *axis = ode::ToVector3(a);
}

// Measured from the relative pose the bodies had when the anchor or axis was last set; 0 without a
// joint.
float HingeJoint::GetAngle() const {
    return joint_ ? static_cast<float>(dJointGetHingeAngle(joint_)) : 0.0f;
}

float HingeJoint::GetAngleRate() const {
    return joint_ ? static_cast<float>(dJointGetHingeAngleRate(joint_)) : 0.0f;
}

}  // namespace zr
