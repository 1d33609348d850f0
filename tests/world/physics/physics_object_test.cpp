/*
 * Tests the collision objects (sphere, box, ray, plane and triangle mesh) through their wrappers
 * and through the ODE geometry beneath. An object starts with its own geometry and no space;
 * AddToWorld puts it into the world's space, and the first offset wraps the shape in a transform
 * that takes its place there. The tests follow placement, bits, flags and bounds through these
 * changes. The later ones cover sizes and meshes built from unusable data, which must be logged
 * and must not give contacts.
 */
#include "world/physics/physics_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "physics_fixtures.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::kStep;
using PhysicsObjectTest = test::WorldFixture;

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Counts the space's geometries whose user data points back at the object. After an offset both a
// shape and a transform exist, and a count of 2 would mean that both were left in the space and
// the object could be hit twice.
int GeomsOfObjectInSpace(dSpaceID space, const PhysicsObject& object) {
    int n = 0;
    for (int i = 0; i < dSpaceGetNumGeoms(space); ++i)
        if (dGeomGetData(dSpaceGetGeom(space, i)) == &object) ++n;
    return n;
}

// The default GetSurface ignores the triangle number and gives the owner, even for -1; meshes with
// separate surfaces override it.
TEST_F(PhysicsObjectTest, NewObjectIsClearAndAnswersItsOwnerForEveryTriangle) {
    PhysicsSphere sphere(1.0f);
    EXPECT_EQ(sphere.GetWorld(), nullptr);
    EXPECT_EQ(sphere.GetOwner(), nullptr);
    EXPECT_EQ(sphere.GetFlags(), 0);
    EXPECT_EQ(dGeomGetData(sphere.GetGeom()), &sphere);
    EXPECT_EQ(dGeomGetSpace(sphere.GetGeom()), nullptr);
    test::Recorder owner;
    sphere.SetOwner(&owner);
    EXPECT_EQ(sphere.GetSurface(-1), &owner);
    EXPECT_EQ(sphere.GetSurface(7), &owner);
}

TEST_F(PhysicsObjectTest, PlacementUsesTheEngineConventions) {
    PhysicsBox box({1, 2, 3});
    const Quaternion q = Quaternion::FromAxisAngle(Vector3(0, 1, 1).Normalized(), 1.1f);
    box.SetPosition({1, 2, 3});
    box.SetOrientation(q);
    ExpectNear(box.GetPosition(), {1, 2, 3});
    EXPECT_NEAR(std::fabs(Quaternion::Dot(box.GetOrientation(), q)), 1.0f, 1e-5f);
    Matrix4 m;
    box.GetWorldMatrix(&m);
    const Matrix4 r = Matrix4::Rotation(q);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.m[i][j], r.m[i][j], 1e-5f);
    // The translation is held in row 3, in line with the axes being rows 0 to 2.
    ExpectNear(m.GetTranslation(), {1, 2, 3});
    EXPECT_EQ(m.m[3][3], 1.0f);

    Matrix4 placed = Matrix4::Rotation(Quaternion::FromAxisAngle(Vector3::UnitX, 0.5f));
    placed.SetTranslation({-4, 0, 9});
    box.SetWorldMatrix(placed);
    box.GetWorldMatrix(&m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], placed.m[i][j], 1e-5f);
}

TEST_F(PhysicsObjectTest, BitsBoundsAndEnabledState) {
    PhysicsBox box({1, 2, 3});
    box.SetPosition({10, 0, 0});
    box.SetCategoryBits(0x200);
    box.SetCollideBits(0x1);
    EXPECT_EQ(box.GetCategoryBits(), 0x200u);
    EXPECT_EQ(box.GetCollideBits(), 0x1u);
    const BoundingBox bounds = box.GetBounds();
    ExpectNear(bounds.centre, {10, 0, 0});
    ExpectNear(bounds.halfExtents, {1, 2, 3});
    EXPECT_TRUE(box.IsEnabled());
    box.Disable();
    EXPECT_FALSE(box.IsEnabled());
    box.Enable();
    EXPECT_TRUE(box.IsEnabled());

    PhysicsPlane plane(0, 1, 0, 2);
    const BoundingBox unbounded = plane.GetBounds();
    EXPECT_TRUE(std::isinf(unbounded.halfExtents.x));
    // A plane reaches from minus to plus infinity in x, and the midpoint of those would be NaN, so
    // the centre has to be given as 0.
    EXPECT_EQ(unbounded.centre.x, 0.0f);
}

