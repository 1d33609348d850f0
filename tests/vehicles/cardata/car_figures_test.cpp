// The drive figures of a car description: engine speed, torque, gear choice, free revving,
// resistance and the acceleration simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "vehicles/cardata/car_description.h"

namespace zr {
namespace {

// Two forward gears, a torque curve of five points (0 to 2000 rpm) falling to 0.
CarDescription TwoGearCar() {
    CarDescription c;
    c.forwardGearCount = 2;
    c.gearRatios = {-3.0f, 0.0f, 3.0f, 1.5f};
    c.differentialRatio = 2.0f;
    c.transmissionEfficiency = 0.5f;
    c.torqueCurve = {100.0f, 200.0f, 300.0f, 150.0f, 0.0f};
    c.torqueScale = 1.0f;
    c.mass = 1000.0f;
    c.wheelRadii[0] = 2.5f;
    c.driftStartVelocity = 30.0f;
    c.driftVelocityRange = 275.0f;
    return c;
}

// The forward speed at which gear g turns at rpm (factor 1).
float SpeedAt(const CarDescription& c, int32_t g, float rpm) {
    return rpm * 6.2831855f / 60.0f / (c.GearRatio(g) * c.differentialRatio) * (c.wheelRadii[0] * 1.2f);
}

TEST(CarFiguresTest, EngineSpeed) {
    const CarDescription c = TwoGearCar();
    EXPECT_EQ(c.EngineRpm(0.0f, 1, 1.0f), 1000.0f);   // gear 1 at standstill
    EXPECT_EQ(c.EngineRpm(0.0f, -1, 1.0f), 1000.0f);  // reverse too
    EXPECT_EQ(c.EngineRpm(0.0f, 2, 1.0f), 0.0f);      // gear 2 has no floor
    EXPECT_EQ(c.EngineRpm(50.0f, 0, 1.0f), 0.0f);     // neutral's ratio is 0
    // 30 units/s in gear 2: 30 / 3 x 1.5 x 2 x 60 / 2pi.
    EXPECT_NEAR(c.EngineRpm(30.0f, 2, 1.0f), 30.0f / 3.0f * 3.0f * 60.0f / 6.2831855f, 0.01f);
    EXPECT_NEAR(c.EngineRpm(30.0f, 2, 0.5f), 0.5f * c.EngineRpm(30.0f, 2, 1.0f), 0.01f);
    EXPECT_NEAR(c.EngineRpm(-100.0f, -1, 1.0f), 100.0f / 3.0f * 6.0f * 60.0f / 6.2831855f, 0.01f);
    EXPECT_EQ(c.GearRatio(3), 0.0f);   // beyond the list
    EXPECT_EQ(c.GearRatio(-2), 0.0f);

    CarDescription noWheel = c;
    noWheel.wheelRadii[0] = 0.0f;
    EXPECT_EQ(noWheel.EngineRpm(30.0f, 2, 1.0f), 0.0f);
    EXPECT_EQ(noWheel.WheelForce(100.0f, 1, 1.0f, 1.0f), 0.0f);
}

TEST(CarFiguresTest, TorqueCurve) {
    CarDescription c = TwoGearCar();
    const struct {
        float rpm, torque;
    } cases[] = {{0, 100}, {250, 150}, {500, 200}, {1250, 225}, {2000, 0}, {9000, 0}, {-300, 100}};
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(c.TorqueAt(k.rpm), k.torque) << k.rpm;
    c.torqueScale = 2.0f;
    EXPECT_FLOAT_EQ(c.TorqueAt(250.0f), 300.0f);

    CarDescription one;
    one.torqueCurve = {180.0f};
    one.torqueScale = 1.0f;
    for (float rpm : {0.0f, 499.0f, 5000.0f, 1e9f})
        EXPECT_FLOAT_EQ(one.TorqueAt(rpm), 180.0f) << rpm;
    CarDescription none;
    EXPECT_EQ(none.TorqueAt(1000.0f), 0.0f);
}

TEST(CarFiguresTest, ForcesAndResistance) {
    CarDescription c = TwoGearCar();
    EXPECT_FLOAT_EQ(c.DriveFactor(100.0f, 1, 0.5f), 3.0f * 0.5f * 2.0f * 100.0f * 0.5f);
    EXPECT_FLOAT_EQ(c.WheelForce(100.0f, 2, 0.5f, 1.0f), 1.5f / 3.0f * 0.5f * 2.0f * 100.0f * 0.5f * 140.0f);
    c.aeroFriction = 0.01f;
    c.rollFriction = 2.0f;
    const Vector3 v(3.0f, 0.0f, -4.0f);  // |v| = 5
    const Vector3 air = c.Resistance(v, 0.09f, false);
    EXPECT_FLOAT_EQ(air.x, -0.1f * 5.0f * 3.0f);
    EXPECT_FLOAT_EQ(air.z, 0.1f * 5.0f * 4.0f);
    const Vector3 rolling = c.Resistance(v, 0.09f, true);
    EXPECT_FLOAT_EQ(rolling.z, 0.1f * 5.0f * 4.0f + 8.0f);
    EXPECT_FLOAT_EQ(rolling.x, air.x);
    EXPECT_FLOAT_EQ(BlendThird(10.0f, 20.0f, 0.1f), 13.0f);
    EXPECT_FLOAT_EQ(BlendThird(10.0f, 20.0f, 1.0f), 20.0f);
}

TEST(CarFiguresTest, FreeRevvingStaysBetween1000AndTheCurvesEnd) {
    const CarDescription c = TwoGearCar();  // 5 points: at most 2500 rpm
    const struct {
        float rpm;
        bool inGear;
        float throttle, dt, result;
    } cases[] = {
        {1000, false, 1.0f, 0.1f, 1600},  // neutral, full throttle: +6000 per second
        {2400, false, 1.0f, 0.1f, 2500},  // ... up to 500 x points
        {2000, false, 0.0f, 0.1f, 1600},  // neutral, no throttle: -4000 per second
        {1100, false, 0.0f, 0.1f, 1000},  // ... down to 1000
        {1500, true, 1.0f, 0.1f, 1700},   // in gear: +2000
        {1500, true, 0.0f, 0.1f, 1300},   // -2000
        {1500, true, -1.0f, 0.1f, 1300},  // a negative throttle counts as none
        {1500, true, 3.0f, 0.1f, 1700},   // above 1 as full
        {9000, true, 1.0f, 0.0f, 2500},
        {-50, true, 0.0f, 0.0f, 1000},
    };
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(c.FreeRevRpm(k.rpm, k.inGear, k.throttle, k.dt), k.result)
            << k.rpm << " " << k.inGear << " " << k.throttle;
    CarDescription none;
    EXPECT_EQ(none.FreeRevRpm(3000.0f, true, 1.0f, 0.1f), 1000.0f);
}

TEST(CarFiguresTest, GearChoiceByDrive) {
    const CarDescription c = TwoGearCar();
    // Gear 1 at r rpm (gear 2 at r / 2): 1500 gives 450 against 375, 1600 gives 360 against 390,
    // 1700 gives 270 against 405, 1900 gives 90 against 435.
    EXPECT_EQ(c.ChooseGear(0.0f, 0.0f, 1.0f), 1);
    EXPECT_EQ(c.ChooseGear(0.0f, SpeedAt(c, 1, 1500.0f), 1.0f), 1);
    EXPECT_EQ(c.ChooseGear(0.0f, SpeedAt(c, 1, 1600.0f), 1.0f), 2);
    // Hysteresis keeps gear 1 until gear 2 gives (1 + h) times its drive.
    EXPECT_EQ(c.ChooseGear(0.45f, SpeedAt(c, 1, 1600.0f), 1.0f), 1);
    EXPECT_EQ(c.ChooseGear(0.45f, SpeedAt(c, 1, 1700.0f), 1.0f), 2);
    EXPECT_EQ(c.ChooseGear(0.45f, SpeedAt(c, 1, 1900.0f), 1.0f), 2);

    CarDescription noGears;
    EXPECT_EQ(noGears.ChooseGear(0.45f, 100.0f, 1.0f), 1);
    // A gear count beyond the list is not looped over.
    CarDescription lying = c;
    lying.forwardGearCount = 0x7FFFFFFF;
    EXPECT_EQ(lying.UsableForwardGears(), 2);
    EXPECT_EQ(lying.ChooseGear(0.0f, SpeedAt(c, 1, 1900.0f), 1.0f), 2);
    lying.forwardGearCount = -4;
    EXPECT_EQ(lying.UsableForwardGears(), 0);
}

TEST(CarFiguresTest, AutomaticGearboxPrefersTheCurrentGear) {
    const CarDescription c = TwoGearCar();
    auto rpms = [](float r1, float r2) { return [=](int32_t g) { return g == 1 ? r1 : r2; }; };
    // Gear 1 at 500 rpm gives 200 x 3 = 600, gear 2 at 1000 rpm gives 300 x 1.5 = 450.
    EXPECT_EQ(c.ChooseAutomaticGear(0.0f, 1, 1.0f, 1.0f, rpms(500.0f, 1000.0f)), 1);
    // Gear 1 at 1800 rpm: 60 x 3 = 180; gear 2 at 900 rpm: 280 x 1.5 = 420.
    EXPECT_EQ(c.ChooseAutomaticGear(0.0f, 1, 1.0f, 1.0f, rpms(1800.0f, 900.0f)), 2);
    // In gear 1 with hysteresis 1.5 the bar is 180 x 2.5 = 450 > 420: it stays.
    EXPECT_EQ(c.ChooseAutomaticGear(1.5f, 1, 1.0f, 1.0f, rpms(1800.0f, 900.0f)), 1);
    // The same hysteresis does not hold a gear that is not the current one.
    EXPECT_EQ(c.ChooseAutomaticGear(1.5f, 2, 1.0f, 1.0f, rpms(1800.0f, 900.0f)), 2);
    // A tie goes to the later gear, unless the earlier one is current.
    CarDescription flat = c;
    flat.gearRatios = {-1.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(flat.ChooseAutomaticGear(0.0f, 0, 1.0f, 1.0f, rpms(1000.0f, 1000.0f)), 2);
    EXPECT_EQ(flat.ChooseAutomaticGear(0.45f, 1, 1.0f, 1.0f, rpms(1000.0f, 1000.0f)), 1);

    // At one speed: every gear at that speed's engine speed.
    const CarSetup setup(false);
    EXPECT_EQ(c.ChooseAutomaticGearAtSpeed(0.45f, 1, 0.0f, setup, 1.0f), 1);
    EXPECT_EQ(c.ChooseAutomaticGearAtSpeed(0.45f, 1, SpeedAt(c, 1, 2100.0f), setup, 1.0f), 2);
    EXPECT_EQ(c.ChooseAutomaticGearAtSpeed(0.45f, 1, SpeedAt(c, 1, 1650.0f), setup, 1.0f), 1);
    EXPECT_EQ(c.ChooseAutomaticGearAtSpeed(0.45f, 2, SpeedAt(c, 1, 1650.0f), setup, 1.0f), 2);
}

TEST(CarFiguresTest, ShiftPoints) {
    const CarDescription c = TwoGearCar();
    const float rpm = c.ShiftRpm(1, 1.0f);
    EXPECT_GT(rpm, 1500.0f);
    EXPECT_LT(rpm, 2000.0f);
    EXPECT_EQ(c.ShiftRpm(2, 1.0f), 0.0f);  // the top gear
    CarDescription flat;  // a flat curve: gear 1 always gives twice the drive of gear 2
    flat.forwardGearCount = 2;
    flat.gearRatios = {-1.0f, 0.0f, 2.0f, 1.0f};
    flat.differentialRatio = 1.0f;
    flat.transmissionEfficiency = 1.0f;
    flat.torqueCurve = {100.0f};
    flat.torqueScale = 1.0f;
    flat.wheelRadii[0] = 3.0f;
    EXPECT_EQ(flat.ShiftRpm(1, 1.0f), 0.0f);
}

TEST(CarFiguresTest, SteeringIsReducedBySpeed) {
    const CarDescription c = TwoGearCar();
    EXPECT_EQ(c.SteerSpeedFactor(29.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(c.SteerSpeedFactor(30.0f, 0.0f), 1.0f);  // 1.05 clamped
    EXPECT_FLOAT_EQ(c.SteerSpeedFactor(30.0f + 137.5f, 1.0f), 1.05f - 0.45f - 0.05f);
    EXPECT_FLOAT_EQ(c.SteerSpeedFactor(5000.0f, 1.0f), 0.1f);
}

TEST(CarFiguresTest, WhatCanBeDriven) {
    const CarDescription good = TwoGearCar();
    EXPECT_TRUE(good.CanDrive());
    const struct {
        const char* what;
        void (*change)(CarDescription&);
    } cases[] = {
        {"mass", [](CarDescription& c) { c.mass = 0.0f; }},
        {"mass", [](CarDescription& c) { c.mass = std::nanf(""); }},
        {"wheel radius", [](CarDescription& c) { c.wheelRadii[0] = -1.0f; }},
        {"torque points", [](CarDescription& c) { c.torqueCurve.clear(); }},
        {"forward gear", [](CarDescription& c) {
             c.forwardGearCount = 0;
             c.gearRatios = {-1.0f, 0.0f};
         }},
        {"gear list", [](CarDescription& c) { c.forwardGearCount = 3; }},
        {"gear list", [](CarDescription& c) { c.gearRatios.pop_back(); }},
    };
    for (const auto& k : cases) {
        CarDescription c = good;
        k.change(c);
        std::string reason;
        EXPECT_FALSE(c.CanDrive(&reason)) << k.what;
        EXPECT_NE(reason.find(k.what), std::string::npos) << reason;
    }
}

TEST(CarFiguresTest, PerformanceFiguresOfAConstantForce) {
    // One gear, a flat curve, no resistance (drag tuning 2.25 cancels the setup's extra drag):
    // the speed grows by F / m / 75 each step.
    CarDescription c;
    c.forwardGearCount = 1;
    c.gearRatios = {-1.0f, 0.0f, 1.0f};
    c.differentialRatio = 1.0f;
    c.transmissionEfficiency = 1.0f;
    c.torqueCurve = {60.0f};
    c.torqueScale = 1.0f;
    c.wheelRadii[0] = 3.5f;  // force 60 / 4.2 x 140 = 2000
    c.mass = 1000.0f;
    CarSetup setup(false);
    setup.suspensionTuning = 2.25f;
    ASSERT_NEAR(setup.ExtraDrag(), 0.0f, 1e-6f);
    float t100, t160, t250, top;
    c.ComputePerformanceFigures(setup, &t100, &t160, &t250, &top);
    // 2 units/s^2: 100 km/h (277.8 units/s) after 138.9 s, beyond the 45 seconds.
    EXPECT_EQ(t100, -1.0f);
    EXPECT_NEAR(top, 2.0f * 45.0f * 0.36f, 0.01f);

    c.torqueCurve = {600.0f};  // 20 units/s^2: the speed after step i is (i + 1) x 20 / 75
    c.ComputePerformanceFigures(setup, &t100, &t160, &t250, &top);
    EXPECT_NEAR(t100, 1041.0f / 75.0f, 1e-4f);  // 277.8 units/s after 1042 steps
    EXPECT_NEAR(t160, 1666.0f / 75.0f, 1e-4f);
    EXPECT_NEAR(t250, 2604.0f / 75.0f, 1e-4f);
    EXPECT_NEAR(top, 324.0f, 0.05f);

    // Condition and levels scale the power.
    CarSetup worn = setup;
    worn.condition = 0.0f;  // half power
    float w100;
    c.ComputePerformanceFigures(worn, &w100, nullptr, nullptr, nullptr);
    EXPECT_NEAR(w100, 2083.0f / 75.0f, 0.02f);
}

TEST(CarFiguresTest, TheShopsTableRunsWithoutHysteresis) {
    const CarDescription c = TwoGearCar();
    CarSetup manual(true);
    float t100, t160, t250, top;
    c.ComputePerformanceFigures(manual, &t100, &t160, &t250, &top);
    auto table = std::make_unique<AccelerationTable>();
    c.SimulateAccelerationTable(CarSetup(false), table.get());
    EXPECT_EQ(table->time100, t100);
    EXPECT_EQ(table->time160, t160);
    EXPECT_EQ(table->finalSpeed, top);
    EXPECT_NEAR(table->speed.back() * 0.36f, top, 1e-3f);
    // Each step's speed change is its net force over the mass.
    for (int32_t i = 1; i < kAccelerationSteps; i += 500)
        EXPECT_NEAR(table->speed[static_cast<size_t>(i)] - table->speed[static_cast<size_t>(i - 1)],
                    table->force[static_cast<size_t>(i)] / c.mass / 75.0f, 1e-3f);
    // This car tops out below 100 km/h: every time stays -1.
    EXPECT_EQ(t100, -1.0f);
    EXPECT_EQ(t250, -1.0f);
    EXPECT_GT(top, 60.0f);
}

}  // namespace
}  // namespace zr
