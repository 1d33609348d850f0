/*
 * Wraps one ODE rigid body, checks what is passed to it and converts between the engine's float
 * types and the library's numbers. Setters test the body handle and the input before calling the
 * library, so a refused value leaves the earlier state in place. Changes to mass or inertia read
 * the current record, edit a copy and pass it through one checking routine. The body and its
 * listener geometry point at each other, and both links have to change together. The offset
 * variant stores no second pose: it derives its reference point from the centre of mass and the
 * current orientation, so rotation must be set before position.
 */
#include "world/physics/physics_body.h"

#include "core/base/log.h"
#include "world/physics/ode_convert.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/physics_world.h"

namespace zr {
namespace {

// The operation name goes into the log line. Callers that need a body test the handle first, so a
// body without a world drops bad vectors silently.
bool CheckVector(const Vector3& v, const char* operation) {
    if (IsFinite(v)) return true;
    LogWarning("PhysicsBody: %s refused (%g, %g, %g): not a finite vector", operation, v.x, v.y, v.z);
    return false;
}

}  // namespace

// Without a usable world the object still exists with a null handle: setters then do nothing and
// getters answer defaults.
PhysicsBody::PhysicsBody(PhysicsWorld* world) : world_(world) {
    if (!world_ || !world_->GetOdeWorld()) {
        LogMessage("^1PhysicsBody^7: created without a physics world; it takes no part in the simulation");
        world_ = nullptr;
        return;
    }
    PreparePhysicsThread();
    body_ = dBodyCreate(world_->GetOdeWorld());
    dBodySetData(body_, this);
    // ODE creates bodies enabled, so this is what makes a new one start asleep.
    PhysicsBody::Disable();
    world_->AddBody(this);
}

PhysicsBody::~PhysicsBody() {
    PhysicsWorld::BodyGoing();
    if (listener_) {
        PhysicsObject* listener = listener_;
        // Both links are cleared before AttachToBody, so code reached from there sees neither side
        // still joined.
        listener_ = nullptr;
        listener->listenerOf_ = nullptr;
        listener->AttachToBody(nullptr);
    }
    // Comes after the geometry has let go, so the geometry is not left following a destroyed body.
    if (body_) dBodyDestroy(body_);
    body_ = nullptr;
    if (world_) world_->RemoveBody(this);
}

// Leaves an inert object that its owner may still delete: with the handle and world null, the
// destructor neither destroys the body twice nor calls into the dead world.
void PhysicsBody::DetachFromWorld() {
    if (listener_) {
        PhysicsObject* listener = listener_;
        listener_ = nullptr;
        listener->listenerOf_ = nullptr;
        listener->AttachToBody(nullptr);
    }
    if (body_) dBodyDestroy(body_);
    body_ = nullptr;
    world_ = nullptr;
}

// Null just detaches. Passing the present listener again detaches it and attaches it anew, because
// its back link is already null when the new object is examined.
void PhysicsBody::SetListener(PhysicsObject* object) {
    if (listener_) {
        listener_->listenerOf_ = nullptr;
        listener_->AttachToBody(nullptr);
    }
    listener_ = object;
    if (listener_) {
        // A geometry follows one body at a time.
        if (listener_->listenerOf_ && listener_->listenerOf_ != this)
            listener_->listenerOf_->listener_ = nullptr;
        listener_->listenerOf_ = this;
        listener_->AttachToBody(this);
    }
}

void PhysicsBody::SetLinearVelocity(const Vector3& v) {
    if (!body_ || !CheckVector(v, "SetLinearVelocity")) return;
    dBodySetLinearVel(body_, v.x, v.y, v.z);
}

Vector3 PhysicsBody::GetRelativePointVelocity(const Vector3& p) const {
    if (!body_) return {};
    dVector3 out;
    dBodyGetRelPointVel(body_, p.x, p.y, p.z, out);
    return ode::ToVector3(out);
}

Vector3 PhysicsBody::GetLinearVelocity() const {
    return body_ ? ode::ToVector3(dBodyGetLinearVel(body_)) : Vector3();
}

Vector3 PhysicsBody::GetPointVelocity(const Vector3& p) const {
    if (!body_) return {};
    dVector3 out;
    dBodyGetPointVel(body_, p.x, p.y, p.z, out);
    return ode::ToVector3(out);
}

void PhysicsBody::SetAngularVelocity(const Vector3& v) {
    if (!body_ || !CheckVector(v, "SetAngularVelocity")) return;
    dBodySetAngularVel(body_, v.x, v.y, v.z);
}

Vector3 PhysicsBody::GetAngularVelocity() const {
    return body_ ? ode::ToVector3(dBodyGetAngularVel(body_)) : Vector3();
}

void PhysicsBody::SetPosition(const Vector3& p) {
    if (!body_ || !CheckVector(p, "SetPosition")) return;
    dBodySetPosition(body_, p.x, p.y, p.z);
}

Vector3 PhysicsBody::GetPosition() const {
    return body_ ? ode::ToVector3(dBodyGetPosition(body_)) : Vector3();
}

// ODE normalises the quaternion it is given and rebuilds the rotation matrix from it. The body
// turns about its centre of mass.
void PhysicsBody::SetOrientation(const Quaternion& q) {
    if (!body_) return;
    if (!IsUsableRotation(q)) {
        LogWarning("PhysicsBody: SetOrientation refused (%g, %g, %g, %g): not a usable rotation", q.x, q.y,
                   q.z, q.w);
        return;
    }
    dQuaternion oq;
    ode::FromQuaternion(q, oq);
    dBodySetQuaternion(body_, oq);
}

Quaternion PhysicsBody::GetOrientation() const {
    return body_ ? ode::ToQuaternion(dBodyGetQuaternion(body_)) : Quaternion();
}

// The qualified calls bypass overrides, so this yields the centre of mass even for an
// OffsetPhysicsBody, whose own version then replaces the translation.
Matrix4* PhysicsBody::GetWorldMatrix(Matrix4* m) const {
    PhysicsBody::GetRotationMatrix(m);
    m->SetTranslation(PhysicsBody::GetPosition());
    m->m[3][3] = 1.0f;
    return m;
}

Matrix4* PhysicsBody::GetRotationMatrix(Matrix4* m) const {
    // Without a body the rows become the identity, so the caller does not read an unset matrix.
    if (!body_) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                m->m[i][j] = i == j ? 1.0f : 0.0f;
        return m;
    }
    ode::ToRotationRows(dBodyGetRotation(body_), m);
    return m;
}

