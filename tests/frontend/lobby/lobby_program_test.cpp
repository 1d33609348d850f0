// The lobby between two running programs: each process runs the program on the demo data (headless,
// scripted clicks); the host is a forked process that tells the test what its lobby shows through a
// pipe, and ends when the test closes its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "core/base/format.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/profiles/profile_files.h"
#include "gui/menu/menu_item.h"
#include "net/client_socket.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "net/server_socket.h"
#include "tests/gui/program/program_harness.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Screen points of the demo pages at 800x600.
constexpr int kMainLobbyX = 100, kMainLobbyY = 462;          // Main: Lobby
constexpr int kHostLiveX = 300, kHostLiveY = 285;            // Lobby: Host an internet game
constexpr int kFindLiveX = 300, kFindLiveY = 375;            // Lobby: Find an internet game
constexpr int kFirstHostRowX = 200, kFirstHostRowY = 183;    // Lobby_FindLive: the first host's row

// Clicks at screen points, one after the other: the cursor moves, the button goes down, then up,
// a frame each.
class Clicks {
public:
    void At(int x, int y) { queue_.push_back({x, y}); }
    bool Busy() const { return !queue_.empty() || phase_ != 0; }
    void Step(ScriptedInputDevice& in) {
        if (phase_ == 0) {
            if (queue_.empty()) return;
            in.SetCursorPosition(queue_.front().first, queue_.front().second);
            queue_.pop_front();
            phase_ = 1;
        } else if (phase_ == 1) {
            in.Press(255);
            phase_ = 2;
        } else {
            in.Release(255);
            phase_ = 0;
        }
    }

private:
    std::deque<std::pair<int, int>> queue_;
    int phase_ = 0;
};

// The program's front end with the lobby's menus and tick, starting on the main page with the
// settings given ("NAME value" lines).
std::string PrepareLobbyProgram(ProgramHarness& program, const std::vector<std::string>& settings) {
    program.registerFunctions = [&program] {
        SetFrontEndEngine(&program.engine);
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        InitFrontEnd();
    };
    program.tickLobby = &LobbyTick;
    std::string script = "VAR VideoMode 800x600@32\r\nLANGUAGE English\r\n";
    for (const std::string& s : settings) script += "VAR " + s + "\r\n";
    return script + "BLOCK\r\nCREATEMENU Main.zrMenu\r\nMENUENABLED 1\r\n";
}

bool TopPageIs(GameMenu* menu, const char16_t* page) {
    return menu && !menu->GetOpenItems().empty() &&
           menu->GetOpenItems().back() == static_cast<Entity*>(LoadMenu(page, true));
}

// Waits on the lobby's sockets a little, so that a process waiting for its peer does not spin.
void WaitOnLobby(MpLobby* lobby) {
    if (!lobby) return;
    if (ServerSocket* s = lobby->GetServerSocket())
        s->WaitForData(2);
    else if (lobby->Joined() || lobby->Searching())
        lobby->GetClientSocket()->WaitForData(2);
}

// The host's process: runs its program, clicks the way the steps say and writes what its lobby
// shows to the pipe as lines ("hosting", "registered", "players N"), until the pipe from the test
// closes. Its log goes to the file at the end.
[[noreturn]] void RunHostProcess(const std::vector<std::string>& settings,
                                 const std::function<void(int stage, Clicks& clicks, GameMenu* menu, int* next)>& steps,
                                 int fromTest, int toTest, const std::string& logFile) {
    int code = 0;
    {
        ProgramHarness program;
        const std::string script = PrepareLobbyProgram(program, settings);
        Clicks clicks;
        int stage = 0;
        std::string said;
        bool pipeOpen = true;
        auto say = [&](const std::string& line) {
            if (line == said) return;
            said = line;
            const std::string l = line + "\n";
            pipeOpen = write(toTest, l.data(), l.size()) == static_cast<ssize_t>(l.size());
        };
        code = program.Run(script, [&](int frame) {
            GameMenu* menu = GetCurrentMenu();
            if (program.input) clicks.Step(*program.input);
            if (menu && !clicks.Busy()) steps(stage, clicks, menu, &stage);
            MpLobby* lobby = CurrentLobby();
            if (lobby && lobby->Hosting()) {
                std::string state = lobby->Registered() ? "registered" : "hosting";
                if (lobby->State().players.size() > 1) state = "players " + std::to_string(lobby->State().players.size());
                say(state);
            }
            WaitOnLobby(lobby);
            pollfd q{fromTest, POLLIN, 0};
            if (poll(&q, 1, 0) > 0) {
                char c = 0;
                if (read(fromTest, &c, 1) <= 0) return false;
            }
            return pipeOpen && frame < 30000;
        });
        if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
        std::ofstream(logFile) << program.LogText();
    }
    _exit(code == 0 ? 0 : 3);
}

