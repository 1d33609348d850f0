// What a finished race does to the career: money, wins, best times, the car, unlocks and
// challenges; and the participants of a career race.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <set>

#include "core/base/language.h"
#include "core/base/random.h"
#include "frontend/career/career_data.h"
#include "frontend/career/race_participants.h"
#include "tests/frontend/career/career_fixture.h"

namespace zr::test {
namespace {

// Only the won flag differs from a default outcome. Tests pass this straight to RecordOutcome when
// Finish would get in the way, since Finish selects Main again and overwrites won.
RaceOutcome WonRace() {
    RaceOutcome won;
    won.won = true;
    return won;
}

class RaceOutcomeTest : public CareerFixture {
protected:
    // The base has to run first, since WriteCars works on what it sets up. The order of the two
    // cars matters: tests take cars[0] as Swift and cars[1] as Hauler. Only Swift has a Type with
    // a name of its own, which lets the participants test see which of the two names is used.
    void SetUp() override {
        CareerFixture::SetUp();
        WriteCars(R"(<Car Name="Swift"><Type Name="SwiftModel"/></Car><Car Name="Hauler"/>)");
    }

    // A career whose first available race is the race named "Main", selected as after its start.
    std::unique_ptr<CareerData> Start(const std::string& races, const std::string& available) {
        // Build reads a saved career back if there is one, so a save left by an earlier Start in
        // the same test would carry its money, wins and unlocks into this one. The result is
        // ignored because on the first call there may be no file to remove.
        std::remove(dir_.File("Misc/Test.QNS").c_str());  // a new career each time
        ClearFolderListings();
        WriteRaces(races);
        WriteAvailable(available);
        auto c = Build();
        // A name that is not available gives an empty entry instead of a failure, so the check
        // below catches a test whose texts lack Main. It is an EXPECT because a fatal ASSERT
        // cannot be used in a function that returns a value.
        RaceProgress& entry = c->FindAvailableRace(u"Main");
        EXPECT_NE(entry.race, nullptr);
        c->NoteRaceStart(entry, kCareerRace);
        return c;
    }
    // Records one result for Main and returns the pages to open. The won argument replaces
    // whatever outcome.won held. The start is not noted again, so repeated calls keep the kind
    // that Start gave the entry.
    std::vector<WString> Finish(CareerData& c, bool won, RaceOutcome outcome = RaceOutcome()) {
        RaceProgress& entry = c.FindAvailableRace(u"Main");
        // A win can move the selection to another race, and a race that is not selected earns
        // nothing. Without this line a second Finish in a test could pay and count nothing.
        c.selectedRaceName = u"Main";
        outcome.won = won;
        return c.RecordOutcome(entry, outcome);
    }
    // The names come back as a set, so order and duplicates are lost. A test that cares about the
    // number of entries has to check availableRaces.size() itself.
    static std::set<WString> Available(CareerData& c) {
        std::set<WString> names;
        for (const RaceProgress& e : c.availableRaces)
            names.insert(e.race->EffectiveName());
        return names;
    }
};

TEST_F(RaceOutcomeTest, TheWinRewardIsSharedByTheWinsSoFar) {
    auto c = Start(R"(<Race Name="Main"><Results Win="1000" Lose="300"/></Race>)",
                   R"(<AvailableRace Name="Main"/>)");
    // The reward is divided by the wins before the race plus one, and the fraction is dropped:
    // 1000 / 1, 1000 / 2, 1000 / 3 = 333.33 paid as 333, then 1000 / 4.
    const int32_t paid[] = {1000, 500, 333, 250};
    for (int32_t expected : paid) {
        const int32_t before = c->money;
        Finish(*c, true);
        EXPECT_EQ(c->money - before, expected);
    }
    EXPECT_EQ(c->availableRaces[0].wins, 4);
    // A loss after four wins pays 300 / 5.
    const int32_t before = c->money;
    Finish(*c, false);
    EXPECT_EQ(c->money - before, 60);
    EXPECT_EQ(c->availableRaces[0].wins, 4);
}

TEST_F(RaceOutcomeTest, ALossAfterTwoWinsPaysAThird) {
    auto c = Start(R"(<Race Name="Main"><Results Win="1000" Lose="300"/></Race>)",
                   R"(<AvailableRace Name="Main"/>)");
    // Setting the count directly avoids two paid wins, so the money starts at 0 and ends at
    // exactly 300 / (2 + 1) = 100.
    c->availableRaces[0].wins = 2;
    Finish(*c, false);
    EXPECT_EQ(c->money, 100);
}

TEST_F(RaceOutcomeTest, EarnedMoneyAndRewardsSaturateAtTheInt32Range) {
    auto c = Start(R"(<Race Name="Main"><Results Win="2000000000" Lose="-2000000000"/></Race>)",
                   R"(<AvailableRace Name="Main"/>)");
    // The first win pays the whole reward: 2000000000 + 2000000000 = 4000000000, above the int32
    // maximum of 2147483647, so the sum must stop there and not wrap to a negative amount.
    c->money = 2000000000;
    Finish(*c, true);
    EXPECT_EQ(c->money, std::numeric_limits<int32_t>::max());
    c->money = -2000000000;
    // The win above raised the count to 1. Back at 0, the loss applies its full -2000000000, and
    // the sum of -4000000000 lies below the int32 minimum.
    c->availableRaces[0].wins = 0;
    Finish(*c, false);
    EXPECT_EQ(c->money, std::numeric_limits<int32_t>::min());

    RaceOutcome earned;
    earned.earnedMoney = 12.9f;
    // With no reward for losing, the money earned during the race is the only change left. Its
    // full 12 arrives below despite the huge win count, so earnedMoney is not divided by the wins
    // as the rewards are.
    c->races[0].loseReward = 0;
    c->money = 0;
    c->availableRaces[0].wins = std::numeric_limits<int32_t>::max();
    Finish(*c, false, earned);  // a huge win count is no division by zero
    EXPECT_EQ(c->money, 12);
    earned.earnedMoney = -12.9f;
    c->money = 0;
    Finish(*c, false, earned);
    EXPECT_EQ(c->money, -12);  // truncated toward zero
}

// Truncation shows in 10 - 10.5 = -0.5, which becomes 0 where rounding down would give -1.
// Infinity ends at the limit, and NaN, which has no integer value, leaves the money as it was.
TEST(MoneyAfter, TruncatesAndSaturates) {
    struct Case {
        int32_t money;
        // A double holds every int32 exactly, so the cases one step beyond either limit really
        // test that step. A float would already round 2147483647 up.
        double change;
        int32_t expected;
    } cases[] = {
        {0, 333.9, 333},
        {0, -0.5, 0},
        {10, -10.5, 0},
        {std::numeric_limits<int32_t>::max(), 1.0, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::min(), -1.0, std::numeric_limits<int32_t>::min()},
        {5, std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
        {5, std::numeric_limits<double>::quiet_NaN(), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoneyAfter(c.money, c.change), c.expected) << c.money << " + " << c.change;
}

TEST_F(RaceOutcomeTest, BestTimesAndTheCarsConditionAreKept) {
    auto c = Start(R"(<Race Name="Main"/>)", R"(<AvailableRace Name="Main"/>)");
    // Condition and nitro are written to the setup of an owned car, so the career needs one here.
    // The next test covers a career without any.
    OwnedCar car;
    car.car = &c->cars[0];
    c->ownedCars.push_back(car);

    RaceOutcome r;
    r.totalTime = 90.0f;
    r.bestLap = 30.0f;
    r.condition = 0.25f;
    r.nitro = 0.5f;
    // The race is lost on purpose: times and the car's state are kept whether or not it was won.
    // The entry had no times before, and having none must not count as a better time than 90 or
    // 30.
    Finish(*c, false, r);
    RaceProgress& e = c->availableRaces[0];
    EXPECT_FLOAT_EQ(e.bestTotalTime, 90.0f);
    EXPECT_FLOAT_EQ(e.bestLapTime, 30.0f);
    EXPECT_FLOAT_EQ(c->ownedCars[0].setup.condition, 0.25f);
    EXPECT_FLOAT_EQ(c->ownedCars[0].setup.nitroAmount, 0.5f);

    // The two times are judged separately, so one result can improve the lap and leave the total
    // alone.
    r.totalTime = 95.0f;  // worse: kept
    r.bestLap = 29.0f;    // better: taken
    Finish(*c, false, r);
    EXPECT_FLOAT_EQ(e.bestTotalTime, 90.0f);
    EXPECT_FLOAT_EQ(e.bestLapTime, 29.0f);
}

TEST_F(RaceOutcomeTest, WithoutAnOwnedCarNoSetupChanges) {
    auto c = Start(R"(<Race Name="Main"/>)", R"(<AvailableRace Name="Main"/>)");
    RaceOutcome r;
    r.condition = 0.1f;
    Finish(*c, true, r);
    // The 0.1 condition has no car to go to, so the active setup must still equal a plain
    // CarSetup(false).
    EXPECT_EQ(c->ActiveCarSetup(), CarSetup(false));
}

TEST_F(RaceOutcomeTest, TheSelectionMovesToTheFirstRaceNotWon) {
    auto c = Start(R"(<Race Name="A"/><Race Name="Main"/><Race Name="C"/>)",
                   R"(<AvailableRace Name="A"/><AvailableRace Name="Main"/><AvailableRace Name="C"/>)");
    c->availableRaces[0].wins = 1;
    Finish(*c, true);
    // Judged by the wins before this race: Main itself had none.
    EXPECT_EQ(c->selectedRaceName, u"Main");
    // Main now has the win from the first finish, so both A and Main are passed over and C is the
    // first race without one.
    Finish(*c, true);
    EXPECT_EQ(c->selectedRaceName, u"C");
    c->availableRaces[2].wins = 1;
    c->selectedRaceName = u"Main";
    c->RecordOutcome(c->availableRaces[1], WonRace());
    EXPECT_EQ(c->selectedRaceName, u"Main");  // every race won: unchanged
}

TEST_F(RaceOutcomeTest, ARaceThatIsNotTheSelectedOneEarnsNothingButIsSaved) {
    auto c = Start(R"(<Race Name="Main"><Results Win="1000"/><Unlock Race="B"/></Race><Race Name="B"/>)",
                   R"(<AvailableRace Name="Main"/>)");
    // The selected name decides whether a result counts. With another name selected, the win
    // brings no money, no win count and no unlock of B, yet the page to return to is still given
    // and the career is saved.
    c->selectedRaceName = u"Other";
    const std::vector<WString> pages = c->RecordOutcome(c->availableRaces[0], WonRace());
    EXPECT_EQ(pages, (std::vector<WString>{u"Race.zrMenu"}));
    EXPECT_EQ(c->money, 0);
    EXPECT_EQ(c->availableRaces[0].wins, 0);
    EXPECT_EQ(c->availableRaces.size(), 1u);
    EXPECT_FALSE(ReadBytes("Misc/Test.QNS").empty());

    // The empty entry of a race that is not available: nothing but the save.
    RaceProgress& none = c->FindAvailableRace(u"Missing");
    EXPECT_EQ(c->RecordOutcome(none, WonRace(), true), (std::vector<WString>{u"Host_Game.zrmenu"}));
    // A result recorded with true as its last argument turns a real entry's kind into
    // kMultiplayerRace, as the next test shows. The empty entry given for missing names must not
    // carry that over to the next lookup.
    EXPECT_EQ(c->FindAvailableRace(u"Missing").kind, kCareerRace);
}

TEST_F(RaceOutcomeTest, OtherKindsReturnToTheirPagesWithoutCareerProgress) {
    auto c = Start(R"(<Race Name="Main"><Results Win="1000"/></Race>)", R"(<AvailableRace Name="Main"/>)");
    for (int32_t kind : {kGhostRace, kQuickRace}) {
        // The kind noted at the start is what RecordOutcome later uses to choose the page.
        c->NoteRaceStart(c->availableRaces[0], kind);
        EXPECT_EQ(c->RecordOutcome(c->availableRaces[0], WonRace()),
                  std::vector<WString>{WString(ReturnPageOfKind(kind))});
    }
    c->NoteRaceStart(c->availableRaces[0], kCareerRace);
    // The last argument outweighs the kind just noted: the entry was started as a career race, but
    // the result goes to the hosting page and earns nothing.
    EXPECT_EQ(c->RecordOutcome(c->availableRaces[0], WonRace(), true),
              (std::vector<WString>{u"Host_Game.zrmenu"}));
    EXPECT_EQ(c->availableRaces[0].kind, kMultiplayerRace);
    EXPECT_EQ(c->money, 0);
    // Four starts, three of them with a result: the first (Start's) was never finished.
    EXPECT_EQ(c->availableRaces[0].starts, 3);
}

TEST_F(RaceOutcomeTest, AWinUnlocksCarsOnce) {
    auto c = Start(R"(<Race Name="Main"><UnlockCar Name="Hauler"/><UnlockCar Name="Swift"/>
                      <UnlockCar Name="Nowhere"/></Race>)",
                   R"(<AvailableRace Name="Main"/><AvailableCar Name="Swift"/>)");
    Finish(*c, false);
    EXPECT_EQ(c->availableCars.size(), 1u);
    Finish(*c, true);
    // The second win must not add Hauler again. Swift was available from the start and keeps its
    // first place, and Nowhere, which matches no car, adds nothing.
    Finish(*c, true);
    EXPECT_EQ(c->availableCars, (std::vector<const CarDefinition*>{&c->cars[0], &c->cars[1]}));
}

TEST_F(RaceOutcomeTest, SureUnlocksAddTheirRacesAtOnce) {
    auto c = Start(R"(<Race Name="Main"><Unlock Race="B"/><Unlock Race="Main"/><Unlock Race="Nowhere"/></Race>
                      <Race Name="B"/>)",
                   R"(<AvailableRace Name="Main"/>)");
    Finish(*c, false);
    EXPECT_EQ(c->availableRaces.size(), 1u);
    EXPECT_EQ(Finish(*c, true), (std::vector<WString>{u"Race.zrMenu"}));
    // An unknown race adds the invalid race.
    EXPECT_EQ(Available(*c), (std::set<WString>{u"Main", u"B", u"Invalid"}));
    // The selection holds the name as the last Unlock wrote it, not Invalid, which is the name the
    // added race answers to.
    EXPECT_EQ(c->selectedRaceName, u"Nowhere");
}

TEST_F(RaceOutcomeTest, UnlocksWithChoicesBecomeChallenges) {
    auto c = Start(R"(<Race Name="Main">
                        <Unlock Race="B" Choice="First.zrMenu"/>
                        <Unlock Race="C" Choice="Second.zrMenu"/>
                      </Race><Race Name="B"/><Race Name="C"/>)",
                   R"(<AvailableRace Name="Main"/>)");
    // The later unlock's pages and race win.
    EXPECT_EQ(Finish(*c, true), (std::vector<WString>{u"Second.zrMenu"}));
    EXPECT_EQ(c->pendingChallenge, u"C");
    // An offered challenge adds no race by itself; only accepting it through AnswerChallenge does.
    // Refusing clears the offer but does not use it up, so the next win offers C again.
    EXPECT_EQ(c->availableRaces.size(), 1u);

