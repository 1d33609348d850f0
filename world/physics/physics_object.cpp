/*
 * Wraps collision geometry so that game objects can place, attach, filter and resize it, and
 * builds spheres, boxes, rays and planes on that base. A shape's constructor creates its geometry
 * outside any space and hands it to InitGeometry. From then on placement, body and filter bits go
 * through geom_, while sizes and offsets go through shape_; the two are one handle until
 * WrapInTransform puts a transform around the shape. Sizes, vectors and rotations are tested
 * before they reach the library, and a refused one is logged. Size and offset changes end in
 * ShapeChanged.
 */
#include "world/physics/physics_object.h"

#include <cmath>
#include <limits>

#include "core/base/log.h"
#include "world/physics/ode_convert.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/physics_world.h"

namespace zr {
namespace {

bool CheckVector(const Vector3& v, const char* operation) {
    if (IsFinite(v)) return true;
    LogWarning("PhysicsObject: %s refused (%g, %g, %g): not a finite vector", operation, v.x, v.y, v.z);
    return false;
}

bool CheckPlaceable(const PhysicsObject& object, const char* operation) {
    if (object.IsPlaceable()) return true;
    LogWarning("PhysicsObject: %s refused: a plane cannot be placed", operation);
    return false;
}

// The usable size, or kMinimumSize with a log line.
float SizeOrMinimum(float size, const char* shape) {
    // The constructors use this because they have no earlier size to keep; the setters refuse a
    // bad size and leave the shape alone. A size of -2 or NaN comes back as 0.001.
    if (IsUsableSize(size)) return size;
    LogWarning("%s: size %g refused: not a finite number above 0; using %g", shape, size, kMinimumSize);
    return kMinimumSize;
}

}  // namespace

// A mesh has already released its geometry in its own destructor; geom_ is then null and nothing
// is destroyed twice.
PhysicsObject::~PhysicsObject() {
    ReleaseGeometry(nullptr);
}

void PhysicsObject::InitGeometry(dGeomID geom, bool placeable) {
    // The caller has just created the geometry, so a cached placement record may have been taken
    // immediately before this call.
    GeometryAcquired();
    geom_ = shape_ = geom;
    placeable_ = placeable;
    // This back pointer is how a library callback that is given only a geometry finds the object,
    // as the mesh triangle callback does.
    dGeomSetData(geom_, this);
}

void PhysicsObject::ReleaseGeometry(TriMeshData* keepAlive) {
    PhysicsWorld::ObjectGoing(this);
    // The body's link is cleared only while it still names this object, so a listener that has
    // replaced it is left in place.
    if (listenerOf_ && listenerOf_->listener_ == this) listenerOf_->listener_ = nullptr;
    listenerOf_ = nullptr;
    if (!geom_) return;
    // An object with a world leaves the destruction to that world, because its space may be locked
    // by a collision pass. It leaves the space first, while its geometry still exists.
    if (world_) {
        if (flags_ & kInSpace) world_->RemoveObject(this);
        world_->DestroyObjectGeom(this, keepAlive);
    } else {
        // A transform destroys its shape with itself.
        GeometryReleasing();
        dGeomDestroy(geom_);
    }
    // With the handles null, a second release stops early and the other methods do nothing or give
    // their default answers.
    geom_ = shape_ = nullptr;
}

void PhysicsObject::ShapeChanged() {
    if (!geom_ || !placeable_) return;
    // A transform does not notice changes inside it, nor a mesh a rebuild of its data; placing
    // the geometry where it is marks it as moved.
    const dReal* p = dGeomGetPosition(geom_);
    // The values are copied first because p points into the library's own storage, which the call
    // below writes to.
    const dReal x = p[0], y = p[1], z = p[2];
    dGeomSetPosition(geom_, x, y, z);
}

void PhysicsObject::SetPosition(const Vector3& p) {
    if (!geom_ || !CheckPlaceable(*this, "SetPosition") || !CheckVector(p, "SetPosition")) return;
    // For a geometry attached to a body the library moves the body as well. For an offset object
    // this places the transform, and the shape follows at its offset.
    dGeomSetPosition(geom_, p.x, p.y, p.z);
}

void PhysicsObject::SetOrientation(const Quaternion& q) {
    if (!geom_ || !CheckPlaceable(*this, "SetOrientation")) return;
    if (!IsUsableRotation(q)) {
        LogWarning("PhysicsObject: SetOrientation refused (%g, %g, %g, %g): not a usable rotation", q.x, q.y,
                   q.z, q.w);
        return;
    }
    // Any length that passed the check is accepted and scaled on a copy: (0, 0, 0, 2) is applied
    // as (0, 0, 0, 1).
    Quaternion unit = q;
    unit.Normalize();
    dQuaternion oq;
    ode::FromQuaternion(unit, oq);
    dMatrix3 r;
    dRfromQ(r, oq);
    dGeomSetRotation(geom_, r);
}

Vector3 PhysicsObject::GetPosition() const {
    if (!geom_ || !placeable_) return {};
    return ode::ToVector3(dGeomGetPosition(geom_));
}

Quaternion PhysicsObject::GetOrientation() const {
    if (!geom_ || !placeable_) return {};
    dQuaternion q;
    dGeomGetQuaternion(geom_, q);
    return ode::ToQuaternion(q);
}

void PhysicsObject::AttachToBody(PhysicsBody* body) {
    if (!geom_) return;
    if (!placeable_) {
        // Called for its log line alone. Detaching a plane from nothing passes silently, while a
        // real body is reported as refused.
        if (body) CheckPlaceable(*this, "AttachToBody");
        return;
    }
    PhysicsWorld::QuietChanged();
    // Attaching can put the geometry's own placement record in the cache and detaching can take
    // one out. The call below does either, so it has a marker on both sides.
    GeometryReleasing();
    dGeomSetBody(geom_, body ? body->GetOdeBody() : nullptr);
    GeometryAcquired();
}

void PhysicsObject::AddToWorld(PhysicsWorld* world) {
    if (world) world->AddObject(this);
}

void PhysicsObject::RemoveFromWorld(PhysicsWorld* world) {
    if (world) world->RemoveObject(this);
}

void PhysicsObject::TestCollisions() {
    if (world_) world_->CollideObject(this);
}

bool PhysicsObject::CollideWith(PhysicsObject* other) {
    return PhysicsWorld::CollideWith(world_, this, other);
}

PhysicsBody* PhysicsObject::GetBody() const {
    if (!geom_) return nullptr;
    dBodyID body = dGeomGetBody(geom_);
    // The cast needs the ODE body's user data to be its PhysicsBody, so nothing else may be stored
    // there.
    return body ? static_cast<PhysicsBody*>(dBodyGetData(body)) : nullptr;
}

void PhysicsObject::SetRotationMatrix(const Matrix4& m) {
    if (!geom_ || !CheckPlaceable(*this, "SetRotationMatrix")) return;
    if (!ode::IsUsableRotationMatrix(m)) {
        LogWarning("PhysicsObject: SetRotationMatrix refused a matrix that is not a usable rotation");
        return;
    }
    dMatrix3 r;
    ode::FromRotationRows(m, r);
    dGeomSetRotation(geom_, r);
}

// The two parts are checked separately: if the rotation is refused but the translation is finite,
// the object still moves and keeps its old orientation.
void PhysicsObject::SetWorldMatrix(const Matrix4& m) {
    SetRotationMatrix(m);
    SetPosition(m.GetTranslation());
}

Matrix4* PhysicsObject::GetRotationMatrix(Matrix4* m) const {
    if (!geom_ || !placeable_) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                m->m[i][j] = i == j ? 1.0f : 0.0f;
        return m;
    }
    ode::ToRotationRows(dGeomGetRotation(geom_), m);
    return m;
}

