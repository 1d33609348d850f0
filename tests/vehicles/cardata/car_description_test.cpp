// Car description files: the versions of the format, damaged files, saving, skins, model files and
// light points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "core/objects/identifiers.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/mesh_instance.h"
#include "tests/vehicles/cardata/car_files.h"
#include "vehicles/cardata/car_description.h"

namespace zr::test {
namespace {

// Fixture for the tests that go through files. GoogleTest builds a fresh one for each TEST_F, but
// the rounds of a loop inside one test share it, so such loops clear the log themselves and either
// overwrite the same file or pick a new name per round.
class CarDescriptionTest : public ::testing::Test {
protected:
    // Writes the bytes as Vehicles/<name>.ZRC and loads them.
    bool LoadBytes(const std::vector<uint8_t>& bytes, CarDescription* car, const std::string& name = "Test") {
        // The bytes are written first because Load gets only the bare file name and finds the file
        // under Vehicles in the mounted folder. A second call with the same name replaces the
        // earlier file.
        folder.WriteBytes("Vehicles/" + name + ".ZRC", bytes);
        return car->Load(WidenString(name + ".ZRC"));
    }

    // Declared before the log, so it is constructed first and destroyed last; the log capture ends
    // while the folder still exists.
    MountedFolder folder;
    LogCapture log;
};

// What every version reads alike: the rows 1 to 13 of the file.
void ExpectCommonRows(const CarDescription& c) {
    // Exact comparison of floats is right here and below: the figures are stored and read as
    // 32-bit floats without arithmetic, so the literal and the loaded value have the same bits.
    EXPECT_EQ(c.nameTextKey, 7);
    EXPECT_EQ(c.forwardGearCount, 3);
    EXPECT_EQ(c.gearRatios, (std::vector<float>{-3.0f, 0.0f, 3.0f, 2.0f, 1.4f}));
    EXPECT_EQ(c.differentialRatio, 3.5f);
    EXPECT_EQ(c.transmissionEfficiency, 0.8f);
    EXPECT_EQ(c.torqueCurve, (std::vector<float>{100.0f, 200.0f, 300.0f, 0.0f}));
    EXPECT_EQ(c.rollFriction, 2.0f);
    EXPECT_EQ(c.aeroFriction, 0.01f);
    EXPECT_EQ(c.rotationalFriction, 1.5f);
    EXPECT_EQ(c.spareFactor, 9.0f);
    EXPECT_EQ(c.mass, 1200.0f);
    EXPECT_EQ(c.trafficMultiplier, 3);
    EXPECT_EQ(c.parkedMultiplier, 4);
}

// Each block names the version that introduced its rows; a file older than that must yield these
// defaults. The conditions mirror the ">= version" checks of the calling test, so a new row needs
// an entry on both sides. The sample files hold values that differ from the defaults, for example
// brake power 1.1 against 1.0, so a row that was skipped by mistake shows up.
void ExpectDefaultsFromVersion(const CarDescription& c, int32_t version) {
    if (version < 11) {
        EXPECT_EQ(c.hitpointsScale, 1.0f);
    }
    if (version < 3) {
        EXPECT_EQ(c.torqueScale, 1.0f);
    }
    if (version < 1) {
        EXPECT_EQ(c.brakePower, 1.0f);
        EXPECT_EQ(c.suspensionErp, 0.0f);
        EXPECT_EQ(c.suspensionCfm, 0.0f);
    }
    if (version < 2) {
        EXPECT_EQ(c.steeringAngle, 0.66f);
    }
    if (version < 4) {
        EXPECT_EQ(c.accel1PitchRpm, 6000.0f);
        EXPECT_EQ(c.accel2MinRpm, 3000.0f);
        EXPECT_EQ(c.accel2MaxVolume, 1.0f);
    }
    if (version < 7) {
        EXPECT_EQ(c.burnoutSpeed1, 100.0f);
        EXPECT_EQ(c.burnoutSpeed2, 200.0f);
        EXPECT_EQ(c.burnoutVolume1, 1.0f);
        EXPECT_EQ(c.burnoutVolume2, 0.3f);
    }
    if (version < 5) {
        EXPECT_EQ(c.collisionErp, 0.0f);
        EXPECT_EQ(c.collisionCfm, 0.001f);
        EXPECT_EQ(c.menuAccel100, 3.2f);
        EXPECT_EQ(c.menuAccel160, 7.8f);
        EXPECT_EQ(c.menuTopSpeed, 322.0f);
        EXPECT_EQ(c.carClass, 1);
    }
    if (version < 6) {
        // This default is not a constant but is copied from the mass: 1200 for the sample files,
        // whereas files from version 6 on carry their own 1300. The mass must therefore be known
        // before this default is set.
        EXPECT_EQ(c.menuWeight, c.mass);
    }
    if (version < 8) {
        EXPECT_EQ(c.boundsHalfExtents, Vector3());
        EXPECT_EQ(c.wheelRadii[0], 0.0f);
        EXPECT_EQ(c.axleCentre34, Vector3());
    }
    if (version < 10) {
        EXPECT_EQ(c.blurSpeed1, 50.0f);
        EXPECT_EQ(c.blurSpeed2, 150.0f);
        EXPECT_EQ(c.blurAmount1, 0.0f);
        EXPECT_EQ(c.blurAmount2, 0.5f);
        EXPECT_EQ(c.boostBlurAdd, 0.25f);
        EXPECT_EQ(c.boostBlurScale, 2.0f);
    }
    if (version < 12) {
        EXPECT_EQ(c.driftStartVelocity, 30.0f);
        EXPECT_EQ(c.driftVelocityRange, 275.0f);
    }
    if (version < 13) {
        EXPECT_EQ(c.driftDamper, 0.0f);
    }
}

TEST_F(CarDescriptionTest, EveryVersionReadsItsRowsAndDefaultsTheRest) {
    for (int32_t version : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) {
        SCOPED_TRACE(version);
        // Without this the "old format" line logged for version 0 would still be there in the
        // rounds for version 8 and later, and the check at the end of the loop would fail.
        log.Clear();
        CarDescription c;
        ASSERT_TRUE(LoadBytes(CarFileOfVersion(version), &c));
        ExpectCommonRows(c);
        ExpectDefaultsFromVersion(c, version);
        if (version >= 1) {
            EXPECT_EQ(c.brakePower, 1.1f);
        }
        if (version >= 2) {
            EXPECT_EQ(c.steeringAngle, 0.55f);
        }
        if (version >= 3) {
            EXPECT_EQ(c.torqueScale, 1.25f);
        }
        if (version >= 4) {
            EXPECT_EQ(c.accel2MaxRpm, 5800.0f);
        }
        if (version >= 5) {
            EXPECT_EQ(c.collisionCfm, 0.002f);
            EXPECT_EQ(c.menuTopSpeed, 250.0f);
            EXPECT_EQ(c.carClass, 2);
        }
        if (version >= 6) {
            EXPECT_EQ(c.menuWeight, 1300.0f);
        }
        if (version >= 7) {
            EXPECT_EQ(c.burnoutVolume2, 0.4f);
        }
        if (version >= 8) {
            EXPECT_EQ(c.boundsHalfExtents, Vector3(8.0f, 4.0f, 20.0f));
            EXPECT_EQ(c.wheelPositions[1], Vector3(7.0f, 0.0f, -13.0f));
            EXPECT_EQ(c.wheelRadii[3], 3.1f);
            EXPECT_EQ(c.wheelCentre, Vector3(0.0f, 0.0f, -0.5f));
        }
        if (version >= 10) {
            EXPECT_EQ(c.boostBlurScale, 2.5f);
        }
        if (version >= 11) {
            EXPECT_EQ(c.hitpointsScale, 1.5f);
        }
        if (version >= 12) {
            EXPECT_EQ(c.driftVelocityRange, 280.0f);
        }
        if (version >= 13) {
            EXPECT_EQ(c.driftDamper, 0.5f);
        }
        // The notice appears for versions 0 to 7 only. Versions 8 to 12 also get some defaults,
        // such as the drift damper, but load without a log line.
        EXPECT_EQ(log.Contains("Vehicles\\Test.ZRC is old format"), version < 8);
        EXPECT_FALSE(log.Contains("damaged"));
    }
}

TEST_F(CarDescriptionTest, Version4And0AsTheFormatDescribesThem) {
    CarDescription v4;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(4), &v4));
    EXPECT_EQ(v4.hitpointsScale, 1.0f);
    EXPECT_EQ(v4.burnoutSpeed1, 100.0f);
    EXPECT_EQ(v4.collisionCfm, 0.001f);
    EXPECT_EQ(v4.menuAccel100, 3.2f);
    // Not a value from the file: version 4 has no menu weight row, so the mass of 1200 stands in.
    EXPECT_EQ(v4.menuWeight, 1200.0f);
    EXPECT_EQ(v4.carClass, 1);
    EXPECT_EQ(v4.blurAmount2, 0.5f);
    EXPECT_EQ(v4.driftStartVelocity, 30.0f);
    // Read from the file, since this row came with version 4; the default would be 6000. It marks
    // the boundary between rows that are read and rows that are filled in.
    EXPECT_EQ(v4.accel1PitchRpm, 5000.0f);
    EXPECT_TRUE(log.Contains("old format"));

