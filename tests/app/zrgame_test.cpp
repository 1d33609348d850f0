// The program itself, run on a copy of the demo data.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "app/service.h"
#include "core/base/text_tree.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

class ZrGameTest : public ::testing::Test {
protected:
    ZrGameTest() { CopyRunData(dir.Path()); }

    // Installs the service "zrTestServer" for the data folder as a run does, its unit written into
    // units and run as the user who runs the test (daemon for the super-user); returns the unit's
    // text ("" when none was written).
    std::string InstallTestUnit(const TempDir& units) {
        ConfigStore().Set(u"ServiceUnitDir", FromUtf8(units.Path()));
        ConfigStore().Set(u"ServiceName", u"zrTestServer");
        ConfigStore().Set(u"ServiceUser", FromUtf8(TestUnitUser(dir.Path())));
        ServiceInstallation what;
        what.executable = ZRGAME_PATH;
        what.dataFolder = dir.Path();
        InstallService(what);
        ConfigStore().Set(u"ServiceUnitDir", u"");
        ConfigStore().Set(u"ServiceUser", u"");
        return units.Read("zrTestServer.service");
    }

    TempDir dir;
};

// Closes a running server's input and sends it SIGTERM, as systemd stops a service: the server
// shuts down and exits with 0.
void StopWithSigterm(ChildProcess& server) {
    server.CloseInput();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
}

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
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    // Reviewed transcript: the keys no part of the program reads are named as their lines run, the
    // include runs before the BLOCK, the macro runs VER and then PRINTMLPSTACK, the unknown key and
    // command are reported, and the program shuts down. With
    // no process loaded the engine says so once, at a frame that depends on the machine, so that
    // line is counted apart.
    std::vector<std::string> lines = SplitOutputLines(game.Output());
    const auto noProcess = std::remove(lines.begin(), lines.end(), std::string("zrEngine: No MLP loaded!"));
    EXPECT_EQ(lines.end() - noProcess, 1);
    lines.erase(noProcess, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                                                   "Transcript.cfg line 2: VAR Greeting is no setting this "
                                                   "program reads (misspelt?); it is stored all the same",
                                                   "Include.cfg line 1: VAR Included is no setting this program "
                                                   "reads (misspelt?); it is stored all the same",
                                                   "zrEngine [Build 3.5.250]",
                                                   "zrEngine [Build 3.5.250]",
                                                   "MLPStack has 1 entries",
                                                   "0. null",
                                                   "BIND ZRK_NOPE DOWN VER failed ",
                                                   "NOSUCH, Transcript.cfg line 11: unknown command",
                                                   "Cleaning up..",
                                                   "Shutting down...",
                                               }));
}

TEST_F(ZrGameTest, ServerTakesConsoleLinesFromStandardInput) {
    ChildProcess server(ZRGAME_PATH, {"Server.cfg"}, dir.Path());
    ASSERT_TRUE(server.Started());
    server.WriteInput("VER\n");
    EXPECT_TRUE(server.WaitForOutput("zrEngine [Build 3.5.250]", kEventTimeout)) << server.Output();
    server.WriteInput("exit\n");
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
    EXPECT_NE(server.Output().find("Shutting down..."), std::string::npos);
}

TEST_F(ZrGameTest, ServerStopsOnSigterm) {
    ChildProcess server(ZRGAME_PATH, {"Server.cfg"}, dir.Path());
    ASSERT_TRUE(server.Started());
    server.WriteInput("VER\n");
    ASSERT_TRUE(server.WaitForOutput("zrEngine [Build", kEventTimeout)) << server.Output();
    // End of input neither ends the program nor makes it spin; SIGTERM ends it.
    StopWithSigterm(server);
    EXPECT_NE(server.Output().find("Shutting down..."), std::string::npos);
}

