// The view ray: line of sight against the world's geometry and a target.
#include <gtest/gtest.h>

#include "tests/world/world_fixtures.h"
#include "world/objects/view_ray.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

// A floor with a building face across the -z direction at z = -100 (x -50..50, y 0..100), facing
// the origin.
class ViewRayTest : public WorldFixture {
protected:
    ViewRayTest() {
        WorldFileBytes f;
        f.Floor(1000.0f);
        const int32_t b = static_cast<int32_t>(f.vertices.size());
        f.vertices.insert(f.vertices.end(), {{-50, 0, -100}, {50, 0, -100}, {50, 100, -100}, {-50, 100, -100}});
        // Facing the origin (+z).
        f.triangles.push_back({b, b + 1, b + 2});
        f.triangles.push_back({b, b + 2, b + 3});
        WriteWorld(f);
        MakeWorld();
        LoadAll();
        ray = std::make_unique<zrViewRay>(&game);
    }
    ~ViewRayTest() override { ray.reset(); }

    TestBox* Target(const Vector3& at) {
        auto* box = new TestBox(&world->GetPhysicsWorld(), at);
        box->body.DisableGravity();
        session.registry->AddToSceneNewId(box);
        return box;
    }

    std::unique_ptr<zrViewRay> ray;
};

TEST_F(ViewRayTest, SetUp) {
    EXPECT_EQ(ray->GetLength(), 50000.0f);
    EXPECT_EQ(ray->GetCategoryBits(), 0x10u);
    EXPECT_EQ(ray->GetCollideBits(), 0xFFFFFFFFu);
    EXPECT_TRUE(ray->HasFlag(PhysicsObject::kGhost));
    EXPECT_TRUE(ray->HasFlag(PhysicsObject::kActive));
    EXPECT_FALSE(ray->HasFlag(PhysicsObject::kInSpace));
    EXPECT_EQ(ray->PhysicsObject::GetOwner(), ray.get());
    EXPECT_EQ(zrViewRay::ClassMessageMap().Count(), 2);
}

TEST_F(ViewRayTest, IntoOpenSpace) {
    ray->Set({0, 50, 0}, {0, 1, 0});
    EXPECT_FALSE(ray->Cast(nullptr, 1000.0f));
    EXPECT_EQ(ray->hitDistance, 1e9f);
    EXPECT_EQ(ray->hitObject, nullptr);
}

TEST_F(ViewRayTest, TheWorldBetweenOriginAndTargetHidesIt) {
    TestBox* target = Target({0, 50, -200});
    ray->target = &target->box;
    ray->Set({0, 50, 0}, {0, 0, -1});
    EXPECT_FALSE(ray->Cast(nullptr, 1000.0f));
    EXPECT_EQ(ray->hitObject, world->GetCollisionGeometry());
    EXPECT_NEAR(ray->hitDistance, 100.0f, 0.01f);
    EXPECT_NEAR(ray->hitPosition.z, -100.0f, 0.01f);
    // A plain occlusion test over the same line finds the building.
    ray->target = nullptr;
    EXPECT_TRUE(ray->Cast(nullptr, 1000.0f));
    EXPECT_FALSE(ray->Cast(nullptr, 50.0f));
}

TEST_F(ViewRayTest, AClearLineMeetsTheTarget) {
    TestBox* target = Target({200, 50, 0});
    ray->target = &target->box;
    ray->Set({0, 50, 0}, {1, 0, 0});
    EXPECT_TRUE(ray->Cast(nullptr, 1000.0f));
    EXPECT_EQ(ray->hitObject, &target->box);
    EXPECT_NEAR(ray->hitDistance, 195.0f, 0.01f);
    EXPECT_NEAR(ray->hitNormal.x, -1.0f, 0.01f);
    // Shorter than the distance to the target: it ends before it.
    EXPECT_FALSE(ray->Cast(nullptr, 150.0f));
    EXPECT_EQ(ray->hitObject, nullptr);
    // Turned away, it hits nothing at all, also right after a cast that hit the target.
    EXPECT_TRUE(ray->Cast(nullptr, 1000.0f));
    ray->Set({0, 50, 0}, {-1, 0, 0});
    EXPECT_FALSE(ray->Cast(nullptr, 1000.0f));
    EXPECT_EQ(ray->hitDistance, 1e9f);
}

TEST_F(ViewRayTest, TheIgnoredObjectIsNeverMet) {
    ray->Set({0, 50, 0}, {0, 0, -1});
    ray->ignored = world->GetCollisionGeometry();
    EXPECT_FALSE(ray->Cast(nullptr, 1000.0f));
    CollisionPayload cull{ray.get(), world->GetCollisionGeometry(), 1};
    ray->HandleMessage(msg::zrCollisionCull, &cull, sizeof(cull), 0);
    EXPECT_EQ(cull.proceed, 0);
    cull.other = nullptr;
    ray->HandleMessage(msg::zrCollisionCull, &cull, sizeof(cull), 0);
    EXPECT_EQ(cull.proceed, 1);
}

TEST_F(ViewRayTest, TheNearestContactWins) {
    TestBox* near = Target({0, 50, -40});
    ray->target = &near->box;
    ray->Set({0, 50, 0}, {0, 0, -1});
    EXPECT_TRUE(ray->Cast(nullptr, 1000.0f));
    EXPECT_NEAR(ray->hitDistance, 35.0f, 0.01f);
}

}  // namespace
}  // namespace zr::test
