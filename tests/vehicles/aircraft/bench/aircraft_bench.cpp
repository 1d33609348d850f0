// The server-side cost of aircraft beside that of cars: 8 and 64 helicopters flying forward with
// the fire button up (so that the target sphere is tested every step) and 8 and 64 airplanes on
// autopilot after a target, without devices; the time of one fixed step per vehicle, beside the car
// benchmark's car at full throttle measured in the same run. The ratios are printed at the end;
// the goal: an aircraft's step costs at most a car's.
//
// Not a test: run it by hand on a quiet machine
// (ZR_TEST_DATA=build/rundata build/tests/vehicles/aircraft/bench/aircraft_bench).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/vehicles/aircraft/aircraft_fixtures.h"
#include "tests/vehicles/car/bench/car_bench_scene.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"

namespace zr::test {
namespace {

void PerVehicle(benchmark::State& state, int32_t count) {
    state.counters["us_per_vehicle_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Cars(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    CarBenchScene scene(count);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    for (auto _ : state)
        scene.game.Step();
    PerVehicle(state, count);
}

// The aircraft over a plane, the world's ground.
struct AircraftScene {
    AircraftScene() {
        FillDamageScaleTable();
        plane.SetCategoryBits(1);
        plane.SetCollideBits(~0u);
        plane.AddToWorld(&game.physics);
    }
    ~AircraftScene() { plane.RemoveFromWorld(&game.physics); }
    AircraftTestGame game;
    PhysicsPlane plane{0.0f, 1.0f, 0.0f, 0.0f};
};

void BM_Choppers(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    if (!MountRunData()) {
        state.SkipWithError("the run data is missing (set ZR_TEST_DATA)");
        return;
    }
    const auto* type = static_cast<const ChopperType*>(GlobalTypeList(VehicleKind::kChopper).Find(u"Hornet"));
    AircraftScene scene;
    zrChopperInput forward;
    forward.forward = 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        EntitySpawnParameters p;
        p.position = Vector3(static_cast<float>(i % 8) * 300.0f, 500.0f, static_cast<float>(i / 8) * 300.0f);
        auto* c = new zrChopper(&scene.game, p, type);
        scene.game.registry.AddToSceneNewId(c);
        c->HandleMessage(msg::zrChopperInput.Hash(), &forward, static_cast<int32_t>(sizeof forward), 0);
    }
    for (int i = 0; i < 75; ++i)
        scene.game.Step();
    for (auto _ : state)
        scene.game.Step();
    PerVehicle(state, count);
}

void BM_AirplanesOnAutopilot(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    if (!MountRunData()) {
        state.SkipWithError("the run data is missing (set ZR_TEST_DATA)");
        return;
    }
    const VehicleType* type = GlobalTypeList(VehicleKind::kAirplane).Find(u"Dart");
    AircraftScene scene;
    auto* target = new TestTarget(&scene.game.physics, Vector3(0.0f, 800.0f, -20000.0f), 1.0f);
    scene.game.registry.AddToSceneNewId(target);
    zrAITarget aim;
    aim.target = target->GetId();
    aim.mode = 1;
    for (int32_t i = 0; i < count; ++i) {
        EntitySpawnParameters p;
        p.hitPoints = p.maxHitPoints = 300.0f;
        p.position = Vector3(static_cast<float>(i % 8) * 300.0f, 800.0f, static_cast<float>(i / 8) * 300.0f);
        auto* a = new zrAirplane(&scene.game, p, type);
        scene.game.registry.AddToSceneNewId(a);
        a->HandleMessage(msg::zrAITarget.Hash(), &aim, static_cast<int32_t>(sizeof aim), 0);
    }
    for (int i = 0; i < 75; ++i)
        scene.game.Step();
    for (auto _ : state)
        scene.game.Step();
    PerVehicle(state, count);
}

BENCHMARK(BM_Cars)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Choppers)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirplanesOnAutopilot)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per vehicle and step for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("us_per_vehicle_step");
            if (it == run.counters.end()) continue;
            perVehicle[run.run_name.function_name + "/" + run.run_name.args] = it->second.value;
        }
    }
    std::map<std::string, double> perVehicle;
};

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zr::test::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %12s %12s %7s %6s\n", "aircraft / car (per step)", "aircraft us", "car us", "ratio", "goal");
    for (const char* kind : {"BM_Choppers", "BM_AirplanesOnAutopilot"})
        for (const char* size : {"8", "64"}) {
            auto a = reporter.perVehicle.find(std::string(kind) + "/" + size);
            auto b = reporter.perVehicle.find(std::string("BM_Cars/") + size);
            if (a == reporter.perVehicle.end() || b == reporter.perVehicle.end() || !(b->second > 0.0)) continue;
            const double ratio = a->second / b->second;
            std::printf("%-28s %12.3f %12.3f %7.2f <=1.00 %s\n", (std::string(kind + 3) + " " + size).c_str(), a->second,
                        b->second, ratio, ratio <= 1.0 ? "met" : "MISSED");
        }
    benchmark::Shutdown();
    return 0;
}