// A server with nothing to host is quiet: three seconds of frames without the hosting process
// say "No MLP loaded" once.
TEST_F(ZrGameTest, AnIdleServerSaysItHasNoProcessOnce) {
    std::string script = dir.Read("Server.cfg");
    const size_t push = script.find("PUSHMLP zrServerMLP");
    ASSERT_NE(push, std::string::npos) << "the demo server script hosts nothing";
    script.erase(push, std::string("PUSHMLP zrServerMLP").size());
    dir.Write("Idle.cfg", script + "\r\nWAIT 3\r\nEXIT\r\n");
    ChildProcess server(ZRGAME_PATH, {"Idle.cfg"}, dir.Path());
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = server.Output().find(text); at != std::string::npos; at = server.Output().find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("No MLP loaded"), 1) << server.Output();
    EXPECT_EQ(count("failed"), 0) << server.Output();
}

// The game run as `make run` runs it (tools/run-game.sh) in a build folder of its own, whose
// rundata is the test's copy of the demo data, with the start-up script "Quit.cfg".
class RunGameScriptTest : public ZrGameTest {
protected:
    RunGameScriptTest() {
        EXPECT_EQ(symlink(ZRGAME_PATH, build.File("zrgame").c_str()), 0);
        EXPECT_EQ(symlink(dir.Path().c_str(), build.File("rundata").c_str()), 0);
    }
    // What the run printed (it succeeds, or fails when asked to).
    std::string Run(bool succeeds = true) {
        ChildProcess game("/bin/sh", {RUN_GAME_SCRIPT, build.Path(), "Quit.cfg"}, build.Path());
        EXPECT_TRUE(game.Started());
        game.CloseInput();
        const int code = game.Wait(kEventTimeout);
        if (succeeds)
            EXPECT_EQ(code, 0) << game.Output();
        else
            EXPECT_GT(code, 0) << game.Output();
        return game.Output();
    }

    // A start-up script that reads the player's Config.cfg and quits.
    const std::string quitWithSettings = "INITENGINE 0\r\nFILE Config.cfg\r\nBLOCK\r\nEXIT\r\n";

    // A first run on quitWithSettings, then the player's own settings: a key bound, as the controls
    // page writes it to the player's Config.cfg (its text then in changed). Returns the Config.cfg
    // the first run gave the player ("" when none).
    std::string FirstRunThenBindAKey(std::string* changed) {
        dir.Write("Quit.cfg", quitWithSettings);
        Run();
        const std::string shipped = build.Read("play/Config.cfg");
        *changed = shipped + "BIND ZRK_F5 DOWN VER\r\n";
        build.Write("play/Config.cfg", *changed);
        return shipped;
    }

    TempDir build;
};

// `make run` twice: the second run plays on refreshed data, with the options and key bindings the
// player changed in between.
TEST_F(RunGameScriptTest, RunningTheGameAgainKeepsThePlayersSettings) {
    // The player binds a key; the data changes.
    std::string changed;
    ASSERT_NE(FirstRunThenBindAKey(&changed), "") << "the first run gave the player no Config.cfg";
    dir.Write("Quit.cfg", "; refreshed\r\n" + quitWithSettings);
    Run();
    EXPECT_EQ(build.Read("play/Config.cfg"), changed);
    EXPECT_EQ(build.Read("play/Quit.cfg"), "; refreshed\r\n" + quitWithSettings);
}

// A run whose copy fails (here a file where the data has a folder) stops before the game, and
// neither it nor the next run loses the player's options; the next run, the obstacle gone, copies
// the rest and plays. So does a run that finds the player's files set aside by an interrupted
// run of the script's earlier version: they go back where they were.
TEST_F(RunGameScriptTest, ACopyThatFailsLosesNothingOfThePlayers) {
    std::string changed;
    ASSERT_NE(FirstRunThenBindAKey(&changed), "") << "the first run gave the player no Config.cfg";
    const std::string mission = "Scripts/DriveDemo.zrScript";
    const std::string shippedMission = dir.Read(mission);
    dir.Write(mission, shippedMission + "rebuilt");
    std::error_code error;
    std::filesystem::remove_all(build.File("play/Scripts"), error);
    build.Write("play/Scripts", "in the way");
    const std::string said = Run(false);
    EXPECT_NE(said.find("Scripts"), std::string::npos) << said;
    EXPECT_EQ(build.Read("play/Config.cfg"), changed);
    ASSERT_EQ(std::remove(build.File("play/Scripts").c_str()), 0);
    Run();
    EXPECT_EQ(build.Read("play/Config.cfg"), changed);
    EXPECT_EQ(build.Read("play/" + mission), shippedMission + "rebuilt");

    // What the earlier version left in .kept after a failed copy: the player's file there, the
    // shipped one in its place.
    build.Write("play/.kept/Config.cfg", changed + "; mine\r\n");
    const std::string back = Run();
    EXPECT_EQ(build.Read("play/Config.cfg"), changed + "; mine\r\n");
    EXPECT_NE(back.find("put back"), std::string::npos) << back;
    EXPECT_FALSE(std::filesystem::exists(build.File("play/.kept/Config.cfg")));
}

