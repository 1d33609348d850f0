// The profile file: its exact bytes, round trips, and damaged files, which are refused whole and
// never written over.
#include <gtest/gtest.h>

#include <limits>

#include "core/base/byte_order.h"
#include "core/base/stream.h"
#include "frontend/career/career_data.h"
#include "tests/frontend/career/career_fixture.h"

namespace zr::test {
namespace {

// Checks the binary profile format from both sides: what Save writes, and what a career accepts
// when its constructor finds a profile. Filled builds a career whose values are easy to tell apart
// for round trips, while File assembles a valid image byte by byte without using Save, so an error
// made equally in reading and writing would still show. Tests then patch that image at fixed
// offsets or cut it, write it to the profile path and build a career. Any change to the stored
// fields or their order has to be followed in File and in those offsets.
class ProfileFileTest : public CareerFixture {
protected:
    void SetUp() override {
        // The base mounts the temporary folder and comes first. Available.XML is left out, so a
        // new career here has no offers from it.
        CareerFixture::SetUp();
        WriteCars(R"(<Car Name="Swift"><Type Name="Swift"/><Type Name="SwiftGT"/></Car><Car Name="Hauler"/>
                     <Car Name="Four"/>)");
        WriteRaces(
            R"(<Race Name="Sprint"/><Race Name="Duel"/><Race><Script Name="Scripts\NoName.zrScript"/></Race>)");
    }

    // A career with every stored field set.
    std::unique_ptr<CareerData> Filled() {
        auto c = Build();
        c->difficulty = 3;
        c->playerName = u"\u00c5sa \u65e5\u672c";  // above 255: only the name is a wide string
        c->money = -1234;
        OwnedCar a;
        // The pointers refer to the cars of this very career, which stays at one address on the
        // heap while its unique_ptr is handed to the caller.
        a.car = &c->cars[0];
        a.typeIndex = 1;
        a.setup = CarSetup(true);
        a.setup.engineLevel = 2;
        a.setup.engineTorque[3] = 1.25f;
        a.setup.condition = 0.5f;
        OwnedCar b;
        b.car = &c->cars[1];
        c->ownedCars = {a, b};
        c->activeCarIndex = 1;
        // The order is the reverse of the definitions, so the round trip also shows that the
        // stored order is kept.
        c->availableCars = {&c->cars[1], &c->cars[0]};
        c->availableRaces.clear();
        for (int i = 0; i < 3; ++i) {
            RaceProgress& e = c->availableRaces.emplace_back();
            e.race = &c->races[static_cast<size_t>(i)];
            // This value is deliberately not the career kind. The kind is not stored, and the
            // round trip expects kCareerRace after loading.
            e.kind = 2;
            e.starts = 5 + i;
            e.wins = 2 + i;
            e.bestTotalTime = 61.25f + i;
            e.bestLapTime = 20.5f;
            e.ghostName = u"Ghost";
            e.ghostTotalTime = 70.0f;
            e.ghostLapTime = 22.0f;
        }
        c->selectedRaceName = u"Duel";
        c->raceListScroll = 17;
        c->shopCar = &c->cars[1];
        c->shopListScroll = -4;
        c->storedText = u"kept text";
        c->playerCarListScroll = 99;
        return c;
    }

