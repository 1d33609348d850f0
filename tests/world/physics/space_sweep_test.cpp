// The sweep of a world's space hands on the pairs of the library's walk over every pair, in its
// order and orientation, whatever the shapes, bodies, bits, switched-off geometry and moves.
#include "world/physics/space_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "world/physics/physics_runtime.h"

namespace zr {
namespace {

using Pairs = std::vector<std::pair<dGeomID, dGeomID>>;

void Gather(void* data, dGeomID a, dGeomID b) {
    static_cast<Pairs*>(data)->emplace_back(a, b);
}

Pairs Walk(dSpaceID space) {
    Pairs pairs;
    dSpaceCollide(space, &pairs, &Gather);
    return pairs;
}

Pairs Sweep(dSpaceID space, int minGeoms = 0) {
    Pairs pairs;
    SweepSpace(space, &pairs, &Gather, minGeoms);
    return pairs;
}

class SpaceSweepTest : public ::testing::Test {
protected:
    SpaceSweepTest() {
        PreparePhysicsThread();
        world = dWorldCreate();
        space = dSimpleSpaceCreate(nullptr);
        mesh = dGeomTriMeshDataCreate();
        // Two triangles 40 x 40 at the height 0.
        static const float vertices[] = {-20, 0, -20, 20, 0, -20, 20, 0, 20, -20, 0, 20};
        static const dTriIndex triangles[] = {0, 2, 1, 0, 3, 2};
        dGeomTriMeshDataBuildSingle(mesh, vertices, 3 * sizeof(float), 4, triangles, 6, 3 * sizeof(dTriIndex));
    }
    ~SpaceSweepTest() override {
        dSpaceDestroy(space);
        dGeomTriMeshDataDestroy(mesh);
        dWorldDestroy(world);
    }

