// The server-side cost of cars: 8 and 64 cars at full throttle on a plane, without devices; the
// time of one fixed step (the cars' updates, the collision pass with their contacts, the physics
// step) per car, and the 8-car races per core at 75 steps a second that this allows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

void CarsAtFullThrottle(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    FillDamageScaleTable();
    const CarDescription* description = DemoCar(u"Swift");
    if (!description) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    CarTestGame game;
    PhysicsPlane plane(0.0f, 1.0f, 0.0f, 0.0f);
    plane.SetCategoryBits(1);
    plane.SetCollideBits(~0u);
    plane.AddToWorld(&game.physics);
    std::vector<zrCar*> cars;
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
    for (auto _ : state)
        game.Step();
    const double perStep = static_cast<double>(state.iterations());
    // Shown with a seconds suffix; the value is microseconds per car and step.
    state.counters["us_per_car_step"] = benchmark::Counter(
        perStep * count * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["races_per_core_8cars_75Hz"] = benchmark::Counter(
        perStep * count / (8.0 * 75.0), benchmark::Counter::kIsRate);
}

BENCHMARK(CarsAtFullThrottle)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zr::test

BENCHMARK_MAIN();
