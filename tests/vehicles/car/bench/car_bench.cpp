// The server-side cost of cars: 8 and 64 cars at full throttle on a plane, without devices; the
// time of one fixed step (the cars' updates, the collision pass with their contacts, the physics
// step) per car, and the 8-car races per core at 75 steps a second that this allows.
//
// "Plain" is the same scene written directly against the dynamics library, with the shapes of the
// cars read from the game's scene: per car a body of the car's mass and inertia with its chassis box
// at the box's offset, four wheel spheres and the bounding sphere without a body, moved to the
// body's wheel points and centre each step, on the same plane, in the same space and broad phase,
// with the world's solver settings. What the car's own drive model computes is reduced to the least
// that keeps the bodies rolling: a damped spring along each wheel contact's normal and a constant
// push forward. The ratio of the two, printed at the end, is what the layer and the drive model cost
// above the library.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bench_ratios.h"
#include "tests/vehicles/car/bench/car_bench_scene.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/space_sweep.h"

namespace zr::test {
namespace {

constexpr float kStep = 1.0f / 75.0f;

void Counters(benchmark::State& state, int32_t count) {
    const double perStep = static_cast<double>(state.iterations());
    // Shown with a seconds suffix; the value is microseconds per car and step.
    state.counters["us_per_car_step"] = benchmark::Counter(
        perStep * count * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["races_per_core_8cars_75Hz"] = benchmark::Counter(
        perStep * count / (8.0 * 75.0), benchmark::Counter::kIsRate);
}

void CarsAtFullThrottle(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    CarBenchScene scene(count);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    CarTestGame& game = scene.game;
    int64_t joints = 0;
    for (auto _ : state) {
        game.Step();
        joints += game.physics.GetContactCount();
    }
    Counters(state, count);
    state.counters["joints/step"] = double(joints) / double(state.iterations());
    state.counters["height"] = scene.cars.front()->GetPosition().y;
}

// The cars' shapes on the dynamics library alone (see the top of the file).
class PlainCars {
public:
    struct Car {
        dBodyID body = nullptr;
        dGeomID chassis = nullptr;
        dGeomID wheels[4] = {nullptr, nullptr, nullptr, nullptr};
        dGeomID sensor = nullptr;
        Vector3 wheelPoints[4];
        dReal mass = 0.0;
    };

    // Copies the bodies and shapes of a game scene's cars as they stand.
    explicit PlainCars(CarBenchScene& scene) {
        PreparePhysicsThread();
        world_ = dWorldCreate();
        threading_ = dThreadingAllocateSelfThreadedImplementation();
        dWorldSetStepThreadingImplementation(world_, dThreadingImplementationGetFunctions(threading_), threading_);
        dWorldSetCFM(world_, 1e-8);
        dWorldSetERP(world_, 0.99);
        dWorldSetGravity(world_, 0, kDefaultWorldGravity, 0);
        dWorldSetQuickStepNumIterations(world_, PhysicsWorld::kQuickStepIterations);
        space_ = dSimpleSpaceCreate(nullptr);
        group_ = dJointGroupCreate(0);
        plane_ = dCreatePlane(space_, 0, 1, 0, 0);
        dGeomSetCategoryBits(plane_, 1);
        dGeomSetCollideBits(plane_, ~0u);
        for (zrCar* source : scene.cars) {
            const CarDescription& d = *source->GetDescription();
            dBodyID from = source->GetBody().GetOdeBody();
            Car car;
            car.body = dBodyCreate(world_);
            dMass mass;
            dBodyGetMass(from, &mass);
            dBodySetMass(car.body, &mass);
            car.mass = mass.mass;
            const dReal* p = dBodyGetPosition(from);
            dBodySetPosition(car.body, p[0], p[1], p[2]);
            dBodySetQuaternion(car.body, dBodyGetQuaternion(from));
            const dReal* v = dBodyGetLinearVel(from);
            dBodySetLinearVel(car.body, v[0], v[1], v[2]);
            car.chassis = dCreateBox(space_, 2.0 * d.boundsHalfExtents.x, 2.0 * d.boundsHalfExtents.y,
                                     2.0 * d.boundsHalfExtents.z);
            dGeomSetBody(car.chassis, car.body);
            dGeomSetOffsetPosition(car.chassis, d.boundsCentre.x, d.boundsCentre.y, d.boundsCentre.z);
            dGeomSetCategoryBits(car.chassis, kCarChassisCategory);
            dGeomSetCollideBits(car.chassis, kCarChassisCollideAwake);
            // Each geometry of a car carries the car's place counted from 1 (the plane none).
            dGeomSetData(car.chassis, reinterpret_cast<void*>(cars_.size() + 1));
            for (int w = 0; w < 4; ++w) {
                car.wheels[w] = dCreateSphere(space_, source->GetWheel(w).sphere->GetRadius());
                dGeomSetCategoryBits(car.wheels[w], kCarCategoryBit);
                dGeomSetCollideBits(car.wheels[w], kCarWheelCollide);
                dGeomSetData(car.wheels[w], reinterpret_cast<void*>(cars_.size() + 1));
                car.wheelPoints[w] = source->GetWheel(w).position;
            }
            car.sensor = dCreateSphere(space_, d.boundsHalfExtents.Length());
            dGeomSetCategoryBits(car.sensor, kCarSensorCategory | kCarCategoryBit);
            dGeomSetCollideBits(car.sensor, kCarCategoryBit);
            dGeomSetData(car.sensor, reinterpret_cast<void*>(cars_.size() + 1));
            cars_.push_back(car);
        }
    }

    ~PlainCars() {
        dJointGroupDestroy(group_);
        dSpaceDestroy(space_);
        dWorldDestroy(world_);
        dThreadingFreeImplementation(threading_);
    }

    void Step() {
        // The wheels and the sensor where the body puts them, a push forward.
        for (Car& car : cars_) {
            for (int w = 0; w < 4; ++w) {
                dVector3 at;
                dBodyGetRelPointPos(car.body, car.wheelPoints[w].x, car.wheelPoints[w].y, car.wheelPoints[w].z, at);
                dGeomSetPosition(car.wheels[w], at[0], at[1], at[2]);
            }
            const dReal* p = dBodyGetPosition(car.body);
            dGeomSetPosition(car.sensor, p[0], p[1], p[2]);
            dBodyAddRelForce(car.body, 0, 0, -car.mass * 5.0);
        }
        SweepSpace(space_, this, &Near);
        dWorldQuickStep(world_, kStep);
        dJointGroupEmpty(group_);
    }

    // The first car's height.
    float Height() const { return float(dBodyGetPosition(cars_.front().body)[1]); }
    int64_t joints = 0;

private:
    static void Near(void* data, dGeomID a, dGeomID b) {
        auto* self = static_cast<PlainCars*>(data);
        // A car's geometries never meet each other, as in the game.
        if (dGeomGetData(a) == dGeomGetData(b)) return;
        dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
        dContact contacts[PhysicsWorld::kMaxContactsPerPair];
        const int n = dCollide(a, b, PhysicsWorld::kMaxContactsPerPair, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i) {
            // Bodies on the plane and on each other get contact joints; the sensors only look.
            if ((ba && bb) || ((ba || bb) && (a == self->plane_ || b == self->plane_))) {
                contacts[i].surface.mode = 0;
                contacts[i].surface.mu = 100.0 * 100.0;
                dJointID joint = dJointCreateContact(self->world_, self->group_, &contacts[i]);
                dJointAttach(joint, ba, bb);
                ++self->joints;
                continue;
            }
            // A wheel on the ground: a spring along the normal at the wheel's point.
            const dContactGeom& g = contacts[i].geom;
            for (dGeomID wheel : {a, b}) {
                const auto car = reinterpret_cast<size_t>(dGeomGetData(wheel));
                if (car == 0 || dGeomGetCategoryBits(wheel) != kCarCategoryBit) continue;
                const Car& owner = self->cars_[car - 1];
                const dReal sign = wheel == a ? 1.0 : -1.0;  // the normal moves the first geometry out
                // Damped by the point's speed along the normal.
                dVector3 v;
                dBodyGetPointVel(owner.body, g.pos[0], g.pos[1], g.pos[2], v);
                const dReal along = sign * (v[0] * g.normal[0] + v[1] * g.normal[1] + v[2] * g.normal[2]);
                const dReal k = owner.mass * (400.0 * g.depth - 20.0 * along);
                dBodyAddForceAtPos(owner.body, sign * k * g.normal[0], sign * k * g.normal[1], sign * k * g.normal[2],
                                   g.pos[0], g.pos[1], g.pos[2]);
            }
        }
    }

    dWorldID world_;
    dThreadingImplementationID threading_;
    dSpaceID space_;
    dJointGroupID group_;
    dGeomID plane_;
    std::vector<Car> cars_;
};

void PlainCarsAtFullThrottle(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    CarBenchScene scene(count);
    if (!scene.ready) {
        state.SkipWithError("the demo cars are missing (set ZR_TEST_DATA to the run data)");
        return;
    }
    PlainCars plain(scene);
    for (int i = 0; i < 75; ++i)
        plain.Step();
    plain.joints = 0;
    for (auto _ : state)
        plain.Step();
    Counters(state, count);
    state.counters["joints/step"] = double(plain.joints) / double(state.iterations());
    state.counters["height"] = plain.Height();
}

BENCHMARK(CarsAtFullThrottle)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainCarsAtFullThrottle)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zr::test::CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-24s %10s %10s %7s %6s\n", "cars / plain (CPU time)", "cars us", "plain us", "ratio", "goal");
    for (const char* size : {"8", "64"}) {
        auto a = reporter.times.find(std::string("CarsAtFullThrottle/") + size);
        auto b = reporter.times.find(std::string("PlainCarsAtFullThrottle/") + size);
        if (a == reporter.times.end() || b == reporter.times.end()) continue;
        const double ratio = a->second / b->second;
        std::printf("%-24s %10.2f %10.2f %7.2f <=1.50 %s\n", (std::string(size) + " cars").c_str(), a->second,
                    b->second, ratio, ratio <= 1.5 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
