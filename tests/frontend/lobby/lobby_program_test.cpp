// The lobby between two running programs: each process runs the program on the demo data (headless,
// scripted clicks); the host is a forked process that tells the test what its lobby shows through a
// pipe, and ends when the test closes its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "app/program_hooks.h"
#include "core/base/format.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/lobby/lobby_menus.h"
#include "frontend/lobby/mp_lobby.h"
#include "game/session/session_records.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/profiles/profile_files.h"
#include "gui/console/gui_console.h"
#include "gui/menu/menu_item.h"
#include "net/client_socket.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/text_button.h"
#include "gui/widgets/text_field.h"
#include "net/server_socket.h"
#include "tests/frontend/lobby/lobby_program_support.h"
#include "tests/frontend/menus/page_driver.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/player_plan.h"
#include "tests/gui/program/program_harness.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// The test's scripted player: at each frame with no input pending, steps(stage, ...) may queue
// input and move to the next stage.
using LobbySteps = std::function<void(int stage, InputScript& input, GameMenu* menu, MpLobby* lobby, int* next)>;

// The program's front end with the lobby's menus and tick, starting on the main page with the
// settings given ("NAME value" lines).
std::string PrepareLobbyProgram(ProgramHarness& program, const std::vector<std::string>& settings,
                                bool shippedConfig = false) {
    program.registerFunctions = [&program] {
        SetFrontEndEngine(&program.engine);
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        StartProgramFrontEnd();
    };
    program.tickLobby = &LobbyTick;
    std::string script = "VAR VideoMode 800x600@32\r\nLANGUAGE English\r\n";
    // The shipped settings first (the copy's, with its own ports), then the test's.
    if (shippedConfig) script += "FILE Config.cfg\r\n";
    for (const std::string& s : settings) script += "VAR " + s + "\r\n";
    return script + "BLOCK\r\nCREATEMENU Main.zrMenu\r\nMENUENABLED 1\r\n";
}

// The button of the open page at the position (in its page), or null.
zrGameMenuItem* ItemAt(zrGameMenuItem* item, float x, float y) {
    std::vector<zrGameMenuItem*> children;
    item->GetChildren(children, false);
    for (zrGameMenuItem* c : children) {
        if (auto* b = dynamic_cast<zrButton*>(c); b && b->GetPos().x == x && b->GetPos().y == y) return c;
        if (zrGameMenuItem* found = ItemAt(c, x, y)) return found;
    }
    return nullptr;
}

// The host's process: runs its program, clicks the way the steps say and writes what its lobby
// shows to the pipe as lines ("hosting", "registered", "players N"), until the pipe from the test
// closes. Its log goes to the file at the end. Returns its exit code.
int RunHostProgram(const std::vector<std::string>& settings, const LobbySteps& steps,
                   const std::function<std::string(MpLobby&)>& report, HostPipes& pipes, bool shippedConfig) {
    int code = 0;
    {
        ProgramHarness program;
        const std::string script = PrepareLobbyProgram(program, settings, shippedConfig);
        InputScript input;
        int stage = 0;
        const Deadline deadline(2 * kEventTimeout);
        code = program.Run(script, [&](int) {
            GameMenu* menu = GetCurrentMenu();
            MpLobby* lobby = CurrentLobby();
            if (program.input) input.Step(*program.input);
            if (menu && !input.Busy()) steps(stage, input, menu, lobby, &stage);
            if (lobby && lobby->Hosting()) pipes.Say(report(*lobby));
            WaitOnLobby(lobby);
            return pipes.Open() && !deadline.Passed();
        });
        if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
        pipes.Keep(program.LogText());
    }
    return code == 0 ? 0 : 3;
}

// A host process running the lobby's program with the steps, saying what report gives.
class HostProcess : public LobbyHostProcess {
public:
    HostProcess(const std::vector<std::string>& settings, const LobbySteps& steps,
                const std::function<std::string(MpLobby&)>& report, bool shippedConfig = false)
        : LobbyHostProcess([settings, steps, report, shippedConfig](HostPipes& pipes) {
              return RunHostProgram(settings, steps, report, pipes, shippedConfig);
          }) {}
};

std::string MasterPath() {
    return std::string(ZRMASTER_PATH);
}

// The settings of a program meeting another on loopback's LAN: its lobby's port, the address its
// announcements go to and the test's game id.
std::vector<std::string> LanSettings(int32_t lobbyPort = FreeLocalPort()) {
    return {"LobbyPort " + std::to_string(lobbyPort), "BroadcastAddress 127.255.255.255", "GameID 7"};
}

// A host's steps from the main menu: Lobby, then on the Lobby page the button at x, y (Host an
// internet game, Host a LAN game).
LobbySteps HostFromTheLobbyPage(int x, int y) {
    return [x, y](int stage, InputScript& input, GameMenu* menu, MpLobby*, int* next) {
        if (stage == 0) {
            input.Click(kMainLobbyX, kMainLobbyY);
            *next = 1;
        } else if (stage == 1 && TopPageIs(menu, u"Lobby.zrMenu")) {
            input.Click(x, y);
            *next = 2;
        }
    };
}

