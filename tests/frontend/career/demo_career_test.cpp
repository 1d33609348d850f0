// The demo career of the run data: its files read without a complaint, and the sprint opens the
// circuit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "frontend/career/career_data.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Loads the career files that ship with the run data and plays one win through them, so that a
// slip in those files shows up as a failing test. The data folder comes from an environment
// variable and is mounted in place of any other. The expectations go from a silent load over the
// definitions and starting offers to a recorded win that unlocks the next race.
TEST(DemoCareerTest, TheDemoCareerReadsCleanlyAndTheSprintOpensTheCircuit) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(data));
    // Profiles go to an empty folder of their own, so the career starts new and the run data is
    // not written to.
    TempDir profiles;

    LogCapture log;
    CareerData career(u"Misc\\Demo.QNS", profiles.Path());
    // The streamed first line is evaluated only when the check fails, which means the list then
    // has an entry to show.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();

    ASSERT_EQ(career.cars.size(), 2u);
    EXPECT_EQ(career.cars[0].name, u"Swift");
    EXPECT_EQ(career.cars[1].name, u"Hauler");
    ASSERT_EQ(career.races.size(), 5u);
    // The lobby's race is hidden from the career and open to lobbies.
    const RaceDefinition* grid = career.FindRace(u"Grid");
    ASSERT_FALSE(career.IsInvalidRace(grid));
    EXPECT_TRUE(grid->hidden);
    EXPECT_EQ(grid->script, u"Scripts\\Demo\\MP_0.zrScript");
    EXPECT_NE(career.FindMPRace(u"Grid").race, nullptr);
    // The lobby's derby: the multiplayer car creation's race, hidden, open to lobbies.
    const RaceDefinition* derby = career.FindRace(u"Derby");
    ASSERT_FALSE(career.IsInvalidRace(derby));
    EXPECT_TRUE(derby->hidden);
    EXPECT_EQ(derby->script, u"Scripts\\Demo\\MP_1.zrScript");
    EXPECT_NE(career.FindMPRace(u"Derby").race, nullptr);
    const RaceDefinition* sprint = career.FindRace(u"Sprint");
    ASSERT_FALSE(career.IsInvalidRace(sprint));
    EXPECT_EQ(sprint->lapCount, 1);
    EXPECT_TRUE(sprint->opponents.empty());
    EXPECT_EQ(sprint->script, u"Scripts\\Sprint.zrScript");
    const RaceDefinition* duel = career.FindRace(u"Duel");
    ASSERT_EQ(duel->opponents.size(), 1u);
    EXPECT_NE(career.FindCar(duel->opponents[0].car), nullptr);

    EXPECT_GT(career.money, 0);
    EXPECT_EQ(career.shopCar, career.FindCar(u"Swift"));
    EXPECT_GE(static_cast<float>(career.money), career.shopCar->buyPrice);
    ASSERT_EQ(career.availableRaces.size(), 2u);
    EXPECT_EQ(career.FindAvailableRace(u"Circuit").race, nullptr);

    RaceProgress& entry = career.FindAvailableRace(u"Sprint");
    // The start is noted before the outcome is recorded, as in a real race.
    career.NoteRaceStart(entry, kCareerRace);
    const int32_t before = career.money;
    RaceOutcome won;
    won.won = true;
    career.RecordOutcome(entry, won);
    // Exactly one win reward is paid. The same win must also offer Circuit, which was absent
    // above.
    EXPECT_EQ(career.money - before, sprint->winReward);
    EXPECT_NE(career.FindAvailableRace(u"Circuit").race, nullptr);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();

    Files().UnmountAll();
    ClearFolderListings();
}

}  // namespace
}  // namespace zr::test