    c->AnswerChallenge(false);
    EXPECT_TRUE(c->pendingChallenge.empty());
    EXPECT_EQ(c->availableRaces.size(), 1u);

    Finish(*c, true);
    c->AnswerChallenge(true);
    EXPECT_TRUE(c->pendingChallenge.empty());
    EXPECT_EQ(Available(*c), (std::set<WString>{u"Main", u"C"}));
    // C is available now: the next win offers B.
    EXPECT_EQ(Finish(*c, true), (std::vector<WString>{u"First.zrMenu"}));
    EXPECT_EQ(c->pendingChallenge, u"B");
}

TEST_F(RaceOutcomeTest, RandomUnlockCounts) {
    struct Case {
        const char* counts;
        // The set must match exactly what the seeds produce: each listed number has to turn up at
        // least once and no other may. Min 1 with Max 3 therefore has to give both 1 and 2 within
        // the twenty seeds.
        std::set<size_t> possible;  // numbers of races unlocked
    } cases[] = {
        {R"(Min="1" Max="3")", {1, 2}},  // the maximum itself is never reached
        {R"(MinMax="2")", {2}},          // exactly two
        {R"(Min="2" Max="1")", {2}},     // a maximum not above the minimum: the minimum
        {R"(Min="0")", {0}},             // no draw
        {R"(Min="-3" Max="-1")", {0}},   // nothing to draw for a negative count
        {R"(Min="9" Max="12")", {4}},    // no more than the candidates
    };
    std::string unlocks;
    std::string races;
    for (const char* name : {"U1", "U2", "U3", "U4"}) {
        // The Chance attribute makes these candidates for the draw. Without it they would be sure
        // unlocks, added whatever UnlockCount says.
        unlocks += std::string(R"(<Unlock Race=")") + name + R"(" Chance="0.5"/>)";
        races += std::string(R"(<Race Name=")") + name + R"("/>)";
    }
    for (const Case& k : cases) {
        std::set<size_t> seen;
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            // Fixed seeds make the draws repeat from run to run, so the set of counts seen cannot
            // vary by luck.
            SeedRandom15(seed);
            auto c = Start(std::string(R"(<Race Name="Main"><UnlockCount )") + k.counts + "/>" + unlocks +
                               "</Race>" + races,
                           R"(<AvailableRace Name="Main"/>)");
            Finish(*c, true);
            // Main itself is taken off, leaving the number of races this one win added.
            seen.insert(c->availableRaces.size() - 1);
        }
        EXPECT_EQ(seen, k.possible) << k.counts;
    }
}

// No seed is needed: B is already available, so C is the only candidate for the single draw. If B
// could still be drawn, some runs would leave C out.
TEST_F(RaceOutcomeTest, RandomUnlocksSkipRacesAlreadyAvailable) {
    auto c = Start(R"(<Race Name="Main"><UnlockCount MinMax="1"/><Unlock Race="B" Chance="1"/>
                      <Unlock Race="C" Chance="1"/></Race><Race Name="B"/><Race Name="C"/>)",
                   R"(<AvailableRace Name="Main"/><AvailableRace Name="B"/>)");
    Finish(*c, true);
    EXPECT_EQ(Available(*c), (std::set<WString>{u"Main", u"B", u"C"}));
}

TEST_F(RaceOutcomeTest, EntriesKeepTheirPlaceWhileAWinUnlocksRaces) {
    std::string races = R"(<Race Name="Main"><Results Win="100"/>)";
    for (int i = 0; i < 50; ++i)
        races += "<Unlock Race=\"R" + std::to_string(i) + "\"/>";
    races += "</Race>";
    for (int i = 0; i < 50; ++i)
        races += "<Race Name=\"R" + std::to_string(i) + "\"/>";
    auto c = Start(races, R"(<AvailableRace Name="Main"/>)");
    // The reference is passed in and used again after fifty entries have been added. Storage that
    // moved its elements while growing would leave it dangling, both here and inside
    // RecordOutcome.
    RaceProgress& entry = c->availableRaces[0];
    c->RecordOutcome(entry, WonRace());
    EXPECT_EQ(&c->availableRaces[0], &entry);
    EXPECT_EQ(entry.wins, 1);
    EXPECT_EQ(c->availableRaces.size(), 51u);
}

TEST_F(RaceOutcomeTest, TheOutcomeIsSavedAndReadBack) {
    auto c = Start(R"(<Race Name="Main"><Results Win="1000"/><Unlock Race="B"/></Race><Race Name="B"/>)",
                   R"(<AvailableRace Name="Main"/><AvailableMoney Value="50"/>)");
    RaceOutcome r;
    r.totalTime = 61.0f;
    r.bestLap = 61.0f;
    Finish(*c, true, r);
    // A second career built from the same folder picks up the save, so its money is the 50 at the
    // start plus 1000 / 1 for the first win.
    auto back = Build();
    EXPECT_EQ(back->money, 1050);
    ASSERT_EQ(back->availableRaces.size(), 2u);
    EXPECT_EQ(back->availableRaces[0].wins, 1);
    EXPECT_EQ(back->availableRaces[0].starts, 1);
    EXPECT_FLOAT_EQ(back->availableRaces[0].bestTotalTime, 61.0f);
    // The race has to point into the new career's own races, where B is the second, and not into
    // those of the career that saved it.
    EXPECT_EQ(back->availableRaces[1].race, &back->races[1]);
}

TEST_F(RaceOutcomeTest, CareerRaceParticipants) {
    auto c = Start(R"(<Race Name="Main">
                        <AI Name="7" Car="Hauler" Skin="2" Tuning0="0.25" Tuning1="-0.5" Skill="1.5"/>
                        <AI Name="8" Car="Swift" Skill="0.5"/></Race>)",
                   R"(<AvailableRace Name="Main"/>)");
    c->playerName = u"Ann";
    // The difficulty multiplies each opponent's Skill, and the product travels in ExtraFloat: 1.5
    // * 2 = 3.0 for the first and 0.5 * 2 = 1.0 for the second.
    c->difficulty = 2;
    // An AI's Name is the number of a text, not the name itself: 7 is looked up here and shown as
    // Rival.
    Language::TextMap texts{{7, u"Rival"}, {8, u"Ace"}};
    Language language(&texts);