// What a hosting lobby says: "hosting"; "registered" once the master server lists it; "players N"
// once another player has joined.
std::string HostingReport(MpLobby& lobby) {
    if (lobby.State().players.size() > 1) return "players " + std::to_string(lobby.State().players.size());
    return std::string(lobby.Registered() ? "registered" : "hosting");
}

// What a joining program saw: the row it picked on the internet page, the game page and the players
// of both lobbies.
struct JoinSeen {
    int code = -1;
    bool listed = false, onGamePage = false, hostSawTwo = false;
    size_t players = 0;
    WString rowName;
    std::string log;
};

// A second program joins the host from the internet page: Main, Lobby, Find an internet game, then
// a click on the row pick chooses among the lobby's hosts (-1: none yet); it waits for the game page
// with both players in both lobbies. With shippedConfig its settings follow the shipped Config.cfg.
JoinSeen JoinFromTheInternetPage(const std::vector<std::string>& settings, HostProcess& host,
                                 const std::function<int(const std::vector<MpHostEntry>&)>& pick,
                                 bool shippedConfig = false) {
    JoinSeen seen;
    ProgramHarness program;
    const std::string script = PrepareLobbyProgram(program, settings, shippedConfig);
    InputScript input;
    int stage = 0;
    const Deadline deadline;
    seen.code = program.Run(script, [&](int) {
        GameMenu* menu = GetCurrentMenu();
        if (program.input) input.Step(*program.input);
        MpLobby* lobby = CurrentLobby();
        if (menu && !input.Busy()) {
            if (stage == 0) {
                input.Click(kMainLobbyX, kMainLobbyY);
                stage = 1;
            } else if (stage == 1 && TopPageIs(menu, u"Lobby.zrMenu")) {
                input.Click(kFindLiveX, kFindLiveY);
                stage = 2;
            } else if (stage == 2 && TopPageIs(menu, u"Lobby_FindLive.zrMenu") && lobby) {
                const int row = pick(lobby->Hosts());
                if (row >= 0) {
                    seen.listed = true;
                    seen.rowName = lobby->Hosts()[static_cast<size_t>(row)].name;
                    input.Click(kFirstHostRowX, kFirstHostRowY + row * kHostRowPitch);
                    stage = 3;
                }
            } else if (stage == 3) {
                seen.onGamePage = TopPageIs(menu, u"MP_Game.zrMenu");
                seen.players = lobby ? lobby->State().players.size() : 0;
                seen.hostSawTwo = host.HasSaid("players 2");
                if (seen.onGamePage && seen.players == 2 && seen.hostSawTwo) return false;
            }
        }
        WaitOnLobby(lobby);
        return !deadline.Passed();
    });
    seen.log = program.LogText();
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
    return seen;
}

// The row of the internet page that the master server gave first, or -1. The page searches the LAN
// as well, and a host also announces itself there: its LAN row can come before the master server's
// answer.
int FirstInternetRow(const std::vector<MpHostEntry>& hosts) {
    const auto internet =
        std::find_if(hosts.begin(), hosts.end(), [](const MpHostEntry& h) { return !h.lan; });
    return internet == hosts.end() ? -1 : static_cast<int>(internet - hosts.begin());
}

// What every join from the internet page proves: the joiner ran and listed the row (notListed says
// what it missed), reached the game page with both players in its lobby and in the host's; then
// the host's program ends without error.
void ExpectJoinedThenEndTheHost(const JoinSeen& seen, HostProcess& host, const std::string& notListed) {
    EXPECT_EQ(seen.code, 0) << seen.log;
    EXPECT_TRUE(seen.listed) << notListed << "\n" << seen.log;
    EXPECT_TRUE(seen.onGamePage) << seen.log;
    EXPECT_EQ(seen.players, 2u) << seen.log;
    EXPECT_TRUE(seen.hostSawTwo) << "the host says " << host.Last();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

// Against the project's master server: A hosts an internet game, which registers with the master
// server (CH_OK); B's internet host list (its refresh) lists A's address, and a click on the row
// asks the master server to join (CC_OK), which connects B to A; both lobbies list both players.
// The lobby speaks https to the master server (its certificate checked against MasterServerCAFile).
TEST(LobbyProgramTest, AnInternetHostIsListedByTheMasterServerAndJoinedFromItsRow) {
    TempDir masterDir;
    std::string cert, key, error;
    ASSERT_TRUE(MakeLoopbackCertificate(masterDir, &cert, &key, &error)) << error;
    ChildProcess master(MasterPath(), {"--port", "0", "--cert", cert, "--key", key}, masterDir.Path());
    ASSERT_TRUE(master.WaitForOutput("zrmaster: listening on 127.0.0.1:", kEventTimeout)) << master.Output();
    const std::string& out = master.Output();
    const int masterPort = std::atoi(out.c_str() + out.find("127.0.0.1:") + 10);
    ASSERT_GT(masterPort, 0);
    const std::vector<std::string> settings = {
        "LobbyPort " + std::to_string(FreeLocalPort()), "BroadcastAddress 127.255.255.255",
        "LobbyMasterHost 127.0.0.1",                    "LobbyMasterPort " + std::to_string(masterPort),
        "MasterServerCAFile " + cert,                   "GameID 7"};
    HostProcess host(settings, HostFromTheLobbyPage(kHostLiveX, kHostLiveY), HostingReport);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says("registered")) << "the host's lobby never got CH_OK; it says " << host.Last() << "\n"
                                         << (host.Finish(), host.Log());

    // A also announces itself on the LAN; the row clicked is the internet one.
    const JoinSeen seen = JoinFromTheInternetPage(settings, host, FirstInternetRow);
    EXPECT_EQ(seen.rowName, u"127.0.0.1") << "an internet row is named by its address";
    ExpectJoinedThenEndTheHost(seen, host, "B's internet list stayed empty");
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(kEventTimeout), 0);
}

