// The demo track's walls hold: a car thrown at each piece of either wall at top speed, head on and
// at a glancing angle, stays on the road's side of it, and so does a car driven from the grid with
// the accelerator held and the wheel straight into the first bend and on (in the demo race, in a
// program without devices).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/math/matrix.h"
#include "game/game_context.h"
#include "mission/race/rush_nodes.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "actors/roads/car_net.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// The demo track's road is 160 units wide; a car's centre stays half its width inside the walls.
constexpr float kHalfRoad = 80.0f;
// Above the Swift's top speed (210 km/h, 583 units a second).
constexpr float kTopSpeed = 600.0f;

// A rotation that faces the car along the direction on the ground plane.
Quaternion Facing(const Vector3& direction) {
    Matrix4 m;
    MakeOrientationFromDirection(direction.Normalized() * -1.0f, &m);
    return Quaternion::FromMatrix(m);
}

// The distance on the ground plane from the point to the closed line through the points.
float DistanceToLine(const std::vector<Vector3>& line, Vector3 p) {
    p.y = 0.0f;
    float best = 1e30f;
    for (size_t i = 0; i < line.size(); ++i) {
        Vector3 a = line[i], b = line[(i + 1) % line.size()];
        a.y = b.y = 0.0f;
        const Vector3 ab = b - a;
        const float t = std::clamp(Vector3::Dot(p - a, ab) / std::max(Vector3::Dot(ab, ab), 1e-6f), 0.0f, 1.0f);
        best = std::min(best, (a + ab * t - p).Length());
    }
    return best;
}

TEST(TrackWallsTest, ACarAtTopSpeedStaysOnTheRoadSideOfEveryPieceOfEitherWall) {
    TempDir dir;
    CopyRunData(dir.Path());
    RaceProgram program(dir.Path());
    program.Run("CREATESPGAME RaceDemo");
    zrCar* car = nullptr;
    for (int frame = 0; frame < 2000; ++frame) {
        program.Frame();
        zrRushStart* start = program.First<zrRushStart>();
        car = program.Root() ? program.Car(program.Root()->localPlayerCarId) : nullptr;
        if (car && start && start->Countdown() <= 0.0f) break;
    }
    ASSERT_NE(car, nullptr);
    const int32_t carId = car->GetId();
    WorldRoadNetwork* race = program.Game()->GetRoadNetworks()->race;
    ASSERT_NE(race, nullptr);
    // The centre line in driving order (each race node links to the next).
    std::vector<Vector3> line;
    for (int32_t n = 0; n < race->GetNodeCount(); ++n)
        line.push_back(race->GetNodePosition(n));
    ASSERT_GT(line.size(), 20u);

    std::ostringstream escaped;
    int32_t drives = 0, out = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const Vector3 a = line[i], b = line[(i + 1) % line.size()];
        Vector3 along = b - a;
        along.y = 0.0f;
        along = along.Normalized();
        const Vector3 left(-along.z, 0.0f, along.x);
        for (float side : {1.0f, -1.0f})
            for (float angle : {90.0f, 30.0f}) {
                // From the middle of the piece, at the angle to the line, towards the wall.
                const float r = angle * 3.14159265f / 180.0f;
                const Vector3 towards = (along * std::cos(r) + left * (side * std::sin(r))).Normalized();
                car = program.Car(carId);
                ASSERT_NE(car, nullptr);
                const Vector3 start = (a + b) * 0.5f + Vector3(0.0f, 5.0f, 0.0f);
                car->GetBody().SetPosition(start);
                car->GetBody().SetOrientation(Facing(towards));
                car->GetBody().SetLinearVelocity(towards * kTopSpeed);
                car->GetBody().SetAngularVelocity(Vector3());
                float worst = 0.0f;
                for (int frame = 0; frame < 40; ++frame) {
                    program.Frame();
                    car = program.Car(carId);
                    ASSERT_NE(car, nullptr);
                    const Vector3 at = car->GetPosition();
                    worst = std::max(worst, DistanceToLine(line, at));
                    if (at.y < -20.0f) worst = std::max(worst, 1e6f);
                }
                ++drives;
                if (worst > kHalfRoad) {
                    ++out;
                    escaped << "piece " << i << (side > 0 ? " left" : " right") << " wall at " << angle
                            << " degrees: " << worst << " units from the centre line\n";
                }
            }
    }
    EXPECT_EQ(drives, static_cast<int32_t>(4 * line.size()));
    EXPECT_EQ(out, 0) << escaped.str();
}

TEST(TrackWallsTest, ACarDrivenFlatOutIntoTheFirstBendStaysOnTheRoad) {
    TempDir dir;
    CopyRunData(dir.Path());
    RaceProgram program(dir.Path());
    program.Run("CREATESPGAME RaceDemo");
    zrCar* car = nullptr;
    for (int frame = 0; frame < 2000; ++frame) {
        program.Frame();
        zrRushStart* start = program.First<zrRushStart>();
        car = program.Root() ? program.Car(program.Root()->localPlayerCarId) : nullptr;
        if (car && start && start->Countdown() <= 0.0f) break;
    }
    ASSERT_NE(car, nullptr);
    const int32_t carId = car->GetId();
    WorldRoadNetwork* race = program.Game()->GetRoadNetworks()->race;
    ASSERT_NE(race, nullptr);
    std::vector<Vector3> line;
    for (int32_t n = 0; n < race->GetNodeCount(); ++n)
        line.push_back(race->GetNodePosition(n));
    HeldThrottle::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(race));
    float worst = 0.0f, fastest = 0.0f;
    Vector3 worstAt;
    for (int frame = 0; frame < 15 * 50; ++frame) {
        program.Frame();
        car = program.Car(carId);
        ASSERT_NE(car, nullptr);
        const Vector3 at = car->GetPosition();
        fastest = std::max(fastest, car->GetBody().GetLinearVelocity().Length());
        const float d = at.y < -20.0f ? 1e6f : DistanceToLine(line, at);
        if (d > worst) {
            worst = d;
            worstAt = at;
        }
    }
    EXPECT_GT(fastest, 250.0f) << "the car reached speed: " << fastest;
    EXPECT_LE(worst, kHalfRoad) << "the car left the road at " << worstAt.x << " " << worstAt.y << " " << worstAt.z;
}

}  // namespace
}  // namespace zr::test
