// The program itself, run on a copy of the demo data.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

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
    // PRINTMLPSTACK, the unknown key and command are reported, and the program shuts down.
    EXPECT_EQ(SplitOutputLines(game.Output()), (std::vector<std::string>{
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

// The libraries mapped into a running program whose file names start with one of the prefixes.
std::vector<std::string> MappedLibraries(int pid, const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash + 1);
        for (const std::string& p : prefixes)
            if (file.compare(0, p.size(), p) == 0 &&
                std::find(found.begin(), found.end(), file) == found.end())
                found.push_back(file);
    }
    return found;
}

#if ZR_LAZY_BINDING
const std::vector<std::string> kDesktopLibraries = {"libSDL2",   "libavcodec",      "libavformat",
                                                    "libavutil", "libswscale",      "libswresample",
                                                    "libQt6",    "libzr_qt_console"};

// The dedicated server never maps the window, sound, media or desktop toolkit libraries (when they
// are bound on first use, the build's default).
TEST_F(ZrGameTest, TheServerMapsNoDesktopLibraries) {
    ChildProcess server(ZRGAME_PATH, {"Server.cfg"}, dir.Path());
    ASSERT_TRUE(server.Started());
    server.WriteInput("VER\n");
    ASSERT_TRUE(server.WaitForOutput("zrEngine [Build", 10)) << server.Output();
    EXPECT_EQ(MappedLibraries(server.Pid(), kDesktopLibraries), std::vector<std::string>{});
    server.WriteInput("exit\n");
    EXPECT_EQ(server.Wait(10), 0) << server.Output();
}
#endif

// Asked for its console window, the server loads the window's module and toolkit, and takes the
// terminal's place with it.
TEST_F(ZrGameTest, TheServersConsoleWindowIsLoadedWhenAskedFor) {
    dir.Write("WindowServer.cfg", "INITENGINE 0\r\nVAR ConsoleWindow 1\r\nBLOCK\r\nSLEEPTIME 0.01\r\n");
    ChildProcess server(ZRGAME_PATH, {"WindowServer.cfg"}, dir.Path(), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(server.Started());
    std::vector<std::string> mapped;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        mapped = MappedLibraries(server.Pid(), {"libzr_qt_console", "libQt6Widgets"});
        if (mapped.size() == 2) break;
        server.WaitForOutput("(a line that never comes)", 0.05);
    }
    EXPECT_EQ(mapped.size(), 2u) << server.Output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10), 0) << server.Output();
    EXPECT_EQ(server.Output().find("cannot be loaded"), std::string::npos) << server.Output();
}

}  // namespace
}  // namespace zr::test