// The hosting steps of the README as a host runs them: the demo's online folder copied, the master
// started on its certificate (`zrmaster --cert online/cert.pem --key online/key.pem`), and the game on
// its shipped Config.cfg hosting an internet game from the Lobby page. The master lists it: the
// game's https, checked against the shipped Online\ca.pem, reaches the shipped master. A second
// program on the same shipped configuration then finds the game on its "Internet games" page and
// joins it by a click on its row: both lobbies list both players on the game page. What the test
// changes: the ports (the master's and the lobby's are ones the system picked, where the shipped
// 8080 and 34635 are a host's) and the LAN announcements (on loopback).
TEST(LobbyProgramTest, TheShippedMasterListsAGameTheShippedGameHosts) {
    TempDir copy;
    CopyRunData(copy.Path());
    const std::string online = copy.File("online");
    std::filesystem::copy(copy.File("Online"), online, std::filesystem::copy_options::recursive);
    ASSERT_NE(copy.Read("Config.cfg").find("VAR LobbyMasterHost localhost"), std::string::npos)
        << "the demo's game names no master server\n" << copy.Read("Config.cfg");
    const int masterPort = FreeLocalPort();
    ChildProcess master(MasterPath(),
                        {"--cert", online + "/cert.pem", "--key", online + "/key.pem", "--port", std::to_string(masterPort)},
                        copy.Path());
    ASSERT_TRUE(master.WaitForOutput("zrmaster: listening on 127.0.0.1:" + std::to_string(masterPort) + " (https)",
                                     kEventTimeout))
        << master.Output();
    const std::vector<std::string> settings = {"LobbyPort " + std::to_string(FreeLocalPort()),
                                               "BroadcastAddress 127.255.255.255",
                                               "LobbyMasterPort " + std::to_string(masterPort)};
    HostProcess host(settings, HostFromTheLobbyPage(kHostLiveX, kHostLiveY), HostingReport,
                     /*shippedConfig=*/true);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says("registered")) << "the master never listed the host; it says " << host.Last() << "\n"
                                         << (host.Finish(), host.Log());
    // The master's list, as any client asks for it (the demo's GameID is the default, 0).
    ChildProcess list("/usr/bin/curl",
                      {"-sS", "--cacert", online + "/ca.pem", "--data", "GameID=0",
                       "https://localhost:" + std::to_string(masterPort) + "/Game_GetHosts.php"},
                      copy.Path());
    EXPECT_EQ(list.Wait(kEventTimeout), 0) << list.Output();
    EXPECT_NE(list.Output().find("<GH_HOST "), std::string::npos) << list.Output();
    EXPECT_NE(list.Output().find("<GH_OK 1>"), std::string::npos) << list.Output();
    // The second program, pointed at the same master by the same shipped settings. Its page hears the
    // host on the LAN as well; the row clicked is the master's.
    const JoinSeen seen = JoinFromTheInternetPage(settings, host, FirstInternetRow, /*shippedConfig=*/true);
    ExpectJoinedThenEndTheHost(seen, host,
                               "the second program's internet list never showed the master's row");
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(kEventTimeout), 0);
}

// Without a master server the internet page still lists the hosts it hears on the LAN (it listens
// there too): a click on such a row joins that host straight at its address, as the LAN page's row
// does (the master server, which is not there, is not asked).
TEST(LobbyProgramTest, AHostHeardOnTheLanIsJoinedFromTheInternetPagesRow) {
    const std::vector<std::string> settings = LanSettings();
    HostProcess host(settings, HostFromTheLobbyPage(kHostLanX, kHostLanY), HostingReport);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says("hosting")) << (host.Finish(), host.Log());

    const JoinSeen seen = JoinFromTheInternetPage(settings, host, [](const std::vector<MpHostEntry>& hosts) {
        return !hosts.empty() && hosts.front().lan ? 0 : -1;
    });
    ExpectJoinedThenEndTheHost(seen, host, "the internet page heard no host on the LAN");
}

bool HasLine(MpLobby* lobby, WStringView line) {
    if (!lobby) return false;
    for (const WString& l : lobby->ChatLines())
        if (l == line) return true;
    return false;
}

