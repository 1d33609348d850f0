// The race commands in the player's program: each row is an engine command over the running game,
// and every row has its case here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/base/file_system.h"
#include "core/engine/engine.h"
#include "game/race_commands.h"
#include "tests/game/game_fixtures.h"

namespace zr::test {
namespace {

// The names this file has a case for, in the list's order. A row added to RaceCommands() without
// its case here fails the first test.
const std::vector<WString> kTestedRaceCommands = {};

TEST(RaceCommands, EveryRowHasItsCaseHere) {
    std::vector<WString> names;
    for (const RaceCommand& row : RaceCommands()) names.push_back(row.name);
    EXPECT_EQ(names, kTestedRaceCommands);
}

class RaceCommandTest : public ::testing::Test {
protected:
    RaceCommandTest() {
        oldDir_ = std::filesystem::current_path().string();
        EXPECT_EQ(chdir(dir.Path().c_str()), 0);
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        missions.missions[u"Scripts\\A.zrScript"];
        RegisterRaceCommands(engine, {{u"PROBE", [this](GameMLP& game, const WString& argument,
                                                        const RaceCommandOutput& out) {
                                           seen.push_back({&game, argument});
                                           out.Line("PROBE saw %s", argument);
                                       }}});
    }
    ~RaceCommandTest() override {
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }

    struct Seen {
        GameMLP* game;
        WString argument;
    };
    std::string oldDir_;
    TempDir dir;
    LogCapture log;
    TestMissions missions;
    zrEngine engine;
    std::vector<Seen> seen;
};

TEST_F(RaceCommandTest, ARowActsOnThePlayersRunningGameAndWithoutOneSaysSo) {
    ASSERT_TRUE(engine.ExecuteCommand(u"PROBE", u"1"));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(log.Contains("PROBE: no race is running")) << log.Text();

    zrGameContext context;
    context.StartGame(u"Scripts\\A.zrScript", true, true);
    ASSERT_NE(context.GetGameProcess(), nullptr);
    ASSERT_TRUE(engine.ExecuteCommand(u"PROBE", u"2"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].game, context.GetGameProcess());
    EXPECT_EQ(seen[0].argument, u"2");
    // One game: its lines need no heading.
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PROBE saw 2"), lines.end()) << log.Text();
}

}  // namespace
}  // namespace zr::test