// A host process and its pipes, for one test.
class HostProcess {
public:
    HostProcess(const std::vector<std::string>& settings,
                const std::function<void(int stage, Clicks& clicks, GameMenu* menu, int* next)>& steps) {
        int toHost[2], fromHost[2];
        if (pipe(toHost) != 0 || pipe(fromHost) != 0) return;
        logFile_ = logDir_.Path() + "/host.log";
        pid_ = fork();
        if (pid_ == 0) {
            close(toHost[1]);
            close(fromHost[0]);
            RunHostProcess(settings, steps, toHost[0], fromHost[1], logFile_);
        }
        close(toHost[0]);
        close(fromHost[1]);
        toHost_ = toHost[1];
        fromHost_ = fromHost[0];
    }
    ~HostProcess() { Finish(); }
    bool Started() const { return pid_ > 0; }
    // Reads the host's lines until it says the line (false when it ends or goes quiet first).
    bool Says(const std::string& line, double seconds = kEventTimeout) {
        while (last_ != line)
            if (!ReadPipeLine(fromHost_, &last_, static_cast<int>(seconds * 1000))) return false;
        return true;
    }
    // The same without waiting: reads what has come.
    bool SaidNow(const std::string& line) {
        for (;;) {
            if (last_ == line) return true;
            pollfd q{fromHost_, POLLIN, 0};
            if (poll(&q, 1, 0) <= 0) return false;
            if (!ReadPipeLine(fromHost_, &last_, 1000)) return false;
        }
    }
    const std::string& Last() const { return last_; }
    // Closes the pipe to the host and waits for its exit; its exit code (-1 when it did not end).
    int Finish() {
        if (pid_ <= 0) return exit_;
        close(toHost_);
        int status = 0;
        exit_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        close(fromHost_);
        pid_ = -1;
        return exit_;
    }
    std::string Log() const {
        std::ifstream in(logFile_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir logDir_;
    std::string logFile_;
    pid_t pid_ = -1;
    int toHost_ = -1, fromHost_ = -1;
    std::string last_;
    int exit_ = -1;
};

std::string MasterPath() {
    return std::string(ZRMASTER_PATH);
}

// Against the project's master server: A hosts an internet game, which registers with the master
// server (CH_OK); B's internet host list (its refresh) lists A's address, and a click on the row
// asks the master server to join (CC_OK), which connects B to A; both lobbies list both players.
TEST(LobbyProgramTest, AnInternetHostIsListedByTheMasterServerAndJoinedFromItsRow) {
    TempDir masterDir;
    ChildProcess master(MasterPath(), {"--port", "0"}, masterDir.Path());
    ASSERT_TRUE(master.WaitForOutput("zrmaster: listening on 127.0.0.1:", kEventTimeout)) << master.Output();
    const std::string& out = master.Output();
    const int masterPort = std::atoi(out.c_str() + out.find("127.0.0.1:") + 10);
    ASSERT_GT(masterPort, 0);
    const std::vector<std::string> settings = {
        "LobbyPort " + std::to_string(FreeLocalPort()), "BroadcastAddress 127.255.255.255",
        "LobbyMasterHost 127.0.0.1",                    "LobbyMasterPort " + std::to_string(masterPort),
        "GameID 7"};
    HostProcess host(settings, [](int stage, Clicks& clicks, GameMenu* menu, int* next) {
        if (stage == 0) {
            clicks.At(kMainLobbyX, kMainLobbyY);
            *next = 1;
        } else if (stage == 1 && TopPageIs(menu, u"Lobby.zrMenu")) {
            clicks.At(kHostLiveX, kHostLiveY);
            *next = 2;
        }
    });
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says("registered")) << "the host's lobby never got CH_OK; it says " << host.Last() << "\n"
                                         << (host.Finish(), host.Log());

    ProgramHarness program;
    const std::string script = PrepareLobbyProgram(program, settings);
    Clicks clicks;
    int stage = 0;
    bool listed = false, onGamePage = false, hostSawTwo = false;
    size_t players = 0;
    WString rowName;
    const int code = program.Run(script, [&](int frame) {
        GameMenu* menu = GetCurrentMenu();
        if (program.input) clicks.Step(*program.input);
        MpLobby* lobby = CurrentLobby();
        if (menu && !clicks.Busy()) {
            if (stage == 0) {
                clicks.At(kMainLobbyX, kMainLobbyY);
                stage = 1;
            } else if (stage == 1 && TopPageIs(menu, u"Lobby.zrMenu")) {
                clicks.At(kFindLiveX, kFindLiveY);
                stage = 2;
            } else if (stage == 2 && TopPageIs(menu, u"Lobby_FindLive.zrMenu") && lobby && !lobby->Hosts().empty()) {
                listed = true;
                rowName = lobby->Hosts().front().name;
                clicks.At(kFirstHostRowX, kFirstHostRowY);
                stage = 3;
            } else if (stage == 3) {
                onGamePage = TopPageIs(menu, u"MP_Game.zrMenu");
                players = lobby ? lobby->State().players.size() : 0;
                hostSawTwo = hostSawTwo || host.SaidNow("players 2");
                if (onGamePage && players == 2 && hostSawTwo) return false;
            }
        }
        WaitOnLobby(lobby);
        return frame < 20000;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_TRUE(listed) << "B's internet list stayed empty\n" << program.LogText();
    EXPECT_EQ(rowName, u"127.0.0.1") << "an internet row is named by its address";
    EXPECT_TRUE(onGamePage) << program.LogText();
    EXPECT_EQ(players, 2u) << program.LogText();
    EXPECT_TRUE(hostSawTwo) << "the host says " << host.Last();
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(kEventTimeout), 0);
}

}  // namespace
}  // namespace zr::test