// The player's name on the Lobby page, as typed: a click on the name field, the old name erased, the
// new one typed and Enter (at each frame with no input pending, until the lobby holds the name).
// Returns true once the name is the lobby's.
bool TypeLobbyName(int* stage, InputScript& input, GameMenu* menu, MpLobby* lobby, const std::u16string& name) {
    switch (*stage) {
        case 0:
            if (!TopPageIs(menu, u"Lobby.zrMenu")) break;
            input.Click(kNameFieldX, kNameFieldY);
            *stage = 1;
            break;
        case 1:
            input.Type(name, true);
            input.Key(kKeyEnter);
            *stage = 2;
            break;
        case 2:
            return lobby && lobby->State().playerName == name;
    }
    return false;
}

// A player's way in, in its stages 0 and 1 (at each frame with no input pending): from the main
// menu to the Lobby page, then its name typed there (TypeLobbyName, its own stage in nameStage).
// True once the name is the lobby's, in stage 1: the caller takes the player on from there.
bool EnterTheLobbyAs(const std::u16string& name, int* nameStage, int stage, int* next, InputScript& input,
                     GameMenu* menu, MpLobby* lobby) {
    if (stage == 0) {
        input.Click(kMainLobbyX, kMainLobbyY);
        *next = 1;
        return false;
    }
    return stage == 1 && TypeLobbyName(nameStage, input, menu, lobby, name);
}

// A chat line, as typed on the game page: a click on the chat line's caption, the text and Enter.
void TypeChat(InputScript& input, const std::u16string& line) {
    input.Click(kChatLineX, kChatLineY);
    input.Type(line);
    input.Key(kKeyEnter);
}

