// The demo world's load time, and one fixed step of it with 0, 100 and 400 boxes resting on the
// track; one step with the destructible objects standing beside the same step with them made as
// plain objects (target: at most 1.05 times); and one step with 20 flying wrecks beside one with 20
// plain boxes of the same sizes (target: at most 1.2 times).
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
#include "world/objects/destructibles.h"
#include "world/objects/track_objects.h"
#include "world/world_object_factory.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

// The destructible kinds as the program makes them, or made as plain objects.
void UseDestructibles(bool on) {
    if (on) {
        RegisterDestructibleObjectKinds();
        return;
    }
    for (const char16_t* kind : {u"zrDamageObject", u"zrTree", u"zrFlitsPaal", kBuildingKind})
        RegisterWorldObjectKind(kind, WorldObjectMaker());
}

struct DemoWorld {
    explicit DemoWorld(bool destructibles = true) {
        Files().UnmountAll();
        MountDataFolder(ZR_RUNDATA_DIR);
        RegisterTrackObjectKinds();
        UseDestructibles(destructibles);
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

// The server's step with the destructibles standing (1) or made as plain objects (0).
void BM_StepWithDestructibles(benchmark::State& state) {
    DemoWorld world(state.range(0) != 0);
    for (int32_t step = 0; step < 150; ++step)
        world.loader->Step(1.0f / 75.0f);
    for (auto _ : state)
        world.loader->Step(1.0f / 75.0f);
    state.counters["destructibles"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_StepWithDestructibles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 20 wrecks of the demo cone (1, 3), or 20 plain boxes of the wrecks' sizes (0, 2), dropped above
// the start of the bottom straight; the wrecks are kept alive (their ten seconds start again). 0 and
// 1 as the game runs them: they fall, settle and sleep. 2 and 3 keep every body awake (woken each
// step), which compares the cost of a wreck's contacts with a plain box's.
void BM_FlyingWrecks(benchmark::State& state) {
    DemoWorld world(true);
    const WorldModel* cone = nullptr;
    for (zrWorldObjectBase* o : world.loader->GetServerObjects())
        if (o->name == u"Cone1") cone = o->model;
    if (!cone) {
        state.SkipWithError("the demo world has no Cone1");
        return;
    }
    std::vector<zrDamageObject*> wrecks;
    std::vector<TestBox*> boxes;
    for (int32_t i = 0; i < 20; ++i) {
        const Vector3 at(-600.0f + 25.0f * static_cast<float>(i % 10), 40.0f, -1040.0f + 60.0f * static_cast<float>(i / 10));
        if (state.range(0) % 2 == 1) {
            auto* object = new zrDamageObject(&world.game, u"");
            object->model = cone;
            object->hitPoints = object->maxHitPoints = 1.0f;
            object->PlaceAt(at, Quaternion());
            world.session.registry->AddToSceneNewId(object);
            object->Kill(0);
            wrecks.push_back(object);
        } else {
            auto* box = new TestBox(&world.loader->GetPhysicsWorld(), at + cone->box.centre, cone->box.halfExtents * 0.99f);
            world.session.registry->AddToSceneNewId(box);
            boxes.push_back(box);
        }
    }
    int32_t steps = 0;
    for (auto _ : state) {
        world.loader->Step(1.0f / 75.0f);
        if (state.range(0) >= 2) {
            for (TestBox* box : boxes)
                box->body.Enable();
            for (zrDamageObject* w : wrecks)
                for (auto& piece : w->pieces)
                    if (piece->body) piece->body->Enable();
        }
        if (++steps % 300 == 0)
            for (zrDamageObject* w : wrecks) {
                w->lingerTime = kPieceLifetime;
                for (auto& piece : w->pieces)
                    piece->lifetime = kPieceLifetime;
            }
    }
    state.counters["wrecks"] = state.range(0) % 2 == 1 ? 1.0 : 0.0;
    state.counters["awake"] = state.range(0) >= 2 ? 1.0 : 0.0;
}
BENCHMARK(BM_FlyingWrecks)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zr::test

BENCHMARK_MAIN();
