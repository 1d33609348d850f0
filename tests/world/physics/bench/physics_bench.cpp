// Cost of one collision pass and one step of a world of boxes standing on a triangle-mesh floor.
//
//   physics_bench [--benchmark_filter=...]
//
// Unit boxes stand in a grid, one per quad of a floor of 2 x 64 x 64 triangles, each box inside one
// triangle. "Awake" keeps every box simulated; "Asleep" lets the world put the resting boxes to
// sleep first, which is how a settled world spends most of its time. A world makes at most 4,096
// contact joints per step: the counter joints/step shows when a scene reaches that.
//
// "Plain" runs the same scene written directly against the dynamics library (the same space and
// broad phase, floor, boxes, contact limits, friction and solver settings, and the library's own
// sleeping for "Asleep"): what the layer costs is the ratio of the two, printed at the end for each
// size. The counters joints/step and awake show that both sides make the same contacts and keep the
// same bodies awake. "PlainWalk" is the plain scene with the library's walk over every pair of the
// space as its broad phase, as the layer had before its sweep.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bench_ratios.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/physics_world.h"
#include "world/physics/space_sweep.h"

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

// The same scene on the dynamics library alone.
struct PlainScene {
    static constexpr int kMaxContacts = PhysicsWorld::kMaxContactsPerPair;

    PlainScene(int boxes, bool sleeping, bool walk = false) : walkEveryPair(walk) {
        PreparePhysicsThread();  // the library's start and this thread's data, as the layer needs them
        world = dWorldCreate();
        threading = dThreadingAllocateSelfThreadedImplementation();
        dWorldSetStepThreadingImplementation(world, dThreadingImplementationGetFunctions(threading),
                                             threading);
        dWorldSetCFM(world, 1e-8);
        dWorldSetERP(world, 0.99);
        dWorldSetGravity(world, 0, -9.81, 0);
        dWorldSetQuickStepNumIterations(world, PhysicsWorld::kQuickStepIterations);
        if (sleeping) {
            // Bodies below 1 m/s and 1 rad/s for a second go to sleep (the layer's own watch).
            dWorldSetAutoDisableFlag(world, 1);
            dWorldSetAutoDisableLinearThreshold(world, 1.0);
            dWorldSetAutoDisableAngularThreshold(world, 1.0);
            dWorldSetAutoDisableTime(world, 1.0);
            dWorldSetAutoDisableSteps(world, 0);
        }
        space = dSimpleSpaceCreate(nullptr);
        group = dJointGroupCreate(0);

        constexpr int kCells = 64;
        constexpr float kCell = 3.0f;
        const float origin = -kCells * kCell * 0.5f;
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x) {
                vertices.push_back(origin + x * kCell);
                vertices.push_back(0.0f);
                vertices.push_back(origin + z * kCell);
            }
        for (int z = 0; z < kCells; ++z)
            for (int x = 0; x < kCells; ++x) {
                const dTriIndex i = dTriIndex(z * (kCells + 1) + x);
                const dTriIndex t[6] = {i, i + kCells + 1, i + 1, i + 1, i + kCells + 1, i + kCells + 2};
                triangles.insert(triangles.end(), t, t + 6);
            }
        mesh = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(mesh, vertices.data(), 3 * sizeof(float), int(vertices.size() / 3),
                                    triangles.data(), int(triangles.size()), 3 * sizeof(dTriIndex));
        floor = dCreateTriMesh(space, mesh, nullptr, nullptr, nullptr);
        dGeomSetCategoryBits(floor, 0x1);
        dGeomSetCollideBits(floor, 0);