// `make run` after the player saved a mission in the editor over the shipped one, and made a mission
// of its own whose name a later build ships, and the data was built again: both of the player's
// missions stay, what the player did not touch is refreshed, the run says in one line what it kept
// (the shipped files of those names not copied), and a file the player deletes comes back as shipped.
TEST_F(RunGameScriptTest, AMissionSavedInPlaySurvivesTheNextRun) {
    const std::string quit = "INITENGINE 0\r\nBLOCK\r\nEXIT\r\n";
    dir.Write("Quit.cfg", quit);
    const std::string mission = "Scripts/DriveDemo.zrScript";
    const std::string made = "Scripts/Mine.zrScript";
    const std::string shipped = dir.Read(mission);
    ASSERT_NE(shipped, "") << "the demo data has no " << mission;
    ASSERT_FALSE(std::filesystem::exists(dir.File(made))) << "the demo data ships " << made;
    EXPECT_EQ(Run().find("kept"), std::string::npos) << "a first run keeps nothing";
    ASSERT_EQ(build.Read("play/" + mission), shipped);

    build.Write("play/" + mission, "the player's mission");
    build.Write("play/" + made, "the player's own mission");
    dir.Write(mission, shipped + "rebuilt");
    dir.Write(made, "a later build's mission of that name");
    dir.Write("Quit.cfg", "; rebuilt\r\n" + quit);
    const std::string said = Run();
    EXPECT_EQ(build.Read("play/" + mission), "the player's mission");
    EXPECT_EQ(build.Read("play/" + made), "the player's own mission");
    EXPECT_EQ(build.Read("play/Quit.cfg"), "; rebuilt\r\n" + quit) << "an untouched file is refreshed";
    std::vector<std::string> keptLines;
    for (const std::string& line : SplitOutputLines(said))
        if (line.find("kept") != std::string::npos) keptLines.push_back(line);
    ASSERT_EQ(keptLines.size(), 1u) << said;
    for (const std::string& name : {mission, made})
        EXPECT_NE(keptLines[0].find(name), std::string::npos) << keptLines[0];
    EXPECT_NE(keptLines[0].find("not copied"), std::string::npos) << keptLines[0];

    // Still the player's at the run after (not copied over, so they still differ from their record).
    Run();
    EXPECT_EQ(build.Read("play/" + mission), "the player's mission");
    EXPECT_EQ(build.Read("play/" + made), "the player's own mission");
    for (const std::string& name : {mission, made})
        ASSERT_EQ(std::remove(build.File("play/" + name).c_str()), 0);
    EXPECT_EQ(Run().find("kept"), std::string::npos);
    EXPECT_EQ(build.Read("play/" + mission), shipped + "rebuilt");
    EXPECT_EQ(build.Read("play/" + made), "a later build's mission of that name");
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
    ASSERT_TRUE(server.WaitForOutput("zrEngine [Build", kEventTimeout)) << server.Output();
    EXPECT_EQ(MappedLibraries(server.Pid(), kDesktopLibraries), std::vector<std::string>{});
    server.WriteInput("exit\n");
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
}
#endif