// Rotation and position are checked separately, so a refused rotation does not hold back the
// position.
void PhysicsBody::SetWorldMatrix(const Matrix4& m) {
    SetRotationMatrix(m);
    SetPosition(m.GetTranslation());
}

void PhysicsBody::SetRotationMatrix(const Matrix4& m) {
    if (!body_) return;
    if (!ode::IsUsableRotationMatrix(m)) {
        LogWarning("PhysicsBody: SetRotationMatrix refused a matrix that is not a usable rotation");
        return;
    }
    dMatrix3 r;
    ode::FromRotationRows(m, r);
    dBodySetRotation(body_, r);
}

// Callers pass an edited copy, so a refusal leaves the library's record intact. The tensor is
// stored in rows of four, which puts the diagonal at 0, 5 and 10.
bool PhysicsBody::ApplyMass(const dMass& mass, const char* operation) {
    if (const char* problem = ode::MassProblem(mass)) {
        LogWarning("PhysicsBody: %s refused mass %g, inertia (%g, %g, %g): %s", operation, mass.mass,
                   mass.I[0], mass.I[5], mass.I[10], problem);
        return false;
    }
    // Last line of defence: the library's own check, run without its abort.
    if (!dMassCheck(&mass)) {
        LogWarning("PhysicsBody: %s refused mass %g: the dynamics library does not accept it", operation,
                   mass.mass);
        return false;
    }
    dBodySetMass(body_, &mass);
    return true;
}

