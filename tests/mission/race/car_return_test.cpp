// A player's car that cannot go on is put back on the road, facing along the race: after the
// respawn key (R), when it makes no progress along its route (throttle held into a wall), and
// when it stands off the road (on the infield block). In the demo race, in a program without
// devices, with the default keys.
#include <gtest/gtest.h>

#include <cmath>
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


// The car's forward direction on the ground plane.
Vector3 Forward(const zrCar& car) {
    Matrix4 m;
    m.SetRotation(car.GetRotation());
    Vector3 f = m.Row(2) * -1.0f;
    f.y = 0.0f;
    return f.Normalized();
}

// A rotation that faces the car along the direction on the ground plane.
Quaternion Facing(const Vector3& direction) {
    Matrix4 m;
    MakeOrientationFromDirection(direction.Normalized() * -1.0f, &m);
    return Quaternion::FromMatrix(m);
}

struct ReturnCase {
    const char* name;
    const char* what;
    Vector3 place;        // where the car is put once the race runs
    Vector3 facing;       // the way it is turned
    bool pressRespawn;    // what R does
    bool holdThrottle;    // the accelerator held all along
    float withinSeconds;  // by when it must stand on the road again
};

class CarReturnTest : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(CarReturnTest, TheCarIsPutBackOnTheRoadFacingAlongTheRace) {
    const ReturnCase& c = GetParam();
    TempDir dir;
    CopyRunData(dir.Path());
    RaceProgram program(dir.Path());
    program.Run("CREATESPGAME RaceDemo");
    zrCar* car = nullptr;
    // The countdown.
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
    car->GetBody().SetPosition(c.place);
    car->GetBody().SetOrientation(Facing(c.facing));
    car->GetBody().SetLinearVelocity(Vector3());
    car->GetBody().SetAngularVelocity(Vector3());
    if (c.holdThrottle)
        HeldThrottle::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(race));
    if (c.pressRespawn) car->RequestRespawn();
    // The return is asked for (the respawn's countdown starts), then the car stands by a race node
    // facing the node it links to, and drives on without a wrong-way warning.
    float seconds = 0.0f, askedAt = -1.0f, backAt = -1.0f, alongRace = -2.0f, fromNode = -1.0f, wrongWay = 0.0f;
    for (; seconds < c.withinSeconds + 3.0f; seconds += static_cast<float>(program.frameSeconds)) {
        program.Frame();
        car = program.Car(carId);
        ASSERT_NE(car, nullptr);
        if (askedAt < 0.0f) {
            if (car->respawnCountdown > 0.0f) askedAt = seconds;
            continue;
        }
        if (backAt < 0.0f) {
            if (car->respawnCountdown > 0.0f) continue;
            backAt = seconds;
            const Vector3 at = car->GetPosition();
            for (int32_t n = 0; n < race->GetNodeCount(); ++n) {
                Vector3 d = race->GetNodePosition(n) - at;
                d.y = 0.0f;
                if (fromNode >= 0.0f && d.Length() >= fromNode) continue;
                fromNode = d.Length();
                std::vector<int32_t> links;
                race->GetNodeLinks(n, &links);
                ASSERT_FALSE(links.empty());
                Vector3 next = race->GetNodePosition(links[0]) - race->GetNodePosition(n);
                next.y = 0.0f;
                alongRace = Vector3::Dot(Forward(*car), next.Normalized());
            }
            continue;
        }
        // A warning of before the return fades within 0.75 s.
        if (seconds > backAt + 1.0f) wrongWay = std::max(wrongWay, car->wrongWayLevel);
    }
    EXPECT_GE(askedAt, 0.0f) << c.what << ": no return was asked for";
    EXPECT_GE(backAt, 0.0f) << c.what << ": the car did not come back";
    EXPECT_LE(backAt, c.withinSeconds) << c.what;
    EXPECT_LT(fromNode, 5.0f) << c.what << ": it does not stand on the road";
    EXPECT_GT(alongRace, 0.95f) << c.what << ": it faces away from the race's direction";
    EXPECT_EQ(wrongWay, 0.0f) << c.what << ": the wrong-way warning showed after the return";
}

// The bottom straight runs along +x at z = -1000 between walls at z = -1080 and -920; the
// infield block's top stands 80 units high at (200, -300).
INSTANTIATE_TEST_SUITE_P(
    Cases, CarReturnTest,
    ::testing::Values(
        ReturnCase{"RespawnKeyTurnedRound", "R with the car turned round", Vector3(0, 5, -1000), Vector3(-1, 0, 0), true, false, 2.5f},
        ReturnCase{"ThrottleIntoTheWall", "the accelerator held into the wall", Vector3(200, 5, -1050), Vector3(0, 0, -1), false, true,
                   2.5f + zrCar::kNoProgressSeconds},
        ReturnCase{"OnTheInfieldBlock", "standing on the infield block", Vector3(200, 90, -300), Vector3(1, 0, 0), false, false,
                   2.5f + zrCar::kOffRouteSeconds}),
    [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::test