// Asked for its console window, the server loads the window's module and toolkit, and takes the
// terminal's place with it.
TEST_F(ZrGameTest, TheServersConsoleWindowIsLoadedWhenAskedFor) {
    dir.Write("WindowServer.cfg", "INITENGINE 0\r\nVAR ConsoleWindow 1\r\nBLOCK\r\nSLEEPTIME 0.01\r\n");
    ChildProcess server(ZRGAME_PATH, {"WindowServer.cfg"}, dir.Path(), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(server.Started());
    std::vector<std::string> mapped;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
    while (std::chrono::steady_clock::now() < end) {
        mapped = MappedLibraries(server.Pid(), {"libzr_qt_console", "libQt6Widgets"});
        if (mapped.size() == 2) break;
        server.WaitForOutput("(a line that never comes)", 0.05);
    }
    EXPECT_EQ(mapped.size(), 2u) << server.Output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
    EXPECT_EQ(server.Output().find("cannot be loaded"), std::string::npos) << server.Output();
}

// The words of a unit's command line: each in quotation marks, with \\ and \" inside, %% and $$
// for the characters systemd would expand.
std::vector<std::string> UnitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        const bool quoted = line[i] == '"';
        if (quoted) ++i;
        for (; i < line.size() && (quoted ? line[i] != '"' : line[i] != ' '); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            else if ((line[i] == '%' || line[i] == '$') && i + 1 < line.size() && line[i + 1] == line[i]) ++i;
            w += line[i];
        }
        if (quoted) ++i;
        words.push_back(w);
    }
    return words;
}

// The value of a unit's directive.
std::string UnitValue(const std::string& unit, const std::string& key) {
    for (const std::string& line : SplitOutputLines(unit))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return std::string();
}

std::string Unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
    }
    return out;
}

