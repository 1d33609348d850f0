// Cost of one collision pass and one step of a world of boxes standing on a triangle-mesh floor.
//
//   physics_bench [--benchmark_filter=...]
//
// Unit boxes stand in a grid, one per quad of a floor of 2 x 64 x 64 triangles, each box inside one
// triangle. "Awake" keeps every box simulated; "Asleep" lets the world put the resting boxes to
// sleep first, which is how a settled world spends most of its time. A world makes at most 4,096
// contact joints per step: the counter joints/step shows when a scene reaches that.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "world/physics/physics_world.h"

namespace zr {
namespace {

constexpr float kStep = 1.0f / 75.0f;

struct Scene {
    explicit Scene(int boxes, bool watched) {
        world.CreateSpace();
        world.SetGravity({0, -9.81f, 0});

        // A floor of quads, each split into two triangles, large enough for 1,600 boxes.
        constexpr int kCells = 64;
        constexpr float kCell = 3.0f;
        const float origin = -kCells * kCell * 0.5f;
        floor = std::make_unique<PhysicsTriMesh>();
        auto& vertices = floor->GetVertices();
        auto& triangles = floor->GetTriangles();
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
                vertices.push_back({origin + x * kCell, 0.0f, origin + z * kCell});
        for (int z = 0; z < kCells; ++z) {
            for (int x = 0; x < kCells; ++x) {
                const int32_t i = z * (kCells + 1) + x;
                triangles.push_back({{i, i + kCells + 1, i + 1}});
                triangles.push_back({{i + 1, i + kCells + 1, i + kCells + 2}});
            }
        }
        floor->Build();
        floor->SetCategoryBits(0x1);
        floor->SetCollideBits(0);
        floor->AddToWorld(&world);

        // Each box in the corner of its quad, clear of the quad's diagonal.
        const int side = int(std::ceil(std::sqrt(float(boxes))));
        const float start = origin + 0.75f;
        for (int i = 0; i < boxes; ++i) {
            auto body = std::make_unique<PhysicsBody>(&world);
            auto box = std::make_unique<PhysicsBox>(Vector3(0.5f, 0.5f, 0.5f));
            body->SetMass(1.0f);
            body->SetBoxInertia({0.5f, 0.5f, 0.5f});
            body->SetPosition({start + float(i % side) * kCell, 0.5f, start + float(i / side) * kCell});
            body->SetListener(box.get());
            box->SetCategoryBits(0x200);
            box->SetCollideBits(0x1 | 0x200);
            box->AddToWorld(&world);
            body->SetWatched(watched);
            body->Enable();
            bodies.push_back(std::move(body));
            objects.push_back(std::move(box));
        }
        // Let them settle (and, when watched, fall asleep).
        for (int i = 0; i < 150; ++i)
            CollideAndStep();
    }

    void CollideAndStep() {
        world.Collide();
        world.Step(kStep);
    }

    PhysicsWorld world;
    std::unique_ptr<PhysicsTriMesh> floor;
    std::vector<std::unique_ptr<PhysicsBody>> bodies;
    std::vector<std::unique_ptr<PhysicsBox>> objects;
};

void Run(benchmark::State& state, bool watched) {
    Scene scene(int(state.range(0)), watched);
    int64_t contacts = 0;
    for (auto _ : state) {
        scene.world.Collide();
        contacts += scene.world.GetContactCount();
        scene.world.Step(kStep);
    }
    state.counters["boxes"] = double(state.range(0));
    state.counters["joints/step"] = benchmark::Counter(double(contacts) / double(state.iterations()));
    int awake = 0;
    for (const auto& body : scene.bodies)
        awake += body->IsEnabled() ? 1 : 0;
    state.counters["awake"] = awake;
}

void BM_CollideAndStepAwake(benchmark::State& state) {
    Run(state, false);
}

void BM_CollideAndStepAsleep(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_CollideAndStepAwake)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollideAndStepAsleep)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