Matrix4* PhysicsObject::GetWorldMatrix(Matrix4* m) const {
    GetRotationMatrix(m);
    // The qualified call bypasses overrides of GetPosition, so the matrix holds the placement of
    // the geometry itself.
    m->SetTranslation(PhysicsObject::GetPosition());
    m->m[3][3] = 1.0f;
    return m;
}

void PhysicsObject::Enable() {
    if (geom_) dGeomEnable(geom_);
}

void PhysicsObject::Disable() {
    if (geom_) dGeomDisable(geom_);
}

bool PhysicsObject::IsEnabled() const {
    return geom_ && dGeomIsEnabled(geom_);
}

void PhysicsObject::SetCategoryBits(uint32_t bits) {
    if (geom_) dGeomSetCategoryBits(geom_, bits);
}

uint32_t PhysicsObject::GetCategoryBits() const {
    return geom_ ? static_cast<uint32_t>(dGeomGetCategoryBits(geom_)) : 0u;
}

void PhysicsObject::SetCollideBits(uint32_t bits) {
    if (geom_) dGeomSetCollideBits(geom_, bits);
}

uint32_t PhysicsObject::GetCollideBits() const {
    return geom_ ? static_cast<uint32_t>(dGeomGetCollideBits(geom_)) : 0u;
}