        const int side = int(std::ceil(std::sqrt(float(boxes))));
        const float start = origin + 0.75f;
        for (int i = 0; i < boxes; ++i) {
            dBodyID body = dBodyCreate(world);
            dMass m;
            dMassSetZero(&m);
            m.mass = 1.0;
            m.I[0] = m.I[5] = m.I[10] = 1.0 / 12.0 * 2.0;
            dBodySetMass(body, &m);
            dBodySetPosition(body, start + float(i % side) * kCell, 0.5f, start + float(i / side) * kCell);
            dGeomID box = dCreateBox(space, 1.0, 1.0, 1.0);
            dGeomSetBody(box, body);
            dGeomSetCategoryBits(box, 0x200);
            dGeomSetCollideBits(box, 0x1 | 0x200);
            bodies.push_back(body);
        }
        for (int i = 0; i < 150; ++i)
            CollideAndStep();
    }

    ~PlainScene() {
        dJointGroupDestroy(group);
        dSpaceDestroy(space);
        dGeomTriMeshDataDestroy(mesh);
        dWorldDestroy(world);
        dThreadingFreeImplementation(threading);
    }

    static void Near(void* data, dGeomID a, dGeomID b) {
        auto* scene = static_cast<PlainScene*>(data);
        dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
        // As the layer does: a pair needs an awake body, and a step has at most 4,096 contacts.
        if ((!ba || !dBodyIsEnabled(ba)) && (!bb || !dBodyIsEnabled(bb))) return;
        dContact* c = scene->contacts;
        const int n = dCollide(a, b, kMaxContacts, &c[0].geom, sizeof(dContact));
        for (int i = 0; i < n && scene->stepJoints < PhysicsWorld::kMaxContactJoints;
             ++i, ++scene->stepJoints) {
            c[i].surface.mode = 0;
            c[i].surface.mu = 100.0 * 100.0;  // the default friction of each side, mixed
            dJointID joint = dJointCreateContact(scene->world, scene->group, &c[i]);
            dJointAttach(joint, ba, bb);
            ++scene->joints;
        }
    }

    void CollideAndStep() {
        stepJoints = 0;
        if (walkEveryPair)
            dSpaceCollide(space, this, &Near);
        else
            SweepSpace(space, this, &Near);
        dWorldQuickStep(world, kStep);
        dJointGroupEmpty(group);
    }

    dWorldID world;
    dThreadingImplementationID threading;
    dSpaceID space;
    dJointGroupID group;
    dTriMeshDataID mesh;
    dGeomID floor;
    std::vector<float> vertices;
    std::vector<dTriIndex> triangles;
    std::vector<dBodyID> bodies;
    dContact contacts[kMaxContacts];
    int64_t joints = 0;
    int32_t stepJoints = 0;
    bool walkEveryPair;
};

void RunPlain(benchmark::State& state, bool sleeping, bool walk = false) {
    PlainScene scene(int(state.range(0)), sleeping, walk);
    scene.joints = 0;
    for (auto _ : state)
        scene.CollideAndStep();
    state.counters["boxes"] = double(state.range(0));
    state.counters["joints/step"] = benchmark::Counter(double(scene.joints) / double(state.iterations()));
    int awake = 0;
    for (dBodyID body : scene.bodies)
        awake += dBodyIsEnabled(body) ? 1 : 0;
    state.counters["awake"] = awake;
}

void BM_PlainAwake(benchmark::State& state) {
    RunPlain(state, false);
}

void BM_PlainAsleep(benchmark::State& state) {
    RunPlain(state, true);
}

void BM_PlainWalkAwake(benchmark::State& state) {
    RunPlain(state, false, true);
}

void BM_PlainWalkAsleep(benchmark::State& state) {
    RunPlain(state, true, true);
}

BENCHMARK(BM_PlainAwake)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAsleep)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWalkAwake)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWalkAsleep)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zr

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zr::test::CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %10s %10s %7s %6s\n", "layer / plain (CPU time)", "layer ms", "plain ms", "ratio",
                "goal");
    for (const char* kind : {"Awake", "Asleep"})
        for (const char* size : {"100", "400", "1600"}) {
            auto a = reporter.times.find(std::string("BM_CollideAndStep") + kind + "/" + size);
            auto b = reporter.times.find(std::string("BM_Plain") + kind + "/" + size);
            if (a == reporter.times.end() || b == reporter.times.end()) continue;
            const double ratio = a->second / b->second;
            std::printf("%-28s %10.3f %10.3f %7.2f <=1.10 %s\n", (std::string(kind) + " " + size).c_str(),
                        a->second, b->second, ratio, ratio <= 1.1 ? "met" : "MISSED");
        }
    benchmark::Shutdown();
    return 0;
}
