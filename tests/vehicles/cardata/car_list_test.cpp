// The car catalogue: loading, lookups, random picks, cars that cannot be driven; the car setup
// record; and the demo cars of the run data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/vehicles/cardata/car_files.h"
#include "vehicles/cardata/car_list.h"

namespace zr::test {
namespace {

// A version 13 file whose figures one change spoils (offsets as in CarFileOfVersion).
std::vector<uint8_t> Spoiled(size_t offset, const std::vector<uint8_t>& replacement) {
    std::vector<uint8_t> b = CarFileOfVersion(13);
    std::copy(replacement.begin(), replacement.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
}

std::vector<uint8_t> FloatBytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

std::vector<uint8_t> IntBytes(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

class CarListTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteBytes("Vehicles/Alpha.ZRC", CarFileOfVersion(13));
        folder.WriteBytes("Vehicles/Beta.ZRC", CarFileOfVersion(8));
        folder.WriteBytes("Vehicles/NoMass.ZRC", Spoiled(99, FloatBytes(0.0f)));
        // Wheel 1's radius: after the mass, traffic and parked (8), brake to steering (16), the
        // sound figures (40), collision and menu (24), class (4), the bounds (24), wheel 1's
        // position (12).
        folder.WriteBytes("Vehicles/NoWheel.ZRC", Spoiled(99 + 4 + 8 + 16 + 40 + 24 + 4 + 24 + 12, FloatBytes(0.0f)));
        folder.WriteBytes("Vehicles/BadGears.ZRC", Spoiled(23, IntBytes(4)));
        std::vector<uint8_t> damaged = CarFileOfVersion(13);
        damaged.resize(damaged.size() - 3);
        folder.WriteBytes("Vehicles/Damaged.ZRC", damaged);
        folder.WriteText("Vehicles/Notes.txt", "not a car");
        folder.WriteText("Vehicles/Folder.ZRC/inside.txt", "a folder named like a car");
    }

    MountedFolder folder;
    LogCapture log;
};

TEST_F(CarListTest, OnlyCarsThatCanBeDrivenAreListed) {
    CarList list;
    EXPECT_EQ(list.Count(), 0);
    list.Load();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->name, u"Alpha");
    EXPECT_EQ(list.Get(1)->name, u"Beta");
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_TRUE(log.Contains("NoMass.ZRC"));
    EXPECT_TRUE(log.Contains("was left out of the car list: its mass is not above 0"));
    EXPECT_TRUE(log.Contains("its first wheel radius is not above 0"));
    EXPECT_TRUE(log.Contains("its gear list"));
    EXPECT_TRUE(log.Contains("Damaged.ZRC"));
    EXPECT_TRUE(log.Contains("Folder.ZRC"));
    // The figures of a listed car are its file's.
    EXPECT_EQ(list.Get(0)->mass, 1200.0f);
    EXPECT_EQ(list.Get(0)->skins.size(), 1u);