// The unit a run installs for this data folder, started by hand as systemd would start it: its
// command line in its working folder. It is the dedicated server on the demo data (it answers on
// its console), and SIGTERM stops it.
TEST_F(ZrGameTest, TheInstalledUnitStartsTheDedicatedServer) {
    TempDir units;
    const std::string unit = InstallTestUnit(units);
    ASSERT_NE(unit, "");
    const std::vector<std::string> words = UnitWords(UnitValue(unit, "ExecStart"));
    ASSERT_GE(words.size(), 2u) << unit;
    EXPECT_EQ(words[0], ZRGAME_PATH);
    const std::string folder = Unescaped(UnitValue(unit, "WorkingDirectory"));
    EXPECT_EQ(folder, dir.Path());

    ChildProcess server(words[0], std::vector<std::string>(words.begin() + 1, words.end()), folder);
    ASSERT_TRUE(server.Started());
    server.WriteInput("VER\n");
    ASSERT_TRUE(server.WaitForOutput("zrEngine [Build 3.5.250]", kEventTimeout)) << server.Output();
    StopWithSigterm(server);
    const std::string out = server.Output();
    EXPECT_NE(out.find("Service started"), std::string::npos) << out;
    EXPECT_NE(out.find("Shutting down..."), std::string::npos) << out;
    EXPECT_NE(out.find("Service stopped"), std::string::npos) << out;
    // The server's script ran: no window, no devices, so no shaders were looked for.
    EXPECT_EQ(out.find("Shader"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed executing"), std::string::npos) << out;
}

// The unit's server, started as systemd starts it (its command line as its user, its folder,
// STATE_DIRECTORY for StateDirectory=), writes its replays into that state folder, which is all a
// unit's user may write (a user systemd makes finds everything else read-only), and makes nothing
// in the data folder.
TEST_F(ZrGameTest, TheInstalledUnitsServerWritesItsReplaysWhereItsUserMay) {
    TempDir units, state;
    const std::string unit = InstallTestUnit(units);
    ASSERT_NE(unit, "");
    EXPECT_EQ(UnitValue(unit, "ReadWritePaths"), "") << "nothing else is writable to the unit's user\n" << unit;
    const std::string stateName = UnitValue(unit, "StateDirectory");
    ASSERT_EQ(stateName, "zrTestServer") << unit;
    // systemd makes /var/lib/<StateDirectory> for the unit's user and names it in STATE_DIRECTORY.
    const std::string stateFolder = state.File(stateName);
    ASSERT_EQ(mkdir(stateFolder.c_str(), 0700), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir.File("Replays"), ec);

    const std::vector<std::string> words = UnitWords(UnitValue(unit, "ExecStart"));
    ASSERT_GE(words.size(), 2u) << unit;
    ChildProcess server(words[0], std::vector<std::string>(words.begin() + 1, words.end()),
                        Unescaped(UnitValue(unit, "WorkingDirectory")), {"STATE_DIRECTORY=" + stateFolder});
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(server.WaitForOutput("replays are written to " + stateFolder + "/Replays", kEventTimeout))
        << server.Output();
    StopWithSigterm(server);
    EXPECT_TRUE(std::filesystem::is_directory(stateFolder + "/Replays")) << server.Output();
    EXPECT_FALSE(std::filesystem::exists(dir.File("Replays"))) << "the data folder is read-only to the service";
}

// The super-user installs the unit for a data folder the super-user owns inside a folder only the
// super-user may enter (a home folder of mode 0700, where a super-user's build puts its data). The
// unit's user, one systemd makes, could never enter it: INSTALLSERVICE refuses, says why and what
// to do, and writes no unit. Run by another user, the test plays the super-user in a user namespace
// of its own (unshare -r), where the files that user owns belong to the super-user.
TEST_F(ZrGameTest, AUnitForDataOnlyTheSuperUserMayEnterIsRefusedWithWhatToDo) {
    TempDir home, units;
    ASSERT_EQ(chmod(home.Path().c_str(), 0700), 0);
    const std::string data = home.File("zr");
    ASSERT_TRUE(std::filesystem::create_directory(data));
    ASSERT_EQ(chmod(data.c_str(), 0755), 0);
    home.Write("zr/Server.cfg", dir.Read("Server.cfg"));
    home.Write("zr/Install.cfg", "INITENGINE 0\r\nVAR ServiceName zrTestServer\r\nVAR ServiceUnitDir " + units.Path() +
                                     "\r\nBLOCK\r\nINSTALLSERVICE\r\nEXIT\r\n");
    const bool superUser = geteuid() == 0;
    ChildProcess install(superUser ? ZRGAME_PATH : "/usr/bin/unshare",
                         superUser ? std::vector<std::string>{"Install.cfg"}
                                   : std::vector<std::string>{"-r", "--", ZRGAME_PATH, "Install.cfg"},
                         data);
    ASSERT_TRUE(install.Started());
    install.CloseInput();
    EXPECT_EQ(install.Wait(kEventTimeout), 0) << install.Output();
    const std::string out = install.Output();
    const std::string homeFolder = std::filesystem::canonical(home.Path()).string();
    EXPECT_NE(out.find("Service failed installing: "), std::string::npos) << out;
    EXPECT_NE(out.find("the user systemd makes for the service (DynamicUser=yes) may not enter " + homeFolder +
                       " (owner root, mode 0700)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Put the program and the data folder where the service's user may read them"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Service installed"), std::string::npos) << out;
    EXPECT_EQ(units.Read("zrTestServer.service"), "") << "no unit was written";
}

// The server takes every open file its hard limit allows and says how many; below what a unit
// asks for, it says the hard limit holds it there.
TEST_F(ZrGameTest, TheServerSaysHowManyFilesItMayOpen) {
    ChildProcess server("/bin/sh", {"-c", "ulimit -Sn 1024 && ulimit -Hn 4096 && exec \"$0\" Server.cfg", ZRGAME_PATH},
                        dir.Path());
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(server.WaitForOutput("Server: at most 4096 open files, capped by the hard limit", kEventTimeout))
        << server.Output();
    StopWithSigterm(server);
}

TEST_F(ZrGameTest, AServiceWithoutItsScriptStopsWithALogLine) {
    TempDir empty;
    ChildProcess server(ZRGAME_PATH, {"Server.cfg", "Service=zrTestServer"}, empty.Path());
    ASSERT_TRUE(server.Started());
    server.CloseInput();
    EXPECT_EQ(server.Wait(kEventTimeout), kExitNoServiceScript) << server.Output();
    EXPECT_NE(server.Output().find("Service zrTestServer: its script Server.cfg is not in the data folder " +
                                   empty.Path() + "; the service stops"),
              std::string::npos)
        << server.Output();
    EXPECT_EQ(server.Output().find("Shutting down"), std::string::npos) << "no game was started";
}

}  // namespace
}  // namespace zr::test
