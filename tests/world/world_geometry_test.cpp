// The world's collision geometry: triangle owners, the catch plane and the debug drawing.
#include <gtest/gtest.h>

#include "core/math/camera/camera.h"
#include "devices/video/video_device.h"
#include "tests/world/world_fixtures.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

// A video device that records the debug drawing.
class DrawRecorder : public VideoDevice {
public:
    bool Reset(WindowBase*, int32_t, int32_t, int32_t, std::vector<Texture*>*) override { return true; }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
    // Takes the first three positions of a call as one triangle. The colour goes in at the same
    // index, so triangles[i] and triangleColours[i] belong together.
    void DrawUser(const Vector3* positions, ElementRange range, const ColorF& colour, int32_t kind) override {
        triangles.push_back({positions[0], positions[1], positions[2]});
        triangleColours.push_back(colour);
        EXPECT_EQ(kind, kTriangleList);
    }
    // Copies the arrays, so a test can read them after the call has returned. Each call replaces
    // the previous lists, while lineDraws keeps counting across calls.
    void DrawIndexedUser(const uint16_t* indices, ElementRange indexRange, const Vector3* positions,
                         ElementRange vertexRange, const ColorF& colour, int32_t kind) override {
        lineIndices.assign(indices, indices + indexRange.count);
        lineVertices.assign(positions, positions + vertexRange.count);
        lineColour = colour;
        EXPECT_EQ(kind, kLineList);
        ++lineDraws;
    }

    std::vector<std::array<Vector3, 3>> triangles;
    std::vector<ColorF> triangleColours;
    std::vector<uint16_t> lineIndices;
    std::vector<Vector3> lineVertices;
    ColorF lineColour;
    int32_t lineDraws = 0;
};

// Loads a world of three triangles, two of floor and one out of sight, before each test body. The
// tests therefore start with a loaded geometry and with both debug switches off.
class WorldGeometryTest : public WorldFixture {
protected:
    WorldGeometryTest() {
        WorldFileBytes f;
        f.Floor(100.0f);
        // A third triangle far behind the camera.
        const int32_t b = static_cast<int32_t>(f.vertices.size());
        // The floor has already added vertices 0 to 3, so b is 4 and the new triangle uses 4, 5
        // and 6. Taking b after this insert would point past the end.
        f.vertices.insert(f.vertices.end(), {{0, 0, 5000}, {10, 0, 5000}, {0, 10, 5000}});
        f.triangles.push_back({b, b + 1, b + 2});
        // One node in each network is enough here: the respawn tests need the road networks to be
        // present, not any particular layout.
        f.race.resize(1);
        f.traffic.resize(1);
        WriteWorld(f);
        MakeWorld();
        LoadAll();
        geometry = world->GetCollisionGeometry();
        // The switches belong to the class, not to one geometry, so a value set by one test would
        // still be there in the next. They are cleared both before and after each test.
        zrWorldGeometry::ShowCollision() = false;
        zrWorldGeometry::ShowCollisionFaces() = false;
    }
    ~WorldGeometryTest() override {
        zrWorldGeometry::ShowCollision() = false;
        zrWorldGeometry::ShowCollisionFaces() = false;
    }

    // Steps the world for the given seconds.
    void Run(float seconds) {
        // Uses fixed steps of 1/75 second, so 3 seconds are about 225 steps. The float sum may be
        // off by a step, which the tolerances of the callers absorb.
        for (float t = 0.0f; t < seconds; t += 1.0f / 75.0f)
            world->Step(1.0f / 75.0f);
    }

    // Borrowed, not owned: the geometry goes with the registry, so this pointer must not be used
    // after a test resets the registry.
    zrWorldGeometry* geometry = nullptr;
};

