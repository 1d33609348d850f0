// Collision walls, contact surfaces and track arrows.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/video/shader_params.h"
#include "tests/world/world_fixtures.h"
#include "world/map_cache_loader.h"
#include "world/objects/track_objects.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

// Leaves accept at the payload's default; a test that needs to see it written presets it.
TriangleContactPayload Contact(PhysicsObject* other, Entity* otherSurface) {
    TriangleContactPayload p;
    p.other = other;
    p.otherSurface = otherSurface;
    return p;
}

// Returns -999 for a missing parameter, a value no test expects, so a lookup failure shows up as a
// mismatch. The bytes of the stored scalar are copied into a float, which avoids reading it
// through a pointer of another type.
float ScalarOf(const ShaderParams& holder, int32_t id) {
    const ShaderParam* p = holder.FindParam(id);
    if (!p) return -999.0f;
    float f;
    std::memcpy(&f, &p->scalar, 4);
    return f;
}

// ---- walls -----------------------------------------------------------------------------------------

TEST(CollisionWallTest, WhoMeetsTheWall) {
    PhysicsWorld physics;
    TestCar car(&physics, {0, 0, 0});
    TestCar trafficCar(&physics, {0, 0, 0});
    // The flag is the only difference from the first car, and it alone turns the answer from 1 to
    // 0.
    trafficCar.trafficFlag = 1;
    PhysicsBox sensing({1, 1, 1}), other({1, 1, 1});
    // The same category bit that the entity detector's sphere carries.
    sensing.SetCategoryBits(0x10);
    other.SetCategoryBits(0x4);
    StepRecorder notACar(nullptr);
    zrCollisionWall wall(nullptr);
    struct Case {
        PhysicsObject* object;
        Entity* surface;
        uint8_t accept;
        const char* what;
    };
    const Case cases[] = {
        {&car.box, &car, 1, "a car"},
        {car.GetWheelGeometry(0), &car, 1, "a car's wheel"},
        {&trafficCar.box, &trafficCar, 0, "a traffic car"},
        {&car.box, nullptr, 1, "a car geometry without a surface entity"},
        {&car.box, &notACar, 1, "a car geometry whose surface is no car"},
        {&sensing, nullptr, 1, "a sensing sphere or view ray"},
        {&other, &notACar, 0, "anything else"},
    };
    for (const Case& c : cases) {
        TriangleContactPayload p = Contact(c.object, c.surface);
        // 7 is neither answer, so a handler that leaves the field untouched fails in both kinds of
        // case.
        p.accept = 7;
        wall.HandleMessage(msg::zrTriangleContact, &p, sizeof(p), 0);
        EXPECT_EQ(p.accept, c.accept) << c.what;
    }
    EXPECT_EQ(zrCollisionWall::ClassMessageMap().Count(), 1);
}

// A floor with a wall across it at z = -50 (facing +z) owned by a zrCollisionWall.
class WallWorldTest : public WorldFixture {
protected:
    // The object kinds are registered before loading, so that the class named in Wall.txt can be
    // created when the world's objects are built.
    WallWorldTest() {
        RegisterTrackObjectKinds();
        dir.Write("Maps/Properties/Wall.txt", "ENTITY zrCollisionWall\n");
        WorldFileBytes f;
        f.Floor(300.0f);
        // Triangles index one shared vertex array, so the wall's indices start after the floor's
        // vertices.
        const int32_t b = static_cast<int32_t>(f.vertices.size());
        f.vertices.insert(f.vertices.end(), {{-300, 0, -50}, {300, 0, -50}, {300, 60, -50}, {-300, 60, -50}});
        // The order of the indices decides which way the face looks; swapping two of them would
        // turn it away from the cars.
        f.triangles.push_back({b, b + 2, b + 1});
        f.triangles.push_back({b, b + 3, b + 2});
        // The box is given as centre and half extents: 30 ± 30 covers the wall's height from 0 to
        // 60, and 0 ± 300 its width.
        f.models = {{BoundingBox{{0, 30, -50}, {300, 30, 1}}, 0}};
        f.objects = {{"Wall", "Wall.txt", {}, {}, 0, 2, 2}};
        WriteWorld(f);
        MakeWorld<MapCacheWorldLoader>();
        LoadAll();
    }