    float Coordinate() { return std::uniform_real_distribution<float>(-25.0f, 25.0f)(random); }
    float Size() { return std::uniform_real_distribution<float>(0.2f, 4.0f)(random); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // A mixed crowd: boxes, spheres, rays, capsules and cylinders, some on shared bodies, some moved inside a transform,
    // a plane and a mesh, with mixed category and collide bits and some switched off.
    void Fill(int count) {
        dCreatePlane(space, 0, 1, 0, -1);
        geoms.push_back(dCreateTriMesh(space, mesh, nullptr, nullptr, nullptr));
        dBodyID shared = nullptr;
        for (int i = 0; i < count; ++i) {
            dGeomID g = nullptr;
            switch (Pick(6)) {
                case 0: g = dCreateBox(space, Size(), Size(), Size()); break;
                case 1: g = dCreateSphere(space, Size()); break;
                case 2: g = dCreateRay(space, Size() * 2); break;
                case 3: g = dCreateCapsule(space, Size() * 0.5f, Size()); break;
                case 4: g = dCreateCylinder(space, Size() * 0.5f, Size()); break;
                default: {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                    g = dCreateGeomTransform(space);
                    dGeomTransformSetCleanup(g, 1);
                    dGeomID inner = dCreateBox(nullptr, Size(), Size(), Size());
                    dGeomSetPosition(inner, 1, 0, 0);
                    dGeomTransformSetGeom(g, inner);
#pragma GCC diagnostic pop
                    break;
                }
            }
            if (Pick(3) == 0) {
                if (!shared || Pick(2) == 0) shared = dBodyCreate(world);
                dGeomSetBody(g, shared);
                dBodySetPosition(shared, Coordinate(), Coordinate() * 0.2f, Coordinate());
            } else {
                dGeomSetPosition(g, Coordinate(), Coordinate() * 0.2f, Coordinate());
            }
            const unsigned long bits[] = {1, 2, 4, 1 | 2, ~0ul};
            dGeomSetCategoryBits(g, bits[Pick(5)]);
            dGeomSetCollideBits(g, bits[Pick(5)]);
            if (Pick(10) == 0) dGeomDisable(g);
            geoms.push_back(g);
        }
    }

    // Moves some geometry (the space puts moved geometry first in its list) and switches some on
    // or off.
    void Stir() {
        for (int i = 0; i < 20; ++i) {
            dGeomID g = geoms[static_cast<size_t>(Pick(static_cast<int>(geoms.size())))];
            if (dGeomGetClass(g) == dTriMeshClass) continue;
            if (dBodyID body = dGeomGetBody(g))
                dBodySetPosition(body, Coordinate(), Coordinate() * 0.2f, Coordinate());
            else
                dGeomSetPosition(g, Coordinate(), Coordinate() * 0.2f, Coordinate());
            if (Pick(8) == 0) dGeomIsEnabled(g) ? dGeomDisable(g) : dGeomEnable(g);
        }
    }

    std::mt19937 random{12345};
    dWorldID world;
    dSpaceID space;
    dTriMeshDataID mesh;
    std::vector<dGeomID> geoms;
};

TEST_F(SpaceSweepTest, HandsOnTheWalksPairsInItsOrderThroughMovesAndSwitches) {
    Fill(300);
    for (int round = 0; round < 30; ++round) {
        const Pairs walk = Walk(space);
        const Pairs sweep = Sweep(space);
        ASSERT_FALSE(walk.empty());
        ASSERT_EQ(sweep, walk) << "round " << round;
        Stir();
    }
}

// Geometry that drifts a little from pass to pass, moved in the same order each time (so the space's
// list stays the same) and now and then in another order or switched off.
TEST_F(SpaceSweepTest, HandsOnTheWalksPairsWhileEverythingDriftsPassAfterPass) {
    Fill(200);
    std::vector<dGeomID> movers;
    for (dGeomID g : geoms)
        if (dGeomGetClass(g) != dTriMeshClass && !dGeomGetBody(g)) movers.push_back(g);
    ASSERT_GT(movers.size(), 50u);
    for (int round = 0; round < 60; ++round) {
        if (round % 20 == 19) std::swap(movers[static_cast<size_t>(Pick(static_cast<int>(movers.size())))], movers[0]);
        if (round % 25 == 24) dGeomIsEnabled(movers[5]) ? dGeomDisable(movers[5]) : dGeomEnable(movers[5]);
        for (dGeomID g : movers) {
            const dReal* p = dGeomGetPosition(g);
            dGeomSetPosition(g, p[0] + Coordinate() * 0.02f, p[1], p[2] + Coordinate() * 0.02f);
        }
        const Pairs walk = Walk(space);
        ASSERT_FALSE(walk.empty());
        ASSERT_EQ(Sweep(space), walk) << "round " << round;
    }
}

TEST_F(SpaceSweepTest, AFewGeometriesAndASpaceInsideAreWalkedAsTheyStand) {
    Fill(10);
    EXPECT_EQ(Sweep(space, kSweepFromGeoms), Walk(space));
    dSpaceID inner = dSimpleSpaceCreate(space);
    dGeomID a = dCreateSphere(inner, 2);
    dGeomSetPosition(a, 0, 0, 0);
    Fill(100);
    const Pairs walk = Walk(space);
    bool withInner = false;
    for (const auto& [x, y] : walk)
        withInner = withInner || x == reinterpret_cast<dGeomID>(inner) || y == reinterpret_cast<dGeomID>(inner);
    EXPECT_TRUE(withInner) << "the inner space is handed on as one geometry";
    EXPECT_EQ(Sweep(space), walk);
}

TEST_F(SpaceSweepTest, ABoxWithBoundsThatAreNotNumbersMeetsEveryOtherAsInTheWalk) {
    Fill(60);
    dBodyID lost = dBodyCreate(world);
    dGeomID g = dCreateSphere(space, 1);
    dGeomSetBody(g, lost);
    const dReal nan = std::numeric_limits<dReal>::quiet_NaN();
    dBodySetPosition(lost, nan, 0, 0);
    const Pairs walk = Walk(space);
    EXPECT_EQ(Sweep(space), walk);
}

// Quiet geometry carries this mark as its data.
int quietMark;

bool MarkedQuiet(dGeomID g) {
    return dGeomGetData(g) == &quietMark;
}

struct SplitPairs {
    Pairs all;    // both kinds, in the order handed on
    Pairs quiet;  // the ones handed to the quiet callback
};

void GatherLoud(void* data, dGeomID a, dGeomID b) {
    static_cast<SplitPairs*>(data)->all.emplace_back(a, b);
}

void GatherQuiet(void* data, dGeomID a, dGeomID b) {
    static_cast<SplitPairs*>(data)->all.emplace_back(a, b);
    static_cast<SplitPairs*>(data)->quiet.emplace_back(a, b);
}

TEST_F(SpaceSweepTest, PairsOfQuietGeometryGoToTheirOwnCallbackInTheWalksPlace) {
    Fill(300);
    for (size_t i = 0; i < geoms.size(); ++i)
        if (Pick(3) != 0) dGeomSetData(geoms[i], &quietMark);
    const SweepQuiet quiet{&MarkedQuiet, &GatherQuiet};
    for (int round = 0; round < 10; ++round) {
        const Pairs walk = Walk(space);
        SplitPairs split;
        SweepSpace(space, &split, &GatherLoud, 0, &quiet);
        // The library's own pair test passes by none of the pairs handed on without it.
        ASSERT_EQ(split.all, walk) << "round " << round;
        size_t quietInWalk = 0;
        for (const auto& [a, b] : walk)
            quietInWalk += MarkedQuiet(a) && MarkedQuiet(b) ? 1 : 0;
        ASSERT_GT(quietInWalk, 0u);
        EXPECT_EQ(split.quiet.size(), quietInWalk) << "round " << round;
        for (const auto& [a, b] : split.quiet)
            EXPECT_TRUE(MarkedQuiet(a) && MarkedQuiet(b));
        Stir();
    }
    // Below the sweep's size everything goes through the walk, quiet or not.
    SplitPairs few;
    SweepSpace(space, &few, &GatherLoud, 100000, &quiet);
    EXPECT_EQ(few.all, Walk(space));
    EXPECT_TRUE(few.quiet.empty());
}

}  // namespace
}  // namespace zr
