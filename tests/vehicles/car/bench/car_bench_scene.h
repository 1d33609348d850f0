// The scene of the car benchmarks: a number of demo Swift cars at full throttle in second gear on a
// plane, without devices, run a second so that they roll. Also the yardstick of the aircraft
// benchmark.
#pragma once

#include <vector>

#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {

class CarBenchScene {
public:
    explicit CarBenchScene(int32_t count) {
        FillDamageScaleTable();
        const CarDescription* description = DemoCar(u"Swift");
        if (!description) return;
        plane.SetCategoryBits(1);
        plane.SetCollideBits(~0u);
        plane.AddToWorld(&game.physics);
        for (int32_t i = 0; i < count; ++i) {
            auto* car = new zrCar(&game, description, 0);
            zrCar::Spawn(car, Vector3(static_cast<float>(i % 8) * 60.0f, 0.0f, static_cast<float>(i / 8) * 80.0f),
                         Quaternion::Identity, Vector3(), 0);
            cars.push_back(car);
        }
        zrCarInput in;
        in.SetThrottle(1.0f);
        for (zrCar* car : cars) {
            car->gear = 2;
            car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
        }
        for (int i = 0; i < 75; ++i)
            game.Step();
        ready = true;
    }
    ~CarBenchScene() { plane.RemoveFromWorld(&game.physics); }

    // Declared first: it goes last.
    CarTestGame game;
    PhysicsPlane plane{0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<zrCar*> cars;
    // False when the demo cars are missing (ZR_TEST_DATA names no run data).
    bool ready = false;
};

}  // namespace zr::test
