// The career files and the career object: elements, names, includes, lookups, lists that keep
// their entries in place, and the start of a career with and without a profile.
#include <gtest/gtest.h>

#include "core/base/text_tree.h"
#include "frontend/career/career_data.h"
#include "tests/frontend/career/career_fixture.h"

namespace zr::test {
namespace {

using CareerDataTest = CareerFixture;

// Checks how the career XML files turn into a CareerData object and how that object answers
// lookups. The career tests write XML into the fixture's temporary folder and then construct a
// career, so the files have to exist first: the constructor does the reading. Offered races and
// cars are pointers into the races and cars lists of the same career, which is why many
// expectations compare addresses instead of names. Where messages matter, a LogCapture is created
// before the career is built. The tests at the end set up race and ghost entries by hand, using a
// ghost reader and a configuration store that are reached through global functions.
TEST_F(CareerDataTest, ReadsEveryElementOfRacesAndCars) {
    WriteCars(R"(
        <Car Name="Swift">
          <Type Name="Swift"/><Type Name="SwiftGT"/>
          <Price Buy="1200.5" Sell="800"/>
          <Repair Cost="300" ValuePerc="0.5" Default="1"/>
          <Engine Cost="100" ValuePerc="0.25" TorqueScale="1.1"/>
          <Engine Cost="200"/>
          <Transmission Cost="50" ValuePerc="0.5" TransmissionEff="1.05"/>
          <Nitro Cost="40" ValuePerc="0.5" Max="3" Default="1"/>
        </Car>
        <Car Name="Hauler"/>)");
    WriteRaces(R"(
        <Race Name="Sprint" Hidden="0" Ghost="1" Popup="Pop.zrMenu">
          <Script Name="Scripts\Sprint.zrScript" LapCount="2"/>
          <Display Panel="P.zrMenu" GhostPanel="G.zrMenu" Name="11" Type="12" Description="13" Text="14"/>
          <AI Name="21" Car="Hauler" Skin="2" Tuning0="0.5" Tuning1="-0.5" Skill="1.5" Image="Face.ZRT"/>
          <Results Win="1000" Lose="100"/>
          <UnlockCount Min="1" Max="3"/>
          <UnlockCar Name="Hauler"/>
          <Unlock Race="Circuit" Chance="0.5" Choice="A.zrMenu"/>
        </Race>
        <Race Name="Circuit" Hidden="7"/>)");
    auto career = Build();

    // The size checks are ASSERTs because the lines after them index into the lists; a wrong count
    // ends the test here instead of reading past the end.
    ASSERT_EQ(career->cars.size(), 2u);
    const CarDefinition& swift = career->cars[0];
    EXPECT_EQ(swift.name, u"Swift");
    EXPECT_EQ(swift.types, (std::vector<WString>{u"Swift", u"SwiftGT"}));
    EXPECT_FLOAT_EQ(swift.buyPrice, 1200.5f);
    EXPECT_FLOAT_EQ(swift.sellPrice, 800.0f);
    EXPECT_FLOAT_EQ(swift.repairCost, 300.0f);
    EXPECT_FLOAT_EQ(swift.repairValuePercent, 0.5f);
    EXPECT_FLOAT_EQ(swift.repairDefault, 1.0f);
    ASSERT_EQ(swift.engineLevels.size(), 2u);
    EXPECT_FLOAT_EQ(swift.engineLevels[0].factor, 1.1f);
    EXPECT_FLOAT_EQ(swift.engineLevels[0].valuePercent, 0.25f);
    EXPECT_FLOAT_EQ(swift.engineLevels[1].cost, 200.0f);
    // The second Engine element has only a Cost, so its scale stays 0 and is not carried over from
    // the level before it. Code that uses the factor has to expect 0 for an attribute left out of
    // the file.
    EXPECT_FLOAT_EQ(swift.engineLevels[1].factor, 0.0f);
    ASSERT_EQ(swift.transmissionLevels.size(), 1u);
    EXPECT_FLOAT_EQ(swift.transmissionLevels[0].factor, 1.05f);
    EXPECT_FLOAT_EQ(swift.nitroCost, 40.0f);
    EXPECT_FLOAT_EQ(swift.nitroMax, 3.0f);
    EXPECT_FLOAT_EQ(swift.nitroDefault, 1.0f);
    // A car without Type elements is owned as itself.
    EXPECT_EQ(career->cars[1].types, (std::vector<WString>{u"Hauler"}));

    ASSERT_EQ(career->races.size(), 2u);
    const RaceDefinition& sprint = career->races[0];
    EXPECT_FALSE(sprint.hidden);
    EXPECT_TRUE(sprint.ghost);
    EXPECT_EQ(sprint.popupMenu, u"Pop.zrMenu");
    // The raw string in the XML holds one backslash, which the C++ literal here has to write as
    // two.
    EXPECT_EQ(sprint.script, u"Scripts\\Sprint.zrScript");
    EXPECT_EQ(sprint.lapCount, 2);
    EXPECT_EQ(sprint.panelMenu, u"P.zrMenu");
    EXPECT_EQ(sprint.ghostPanelMenu, u"G.zrMenu");
    EXPECT_EQ(sprint.nameText, 11);
    EXPECT_EQ(sprint.typeText, 12);
    EXPECT_EQ(sprint.descriptionText, 13);
    EXPECT_EQ(sprint.furtherText, 14);
    ASSERT_EQ(sprint.opponents.size(), 1u);
    EXPECT_EQ(sprint.opponents[0].nameText, 21);
    EXPECT_EQ(sprint.opponents[0].car, u"Hauler");
    EXPECT_EQ(sprint.opponents[0].skin, 2);
    EXPECT_FLOAT_EQ(sprint.opponents[0].tuning0, 0.5f);
    EXPECT_FLOAT_EQ(sprint.opponents[0].tuning1, -0.5f);
    EXPECT_FLOAT_EQ(sprint.opponents[0].skill, 1.5f);
    EXPECT_EQ(sprint.opponents[0].image, u"Face.ZRT");
    EXPECT_EQ(sprint.winReward, 1000);
    EXPECT_EQ(sprint.loseReward, 100);
    EXPECT_EQ(sprint.unlockCountMin, 1);
    EXPECT_EQ(sprint.unlockCountMax, 3);
    EXPECT_EQ(sprint.unlockCars, (std::vector<WString>{u"Hauler"}));
    ASSERT_EQ(sprint.unlocks.size(), 1u);
    EXPECT_EQ(sprint.unlocks[0].race, u"Circuit");
    EXPECT_FLOAT_EQ(sprint.unlocks[0].chance, 0.5f);
    EXPECT_EQ(sprint.unlocks[0].choices, (std::vector<WString>{u"A.zrMenu"}));

    const RaceDefinition& circuit = career->races[1];
    EXPECT_TRUE(circuit.hidden);  // any number but 0
    // Circuit has no Display element, so both menu names come from the defaults that a
    // RaceDefinition starts with.
    EXPECT_EQ(circuit.panelMenu, u"Default_RaceWindow.zrMenu");
    EXPECT_EQ(circuit.ghostPanelMenu, u"Default_GhostRacewindow.zrMenu");

    // The car model list: one record per car, first model, default setup.
    ASSERT_EQ(career->CarModelList().size(), 2u);
    // Records of the model list point at the definitions inside this career's cars, so they are
    // valid only as long as that career and its list stay in place.
    EXPECT_EQ(career->CarModelList()[1].car, &career->cars[1]);
    EXPECT_EQ(career->CarModelList()[0].typeIndex, 0);
    EXPECT_EQ(career->CarModelList()[0].setup, CarSetup(false));
}

// Element names, attribute names and race lookups are each written in a different case here. The
// closing tag keeps the case of its opening tag, so the test says nothing about tags that differ
// between the two.
TEST_F(CareerDataTest, NamesAndAttributesIgnoreCase) {
    WriteRaces(R"(<RACE NAME="Sprint"><script name="S.zrScript" lapcount="4"/></RACE>)");
    auto career = Build();
    ASSERT_EQ(career->races.size(), 1u);
    EXPECT_EQ(career->races[0].lapCount, 4);
    EXPECT_EQ(career->FindRace(u"SPRINT"), &career->races[0]);
}

// Attributes are applied one after another as they stand in the element, and MinMax writes both
// bounds. With MinMax="2" Max="5" the bounds go to 2 and 2, then the maximum to 5. In the reverse
// order the maximum is 5 first and MinMax then sets both to 2. Numbers are read from their leading
// digits: " 12abc" skips the space and gives 12, "x7" gives 0, and a bound that is not mentioned
// stays 0.
TEST_F(CareerDataTest, UnlockCountAttributesTakeEffectInOrder) {
    struct Case {
        const char* attributes;
        int32_t min, max;
    } cases[] = {
        {R"(MinMax="2")", 2, 2},
        {R"(MinMax="2" Max="5")", 2, 5},  // the maximum takes the later value
        {R"(Max="5" MinMax="2")", 2, 2},
        {R"(Min="1" Max="3")", 1, 3},
        {R"(Min="x7")", 0, 0},  // no leading digits
        {R"(Min=" 12abc")", 12, 0},
    };
    for (const Case& c : cases) {
        // Each round replaces Races.XML, and WriteRaces also drops the cached folder listings
        // before the next career is built.
        WriteRaces(std::string(R"(<Race Name="R"><UnlockCount )") + c.attributes + "/></Race>");
        auto career = Build();
        ASSERT_EQ(career->races.size(), 1u) << c.attributes;
        EXPECT_EQ(career->races[0].unlockCountMin, c.min) << c.attributes;
        EXPECT_EQ(career->races[0].unlockCountMax, c.max) << c.attributes;
    }
}

// The effective name is the Name attribute, or the script path when there is no name. Lookups and
// the check for duplicates both go by it, so races 0 and 2 clash through their common script
// although neither has a name.
TEST_F(CareerDataTest, EffectiveNamesFindRacesWithoutNameByScript) {
    WriteRaces(R"(
        <Race><Script Name="Scripts\A.zrScript"/></Race>
        <Race Name="B"><Script Name="Scripts\B.zrScript"/></Race>
        <Race><Script Name="Scripts\A.zrScript"/></Race>)");
    LogCapture log;
    auto career = Build();
    ASSERT_EQ(career->races.size(), 3u);
    EXPECT_EQ(career->races[0].EffectiveName(), u"Scripts\\A.zrScript");
    EXPECT_EQ(career->races[1].EffectiveName(), u"B");
    // Found by the script, the first of the two.
    EXPECT_EQ(career->FindRace(u"scripts\\a.zrscript"), &career->races[0]);
    // The name hides the script.
    EXPECT_TRUE(career->IsInvalidRace(career->FindRace(u"Scripts\\B.zrScript")));
    EXPECT_TRUE(log.Contains("ERROR: Race 0 and 2 share name Scripts\\A.zrScript"));
    EXPECT_FALSE(log.Contains("Race 0 and 1"));
}

// A failed lookup gives a placeholder race instead of null, so callers have to ask IsInvalidRace
// to notice it. An empty name is not refused up front: it is compared like any other name and can
// match.
TEST_F(CareerDataTest, FindRaceOfAnEmptyNameFindsAnEmptyEffectiveNameElseTheInvalidRace) {
    WriteRaces(R"(<Race Name="A"/>)");
    auto career = Build();
    const RaceDefinition* invalid = career->FindRace(u"");
    EXPECT_TRUE(career->IsInvalidRace(invalid));
    // The placeholder carries usable defaults, an own name and the default menu, so code that goes
    // on to display it finds filled fields.
    EXPECT_EQ(invalid->name, u"Invalid");
    EXPECT_TRUE(invalid->opponents.empty());
    EXPECT_EQ(invalid->panelMenu, u"Default_RaceWindow.zrMenu");

    // The second race has neither name nor script. Its effective name is therefore empty, and the
    // empty lookup finds it at index 1.
    WriteRaces(R"(<Race Name="A"/><Race/>)");
    auto second = Build();
    EXPECT_EQ(second->FindRace(u""), &second->races[1]);
}

TEST_F(CareerDataTest, AnUnlockOfAnUnknownRaceIsReportedAndKept) {
    // Race B is defined after the race that unlocks it. That it is not reported shows the check
    // runs once the races are known, not while each Unlock is being read.
    WriteRaces(R"(<Race Name="A"><Unlock Race="Nowhere"/><Unlock Race="B"/></Race><Race Name="B"/>)");
    LogCapture log;
    auto career = Build();
    EXPECT_TRUE(log.Contains("ERROR: Race A tries to unlock invalid race Nowhere"));
    EXPECT_FALSE(log.Contains("invalid race B"));
    // Both unlocks are kept, so code that walks the list can meet a name without a race and gets
    // the placeholder from FindRace.
    EXPECT_EQ(career->races[0].unlocks.size(), 2u);
}

TEST_F(CareerDataTest, ElementsBeforeTheFirstRaceOrCarAreIgnored) {
    WriteCars(R"(<Type Name="Lost"/><Price Buy="5"/><Engine Cost="1"/><Car Name="C"/>)");
    WriteRaces(R"(<Script Name="S.zrScript"/><AI Car="C"/><Unlock Race="X"/><Race Name="R"/>)");
    LogCapture log;
    auto career = Build();
    ASSERT_EQ(career->cars.size(), 1u);
    // The stray Type "Lost" was not saved up for the first car: C has no Type of its own and falls
    // back to its own name. Price and Engine leave no trace on it either.
    EXPECT_EQ(career->cars[0].types, (std::vector<WString>{u"C"}));
    EXPECT_FLOAT_EQ(career->cars[0].buyPrice, 0.0f);
    EXPECT_TRUE(career->cars[0].engineLevels.empty());
    ASSERT_EQ(career->races.size(), 1u);
    EXPECT_TRUE(career->races[0].script.empty());
    EXPECT_TRUE(career->races[0].opponents.empty());
    EXPECT_TRUE(career->races[0].unlocks.empty());
    for (const char* element : {"<Type>", "<Price>", "<Engine>"})
        EXPECT_TRUE(log.Contains(std::string(element) + " before the first Car")) << element;
    for (const char* element : {"<Script>", "<AI>", "<Unlock>"})
        EXPECT_TRUE(log.Contains(std::string(element) + " before the first Race")) << element;
}

TEST_F(CareerDataTest, MissingAndMalformedFilesAreReported) {
    // The closing tag Oops does not match the open Race, which makes the XML malformed at that
    // point. Race "Broken" was already begun and is kept, while "After" lies beyond the fault and
    // is lost. Cars.XML is not written at all, which gives the other message.
    WriteRaces(R"(<Race Name="Before"/><Race Name="Broken"></Oops><Race Name="After"/>)");
    LogCapture log;
    auto career = Build();
    EXPECT_TRUE(log.Contains("Scripts\\Cars.XML is not readable"));
    EXPECT_TRUE(log.Contains("Scripts\\Races.XML contains errors"));
    // What came before the fault stays.
    ASSERT_EQ(career->races.size(), 2u);
    EXPECT_EQ(career->races[1].name, u"Broken");
}

TEST_F(CareerDataTest, IncludesNestToAFixedDepth) {
    // Races.XML includes L1.XML, which includes L2.XML, ... each adding one race.
    const int32_t deepest = CareerData::kMaxIncludeDepth + 2;
    WriteRaces(R"(<Race Name="R0"/><File Name="Scripts\L1.XML"/>)");
    // The chain of files goes two levels past the limit, so the reading stops because of the depth
    // and not because the next file is missing.
    for (int32_t i = 1; i <= deepest; ++i)
        WriteXml("Scripts/L" + std::to_string(i) + ".XML", "<Race Name=\"R" + std::to_string(i) +
                                                               "\"/><File Name=\"Scripts\\L" +
                                                               std::to_string(i + 1) + ".XML\"/>");
    LogCapture log;
    auto career = Build();
    // Races.XML itself adds R0 and each allowed level adds one more, R1 up to R followed by
    // kMaxIncludeDepth, which makes kMaxIncludeDepth + 1 races.
    ASSERT_EQ(career->races.size(), static_cast<size_t>(CareerData::kMaxIncludeDepth) + 1);
    EXPECT_EQ(career->races.back().name, u"R" + WidenString(std::to_string(CareerData::kMaxIncludeDepth)));
    EXPECT_TRUE(log.Contains("is nested more than"));
}

// Nothing detects the cycle as such; the depth limit ends it. The same file is read once as the
// root and once per allowed level, and each reading adds another race "Again", so duplicates pile
// up until the limit.
TEST_F(CareerDataTest, AFileIncludingItselfStopsAtTheDepthLimit) {
    WriteRaces(R"(<Race Name="Again"/><File Name="Scripts\Races.XML"/>)");
    LogCapture log;
    auto career = Build();
    EXPECT_EQ(career->races.size(), static_cast<size_t>(CareerData::kMaxIncludeDepth) + 1);
    EXPECT_TRUE(log.Contains("is nested more than"));
}

TEST_F(CareerDataTest, IncludesThatFanOutAreBoundedPerRead) {
    // Each level includes the next ten times: 10^8 files at the depth limit without a bound on the
    // whole read. The read stops at the bound with a log line and keeps what it read.
    std::string races = "<Race Name=\"R0\"/>";
    for (int32_t n = 0; n < 10; ++n)
        races += "<File Name=\"Scripts\\F1.XML\"/>";
    WriteRaces(races);
    for (int32_t i = 1; i <= CareerData::kMaxIncludeDepth; ++i) {
        std::string text = "<Race Name=\"F" + std::to_string(i) + "\"/>";
        for (int32_t n = 0; n < 10; ++n)
            text += "<File Name=\"Scripts\\F" + std::to_string(i + 1) + ".XML\"/>";
        WriteXml("Scripts/F" + std::to_string(i) + ".XML", text);
    }
    LogCapture log;
    auto career = Build();
    // Every file adds exactly one race, so the number of races equals the number of files read:
    // kMaxIncludes included files plus Races.XML, which does not count against the bound.
    EXPECT_EQ(career->races.size(), static_cast<size_t>(IncludeBudget::kMaxIncludes) + 1);
    EXPECT_EQ(career->races.front().name, u"R0");
    EXPECT_TRUE(log.Contains("passes the number of includes one load may read"));
}

// Three forms of path are covered: one that climbs out at once, one that starts at the root, and
// one that begins inside Scripts but climbs out through two parent steps. The races stay in the
// list and only their script is left empty.
TEST_F(CareerDataTest, PathsOutsideTheDataAreRefused) {
    WriteRaces(R"(<File Name="..\Secret.XML"/><Race Name="R"><Script Name="\etc\passwd"/></Race>
                  <Race Name="S"><Script Name="Scripts\..\..\x.zrScript"/></Race>)");
    LogCapture log;
    auto career = Build();
    ASSERT_EQ(career->races.size(), 2u);
    EXPECT_TRUE(career->races[0].script.empty());
    EXPECT_TRUE(career->races[1].script.empty());
    EXPECT_TRUE(log.Contains("is not a relative path inside the data"));
    // A refused include is not even looked up. Had the path reached the file system, the absent
    // file would have produced the "not readable" message.
    EXPECT_FALSE(log.Contains("Secret.XML is not readable"));
}

TEST_F(CareerDataTest, ANewCareerStartsFromAvailableXml) {
    WriteCars(R"(<Car Name="Swift"/><Car Name="Hauler"/>)");
    WriteRaces(R"(<Race Name="A"/><Race Name="B"/>)");
    WriteAvailable(R"(<AvailableMoney Value="5000"/>
        <AvailableCar Name="Swift"/><AvailableCar Name="Unknown"/>
        <ActiveAvailableCar Name="hauler"/>
        <AvailableRace Name="A"/><AvailableRace Name="Nowhere"/><AvailableRace Name="A"/>
        <AvailableGhostRace Name="B"/><AvailableMPRace Name="A"/><AvailableMPRace Name="B"/>)");
    auto career = Build();
    // No profile exists in the fresh folder, so the career takes the defaults of a new player and
    // fills the rest from Available.XML.
    EXPECT_EQ(career->playerName, u"Player");
    EXPECT_EQ(career->money, 5000);
    EXPECT_EQ(career->activeCarIndex, 0);
    EXPECT_TRUE(career->raceListRefresh);
    // An unknown car is an empty entry: one more entry than known cars.
    ASSERT_EQ(career->availableCars.size(), 2u);
    EXPECT_EQ(career->availableCars[0], &career->cars[0]);
    EXPECT_EQ(career->availableCars[1], nullptr);
    // The shop car is found without regard to case, and it need not be among the available cars:
    // Hauler is only named by ActiveAvailableCar.
    EXPECT_EQ(career->shopCar, &career->cars[1]);
    // An unknown race refers to the invalid race; a race may be listed twice.
    ASSERT_EQ(career->availableRaces.size(), 3u);
    EXPECT_TRUE(career->IsInvalidRace(career->availableRaces[1].race));
    EXPECT_EQ(career->availableRaces[2].race, &career->races[0]);
    EXPECT_EQ(career->ghostRaces.size(), 1u);
    EXPECT_EQ(career->mpRaces.size(), 2u);
}

// The profile file carries the player's state but not the races offered for ghost racing and
// hosting: a career read back from its profile takes only those offers from Available.XML.
TEST_F(CareerDataTest, ACareerWithAProfileFileTakesOnlyTheGhostAndMultiplayerOffersFromAvailableXml) {
    WriteCars(R"(<Car Name="Swift"/>)");
    WriteRaces(R"(<Race Name="A"/><Race Name="B"/>)");
    WriteAvailable(R"(<AvailableMoney Value="5000"/><AvailableCar Name="Swift"/><AvailableRace Name="A"/>
                      <AvailableGhostRace Name="A"/><AvailableGhostRace Name="B"/><AvailableMPRace Name="A"/>)");
    auto first = Build();
    first->money = 42;
    // The saved state is made to differ from Available.XML in money and cars. If the file's offers
    // were applied again on the next start, Swift would reappear and the money would be 5000.
    first->availableCars.clear();
    ASSERT_TRUE(first->Save());
    auto career = Build();
    EXPECT_EQ(career->money, 42);
    EXPECT_EQ(career->availableRaces.size(), 1u);  // from the profile
    EXPECT_TRUE(career->availableCars.empty());    // from the profile
    ASSERT_EQ(career->ghostRaces.size(), 2u);
    EXPECT_EQ(career->ghostRaces[1].race, &career->races[1]);
    ASSERT_EQ(career->mpRaces.size(), 1u);
    EXPECT_EQ(career->mpRaces[0].race, &career->races[0]);
}

// FindProgress picks one list from the arguments and then searches only that list. A nonzero MP is
// taken before Ghost, a nonzero Ghost comes next, and anything else means the career list. For "MP
// 0" with "Ghost 1" the ghost list is searched; it holds only B, so looking for A fails even
// though A is in the two other lists.
TEST_F(CareerDataTest, LookupsChooseTheListByTheBindingArguments) {
    WriteRaces(R"(<Race Name="A"/><Race Name="B"/>)");
    WriteAvailable(R"(<AvailableRace Name="A"/><AvailableGhostRace Name="B"/><AvailableMPRace Name="A"/>)");
    auto career = Build();
    struct Case {
        const char16_t* arguments;
        const char16_t* name;
        RaceProgress* expected;
    } cases[] = {
        {u"", u"a", &career->availableRaces[0]},    {u"Ghost 0", u"A", &career->availableRaces[0]},
        {u"Ghost 1", u"B", &career->ghostRaces[0]}, {u"MP 1\rGhost 1", u"A", &career->mpRaces[0]},
        {u"MP 0\rGhost 1", u"A", nullptr},          {u"", u"B", nullptr},
    };
    for (const Case& c : cases) {
        TextNode arguments;
        arguments.Parse(c.arguments);
        RaceProgress& found = career->FindProgress(c.name, arguments);
        if (c.expected) {
            EXPECT_EQ(&found, c.expected) << ToUtf8(c.arguments);
        } else {
            // A miss still has to return a reference, so it yields an entry whose race is null and
            // whose counters are zero. Callers check the race pointer before they use the entry.
            EXPECT_EQ(found.race, nullptr) << ToUtf8(c.arguments);
            EXPECT_EQ(found.wins, 0);
        }
    }
    EXPECT_EQ(career->FindRaceIndex(&career->races[0]), 0);
    // Race B is defined and offered for ghost racing, yet it gives -1: the index is a position
    // among offered entries, not among the defined races.
    EXPECT_EQ(career->FindRaceIndex(&career->races[1]), -1);
}

TEST_F(CareerDataTest, AddedRacesLeaveEarlierEntriesInPlace) {
    std::string races;
    for (int i = 0; i < 200; ++i)
        races += "<Race Name=\"R" + std::to_string(i) + "\"/>";
    WriteRaces(races);
    WriteAvailable(R"(<AvailableRace Name="R0"/>)");
    auto career = Build();
    // This reference is held while the list grows from 1 to 201 entries. Menus and running races
    // may rely on such references, so the list must be of a kind that does not move its elements
    // when it grows.
    RaceProgress& first = career->availableRaces[0];
    first.wins = 3;
    for (int i = 1; i < 200; ++i)
        EXPECT_TRUE(career->AddRace(u"r" + WidenString(std::to_string(i))));
    // Even beyond the number of races (unlocks of unknown races add the invalid race once).
    EXPECT_TRUE(career->AddRace(u"Unknown"));
    // Every unknown name resolves to the one placeholder race. "Unknown" has already added it, so
    // a second unknown name counts as a duplicate and is turned away just like R5.
    EXPECT_FALSE(career->AddRace(u"Other unknown"));
    EXPECT_FALSE(career->AddRace(u"R5"));
    EXPECT_EQ(&career->availableRaces[0], &first);
    EXPECT_EQ(first.wins, 3);
    // R0 from the file, 199 races from the loop and the placeholder make 201 entries.
    EXPECT_EQ(career->availableRaces.size(), 201u);
    // A successful add also selects the race under the name it was given. The two refused adds
    // that followed left the selection alone.
    EXPECT_EQ(career->selectedRaceName, u"Unknown");
}

TEST_F(CareerDataTest, TheActiveCarAndItsFallbackSetup) {
    WriteCars(R"(<Car Name="Swift"><Type Name="A"/><Type Name="B"/></Car>)");
    auto career = Build();
    EXPECT_EQ(career->ActiveCar(), nullptr);
    EXPECT_TRUE(career->ActiveCarModel().empty());
    // Without an owned car, changes go to the career's own setup and touch no car.
    CarSetup& fallback = career->ActiveCarSetup();
    EXPECT_EQ(fallback, CarSetup(false));
    // The returned reference is writable and the same object comes back on each call without an
    // active car, so tuning done without a car is not lost between calls.
    fallback.gearTuning = 0.5f;
    EXPECT_EQ(&career->ActiveCarSetup(), &fallback);

    OwnedCar car;
    car.car = &career->cars[0];
    car.typeIndex = 1;
    career->ownedCars.push_back(car);
    EXPECT_EQ(career->ActiveCarModel(), u"B");
    EXPECT_EQ(&career->ActiveCarSetup(), &career->ownedCars[0].setup);
    // With one owned car only index 0 is valid. A negative index and the index just past the end
    // are treated alike: no active car, and the fallback setup instead of an access outside the
    // list.
    for (int32_t index : {-1, 1, 99}) {
        career->activeCarIndex = index;
        EXPECT_EQ(career->ActiveCar(), nullptr) << index;
        EXPECT_EQ(&career->ActiveCarSetup(), &fallback) << index;
    }
    career->activeCarIndex = 0;
    // Swift has two models, so index 7 names none. The car itself still counts as active, and only
    // the model name comes back empty.
    career->ownedCars[0].typeIndex = 7;
    EXPECT_TRUE(career->ActiveCarModel().empty());
}

TEST_F(CareerDataTest, ASecondCareerRebuildsTheCarModelList) {
    WriteCars(R"(<Car Name="Swift"/>)");
    // The two careers use different profile names, so the second starts from the changed XML and
    // not from anything stored under the first name.
    ReloadCareer(u"Misc\\A.QNS", dir_.Path());
    ASSERT_EQ(CurrentCareer()->CarModelList().size(), 1u);
    WriteCars(R"(<Car Name="Swift"/><Car Name="Hauler"/>)");
    CareerData& second = ReloadCareer(u"Misc\\B.QNS", dir_.Path());
    EXPECT_EQ(CurrentCareer(), &second);
    ASSERT_EQ(second.CarModelList().size(), 2u);
    // The address shows that the records were rebuilt from the second career's own cars; records
    // left from the first would point into the wrong list.
    EXPECT_EQ(second.CarModelList()[1].car, &second.cars[1]);
    DestroyCurrentCareer();
    EXPECT_EQ(CurrentCareer(), nullptr);
    // With no current career there is nothing to write, which is reported as a failed save.
    EXPECT_FALSE(SaveCareerProfile());
}

// The ghost file name is the script path up to its last dot, then an underscore, the configured
// lap count and the ghost extension. "Sprint.v2.zrScript" keeps its inner dot and becomes
// "Sprint.v2_3.zrGhost". Without the setting the count is -1.
TEST_F(CareerDataTest, GhostFileNamesFollowTheLapCountSetting) {
    RaceDefinition race;
    race.script = u"Scripts\\Sprint.v2.zrScript";
    ConfigStore().Remove(u"GhostLapCount");
    EXPECT_EQ(race.GhostFileName(), u"Scripts\\Sprint.v2_-1.zrGhost");
    ConfigStore().Set(u"GhostLapCount", u"3");
    EXPECT_EQ(race.GhostFileName(), u"Scripts\\Sprint.v2_3.zrGhost");
    // Without a dot there is no stem to keep, so the whole script name drops out and scripts of
    // this kind share one ghost file name.
    race.script = u"NoDot";
    EXPECT_EQ(race.GhostFileName(), u"_3.zrGhost");
    // The store outlives the test, so the setting is taken out again to keep later file names from
    // depending on it.
    ConfigStore().Remove(u"GhostLapCount");
}

TEST_F(CareerDataTest, RefreshGhostReadsTheGhostFileThroughTheReader) {
    RaceDefinition race;
    race.script = u"Scripts\\Sprint.zrScript";
    ConfigStore().Remove(u"GhostLapCount");
    RaceProgress entry;
    entry.race = &race;
    // Old values are put in first, so that the refresh is seen to clear them and not merely to
    // leave empty fields empty.
    entry.ghostName = u"Old";
    entry.ghostTotalTime = 9.0f;

    SetGhostHeaderReader([](WStringView file, GhostHeader* h) {
        EXPECT_EQ(file, u"Scripts\\Sprint_-1.zrGhost");
        h->driverName = u"Ann";
        h->bestLap = 30.0f;
        h->recordedTime = 95.0f;
        return true;
    });
    entry.RefreshGhost();  // no file yet
    EXPECT_TRUE(entry.ghostName.empty());
    EXPECT_EQ(entry.ghostTotalTime, 0.0f);

    dir_.Write("Scripts/Sprint_-1.zrGhost", "ghost");
    // The file was written directly through the temporary folder, which does not touch the cached
    // listings. Without this call the lookup could still go by the listing made before the file
    // existed.
    ClearFolderListings();
    entry.RefreshGhost();
    EXPECT_EQ(entry.ghostName, u"Ann");
    // The total is the recorded time less 3: 95 becomes 92. The lap time is taken over unchanged.
    EXPECT_FLOAT_EQ(entry.ghostTotalTime, 92.0f);
    EXPECT_FLOAT_EQ(entry.ghostLapTime, 30.0f);

    // A reader that reports failure has the same effect as a missing file: the fields are emptied.
    SetGhostHeaderReader([](WStringView, GhostHeader*) { return false; });
    entry.RefreshGhost();
    EXPECT_TRUE(entry.ghostName.empty());
    // The reader is global, so it is taken out before the test ends.
    SetGhostHeaderReader(nullptr);

    RaceProgress empty;
    empty.ghostName = u"Kept";
    // An entry without a race has no script to build a file name from, so the refresh leaves it
    // untouched instead of clearing it.
    empty.RefreshGhost();
    EXPECT_EQ(empty.ghostName, u"Kept");
}

// Kinds 0 to 3 have their own HUD prefix and return page. Numbers on either side of that range,
// here 4 and -1, get an empty prefix and the career's race page, so an unexpected kind still leads
// to a menu.
TEST(RaceKinds, PrefixesAndReturnPages) {
    struct Case {
        int32_t kind;
        const char16_t* prefix;
        const char16_t* page;
    } cases[] = {
        {0, u"HUD\\SP_", u"Race.zrMenu"},
        {1, u"HUD\\GR_", u"GhostRace.zrMenu"},
        {2, u"HUD\\QR_", u"QuickRace.zrMenu"},
        {3, u"HUD\\MP_", u"Host_Game.zrmenu"},
        {4, u"", u"Race.zrMenu"},
        {-1, u"", u"Race.zrMenu"},
    };
    for (const Case& c : cases) {
        // The expected text is wrapped in a view so that characters are compared and not pointer
        // addresses.
        EXPECT_EQ(HudPrefixOfKind(c.kind), WStringView(c.prefix)) << c.kind;
        EXPECT_EQ(ReturnPageOfKind(c.kind), WStringView(c.page)) << c.kind;
    }
}

}  // namespace
}  // namespace zr::test
