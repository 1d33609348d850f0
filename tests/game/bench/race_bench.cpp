// Time per finish-node step (end timers and standings) with 4 and 32 cars: the Time and CPU columns
// are nanoseconds per step.
//
//   race_bench [--benchmark_filter=...]
//
// The cars move along a loop of 8 checkpoints at different speeds, so places change and the leader
// log grows and shrinks as in a race; measuring progress is a table look-up here (the road search
// it stands for is paced by the standings' refresh timer either way).
#include <benchmark/benchmark.h>

#include <cmath>

#include "tests/game/race/race_fixtures.h"

namespace zr {
namespace {

void FinishStep(benchmark::State& state) {
    const int32_t cars = static_cast<int32_t>(state.range(0));
    test::PlainVehicles vehicles;
    std::vector<std::pair<int32_t, bool>> list;
    for (int32_t i = 0; i < cars; ++i) {
        vehicles.cars[100 + i];
        list.push_back({100 + i, i == 0});
    }
    vehicles.local = 100;
    RaceStandings race;
    race.lapCount = 1000000;
    race.Reset(list);
    const float dt = 1.0f / 75.0f;
    float t = 0.0f;
    for (auto _ : state) {
        t += dt;
        for (auto& [id, car] : vehicles.cars) {
            const float along = t * (20.0f + static_cast<float>(id % 7)) / 100.0f;
            car.progress = static_cast<int32_t>(along);
            car.distance = 100.0f * (1.0f - (along - std::floor(along)));
            car.gear = 1;
        }
        race.StepEndTimers(dt, true);
        race.StepStandings(dt, vehicles);
        benchmark::DoNotOptimize(race.Entries().data());
    }
}

BENCHMARK(FinishStep)->Arg(4)->Arg(32);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
