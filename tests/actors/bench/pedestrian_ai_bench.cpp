// The cost of ambient pedestrians and of a target chooser beside that of cars: 64 demo civilians
// walking a ring of graph nodes, and a zrAI choosing among 32 cars (each answering with its box, so
// every candidate's line of sight is cast), without devices, on a plane; the time of one fixed step
// per pedestrian and per chooser, beside the car benchmark's car at full throttle measured in the
// same run. The ratios are printed at the end; the goals: a pedestrian's step costs under half a
// car step, a chooser's step under one.
//
// Not a test: run it by hand on a quiet machine
// (ZR_TEST_DATA=build/rundata build/tests/actors/bench/pedestrian_ai_bench).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "actors/ai/ai_controllers.h"
#include "actors/pedestrians/pedestrian.h"
#include "actors/pedestrians/pedestrian_type.h"
#include "tests/actors/bench/bench_ratios.h"
#include "tests/actors/characters/character_fixtures.h"
#include "tests/vehicles/car/bench/car_bench_scene.h"
#include "world/objects/view_ray.h"

namespace zr::test {
namespace {

constexpr int32_t kCars = 32;
constexpr int32_t kPedestrians = 64;

void BM_Cars(benchmark::State& state) {
    CarBenchScene scene(8);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    for (auto _ : state)
        scene.game.Step();
    PerEntity(state, 8);
}

void BM_Pedestrians(benchmark::State& state) {
    const PedestrianType* type = MountCharacterData() ? PedestrianTypeList::Find(u"Civilian") : nullptr;
    if (!type) {
        state.SkipWithError("the demo civilian is missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    CharacterTestGame game;
    PedestrianSoundClock sounds;
    PedestrianGame pedGame;
    pedGame.world = &game;
    pedGame.sounds = &sounds;
    // A ring of 32 nodes, each linked to its two neighbours.
    std::vector<WorldGraphNode> ring(32);
    for (size_t i = 0; i < ring.size(); ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / static_cast<float>(ring.size());
        ring[i].position = Vector3(800.0f * std::cos(a), 0.0f, 800.0f * std::sin(a));
    }
    for (size_t i = 0; i < ring.size(); ++i) {
        ring[i].neighbours.push_back(&ring[(i + 1) % ring.size()]);
        ring[i].neighbours.push_back(&ring[(i + ring.size() - 1) % ring.size()]);
    }
    for (int32_t i = 0; i < kPedestrians; ++i) {
        auto* p = new zrSmartPed(pedGame, type);
        p->currentNode = &ring[static_cast<size_t>(i) % ring.size()];
        p->nextNode = p->currentNode->neighbours[static_cast<size_t>(i / 32)];
        p->lateralOffset = static_cast<float>(i / 32) * 20.0f;
        game.registry.AddToSceneNewId(p);
        p->SetAnimationState(1);
    }
    for (int i = 0; i < 75; ++i)
        game.Step();
    for (auto _ : state)
        game.Step();
    PerEntity(state, kPedestrians);
}

void BM_TargetChooser(benchmark::State& state) {
    CarBenchScene scene(kCars);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    zrViewRay ray(&scene.game);
    std::vector<int32_t> targets;
    for (zrCar* car : scene.cars) {
        car->targetPriority = 0.5f;
        targets.push_back(car->GetId());
    }
    auto* ai = new zrAI(&ray);
    ai->controlledId = scene.cars[0]->GetId();
    ai->targetNodes = targets;
    scene.game.registry.AddToSceneNewId(ai);
    for (auto _ : state)
        ai->OnUpdate();
    PerEntity(state, 1);
}

BENCHMARK(BM_Cars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pedestrians)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TargetChooser)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    return zr::test::RunWithRatios(argc, argv, "entity / car (step)",
                                   {{"BM_Pedestrians", 0.5}, {"BM_TargetChooser", 1.0}});
}
