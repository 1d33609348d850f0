// The server-side cost of cars: 8 and 64 cars at full throttle on a plane, without devices; the
// time of one fixed step (the cars' updates, the collision pass with their contacts, the physics
// step) per car, and the 8-car races per core at 75 steps a second that this allows.
//
// "Plain" is the same scene written directly against the dynamics library, doing the same physical
// work: the shapes are read from the game's scene, and the collision pass makes the contact joints
// the game makes, as a program written on the library alone would. Per car: a body of the car's
// mass and inertia with its chassis box at the box's offset; four wheel spheres and the bounding
// sphere without a body, moved each step to where the game's wheels stood on the body when the
// scene was copied and to the body's centre; the same plane, space, broad phase (SweepSpace) and
// world settings (gravity, CFM, ERP, solver iterations, the step). The collision pass follows the
// game's rules: a car's geometries never meet each other; the bounding sphere only senses (no
// narrow phase); every other pair is collided with up to PhysicsWorld::kMaxContactsPerPair
// contacts, and each contact becomes a contact joint with the surface the game mixes for it (the
// car's sides have no friction while it is on the ground, the plane the default; a wheel adds its
// suspension's soft ERP and CFM), on the car's body, with a force feedback record (the game reads
// each car contact's forces for damage). The counter joints/step shows both sides make the same
// number. What the car's own drive model computes is reduced to the least that keeps the bodies
// rolling at a steady speed: a push forward and a linear drag. The ratio of the two, printed at the
// end, is what the layer and the drive model cost above the library.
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
        // CarTestGame::Step, with the step's contact joints counted before the step ends them.
        float dt = kStep;
        game.update.Send(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
        game.physics.Collide();
        joints += game.physics.GetContactCount();
        game.physics.Step(dt);
        game.finalUpdate.Send(msg::zrFinalUpdate.Hash(), &dt, sizeof(dt), 0);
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
        // The wheels' share of their contacts' surface (the suspension).
        dReal softErp = 0.0;
        dReal softCfm = 0.0;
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
                // Where the game's wheel stands on the body now (its suspension extended).
                const Vector3 at = source->GetWheel(w).sphere->GetPosition();
                dVector3 local;
                dBodyGetPosRelPoint(from, at.x, at.y, at.z, local);
                car.wheelPoints[w] = Vector3(float(local[0]), float(local[1]), float(local[2]));
            }
            car.softErp = d.suspensionErp;
            car.softCfm = d.suspensionCfm;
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
            const dReal* v = dBodyGetLinearVel(car.body);
            dBodyAddForce(car.body, -car.mass * 0.1 * v[0], 0, -car.mass * 0.1 * v[2]);
        }
        stepJoints_ = 0;
        SweepSpace(space_, this, &Near);
        dWorldSetQuickStepNumIterations(world_, PhysicsWorld::kQuickStepIterations);
        dWorldQuickStep(world_, kStep);
        dJointGroupEmpty(group_);
    }

    // The first car's height.
    float Height() const { return float(dBodyGetPosition(cars_.front().body)[1]); }
    int64_t joints = 0;

private:
    // The car a geometry belongs to, or null (the plane).
    const Car* CarOf(dGeomID g) const {
        const auto car = reinterpret_cast<size_t>(dGeomGetData(g));
        return car == 0 ? nullptr : &cars_[car - 1];
    }

    static void Near(void* data, dGeomID a, dGeomID b) {
        auto* self = static_cast<PlainCars*>(data);
        const Car* carA = self->CarOf(a);
        const Car* carB = self->CarOf(b);
        // A car's geometries never meet each other, and the bounding sphere only senses.
        if (carA == carB) return;
        if ((carA && a == carA->sensor) || (carB && b == carB->sensor)) return;
        dContact* contacts = self->contacts_;
        const int n = dCollide(a, b, PhysicsWorld::kMaxContactsPerPair, &contacts[0].geom, sizeof(dContact));
        // A car's side: its body; no friction on the ground; a wheel adds its suspension.
        const bool wheelA = carA && a != carA->chassis, wheelB = carB && b != carB->chassis;
        const dReal mu = (carA ? 0.0 : 100.0) * (carB ? 0.0 : 100.0);
        const dReal softErp = (wheelA ? carA->softErp : 0.0) + (wheelB ? carB->softErp : 0.0);
        const dReal softCfm = (wheelA ? carA->softCfm : 0.0) + (wheelB ? carB->softCfm : 0.0);
        dBodyID ba = carA ? carA->body : nullptr, bb = carB ? carB->body : nullptr;
        for (int i = 0; i < n && self->stepJoints_ < PhysicsWorld::kMaxContactJoints; ++i) {
            dContact& c = contacts[i];
            c.surface.mode = 0;
            c.surface.mu = mu;
            if (softErp > 0.0) {
                c.surface.mode |= dContactSoftERP;
                c.surface.soft_erp = softErp;
            }
            if (softCfm > 0.0) {
                c.surface.mode |= dContactSoftCFM;
                c.surface.soft_cfm = softCfm;
            }
            dJointID joint = dJointCreateContact(self->world_, self->group_, &c);
            dJointAttach(joint, ba, bb);
            dJointSetFeedback(joint, &self->feedback_[self->stepJoints_++]);
            ++self->joints;
        }
    }

    dWorldID world_;
    dThreadingImplementationID threading_;
    dSpaceID space_;
    dJointGroupID group_;
    dGeomID plane_;
    std::vector<Car> cars_;
    dContact contacts_[PhysicsWorld::kMaxContactsPerPair];
    std::unique_ptr<dJointFeedback[]> feedback_{new dJointFeedback[PhysicsWorld::kMaxContactJoints]};
    int32_t stepJoints_ = 0;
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
