// Collision geometry owned by game objects, and the simple shapes.
//
// A PhysicsObject wraps one geometry of the dynamics library. Its owner (an Entity) answers the
// collision messages and is the default surface of its contacts; its flags and its category and
// collide bits decide which pairs the world collides (PhysicsWorld::ShouldCollide). Owners build
// the object, set owner, flags and bits, place it, attach it to their body if they have one, and
// add it to a world.
//
// An object can sit at an offset from its body: SetOffset wraps the shape in a geometry transform,
// which then stands for the object in the space; operations on the shape itself (sizes, ray
// parameters, mesh data) go to the inner geometry.
#pragma once

#include <ode/ode.h>

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

class Entity;
class PhysicsBody;
class PhysicsWorld;
class TriMeshData;

class PhysicsObject {
public:
    enum Flag : int32_t {
        // In its world's space (set by PhysicsWorld::AddObject, cleared by RemoveObject).
        kInSpace = 0x01,
        // Its contacts never move the other object's body; two ghosts that are not active never
        // collide; an object that is not active is not told of its collisions with a ghost.
        kGhost = 0x02,
        // The world lets every pair with this object through its filter.
        kAlwaysCollide = 0x08,
        // The shape is wrapped in a geometry transform.
        kOffset = 0x10,
        // Collides with every non-ghost whatever the state of the bodies, is told of collisions
        // with ghosts, and makes the other object's sleeping body count as awake.
        kActive = 0x20,
    };

    PhysicsObject() = default;
    // Leaves the space and destroys the geometry (queued while the world's space is locked).
    virtual ~PhysicsObject();
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;

    // The entity that answers for a contact on the given triangle of this object (-1 for shapes
    // that are not meshes). The base answers the owner for every index.
    virtual Entity* GetSurface(int32_t triangle) { return owner_; }
    virtual void SetPosition(const Vector3& p);
    virtual void SetOrientation(const Quaternion& q);
    virtual Vector3 GetPosition() const;
    virtual Quaternion GetOrientation() const;
    // Attaches the geometry to the body (null detaches it; the geometry stays where it is).
    virtual void AttachToBody(PhysicsBody* body);

    // PhysicsWorld::AddObject and RemoveObject.
    void AddToWorld(PhysicsWorld* world);
    void RemoveFromWorld(PhysicsWorld* world);
    // Collides this object against the world's whole space at once.
    void TestCollisions();
    // Immediate collision with one other object (PhysicsWorld::CollideWith with this object's
    // world, none when it was never added to one). True when the pair had contacts.
    bool CollideWith(PhysicsObject* other);

    // The body whose dynamics carry the geometry, or null.
    PhysicsBody* GetBody() const;
    void SetRotationMatrix(const Matrix4& m);
    void SetWorldMatrix(const Matrix4& m);
    // Rows 0-2 = the rotation, fourth column 0; row 3 untouched. Returns m.
    Matrix4* GetRotationMatrix(Matrix4* m) const;
    // GetRotationMatrix, then row 3 = (position, 1). Returns m.
    Matrix4* GetWorldMatrix(Matrix4* m) const;
    // Takes part in collisions or not.
    void Enable();
    void Disable();
    bool IsEnabled() const;
    void SetCategoryBits(uint32_t bits);
    uint32_t GetCategoryBits() const;
    void SetCollideBits(uint32_t bits);
    uint32_t GetCollideBits() const;
    // Centre and half size of the geometry's axis-aligned bounds (an unbounded axis has centre 0
    // and an infinite half size).
    BoundingBox GetBounds() const;
    // Stores this object as its geometry's user data.
    void SetUserData();
    // Wraps the shape in a geometry transform once, keeping body, bits, enabled state, space
    // membership and world placement. Outside collision passes only.
    void WrapInTransform();
    // WrapInTransform, then the shape's position inside the transform.
    void SetOffset(const Vector3& offset);
    // WrapInTransform, then the shape's rotation inside the transform.
    void SetOffsetRotation(const Quaternion& q);
    Vector3 GetOffset() const;
    // The shape's rotation inside the transform; the identity when not offset.
    Quaternion GetOffsetRotation() const;