    CarDescription v0;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(0), &v0));
    EXPECT_EQ(v0.brakePower, 1.0f);
    EXPECT_EQ(v0.suspensionErp, 0.0f);
    EXPECT_EQ(v0.suspensionCfm, 0.0f);
    EXPECT_EQ(v0.steeringAngle, 0.66f);
    EXPECT_EQ(v0.torqueScale, 1.0f);
}

TEST_F(CarDescriptionTest, NameHashAndANewerVersion) {
    CarDescription c;
    std::vector<uint8_t> bytes = CarFileOfVersion(13);
    // The version is a 32-bit little-endian integer at offset 11. Changing its lowest byte is
    // enough, because the upper three bytes of 13 are zero.
    bytes[11] = 20;  // version 20 is read as 13
    ASSERT_TRUE(LoadBytes(bytes, &c, "Swift"));
    EXPECT_EQ(c.name, u"Swift");
    // The hash is taken over the name without its extension, the same text that the name field
    // holds.
    EXPECT_EQ(c.nameHash, static_cast<int32_t>(HashWideString(u"Swift")));
    EXPECT_EQ(c.driftDamper, 0.5f);
    // The kind is not checked either.
    CarDescription other;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(13, 99), &other));
    EXPECT_EQ(other.mass, 1200.0f);
}

