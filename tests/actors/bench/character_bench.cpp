// The server-side cost of fighters beside that of cars: 8 demo fighters walking and 8 lying as
// ragdolls (the test key's five seconds, renewed), without devices, on a plane; the time of one
// fixed step per fighter, beside the car benchmark's car at full throttle measured in the same run.
// The ratios are printed at the end; the goals: a walking fighter's step costs under two car steps,
// a ragdolled one's under four.
//
// Not a test: run it by hand on a quiet machine
// (ZR_TEST_DATA=build/rundata build/tests/actors/bench/character_bench).
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/actors/bench/bench_ratios.h"
#include "tests/actors/characters/character_fixtures.h"
#include "tests/vehicles/car/bench/car_bench_scene.h"

namespace zr::test {
namespace {

constexpr int32_t kCount = 8;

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

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    return zr::test::RunWithRatios(argc, argv, "fighter / car (step)",
                                   {{"BM_WalkingFighters", 2.0}, {"BM_RagdolledFighters", 4.0}});
}