// Ghost, active and always-collide belong to the caller. In-space and offset record what
// AddToWorld and SetOffset have done, so setting them by hand is refused, with one log line each
// and the other flags untouched.
TEST_F(PhysicsObjectTest, OnlyTheOwnersFlagsCanBeSet) {
    PhysicsSphere sphere(1.0f);
    sphere.SetFlag(PhysicsObject::kGhost, true);
    sphere.SetFlag(PhysicsObject::kActive, true);
    sphere.SetFlag(PhysicsObject::kAlwaysCollide, true);
    EXPECT_EQ(sphere.GetFlags(), 0x2 | 0x20 | 0x8);
    sphere.SetFlag(PhysicsObject::kGhost, false);
    EXPECT_EQ(sphere.GetFlags(), 0x20 | 0x8);
    test::LogCapture log;
    sphere.SetFlag(PhysicsObject::kInSpace, true);
    sphere.SetFlag(PhysicsObject::kOffset, true);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(sphere.GetFlags(), 0x20 | 0x8);
}

// Reading the offset of an object that has none answers with neutral values and does not wrap the
// shape as a side effect.
TEST_F(PhysicsObjectTest, OffsetRotationOfAnObjectNeverOffsetIsTheIdentity) {
    PhysicsBox box({1, 1, 1});
    EXPECT_EQ(box.GetOffsetRotation(), Quaternion::Identity);
    EXPECT_EQ(box.GetOffset(), Vector3());
    EXPECT_FALSE(box.HasFlag(PhysicsObject::kOffset));
}

TEST_F(PhysicsObjectTest, OffsettingKeepsBodyBitsEnabledStateAndOneGeometryInTheSpace) {
    PhysicsBody body(&world);
    body.SetPosition({0, 5, 0});
    PhysicsBox box({1, 1, 1});
    body.SetListener(&box);
    box.SetCategoryBits(0x200);
    box.SetCollideBits(0x1);
    // Disabled before the offset so that the state has to be carried to the new transform; a new
    // ODE geometry starts out enabled.
    box.Disable();
    box.AddToWorld(&world);
    ASSERT_EQ(GeomsOfObjectInSpace(world.GetSpace(), box), 1);
    dGeomID shape = box.GetGeom();

    box.SetOffset({0, -1, 0});
    EXPECT_TRUE(box.HasFlag(PhysicsObject::kOffset));
    // GetGeom now gives the transform, which holds the body, the bits and the place in the space,
    // while GetShape still gives the inner shape. Code that needs the real box or sphere must ask
    // for the shape.
    EXPECT_NE(box.GetGeom(), shape);
    EXPECT_EQ(box.GetShape(), shape);
    EXPECT_EQ(box.GetBody(), &body);
    EXPECT_EQ(box.GetCategoryBits(), 0x200u);
    EXPECT_EQ(box.GetCollideBits(), 0x1u);
    EXPECT_FALSE(box.IsEnabled());
    EXPECT_EQ(GeomsOfObjectInSpace(world.GetSpace(), box), 1);
    EXPECT_EQ(dGeomGetSpace(box.GetGeom()), world.GetSpace());
    EXPECT_EQ(dGeomGetSpace(shape), nullptr);
    ExpectNear(box.GetOffset(), {0, -1, 0});
    // GetPosition ignores the offset and stays at the body's y = 5; the bounds include it and
    // centre on 5 - 1 = 4.
    ExpectNear(box.GetPosition(), {0, 5, 0});
    box.Enable();
    ExpectNear(box.GetBounds().centre, {0, 4, 0});

    // A second offset moves the shape inside the same transform.
    dGeomID transform = box.GetGeom();
    box.SetOffset({0, -2, 0});
    // The transform is made once. A later offset replaces the old one instead of adding to it: 5 -
    // 2 = 3.
    EXPECT_EQ(box.GetGeom(), transform);
    ExpectNear(box.GetBounds().centre, {0, 3, 0});
}

