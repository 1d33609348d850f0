// The server-side cost of cars: 8 and 64 cars at full throttle on a plane, without devices; the
// time of one fixed step (the cars' updates, the collision pass with their contacts, the physics
// step) per car, and the 8-car races per core at 75 steps a second that this allows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/vehicles/car/bench/car_bench_scene.h"

namespace zr::test {
namespace {

void CarsAtFullThrottle(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    CarBenchScene scene(count);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    CarTestGame& game = scene.game;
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
