// The server-side cost of fighters beside that of cars: 8 demo fighters walking and 8 lying as
// ragdolls (the test key's five seconds, renewed), without devices, on a plane; the time of one
// fixed step per fighter, beside the car benchmark's car at full throttle measured in the same run.
// The ratios are printed at the end; the goals: a walking fighter's step costs under two car steps,
// a ragdolled one's under four.
//
// Not a test: run it by hand on a quiet machine
// (ZR_TEST_DATA=build/rundata build/tests/actors/bench/character_bench).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/actors/characters/character_fixtures.h"
#include "tests/vehicles/car/bench/car_bench_scene.h"

namespace zr::test {
namespace {

constexpr int32_t kCount = 8;

void PerEntity(benchmark::State& state, int32_t count) {
    state.counters["us_per_entity_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Cars(benchmark::State& state) {
    CarBenchScene scene(kCount);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    for (auto _ : state)
        scene.game.Step();
    PerEntity(state, kCount);
}

// Fighters in a row, a walk apart; ragdolled ones lie down again whenever they would stand up.
void Fighters(benchmark::State& state, bool ragdolled) {
    if (!MountCharacterData() || !CharacterDataList::Find(u"Fighter", false)) {
        state.SkipWithError("the demo fighter is missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    FillDamageScaleTable();
    CharacterTestGame game;
    std::vector<zrCharacterImpl*> fighters;
    for (int32_t i = 0; i < kCount; ++i) {
        EntitySpawnParameters p;
        p.typeName = u"Fighter";
        p.position = Vector3(static_cast<float>(i) * 40.0f, 0.0f, 0.0f);
        auto* c = new zrCharacterImpl(&game, p, CharacterDataList::Find(u"Fighter", false));
        game.registry.AddToSceneNewId(c);
        c->moving = !ragdolled;
        fighters.push_back(c);
    }
    auto renew = [&] {
        if (ragdolled)
            for (zrCharacterImpl* c : fighters)
                c->ragdollTimer = kTestRagdollTime;
    };
    renew();
    for (int i = 0; i < 75; ++i)
        game.Step();
    int32_t steps = 0;
    for (auto _ : state) {
        if (++steps % 300 == 0) renew();
        game.Step();
    }
    PerEntity(state, kCount);
}

void BM_WalkingFighters(benchmark::State& state) {
    Fighters(state, false);
}

void BM_RagdolledFighters(benchmark::State& state) {
    Fighters(state, true);
}

BENCHMARK(BM_Cars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkingFighters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RagdolledFighters)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per entity and step for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("us_per_entity_step");
            if (it != run.counters.end()) perEntity[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> perEntity;
};

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zr::test::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto car = reporter.perEntity.find("BM_Cars");
    std::printf("\n%-22s %12s %12s %7s %6s\n", "fighter / car (step)", "fighter us", "car us", "ratio", "goal");
    for (const auto& [kind, goal] : {std::pair<const char*, double>{"BM_WalkingFighters", 2.0},
                                     std::pair<const char*, double>{"BM_RagdolledFighters", 4.0}}) {
        const auto f = reporter.perEntity.find(kind);
        if (f == reporter.perEntity.end() || car == reporter.perEntity.end() || !(car->second > 0.0)) continue;
        const double ratio = f->second / car->second;
        std::printf("%-22s %12.3f %12.3f %7.2f <%.2f %s\n", kind + 3, f->second, car->second, ratio, goal,
                    ratio < goal ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