// With no body to supply it, the placement has to move from the shape to the transform. Left on
// both it would apply twice, and lost it would put the box at the origin. The turn makes the half
// extents differ from {1, 2, 3}, so a dropped rotation shows too.
TEST_F(PhysicsObjectTest, OffsettingWithoutABodyKeepsTheWorldPlacement) {
    PhysicsBox box({1, 2, 3});
    const Quaternion q = Quaternion::FromAxisAngle(Vector3::UnitY, 0.7f);
    box.SetPosition({4, 0, 0});
    box.SetOrientation(q);
    const BoundingBox before = box.GetBounds();
    box.WrapInTransform();
    ExpectNear(box.GetPosition(), {4, 0, 0});
    ExpectNear(box.GetBounds().centre, before.centre);
    ExpectNear(box.GetBounds().halfExtents, before.halfExtents);
}

// The object joins a world that has no space yet and then swaps its geometry while waiting. What
// ends up in the space must be the new transform, not the bare sphere known when it was added.
TEST_F(PhysicsObjectTest, OffsetAddedBeforeTheSpaceExistsEndsUpInItOnce) {
    PhysicsWorld late;
    PhysicsSphere sphere(1.0f);
    sphere.AddToWorld(&late);
    sphere.SetOffset({1, 0, 0});
    late.CreateSpace();
    late.Collide();
    EXPECT_EQ(GeomsOfObjectInSpace(late.GetSpace(), sphere), 1);
    EXPECT_EQ(dGeomGetSpace(sphere.GetGeom()), late.GetSpace());
}

TEST_F(PhysicsObjectTest, WireframeCorners) {
    PhysicsBox box({1, 2, 3});
    Vector3 corners[8];
    int32_t indices[24];
    box.GetWireframe(corners, indices);
    ExpectNear(corners[0], {-1, -2, -3});
    ExpectNear(corners[6], {1, 2, 3});
    ExpectNear(corners[1], {1, -2, -3});
    ExpectNear(corners[7], {-1, 2, 3});
    // Twelve edges as index pairs: four round the face 0-1-5-4, four round the opposite face
    // 3-2-6-7, and four joining the two. Drawing code depends on this corner order.
    const int32_t expected[24] = {0, 1, 1, 5, 5, 4, 4, 0, 3, 2, 2, 6, 6, 7, 7, 3, 3, 0, 2, 1, 6, 5, 7, 4};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(indices[i], expected[i]);
}

