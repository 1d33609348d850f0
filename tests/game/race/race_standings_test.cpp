// The race's state: race-time texts, laps and finishing, the end of the race, and the live
// standings (places and ties, unplaced vehicles, pacing, the leader log and the rows).
#include <gtest/gtest.h>

#include <limits>

#include "tests/game/race/race_fixtures.h"

namespace zr::test {
namespace {

// Drives RaceStandings by hand, without a running game. Reset enters the vehicles, CountLap
// records crossings and finishes, StepEndTimers moves the race clock and decides the end, and
// StepStandings turns the vehicles' progress into places, pacing, the leader log and row texts.
// Tests change the plain vehicles or the public race fields between steps, so the order of the
// calls is part of what is checked.
TEST(FormatRaceTimeTest, Table) {
    // Minutes are not carried into hours, so 3599.999 reads 60:00.00. Infinity reads 166666 * 60 +
    // 40 = 10,000,000 seconds, the cap. 0.125 and 60.375 are exact in binary, so their ties go to
    // the even digit: .12 and .38.
    const struct {
        float seconds;
        const char16_t* text;
    } cases[] = {{-5.0f, u"0:00.00"},   {0.0f, u"0:00.00"},     {5.25f, u"0:05.25"},
                 {61.5f, u"1:01.50"},   {600.0f, u"10:00.00"},  {75.0f, u"1:15.00"},
                 // Times that round up into the next ten seconds, minute or hour.
                 {119.995f, u"2:00.00"}, {9.996f, u"0:10.00"},  {59.999f, u"1:00.00"},
                 {3599.999f, u"60:00.00"}, {69.9951f, u"1:10.00"},
                 // Times just below such a carry keep their digits.
                 {119.98f, u"1:59.98"}, {9.994f, u"0:09.99"},   {0.004f, u"0:00.00"},
                 {0.006f, u"0:00.01"},  {-0.004f, u"0:00.00"},
                 // Hundredths are those "%.2f" writes for the same float.
                 {0.125f, u"0:00.12"},  {60.375f, u"1:00.38"},
                 // Not a time, or far beyond any race.
                 {std::numeric_limits<float>::quiet_NaN(), u"0:00.00"},
                 {std::numeric_limits<float>::infinity(), u"166666:40.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatRaceTime(c.seconds), c.text) << c.seconds;
}

class StandingsTest : public ::testing::Test {
protected:
    // Vehicles 10, 20, 30 (10 the human and the local player).
    StandingsTest() {
        // Indexing alone creates the default vehicle. It must exist before a step, because the
        // accessors of PlainVehicles use at(), which throws for an unknown id.
        for (int32_t id : {10, 20, 30})
            vehicles.cars[id];
        vehicles.local = 10;
        race.Reset({{10, true}, {20, false}, {30, false}});
    }
    // The timers go first because they advance raceTime, which the standings then use: with
    // raceTime set to 2.0, the standings see 2.1. The default step is longer than the 0.05 s
    // measuring interval, so changed progress counts in the very next step.
    void Step(float dt = 0.1f) {
        race.StepEndTimers(dt, server);
        race.StepStandings(dt, vehicles);
    }
    // Only for ids given to Reset: the index from FindEntry is used unchecked.
    const StandingsEntry& Entry(int32_t id) { return race.Entries()[static_cast<size_t>(race.FindEntry(id))]; }

    PlainVehicles vehicles;
    RaceStandings race;
    bool server = false;
};

TEST_F(StandingsTest, ResetStartsThreeSecondsBeforeTheStart) {
    EXPECT_EQ(race.raceTime, -3.0f);
    EXPECT_TRUE(race.running);
    ASSERT_EQ(race.Entries().size(), 3u);
    EXPECT_EQ(race.Entries()[0].human, 1);
    EXPECT_EQ(race.Entries()[1].human, 0);
    EXPECT_EQ(race.Entries()[0].colour, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(StandingsTest, LapsFinishPlacesAndTimes) {
    race.lapCount = 2;
    EXPECT_EQ(race.CountLap(99, 1.0f), RaceStandings::LapResult::kIgnored);
    // This crossing counts towards the two laps like a later one, which is why vehicle 20 finishes
    // with its next crossing at 22.0.
    EXPECT_EQ(race.CountLap(20, -0.5f), RaceStandings::LapResult::kLap);  // before the start: kept negative
    EXPECT_EQ(race.CountLap(10, 10.0f), RaceStandings::LapResult::kLap);
    EXPECT_EQ(race.CountLap(10, 21.0f), RaceStandings::LapResult::kFinished);
    EXPECT_EQ(race.CountLap(20, 22.0f), RaceStandings::LapResult::kFinished);
    EXPECT_EQ(race.CountLap(10, 30.0f), RaceStandings::LapResult::kIgnored);
    // No standings step has run here: CountLap itself hands out the places, in the order of
    // finishing.
    EXPECT_EQ(Entry(10).place, 0);
    EXPECT_EQ(Entry(20).place, 1);
    EXPECT_EQ(race.finishedCount, 2);
    EXPECT_EQ(Entry(20).crossings[0], -0.5f);
    EXPECT_EQ(race.TotalTime(race.FindEntry(10)), 21.0f);
    // The first lap is timed from 0, so the crossings at 10 and 21 make laps of 10 and 11 seconds.
    // A vehicle without a crossing has a best lap of 0.
    EXPECT_FLOAT_EQ(race.BestLap(race.FindEntry(10)), 10.0f);
    EXPECT_EQ(race.BestLap(race.FindEntry(30)), 0.0f);
    race.raceTime = 40.0f;
    // Vehicle 30 has not finished, so its total is the running race clock instead of a last
    // crossing.
    EXPECT_EQ(race.TotalTime(race.FindEntry(30)), 40.0f);
}

TEST_F(StandingsTest, OneLapFinishesAtTheFirstCrossing) {
    race.lapCount = 1;
    EXPECT_EQ(race.CountLap(30, 5.0f), RaceStandings::LapResult::kFinished);
}

TEST_F(StandingsTest, OnlyAServerRunsTheEndTimers) {
    race.lapCount = 1;
    race.CountLap(10, 1.0f);
    for (int i = 0; i < 400; ++i)
        EXPECT_FALSE(race.StepEndTimers(0.1f, false));
    // The only human has finished, yet without a server the end stays undecided. The clock runs
    // all the same: -3 + 400 * 0.1 = 37.
    EXPECT_EQ(race.endState, 0);
    EXPECT_FLOAT_EQ(race.raceTime, 37.0f);
}

TEST_F(StandingsTest, AHumanWinnerClosesTheRaceFiveSecondsLater) {
    race.lapCount = 1;
    race.CountLap(10, 1.0f);
    EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    // The first step after the finish only decides the end, with 1 for a human winner. The five
    // seconds count from there: four more steps return false and the fifth returns true.
    EXPECT_EQ(race.endState, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    EXPECT_TRUE(race.StepEndTimers(1.0f, true));
}

TEST_F(StandingsTest, WithoutHumansTheEndIsDecidedAtOnce) {
    race.Reset({{20, false}, {30, false}});
    EXPECT_FALSE(race.StepEndTimers(0.1f, true));
    EXPECT_EQ(race.endState, -1);
}

TEST_F(StandingsTest, ThirtySecondsAfterTheFirstHumanFinishedTheRaceCloses) {
    race.Reset({{10, true}, {20, true}, {30, false}});
    race.lapCount = 1;
    race.CountLap(30, 1.0f);
    race.CountLap(10, 2.0f);
    int steps = 0;
    while (!race.StepEndTimers(1.0f, true) && steps < 100)
        ++steps;
    // The step that returns true is not counted, so 29 means that the thirtieth one-second step
    // closes the race. The end state is still 0 because human 20 never finished.
    EXPECT_EQ(steps, 29);
    EXPECT_EQ(race.endState, 0);
    // Once the results are entered, the timers no longer report the close, so a caller does not
    // get it a second time.
    race.resultsEntered = true;
    EXPECT_FALSE(race.StepEndTimers(1.0f, true));
}

// A human who leaves the race (Leave race, or a connection gone) is not waited for: with the other
// human finished the end is decided at once; a finished entry cannot leave, nor can one twice.
TEST_F(StandingsTest, AHumanWhoLeftIsNotWaitedFor) {
    race.Reset({{10, true}, {20, true}, {30, false}});
    race.lapCount = 1;
    race.CountLap(10, 2.0f);
    EXPECT_FALSE(race.MarkLeft(10)) << "finished";
    EXPECT_FALSE(race.MarkLeft(99)) << "no such vehicle";
    EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    EXPECT_EQ(race.endState, 0) << "the other human still drives";
    EXPECT_TRUE(race.MarkLeft(20));
    EXPECT_FALSE(race.MarkLeft(20));
    EXPECT_EQ(Entry(20).left, 1);
    // MarkLeft only marks the entry; the decision falls in the next StepEndTimers. From there the
    // usual five seconds run, as after a finish by all humans.
    EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    EXPECT_EQ(race.endState, 1) << "the one who stayed won";
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    EXPECT_TRUE(race.StepEndTimers(1.0f, true));
}

// Every human left before anyone finished: nobody is waited for and no human won.
TEST_F(StandingsTest, WhenEveryHumanLeftTheRaceEndsWithoutAWinner) {
    race.Reset({{10, true}, {20, true}, {30, false}});
    EXPECT_TRUE(race.MarkLeft(10));
    EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    // Human 20 is still driving, so one departure decides nothing. The end state turns to -1 only
    // in the step after the second one.
    EXPECT_EQ(race.endState, 0);
    EXPECT_TRUE(race.MarkLeft(20));
    EXPECT_FALSE(race.StepEndTimers(1.0f, true));
    EXPECT_EQ(race.endState, -1);
}

TEST_F(StandingsTest, PlacesByProgressThenDistanceAndTiesKeepTheOrder) {
    vehicles.cars[10].progress = 2;
    vehicles.cars[10].distance = 50.0f;
    vehicles.cars[20].progress = 2;
    vehicles.cars[20].distance = 50.0f;
    vehicles.cars[30].progress = 3;
    // Progress outranks distance: 30 leads with progress 3 although its distance of 400 is the
    // largest. 10 and 20 are equal, so 10, entered first, stays ahead.
    vehicles.cars[30].distance = 400.0f;
    Step();
    EXPECT_EQ(Entry(30).place, 0);
    EXPECT_EQ(Entry(10).place, 1);
    EXPECT_EQ(Entry(20).place, 2);
    EXPECT_EQ(race.EntryByPlace(0), race.FindEntry(30));
    EXPECT_FLOAT_EQ(vehicles.cars[30].standingFactor, 1.0f);
    // The factor falls evenly with the place: with three entries, place 0 gives 3/3 and place 2
    // gives 1/3.
    EXPECT_FLOAT_EQ(vehicles.cars[20].standingFactor, 1.0f / 3.0f);
    // A wrecked car's factor is 0.
    vehicles.cars[20].health = 0.0f;
    Step();
    EXPECT_EQ(vehicles.cars[20].standingFactor, 0.0f);
}

TEST_F(StandingsTest, VehiclesWithoutProgressOrPathStayUnplaced) {
    vehicles.cars[20].progress = 1;
    vehicles.cars[20].distance = 10.0f;
    Step();
    EXPECT_EQ(Entry(20).place, 0);
    EXPECT_EQ(Entry(10).place, -1);
    EXPECT_EQ(Entry(30).place, -1);
    EXPECT_EQ(race.EntryByPlace(2), 2);  // nobody holds it
    // The only human is unplaced, so the result is 3, one past the last possible place (0 to 2).
    EXPECT_EQ(race.BestHumanPlace(), 3);
}

TEST_F(StandingsTest, FinishedVehiclesKeepTheFirstPlaces) {
    vehicles.cars[30].progress = 9;
    vehicles.cars[30].distance = 1.0f;
    vehicles.cars[10].progress = 1;
    vehicles.cars[10].distance = 1.0f;
    race.lapCount = 1;
    // Vehicle 20 finishes with its progress still 0. It holds place 0 even against progress 9, and
    // the places of the unfinished cars start behind it.
    race.CountLap(20, 1.0f);
    Step();
    EXPECT_EQ(Entry(20).place, 0);
    EXPECT_EQ(Entry(30).place, 1);
    EXPECT_EQ(Entry(10).place, 2);
}

TEST_F(StandingsTest, ProgressIsMeasuredEveryTwentiethOfASecond) {
    vehicles.cars[10].progress = 1;
    for (int i = 0; i < 10; ++i)
        Step(0.01f);
    // Ten steps cover 0.1 s, but only two of them measure. Measuring in every step would give 10.
    EXPECT_EQ(vehicles.cars[10].measured, 2);  // at 0 and after 0.05 s
}

TEST_F(StandingsTest, ComputerDriversStartWhenAHumanPutsInAGear) {
    vehicles.cars[20].pacing.startDelay = 4.0f;
    vehicles.cars[30].pacing.startDelay = 5.0f;
    Step();
    // No human is in gear yet, and stepping does not count the delay down by itself: it is still
    // exactly 4.
    EXPECT_EQ(vehicles.cars[20].pacing.startDelay, 4.0f);
    vehicles.cars[10].gear = 1;
    Step();
    EXPECT_EQ(vehicles.cars[20].pacing.startDelay, 0.0f);
    EXPECT_EQ(vehicles.cars[30].pacing.startDelay, 0.0f);
}

TEST_F(StandingsTest, PacingBeforeAndAfterThreeSeconds) {
    PlainVehicle& ai = vehicles.cars[20];
    ai.pacing.paceFactor = 0.3f;
    ai.pacing.paceWhenTrailing = 2.0f;
    ai.pacing.paceWhenLeading = 0.5f;
    vehicles.cars[10].progress = 5;
    vehicles.cars[10].distance = 1.0f;
    ai.progress = 4;
    ai.distance = 1.0f;
    race.raceTime = 2.0f;
    Step();
    // The clock is at 2.1, before the three-second mark, so the factor is forced to 1 and the 0.3
    // set above is gone.
    EXPECT_EQ(ai.pacing.paceFactor, 1.0f);
    race.raceTime = 10.0f;
    Step(1.0f);
    // A trailing driver is eased towards paceWhenTrailing, by a thirtieth of the difference in
    // this one-second step: 1 + 1/30 = 1.033.
    EXPECT_NEAR(ai.pacing.paceFactor, 1.0f + (2.0f - 1.0f) / 30.0f, 1e-5f);
    ai.progress = 6;  // ahead of the human
    Step(1.0f);
    // Taking the lead is not eased: the factor drops to paceWhenLeading in one step.
    EXPECT_EQ(ai.pacing.paceFactor, 0.5f);
    EXPECT_EQ(ai.pacing.currentPlace, 0);
}

TEST_F(StandingsTest, OnlyAHumanOvertakingSetsTheOvertakenValue) {
    race.aiLookAhead = 1.5f;
    PlainVehicle& ai20 = vehicles.cars[20];
    PlainVehicle& ai30 = vehicles.cars[30];
    ai20.progress = 5;
    vehicles.cars[10].progress = 4;
    ai30.progress = 3;
    Step();
    ASSERT_EQ(Entry(20).place, 0);
    ASSERT_EQ(Entry(10).place, 1);
    ASSERT_EQ(Entry(30).place, 2);
    // The human passes the leader.
    vehicles.cars[10].progress = 6;
    Step();
    EXPECT_EQ(ai20.pacing.overtaken, 1.0f);
    // The overtaken driver also receives the race's aiLookAhead, and keeps it when a computer
    // driver passes later.
    EXPECT_EQ(ai20.pacing.lookAhead, 1.5f);
    // 30 passes 20 (a computer driver): no overtaken value.
    ai20.pacing.overtaken = 0.0f;
    ai30.progress = 5;
    // Progress is now level at 5, so the distance decides. Vehicle 20 still has
    // kNoCheckpointDistance, and 30 moves ahead of it with 10.
    ai30.distance = 10.0f;
    Step();
    ASSERT_EQ(Entry(30).place, 1);
    EXPECT_EQ(ai20.pacing.overtaken, 0.0f);
    EXPECT_EQ(ai20.pacing.lookAhead, 1.5f);
}

TEST_F(StandingsTest, RowsShowTheLeadersTimeAndTheGapsToIt) {
    race.raceTime = 0.0f;
    // The leader reaches progress 1 at distance 100 at t = 0.1 ...
    vehicles.cars[20].progress = 1;
    vehicles.cars[20].distance = 100.0f;
    Step(0.1f);
    // ... and the human is there 2 seconds later, the other car later still.
    vehicles.cars[20].progress = 2;
    vehicles.cars[20].distance = 80.0f;
    for (int i = 0; i < 20; ++i)
        Step(0.1f);
    vehicles.cars[10].progress = 1;
    vehicles.cars[10].distance = 100.0f;
    vehicles.cars[30].progress = 1;
    vehicles.cars[30].distance = 100.05f;
    race.raceTime += 1.0f;
    Step(0.1f);
    const StandingsEntry& leader = Entry(20);
    EXPECT_EQ(leader.place, 0);
    EXPECT_EQ(leader.Text(), FormatRaceTime(race.raceTime));
    EXPECT_EQ(leader.gap, 0.0f);
    const StandingsEntry& human = Entry(10);
    EXPECT_EQ(human.place, 1);
    // The gap is the time since the leader was at the same spot. The leader's record for progress
    // 1 at distance 100 is from 0.1, and the clock now reads about 3.2, which gives 3.1.
    EXPECT_NEAR(human.gap, race.raceTime - 0.1f, 1e-4f);
    EXPECT_EQ(human.Text(), u"+" + FormatRaceTime(human.gap));
    // Red marks the local player's own row.
    EXPECT_EQ(human.colour, (std::array<float, 4>{1, 0, 0, 1}));
    const StandingsEntry& last = Entry(30);
    EXPECT_EQ(last.place, 2);
    EXPECT_EQ(last.colour, (std::array<float, 4>{0, 1, 0, 1}));  // behind the local player
    // relativeGap is measured against the local player, not against the leader.
    EXPECT_NEAR(last.relativeGap, last.gap - human.gap, 1e-5f);
}

TEST_F(StandingsTest, RowsOfProgressTheLeaderNeverHadKeepTheirText) {
    vehicles.cars[20].progress = 3;
    vehicles.cars[20].distance = 1.0f;
    vehicles.cars[10].progress = 1;
    vehicles.cars[10].distance = 5.0f;
    // Entry 0 is vehicle 10. The leader's log begins at progress 3, so it holds no time for
    // progress 1 and the row is not rewritten.
    race.Entries()[0].text = u"old";
    Step();
    EXPECT_EQ(Entry(10).Text(), u"old");
}

TEST_F(StandingsTest, TheLeaderLogDropsWhatASentBackLeaderHadNotReached) {
    vehicles.cars[20].progress = 1;
    vehicles.cars[20].distance = 50.0f;
    Step();
    vehicles.cars[20].distance = 20.0f;
    Step();
    vehicles.cars[20].progress = 2;
    vehicles.cars[20].distance = 90.0f;
    Step();
    ASSERT_EQ(race.LeaderLog().size(), 3u);
    // Respawned behind its old position.
    vehicles.cars[20].progress = 1;
    vehicles.cars[20].distance = 30.0f;
    Step();
    // Distance shrinks towards the next checkpoint. Back at progress 1 with 30 to go, the leader
    // has not yet reached the records (1, 20) and (2, 90), so both go. (1, 50) stays and (1, 30)
    // is added.
    ASSERT_EQ(race.LeaderLog().size(), 2u);
    EXPECT_EQ(race.LeaderLog().back().distance, 30.0f);
    // Standing still updates the last record's time.
    const float before = race.LeaderLog().back().time;
    // A gain of 0.05 is too small for a record of its own, so the log keeps its size and only the
    // time moves on.
    vehicles.cars[20].distance = 29.95f;
    Step();
    ASSERT_EQ(race.LeaderLog().size(), 2u);
    EXPECT_GT(race.LeaderLog().back().time, before);
}

}  // namespace
}  // namespace zr::test
