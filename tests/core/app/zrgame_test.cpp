// The program itself, run on a copy of the demo data.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

class ZrGameTest : public ::testing::Test {
protected:
    ZrGameTest() { CopyRunData(dir.Path()); }
    TempDir dir;
};

TEST_F(ZrGameTest, HeadlessScriptTranscript) {
    dir.Write("Transcript.cfg",
              "INITENGINE 0\r\n"
              "VAR Greeting hello\r\n"
              "FILE Include.cfg\r\n"
              "BLOCK\r\n"
              "SLEEPTIME 0.005\r\n"
              "MAP SHOW VER PRINTMLPSTACK\r\n"
              "SHOW\r\n"
              "BIND ZRK_F1 DOWN VER\r\n"
              "BIND ZRK_NOPE DOWN VER\r\n"
              "WAIT 0.05\r\n"
              "NOSUCH arg\r\n"
              "EXIT\r\n");
    dir.Write("Include.cfg", "VAR Included yes\nVER\n");
    ChildProcess game(ZRGAME_PATH, {"Transcript.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(20), 0) << game.Output();
    // Reviewed transcript: the include runs before the BLOCK, the macro runs VER and then
    // PRINTMLPSTACK, the unknown key and command are reported, and the program shuts down. With
    // no process loaded the engine reports so in every frame while the graphical console exists;
    // how many frames the WAIT takes depends on the machine, so those lines are counted apart.
    std::vector<std::string> lines = SplitOutputLines(game.Output());
    const auto noProcess = std::remove(lines.begin(), lines.end(), std::string("zrEngine: No MLP loaded!"));
    EXPECT_GT(lines.end() - noProcess, 0);
    lines.erase(noProcess, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                                                   "zrEngine [Build 3.5.250]",
                                                   "zrEngine [Build 3.5.250]",
                                                   "MLPStack has 1 entries",
                                                   "0. null",
                                                   "BIND ZRK_NOPE DOWN VER failed ",
                                                   "Command NOSUCH(arg) failed executing",
                                                   "Cleaning up..",
                                                   "Shutting down...",
                                               }));
}

TEST_F(ZrGameTest, ServerTakesConsoleLinesFromStandardInput) {
    ChildProcess server(ZRGAME_PATH, {"Server.cfg"}, dir.Path());
    ASSERT_TRUE(server.Started());
    server.WriteInput("VER\n");
    EXPECT_TRUE(server.WaitForOutput("zrEngine [Build 3.5.250]", 10)) << server.Output();
    server.WriteInput("exit\n");
    EXPECT_EQ(server.Wait(10), 0) << server.Output();
    EXPECT_NE(server.Output().find("Shutting down..."), std::string::npos);
}

TEST_F(ZrGameTest, ServerStopsOnSigterm) {
    ChildProcess server(ZRGAME_PATH, {"Server.cfg"}, dir.Path());
    ASSERT_TRUE(server.Started());
    server.WriteInput("VER\n");
    ASSERT_TRUE(server.WaitForOutput("zrEngine [Build", 10)) << server.Output();
    // End of input neither ends the program nor makes it spin; SIGTERM ends it.
    server.CloseInput();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(5), 0) << server.Output();
    EXPECT_NE(server.Output().find("Shutting down..."), std::string::npos);
}

}  // namespace
}  // namespace zr::test