    // The bytes of a profile of the given fields (owned cars and races: none).
    static std::vector<uint8_t> Header(int32_t kind, int32_t version) {
        // The magic takes 3 bytes, which puts the kind at offset 3 and the version at offset 7;
        // the tests patch both there.
        std::vector<uint8_t> b{'Z', 'R', '2'};
        Int(b, kind);
        Int(b, version);
        return b;
    }
    static void Int(std::vector<uint8_t>& b, int32_t v) {
        uint8_t x[4];
        PutI32(x, v);
        b.insert(b.end(), x, x + 4);
    }
    // Narrow strings are a byte count followed by one byte per character, without a terminator, so
    // an empty string takes 4 bytes.
    static void Narrow(std::vector<uint8_t>& b, const std::string& s) {
        Int(b, static_cast<int32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    // A valid file: difficulty 2, name "Ann", the given owned cars, available cars and active car.
    static std::vector<uint8_t> File(int32_t active,
                                     const std::vector<std::pair<std::string, int32_t>>& owned,
                                     const std::vector<std::string>& offered,
                                     const std::string& shop = "Swift") {
        // With the name "Ann" the fields land at fixed places: difficulty at 11, the name count at
        // 15, the name at 19, the active car at 25, money at 29, the number of owned cars at 33
        // and the first of them at 37.
        std::vector<uint8_t> b = Header(65, 1);
        Int(b, 2);
        Int(b, 3);
        // The player name is the one wide string: two bytes per character, low byte first, with a
        // count in characters.
        for (char c : std::string("Ann")) {
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(0);
        }
        Int(b, active);
        Int(b, 500);
        Int(b, static_cast<int32_t>(owned.size()));
        for (const auto& [name, type] : owned) {
            Narrow(b, name);
            Int(b, type);
            uint8_t setup[CarSetup::kWireSize];
            CarSetup(false).Encode(setup);
            b.insert(b.end(), setup, setup + CarSetup::kWireSize);
        }
        Int(b, static_cast<int32_t>(offered.size()));
        for (const std::string& name : offered)
            Narrow(b, name);
        Int(b, 0);  // races
        Narrow(b, "");
        Int(b, 0);
        Narrow(b, shop);
        Int(b, 0);
        Narrow(b, "");
        Int(b, 0);
        return b;
    }
};

TEST_F(ProfileFileTest, AnEmptyProfileIsExactly79Bytes) {
    auto c = Build();
    c->playerName = u"Player";
    c->difficulty = 0;
    c->money = 0;
    c->availableCars.clear();
    c->availableRaces.clear();
    c->shopCar = &c->cars[2];  // "Four"
    ASSERT_TRUE(c->Save());
    const std::vector<uint8_t> bytes = ReadBytes("Misc/Test.QNS");
    // The sum is 3 for the magic, 16 for kind, version, difficulty and name count, 12 for
    // "Player", 8 for active car and money, 12 for three empty list counts, 8 for the empty
    // selection and its scroll value, 8 for "Four", and 12 for the shop scroll, the empty text and
    // the last scroll value.
    ASSERT_EQ(bytes.size(), 79u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ZR2");
    EXPECT_EQ(GetI32(&bytes[3]), 65);
    EXPECT_EQ(GetI32(&bytes[7]), 1);
    EXPECT_EQ(GetI32(&bytes[15]), 6);
    EXPECT_EQ(GetU16(&bytes[19]), u'P');
}

TEST_F(ProfileFileTest, EveryStoredFieldSurvivesARoundTrip) {
    auto saved = Filled();
    ASSERT_TRUE(saved->Save());
    // The second career reads the file in its constructor. Names are resolved against its own
    // definitions, so the expected pointers are into c and not into saved.
    auto c = Build();
    ASSERT_FALSE(c->ProfileRefused());
    EXPECT_EQ(c->difficulty, 3);
    EXPECT_EQ(c->playerName, saved->playerName);
    EXPECT_EQ(c->money, -1234);
    ASSERT_EQ(c->ownedCars.size(), 2u);
    EXPECT_EQ(c->ownedCars[0].car, &c->cars[0]);
    EXPECT_EQ(c->ownedCars[0].typeIndex, 1);
    EXPECT_EQ(c->ownedCars[0].setup, saved->ownedCars[0].setup);
    EXPECT_EQ(c->ownedCars[1].car, &c->cars[1]);
    EXPECT_EQ(c->activeCarIndex, 1);
    EXPECT_EQ(c->availableCars, (std::vector<const CarDefinition*>{&c->cars[1], &c->cars[0]}));
    ASSERT_EQ(c->availableRaces.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const RaceProgress& e = c->availableRaces[i];
        EXPECT_EQ(e.race, &c->races[i]) << i;  // the race without name is found by its script
        EXPECT_EQ(e.kind, kCareerRace);
        EXPECT_EQ(e.starts, 5 + static_cast<int32_t>(i));
        EXPECT_EQ(e.wins, 2 + static_cast<int32_t>(i));
        EXPECT_FLOAT_EQ(e.bestTotalTime, 61.25f + i);
        EXPECT_FLOAT_EQ(e.bestLapTime, 20.5f);
        EXPECT_EQ(e.ghostName, u"Ghost");
        EXPECT_FLOAT_EQ(e.ghostTotalTime, 70.0f);
        EXPECT_FLOAT_EQ(e.ghostLapTime, 22.0f);
    }
    EXPECT_EQ(c->selectedRaceName, u"Duel");
    EXPECT_EQ(c->raceListScroll, 17);
    EXPECT_EQ(c->shopCar, &c->cars[1]);
    EXPECT_EQ(c->shopListScroll, -4);
    EXPECT_EQ(c->storedText, u"kept text");
    EXPECT_EQ(c->playerCarListScroll, 99);

    // Saving what was read gives the same bytes.
    const std::vector<uint8_t> first = ReadBytes("Misc/Test.QNS");
    // Comparing whole files also catches a field that is read but altered or left out on the way
    // back.
    ASSERT_TRUE(c->Save());
    EXPECT_EQ(ReadBytes("Misc/Test.QNS"), first);
}

// The kind is read past without being judged, while a version other than 1 refuses the file.
TEST_F(ProfileFileTest, TheVersionMustBe1WhateverTheKind) {
    for (int32_t kind : {65, 0, 12345}) {
        std::vector<uint8_t> bytes = File(0, {}, {});
        PutI32(&bytes[3], kind);
        WriteBytes("Misc/Test.QNS", bytes);
        auto c = Build();
        EXPECT_FALSE(c->ProfileRefused()) << kind;
        EXPECT_EQ(c->playerName, u"Ann");
    }
    std::vector<uint8_t> bytes = File(0, {}, {});
    PutI32(&bytes[7], 2);
    WriteBytes("Misc/Test.QNS", bytes);
    LogCapture log;
    auto c = Build();
    EXPECT_TRUE(c->ProfileRefused());
    EXPECT_TRUE(log.Contains("Profile is invalid"));
    EXPECT_TRUE(log.Contains("Misc\\Test.QNS"));
}

TEST_F(ProfileFileTest, DamagedFilesAreRefusedWholeAndNeverWrittenOver) {
    const std::vector<uint8_t> good = File(0, {{"Swift", 0}}, {"Swift"});
    // The cuts begin at length 0, so an empty file counts as damaged, unlike a missing one, which
    // starts a new career.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n)
        damaged.emplace_back("cut at " + std::to_string(n),
                             std::vector<uint8_t>(good.begin(), good.begin() + n));
    // Bad magic, trailing bytes, counts beyond the file.
    std::vector<uint8_t> magic = good;
    magic[2] = '3';
    damaged.emplace_back("magic", magic);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    damaged.emplace_back("trailing", trailing);
    std::vector<uint8_t> nameCount = good;
    // At two bytes per character this count comes to 0x80000000 bytes, more than a signed 32-bit
    // number can hold. A size check that multiplies in 32 bits would see a negative length and
    // could let it pass.
    PutI32(&nameCount[15], 0x40000000);
    damaged.emplace_back("name count", nameCount);
    std::vector<uint8_t> negative = good;
    PutI32(&negative[15], -1);
    damaged.emplace_back("negative count", negative);
    std::vector<uint8_t> ownedCount = good;
    // A count has to be held against the bytes that remain, since a million cars cannot fit into
    // this small file.
    PutI32(&ownedCount[33], 1000000);
    damaged.emplace_back("owned count", ownedCount);

    for (const auto& [what, bytes] : damaged) {
        WriteBytes("Misc/Test.QNS", bytes);
        LogCapture log;
        auto c = Build();
        EXPECT_TRUE(c->ProfileRefused()) << what;
        EXPECT_TRUE(log.Contains("Misc\\Test.QNS")) << what;
        // Nothing of the file reached the career, and no default of a new career was applied.
        EXPECT_TRUE(c->ownedCars.empty()) << what;
        EXPECT_TRUE(c->playerName.empty()) << what;
        EXPECT_TRUE(c->availableRaces.empty()) << what;
        EXPECT_EQ(c->shopCar, nullptr) << what;
        // A save logs and leaves the file as it was.
        c->money = 1000000;
        // Messages from loading are dropped, so the next match can only come from Save.
        log.Clear();
        EXPECT_FALSE(c->Save()) << what;
        EXPECT_TRUE(log.Contains("is damaged and kept")) << what;
        EXPECT_EQ(ReadBytes("Misc/Test.QNS"), bytes) << what;
    }
}

TEST_F(ProfileFileTest, CarsWithoutDefinitionAreDroppedAndTheActiveCarFollows) {
    // Owned: Gone, Swift (model 5: none), Lost, Hauler; active: Hauler (index 3).
    WriteBytes("Misc/Test.QNS", File(3, {{"Gone", 0}, {"Swift", 5}, {"Lost", 0}, {"Hauler", 0}},
                                     {"Gone", "Hauler"}, "Nothing"));
    LogCapture log;
    auto c = Build();
    ASSERT_FALSE(c->ProfileRefused());
    ASSERT_EQ(c->ownedCars.size(), 2u);
    EXPECT_EQ(c->ownedCars[0].car, &c->cars[0]);
    // Swift has two models and the stored index 5 names none. The car is kept with its first model
    // instead of being dropped.
    EXPECT_EQ(c->ownedCars[0].typeIndex, 0);
    EXPECT_EQ(c->ownedCars[1].car, &c->cars[1]);
    // Two dropped cars stood before Hauler, so the active index goes from 3 to 1 and still means
    // the same car.
    EXPECT_EQ(c->activeCarIndex, 1);
    EXPECT_EQ(c->ActiveCarModel(), u"Hauler");
    // An unknown car is removed from the offers here, whereas Available.XML leaves an empty entry
    // for one.
    EXPECT_EQ(c->availableCars, (std::vector<const CarDefinition*>{&c->cars[1]}));
    EXPECT_EQ(c->shopCar, nullptr);
    EXPECT_TRUE(log.Contains("Gone"));
    EXPECT_TRUE(log.Contains("Lost"));
    EXPECT_TRUE(log.Contains("has no model 5"));
    EXPECT_TRUE(log.Contains("Nothing"));
}

// The index is clamped to 0 up to the number of cars less one, and is 0 when no car is owned. With
// two cars, -3 becomes 0 and 2 becomes 1.
TEST_F(ProfileFileTest, TheActiveCarIndexIsBroughtIntoRange) {
    struct Case {
        int32_t stored;
        size_t cars;
        int32_t expected;
    } cases[] = {
        {0, 0, 0}, {5, 0, 0}, {-3, 2, 0}, {2, 2, 1}, {std::numeric_limits<int32_t>::max(), 1, 0}, {1, 2, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int32_t>> owned(c.cars, {"Swift", 0});
        WriteBytes("Misc/Test.QNS", File(c.stored, owned, {}));
        auto career = Build();
        EXPECT_EQ(career->activeCarIndex, c.expected) << c.stored << " of " << c.cars;
    }
}

TEST_F(ProfileFileTest, NonFiniteSetupsBecomeTheDefault) {
    std::vector<uint8_t> bytes = File(0, {{"Swift", 0}}, {});
    // The setup starts after the owned car's name ("Swift": 4 + 5 bytes) and type index.
    const size_t setup = 37 + 9 + 4;
    // One value that is not a number replaces the whole setup with the default, not just that
    // field. The car stays owned and the file is not refused.
    PutF32(&bytes[setup + 100], std::numeric_limits<float>::quiet_NaN());
    WriteBytes("Misc/Test.QNS", bytes);
    auto c = Build();
    ASSERT_EQ(c->ownedCars.size(), 1u);
    EXPECT_EQ(c->ownedCars[0].setup, CarSetup(false));
}

TEST_F(ProfileFileTest, AFailedSaveIsReported) {
    // A plain file takes the name of the folder that the profile path needs, so the folder cannot
    // be made. No profile was read, so this save fails while writing and not because a damaged
    // file is being kept.
    dir_.Write("Misc", "a file where the folder should be");
    ClearFolderListings();
    auto c = std::make_unique<CareerData>(u"Misc\\Sub\\Test.QNS", dir_.Path());
    LogCapture log;
    EXPECT_FALSE(c->Save());
    EXPECT_TRUE(log.Contains("could not be saved"));
}

// Car names are stored with one byte per character, which covers codes up to 255. The é is code
// 233 and has to come back as that same character, or the name would no longer match its
// definition.
TEST_F(ProfileFileTest, LatinOneNamesComeBack) {
    WriteCars(R"(<Car Name="Caf&#233;"/>)");
    auto c = Build();
    ASSERT_EQ(c->cars.size(), 1u);
    ASSERT_EQ(c->cars[0].name, u"Caf\u00e9");
    c->availableCars = {&c->cars[0]};
    c->shopCar = &c->cars[0];
    ASSERT_TRUE(c->Save());
    auto back = Build();
    EXPECT_EQ(back->availableCars, (std::vector<const CarDefinition*>{&back->cars[0]}));
    EXPECT_EQ(back->shopCar, &back->cars[0]);
}

TEST_F(ProfileFileTest, ReadsFromAnyStream) {
    auto saved = Filled();
    ASSERT_TRUE(saved->Save());
    const std::vector<uint8_t> bytes = ReadBytes("Misc/Test.QNS");
    // A different profile name keeps the constructor from loading the saved file, so the player
    // name can only come from the stream.
    auto c = Build(u"Misc\\Other.QNS");
    MemoryStream stream(u"Memory.QNS", bytes);
    ASSERT_TRUE(c->LoadFrom(stream));
    EXPECT_EQ(c->playerName, saved->playerName);
    // Nine bytes hold the magic, the kind and just two of the version's four bytes. The message
    // names the stream, not the career's own profile path.
    MemoryStream shortStream(u"Short.QNS", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9));
    LogCapture log;
    EXPECT_FALSE(c->LoadFrom(shortStream));
    EXPECT_TRUE(log.Contains("Short.QNS"));
    EXPECT_TRUE(log.Contains("too short"));
}

}  // namespace
}  // namespace zr::test