// Only triangle 1 is given an owner. A triangle without one, and any index outside the array,
// answers the geometry itself, so a caller gets a surface in each of these cases.
TEST_F(WorldGeometryTest, SurfaceIsTheTrianglesOwnerOrTheGeometry) {
    auto* owner = new StepRecorder(nullptr);
    session.registry->AddToSceneNewId(owner);
    geometry->SetTriangleOwners(1, 1, owner);
    EXPECT_EQ(geometry->GetSurface(1), owner);
    EXPECT_EQ(geometry->GetSurface(0), geometry);
    EXPECT_EQ(geometry->GetSurface(-1), geometry);
    EXPECT_EQ(geometry->GetSurface(3), geometry);  // the triangle count
    // An index of 1073741824 lies far past the three triangles, so an unchecked array read would
    // go well outside the array.
    EXPECT_EQ(geometry->GetSurface(1 << 30), geometry);
}

TEST_F(WorldGeometryTest, PhysicsSettingsOfMeshAndPlane) {
    // The mesh has a category but no collide bits of its own, so a contact with it depends on the
    // other object naming category 0x1.
    EXPECT_EQ(geometry->GetCategoryBits(), 0x1u);
    EXPECT_EQ(geometry->GetCollideBits(), 0x0u);
    PhysicsPlane& plane = geometry->GetCatchPlane();
    EXPECT_EQ(plane.GetCategoryBits(), 0x10u);
    // 0x1E00 sets bits 9 to 12, so the plane names four categories, whereas the mesh names none.
    EXPECT_EQ(plane.GetCollideBits(), 0x1E00u);
    EXPECT_TRUE(plane.HasFlag(PhysicsObject::kActive));
    float params[4];
    plane.GetParams(params);
    // The normal points up with length 1, so the last parameter is directly the height of the
    // plane: y = -360.
    EXPECT_EQ(params[1], 1.0f);
    EXPECT_EQ(params[3], -360.0f);
    // The qualified call asks for the owner kept by the physics object, which is the geometry the
    // plane belongs to.
    EXPECT_EQ(plane.PhysicsObject::GetOwner(), geometry);
    // Its class table: render, external damage and collision.
    EXPECT_EQ(zrWorldGeometry::ClassMessageMap().Count(), 3);
}

// Three of the objects start 500 units out, past the floor's edge at 100, and so reach the plane.
// The fourth drops onto the floor as the counterexample.
TEST_F(WorldGeometryTest, ACarOnTheCatchPlaneAsksForARespawnUnlessItIsTraffic) {
    PhysicsWorld* physics = &world->GetPhysicsWorld();
    // Dropped off the floor just above the catch plane (a long fall bounces for a while).
    auto* player = new TestCar(physics, {500, -340, 0});
    auto* traffic = new TestCar(physics, {-500, -340, 0});
    // This flag is what sets the traffic car apart from the player's: both fall from the same
    // height and land the same way, but only the player's car asks for a respawn.
    traffic->trafficFlag = 1;
    auto* box = new TestBox(physics, {0, -340, 500});
    auto* onRoad = new TestCar(physics, {0, 20, 0});
    for (Entity* e : std::vector<Entity*>{player, traffic, box, onRoad})
        session.registry->AddToSceneNewId(e);
    Run(3.0f);
    // A car comes to rest with its position 7 above what it stands on: -353 on the plane, and 7 on
    // the floor at height 0.
    EXPECT_NEAR(player->GetPosition().y, -360.0f + 7.0f, 1.0f);
    EXPECT_GT(player->respawnRequests, 0);
    EXPECT_NEAR(traffic->GetPosition().y, -360.0f + 7.0f, 1.0f);
    EXPECT_EQ(traffic->respawnRequests, 0);
    // Other objects land on the plane too (the box collides with category 0x10) and nothing
    // happens; a car on the road is not respawned.
    EXPECT_NEAR(box->body.GetPosition().y, -355.0f, 1.0f);
    EXPECT_EQ(onRoad->respawnRequests, 0);
    EXPECT_NEAR(onRoad->GetPosition().y, 7.0f, 1.0f);
}