// The corners of a turned box with a turned offset span exactly the bounds the collision code
// computes for it.
TEST_F(PhysicsObjectTest, WireframeOfAnOffsetTurnedBoxMatchesItsBounds) {
    // Both rotations are about slanted axes, so mixing up the order of offset and placement would
    // move the corners.
    PhysicsBox box({1, 2, 3});
    box.SetPosition({5, -1, 2});
    box.SetOrientation(Quaternion::FromAxisAngle(Vector3(1, 1, 0).Normalized(), 0.6f));
    box.SetOffset({0.5f, 1, -2});
    box.SetOffsetRotation(Quaternion::FromAxisAngle(Vector3(0, 1, 2).Normalized(), 1.3f));
    Vector3 corners[8];
    int32_t indices[24];
    box.GetWireframe(corners, indices);
    // Starts from a real corner instead of zero, which might lie outside the box and widen the
    // result.
    Vector3 lo = corners[0], hi = corners[0];
    for (const Vector3& c : corners) {
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    const BoundingBox bounds = box.GetBounds();
    ExpectNear(lo, bounds.Min(), 1e-4f);
    ExpectNear(hi, bounds.Max(), 1e-4f);
}

TEST_F(PhysicsObjectTest, PlaneCannotBePlacedAndSaysSo) {
    // The normal is scaled to unit length and the distance with it: (0, 2, 0, 4) becomes (0, 1, 0,
    // 2), the same plane.
    PhysicsPlane plane(0, 2, 0, 4);
    float p[4];
    plane.GetParams(p);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    EXPECT_FLOAT_EQ(p[3], 2.0f);
    PhysicsBody body(&world);
    test::LogCapture log;
    plane.SetPosition({1, 1, 1});
    // Refused although the identity would change nothing: ODE planes have no placement at all, so
    // the kind of call is turned down, not its value.
    plane.SetOrientation(Quaternion::Identity);
    plane.AttachToBody(&body);
    plane.SetOffset({1, 0, 0});
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(plane.GetBody(), nullptr);
    EXPECT_EQ(plane.GetPosition(), Vector3());
    EXPECT_FALSE(plane.HasFlag(PhysicsObject::kOffset));
}

TEST_F(PhysicsObjectTest, ShapeSizes) {
    PhysicsSphere sphere(2.0f);
    EXPECT_FLOAT_EQ(sphere.GetRadius(), 2.0f);
    sphere.SetLength(3.0f);  // sensing spheres size themselves as rays do
    EXPECT_FLOAT_EQ(sphere.GetLength(), 3.0f);
    PhysicsBox box({1, 2, 3});
    box.SetHalfExtents({4, 5, 6});
    EXPECT_EQ(box.GetHalfExtents(), Vector3(4, 5, 6));
    PhysicsRay ray(10.0f);
    EXPECT_FLOAT_EQ(ray.GetLength(), 10.0f);
    ray.SetLength(20.0f);
    EXPECT_FLOAT_EQ(ray.GetLength(), 20.0f);
    ray.Set({1, 2, 3}, {0, -2, 0});
    Vector3 origin, direction;
    ray.Get(&origin, &direction);
    EXPECT_EQ(origin, Vector3(1, 2, 3));
    // Set normalises the direction, so its length says nothing about the ray's reach, which
    // SetLength governs.
    EXPECT_EQ(direction, Vector3(0, -1, 0));
    // The two calls pass opposite arguments, so both ODE flags are seen in both states.
    ray.SetParams(true, false);
    EXPECT_EQ(dGeomRayGetFirstContact(ray.GetShape()), 0);
    EXPECT_EQ(dGeomRayGetBackfaceCull(ray.GetShape()), 1);
    ray.SetParams(false, true);
    EXPECT_EQ(dGeomRayGetFirstContact(ray.GetShape()), 1);
    EXPECT_EQ(dGeomRayGetBackfaceCull(ray.GetShape()), 0);
}

// Sizes from data that are zero, negative or not numbers: refused with a log line; a new shape
// takes the smallest size, an existing one keeps its own.
TEST_F(PhysicsObjectTest, UnusableSizesAreRefusedWithALogLine) {
    const float nan = std::nanf("");
    for (float bad : {0.0f, -1.0f, nan, INFINITY}) {
        SCOPED_TRACE(bad);
        test::LogCapture log;
        PhysicsSphere sphere(bad);
        EXPECT_FLOAT_EQ(sphere.GetRadius(), kMinimumSize);
        PhysicsBox box({1, bad, 1});
        // Only the bad side is replaced on construction; the good ones are kept.
        EXPECT_EQ(box.GetHalfExtents(), Vector3(1, kMinimumSize, 1));
        PhysicsRay ray(bad);
        EXPECT_FLOAT_EQ(ray.GetLength(), kMinimumSize);
        EXPECT_EQ(log.Lines().size(), 3u);
        log.Clear();
        sphere.SetRadius(2.0f);
        sphere.SetRadius(bad);
        EXPECT_FLOAT_EQ(sphere.GetRadius(), 2.0f);
        // A setter refuses the whole vector: y stays at the minimum instead of becoming the valid
        // 1 passed here.
        box.SetHalfExtents({bad, 1, 1});
        EXPECT_EQ(box.GetHalfExtents(), Vector3(1, kMinimumSize, 1));
        ray.SetLength(bad);
        EXPECT_EQ(log.Lines().size(), 3u);
    }
    test::LogCapture log;
    PhysicsRay ray(1.0f);
    ray.Set({0, 0, 0}, {0, 0, 0});
    PhysicsPlane plane(0, 0, 0, 1);
    PhysicsBox box({1, 1, 1});
    box.SetPosition({nan, 0, 0});
    box.SetOrientation({0, 0, 0, 0});
    // One line each for the ray without direction, the plane without normal, the NaN position and
    // the zero quaternion.
    EXPECT_EQ(log.Lines().size(), 4u);
    float p[4];
    plane.GetParams(p);
    // A plane built with a zero normal falls back to one facing up Y.
    EXPECT_EQ(p[1], 1.0f);
}

// The creator holds the first reference and each mesh adds one that it gives back in its
// destructor, so the data outlives the meshes until the creator calls Release. A mesh made without
// data holds the one reference to its own.
TEST(PhysicsTriMeshData, ReferencesOfLoaderAndMeshObjects) {
    TriMeshData* data = new TriMeshData();
    EXPECT_EQ(data->GetRefCount(), 1);
    {
        PhysicsTriMesh mesh(data);
        EXPECT_EQ(data->GetRefCount(), 2);
        EXPECT_EQ(mesh.GetData(), data);
        PhysicsTriMesh second(data);
        EXPECT_EQ(data->GetRefCount(), 3);
    }
    EXPECT_EQ(data->GetRefCount(), 1);
    data->Release();

    PhysicsTriMesh own;
    EXPECT_EQ(own.GetData()->GetRefCount(), 1);
}

TEST_F(PhysicsObjectTest, RebuiltMeshInTheSpaceGetsNewBounds) {
    PhysicsTriMesh mesh;
    test::FillFloor(mesh.GetVertices(), mesh.GetTriangles(), 5.0f);
    mesh.Build();
    mesh.AddToWorld(&world);
    world.CleanSpace();
    EXPECT_NEAR(mesh.GetBounds().halfExtents.x, 5.0f, 1e-3f);
    test::FillFloor(mesh.GetVertices(), mesh.GetTriangles(), 20.0f);
    mesh.Build();
    // The space works from stored bounds, so Build on a mesh already inside it has to mark them
    // out of date; the grown size shows that it did.
    world.CleanSpace();
    EXPECT_NEAR(mesh.GetBounds().halfExtents.x, 20.0f, 1e-3f);
    // A box far out on the grown floor is found by the collision pass.
    test::DynamicBox box(world, {15, 0.45f, 15});
    world.Collide();
    EXPECT_GT(world.GetContactCount(), 0);
}

TEST(PhysicsTriMeshData, BrokenMeshesAreLoggedAndTouchNothing) {
    PhysicsWorld world;
    world.CreateSpace();
    // The probe reaches 0.3 below y = 0 at the origin, where the test triangles lie, so one
    // wrongly accepted would give a contact.
    PhysicsSphere probe(0.5f);
    probe.SetPosition({0, 0.2f, 0});

    struct Case {
        const char* name;
        std::vector<Vector3> vertices;
        std::vector<TriMeshTriangle> triangles;
        // The count of triangles Build turns down, separate from whether it logs: a mesh with
        // vertices but no triangles logs with 0 refused, and one without area is accepted in
        // silence but still gives no contact.
        int32_t refused;
        bool logs;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"empty", {}, {}, 0, false},
        {"no triangles", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {}, 0, true},
        {"no vertices", {}, {{{0, 1, 2}}}, 1, true},
        {"index past the end", {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}}, {{{0, 2, 7}}}, 1, true},
        {"negative index", {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}}, {{{0, -2, 1}}}, 1, true},
        {"vertex not a number", {{-5, 0, -5}, {nan, 0, -5}, {5, 0, 5}}, {{{0, 2, 1}}}, 1, true},
        {"no area", {{-5, 0, 0}, {0, 0, 0}, {5, 0, 0}}, {{{0, 1, 2}}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log(1);
        PhysicsTriMesh mesh;
        mesh.GetVertices() = c.vertices;
        mesh.GetTriangles() = c.triangles;
        EXPECT_EQ(mesh.Build(), c.refused);
        EXPECT_EQ(!log.Lines().empty(), c.logs);
        // Refused triangles stay in the list, so the numbering of the others holds.
        EXPECT_EQ(mesh.GetTriangles().size(), c.triangles.size());
        EXPECT_FALSE(PhysicsWorld::CollideWith(nullptr, &mesh, &probe));
    }
}

TEST(PhysicsTriMeshData, GoodTrianglesOfAPartlyBrokenMeshKeepTheirIndices) {
    test::LogCapture log;
    // Index 99 is past the floor's four vertices. Being in front, the broken triangle would shift
    // the others' numbers if Build removed it, and contacts would then reach the wrong surface.
    test::SurfaceMesh mesh(5.0f, {TriMeshTriangle{{0, 1, 99}}});
    EXPECT_EQ(mesh.refused, 1);
    EXPECT_TRUE(log.Contains("triangle 0 (0, 1, 99)"));
    PhysicsSphere probe(0.5f);
    probe.SetPosition({2, 0.2f, -2});  // over the floor's first triangle, now index 1
    EXPECT_TRUE(PhysicsWorld::CollideWith(nullptr, &mesh, &probe));
    EXPECT_TRUE(mesh.surfaces[0].contacts.empty());
    EXPECT_FALSE(mesh.surfaces[1].contacts.empty());
    // The probe's centre is 4 / √2, about 2.8, from the diagonal x = z, far more than its radius
    // of 0.5, so it cannot touch the second floor triangle.
    EXPECT_TRUE(mesh.surfaces[2].contacts.empty());
}

}  // namespace
}  // namespace zr