TEST_F(CarDescriptionTest, MissingShortAndForeignFilesKeepTheFreshFigures) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool write;
    } cases[] = {
        {"missing", {}, false},
        {"short", {'Z', 'R', '2', 0, 0, 0, 0, 32, 0}, true},
        {"foreign", std::vector<uint8_t>(40, 'x'), true},
    };
    // The order of the cases matters: the "missing" case has to run first, because the later ones
    // create the same Odd.ZRC in the shared folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.write) folder.WriteBytes("Vehicles/Odd.ZRC", c.bytes);
        CarDescription car;
        EXPECT_FALSE(car.Load(u"Odd.ZRC"));
        // Name and hash are set even when loading fails, so a caller can still tell which car it
        // was.
        EXPECT_EQ(car.name, u"Odd");
        EXPECT_NE(car.nameHash, 0);
        EXPECT_EQ(car.mass, 0.0f);
        // Zero, not the 1.0 that a version 0 file gets. The defaults for old versions are filled
        // in only when a car file is really read; a failed load leaves the figures of a new
        // object. Likewise there is no default skin.
        EXPECT_EQ(car.brakePower, 0.0f);
        EXPECT_TRUE(car.skins.empty());
        EXPECT_TRUE(car.chassisFiles.empty());
    }
}

TEST_F(CarDescriptionTest, DamagedFilesAreRefusedWholeWithALogLine) {
    const std::vector<uint8_t> good = CarFileOfVersion(13);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // The cuts at 20 and 40 bytes lie beyond the 15-byte header, so the file is recognised as a
    // car file and then runs out of data. The last cut lacks a single byte, which shows that even
    // the final row must be complete.
    for (size_t cut : {size_t(20), size_t(40), good.size() / 2, good.size() - 1})
        cases.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));
    // The gear count (after header 15 bytes, key 4, hitpoints scale 4, gear count 4) claims more
    // floats than the file holds, or a negative number.
    for (int32_t count : {1000000, -2, 0x7FFFFFFF}) {
        std::vector<uint8_t> b = good;
        // Offset 27 is 15 + 4 + 4 + 4, the length that precedes the list of gear ratios. A count
        // of 0x7FFFFFFF also tests the size calculation: times 4 bytes it is 8589934588, more than
        // 32 bits can hold.
        std::memcpy(&b[27], &count, 4);
        cases.emplace_back("gear count " + std::to_string(count), b);
    }
    // A mass that is not a number (offset of the mass: see the builder).
    {
        std::vector<uint8_t> b = good;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The sum is 99. The 20 stands for the five gear ratios and the first 16 for the four
        // torque points of the sample file, so the offset holds only for lists of these lengths.
        const size_t massOffset = 15 + 4 + 4 + 4 + 4 + 20 + 8 + 4 + 16 + 4 + 16;
        float mass;
        // Copied with memcpy because offset 99 is not aligned for a float, and reading bytes
        // through a float pointer would be undefined behaviour.
        std::memcpy(&mass, &b[massOffset], 4);
        // Guards the hand-made offset: if the layout of the sample file changes, the test stops
        // here instead of putting the NaN into some other field.
        ASSERT_EQ(mass, 1200.0f);
        std::memcpy(&b[massOffset], &nan, 4);
        cases.emplace_back("mass NaN", b);
    }
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        log.Clear();
        CarDescription car;
        EXPECT_FALSE(LoadBytes(bytes, &car));
        EXPECT_TRUE(log.Contains("Vehicles\\Test.ZRC")) << what;
        EXPECT_TRUE(log.Contains("damaged")) << what;
        EXPECT_EQ(car.name, u"Test");
        EXPECT_EQ(car.mass, 0.0f);
        EXPECT_TRUE(car.gearRatios.empty());
        // The text key lies right behind the header, at bytes 15 to 18, and is intact in every one
        // of these files. That it is still 0 shows that a refused file leaves nothing behind, not
        // even the rows before the damage.
        EXPECT_EQ(car.nameTextKey, 0);
        EXPECT_TRUE(car.skins.empty());
    }
}

