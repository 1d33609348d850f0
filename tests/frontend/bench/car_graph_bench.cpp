// Cost of the garage's speed graph, drawn headless on the real device:
//
//   car_graph_bench [--benchmark_filter=...]
//
// "GraphWithUpgrade": zrCarGraphRender's EndRender with "EngineUpgrade" 1 on an owned demo car:
// the car's curve, a new 3375-step simulation of the next engine level and its curve.
// "GraphOnly": the car's curve alone. Each iteration ends with a finish of the renderer, so the
// time includes the drawing; times are per EndRender, in milliseconds (the mean of the runs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/resource_factory.h"
#include "core/engine/process/engine_access.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture_loaders.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/career_money.h"
#include "frontend/menus/garage_menus.h"
#include "gui/menu/menu_item.h"
#include "platform/gl/egl_context.h"
#include "tests/gui/gui_engine_double.h"

namespace zr {
namespace {

// The graph's item: a fixed rectangle.
class GraphItem : public zrGameMenuItem {
public:
    RectF GetRect() override { return RectF{80.0f, 310.0f, 720.0f, 490.0f}; }
};

struct Scene : test::HeadlessMenuDevice {
    Scene() : HeadlessMenuDevice("zr_car_graph_bench") {
        if (!device) return;
        CareerData& career = ReloadCareer(u"Misc\\Bench.QNS", folder.string());
        OwnedCar car;
        car.car = career.FindCar(u"Swift");
        if (!car.car) return;
        car.setup = BoughtCarSetup(*car.car);
        career.ownedCars.push_back(car);
        PreviewOwnedCar(career.ownedCars.back(), 0);
        ready = true;
    }
    ~Scene() { DestroyCurrentCareer(); }

    bool ready = false;
};

void RunGraph(benchmark::State& state, bool upgrade) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("no headless GL context or no demo car");
        return;
    }
    zrCarGraphRender graph;
    GraphItem item;
    MenuItemPayload p;
    p.item = &item;
    if (upgrade) p.args.Set(u"EngineUpgrade", u"1");
    for (auto _ : state) {
        graph.EndRender(&p, static_cast<int32_t>(sizeof p));
        scene.ReadBack();
    }
    state.counters["final_kmh"] = static_cast<double>(CarStatistics().finalSpeed);
    state.counters["upgrade_kmh"] = static_cast<double>(UpgradeStatistics().finalSpeed);
}

void GraphWithUpgrade(benchmark::State& state) {
    RunGraph(state, true);
}
void GraphOnly(benchmark::State& state) {
    RunGraph(state, false);
}
void ReadBack(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("no headless GL context or no demo car");
        return;
    }
    for (auto _ : state) scene.ReadBack();
}

BENCHMARK(GraphWithUpgrade)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(GraphOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
