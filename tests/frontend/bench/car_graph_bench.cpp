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
#include "frontend/menus/career_menus.h"
#include "gui/menu/menu_item.h"
#include "platform/gl/egl_context.h"

namespace zr {
namespace {

class BenchEngine : public EngineAccess {
public:
    BenchEngine() : language(&texts) {}
    VideoDevice* GetVideoDevice() const override { return video; }
    AudioDevice* GetAudioDevice() const override { return nullptr; }
    InputManager* GetInputDevice() const override { return nullptr; }
    WindowBase* GetWindow() const override { return nullptr; }
    Language& GetLanguage() override { return language; }
    void QueueConsoleLine(WStringView) override {}
    bool ExecuteCommand(WStringView, const WString&) override { return false; }
    float GetFrameTime() const override { return 1.0f / 60.0f; }
    double GetRunningTime() const override { return 1.0; }
    int32_t GetFrameNumber() const override { return 0; }
    void RequestStop() override {}
    bool IsRunning() const override { return true; }
    void PushMLP(MLP*, bool) override {}
    void SetTopMLP(MLP*, bool) override {}
    MLP* GetTopMLP() const override { return nullptr; }
    void RestartFrameTimer() override {}

    VideoDevice* video = nullptr;
    Language::TextMap texts;
    Language language;
};

// The graph's item: a fixed rectangle.
class GraphItem : public zrGameMenuItem {
public:
    RectF GetRect() override { return RectF{80.0f, 310.0f, 720.0f, 490.0f}; }
};

struct Scene {
    Scene() {
        const char* data = std::getenv("ZR_TEST_DATA");
        const std::string root = data ? data : (std::filesystem::path(ZR_SOURCE_DIR) / "build" / "rundata").string();
        folder = std::filesystem::temp_directory_path() / "zr_car_graph_bench";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(folder.string()));
        Files().Mount(std::make_unique<DirectoryFileSystem>(root));
        for (const char16_t* f : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(f);
        RegisterTextureLoaders();
        RegisterMaterials();
        context = platform::HeadlessGlContext::Create({});
        if (!context) return;
        device.reset(CreateWindowlessVideoDevice());
        if (!device->Reset(nullptr, 800, 600, kFormatX8R8G8B8, nullptr)) return;
        engine.video = device.get();
        SetCurrentEngine(&engine);
        sprites = std::make_unique<SpriteRenderer>(*device);
        SetSpriteRenderer(sprites.get());
        CareerData& career = ReloadCareer(u"Misc\\Bench.QNS", folder.string());
        OwnedCar car;
        car.car = career.FindCar(u"Swift");
        if (!car.car) return;
        car.setup = BoughtCarSetup(*car.car);
        career.ownedCars.push_back(car);
        PreviewOwnedCar(career.ownedCars.back(), 0);
        ready = true;
    }
    ~Scene() {
        DestroyCurrentCareer();
        SetSpriteRenderer(nullptr);
        sprites.reset();
        device.reset();
        context.reset();
        SetCurrentEngine(nullptr);
        Files().UnmountAll();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
    }
    void Finish() {
        int32_t w = 0, h = 0;
        device->CaptureScreen(pixels, &w, &h);
    }

    std::filesystem::path folder;
    BenchEngine engine;
    std::unique_ptr<platform::HeadlessGlContext> context;
    std::unique_ptr<VideoDevice> device;
    std::unique_ptr<SpriteRenderer> sprites;
    std::vector<uint32_t> pixels;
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
        scene.Finish();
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
    for (auto _ : state) scene.Finish();
}

BENCHMARK(GraphWithUpgrade)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(GraphOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
