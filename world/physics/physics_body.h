// Rigid bodies of a physics world.
//
// PhysicsBody is the engine's handle on one body of the dynamics library. Every operation is
// virtual so that a subclass can move the reference point away from the centre of mass
// (OffsetPhysicsBody). Vectors are world coordinates unless an operation says "relative" (body
// coordinates). Values read back are copies of the library's double-precision state.
//
// A new body is asleep and not watched. Owners typically set the mass and inertia, place the body,
// attach their geometry (SetListener), store their entity as owner, set the watched flag and
// enable the body. A watched body is checked by its world after every step: a body whose state
// becomes unusable goes back to its last sound state, and one that rests for a second is put to
// sleep.
//
// Values the library cannot take (a mass of zero, an inertia that is not positive definite, a
// rotation that cannot be normalised, a number that is not finite) are refused with a log line and
// the body keeps its previous state.
#pragma once

#include <ode/ode.h>

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

class Entity;
class PhysicsObject;
class PhysicsWorld;

class PhysicsBody {
public:
    // Creates the body, asleep, in the world's dynamics and enters it in the world's body list.
    explicit PhysicsBody(PhysicsWorld* world);
    // Detaches the listener geometry (which stays alive), destroys the body and leaves the world.
    virtual ~PhysicsBody();
    PhysicsBody(const PhysicsBody&) = delete;
    PhysicsBody& operator=(const PhysicsBody&) = delete;

    // The geometry that follows this body: the old one is detached, the new one attached.
    virtual void SetListener(PhysicsObject* object);
    virtual PhysicsObject* GetListener() const { return listener_; }

    virtual void SetLinearVelocity(const Vector3& v);
    // Velocity of a point given in body coordinates.
    virtual Vector3 GetRelativePointVelocity(const Vector3& p) const;
    virtual Vector3 GetLinearVelocity() const;
    // Velocity of a point given in world coordinates.
    virtual Vector3 GetPointVelocity(const Vector3& p) const;
    virtual void SetAngularVelocity(const Vector3& v);
    virtual Vector3 GetAngularVelocity() const;
    virtual void SetPosition(const Vector3& p);
    virtual Vector3 GetPosition() const;
    virtual void SetOrientation(const Quaternion& q);
    virtual Quaternion GetOrientation() const;
    // GetRotationMatrix, then row 3 = (position, 1). Returns m.
    virtual Matrix4* GetWorldMatrix(Matrix4* m) const;
    // Rows 0-2 = the rotation, fourth column 0; row 3 untouched. Returns m.
    virtual Matrix4* GetRotationMatrix(Matrix4* m) const;
    // SetRotationMatrix, then the position from row 3.
    virtual void SetWorldMatrix(const Matrix4& m);
    // The rotation from the upper 3x3.
    virtual void SetRotationMatrix(const Matrix4& m);

    // Replaces the total mass; centre and inertia tensor stay as they are.
    virtual void SetMass(float mass);
    virtual float GetMass() const;
    // The centre of the mass record. The dynamics library keeps every body's centre of mass at its
    // position, so the centre is kept for the owner and not handed on (OffsetPhysicsBody moves the
    // reference point instead).
    virtual void SetCentreOfMass(const Vector3& centre);
    virtual Vector3 GetCentreOfMass() const;
    // The inertia diagonal of a box with the given half extents and the current mass:
    // m(ly² + lz²)/12, m(lx² + lz²)/12, m(lx² + ly²)/12 with l = 2·half extent. Answers
    // (lx², ly², lz²). Off-diagonal elements stay.
    virtual Vector3 SetBoxInertia(const Vector3& halfExtents);
    // The inertia diagonal of a solid sphere, 0.4·m·r² in all three; answers that value.
    virtual float SetSphereInertia(float radius);
    // The inertia diagonal m·v.x/12, m·v.y/12, m·v.z/12.
    virtual void SetInertiaFromExtents(const Vector3& v);

    virtual void AddTorque(const Vector3& t);
    virtual void AddRelativeTorque(const Vector3& t);
    // Force and point in world coordinates.
    virtual void AddForceAtPosition(const Vector3& f, const Vector3& p);
    // At the centre of mass.
    virtual void AddForce(const Vector3& f);
    // Force in body coordinates, point in world coordinates.
    virtual void AddRelativeForceAtPosition(const Vector3& f, const Vector3& p);
    virtual void AddRelativeForce(const Vector3& f);

    // Wakes the body (the library resets its own sleep counters).
    virtual void Enable();
    // Puts the body to sleep.
    virtual void Disable();
    virtual bool IsEnabled() const;
    // Extension point for subclasses; the base answers true and does nothing else.
    virtual bool IsAvailable() const { return true; }
    virtual void EnableGravity();
    virtual void DisableGravity();
    // Extension point for subclasses; the base answers true and does nothing else.
    virtual bool OnHook(intptr_t argument) { return true; }

    // Clears the force and torque accumulated for the next step.
    void ClearForces();

    PhysicsWorld* GetWorld() const { return world_; }
    // Set by the owner (a car stores its entity here); not read by the physics layer.
    Entity* GetOwner() const { return owner_; }
    void SetOwner(Entity* owner) { owner_ = owner; }
    bool IsWatched() const { return (flags_ & kWatched) != 0; }
    void SetWatched(bool watched) { flags_ = watched ? (flags_ | kWatched) : (flags_ & ~kWatched); }
    // The library's body; null once the world was destroyed before the body.
    dBodyID GetOdeBody() const { return body_; }

    static constexpr uint8_t kWatched = 0x01;

private:
    friend class PhysicsObject;
    friend class PhysicsWorld;
    // Called by the world's destructor: the library's body goes with the world.
    void DetachFromWorld();
    // Hands a changed mass record to the library after checking it; false (with a log line) when
    // it was refused.
    bool ApplyMass(const dMass& mass, const char* operation);

    PhysicsObject* listener_ = nullptr;
    PhysicsWorld* world_ = nullptr;
    Entity* owner_ = nullptr;
    dBodyID body_ = nullptr;
    uint8_t flags_ = 0;
    // The centre of mass as the owner set it.
    Vector3 centreOfMass_;
};

// A body whose position is a reference point at a fixed offset from the centre of mass: the centre
// of mass lies at `offset` in body coordinates from the reference point.
class OffsetPhysicsBody : public PhysicsBody {
public:
    explicit OffsetPhysicsBody(PhysicsWorld* world) : PhysicsBody(world) {}

    // The centre of mass goes to p + the rotated offset.
    void SetPosition(const Vector3& p) override;
    // The centre of mass minus the rotated offset; also kept as the reference position.
    Vector3 GetPosition() const override;
    // As the base, with row 3 = the reference position.
    Matrix4* GetWorldMatrix(Matrix4* m) const override;
    // The rotation, then the reference point onto the translation.
    void SetWorldMatrix(const Matrix4& m) override;

    void SetOffset(const Vector3& offset);
    const Vector3& GetOffset() const { return offset_; }
    // The value GetPosition last computed.
    const Vector3& GetReferencePosition() const { return referencePosition_; }

private:
    Vector3 RotatedOffset() const;

    mutable Vector3 referencePosition_;
    Vector3 offset_;
};

}  // namespace zr
