// The car's respawn, scoring and bookkeeping: righting after a flip, the respawn countdown, near
// misses, the wrong-way warning and the game's viewer record.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/math/orientation.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

constexpr float kStep = 1.0f / 75.0f;
// A checkpoint a racing car still has to pass.
constexpr int32_t kCheckpointId = 4711;

// A road network of fixed nodes (no links).
class PointNetwork : public WorldRoadNetwork {
public:
    Entity* GetNetworkEntity() override { return nullptr; }
    void SetNodes(const std::vector<RoadNodeRecord>&) override {}
    void SetDisplayColour(const float*) override {}
    int32_t GetNodeCount() const override { return static_cast<int32_t>(nodes.size()); }
    Vector3 GetCentre() const override { return centre; }
    Vector3 GetHalfExtents() const override { return half; }
    Vector3 GetNodePosition(int32_t i) const override {
        return i >= 0 && i < GetNodeCount() ? nodes[static_cast<size_t>(i)] : Vector3();
    }
    std::vector<Vector3> nodes;
    Vector3 centre, half;
};

// A car that counts the respawns it handles.
class RespawnCountingCar : public zrCar {
    ZR_ENTITY_CLASS(RespawnCountingCar, zrCar)
public:
    using zrCar::zrCar;
    void OnRespawn(void* payload, int32_t size) override {
        ++respawns;
        zrCar::OnRespawn(payload, size);
    }
    int32_t respawns = 0;
};

// A session link that keeps the viewer records the cars write.
class ViewerSession : public CarTestSession {
public:
    void UpdateViewerRecord(int32_t id, const Vector3& p, const Quaternion&) override {
        ++writes;
        lastId = id;
        lastPosition = p;
    }
    int32_t writes = 0, lastId = 0;
    Vector3 lastPosition;
};

float UpY(const zrCar& car) { return RotationRows::FromQuaternion(car.GetRotation()).Row(1).y; }

Quaternion OnItsRoof() { return Quaternion::FromMatrix(RotationRows::FromAxisAngle(Vector3(0, 0, 1), 3.1415927f)); }

class CarBookkeepingTest : public CarFixture {
protected:
    // A Swift that has stood a second on its wheels (the wrong way counts only then).
    zrCar* SettledSwift() {
        zrCar* car = MakeCar(u"Swift");
        if (!car) return nullptr;
        for (int i = 0; i < 75; ++i)
            game.Step(kStep);
        return car;
    }
    RespawnCountingCar* CountingCar(const Vector3& at = Vector3()) {
        const CarDescription* d = DemoCar(u"Swift");
        EXPECT_NE(d, nullptr) << "the demo car is missing from the run data (ZR_TEST_DATA)";
        if (!d) return nullptr;
        auto* car = new RespawnCountingCar(&game, d, 0);
        zrCar::Spawn(car, at, Quaternion::Identity, Vector3(), 0);
        AttachDriver(car);
        car->respawns = 0;
        return car;
    }
    // One bookkeeping step of a car whose body stands still (its driver disabled), so that the
    // drive leaves the velocity the test gives it.
    void FrozenStep(zrCar* car, const Vector3& velocity) {
        car->GetBody().SetLinearVelocity(velocity);
        float dt = kStep;
        car->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    }
    // Seconds of game steps until the car stands upright again (or limit).
    float SecondsUntilUpright(zrCar* car, float limit, const Vector3* slide = nullptr) {
        float t = 0.0f;
        while (t < limit) {
            // A slide along x that keeps the fall.
            if (slide) car->GetBody().SetLinearVelocity(Vector3(slide->x, car->GetLinearVelocity().y, 0.0f));
            game.Step(kStep);
            t += kStep;
            if (UpY(*car) > 0.9f) return t;
        }
        return t;
    }
};