    // Loading again changes nothing.
    list.Load();
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(CarListTest, LookupsByNameAndHash) {
    CarList list;
    EXPECT_EQ(list.FindIndex(u"Beta", false), 1);  // loads first
    EXPECT_EQ(list.FindIndex(u"Alpha", false), 0);
    EXPECT_EQ(list.FindIndexByHash(CarNameHash(u"Alpha"), false), 0);
    EXPECT_EQ(list.FindIndex(u"alpha", false), -1);  // hashes are case-sensitive
    EXPECT_EQ(list.FindIndex(u"Unknown", false), -1);
    EXPECT_EQ(list.FindIndex(u"", false), -1);
    // A car left out is not found, and a random pick never returns it.
    EXPECT_EQ(list.FindIndex(u"NoMass", false), -1);
    std::set<int32_t> picked;
    for (int i = 0; i < 200; ++i) {
        const int32_t index = list.FindIndex(u"NoMass", true);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 2);
        picked.insert(index);
    }
    EXPECT_EQ(picked.size(), 2u);
    EXPECT_EQ(CarNameHash(u""), 0);
}

TEST(CarListEmptyTest, AnEmptyListPicksNothing) {
    MountedFolder folder;  // no Vehicles folder at all
    CarList list;
    EXPECT_EQ(list.FindIndexByHash(12345, true), -1);
    EXPECT_EQ(list.FindIndex(u"Anything", true), -1);
    EXPECT_EQ(list.RandomIndex(), -1);
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(CarListTest, ThreadsLoadTheListOnce) {
    CarList list;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&list] { EXPECT_EQ(list.FindIndex(u"Beta", false), 1); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(CarListTest, TheProgramsListAndItsFunctions) {
    LoadCarList();
    EXPECT_EQ(FindCarIndex(u"Alpha", false), 0);
    EXPECT_EQ(FindCarIndexByHash(CarNameHash(u"Beta"), false), 1);
    EXPECT_EQ(FindCarIndexByHash(1, false), -1);
    ASSERT_NE(GetCarDescription(1), nullptr);
    EXPECT_EQ(GetCarDescription(1)->name, u"Beta");
    EXPECT_EQ(GetCarDescription(2), nullptr);
}

TEST(CarSetupTest, DefaultsFactorsAndTheWireForm) {
    CarSetup manual(true);
    uint8_t bytes[CarSetup::kWireSize];
    manual.Encode(bytes);
    EXPECT_EQ(bytes[112], 1);
    EXPECT_EQ(bytes[113] | bytes[114] | bytes[115], 0);
    auto floatAt = [&](size_t offset) {
        float f;
        std::memcpy(&f, bytes + offset, 4);
        return f;
    };
    for (size_t entry : {0, 1, 9, 11, 12, 20, 23, 24, 25})
        EXPECT_EQ(floatAt(8 + 4 * entry), 1.0f) << entry;
    EXPECT_EQ(bytes[48] | bytes[49] | bytes[50] | bytes[51], 0);
    EXPECT_EQ(floatAt(92), 0.0f);
    EXPECT_EQ(floatAt(96), 0.0f);
    EXPECT_EQ(CarSetup(false).manualGears, 0);

    CarSetup s(false);
    s.gearTuning = 0.4f;
    s.suspensionTuning = -1.0f;
    EXPECT_FLOAT_EQ(s.RatioFactor(), 0.8f);
    EXPECT_FLOAT_EQ(s.SteerFactor(), 1.25f);
    EXPECT_FLOAT_EQ(s.ExtraDrag(), 0.13f);
    EXPECT_FLOAT_EQ(CarSetup(false).ExtraDrag(), 0.09f);
    s.engineLevel = 2;
    s.engineTorque[2] = 1.5f;
    s.transmissionLevel = 1;
    s.transmissionEfficiency[1] = 1.2f;
    EXPECT_FLOAT_EQ(s.PowerFactor(1.0f), 1.8f);
    EXPECT_FLOAT_EQ(s.PowerFactor(0.0f), 0.9f);
    EXPECT_FLOAT_EQ(s.PowerFactor(-3.0f), 0.9f);
    EXPECT_FLOAT_EQ(s.PowerFactor(7.0f), 1.8f);
    EXPECT_FLOAT_EQ(s.PowerFactor(std::nanf("")), 0.9f);
    // Levels from outside the table count as its nearest end.
    s.engineLevel = 40;
    s.engineTorque[9] = 2.0f;
    s.transmissionLevel = -7;
    s.transmissionEfficiency[0] = 0.5f;
    EXPECT_FLOAT_EQ(s.PowerFactor(1.0f), 1.0f);

    // A record read from outside takes such levels as the table's ends (a profile's level of
    // INT32_MIN would overflow the shop's sums), with a log line; the rest comes back byte for byte.
    LogCapture log;
    s.engineLevel = INT32_MIN;
    s.Encode(bytes);
    CarSetup back;
    ASSERT_TRUE(CarSetup::Decode(bytes, &back, u"test"));
    EXPECT_EQ(back.engineLevel, 0);
    EXPECT_EQ(back.transmissionLevel, 0);
    EXPECT_TRUE(log.Contains("the engine level -2147483648 in a car setup from ^1test^7 is outside 0..9; 0 is used"));
    EXPECT_TRUE(log.Contains("the transmission level -7"));
    s.engineLevel = 40;
    s.transmissionLevel = 3;
    s.Encode(bytes);
    ASSERT_TRUE(CarSetup::Decode(bytes, &back, u"test"));
    EXPECT_EQ(back.engineLevel, 9);
    EXPECT_EQ(back.transmissionLevel, 3);
    EXPECT_FLOAT_EQ(back.PowerFactor(1.0f), s.PowerFactor(1.0f)) << "the same factors as before";
    s.engineLevel = 9;
    s.Encode(bytes);
    ASSERT_TRUE(CarSetup::Decode(bytes, &back, u"test"));
    EXPECT_EQ(back.engineTorque[9], 2.0f);
    EXPECT_EQ(back.suspensionTuning, -1.0f);
    uint8_t again[CarSetup::kWireSize];
    back.Encode(again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof(bytes)), 0);

    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(bytes + 100, &inf, 4);
    back.condition = 0.25f;
    EXPECT_FALSE(CarSetup::Decode(bytes, &back, u"test"));
    EXPECT_EQ(back, CarSetup(false));  // the default, keeping the manual-gear flag
}

// The demo cars of the run data: both listed, with skins, bounds and wheels, torque curves that
// fall to 0 so that the gearbox shifts, and 0-100 km/h well under 15 seconds.
TEST(DemoCarsTest, TheDemoCarsDrive) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(data));
    CarList list;
    list.Load();
    const int32_t light = list.FindIndex(u"Swift", false);
    const int32_t heavy = list.FindIndex(u"Hauler", false);
    ASSERT_GE(light, 0);
    ASSERT_GE(heavy, 0);
    float times[2] = {0, 0};
    for (int32_t index : {light, heavy}) {
        const CarDescription& c = *list.Get(index);
        SCOPED_TRACE(ToUtf8(c.name));
        EXPECT_FALSE(c.skins.empty());
        EXPECT_NE(c.skins[0].name, u"");
        EXPECT_GT(c.boundsHalfExtents.x, 0.0f);
        EXPECT_GT(c.boundsHalfExtents.z, c.boundsHalfExtents.x);
        for (int w = 0; w < 4; ++w)
            EXPECT_GT(c.wheelRadii[w], 0.0f);
        EXPECT_LT(c.wheelPositions[0].z, 0.0f);  // wheels 1 and 2 in front (-z)
        EXPECT_GT(c.wheelPositions[2].z, 0.0f);
        EXPECT_EQ(c.torqueCurve.back(), 0.0f);
        EXPECT_GE(c.forwardGearCount, 4);
        float t100, t160, t250, top;
        c.ComputePerformanceFigures(CarSetup(false), &t100, &t160, &t250, &top);
        std::printf("%s: 0-100 km/h %.2f s, 0-160 km/h %.2f s, 0-250 km/h %.2f s, %.0f km/h after 45 s\n",
                    ToUtf8(c.name).c_str(), t100, t160, t250, top);
        EXPECT_GT(t100, 0.0f);
        EXPECT_LT(t100, 10.0f);
        EXPECT_GT(t160, 0.0f);  // the demo track's straights ask for 160 km/h
        times[index == light ? 0 : 1] = t100;
        // The automatic gearbox shifts up on the way.
        EXPECT_EQ(c.ChooseAutomaticGearAtSpeed(0.45f, 1, 0.0f, CarSetup(false), 1.0f), 1);
        EXPECT_GE(c.ChooseAutomaticGearAtSpeed(0.45f, 1, 277.8f, CarSetup(false), 1.0f), 2);
        // The menu figures are the computed ones.
        EXPECT_NEAR(c.menuAccel100, t100, 0.05f);
        EXPECT_NEAR(c.menuAccel160, t160, 0.05f);
        EXPECT_NEAR(c.menuTopSpeed, top, 1.0f);
    }
    EXPECT_LT(times[0], times[1]);  // the light car is the quicker
    EXPECT_LT(list.Get(light)->mass, list.Get(heavy)->mass);
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A chooser offers only the cars that neither drive in traffic nor stand parked.
TEST(OfferedCarTest, CarsOfTheTrafficOrParkedAreNotOffered) {
    const struct {
        int32_t traffic, parked;
        bool offered;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 3, false}, {2, 2, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        CarDescription car;
        car.trafficMultiplier = c.traffic;
        car.parkedMultiplier = c.parked;
        EXPECT_EQ(IsOfferedCar(car), c.offered) << c.traffic << " " << c.parked;
    }
}

}  // namespace
}  // namespace zr::test