BoundingBox PhysicsObject::GetBounds() const {
    BoundingBox box;
    if (!geom_) return box;
    dReal aabb[6];
    dGeomGetAABB(geom_, aabb);
    float centre[3], half[3];
    for (int i = 0; i < 3; ++i) {
        // The library lists the bounds as a minimum and maximum for each axis in turn. A pair of 2
        // and 6 gives centre 4 and half size 2.
        const double lo = aabb[2 * i], hi = aabb[2 * i + 1];
        // One infinite side is enough to treat the axis as unbounded. The arithmetic below would
        // turn a pair of minus and plus infinity into a NaN centre.
        if (std::isinf(lo) || std::isinf(hi)) {
            centre[i] = 0.0f;
            half[i] = std::numeric_limits<float>::infinity();
        } else {
            centre[i] = static_cast<float>((lo + hi) * 0.5);
            half[i] = static_cast<float>((hi - lo) * 0.5);
        }
    }
    box.centre = {centre[0], centre[1], centre[2]};
    box.halfExtents = {half[0], half[1], half[2]};
    return box;
}

void PhysicsObject::SetUserData() {
    if (!geom_) return;
    PhysicsWorld::QuietChanged();
    dGeomSetData(geom_, this);
    // The shape inside a transform needs the pointer too, since a callback can be handed the inner
    // geometry.
    if (shape_ != geom_) dGeomSetData(shape_, this);
}

void PhysicsObject::SetFlag(Flag flag, bool on) {
    // kInSpace and kOffset record facts that other code acts on: ReleaseGeometry leaves the space
    // by the first, and the offset methods write to the inner shape by the second.
    const int32_t settable = kGhost | kAlwaysCollide | kActive;
    if (!(flag & settable)) {
        LogWarning("PhysicsObject: flag 0x%x is kept by the physics world and cannot be set", int32_t(flag));
        return;
    }
    if (on && !(flags_ & flag)) PhysicsWorld::QuietChanged();
    flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
}