TEST_F(CarBookkeepingTest, ACarOnItsRoofIsRightedAfterOneAndAQuarterSecondsAtRestAndFiveSliding) {
    zrCar* car = MakeCar(u"Swift", Vector3(0, 20, 0));
    ASSERT_NE(car, nullptr);
    car->GetBody().SetOrientation(OnItsRoof());
    const float atRest = SecondsUntilUpright(car, 10.0f);
    EXPECT_NEAR(atRest, 1.25f, 0.35f);
    EXPECT_GT(UpY(*car), 0.9f);
    EXPECT_EQ(car->flipTime, 0.0f);

    // Sliding on its roof faster than 100 units/s the flip time grows at the clock's rate (five
    // seconds to righting): half a second of sliding adds half a second.
    zrCar* sliding = MakeCar(u"Swift", Vector3(500, 20, 0));
    ASSERT_NE(sliding, nullptr);
    sliding->GetBody().SetOrientation(OnItsRoof());
    for (int i = 0; i < 30; ++i)
        game.Step(kStep);
    ASSERT_LT(UpY(*sliding), -0.9f);
    const float before = sliding->flipTime;
    EXPECT_GT(before, 0.0f);
    for (int i = 0; i < 37; ++i) {
        sliding->GetBody().SetLinearVelocity(Vector3(400.0f, sliding->GetLinearVelocity().y, 0.0f));
        game.Step(kStep);
    }
    EXPECT_NEAR(sliding->flipTime - before, 37.0f * kStep, 3.0f * kStep);
}

TEST_F(CarBookkeepingTest, EnteringASceneClearsTheFourCounters) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    car->jumpCount = 3;
    car->nearMissCount = 2;
    car->flashCount = 4;
    car->destroyedCameras = 1;
    car->RemoveFromScene();
    game.registry.AddToSceneNewId(car);
    EXPECT_EQ(car->jumpCount, 0);
    EXPECT_EQ(car->nearMissCount, 0);
    EXPECT_EQ(car->flashCount, 0) << "speed-camera flashes";
    EXPECT_EQ(car->destroyedCameras, 0) << "speed cameras hit";
}

TEST_F(CarBookkeepingTest, AWreckIsNeverRighted) {
    zrCar* car = MakeCar(u"Swift", Vector3(0, 20, 0));
    ASSERT_NE(car, nullptr);
    car->GetBody().SetOrientation(OnItsRoof());
    car->SetHitPoints(0.0f);
    SecondsUntilUpright(car, 8.0f);
    EXPECT_LT(UpY(*car), 0.0f);
}

TEST_F(CarBookkeepingTest, TwoRespawnRequestsWithinTwoSecondsStartOneCountdownToTheNearestRoadNode) {
    PointNetwork race;
    race.nodes = {Vector3(1000, 0, 1000), Vector3(40, 0, 30), Vector3(-500, 0, 0)};
    RoadNetworks networks;
    networks.race = &race;
    game.roads = &networks;
    RespawnCountingCar* car = CountingCar();
    ASSERT_NE(car, nullptr);
    for (int i = 0; i < 30; ++i)
        game.Step(kStep);
    car->RequestRespawn();
    EXPECT_FLOAT_EQ(car->respawnCountdown, 2.0f);
    float t = 0.0f;
    float respawnedAt = -1.0f;
    while (t < 4.0f) {
        if (std::fabs(t - 1.0f) < kStep * 0.5f) car->RequestRespawn();
        game.Step(kStep);
        t += kStep;
        if (car->respawns > 0 && respawnedAt < 0.0f) respawnedAt = t;
    }
    EXPECT_EQ(car->respawns, 1);
    EXPECT_NEAR(respawnedAt, 2.0f, 2.0f * kStep);
    EXPECT_EQ(car->respawnCountdown, 0.0f);
    EXPECT_EQ(car->respawning, 0);
    const Vector3 p = car->GetPosition();
    EXPECT_NEAR(p.x, 40.0f, 5.0f);
    EXPECT_NEAR(p.z, 30.0f, 5.0f);
}

TEST_F(CarBookkeepingTest, ARespawnWithoutARoadNetworkGoesBackToWhereTheCarLastStood) {
    RespawnCountingCar* car = CountingCar(Vector3(70, 0, -20));
    ASSERT_NE(car, nullptr);
    for (int i = 0; i < 30; ++i)
        game.Step(kStep);
    car->Respawn(true);
    EXPECT_EQ(car->respawns, 1);
    EXPECT_NEAR(car->GetPosition().x, 70.0f, 5.0f);
    EXPECT_TRUE(std::isfinite(car->GetRotation().w));
}

struct NearMissCase {
    float otherSpeed;  // the other car's recorded velocity along x; the car moves at 20
    int32_t points;    // 0: no near miss
};

class NearMissTest : public CarBookkeepingTest, public ::testing::WithParamInterface<NearMissCase> {};

