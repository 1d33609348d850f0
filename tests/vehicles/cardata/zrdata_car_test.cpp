// The data tool's car writer: a text source becomes a car description the engine reads back; a
// bad source writes nothing.
#include <gtest/gtest.h>

#include "core/base/stream.h"
#include "tests/vehicles/cardata/car_files.h"
#include "vehicles/cardata/car_description.h"

namespace zr::test {
namespace {

// Runs the data tool as a child process on text sources in a temporary folder, and reads what it
// wrote through that same folder, mounted as the program's file system. A test writes a source,
// calls Run with paths relative to the folder, checks the exit code, and then looks at the written
// file or at the message in output. That member holds the text of the latest run, so it has to be
// checked before Run is called again.
class ZrdataCarTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        ChildProcess tool(ZRDATA_PATH, args, folder.dir.Path());
        // An ASSERT cannot stand here: gtest's fatal checks return without a value, and this
        // method returns the exit code.
        EXPECT_TRUE(tool.Started());
        tool.CloseInput();
        const int code = tool.Wait(30);
        output = tool.Output();
        return code;
    }

    MountedFolder folder;
    std::string output;
};

TEST_F(ZrdataCarTest, ASourceBecomesAVersion13Description) {
    // The forward gear count, menu weight, axle centres and wheel centre are left out so that the
    // tool must derive them. The trailing comment, the CR LF ending and the double spaces between
    // wheels must not disturb the parsing.
    folder.WriteText("src/Racer.txt",
                     "# a small car\n"
                     "nameTextKey 12\n"
                     "mass 900   # kilograms\n"
                     "gearRatios -3 0 3.2 2.1 1.5 1.1\n"
                     "differentialRatio 3.5\n"
                     "transmissionEfficiency 0.85\n"
                     "torqueCurve 150 200 250 200 0\r\n"
                     "torqueScale 1.5\n"
                     "boundsCentre 0 4 0\n"
                     "boundsHalfExtents 8 4 19\n"
                     "wheelPositions -7 0 -12  7 0 -12  -7 0 11  7 0 11\n"
                     "wheelRadii 3 3 3.2 3.2\n"
                     "driftDamper 0.4\n"
                     "carClass 3\n");
    ASSERT_EQ(Run({"car", "src/Racer.txt", "Vehicles/Racer.ZRC"}), 0) << output;
    CarDescription c;
    // Load takes the bare file name and finds the file under Vehicles, where the run above put it.
    ASSERT_TRUE(c.Load(u"Racer.ZRC"));
    EXPECT_EQ(c.name, u"Racer");
    EXPECT_EQ(c.nameTextKey, 12);
    EXPECT_EQ(c.mass, 900.0f);
    EXPECT_EQ(c.menuWeight, 900.0f);           // from the mass
    // Six ratios less reverse (-3) and neutral (0) leave 4.
    EXPECT_EQ(c.forwardGearCount, 4);          // from the gear list
    EXPECT_EQ(c.torqueCurve.size(), 5u);
    EXPECT_EQ(c.torqueScale, 1.5f);
    // The source lists twelve numbers, three per wheel, so the last three belong to index 3.
    EXPECT_EQ(c.wheelPositions[3], Vector3(7, 0, 11));
    EXPECT_EQ(c.wheelRadii[2], 3.2f);
    // The midpoint of wheels 1 and 2: x is (-7 + 7) / 2 = 0, z stays -12.
    EXPECT_EQ(c.axleCentre12, Vector3(0, 0, -12));  // from the wheels
    EXPECT_EQ(c.axleCentre34, Vector3(0, 0, 11));
    // Halfway between the axles: (-12 + 11) / 2 = -0.5.
    EXPECT_EQ(c.wheelCentre, Vector3(0, 0, -0.5f));
    EXPECT_EQ(c.driftDamper, 0.4f);
    EXPECT_EQ(c.carClass, 3);
    // Fields not given: what an old file yields.
    EXPECT_EQ(c.hitpointsScale, 1.0f);
    EXPECT_EQ(c.brakePower, 1.0f);
    EXPECT_EQ(c.steeringAngle, 0.66f);
    EXPECT_EQ(c.collisionCfm, 0.001f);
    EXPECT_EQ(c.burnoutVolume2, 0.3f);
    EXPECT_EQ(c.driftVelocityRange, 275.0f);
    EXPECT_TRUE(c.CanDrive());
    // Written as CarDescription::Save writes it.
    std::unique_ptr<Stream> s = Files().OpenUnique(u"Vehicles\\Racer.ZRC");
    std::vector<uint8_t> bytes(static_cast<size_t>(s->GetSize()));
    s->Read(bytes.data(), s->GetSize());
    // Encoding the loaded description again must give the same bytes, so the tool and the engine
    // agree on the whole layout, not just on the fields checked above.
    EXPECT_EQ(bytes, c.Encode());
}