// Saves the body, bits and enabled state, frees the shape from body and space, builds a transform
// at the shape's placement and gives it the saved state. The steps depend on their order, because
// geom_ changes its meaning halfway through.
void PhysicsObject::WrapInTransform() {
    if (!geom_ || (flags_ & kOffset)) return;
    if (!CheckPlaceable(*this, "WrapInTransform")) return;
    if (world_ && world_->IsLocked()) {
        LogWarning("PhysicsObject: WrapInTransform refused during a collision pass");
        return;
    }
    // Set only once every refusal is behind, so that callers can test this bit to learn whether
    // the wrap took place. It also makes later calls return at once.
    flags_ |= kOffset;

    PhysicsBody* body = GetBody();
    const unsigned long category = dGeomGetCategoryBits(geom_);
    const unsigned long collide = dGeomGetCollideBits(geom_);
    const bool enabled = dGeomIsEnabled(geom_) != 0;
    // ODE requires a geometry inside a transform to belong to no body and no space. Detaching
    // keeps its world placement, which is read next.
    AttachToBody(nullptr);

    // The placement moves to the transform; the shape sits at its origin.
    const Vector3 position = ode::ToVector3(dGeomGetPosition(shape_));
    dQuaternion rotation;
    dGeomGetQuaternion(shape_, rotation);
    // Filtering and the enabled state pass to the transform, so the inner shape is opened fully
    // and cannot hold back a pair by itself.
    dGeomSetCategoryBits(shape_, ~0ul);
    dGeomSetCollideBits(shape_, ~0ul);
    dGeomEnable(shape_);
    if (dSpaceID space = dGeomGetSpace(shape_)) dSpaceRemove(space, shape_);

        // Geometry transforms are marked deprecated in favour of body offsets, which only work for
        // geometry attached to a body; an offset object here may have none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    dGeomID transform = dCreateGeomTransform(nullptr);
    GeometryAcquired();
    dGeomTransformSetInfo(transform, 1);  // contacts name the transform, not the shape
    dGeomTransformSetGeom(transform, shape_);
    dGeomTransformSetCleanup(transform, 1);  // the transform destroys the shape with itself
#pragma GCC diagnostic pop
    // The transform takes the world placement and the shape is reset inside it. A shape at (3, 0,
    // 0) becomes a transform at (3, 0, 0) holding a shape at (0, 0, 0), so nothing moves.
    dGeomSetPosition(transform, position.x, position.y, position.z);
    dGeomSetQuaternion(transform, rotation);
    dGeomSetPosition(shape_, 0, 0, 0);
    const dQuaternion identity = {1, 0, 0, 0};
    dGeomSetQuaternion(shape_, identity);

    dGeomID shape = shape_;
    // This must come before AttachToBody, which acts on geom_; otherwise the body would receive
    // the inner shape.
    geom_ = transform;
    AttachToBody(body);
    dGeomSetCategoryBits(transform, category);
    dGeomSetCollideBits(transform, collide);
    if (!enabled) dGeomDisable(transform);
    dGeomSetData(transform, this);
    // The shape has left its space and the transform was created outside any, so the world is told
    // last, when the transform is complete.
    if (world_) world_->GeomReplaced(this, shape, transform);
}

void PhysicsObject::SetOffset(const Vector3& offset) {
    // Tested before wrapping, so that a bad offset does not leave the object wrapped for nothing.
    if (!CheckVector(offset, "SetOffset")) return;
    WrapInTransform();
    // The wrap may have been refused, for a plane or during a collision pass. Without a transform
    // shape_ is the object's own geometry, and the next call would move the whole object.
    if (!(flags_ & kOffset)) return;
    dGeomSetPosition(shape_, offset.x, offset.y, offset.z);
    ShapeChanged();
}

void PhysicsObject::SetOffsetRotation(const Quaternion& q) {
    if (!IsUsableRotation(q)) {
        LogWarning("PhysicsObject: SetOffsetRotation refused (%g, %g, %g, %g): not a usable rotation", q.x,
                   q.y, q.z, q.w);
        return;
    }
    WrapInTransform();
    if (!(flags_ & kOffset)) return;
    Quaternion unit = q;
    unit.Normalize();
    dQuaternion oq;
    ode::FromQuaternion(unit, oq);
    dGeomSetQuaternion(shape_, oq);
    ShapeChanged();
}