TEST_P(NearMissTest, APassAtSixteenUnitsPerSecondScoresAndOneBelowDoesNot) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    car->npcCar = 0;
    drivers.back()->Disable();
    zrCar::NearMiss record;
    record.id = 777;
    record.velocity = Vector3(GetParam().otherSpeed, 0.0f, 0.0f);
    car->nearMisses.push_back(record);
    FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
    EXPECT_TRUE(car->nearMisses.empty());
    if (GetParam().points == 0) {
        EXPECT_EQ(car->nearMissCount, 0);
        EXPECT_EQ(car->stuntPoints, 0.0f);
    } else {
        EXPECT_EQ(car->nearMissCount, 1);
        EXPECT_EQ(car->stuntPoints, static_cast<float>(GetParam().points));
        EXPECT_EQ(car->scorePopup.points, GetParam().points);
        EXPECT_GT(car->indicators[1], 4.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(RelativeSpeeds, NearMissTest,
                         ::testing::Values(NearMissCase{4.1f, 0}, NearMissCase{4.0f, 16}, NearMissCase{-10.0f, 30}));

TEST_F(CarBookkeepingTest, ARecordStillSeenIsKeptAndATouchedOneScoresNothing) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    drivers.back()->Disable();
    zrCar::NearMiss seen;
    seen.id = 1;
    seen.seen = 1;
    zrCar::NearMiss touched;
    touched.id = 2;
    touched.touched = 1;
    car->nearMisses = {seen, touched};
    FrozenStep(car, Vector3(100.0f, 0.0f, 0.0f));
    ASSERT_EQ(car->nearMisses.size(), 1u);
    EXPECT_EQ(car->nearMisses[0].id, 1);
    EXPECT_EQ(car->nearMisses[0].seen, 0);
    EXPECT_EQ(car->nearMissCount, 0);
}

TEST_F(CarBookkeepingTest, ASecondNearMissWithinTwoSecondsAddsToThePopup) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    drivers.back()->Disable();
    zrCar::NearMiss first;
    first.id = 5;
    first.velocity = Vector3(4.0f, 0.0f, 0.0f);
    car->nearMisses.push_back(first);
    FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
    EXPECT_EQ(car->scorePopup.points, 16);
    for (int i = 0; i < 30; ++i)
        FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
    zrCar::NearMiss second;
    second.id = 6;
    second.velocity = Vector3(0.0f, 0.0f, 0.0f);
    car->nearMisses.push_back(second);
    FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
    EXPECT_EQ(car->scorePopup.points, 36);
    EXPECT_EQ(car->nearMissCount, 2);
    // After more than two seconds a new popup replaces the points.
    for (int i = 0; i < 160; ++i)
        FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
    zrCar::NearMiss third = second;
    third.id = 7;
    car->nearMisses.push_back(third);
    FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
    EXPECT_EQ(car->scorePopup.points, 20);
}

TEST_F(CarBookkeepingTest, HugeRelativeSpeedsSaturateThePoints) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    drivers.back()->Disable();
    for (int32_t id = 1; id <= 2; ++id) {
        zrCar::NearMiss n;
        n.id = id;
        n.velocity = Vector3(-1e30f, 0.0f, 0.0f);
        car->nearMisses.push_back(n);
        FrozenStep(car, Vector3(20.0f, 0.0f, 0.0f));
        EXPECT_EQ(car->scorePopup.points, std::numeric_limits<int32_t>::max());
    }
    EXPECT_EQ(car->nearMissCount, 2);
}

TEST_F(CarBookkeepingTest, TheWrongWayWarningShowsAfterOneSecondAndFadesInThreeQuartersOfASecond) {
    zrCar* car = SettledSwift();
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsOnGround());
    // The car faces -z; a point at +z lies behind it. It races: a checkpoint is still to pass.
    Vector3 behind(0.0f, 0.0f, 500.0f);
    car->routePoints = {&behind};
    car->checkpointIds = {kCheckpointId};
    float t = 0.0f;
    float shownAt = -1.0f;
    while (t < 2.0f) {
        game.Step(kStep);
        t += kStep;
        if (shownAt < 0.0f && car->wrongWayLevel > 0.0f) shownAt = t;
    }
    EXPECT_NEAR(shownAt, 1.0f, 2.5f * kStep);
    EXPECT_EQ(car->wrongWayLevel, 1.0f);
    // The route point moves ahead: the warning fades out.
    Vector3 ahead(0.0f, 0.0f, -500.0f);
    car->routePoints = {&ahead};
    float fadedAt = -1.0f;
    t = 0.0f;
    while (t < 2.0f) {
        game.Step(kStep);
        t += kStep;
        if (fadedAt < 0.0f && car->wrongWayLevel == 0.0f) fadedAt = t;
    }
    EXPECT_EQ(car->wrongWayTime, 0.0f);
    EXPECT_NEAR(fadedAt, 0.75f, 2.0f * kStep);
}