void PhysicsBody::SetMass(float mass) {
    if (!body_) return;
    dMass m;
    dBodyGetMass(body_, &m);
    // Owners set the mass every step; the same mass again changes nothing, and handing it to the
    // library would factorise the inertia twice over.
    if (m.mass == static_cast<dReal>(mass)) return;
    // Only the mass field changes. The inertia setters multiply by the mass of the moment, so set
    // the mass first: going from 10 to 20 afterwards keeps the inertia worked out for 10.
    m.mass = mass;
    ApplyMass(m, "SetMass");
}

float PhysicsBody::GetMass() const {
    if (!body_) return 0.0f;
    dMass m;
    dBodyGetMass(body_, &m);
    return static_cast<float>(m.mass);
}

void PhysicsBody::SetCentreOfMass(const Vector3& centre) {
    if (!CheckVector(centre, "SetCentreOfMass")) return;
    centreOfMass_ = centre;
}

Vector3 PhysicsBody::GetCentreOfMass() const {
    return centreOfMass_;
}

// The squares are returned even when the inertia is refused. Half extents (1, 0.5, 2) give sides
// (2, 1, 4) and squares (4, 1, 16); with mass 12, k is 1 and the diagonal is 17, 20, 5.
Vector3 PhysicsBody::SetBoxInertia(const Vector3& halfExtents) {
    const Vector3 l = halfExtents * 2.0f;
    const Vector3 squares(l.x * l.x, l.y * l.y, l.z * l.z);
    if (!body_ || !CheckVector(halfExtents, "SetBoxInertia")) return squares;
    dMass m;
    dBodyGetMass(body_, &m);
    const double k = m.mass / 12.0;
    m.I[0] = k * (double(squares.y) + squares.z);
    m.I[5] = k * (double(squares.x) + squares.z);
    m.I[10] = k * (double(squares.x) + squares.y);
    ApplyMass(m, "SetBoxInertia");
    return squares;
}

// Mass 10 and radius 0.5 give 0.4 · 10 · 0.25 = 1. A refused radius still answers the computed
// value; a missing body answers 0.
float PhysicsBody::SetSphereInertia(float radius) {
    if (!body_) return 0.0f;
    dMass m;
    dBodyGetMass(body_, &m);
    const float value = static_cast<float>(0.4 * m.mass * radius * radius);
    if (!IsUsableSize(radius)) {
        LogWarning("PhysicsBody: SetSphereInertia refused radius %g: not a finite number above 0", radius);
        return value;
    }
    m.I[0] = m.I[5] = m.I[10] = value;
    ApplyMass(m, "SetSphereInertia");
    return value;
}

// Expects the sums of squares, not the squares that SetBoxInertia answers: for a box with sides
// (2, 1, 4) pass (17, 20, 5), not (4, 1, 16).
void PhysicsBody::SetInertiaFromExtents(const Vector3& v) {
    if (!body_ || !CheckVector(v, "SetInertiaFromExtents")) return;
    dMass m;
    dBodyGetMass(body_, &m);
    const double k = m.mass / 12.0;
    m.I[0] = k * v.x;
    m.I[5] = k * v.y;
    m.I[10] = k * v.z;
    ApplyMass(m, "SetInertiaFromExtents");
}

// Adds to the torque gathered for the next step. Neither this nor the other force methods call
// Enable, so waking a sleeping body is up to the caller.
void PhysicsBody::AddTorque(const Vector3& t) {
    if (!body_ || !CheckVector(t, "AddTorque")) return;
    dBodyAddTorque(body_, t.x, t.y, t.z);
}

void PhysicsBody::AddRelativeTorque(const Vector3& t) {
    if (!body_ || !CheckVector(t, "AddRelativeTorque")) return;
    dBodyAddRelTorque(body_, t.x, t.y, t.z);
}