Vector3 PhysicsObject::GetOffset() const {
    // kOffset stays set after the geometry is released, so the handle has to be tested as well.
    if (!(flags_ & kOffset) || !shape_) return {};
    return ode::ToVector3(dGeomGetPosition(shape_));
}

Quaternion PhysicsObject::GetOffsetRotation() const {
    if (!(flags_ & kOffset) || !shape_) return Quaternion::Identity;
    dQuaternion q;
    dGeomGetQuaternion(shape_, q);
    return ode::ToQuaternion(q);
}

// Spheres.

PhysicsSphere::PhysicsSphere(float radius) {
    // The library must be initialised and this thread prepared before the first geometry is
    // created; each shape's constructor therefore begins this way.
    PreparePhysicsThread();
    InitGeometry(dCreateSphere(nullptr, SizeOrMinimum(radius, "PhysicsSphere")), true);
}

void PhysicsSphere::SetRadius(float radius) {
    if (!shape_) return;
    if (!IsUsableSize(radius)) {
        LogWarning("PhysicsSphere: radius %g refused: not a finite number above 0", radius);
        return;
    }
    dGeomSphereSetRadius(shape_, radius);
    ShapeChanged();
}

float PhysicsSphere::GetRadius() const {
    return shape_ ? static_cast<float>(dGeomSphereGetRadius(shape_)) : 0.0f;
}

// Boxes.

PhysicsBox::PhysicsBox(const Vector3& halfExtents) {
    PreparePhysicsThread();
    const float x = SizeOrMinimum(halfExtents.x, "PhysicsBox");
    const float y = SizeOrMinimum(halfExtents.y, "PhysicsBox");
    const float z = SizeOrMinimum(halfExtents.z, "PhysicsBox");
    // The library takes full side lengths: half extents of (1, 2, 3) make sides of 2, 4 and 6.
    InitGeometry(dCreateBox(nullptr, 2.0 * x, 2.0 * y, 2.0 * z), true);
}

void PhysicsBox::SetHalfExtents(const Vector3& h) {
    if (!shape_) return;
    // One bad component refuses all three, so the box never mixes old and new sides.
    if (!IsUsableSize(h.x) || !IsUsableSize(h.y) || !IsUsableSize(h.z)) {
        LogWarning("PhysicsBox: half extents (%g, %g, %g) refused: not finite numbers above 0", h.x, h.y,
                   h.z);
        return;
    }
    dGeomBoxSetLengths(shape_, 2.0 * h.x, 2.0 * h.y, 2.0 * h.z);
    ShapeChanged();
}

Vector3 PhysicsBox::GetHalfExtents() const {
    if (!shape_) return {};
    dVector3 lengths;
    dGeomBoxGetLengths(shape_, lengths);
    return ode::ToVector3(lengths) * 0.5f;
}

void PhysicsBox::GetWireframe(Vector3 corners[8], int32_t indices[24]) const {
    // World rotation of the box: its rotation inside the transform, then the object's.
    Matrix4 objectRotation;
    GetRotationMatrix(&objectRotation);
    const Matrix4 offsetRotation = Matrix4::Rotation(GetOffsetRotation());
    // The offset rotation applies first and the object's second; swapping them would turn the box
    // about the wrong axes.
    const RotationRows r = Matrix4::MultiplyRotation(offsetRotation, objectRotation);
    const Vector3 centre = Vector3::TransformNormal(GetOffset(), objectRotation) + GetPosition();
    const Vector3 h = GetHalfExtents();
    // The rows of r are the box's axes in world space, so each product runs from the centre to the
    // middle of a face. Corner 6, with all signs positive, is centre + x + y + z.
    const Vector3 x = r.Row(0) * h.x, y = r.Row(1) * h.y, z = r.Row(2) * h.z;
    // The order must match the corner numbers used by kEdges, or the edges would join the wrong
    // corners.
    static const float kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        corners[i] = centre + x * kSigns[i][0] + y * kSigns[i][1] + z * kSigns[i][2];
    for (int i = 0; i < 24; ++i)
        indices[i] = BoundingBox::kEdges[i];
}