TEST_F(CarBookkeepingTest, TheFourthRoutePointIsTheOneWatched) {
    zrCar* car = SettledSwift();
    ASSERT_NE(car, nullptr);
    Vector3 ahead(0.0f, 0.0f, -500.0f), behind(0.0f, 0.0f, 500.0f);
    car->routePoints = {&ahead, &ahead, &ahead, &behind, &ahead};
    car->checkpointIds = {kCheckpointId};
    for (int i = 0; i < 40; ++i)
        game.Step(kStep);
    EXPECT_GT(car->wrongWayTime, 0.4f);
}

// Only a car that races has a wrong way. Past its finish (the finish takes the car's input and its
// checkpoints, and the next lap's first checkpoint may be armed again) the route it had leads
// behind it: the warning that showed fades as it does when the car turns, and a car standing there
// for a minute never shows it again (it stayed up under the finish banner). A car whose route is
// taken away altogether lets the warning fade too (it stood at its level).
TEST_F(CarBookkeepingTest, TheWrongWayWarningFadesOnceTheCarNoLongerRaces) {
    zrCar* car = SettledSwift();
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsOnGround());
    Vector3 behind(0.0f, 0.0f, 500.0f);
    const struct Case {
        const char* what;
        bool finished, checkpointAgain, keepRoute;
    } cases[] = {{"finished, the route behind", true, false, true},
                 {"finished, the next lap's checkpoint armed again", true, true, true},
                 {"no checkpoint left", false, false, true},
                 {"no route", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->inputAccepted = 1;
        car->routePoints = {&behind};
        car->checkpointIds = {kCheckpointId};
        for (int i = 0; i < 150; ++i)
            game.Step(kStep);
        ASSERT_EQ(car->wrongWayLevel, 1.0f) << "racing the wrong way";
        // What the finish does to the car; and a checkpoint that arms the next lap's.
        if (c.finished) car->inputAccepted = 0;
        car->checkpointIds.clear();
        if (c.checkpointAgain) car->checkpointIds = {kCheckpointId + 1};
        if (!c.keepRoute) car->routePoints.clear();
        float t = 0.0f, fadedAt = -1.0f, shownLater = 0.0f;
        while (t < 60.0f) {
            game.Step(kStep);
            t += kStep;
            if (fadedAt < 0.0f && car->wrongWayLevel == 0.0f) fadedAt = t;
            if (t > 1.0f) shownLater = std::max(shownLater, car->wrongWayLevel);
        }
        EXPECT_NEAR(fadedAt, 0.75f, 2.0f * kStep);
        EXPECT_EQ(shownLater, 0.0f);
        EXPECT_EQ(car->wrongWayTime, 0.0f);
    }
}

TEST(CarViewerRecordTest, EveryStepWritesTheCarsPoseIntoTheGamesViewerRecord) {
    const CarDescription* d = DemoCar(u"Swift");
    ASSERT_NE(d, nullptr) << "the demo car is missing from the run data (ZR_TEST_DATA)";
    ViewerSession session;
    // The car reaches its session through the game; this one answers with the viewer session.
    class LinkedGame : public CarTestGame {
    public:
        WorldSession* GetSession() override { return link; }
        ViewerSession* link = nullptr;
    } linked;
    linked.link = &session;
    session.registry = &linked.registry;
    auto* car = new zrCar(&linked, d, 0);
    zrCar::Spawn(car, Vector3(12.0f, 0.0f, 34.0f), Quaternion::Identity, Vector3(), 0);
    float dt = kStep;
    car->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_EQ(session.writes, 1);
    EXPECT_EQ(session.lastId, car->GetId());
    EXPECT_NEAR(session.lastPosition.x, 12.0f, 0.5f);
}

}  // namespace
}  // namespace zr::test