// A point away from the centre of mass adds torque as well: force (0, 10, 0) applied 2 units along
// x from the centre gives torque (0, 0, 20).
void PhysicsBody::AddForceAtPosition(const Vector3& f, const Vector3& p) {
    if (!body_ || !CheckVector(f, "AddForceAtPosition") || !CheckVector(p, "AddForceAtPosition")) return;
    dBodyAddForceAtPos(body_, f.x, f.y, f.z, p.x, p.y, p.z);
}

void PhysicsBody::AddForce(const Vector3& f) {
    if (!body_ || !CheckVector(f, "AddForce")) return;
    dBodyAddForce(body_, f.x, f.y, f.z);
}

void PhysicsBody::AddRelativeForceAtPosition(const Vector3& f, const Vector3& p) {
    if (!body_ || !CheckVector(f, "AddRelativeForceAtPosition") ||
        !CheckVector(p, "AddRelativeForceAtPosition"))
        return;
    dBodyAddRelForceAtPos(body_, f.x, f.y, f.z, p.x, p.y, p.z);
}

void PhysicsBody::AddRelativeForce(const Vector3& f) {
    if (!body_ || !CheckVector(f, "AddRelativeForce")) return;
    dBodyAddRelForce(body_, f.x, f.y, f.z);
}

void PhysicsBody::Enable() {
    if (!body_) return;
    // Has to be tested before dBodyEnable, after which the change from asleep to awake can no
    // longer be seen. Enabling an awake body reports nothing.
    if (!dBodyIsEnabled(body_)) PhysicsWorld::QuietChanged();
    dBodyEnable(body_);
}

void PhysicsBody::Disable() {
    if (body_) dBodyDisable(body_);
}

bool PhysicsBody::IsEnabled() const {
    return body_ && dBodyIsEnabled(body_);
}

void PhysicsBody::EnableGravity() {
    if (body_) dBodySetGravityMode(body_, 1);
}

void PhysicsBody::DisableGravity() {
    if (body_) dBodySetGravityMode(body_, 0);
}

// Velocities are kept, so a moving body carries on.
void PhysicsBody::ClearForces() {
    if (!body_) return;
    dBodySetForce(body_, 0, 0, 0);
    dBodySetTorque(body_, 0, 0, 0);
}

Vector3 OffsetPhysicsBody::RotatedOffset() const {
    Matrix4 r;
    r.SetRotation(GetOrientation());
    // A zero translation makes TransformPoint a pure rotation of the offset into world axes.
    r.SetTranslation(Vector3::Zero);
    return Vector3::TransformPoint(offset_, r);
}

// The centre of mass stays where it is; the reference point moves instead. Call SetPosition again
// to put the reference point back in place.
void OffsetPhysicsBody::SetOffset(const Vector3& offset) {
    if (!IsFinite(offset)) {
        LogWarning("PhysicsBody: SetOffset refused (%g, %g, %g): not a finite vector", offset.x, offset.y,
                   offset.z);
        return;
    }
    offset_ = offset;
}

// With no rotation and offset (0, 1, 0), p = (5, 0, 0) puts the centre at (5, 1, 0), and
// GetPosition answers (5, 0, 0). The current orientation is used, so turning the body later moves
// the reference point.
void OffsetPhysicsBody::SetPosition(const Vector3& p) {
    PhysicsBody::SetPosition(p + RotatedOffset());
}

Vector3 OffsetPhysicsBody::GetPosition() const {
    // The cached value is refreshed only here, so GetReferencePosition can lag behind a body that
    // has moved since.
    referencePosition_ = PhysicsBody::GetPosition() - RotatedOffset();
    return referencePosition_;
}

Matrix4* OffsetPhysicsBody::GetWorldMatrix(Matrix4* m) const {
    PhysicsBody::GetWorldMatrix(m);
    m->SetTranslation(GetPosition());
    return m;
}

void OffsetPhysicsBody::SetWorldMatrix(const Matrix4& m) {
    // Must come first: SetPosition rotates the offset by the orientation set here, and with the
    // old one the reference point would miss the translation.
    PhysicsBody::SetRotationMatrix(m);
    SetPosition(m.GetTranslation());
}

}  // namespace zr
