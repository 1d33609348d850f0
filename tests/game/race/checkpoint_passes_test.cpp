// A checkpoint's radius, its armed vehicles (double arming) and the pass test.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "game/race/checkpoint_passes.h"

namespace zr::test {
namespace {

// Exercises CheckpointPasses with plain numbers: a negative radius gives way to a default or to
// one derived from two sizes, arming is counted per vehicle, and FindPasses only reports ids,
// leaving the disarming to its caller.
TEST(CheckpointPassesTest, Radius) {
    EXPECT_EQ(CheckpointPasses::Radius(-1.0f, false, 0.0f, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(CheckpointPasses::Radius(-1.0f, true, 2.0f, 2.0f), 3.0f * std::sqrt(8.0f));
    EXPECT_EQ(CheckpointPasses::Radius(12.5f, true, 2.0f, 2.0f), 12.5f);
}

TEST(CheckpointPassesTest, ArmingTwiceNeedsTwoPasses) {
    CheckpointPasses c;
    c.Arm(7);
    c.Arm(7);
    c.Arm(8);
    EXPECT_TRUE(c.Disarm(7));
    EXPECT_TRUE(c.IsArmed(7));
    EXPECT_TRUE(c.Disarm(7));
    EXPECT_FALSE(c.IsArmed(7));
    EXPECT_FALSE(c.Disarm(7));
    EXPECT_EQ(c.Armed(), std::vector<int32_t>{8});
}

TEST(CheckpointPassesTest, VehiclesOnTheSurfacePassAndMissingOnesStayArmed) {
    CheckpointPasses c;
    // The limit is inclusive: vehicle 1 at exactly 10 passes, 2 at 10.001 does not, and 4 lies
    // sqrt(9 + 16) = 5 away. Vehicle 3 has no position at all.
    std::map<int32_t, Vector3> where = {{1, {10, 0, 0}}, {2, {10.001f, 0, 0}}, {4, {0, 3, 4}}};
    for (int32_t id : {1, 2, 3, 4})
        c.Arm(id);
    auto positionOf = [&](int32_t id, Vector3* p) {
        auto it = where.find(id);
        if (it == where.end()) return false;
        *p = it->second;
        return true;
    };
    EXPECT_EQ(c.FindPasses(Vector3(0, 0, 0), 10.0f, positionOf), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(c.Armed().size(), 4u);
}

}  // namespace
}  // namespace zr::test