// Each case takes a good description, changes one figure, encodes it and loads the result. This
// relies on Encode writing figures as they are, without checking them; the range check belongs to
// reading. The accepted cases sit exactly on a limit and show that the limits are inclusive.
TEST_F(CarDescriptionTest, CountsSizesAndPositionsOutsideTheirRangeAreRefusedNamingTheFileAndTheFigure) {
    MemoryStream source(u"memory", CarFileOfVersion(13));
    CarDescription good;
    ASSERT_EQ(good.ReadFigures(source, u"memory"), CarDescription::ReadResult::kOk);
    struct Case {
        const char* figure;  // as the log line names it
        std::function<void(CarDescription&)> change;
        bool refused;
    };
    // The list of gear ratios also holds reverse and neutral, as in the sample file with 3 forward
    // gears and 5 ratios. So kMaxForwardGears + 3 is one entry more than a full list needs.
    // Positions and centres may be negative, within plus or minus kMaxCarExtent, whereas half
    // extents and radii may not.
    const std::vector<Case> cases = {
        // A traffic multiplier is how often the car stands in the traffic list.
        {"trafficMultiplier", [](CarDescription& c) { c.trafficMultiplier = 2000000000; }, true},
        {"trafficMultiplier", [](CarDescription& c) { c.trafficMultiplier = -1; }, true},
        {"trafficMultiplier", [](CarDescription& c) { c.trafficMultiplier = kMaxCarMultiplier; }, false},
        {"parkedMultiplier", [](CarDescription& c) { c.parkedMultiplier = kMaxCarMultiplier + 1; }, true},
        {"forwardGearCount", [](CarDescription& c) { c.forwardGearCount = 1000; }, true},
        {"forwardGearCount", [](CarDescription& c) { c.forwardGearCount = -3; }, true},
        {"gear ratio count", [](CarDescription& c) { c.gearRatios.assign(kMaxForwardGears + 3, 1.0f); }, true},
        {"torque point count", [](CarDescription& c) { c.torqueCurve.assign(kMaxTorquePoints + 1, 100.0f); }, true},
        {"torque point count", [](CarDescription& c) { c.torqueCurve.assign(kMaxTorquePoints, 100.0f); }, false},
        {"mass", [](CarDescription& c) { c.mass = -1200.0f; }, true},
        {"mass", [](CarDescription& c) { c.mass = 1e30f; }, true},
        {"boundsHalfExtents", [](CarDescription& c) { c.boundsHalfExtents.y = -4.0f; }, true},
        {"boundsHalfExtents", [](CarDescription& c) { c.boundsHalfExtents.z = 3e9f; }, true},
        {"a wheel radius", [](CarDescription& c) { c.wheelRadii[2] = -3.0f; }, true},
        {"a wheel position", [](CarDescription& c) { c.wheelPositions[3].x = -1e12f; }, true},
        {"wheelCentre", [](CarDescription& c) { c.wheelCentre.z = kMaxCarExtent * 2.0f; }, true},
        {"boundsCentre", [](CarDescription& c) { c.boundsCentre.x = -kMaxCarExtent; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the changes do not add up and the log line can only
        // come from the figure under test.
        CarDescription changed = good;
        c.change(changed);
        SCOPED_TRACE(c.figure);
        log.Clear();
        CarDescription car;
        EXPECT_EQ(LoadBytes(changed.Encode(), &car), !c.refused);
        // An accepted file has no refusal to look for, and its figures are not zero, so the checks
        // below would not apply.
        if (!c.refused) continue;
        EXPECT_TRUE(log.Contains("Vehicles\\Test.ZRC"));
        EXPECT_TRUE(log.Contains(c.figure));
        EXPECT_EQ(car.trafficMultiplier, 0);
        EXPECT_EQ(car.mass, 0.0f);
        EXPECT_TRUE(car.gearRatios.empty());
    }
}

TEST_F(CarDescriptionTest, ReadingFromAStreamNeedsNoFileSystem) {
    MemoryStream s(u"memory", CarFileOfVersion(13));
    CarDescription c;
    EXPECT_EQ(c.ReadFigures(s, u"memory"), CarDescription::ReadResult::kOk);
    ExpectCommonRows(c);
    // Twenty zero bytes are long enough for the 15-byte header, so the stream is turned down for
    // what it contains. The separate result value lets a caller tell a foreign file from a damaged
    // one.
    MemoryStream foreign(u"foreign", std::vector<uint8_t>(20, 0));
    EXPECT_EQ(c.ReadFigures(foreign, u"foreign"), CarDescription::ReadResult::kNotACarFile);
}

TEST_F(CarDescriptionTest, SavingWritesVersion13AndReadsBackTheSameFigures) {
    for (int32_t version : {0, 4, 8, 13}) {
        SCOPED_TRACE(version);
        CarDescription loaded;
        ASSERT_TRUE(LoadBytes(CarFileOfVersion(version), &loaded, "Round"));
        // Save gets the base folder and adds Vehicles and the car's name itself. Here that is the
        // mounted folder, so the file just loaded is overwritten and the next Load reads the saved
        // one.
        ASSERT_TRUE(loaded.Save(folder.dir.Path()));
        CarDescription again;
        ASSERT_TRUE(again.Load(u"Round.ZRC"));
        // Comparing the encodings covers every figure that is written, without listing the fields
        // one by one.
        EXPECT_EQ(again.Encode(), loaded.Encode());
        ExpectCommonRows(again);
        EXPECT_EQ(again.burnoutSpeed2, loaded.burnoutSpeed2);  // row 17 is written whatever was read
        EXPECT_EQ(again.menuWeight, loaded.menuWeight);
        EXPECT_EQ(again.driftVelocityRange, loaded.driftVelocityRange);
        std::unique_ptr<Stream> file = Files().OpenUnique(u"Vehicles\\Round.ZRC");
        // The size of a version 13 file proves that the older file was replaced and that the
        // defaulted rows were written out as well.
        ASSERT_EQ(file->GetSize(), static_cast<int32_t>(CarFileOfVersion(13).size()));
        file->Seek(11, Stream::kFromStart);
        EXPECT_EQ(file->ReadInt(), 13);
    }
    // The encoding of a version-13 file is the file itself.
    CarDescription c;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(13), &c));
    EXPECT_EQ(c.Encode(), CarFileOfVersion(13));
}