// A given value wins over the derived one, even where they disagree: the list holds two forward
// gears but the count says 5, and the menu weight is 77 beside a mass of 1000.
TEST_F(ZrdataCarTest, GivenCountsAndCentresAreKept) {
    folder.WriteText("Spec.txt",
                     "gearRatios -3 0 3 2\nforwardGearCount 5\naxleCentre12 0 1 -10\nmenuWeight 77\n"
                     "mass 1000\nwheelRadii 3 3 3 3\ntorqueCurve 100\n");
    // A car that cannot be driven is still written with exit code 0; the tool just says so in its
    // output.
    ASSERT_EQ(Run({"car", "Spec.txt", "Odd.ZRC"}), 0) << output;
    EXPECT_NE(output.find("cannot be driven"), std::string::npos) << output;
    const std::string text = folder.dir.Read("Odd.ZRC");
    MemoryStream file(u"Odd.ZRC", std::vector<uint8_t>(text.begin(), text.end()));
    CarDescription c;
    // ReadFigures accepts the mismatched gear count, so the odd values can be inspected here.
    ASSERT_EQ(c.ReadFigures(file, u"Odd.ZRC"), CarDescription::ReadResult::kOk);
    EXPECT_EQ(c.forwardGearCount, 5);
    EXPECT_EQ(c.axleCentre12, Vector3(0, 1, -10));
    EXPECT_EQ(c.menuWeight, 77.0f);
}

TEST_F(ZrdataCarTest, ABadSourceWritesNothing) {
    // Messages carry the source's line number, counting blank and comment lines. 1e60 is a valid
    // number but exceeds a float's range, as 99999999999 exceeds that of a 32-bit integer.
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"mass 10\nweight 5\n", "Bad.txt:2: unknown field weight"},
        {"mass 10\n\nmass 12\n", "Bad.txt:3: mass is given twice"},
        {"mass ten\n", "Bad.txt:1: mass takes finite numbers"},
        {"mass 1e60\n", "Bad.txt:1: mass takes finite numbers"},
        {"mass nan\n", "Bad.txt:1: mass takes finite numbers"},
        {"mass 1 2\n", "Bad.txt:1: mass takes 1 value"},
        {"boundsCentre 1 2\n", "Bad.txt:1: boundsCentre takes 3 values"},
        {"wheelRadii 1 2 3 4 5\n", "Bad.txt:1: wheelRadii takes 4 values"},
        {"# nothing\ngearRatios\n", "Bad.txt:2: gearRatios takes one value or more"},
        {"carClass 1.5\n", "Bad.txt:1: carClass takes one whole number"},
        {"carClass 99999999999\n", "Bad.txt:1: carClass takes one whole number"},
    };
    // An existing target shows that a failed run leaves the old file whole; it also makes the
    // Vehicles folder, so New.ZRC is not absent merely for want of a folder.
    folder.WriteText("Vehicles/Kept.ZRC", "old contents");
    for (const auto& c : cases) {
        folder.WriteText("Bad.txt", c.source);
        EXPECT_EQ(Run({"car", "Bad.txt", "Vehicles/Kept.ZRC"}), 1) << c.source;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(folder.dir.Read("Vehicles/Kept.ZRC"), "old contents");
        EXPECT_EQ(Run({"car", "Bad.txt", "Vehicles/New.ZRC"}), 1);
        EXPECT_FALSE(Files().Exists(u"Vehicles\\New.ZRC"));
    }
    EXPECT_EQ(Run({"car", "Missing.txt", "Vehicles/New.ZRC"}), 1);
    // A missing argument gives 2, which tells a wrong command line from a source that cannot be
    // used (1).
    EXPECT_EQ(Run({"car", "Bad.txt"}), 2);
}

}  // namespace
}  // namespace zr::test
