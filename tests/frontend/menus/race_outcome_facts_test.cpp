// Every fact of a race's outcome (RaceOutcome) reaches what reads it after the race: the booking into
// the career and the results page's earnings, both from the record the session keeps. A row per
// fact says where it shows; a fact the record gains without its row, a fact the booking leaves out,
// or earnings the results page shows other than the booking pays, fail here by the fact's name.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "frontend/career/career_data.h"
#include "frontend/results/post_game.h"
#include "game/game_context.h"
#include "game/race/race_outcome.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_messages.h"
#include "mission/race/finish.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/support/field_count.h"

namespace zr::test {
namespace {

// What a booked outcome left in the career, and what the results page showed before it.
struct Booked {
    int32_t money = 0;  // the change of the career's money
    int32_t wins = 0;
    float bestTotalTime = 0.0f;
    float bestLapTime = 0.0f;
    float condition = 0.0f;  // the active car's
    float nitro = 0.0f;
    WString earnedShown;  // the results page's "Earned" text
};

bool operator==(const Booked& a, const Booked& b) {
    return a.money == b.money && a.wins == b.wins && a.bestTotalTime == b.bestTotalTime &&
           a.bestLapTime == b.bestLapTime && a.condition == b.condition && a.nitro == b.nitro;
}

class RaceOutcomeFactsTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        ResetPostGame();
        SetPendingEndTargets(PendingEndTargets());
        ReplaceCurrentMenu(std::make_unique<GameMenu>(u"Main.zrMenu", true));
    }
    void TearDown() override {
        ReplaceCurrentMenu(nullptr);
        SetPostGameContext(nullptr);
        ResetPostGame();
        FrontEndTest::TearDown();
    }

    // A new career (its own profile) whose selected Sprint ends with the outcome: the race's game
    // keeps it, the results page shows its earnings, then Continue books it as the post-game page
    // does.
    Booked Book(const RaceOutcome& outcome) {
        const std::string name = "Misc\\Facts" + std::to_string(++profiles_) + ".QNS";
        CareerData& career = ReloadCareer(FromUtf8(name), dir.Path());
        career.selectedRaceName = u"Sprint";
        OwnedCar car;
        car.car = career.FindCar(u"Swift");
        car.setup = CarSetup(false);
        car.setup.condition = 1.0f;
        car.setup.nitroAmount = 2.0f;
        career.ownedCars.push_back(car);
        career.activeCarIndex = 0;
        const int32_t before = career.money;

        zrGameContext context;
        SetPostGameContext([&context] { return &context; });
        EXPECT_TRUE(context.SetRaceOutcome(outcome));
        Booked booked;
        MenuTextPayload text;
        text.text = u"%s";
        SendMenuMessage(Fn(u"zrEarnedCash"), msg::zrMenuText, text);
        booked.earnedShown = text.text;

        HandOutcomeToCareer(&context);
        SetPostGameContext(nullptr);
        const RaceProgress& entry = career.FindAvailableRace(u"Sprint");
        booked.money = career.money - before;
        booked.wins = entry.wins;
        booked.bestTotalTime = entry.bestTotalTime;
        booked.bestLapTime = entry.bestLapTime;
        booked.condition = career.ActiveCarSetup().condition;
        booked.nitro = career.ActiveCarSetup().nitroAmount;
        return booked;
    }

private:
    int profiles_ = 0;
};

TEST_F(RaceOutcomeFactsTest, EveryFactReachesTheBookingAndTheResultsPageShowsWhatTheBookingPays) {
    // A lost race with something of every fact.
    RaceOutcome plain;
    plain.won = false;
    plain.condition = 0.75f;
    plain.nitro = 0.5f;
    plain.totalTime = 40.0f;
    plain.bestLap = 40.0f;
    plain.earnedMoney = 100.0f;
    const Booked base = Book(plain);
    EXPECT_EQ(base.earnedShown, FromUtf8(std::to_string(base.money))) << "the results page shows what is booked";

    // A row per fact: the outcome that differs from the plain one in it, and whether the results
    // page's earnings show it (a fact the pay reads: RacePay).
    struct Row {
        const char* fact;
        void (*differ)(RaceOutcome&);
        bool paid;
    };
    const Row rows[] = {
        {"won", [](RaceOutcome& o) { o.won = true; }, true},
        {"condition", [](RaceOutcome& o) { o.condition = 0.25f; }, false},
        {"nitro", [](RaceOutcome& o) { o.nitro = 0.125f; }, false},
        {"totalTime", [](RaceOutcome& o) { o.totalTime = 38.0f; }, false},
        {"bestLap", [](RaceOutcome& o) { o.bestLap = 37.0f; }, false},
        {"earnedMoney", [](RaceOutcome& o) { o.earnedMoney = 300.0f; }, true},
    };
    EXPECT_EQ(std::size(rows), FieldCount<RaceOutcome>())
        << "RaceOutcome has " << FieldCount<RaceOutcome>() << " facts and this test lists " << std::size(rows)
        << ": a new fact needs its row here, and what reads it in the booking (CareerData::RecordOutcome, "
           "RacePay in frontend/career/race_outcome.cpp)";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fact);
        RaceOutcome outcome = plain;
        row.differ(outcome);
        const Booked booked = Book(outcome);
        EXPECT_FALSE(booked == base) << "the booking leaves out the fact " << row.fact;
        EXPECT_EQ(booked.earnedShown, FromUtf8(std::to_string(booked.money)))
            << "the results page shows other earnings than the booking pays for the fact " << row.fact;
        EXPECT_EQ(booked.money != base.money, row.paid)
            << "the fact " << row.fact << (row.paid ? " is not paid" : " changes the pay; its row says it does not");
    }
}

}  // namespace
}  // namespace zr::test