TEST_F(CarDescriptionTest, AFailedSaveIsReportedAndTheOldFileStays) {
    CarDescription c;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(13), &c, "Kept"));
    // A base folder whose "Vehicles" is a file: nothing can be created under it.
    TempDir other;
    other.Write("Vehicles", "not a folder");
    EXPECT_FALSE(c.Save(other.Path()));
    EXPECT_EQ(other.Read("Vehicles"), "not a folder");

    // Never loaded, so it has no name from which a file name could be made; Save must report
    // failure even though the folder is usable.
    CarDescription nameless;
    EXPECT_FALSE(nameless.Save(folder.dir.Path()));
    // The loaded car's own file is unchanged by the failures.
    const std::vector<uint8_t> original = CarFileOfVersion(13);
    EXPECT_EQ(folder.dir.Read("Vehicles/Kept.ZRC"), std::string(original.begin(), original.end()));
}

TEST_F(CarDescriptionTest, SkinsComeFromPropertiesXml) {
    // Load reads this file too, from the folder named like the car file without its extension, so
    // it has to exist before LoadBytes is called. The mixed spelling, such as "skin", "NAME" and
    // "shadowr", shows that elements and attributes are matched regardless of case; the unknown
    // attribute is ignored.
    folder.WriteText("Vehicles/Two/Properties.XML",
                     "<Car><Info Colour='no'/><Skins>\n"
                     "  <Skin Name='Red' MenuR='255' MenuG='0' MenuB='51' MenuA='128' ShadowA='0.5'"
                     "        shadowr='255' ShadowTexture='RedShadow.ZRT' Unknown='x'/>\n"
                     "  <skin NAME='Blue' MenuB='0' ShadowShader='zrBlue.ZRS' ShadowG='12abc'/>\n"
                     "</Skins></Car>");
    CarDescription c;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(13), &c, "Two"));
    ASSERT_EQ(c.skins.size(), 2u);
    const CarSkin& red = c.skins[0];
    EXPECT_EQ(red.name, u"Red");
    EXPECT_FLOAT_EQ(red.menuColour[0], 1.0f);
    // Menu colours are given from 0 to 255 and stored as fractions: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(red.menuColour[2], 0.2f);
    EXPECT_FLOAT_EQ(red.menuColour[3], 128.0f / 255.0f);
    // The shadow's alpha is the exception: it is already a fraction and is taken as 0.5, while the
    // shadow's red of 255 is divided by 255 like the menu colours, the menu alpha included.
    EXPECT_FLOAT_EQ(red.shadowColour[3], 0.5f);
    EXPECT_FLOAT_EQ(red.shadowColour[0], 1.0f);
    EXPECT_EQ(red.shadowTexture, u"RedShadow.ZRT");
    EXPECT_EQ(red.shadowShader, u"zrCarShadow.ZRS");
    const CarSkin& blue = c.skins[1];
    EXPECT_EQ(blue.name, u"Blue");
    EXPECT_FLOAT_EQ(blue.menuColour[0], 1.0f);  // default
    EXPECT_FLOAT_EQ(blue.shadowColour[1], 12.0f / 255.0f);  // the leading number
    EXPECT_EQ(blue.shadowShader, u"zrBlue.ZRS");
    EXPECT_EQ(blue.shadowTexture, u"CarShadow.ZRT");
}