    PhysicsWorld* GetWorld() const { return world_; }
    Entity* GetOwner() const { return owner_; }
    void SetOwner(Entity* owner) { owner_ = owner; }
    // For an owner whose zrCollisionCull refuses every pair of its own objects: the world passes a
    // pair of two such objects of one owner by without asking it.
    void SetApartFromOwnObjects(bool apart) { apartFromOwn_ = apart; }
    bool IsApartFromOwnObjects() const { return apartFromOwn_; }
    int32_t GetFlags() const { return flags_; }
    bool HasFlag(Flag flag) const { return (flags_ & flag) != 0; }
    // Sets or clears kGhost, kAlwaysCollide and kActive; the other bits belong to the world and
    // to WrapInTransform.
    void SetFlag(Flag flag, bool on);
    // The geometry that stands for the object in the space (the transform when offset).
    dGeomID GetGeom() const { return geom_; }
    // The shape itself (inside the transform when offset).
    dGeomID GetShape() const { return shape_; }
    bool IsPlaceable() const { return placeable_; }

protected:
    friend class PhysicsBody;
    friend class PhysicsWorld;
    // Called by each shape's constructor with its new geometry (outside any space).
    void InitGeometry(dGeomID geom, bool placeable);
    // After the shape changed (inside its transform, or its mesh data was rebuilt): the bounds in
    // the space follow.
    void ShapeChanged();
    // Leaves the world and destroys the geometry; keepAlive, when given, stays referenced until
    // the geometry is really gone. After this the object has no geometry.
    void ReleaseGeometry(TriMeshData* keepAlive);

    PhysicsWorld* world_ = nullptr;
    Entity* owner_ = nullptr;
    int32_t flags_ = 0;
    dGeomID geom_ = nullptr;
    dGeomID shape_ = nullptr;
    bool placeable_ = true;
    bool apartFromOwn_ = false;
    // Index in the world's list of the objects that refer to it.
    int32_t worldIndex_ = -1;
    // The body that has this object as its listener.
    PhysicsBody* listenerOf_ = nullptr;
};

class PhysicsSphere : public PhysicsObject {
public:
    // A radius that is not a finite number above 0 is refused with a log line; the sphere then
    // has the smallest radius, kMinimumSize.
    explicit PhysicsSphere(float radius);
    void SetRadius(float radius);
    float GetRadius() const;
    // Another name of the radius, as sensing spheres size themselves.
    void SetLength(float radius) { SetRadius(radius); }
    float GetLength() const { return GetRadius(); }
};

class PhysicsBox : public PhysicsObject {
public:
    // Side lengths are twice the half extents. Extents that are not finite numbers above 0 are
    // refused with a log line (kMinimumSize in the constructor).
    explicit PhysicsBox(const Vector3& halfExtents);
    void SetHalfExtents(const Vector3& halfExtents);
    Vector3 GetHalfExtents() const;
    // The eight corners in world coordinates, signs (x, y, z): 0 (-,-,-), 1 (+,-,-), 2 (+,+,-),
    // 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+), 7 (-,+,+); and the twelve edges as index pairs
    // 0-1, 1-5, 5-4, 4-0, 3-2, 2-6, 6-7, 7-3, 3-0, 2-1, 6-5, 7-4.
    void GetWireframe(Vector3 corners[8], int32_t indices[24]) const;
};

class PhysicsRay : public PhysicsObject {
public:
    explicit PhysicsRay(float length);
    void SetLength(float length);
    float GetLength() const;
    // Note the order: back-face culling first, first contact only second.
    void SetParams(bool backfaceCull, bool firstContact);
    // Origin and direction (the library normalises the direction; a zero direction is refused).
    void Set(const Vector3& origin, const Vector3& direction);
    void Get(Vector3* origin, Vector3* direction) const;
};

// The plane of the points with a·x + b·y + c·z = d. Not placeable: it cannot move, follow a body
// or be offset.
class PhysicsPlane : public PhysicsObject {
public:
    PhysicsPlane(float a, float b, float c, float d);
    void SetParams(float a, float b, float c, float d);
    // (a, b, c, d) as the library keeps them (the normal of unit length).
    void GetParams(float out[4]) const;
};

// The smallest size a shape takes when the size it was built with is refused.
constexpr float kMinimumSize = 0.001f;

}  // namespace zr