// Rays.

PhysicsRay::PhysicsRay(float length) {
    PreparePhysicsThread();
    InitGeometry(dCreateRay(nullptr, SizeOrMinimum(length, "PhysicsRay")), true);
}

void PhysicsRay::SetLength(float length) {
    if (!shape_) return;
    if (!IsUsableSize(length)) {
        LogWarning("PhysicsRay: length %g refused: not a finite number above 0", length);
        return;
    }
    dGeomRaySetLength(shape_, length);
    ShapeChanged();
}

float PhysicsRay::GetLength() const {
    return shape_ ? static_cast<float>(dGeomRayGetLength(shape_)) : 0.0f;
}

void PhysicsRay::SetParams(bool backfaceCull, bool firstContact) {
    if (!shape_) return;
    // Neither setting alters the ray's extent, so the bounds need no refresh.
    dGeomRaySetBackfaceCull(shape_, backfaceCull ? 1 : 0);
    dGeomRaySetFirstContact(shape_, firstContact ? 1 : 0);
}

void PhysicsRay::Set(const Vector3& origin, const Vector3& direction) {
    if (!shape_ || !CheckVector(origin, "PhysicsRay::Set") || !CheckVector(direction, "PhysicsRay::Set"))
        return;
    // The test is on the squared length, so a direction shorter than about 0.000001 counts as
    // zero. A longer one sets only where the ray points; its reach stays with SetLength.
    if (!(direction.LengthSquared() > 1e-12f)) {
        LogWarning("PhysicsRay: a zero direction was refused");
        return;
    }
    // On a wrapped ray, origin and direction are relative to the transform and replace the offset
    // held there. Get reads them back in the same frame.
    dGeomRaySet(shape_, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
    ShapeChanged();
}

void PhysicsRay::Get(Vector3* origin, Vector3* direction) const {
    if (!shape_) {
        *origin = *direction = Vector3();
        return;
    }
    dVector3 o, d;
    dGeomRayGet(shape_, o, d);
    *origin = ode::ToVector3(o);
    *direction = ode::ToVector3(d);
}

// Planes.

namespace {

// The normal need not be of unit length, only long enough to be scaled: (0, 2, 0, 4) passes and
// the library keeps it as (0, 1, 0, 2).
bool IsUsablePlane(float a, float b, float c, float d) {
    const Vector3 n(a, b, c);
    return IsFinite(n) && std::isfinite(d) && n.LengthSquared() > 1e-12f;
}

}  // namespace

PhysicsPlane::PhysicsPlane(float a, float b, float c, float d) {
    PreparePhysicsThread();
    if (!IsUsablePlane(a, b, c, d)) {
        LogWarning("PhysicsPlane: plane (%g, %g, %g, %g) refused: no usable normal; using y = 0", a, b, c, d);
        // The whole plane is replaced, distance included: (0, 0, 0, 5) becomes y = 0, not y = 5.
        a = c = d = 0.0f;
        b = 1.0f;
    }
    InitGeometry(dCreatePlane(nullptr, a, b, c, d), false);
}

void PhysicsPlane::SetParams(float a, float b, float c, float d) {
    if (!shape_) return;
    if (!IsUsablePlane(a, b, c, d)) {
        LogWarning("PhysicsPlane: plane (%g, %g, %g, %g) refused: no usable normal", a, b, c, d);
        return;
    }
    // ShapeChanged is not called, since it returns at once for geometry that is not placeable.
    dGeomPlaneSetParams(shape_, a, b, c, d);
}

void PhysicsPlane::GetParams(float out[4]) const {
    dVector4 p = {0, 1, 0, 0};
    if (shape_) dGeomPlaneGetParams(shape_, p);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(p[i]);
}

}  // namespace zr
