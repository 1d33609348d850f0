// The program with its script system: zrgame without devices on a copy of the built data compiles
// the demo script at world set-up and runs its Main on game time; a damaged grammar table and a
// source with a syntax error are each one line, and the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

class ScriptProgramTest : public ::testing::Test {
protected:
    ScriptProgramTest() {
        CopyRunData(dir.Path());
        // No EXIT in the script: the test ends the game once it has seen what it waits for.
        dir.Write("Scripts.cfg",
                  "INITENGINE 0\r\n"
                  "WARNINGLEVEL 2\r\n"
                  "BLOCK\r\n"
                  "CREATESPGAME CarDemo\r\n");
    }
    // Runs the game until the text appears (or the wait ends), then types EXIT; the output.
    std::string RunUntil(const std::string& text) {
        ChildProcess game(ZRGAME_PATH, {"Scripts.cfg"}, dir.Path());
        EXPECT_TRUE(game.Started());
        EXPECT_TRUE(game.WaitForOutput(text, kEventTimeout)) << game.Output();
        game.WriteInput("EXIT\n");
        EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
        EXPECT_NE(game.Output().find("Shutting down..."), std::string::npos) << game.Output();
        return game.Output();
    }

    TempDir dir;
};

TEST_F(ScriptProgramTest, TheDemoScriptCompilesAtWorldSetUpAndRunsOnGameTime) {
    const std::string out = RunUntil("Debug (3)");
    const std::vector<std::string> lines = SplitOutputLines(out);
    // In this order: the grammar, the class, Main, then the values.
    const char* const expected[] = {"Grammar loaded succesfully", "Compiling class Demo",
                                    "Compiling function int Demo::Main() <", "Debug (55)",
                                    "Debug (1)", "Debug (2)", "Debug (3)"};
    size_t at = 0;
    for (const char* text : expected) {
        while (at < lines.size() && lines[at].find(text) == std::string::npos)
            ++at;
        ASSERT_LT(at, lines.size()) << "missing, or out of order: " << text << "\n" << out;
        ++at;
    }
    // The opcode listing is a debugging aid: not on the console unless asked for.
    EXPECT_EQ(LinesWith(out, "OC_"), 0) << out;
    EXPECT_EQ(LinesWith(out, "Debug (55)"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Error loading"), 0) << out;
    EXPECT_EQ(LinesWith(out, "error parsing file"), 0) << out;
    EXPECT_EQ(LinesWith(out, "is not run"), 0) << out;
    // The values come after the world has loaded: the sleeps count game time.
    EXPECT_LT(out.find("loading 1.0000"), out.find("Debug (1)")) << out;
}

TEST_F(ScriptProgramTest, TheSettingScriptListingListsEachFunctionsOpcodes) {
    dir.Write("Scripts.cfg", "VAR ScriptListing 1\r\n" + dir.Read("Scripts.cfg"));
    const std::string out = RunUntil("Debug (1)");
    const std::vector<std::string> lines = SplitOutputLines(out);
    auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Compiling function int Demo::Main() <") != std::string::npos;
    });
    ASSERT_NE(at, lines.end()) << out;
    // One opcode name per instruction follows the function's line.
    ASSERT_NE(at + 1, lines.end()) << out;
    EXPECT_EQ(at[1].rfind("OC_", 0), 0u) << at[1];
}

TEST_F(ScriptProgramTest, ADamagedGrammarTableIsOneLineAndTheGameRuns) {
    const std::string table = dir.File("Misc/zr.cgt");
    ASSERT_TRUE(std::filesystem::exists(table));
    std::filesystem::resize_file(table, std::filesystem::file_size(table) / 2);
    const std::string out = RunUntil("Maps\\World.ZRW: loading 1.0000");
    EXPECT_EQ(LinesWith(out, "Error loading grammar"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Grammar loaded"), 0) << out;
    EXPECT_EQ(LinesWith(out, "Compiling class"), 0) << out;
    EXPECT_EQ(LinesWith(out, "Debug ("), 0) << out;
}

TEST_F(ScriptProgramTest, ASourceWithASyntaxErrorIsOneLocatedLineAndTheOtherClassesRun) {
    dir.Write("Scripting/Broken.zr", "class Broken\n{\n    int Main() { return 1 + ; }\n}\n");
    dir.Write("Scripting/Other.zr", "class Other { int Main() { Debug(7, 8); return 0; } }\n");
    const std::string out = RunUntil("Debug (1)");
    EXPECT_EQ(LinesWith(out, "error parsing file"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Scripting\\Broken.zr:3:29: error parsing file"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Compiling class Broken"), 0) << out;
    EXPECT_EQ(LinesWith(out, "Debug (55)"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Debug (7, 8)"), 1) << out;
    // Sources compile in name order: Demo before Other.
    EXPECT_LT(out.find("Compiling class Demo"), out.find("Compiling class Other")) << out;
}

// A maker adds a script while the game runs: the next game (here in the same world, which stays
// loaded) compiles it and runs its Main, and the classes that were there run afresh with it.
TEST_F(ScriptProgramTest, AScriptAddedBetweenTwoGamesRunsInTheSecond) {
    ChildProcess game(ZRGAME_PATH, {"Scripts.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitForOutput("Debug (3)", kEventTimeout)) << game.Output();
    EXPECT_EQ(LinesWith(game.Output(), "Debug (4242)"), 0);
    dir.Write("Scripting/Added.zr", "class Added { int Main() { Debug(4242); return 0; } }\n");
    game.WriteInput("CREATESPGAME CarDemo\n");
    EXPECT_TRUE(game.WaitForOutput("Debug (4242)", kEventTimeout)) << game.Output();
    game.WriteInput("EXIT\n");
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string out = game.Output();
    EXPECT_EQ(LinesWith(out, "Compiling class Added"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Debug (4242)"), 1) << out;
    // The demo's Main started once for each game.
    EXPECT_EQ(LinesWith(out, "Debug (55)"), 2) << out;
    // One world load: the second game restarted in it.
    EXPECT_EQ(LinesWith(out, "Maps\\World.ZRW: loading 0.1250"), 1) << out;
}

}  // namespace
}  // namespace zr::test