TEST_F(WorldGeometryTest, WithoutRoadNetworksNoCarIsRespawned) {
    // Taking the networks away after loading leaves the catch plane in place. The car still lands
    // at -353, so it is the respawn that depends on the networks, not the contact.
    game.networks.reset();
    auto* player = new TestCar(&world->GetPhysicsWorld(), {500, -340, 0});
    session.registry->AddToSceneNewId(player);
    Run(3.0f);
    EXPECT_NEAR(player->GetPosition().y, -353.0f, 1.0f);
    EXPECT_EQ(player->respawnRequests, 0);
}

// Both switches are on for the whole first part, so the pass number alone decides whether anything
// is drawn. Passes 19 and 21 are the direct neighbours of 20.
TEST_F(WorldGeometryTest, CollisionIsDrawnOnlyInPassTwentyWhenSwitchedOn) {
    DrawRecorder video;
    game.video = &video;
    zrCamera camera;
    camera.SetPosition({0, 50, 200});
    camera.SetFarPlane(1000.0f);
    camera.UpdateMatrices();
    zrWorldGeometry::ShowCollision() = true;
    zrWorldGeometry::ShowCollisionFaces() = true;
    for (int32_t pass : {0, 19, 21, 30}) {
        zrRender r(&camera, pass);
        geometry->HandleMessage(msg::zrRender, &r, sizeof(r), 0);
    }
    EXPECT_TRUE(video.triangles.empty());
    EXPECT_EQ(video.lineDraws, 0);

    zrRender r(&camera, 20);
    geometry->HandleMessage(msg::zrRender, &r, sizeof(r), 0);
    // The two floor triangles are in view, the third lies behind the camera.
    ASSERT_EQ(video.triangles.size(), 2u);
    // The floor faces up: normal (0, 1, 0) is drawn as (0.5, 1, 0.5).
    EXPECT_FLOAT_EQ(video.triangleColours[0].r, 0.5f);
    EXPECT_FLOAT_EQ(video.triangleColours[0].g, 1.0f);
    EXPECT_EQ(video.lineDraws, 1);
    // The outlines do not share vertices: two triangles give 2 x 3 = 6, although the floor itself
    // has only 4. Each triangle adds three edges of two indices, 12 in all, and everything goes
    // out in one draw.
    EXPECT_EQ(video.lineVertices.size(), 6u);
    EXPECT_EQ(video.lineIndices, (std::vector<uint16_t>{0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3}));
    EXPECT_EQ(video.lineColour.r, 1.0f);

    // Lines alone.
    video.triangles.clear();
    zrWorldGeometry::ShowCollisionFaces() = false;
    geometry->HandleMessage(msg::zrRender, &r, sizeof(r), 0);
    EXPECT_TRUE(video.triangles.empty());
    // The counter is not cleared between the two parts, so 2 means that this message added one
    // more line draw.
    EXPECT_EQ(video.lineDraws, 2);
    // The recorder is a local variable, so the game must let go of it before it is destroyed.
    game.video = nullptr;
}

TEST_F(WorldGeometryTest, ShowCollisionTogglesAndLogsTheCounts) {
    EXPECT_TRUE(game.commands.RunCommand(u"SHOWCOLLISION", u""));
    EXPECT_TRUE(zrWorldGeometry::ShowCollision());
    // The floor's 4 vertices and 2 triangles plus the extra triangle's 3 vertices make 7 and 3.
    EXPECT_TRUE(log.Contains("VertexCount = 7"));
    EXPECT_TRUE(log.Contains("TriangleCount = 3"));
    // Clearing the log here makes the next check prove that switching off logs the counts too,
    // instead of finding the earlier line again.
    log.Clear();
    EXPECT_TRUE(game.commands.RunCommand(u"SHOWCOLLISION", u""));
    EXPECT_FALSE(zrWorldGeometry::ShowCollision());
    EXPECT_TRUE(log.Contains("TriangleCount = 3"));
    EXPECT_TRUE(game.commands.RunCommand(u"SHOWCOLLISIONFACES", u""));
    EXPECT_TRUE(zrWorldGeometry::ShowCollisionFaces());
    // The commands leave with the geometry.
    session.registry.reset();
    EXPECT_FALSE(game.commands.RunCommand(u"SHOWCOLLISION", u""));
}

}  // namespace
}  // namespace zr::test
