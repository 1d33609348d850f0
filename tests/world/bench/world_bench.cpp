// The demo world's load time, and one fixed step of it with 0, 100 and 400 boxes resting on the
// track.
//
//   world_bench [--benchmark_filter=...]
//
// Reads the run data of the build (build/rundata). Loading runs the eight stages of the world
// without rendering (the loader a server and every headless game use), the objects' property sets
// included. A step is the whole fixed step of the world: the channels' messages, one collision pass
// and one physics step; the boxes stand across the road, four per sample of the centre line, and
// have settled (most of them asleep, as in a running game).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/world/world_fixtures.h"
#include "world/map_cache_loader.h"
#include "world/objects/track_objects.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

struct DemoWorld {
    DemoWorld() {
        Files().UnmountAll();
        MountDataFolder(ZR_RUNDATA_DIR);
        RegisterTrackObjectKinds();
        session.registry = std::make_unique<CountingEntityRegistry>();
        loader = std::make_unique<MapCacheWorldLoader>(&game);
        game.world = loader.get();
        loader->Init();
        for (int32_t stage = 0; stage < WorldFileLoader::kLoadStageCount; ++stage) {
            int32_t counter = 0;
            while (loader->RunLoadStage(stage, &counter) != 1.0f) {
            }
        }
    }
    ~DemoWorld() {
        session.registry.reset();
        loader.reset();
        Files().UnmountAll();
    }

    // Boxes across the road: the road's edges are the first two vertices of each sample.
    void DropBoxes(int32_t count) {
        const std::vector<Vector3>& v = loader->GetCollisionGeometry()->GetData()->GetVertices();
        const int32_t samples = static_cast<int32_t>(v.size() / 4);
        const float across[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        for (int32_t i = 0; i < count; ++i) {
            const int32_t sample = (i / 4) * samples / ((count + 3) / 4);
            const Vector3 left = v[static_cast<size_t>(4 * sample)];
            const Vector3 right = v[static_cast<size_t>(4 * sample + 1)];
            const float t = across[i % 4];
            const Vector3 at = left + (right - left) * t + Vector3(0.0f, 5.5f, 0.0f);
            session.registry->AddToSceneNewId(new TestBox(&loader->GetPhysicsWorld(), at));
        }
        for (int32_t step = 0; step < 150; ++step)
            loader->Step(1.0f / 75.0f);
    }

    TestSession session;
    TestGame game{&session};
    std::unique_ptr<MapCacheWorldLoader> loader;
};

void BM_LoadDemoWorld(benchmark::State& state) {
    for (auto _ : state) {
        DemoWorld world;
        benchmark::DoNotOptimize(world.loader->GetCollisionGeometry());
        state.counters["triangles"] = world.loader->GetCollisionGeometry()->GetTriangleCount();
        state.counters["objects"] = static_cast<double>(world.loader->GetServerObjects().size());
    }
}
BENCHMARK(BM_LoadDemoWorld)->Unit(benchmark::kMillisecond);

void BM_FixedStep(benchmark::State& state) {
    DemoWorld world;
    world.DropBoxes(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        world.loader->Step(1.0f / 75.0f);
    state.counters["boxes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FixedStep)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zr::test

BENCHMARK_MAIN();