TEST_F(CarDescriptionTest, WithoutSkinsACarHasOneDefaultSkin) {
    const struct {
        const char* what;
        const char* xml;  // null: no file
        bool logged;
        size_t skins;
    } cases[] = {
        {"no file", nullptr, false, 1},
        {"no Skin element", "<Car><Paint Name='x'/></Car>", false, 1},
        {"broken after one skin", "<Car><Skin Name='A'/><Skin Name='B'", true, 1},
        {"not XML", "Skin", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        // The position in the array gives each case its own folder, Car0 to Car3, so no case sees
        // the Properties.XML of another.
        const std::string name = std::string("Car") + std::to_string(&c - cases);
        if (c.xml) folder.WriteText("Vehicles/" + name + "/Properties.XML", c.xml);
        CarDescription car;
        // A faulty Properties.XML costs only the skins: the car itself still loads and the error
        // is just logged.
        ASSERT_TRUE(LoadBytes(CarFileOfVersion(13), &car, name));
        ASSERT_EQ(car.skins.size(), c.skins);
        EXPECT_EQ(log.Contains("Car reading error"), c.logged);
        // Made into a std::string because == on two char pointers would compare addresses. In this
        // case the finished skin A is kept and the cut-off B is dropped, so no default skin is
        // added.
        if (std::string(c.what) == "broken after one skin") {
            EXPECT_EQ(car.skins[0].name, u"A");
        } else {
            EXPECT_EQ(car.skins[0].name, u"");
            EXPECT_EQ(car.skins[0].shadowTexture, u"CarShadow.ZRT");
            EXPECT_FLOAT_EQ(car.skins[0].shadowColour[3], 1.0f);
        }
    }
}

TEST_F(CarDescriptionTest, ModelFilesAreFoundInTheCarsFolder) {
    // Chassis2 is written before Chassis1 to show that the result is sorted by name. The files are
    // empty, since loading the description only looks at their names; Other.ZRM fits no group and
    // is left out.
    for (const char* f : {"Chassis2.ZRM", "Chassis1.ZRM", "LOD1.ZRM", "Other.ZRM"})
        folder.WriteText(std::string("Vehicles/Model/") + f, "");
    CarDescription c;
    ASSERT_TRUE(LoadBytes(CarFileOfVersion(13), &c, "Model"));
    EXPECT_EQ(c.chassisFiles, (std::vector<WString>{u"Vehicles\\Model\\Chassis1.ZRM", u"Vehicles\\Model\\Chassis2.ZRM"}));
    EXPECT_EQ(c.lodFiles, (std::vector<WString>{u"Vehicles\\Model\\LOD1.ZRM"}));
    // This file was never written: the path is formed from the car's name without checking that
    // the file exists, so whoever opens it must expect it to be missing.
    EXPECT_EQ(c.stukFile, u"Vehicles\\Model\\Stuk.ZRM");
}

TEST_F(CarDescriptionTest, LightsAreCollectedOncePerDescription) {
    // Markers are sorted by how their names begin, regardless of case, and WHEEL_1 belongs to no
    // group. The cop lights use both points of a marker: their length is the distance between
    // them, 4 for (1,2,3) to (1,2,7), and 5 for the offset (3,4,0) of the second.
    std::vector<MeshMarker> markers = {
        {u"cop_red_1", Vector3(1, 2, 3), Vector3(1, 2, 7)},
        {u"COP_BLUE", Vector3(-1, 2, 3), Vector3(2, 6, 3)},
        {u"Trail_L", Vector3(5, 0, 9), Vector3()},
        {u"HEADLIGHT1", Vector3(4, 1, -20), Vector3()},
        {u"BrakeLight", Vector3(4, 1, 20), Vector3()},
        {u"REARLIGHT_R", Vector3(-4, 1, 20), Vector3()},
        {u"WHEEL_1", Vector3(), Vector3()},
    };
    CarDescription c;
    c.CollectLights(markers);
    ASSERT_EQ(c.copLights.size(), 2u);
    EXPECT_EQ(c.copLights[0].colour, 0);
    EXPECT_FLOAT_EQ(c.copLights[0].length, 4.0f);
    EXPECT_EQ(c.copLights[1].colour, 1);
    EXPECT_FLOAT_EQ(c.copLights[1].length, 5.0f);
    EXPECT_EQ(c.trailPoints, (std::vector<Vector3>{Vector3(5, 0, 9)}));
    ASSERT_EQ(c.headLights.size(), 1u);
    EXPECT_EQ(c.headLights[0].position, Vector3(4, 1, -20));
    EXPECT_EQ(c.headLights[0].colour[3], 1.0f);
    EXPECT_EQ(c.brakeLights.size(), 1u);
    EXPECT_EQ(c.rearLights.size(), 1u);
    EXPECT_TRUE(c.lightsCollected);
    EXPECT_FALSE(c.boundsRecomputed);  // AUTOCOMPUTE_CARS is not set
    // The second call must add nothing. Without the lightsCollected flag the lists would double,
    // giving four cop lights.
    c.CollectLights(markers);
    EXPECT_EQ(c.copLights.size(), 2u);
    EXPECT_EQ(c.headLights.size(), 1u);
}

TEST_F(CarDescriptionTest, AutoComputeRecomputesTheBoundsOnce) {
    ConfigStore().Set(u"AUTOCOMPUTE_CARS", u"1");
    CarDescription c;
    c.boundsHalfExtents = Vector3(1, 2, 3);
    c.CollectLights({});
    // The flag is set even though there was no model to measure, so it means that the attempt was
    // made, not that the bounds changed.
    EXPECT_TRUE(c.boundsRecomputed);
    // No skin and no chassis file: nothing changes.
    EXPECT_EQ(c.boundsHalfExtents, Vector3(1, 2, 3));
    // The setting lives outside the fixture, and the lights test above expects it to be off. The
    // checks before this line are EXPECT, not ASSERT, so this line is reached even when one of
    // them fails.
    ConfigStore().Set(u"AUTOCOMPUTE_CARS", u"0");
}

TEST_F(CarDescriptionTest, BoundsFromTheModelsParts) {
    auto part = [](const char16_t* name, Vector3 position, Vector3 centre, Vector3 half) {
        MeshInstanceEntry e;
        e.name = name;
        e.position = position;
        e.worldBounds.centre = centre;
        e.worldBounds.halfExtents = half;
        return e;
    };
    // Only names starting with CAR, in either case, shape the box. WHEEL_5 and Spoiler are decoys:
    // the one would pull the bottom down to -9, the other would raise the top to 51.
    const std::vector<MeshInstanceEntry> parts = {
        part(u"CAR_BODY", Vector3(), Vector3(0, 5, 0), Vector3(8, 3, 20)),
        part(u"car_roof", Vector3(), Vector3(0, 9, 2), Vector3(6, 2, 8)),
        part(u"wheel_1", Vector3(-7, 1, -13), Vector3(-7, 1, -13), Vector3(1, 3, 3)),
        part(u"WHEEL_2", Vector3(7, 1, -13), Vector3(7, 1, -13), Vector3(1, 3, 3)),
        part(u"WHEEL_3", Vector3(-7, 0.5f, 12), Vector3(-7, 0.5f, 12), Vector3(1, 3.5f, 3.5f)),
        part(u"WHEEL_4", Vector3(7, 0.5f, 12), Vector3(7, 0.5f, 12), Vector3(1, 3.5f, 3.5f)),
        part(u"WHEEL_5", Vector3(0, -9, 0), Vector3(0, -9, 0), Vector3(9, 9, 9)),
        part(u"Spoiler", Vector3(), Vector3(0, 50, 0), Vector3(1, 1, 1)),
    };
    CarDescription c;
    c.ComputeBoundsFromParts(parts);
    // Box of the CAR parts: x -8..8, y 2..11, z -20..20; its bottom goes down to the lowest wheel (0.5).
    EXPECT_EQ(c.boundsCentre, Vector3(0, 5.75f, 0));
    // The body and roof span y from 2 to 11. The bottom moves to 0.5, the height of the lowest
    // wheel's position rather than of its lower edge, which would be -3. So the centre is (0.5 +
    // 11) / 2 = 5.75 and the half height 5.25.
    EXPECT_EQ(c.boundsHalfExtents, Vector3(8, 5.25f, 20));
    EXPECT_EQ(c.wheelPositions[0], Vector3(-7, 1, -13));
    // The radius comes from the wheel's height and length, 3 each, and not from its half width of
    // 1.
    EXPECT_EQ(c.wheelRadii[0], 3.0f);
    EXPECT_EQ(c.wheelRadii[2], 3.5f);
    EXPECT_EQ(c.axleCentre12, Vector3(0, 1, -13));
    EXPECT_EQ(c.axleCentre34, Vector3(0, 0.5f, 12));
    // The midpoint of the two axle centres: y = (1 + 0.5) / 2 and z = (-13 + 12) / 2.
    EXPECT_EQ(c.wheelCentre, Vector3(0, 0.75f, -0.5f));
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A model that keeps what it was asked to draw.
class RecordingModel : public MeshInstance {
public:
    explicit RecordingModel(const MeshData& data) : MeshInstance(data, u"") {}
    // Does not call the base class, so nothing is drawn and the test needs no graphics device for
    // it.
    void Render(const Matrix4& matrix, int32_t pass, int32_t technique) override {
        drawn = matrix;
        drawnPass = pass;
        drawnTechnique = technique;
    }
    Matrix4 drawn;
    // The start value -1 differs from the pass and technique handed in below, so a Render that was
    // never called would be noticed.
    int32_t drawnPass = -1;
    int32_t drawnTechnique = -1;
};

TEST(CarPreviewTest, ThePreviewStandsOnTheOriginWithoutFlames) {
    MeshData data;
    data.name = u"Preview.ZRM";
    for (const char16_t* name : {u"CAR_BODY", u"BOOST_L", u"boost_r", u"WHEEL_1"}) {
        MeshNodeData node;
        node.name = name;
        data.nodes.push_back(node);
    }
    RecordingModel model(data);
    // The constructor makes one entry per node in the same order; the checks below rely on that
    // when they index entries 0 to 3, hence ASSERT.
    ASSERT_EQ(model.GetEntries().size(), 4u);
    CarDescription c;
    c.boundsCentre = Vector3(0, 4, 0);
    c.boundsHalfExtents = Vector3(8, 5, 20);
    Matrix4 at;
    at.SetTranslation(Vector3(100, 0, 50));
    // Hides the model's boost parts by name, regardless of case, and raises the matrix so that the
    // box stands on the ground: its bottom is at 4 - 5 = -1, so it goes up by 1. The hidden flags
    // remain set on the model after the call.
    c.RenderPreview(at, &model, 3, 7);
    EXPECT_FALSE(model.GetEntries()[0].hidden);
    EXPECT_TRUE(model.GetEntries()[1].hidden);
    EXPECT_TRUE(model.GetEntries()[2].hidden);
    EXPECT_FALSE(model.GetEntries()[3].hidden);
    EXPECT_EQ(Vector3::TransformPoint(Vector3(), model.drawn), Vector3(100, 1, 50));  // lifted by 5 - 4
    EXPECT_EQ(model.drawnPass, 3);
    EXPECT_EQ(model.drawnTechnique, 7);
    c.RenderPreview(at, nullptr, 3, 7);  // nothing to draw
}

}  // namespace
}  // namespace zr::test
