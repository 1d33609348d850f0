// The demo world's destructible objects in the program: zrgame without devices on a copy of the
// built data starts DriveDemo; the world makes every destructible kind (no plain stand-ins), the
// traffic car knocks a cone in its lane over on its way down the bottom straight (the wreck's entity
// exists), and the restart stands everything up again (no wreck entity is left).
#include <gtest/gtest.h>

#include "tests/gui/program/program_harness.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

TEST(DestructiblesProgramTest, TheTrafficCarKnocksAConeOverAndTheRestartStandsItAgain) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Drive.cfg",
              "INITENGINE 0\r\n"
              "DEBUG 1\r\n"
              "WARNINGLEVEL 2\r\n"
              "BLOCK\r\n"
              "CREATESPGAME DriveDemo\r\n"
              "WAIT 8\r\n"
              "ENTITYDUMP\r\n"
              "CREATESPGAME DriveDemo\r\n"
              "WAIT 1\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Drive.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    ASSERT_EQ(game.Wait(300), 0) << game.Output();
    const std::string& out = game.Output();
    EXPECT_EQ(out.find("made as plain objects"), std::string::npos) << out;
    const size_t second = out.find("EntityDump list", out.find("EntityDump list") + 1);
    ASSERT_NE(second, std::string::npos) << out;
    const std::string during = out.substr(0, second);
    const std::string after = out.substr(second);
    for (const std::string* dump : {&during, &after}) {
        EXPECT_EQ(DumpCount(*dump, "zrDamageObject"), 4) << *dump;
        EXPECT_EQ(DumpCount(*dump, "zrBuilding"), 1);
        EXPECT_EQ(DumpCount(*dump, "zrTree"), 1);
        EXPECT_EQ(DumpCount(*dump, "zrFlitsPaal"), 1);
        EXPECT_EQ(DumpCount(*dump, "zrBuildingTrigger"), 1);
    }
    EXPECT_GE(DumpCount(during, "zrDamageObjectVis"), 1) << during;
    EXPECT_EQ(DumpCount(after, "zrDamageObjectVis"), -1) << after;
}

}  // namespace
}  // namespace zr::test