    // Drives along -z at 200 units a second, towards the wall. Traffic and player cars differ only
    // in the flag, so a different outcome comes from the wall's answer.
    TestCar* DrivingCar(const Vector3& at, bool traffic) {
        auto* car = new TestCar(&world->GetPhysicsWorld(), at);
        car->trafficFlag = traffic ? 1 : 0;
        car->drive = car->slides = true;
        car->driveVelocity = {0, 0, -200};
        session.registry->AddToSceneNewId(car);
        return car;
    }

    // Advances in whole steps of 1/75 second; 1.5 seconds takes about 113 of them.
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 75.0f)
            world->Step(1.0f / 75.0f);
    }
};

TEST_F(WallWorldTest, ACarIsStoppedTrafficAndOtherObjectsPassThrough) {
    // The cast holds because the fixture made the world as a MapCacheWorldLoader.
    const auto& objects = static_cast<MapCacheWorldLoader*>(world.get())->GetServerObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->GetTypeName(), u"zrCollisionWall");
    // From z = 50 the car's centre has 90 units to go before its front touches, about 0.45 seconds
    // at 200 a second. The remaining second shows that it stays there, while an unhindered car
    // would get to about z = -250.
    TestCar* player = DrivingCar({-150, 8, 50}, false);
    TestCar* traffic = DrivingCar({150, 8, 50}, true);
    auto* thrown = new TestBox(&world->GetPhysicsWorld(), {0, 30, 50});
    thrown->body.SetLinearVelocity({0, 20, -300});
    session.registry->AddToSceneNewId(thrown);
    Run(1.5f);
    // The car presses against the wall: its front (half depth 10) stays at the wall.
    EXPECT_GT(player->GetPosition().z, -50.0f);
    EXPECT_NEAR(player->GetPosition().z, -40.0f, 3.0f);
    EXPECT_LT(traffic->GetPosition().z, -150.0f);
    EXPECT_LT(thrown->body.GetPosition().z, -100.0f);
}

// ---- contact surfaces --------------------------------------------------------------------------------

TEST(ContactSurfaceTest, ThreeWheelsTakeTheSurfacesGrip) {
    PhysicsWorld physics;
    TestCar car(&physics, {0, 0, 0});
    // 9 differs from each value of the surface, so it shows whether the grip has been taken over
    // yet.
    car.surfaceSticky = car.surfaceSlip = car.surfaceSlippery = car.surfaceSteerScale = 9.0f;
    zrContactSurface surface(nullptr);
    surface.sticky = 0.6f;
    surface.slip = 0.3f;
    surface.slippery = 0.8f;
    surface.steerScale = 1.2f;
    // The contact is accepted whichever part touches; what varies is the effect on the car.
    auto touch = [&](PhysicsObject* object) {
        TriangleContactPayload p = Contact(object, &car);
        surface.HandleMessage(msg::zrTriangleContact, &p, sizeof(p), 0);
        EXPECT_EQ(p.accept, 1);
    };
    // The body itself is no wheel.
    touch(&car.box);
    touch(car.GetWheelGeometry(0));
    touch(car.GetWheelGeometry(2));
    EXPECT_EQ(car.wheelOnSurface[0], 1);
    EXPECT_EQ(car.wheelOnSurface[1], 0);
    EXPECT_EQ(car.wheelOnSurface[2], 1);
    // Two marked wheels are not enough: the flags are set at once, but the grip values wait for a
    // third.
    EXPECT_EQ(car.surfaceSticky, 9.0f);
    EXPECT_EQ(car.surfaceSteerScale, 9.0f);
    // The third marked wheel brings over all four values together.
    touch(car.GetWheelGeometry(3));
    EXPECT_FLOAT_EQ(car.surfaceSticky, 0.6f);
    EXPECT_FLOAT_EQ(car.surfaceSlip, 0.3f);
    EXPECT_FLOAT_EQ(car.surfaceSlippery, 0.8f);
    EXPECT_FLOAT_EQ(car.surfaceSteerScale, 1.2f);

    // Something that is no car is left alone.
    StepRecorder other(nullptr);
    // Pairs a car's geometry with an entity of another type, so the surface has to check the
    // entity before it writes car fields.
    TriangleContactPayload p = Contact(&car.box, &other);
    surface.HandleMessage(msg::zrTriangleContact, &p, sizeof(p), 0);
    EXPECT_EQ(p.accept, 1);
}

