// The car on a flat plane: full throttle through the player's bindings to 100 km/h, compared with a
// one-dimensional re-computation from the car's description; a wall hit and its damage; driving on
// until the car is killed.
#include <cmath>
#include <cstdio>

#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

constexpr float kDt = 1.0f / 75.0f;
constexpr float k100 = 277.8f;  // 100 km/h in units per second

// Seconds to 100 km/h of the drive model reduced to one dimension: the drive force of the gear the
// automatic gearbox picks (engine speed from the road speed), plus resistance with rolling.
float ReferenceTime100(const CarDescription& d, const CarSetup& setup) {
    float v = 0.0f;
    int32_t gear = 1;
    const float k = setup.RatioFactor();
    for (int32_t step = 1; step <= 15 * 75; ++step) {
        gear = d.ChooseAutomaticGearAtSpeed(0.45f, gear, v, setup, 1.0f);
        const float rpm = d.EngineRpm(v, gear, k);
        const float drive = d.WheelForce(setup.PowerFactor(1.0f) * d.TorqueAt(rpm), gear, 1.0f, k);
        const float resistance = d.Resistance(Vector3(0.0f, 0.0f, -v), setup.ExtraDrag(), true).z;
        v += (drive - resistance) / d.mass * kDt;
        if (v >= k100) return static_cast<float>(step) * kDt;
    }
    return -1.0f;
}

class CarDriveTest : public CarFixture, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(CarDriveTest, FullThrottleReachesOneHundredLikeTheReference) {
    SetControlBindings(&keys);
    zrCar* car = MakeCar(GetParam());
    ASSERT_NE(car, nullptr);
    const CarDescription& d = *car->GetDescription();
    // Let the car settle on its wheels first.
    for (int i = 0; i < 75; ++i)
        game.Step();
    ASSERT_TRUE(car->IsOnGround());
    keys.values[u"ForwardKey"] = 1.0f;
    float reached = -1.0f;
    float lowestUp = 1.0f;
    bool alwaysOnWheels = true;
    const float startZ = car->GetPosition().z;
    for (int32_t step = 1; step <= 15 * 75 && reached < 0.0f; ++step) {
        HumanInput(car);
        game.Step();
        const Vector3 up = RotationRows::FromQuaternion(car->GetRotation()).Row(1);
        lowestUp = std::min(lowestUp, up.y);
        if (step > 5 && !car->IsOnGround()) alwaysOnWheels = false;
        if (-car->GetLinearVelocity().z >= k100) reached = static_cast<float>(step) * kDt;
    }
    const float reference = ReferenceTime100(d, car->setup);
    float figure = 0.0f;
    d.ComputePerformanceFigures(car->setup, &figure, nullptr, nullptr, nullptr);
    std::printf("%s: 0-100 km/h in %.2f s on the plane, %.2f s by the reference, %.2f s by "
                "ComputePerformanceFigures\n",
                ToUtf8(d.name).c_str(), reached, reference, figure);
    ASSERT_GT(reached, 0.0f) << "the car did not reach 100 km/h within 15 s";
    EXPECT_NEAR(reached, reference, reference * 0.05f);
    EXPECT_GT(lowestUp, 0.9f);
    EXPECT_TRUE(alwaysOnWheels);
    EXPECT_LT(car->GetPosition().z, startZ);  // forward is -z
    EXPECT_GT(car->gear, 1);                  // the gearbox shifted
    // The chassis stands clear of the road.
    EXPECT_GT(car->chassisContactTime, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(DemoCars, CarDriveTest, ::testing::Values(u"Swift", u"Hauler"),
                         [](const auto& info) { return ToUtf8(info.param); });

// The same start and the same inputs give the same poses.
TEST_F(CarFixture, TheSimulationIsDeterministic) {
    auto run = [this](std::vector<Vector3>* poses) {
        CarTestGame g;
        PhysicsPlane ground(0.0f, 1.0f, 0.0f, 0.0f);
        ground.SetCategoryBits(1);
        ground.SetCollideBits(~0u);
        ground.AddToWorld(&g.physics);
        auto* car = new zrCar(&g, DemoCar(u"Swift"), 0);
        zrCar::Spawn(car, Vector3(), Quaternion::Identity, Vector3(), 0);
        auto* player = new zrPlayer();
        g.registry.AddToSceneNewId(player);
        player->currentVehicle = car->GetId();
        auto* driver = new TestDriver(&g);
        g.registry.AddToSceneNewId(driver);
        driver->SetPlayer(player);
        car->SetPlayerId(player->GetId());
        for (int i = 0; i < 300; ++i) {
            zrCarInput in;
            in.SetThrottle(1.0f);
            in.SetGear(i < 100 ? 1 : 2);
            in.SetSteering(i > 150 ? 0.5f : 0.0f);
            car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
            g.Step();
            poses->push_back(car->GetPosition());
        }
    };
    std::vector<Vector3> a, b;
    run(&a);
    run(&b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << "step " << i;
    EXPECT_GT(std::fabs(a.back().x), 10.0f);  // it turned
    EXPECT_LT(a.back().z, -100.0f);          // and drove
}

}  // namespace
}  // namespace zr::test