    std::vector<ParticipantRecord> list = CareerRaceParticipants(*c, c->races[0], language);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, u"Ann");
    EXPECT_EQ(list[0].carName, u"Random");  // no car owned: the mission picks one
    // The player always comes first, and the opponents follow in the order of the race's AI
    // elements, with slots counting up from 0.
    EXPECT_EQ(list[0].slot, 0);
    EXPECT_EQ(list[0].computerDriven, 0);
    EXPECT_EQ(list[1].name, u"Rival");
    EXPECT_EQ(list[1].carName, u"Hauler");
    EXPECT_EQ(list[1].slot, 1);
    EXPECT_EQ(list[1].computerDriven, 1);
    EXPECT_FLOAT_EQ(list[1].ExtraFloat(), 3.0f);
    EXPECT_EQ(list[1].carSetup.skin, 2);
    EXPECT_FLOAT_EQ(list[1].carSetup.gearTuning, 0.25f);
    EXPECT_FLOAT_EQ(list[1].carSetup.suspensionTuning, -0.5f);
    EXPECT_FLOAT_EQ(list[1].carSetup.condition, 1.0f);
    EXPECT_EQ(list[2].slot, 2);
    EXPECT_FLOAT_EQ(list[2].ExtraFloat(), 1.0f);

    OwnedCar car;
    car.car = &c->cars[0];
    car.setup.skin = 3;
    c->ownedCars.push_back(car);
    list = CareerRaceParticipants(*c, c->races[0], language);
    // For an owned car the record carries the name of its Type, not Swift, the name of the car,
    // and the setup comes from the owned car.
    EXPECT_EQ(list[0].carName, u"SwiftModel");
    EXPECT_EQ(list[0].carSetup.skin, 3);
}

}  // namespace
}  // namespace zr::test