// ---- track arrows ----------------------------------------------------------------------------------

class TrackArrowTest : public WorldFixture {
protected:
    // The arrow is a plain member and not in the registry, so the tests call its methods
    // themselves. It is declared after the model and parameters it points to, and is therefore
    // destroyed before them.
    TrackArrowTest() {
        game.shaderParams = &shared;
        model.parts.resize(2);
        arrow.model = &model;
        shader.SetParent(&shared);
    }
    void Advance(float dt) { arrow.HandleMessage(msg::zrUpdate, &dt, sizeof(dt), 0); }

    ShaderParams shared;
    ShaderParams shader;
    WorldModel model;
    zrTrackArrow arrow{&game};
};

TEST_F(TrackArrowTest, OffsetStepsBackAQuarterEveryQuarterSecond) {
    EXPECT_EQ(arrow.customParams, 1);
    arrow.OnPlaced();
    // The ids are -1 until OnPlaced has added the parameters to the shared set.
    ASSERT_GE(arrow.offsetParam, 0);
    EXPECT_NE(shared.FindOwnParam(arrow.offsetParam), nullptr);
    EXPECT_NE(shared.FindOwnParam(arrow.directionParam), nullptr);
    EXPECT_NE(shared.FindOwnParam(arrow.matrixParam), nullptr);
    struct Case {
        float time;
        float offset;
    };
    // The offset is minus a quarter for each full quarter second: 0.24 holds none, 0.3 holds one
    // and gives -0.25, 1.0 holds four and gives -1. It does not wrap back to 0 after a full
    // second.
    for (const Case& c : {Case{0.24f, 0.0f}, Case{0.3f, -0.25f}, Case{1.0f, -1.0f}}) {
        // Updates add to the time, so without this the last case would stand at 1.54 seconds and
        // give -1.5.
        arrow.time = 0.0f;
        Advance(c.time);
        // Copies the current offset into the shared parameter and the matrix, so it has to come
        // after the update.
        arrow.SetupMaterial(&shader);
        EXPECT_EQ(arrow.Offset(), c.offset) << c.time;
        EXPECT_EQ(ScalarOf(shared, arrow.offsetParam), c.offset) << c.time;
        EXPECT_EQ(arrow.arrowMatrix.m[0][2], c.offset) << c.time;
    }
}

TEST_F(TrackArrowTest, DirectionFollowsTheNewestFinishNode) {
    arrow.OnPlaced();
    // With no finish node the direction is 1.
    arrow.SetupMaterial(&shader);
    EXPECT_EQ(ScalarOf(shared, arrow.directionParam), 1.0f);
    EXPECT_EQ(arrow.arrowMatrix.m[0][0], 1.0f);
    game.hasFinish = true;
    game.finishDirection = -1;
    // The direction is read anew at each setup; the arrow need not be placed again when the finish
    // changes.
    arrow.SetupMaterial(&shader);
    EXPECT_EQ(ScalarOf(shared, arrow.directionParam), -1.0f);
    EXPECT_EQ(arrow.arrowMatrix.m[0][0], -1.0f);
    // The other elements keep their identity values.
    EXPECT_EQ(arrow.arrowMatrix.m[1][1], 1.0f);
    EXPECT_EQ(arrow.arrowMatrix.m[0][1], 0.0f);
    const ShaderParam* matrix = shared.FindParam(arrow.matrixParam);
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->HasValue());
}

TEST_F(TrackArrowTest, WithoutTheWorldsParametersNothingIsAdded) {
    // Has to be cleared before OnPlaced, since the fixture has already set it.
    game.shaderParams = nullptr;
    arrow.OnPlaced();
    EXPECT_EQ(arrow.offsetParam, -1);
    arrow.SetupMaterial(nullptr);
    Advance(0.5f);
    // The time still runs without parameters: 0.5 seconds is two full quarters, so -0.5.
    EXPECT_EQ(arrow.Offset(), -0.5f);
}

}  // namespace
}  // namespace zr::test