// Two programs on the LAN, each player typing its name on the Lobby page: A hosts; B's LAN host
// list shows A's row (its player's name) and B joins by clicking it; a chat line typed on either
// side reads "Name: line" on both; A's start button stays disabled until B clicks Ready, and no race
// starts meanwhile.
TEST(LobbyProgramTest, TwoProgramsMeetOnTheLanChatAndTheStartWaitsForReady) {
    const std::vector<std::string> settings = LanSettings();
    HostProcess host(
        settings,
        [nameStage = 0](int stage, InputScript& input, GameMenu* menu, MpLobby* lobby, int* next) mutable {
            switch (stage) {
                case 0:
                case 1:
                    if (!EnterTheLobbyAs(u"Anna", &nameStage, stage, next, input, menu, lobby)) break;
                    input.Click(kHostLanX, kHostLanY);
                    *next = 2;
                    break;
                case 2:
                    // B has joined; A says hello.
                    if (!TopPageIs(menu, u"MP_Game.zrMenu") || !lobby || lobby->State().players.size() != 2) break;
                    TypeChat(input, u"hi from Anna");
                    *next = 3;
                    break;
            }
        },
        [](MpLobby& lobby) {
            zrGameMenuItem* page = LoadMenu(u"MP_Game.zrMenu", true);
            zrGameMenuItem* start = page ? ItemAt(page, 0.0f, 440.0f) : nullptr;
            std::string state = "players " + std::to_string(lobby.State().players.size());
            for (const MpPlayerEntry& p : lobby.State().players) state += " " + ToUtf8(GetLobbyText(p.record.playerName));
            state += std::string(" start ") + (start && start->QueryEnabled() ? "on" : "off");
            state += std::string(" flag ") + (lobby.State().host.start || lobby.RaceRunning() ? "1" : "0");
            if (!lobby.ChatLines().empty()) state += " chat " + ToUtf8(lobby.ChatLines().back());
            return state;
        });
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says([&](const std::string& l) { return l.rfind("players 1 Anna start on flag 0", 0) == 0; }, 60))
        << "the typed name, and an empty list counts as all ready; it said\n"
        << host.Said() << "\n"
        << (host.Finish(), host.Log());

    ProgramHarness program;
    const std::string script = PrepareLobbyProgram(program, settings);
    InputScript input;
    int stage = 0, nameStage = 0;
    WString rowName, rowPlayer;
    bool joined = false, chatBoth = false, waited = false, enabled = false, neverStarted = true;
    const Deadline deadline;
    const int code = program.Run(script, [&](int) {
        GameMenu* menu = GetCurrentMenu();
        if (program.input) input.Step(*program.input);
        MpLobby* lobby = CurrentLobby();
        if (stage >= 4) neverStarted = neverStarted && !host.HasSaid([](const std::string& l) {
            return l.find("flag 1") != std::string::npos;
        });
        if (menu && !input.Busy()) {
            switch (stage) {
                case 0:
                case 1:
                    if (!EnterTheLobbyAs(u"Bert", &nameStage, stage, &stage, input, menu, lobby)) break;
                    input.Click(kFindLanX, kFindLanY);
                    stage = 2;
                    break;
                case 2:
                    if (!TopPageIs(menu, u"Lobby_Find.zrMenu") || !lobby || lobby->Hosts().empty()) break;
                    rowName = lobby->Hosts().front().name;
                    rowPlayer = lobby->Hosts().front().InfoText(0);
                    input.Click(kFirstHostRowX, kFirstHostRowY);
                    stage = 3;
                    break;
                case 3:
                    // Joined: both list both; B says hello once A has.
                    if (!TopPageIs(menu, u"MP_Game.zrMenu") || !lobby || lobby->State().players.size() != 2 ||
                        !HasLine(lobby, u"Anna: hi from Anna"))
                        break;
                    joined = true;
                    TypeChat(input, u"hello from Bert");
                    stage = 4;
                    break;
                case 4:
                    chatBoth = HasLine(lobby, u"Bert: hello from Bert") &&
                               host.HasSaid("players 2 Anna Bert start off flag 0 chat Bert: hello from Bert");
                    if (!chatBoth) break;
                    waited = true;
                    input.Click(kStartX, kStartY);  // B's start button reads Ready
                    stage = 5;
                    break;
                case 5:
                    enabled = host.HasSaid([&](const std::string& l) {
                        return l.rfind("players 2 Anna Bert start on", 0) == 0;
                    });
                    if (enabled) return false;
                    break;
            }
        }
        WaitOnLobby(lobby);
        return !deadline.Passed();
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(rowPlayer, u"Anna") << "the LAN row names the host's player";
    EXPECT_FALSE(rowName.empty());
    EXPECT_TRUE(joined) << "stage " << stage << "; the host says " << host.Last() << "\n" << program.LogText();
    EXPECT_TRUE(chatBoth) << "the host says " << host.Last();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(enabled) << "A's start never came on; the host says " << host.Last();
    EXPECT_TRUE(neverStarted) << "a race started while B was not ready";
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

// A host on the LAN whose player types its name first: Main, Lobby, the name, Host LAN game. It says
// "players N name..." (the lobby's list).
std::function<void(int, InputScript&, GameMenu*, MpLobby*, int*)> HostLanGameAs(const std::u16string& name) {
    return [name, nameStage = 0](int stage, InputScript& input, GameMenu* menu, MpLobby* lobby,
                                 int* next) mutable {
        if (EnterTheLobbyAs(name, &nameStage, stage, next, input, menu, lobby)) {
            input.Click(kHostLanX, kHostLanY);
            *next = 2;
        }
    };
}

std::string PlayerList(MpLobby& lobby) {
    std::string state = "players " + std::to_string(lobby.State().players.size());
    for (const MpPlayerEntry& p : lobby.State().players) state += " " + ToUtf8(GetLobbyText(p.record.playerName));
    return state;
}

// A joiner's program, on LAN settings of its own, that reaches a host by the console as its player
// does, in its stages 0 to 2: from the main menu to the Lobby page, its name typed there, the
// console opened, "CONNECT 127.0.0.1:<port>" typed with Enter and the console closed.
class ConsoleJoiner {
public:
    using Then = std::function<bool(int& stage, InputScript& input, GameMenu* menu, MpLobby* lobby,
                                    zrGUIConsole* console)>;

    ConsoleJoiner(int32_t hostPort, std::u16string name)
        : port_(hostPort), name_(std::move(name)), script_(PrepareLobbyProgram(program, LanSettings())) {}

    // Runs the program until then returns false or the time runs out: at each frame with no input
    // pending, the console's stages, then from stage 3 on then's. Returns the program's exit code.
    int Run(const Then& then) {
        const Deadline deadline;
        return program.Run(script_, [&](int) {
            GameMenu* menu = GetCurrentMenu();
            if (program.input) input_.Step(*program.input);
            MpLobby* lobby = CurrentLobby();
            auto* console = dynamic_cast<zrGUIConsole*>(program.engine.GetConsole());
            if (menu && console && !input_.Busy() && Connect(menu, lobby, console) &&
                !then(stage, input_, menu, lobby, console))
                return false;
            WaitOnLobby(lobby);
            return !deadline.Passed();
        });
    }

    // The line typed in the console.
    std::u16string Line() const { return u"CONNECT 127.0.0.1:" + WidenString(std::to_string(port_)); }

    ProgramHarness program;
    int stage = 0;
    // Whether the lobby searched for hosts, or listed any, by the time the name was its own (true
    // until then).
    bool searched = true;

private:
    // Whether the joiner is past the console's stages.
    bool Connect(GameMenu* menu, MpLobby* lobby, zrGUIConsole* console) {
        switch (stage) {
            case 0:
            case 1:
                if (!EnterTheLobbyAs(name_, &nameStage_, stage, &stage, input_, menu, lobby)) break;
                searched = lobby->Searching() || !lobby->Hosts().empty();
                input_.Key(kKeyTilde);
                stage = 2;
                break;
            case 2:
                if (console->GetConsoleFade() < 1.0f) break;
                input_.Type(Line());
                input_.Key(kKeyEnter);
                input_.Key(kKeyTilde);
                stage = 3;
                break;
        }
        return stage >= 3;
    }

    int32_t port_;
    std::u16string name_;
    std::string script_;
    InputScript input_;
    int nameStage_ = 0;
};

// CONNECT host:port typed in the console joins a host the way a row of the host list does: B, with
// no host list open, opens the console on the Lobby page, types the command with A's address and
// port and closes it; the game page opens and both lobbies list both players.
TEST(LobbyProgramTest, ConnectTypedInTheConsoleJoinsAHostInAnotherProgram) {
    const int32_t port = FreeLocalPort();
    HostProcess host(LanSettings(port), HostLanGameAs(u"Anna"), PlayerList);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says("players 1 Anna", 60)) << host.Said() << "\n" << (host.Finish(), host.Log());

    // B's own LobbyPort differs from A's: only the typed port can reach A.
    ConsoleJoiner joiner(port, u"Bert");
    bool listsBoth = false, hostListsBoth = false;
    std::vector<WString> consoleLines;
    const int code =
        joiner.Run([&](int&, InputScript&, GameMenu* menu, MpLobby* lobby, zrGUIConsole* console) {
            listsBoth = TopPageIs(menu, u"MP_Game.zrMenu") && lobby && lobby->Joined() &&
                        PlayerList(*lobby) == "players 2 Anna Bert";
            hostListsBoth = host.HasSaid("players 2 Anna Bert");
            if (!(listsBoth && hostListsBoth)) return true;
            consoleLines = console->GetLines().Lines();
            return false;
        });
    EXPECT_EQ(code, 0) << joiner.program.LogText();
    EXPECT_FALSE(joiner.searched) << "B joined through no host list";
    EXPECT_TRUE(listsBoth) << "stage " << joiner.stage << "\n" << joiner.program.LogText();
    EXPECT_TRUE(hostListsBoth) << "the host says " << host.Last();
    EXPECT_NE(std::find(consoleLines.begin(), consoleLines.end(), joiner.Line()), consoleLines.end())
        << "the console echoes the typed line";
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

// The texts of the open pages' text buttons.
std::vector<std::string> OpenTexts(GameMenu* menu) {
    std::vector<std::string> texts;
    std::vector<zrGameMenuItem*> items;
    for (Entity* e : menu->GetOpenItems()) CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
    for (zrGameMenuItem* item : items)
        if (auto* b = dynamic_cast<zrTextButton*>(item)) texts.push_back(ToUtf8(b->QueryText()));
    return texts;
}

// The files of the open pages, bottom first, each followed by a blank.
std::string OpenPageFiles(GameMenu* menu) {
    std::string text;
    for (Entity* e : menu->GetOpenItems())
        if (auto* d = dynamic_cast<zrDialog*>(e)) text += ToUtf8(d->GetSourceFile()) + " ";
    return text;
}

// The top open page is the page file (a page loaded for its link's values, as a message is, is no
// page of the cache).
bool TopFileIs(GameMenu* menu, const char16_t* page) {
    if (!menu || menu->GetOpenItems().empty()) return false;
    auto* d = dynamic_cast<zrDialog*>(menu->GetOpenItems().back());
    return d && WideEqualsNoCase(d->GetSourceFile(), WString(u"Menu\\") + page);
}

// A LAN joiner whose host quits: B joins A (CONNECT typed in the console), both list both players;
// A's program ends. B is back on the LAN host list with a message over it that says the host ended
// the game, and OK leaves it on the host list.
TEST(LobbyProgramTest, AJoinerWhoseHostQuitsIsBackOnTheHostListWithAMessage) {
    const int32_t port = FreeLocalPort();
    auto host = std::make_unique<HostProcess>(LanSettings(port), HostLanGameAs(u"Anna"), PlayerList);
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(host->Says("players 1 Anna", 60)) << host->Said() << "\n" << (host->Finish(), host->Log());

    ConsoleJoiner joiner(port, u"Bert");
    int hostCode = -2;
    std::vector<std::string> told;
    bool underIsHostList = false, afterOk = false;
    int framesAfterOk = 0;
    std::string pagesAfterOk;
    const int code = joiner.Run([&](int& stage, InputScript& input, GameMenu* menu, MpLobby* lobby,
                                    zrGUIConsole*) {
        switch (stage) {
            case 3:
                if (!(TopPageIs(menu, u"MP_Game.zrMenu") && lobby && lobby->Joined() &&
                      PlayerList(*lobby) == "players 2 Anna Bert" && host->HasSaid("players 2 Anna Bert")))
                    break;
                // The host's player quits: its program ends.
                hostCode = host->Finish();
                stage = 4;
                break;
            case 4: {
                if (!TopFileIs(menu, u"Error.zrMenu")) break;
                told = OpenTexts(menu);
                const OpenItemList& open = menu->GetOpenItems();
                underIsHostList =
                    open.size() >= 2 &&
                    open[open.size() - 2] == static_cast<Entity*>(LoadMenu(u"Lobby_Find.zrMenu", true));
                int okX = 0, okY = 0;
                if (!FindOpenButtonMiddle(u"OK", &okX, &okY)) break;
                input.Click(okX, okY);
                stage = 5;
                break;
            }
            case 5:
                afterOk = TopPageIs(menu, u"Lobby_Find.zrMenu") && lobby && lobby->Searching();
                if (afterOk) return false;
                // Long enough for the click to show; then what the screen shows instead.
                if (++framesAfterOk > 100) {
                    pagesAfterOk =
                        OpenPageFiles(menu) + (lobby && lobby->Searching() ? "searching" : "not searching");
                    return false;
                }
                break;
        }
        return true;
    });
    const std::string log = joiner.program.LogText();
    EXPECT_EQ(code, 0) << log;
    EXPECT_EQ(hostCode, 0) << host->Log();
    EXPECT_GE(joiner.stage, 4) << "stage " << joiner.stage << "\n" << log;
    EXPECT_NE(std::find(told.begin(), told.end(), "The host has ended the game."), told.end())
        << "the message page says what happened" << log;
    EXPECT_TRUE(underIsHostList) << "the host list is under the message";
    EXPECT_TRUE(afterOk) << "OK leaves the player on the host list: " << pagesAfterOk << "\n" << log;
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
}

// A player hosts a LAN game and leaves it: Leave returns to the Lobby page (the game page goes, the
// game ends) and Back from there to the main menu, alone on the screen. Once by clicks, once by
// Escape on each page.
TEST(LobbyProgramTest, HostLeaveAndBackReachTheMainMenuByClicksAndByEscape) {
    ProgramHarness program;
    const std::string script = PrepareLobbyProgram(program, {"LobbyPort " + std::to_string(FreeLocalPort())});
    InputScript input;
    int stage = 0, round = 0;
    std::vector<std::string> seen;
    std::string failure;
    const Deadline deadline;
    const int code = program.Run(script, [&](int) {
        GameMenu* menu = GetCurrentMenu();
        if (program.input) input.Step(*program.input);
        MpLobby* lobby = CurrentLobby();
        if (menu && lobby && !input.Busy()) {
            // The page's way back: its button, or Escape in the second round.
            auto goBack = [&](int x, int y) {
                if (round == 1)
                    input.Key(kKeyEscape);
                else
                    input.Click(x, y);
            };
            switch (stage) {
                case 0:  // the main menu: Lobby
                    if (!TopPageIs(menu, u"Main.zrMenu")) break;
                    input.Click(kMainLobbyX, kMainLobbyY);
                    stage = 1;
                    break;
                case 1:  // Host a LAN game
                    if (!TopPageIs(menu, u"Lobby.zrMenu")) break;
                    input.Click(kHostLanX, kHostLanY);
                    stage = 2;
                    break;
                case 2:  // hosting, on the game page: Leave
                    if (!TopPageIs(menu, u"MP_Game.zrMenu") || !lobby->Hosting()) break;
                    goBack(kLeaveX, kLeaveY);
                    stage = 3;
                    break;
                case 3:  // the Lobby page again, the game over: Back
                    if (!TopPageIs(menu, u"Lobby.zrMenu")) break;
                    seen.push_back("left: " + OpenPageFiles(menu) + (lobby->Hosting() ? "hosting" : "idle"));
                    goBack(kLobbyBackX, kLobbyBackY);
                    stage = 4;
                    break;
                case 4:
                    if (!TopPageIs(menu, u"Main.zrMenu")) break;
                    seen.push_back("back: " + OpenPageFiles(menu));
                    if (++round == 2) return false;
                    stage = 0;
                    break;
            }
        }
        WaitOnLobby(lobby);
        if (deadline.Passed()) {
            failure = "stage " + std::to_string(stage) + " of round " + std::to_string(round) + ": " +
                      OpenPageFiles(menu);
            return false;
        }
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(failure, "") << program.LogText();
    const std::string left = "left: Menu\\Main.zrMenu Menu\\Lobby.zrMenu idle";
    const std::string back = "back: Menu\\Main.zrMenu ";
    EXPECT_EQ(seen, (std::vector<std::string>{left, back, left, back})) << program.LogText();
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
}

// Lobby_Garage at 800x600, and MP_Game's garage button.
constexpr int kGarageX = 330, kGarageY = 512;          // MP_Game: Garage
constexpr int kSecondSkinX = 290, kSecondSkinY = 134;  // Lobby_Garage: the second skin
constexpr int kCarRulesX = 200, kCarRulesY = 467;      // Lobby_Garage: the car rules' closed box
constexpr int kAutoGearX = 420, kAutoGearY = 492;      // Lobby_Garage: Gears: automatic / manual
constexpr int kDoneX = 80, kDoneY = 533;               // Lobby_Garage: Done

// Under the host's car rule 2 a player races the host's car and setup with its own skin: A hosts,
// turns the car rules to "The host's car and setup" with the wheel and switches its gears to manual
// in its garage; B joins, finds the tuning and the rules off in its garage (its own choice takes A's
// setup) and picks its second skin there. A's list shows B's skin; B's race gives B A's car and A's
// setup, with B's skin.
TEST(LobbyProgramTest, UnderCarRuleTwoThePlayerTakesTheHostsCarAndSetupAcrossPrograms) {
    const std::vector<std::string> settings = LanSettings();
    HostProcess host(
        settings,
        [](int stage, InputScript& input, GameMenu* menu, MpLobby* lobby, int* next) {
            MpCarEntry* car = lobby ? lobby->State().SelectedCar() : nullptr;
            switch (stage) {
                case 0:
                    input.Click(kMainLobbyX, kMainLobbyY);
                    *next = 1;
                    break;
                case 1:
                    if (!TopPageIs(menu, u"Lobby.zrMenu")) break;
                    input.Click(kHostLanX, kHostLanY);
                    *next = 2;
                    break;
                case 2:
                    if (!TopPageIs(menu, u"MP_Game.zrMenu") || !lobby || !lobby->Hosting()) break;
                    input.Click(kGarageX, kGarageY);
                    *next = 3;
                    break;
                case 3:
                    if (!TopPageIs(menu, u"Lobby_Garage.zrMenu")) break;
                    input.Do([](ScriptedInputDevice& in) { in.SetCursorPosition(kCarRulesX, kCarRulesY); });
                    for (int i = 0; i < 2; ++i)
                        input.Do([](ScriptedInputDevice& in) { in.QueueMouseMotion(0.0f, 0.0f, 1.0f); });
                    *next = 4;
                    break;
                case 4:
                    if (lobby->State().host.carRestriction != 2 || !car) break;
                    input.Click(kAutoGearX, kAutoGearY);
                    *next = 5;
                    break;
                case 5:
                    if (!car || car->setup.manualGears != 1) break;
                    input.Click(kDoneX, kDoneY);
                    *next = 6;
                    break;
            }
        },
        [](MpLobby& lobby) {
            const MpLobbyState& s = lobby.State();
            std::string state = "players " + std::to_string(s.players.size()) + " rule " +
                                std::to_string(s.host.carRestriction) + " manual " +
                                std::to_string(static_cast<int>(s.host.setup.manualGears));
            if (s.players.size() > 1) state += " skin " + std::to_string(s.players[1].record.setup.skin);
            return state;
        });
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Says("players 1 rule 2 manual 1", 60)) << host.Said() << "\n" << (host.Finish(), host.Log());

    ProgramHarness program;
    const std::string script = PrepareLobbyProgram(program, settings);
    InputScript input;
    int stage = 0;
    bool rulesItemsOff = false, hostSawSkin = false;
    std::vector<ParticipantRecord> drivers;
    uint8_t ownManual = 9;
    const Deadline deadline;
    const int code = program.Run(script, [&](int) {
        GameMenu* menu = GetCurrentMenu();
        if (program.input) input.Step(*program.input);
        MpLobby* lobby = CurrentLobby();
        MpCarEntry* car = lobby ? lobby->State().SelectedCar() : nullptr;
        if (menu && lobby && !input.Busy()) {
            switch (stage) {
                case 0:
                    input.Click(kMainLobbyX, kMainLobbyY);
                    stage = 1;
                    break;
                case 1:
                    if (!TopPageIs(menu, u"Lobby.zrMenu")) break;
                    input.Click(kFindLanX, kFindLanY);
                    stage = 2;
                    break;
                case 2:
                    if (!TopPageIs(menu, u"Lobby_Find.zrMenu") || lobby->Hosts().empty()) break;
                    input.Click(kFirstHostRowX, kFirstHostRowY);
                    stage = 3;
                    break;
                case 3:
                    if (!TopPageIs(menu, u"MP_Game.zrMenu") || lobby->State().players.size() != 2 ||
                        lobby->State().host.carRestriction != 2)
                        break;
                    input.Click(kGarageX, kGarageY);
                    stage = 4;
                    break;
                case 4: {
                    if (!TopPageIs(menu, u"Lobby_Garage.zrMenu")) break;
                    auto* gears = dynamic_cast<zrButton*>(FindItem(u"LobbyAutoGear"));
                    auto* rules = dynamic_cast<zrListBox*>(FindItem(u"LobbyCarRules"));
                    rulesItemsOff = gears && !gears->QueryEnabled() && rules && !rules->Head().QueryEnabled();
                    input.Click(kSecondSkinX, kSecondSkinY);
                    stage = 5;
                    break;
                }
                case 5:
                    if (!car || car->setup.skin != 1) break;
                    input.Click(kDoneX, kDoneY);
                    stage = 6;
                    break;
                case 6:
                    if (!TopPageIs(menu, u"MP_Game.zrMenu") || lobby->State().host.setup.manualGears != 1) break;
                    hostSawSkin = host.HasSaid("players 2 rule 2 manual 1 skin 1");
                    if (!hostSawSkin) break;
                    drivers = LobbyRaceParticipants(*lobby);
                    // B's own list has B's skin once the host's update of it has come back.
                    if (drivers.size() == 2 && drivers[1].carSetup.skin != 1) break;
                    ownManual = car ? car->setup.manualGears : 9;
                    return false;
            }
        }
        WaitOnLobby(lobby);
        return !deadline.Passed();
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_TRUE(rulesItemsOff) << "B's tuning and car rules are off under rule 2";
    EXPECT_TRUE(hostSawSkin) << "A's list shows B's skin; the host says " << host.Last();
    ASSERT_EQ(drivers.size(), 2u) << "stage " << stage << "\n" << program.LogText();
    EXPECT_EQ(drivers[1].carName, drivers[0].carName) << "the host's car";
    EXPECT_EQ(drivers[1].carSetup.manualGears, 1) << "the host's setup";
    EXPECT_EQ(ownManual, 1) << "the rule binds B's own choice too";
    EXPECT_EQ(drivers[1].carSetup.skin, 1) << "B's own skin";
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

}  // namespace
}  // namespace zr::test
