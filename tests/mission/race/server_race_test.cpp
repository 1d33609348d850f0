// Three players race on the dedicated server.
//
// The server runs in this process as the program runs it (RunApplication, INITENGINE 0, ThreadCount
// 2, ListenPort 0, PUSHMLP zrServerMLP); the test's service link orders game 7 (three places of
// one join token, Scripts\Demo\MP_0.zrScript) and its start, and acknowledges the results it is given.
// Three forked clients are the program's own path (the launcher's online join of game 7 with the
// token, no devices), each with a race driver for hands, its frames keeping pace with the real
// clock as the program's do (a late frame is a longer one). Each gets the confirmation and three
// add-player messages and sees at most 229 before the server's 255; each races until every car has
// finished or the server has entered the results, and hears the game's goodbye. All three end
// with the same decisions: which cars finished, their places, laps and crossing times. The race
// closes 30 s after the first finish, so on a slow machine a car may still be out then: every
// client sees it unfinished, and the server logged that it closed the race with that many
// finished. The link gets three result rows; the server's replay of the game then plays back on a
// program of its own to the same decisions, bit for bit.
//
// The same race again while zrloadtest --hostile floods the listening socket twice (2,000 connects
// each from 127.0.0.2, half closed at once, half sending a bad length, an unlisted id, a wrong size,
// a create-game message or random bytes): the race ends the same way, the refusals are logged within the rate,
// the server's open files are back to their count before, and the second flood grows the process's
// heap (what it allocated and still holds) by less than 1 MiB.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "actors/drivers/human_driver.h"
#include "core/base/text_tree.h"
#include "game/game_root.h"
#include "game/replay/replay_player.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "net/client_socket.h"
#include "tests/mission/race/child_pipe.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/mission/race/server_program.h"

namespace zr::test {
namespace {

using Clock = std::chrono::steady_clock;

void PutWords(int fd, const std::vector<int32_t>& words) {
    const int32_t n = static_cast<int32_t>(words.size());
    (void)!write(fd, &n, sizeof n);
    if (n > 0) (void)!write(fd, words.data(), sizeof(int32_t) * words.size());
}

bool ReadWords(int fd, std::vector<int32_t>* words, int timeoutMs) {
    int32_t n = 0;
    if (!ReadAll(fd, &n, sizeof n, timeoutMs) || n < 0 || n > 100000) return false;
    words->resize(static_cast<size_t>(n));
    return n == 0 || ReadAll(fd, words->data(), sizeof(int32_t) * words->size(), timeoutMs);
}

// What the server decided of the standings and told every client, as words per entry: whether the
// car finished, its finishing place (-1: still out), laps, and its crossing times (as their bits).
// The place of a car still out is each program's own live estimate, and is left out.
std::vector<int32_t> StandingsWords(const RaceStandings& standings) {
    std::vector<int32_t> w;
    for (const StandingsEntry& e : standings.Entries()) {
        w.push_back(e.finished);
        w.push_back(e.finished ? e.place : -1);
        w.push_back(e.laps);
        w.push_back(static_cast<int32_t>(e.crossings.size()));
        for (float t : e.crossings) {
            int32_t bits;
            std::memcpy(&bits, &t, 4);
            w.push_back(bits);
        }
    }
    return w;
}

// One client, in its own process: joins, races in real time, reports. Words: joined facts
// (participants, client id, highest progress before 255, server ready), the cars it saw finish,
// whether the server had entered the results by then, whether the server said goodbye, then the
// standings' decisions once the connection has ended (all the server sent is in). Each wait ends
// at its event, at the deadline, or when the connection has ended (the server's goodbye or a drop:
// nothing more can come), so that a client whose server has gone reports at once.
int RunClient(const std::string& folder, int portPipe, int out) {
    int32_t port = 0;
    if (!ReadAll(portPipe, &port, sizeof port, 120000)) return 2;
    ConfigStore().Set(u"ConnectIP", u"127.0.0.1");
    ConfigStore().Set(u"ConnectPort", FormatString("%d", port));
    ConfigStore().Set(u"GameID", u"7");
    RaceProgram program(folder);
    // A player reaches a dedicated server's game with the join token the service gave it (a join
    // without one, as JOINMPGAME sends, opens no place).
    program.session->GetLauncher().JoinOnlineGame(u"Scripts\\Demo\\MP_0.zrScript", 7, TestServiceLink::kJoinToken);
    zrGameRoot* root = program.Root();
    if (!root || !program.Game() || !root->GetClientSocket()) return 3;
    const int32_t clientId = root->GetClientSocket()->GetClientId();
    std::vector<int32_t> facts = {static_cast<int32_t>(root->participants.size()), clientId,
                                  root->highestServerProgress, root->serverReady == 1.0f ? 1 : 0};
    zrFinish* finish = program.First<zrFinish>();
    zrRushStart* start = program.First<zrRushStart>();
    if (!finish || !start) return 4;
    // Frames in real time, as the program's clock makes them: 0.02 s, or the time since the last
    // frame when the machine is late (a networked game takes its frame time whole), so that the
    // car drives at the server's pace however slow the process runs; an early frame waits (on the
    // socket) until its time has come.
    const Clock::time_point begin = Clock::now();
    double played = 0.0;
    auto step = [&] {
        const double late = std::chrono::duration<double>(Clock::now() - begin).count() - played;
        program.frameSeconds = std::max(0.02, late);
        played += program.frameSeconds;
        program.Frame();
        const Clock::time_point due =
            begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(played));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0) break;
            ClientSocket* socket = root->GetClientSocket();
            if (!socket || !socket->IsConnected()) break;
            socket->WaitForData(static_cast<int>(left));
        }
    };
    const Clock::time_point deadline = begin + std::chrono::seconds(kRaceClientSeconds);
    auto connected = [&] {
        ClientSocket* socket = root->GetClientSocket();
        return socket && socket->IsConnected();
    };
    while ((start->createdDrivers.size() < 3 || start->Countdown() > 0.0f) && connected() && Clock::now() < deadline)
        step();
    if (start->createdDrivers.size() != 3) return 5;
    auto* car = program.Car(root->localPlayerCarId);
    if (!car || !dynamic_cast<zrHumanDriver*>(car->GetDriver())) return 6;
    PlayerHands::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race));
    // The race ends for a client when every car has finished or when the server entered the results
    // (it closes the race 30 s after the first finish, with cars still out or not).
    while (finish->Standings().finishedCount < 3 && !finish->Standings().resultsEntered && connected() &&
           Clock::now() < deadline)
        step();
    const int32_t finished = finish->Standings().finishedCount;
    const bool entered = finish->Standings().resultsEntered;
    // The server acknowledges the results and ends the game: its goodbye closes the connection.
    while (connected() && Clock::now() < deadline)
        step();
    facts.push_back(finished);
    facts.push_back(entered ? 1 : 0);
    facts.push_back(connected() ? 0 : 1);
    PutWords(out, facts);
    PutWords(out, StandingsWords(finish->Standings()));
    return 0;
}

// Where a client leaves its log.
std::string ClientLogFile(const std::string& folder, ptrdiff_t client) {
    return folder + "/client" + std::to_string(client) + ".log";
}

extern "C" char** environ;

// The process's open files and the heap it holds.
size_t OpenFileCount() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// The bytes the program holds on the heap: what it allocated and has not freed. Neither the pages
// the allocator keeps for later nor (under AddressSanitizer) the freed blocks it holds back count.
// Under a sanitizer the runtime's own allocator serves every block, so the C library's figures
// stay near zero: the runtime's count is asked instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR_SANITIZER_HEAP 1
#endif
#ifdef ZR_SANITIZER_HEAP
// The sanitizer runtime's count of the bytes allocated and not yet freed (its quarantine not
// included).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
int64_t HeldBytes() {
#ifdef ZR_SANITIZER_HEAP
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
#endif
}

// zrloadtest's hostile flood against the port; its pid.
pid_t StartFlood(int32_t port) {
    const std::string portText = std::to_string(port);
    std::vector<std::string> args = {ZRLOADTEST_PATH, "--port", portText, "--games", "0", "--hostile",
                                     "--connects", "2000", "--seconds", "120", "--from", "127.0.0.2"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

class ServerRaceTest : public testing::Test {
protected:
    ServerRaceTest() { CopyRunData(dir.Path()); }
    void RunRace(bool hostile);
    TempDir dir;
    LogCapture log{3};
};

TEST_F(ServerRaceTest, ThreeClientsRaceOnTheDedicatedServerAndAgree) {
    RunRace(false);
}

TEST_F(ServerRaceTest, TheRaceEndsTheSameWhileHostileConnectionsFloodTheServer) {
    RunRace(true);
}

void ServerRaceTest::RunRace(bool hostile) {
    constexpr int kClients = 3;
    struct Child {
        pid_t pid = -1;
        int port = -1;  // write end
        int out = -1;   // read end
    };
    std::vector<Child> children(kClients);
    signal(SIGPIPE, SIG_IGN);
    // The clients are forked before the server makes its threads.
    for (Child& c : children) {
        int portPipe[2], outPipe[2];
        ASSERT_EQ(pipe(portPipe), 0);
        ASSERT_EQ(pipe(outPipe), 0);
        c.pid = fork();
        ASSERT_GE(c.pid, 0);
        if (c.pid == 0) {
            close(portPipe[1]);
            close(outPipe[0]);
            const int code = RunClient(dir.Path(), portPipe[0], outPipe[1]);
            close(outPipe[1]);
            // The client's log, for the failure's message.
            std::ofstream clientLog(ClientLogFile(dir.Path(), &c - children.data()));
            for (const std::string& line : log.Lines())
                clientLog << line << "\n";
            clientLog << "(the client's code: " << code << ")\n";
            clientLog.close();
            // A normal exit, so that a sanitizer checks the client's leaks (its report fails the
            // run through the exit code).
            std::exit(code);
        }
        close(portPipe[0]);
        close(outPipe[1]);
        c.port = portPipe[1];
        c.out = outPipe[0];
    }
    struct Reap {
        std::vector<Child>* children;
        ~Reap() {
            for (Child& c : *children) {
                if (c.port >= 0) close(c.port);
                if (c.out >= 0) close(c.out);
                int status = 0;
                if (c.pid > 0 && waitpid(c.pid, &status, WNOHANG) == 0) {
                    kill(c.pid, SIGKILL);
                    waitpid(c.pid, &status, 0);
                }
            }
        }
    } reap{&children};
    // A failed run shows every program's log: each client's, then the server's.
    struct ShowLogs {
        ServerRaceTest* test;
        ~ShowLogs() {
            if (!testing::Test::HasFailure()) return;
            for (int i = 0; i < kClients; ++i) {
                std::ifstream in(ClientLogFile(test->dir.Path(), i));
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::cerr << "---- client " << i << "'s log\n" << (in.is_open() ? text : "(none: the client did not end)") << "\n";
            }
            std::cerr << "---- the server's log\n";
            for (const std::string& line : test->log.Lines())
                std::cerr << line << "\n";
        }
    } showLogs{this};

    auto link = std::make_shared<TestServiceLink>();
    bool ordered = false;
    int32_t acknowledged = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kRaceParentSeconds);
    // The hostile floods: the first during the race, the second once the game is over, with the
    // heap the program holds before and after it.
    pid_t flood = -1;
    int floods = 0;
    int64_t heldBeforeSecond = 0, heldAfterSecond = 0;
    const size_t filesBefore = OpenFileCount();
    Clock::time_point started{};
    link->tick = [&](TestServiceLink& l) {
        if (!ordered) {
            ordered = true;
            started = Clock::now();
            l.OrderGame(7, kClients, u"Scripts\\Demo\\MP_0.zrScript");
            const int32_t port = l.server->GetPort();
            for (Child& c : children)
                (void)!write(c.port, &port, sizeof port);
        }
        if (flood > 0) {
            int status = 0;
            if (waitpid(flood, &status, WNOHANG) == flood) {
                flood = 0;
                if (floods == 2) heldAfterSecond = HeldBytes();
            }
        }
        const bool over = acknowledged != 0 && l.server->GetRunningGames().Count() == 0;
        if (hostile && flood <= 0 && (floods == 0 || (floods == 1 && over))) {
            if (floods == 1) heldBeforeSecond = HeldBytes();
            flood = StartFlood(l.server->GetPort());
            ++floods;
        }
        const auto posted = l.Posted();
        if (!posted.empty() && acknowledged == 0) {
            acknowledged = posted[0].entityId;
            l.Acknowledge(7, posted[0].entityId);
        }
        // Over once the game has gone, or at the deadline.
        const bool gameOver = acknowledged != 0 && l.server->GetRunningGames().Count() == 0;
        const bool floodsOver = !hostile || (floods == 2 && flood <= 0);
        return !(gameOver && floodsOver) && Clock::now() < deadline;
    };
    InProcessServer server(dir.Path());
    EXPECT_EQ(server.Run(link), 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (flood > 0) {
        kill(flood, SIGKILL);
        waitpid(flood, nullptr, 0);
    }
    EXPECT_EQ(OpenFileCount(), filesBefore) << "every socket of the run is closed";
    if (hostile) {
        ASSERT_EQ(floods, 2);
        ASSERT_GT(heldAfterSecond, 0) << "both floods ran to their end";
        EXPECT_LT(heldAfterSecond - heldBeforeSecond, 1 << 20) << "the second flood's growth";
        // Connect and refusal lines: 20 a second, the rest counted.
        size_t lines = 0;
        for (const std::string& l : log.Lines())
            lines += l.find("connected at TCP port") != std::string::npos ||
                     l.find("connection closed") != std::string::npos || l.find("refused:") != std::string::npos ||
                     l.find(") dropped:") != std::string::npos;
        EXPECT_LE(lines, static_cast<size_t>(20.0 * (seconds + 2.0))) << seconds << " s";
        EXPECT_TRUE(log.Contains("more connection line(s) in the last second"));
        EXPECT_TRUE(log.Contains("127.0.0.2")) << "the flood's own lines";
    }

    // The service's side: three rows, places 0 to 2, the players as ordered.
    const auto posted = link->Posted();
    ASSERT_EQ(posted.size(), 1u) << "results posted once";
    EXPECT_EQ(posted[0].gameId, 7);
    EXPECT_EQ(posted[0].serviceText, u"test service");
    ASSERT_EQ(posted[0].rows.size(), 3u);
    std::vector<int32_t> places;
    for (const ServiceResultRow& r : posted[0].rows)
        places.push_back(r.value);
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<int32_t>{0, 1, 2}));
    for (const char* line : {"Creating game Scripts\\Demo\\MP_0.zrScript", "Loading game Scripts\\Demo\\MP_0.zrScript",
                             "Starting game Scripts\\Demo\\MP_0.zrScript", "Sending EnterHighScores",
                             "Terminating game Scripts\\Demo\\MP_0.zrScript"})
        EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_FALSE(log.Contains("FATAL ERROR")) << "every player was there at migration";

    // The clients: joined, told, never shown more than 229 before 255, raced to the race's end, said
    // goodbye, agreed.
    std::vector<std::vector<int32_t>> standings;
    std::vector<int32_t> ids;
    for (Child& c : children) {
        std::vector<int32_t> facts, words;
        // A client reports once its connection has ended; a loaded machine may be slow to run it.
        constexpr int kReportMs = static_cast<int>(kEventTimeout * 1000);
        ASSERT_TRUE(ReadWords(c.out, &facts, kReportMs)) << "a client's report";
        ASSERT_TRUE(ReadWords(c.out, &words, kReportMs));
        ASSERT_EQ(facts.size(), 7u);
        EXPECT_EQ(facts[0], 3) << "three add-player messages";
        EXPECT_NE(facts[1], 0) << "the confirmation's client id";
        ids.push_back(facts[1]);
        EXPECT_LE(facts[2], 229);
        EXPECT_EQ(facts[3], 1) << "255 came";
        EXPECT_TRUE(facts[4] == 3 || facts[5] == 1)
            << "the race ended with " << facts[4] << " car(s) finished, yet the server entered no results";
        EXPECT_EQ(facts[6], 1) << "the server said goodbye";
        standings.push_back(words);
        int status = 0;
        ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client exit " << WEXITSTATUS(status);
        c.pid = -1;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "three client ids";
    ASSERT_FALSE(standings[0].empty());
    EXPECT_EQ(standings[1], standings[0]);
    EXPECT_EQ(standings[2], standings[0]);
    // A car still out at the end: only when the server closed the race 30 s after the first finish.
    int32_t finishedCars = 0;
    for (size_t at = 0; at + 4 <= standings[0].size(); at += 4 + static_cast<size_t>(standings[0][at + 3]))
        finishedCars += standings[0][at];
    EXPECT_GE(finishedCars, 1) << "the race closes after a finish";
    if (finishedCars < 3) {
        EXPECT_TRUE(log.Contains("zrFinish: the race closes 30 s after the first finish"))
            << finishedCars << " car(s) finished, and the server did not close the race on its countdown";
    }

    // The server's replay plays back to the same standings.
    std::string replay;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path() + "/Replays"))
        if (e.path().filename().string().find("game 7") != std::string::npos)
            replay = "Replays\\" + e.path().filename().string();
    ASSERT_FALSE(replay.empty()) << "the hosted game recorded its replay";
    RaceProgram playback(dir.Path());
    playback.Run("LOADREPLAY " + replay);
    ASSERT_NE(playback.Game(), nullptr);
    zrFinish* finish = playback.First<zrFinish>();
    ASSERT_NE(finish, nullptr);
    // To the last finish the clients saw, or to the replay's end.
    auto replayOver = [&] {
        zrReplay* player = playback.Root() ? playback.Root()->GetReplayPlayer() : nullptr;
        return !player || player->GetCurrentTime() >= player->GetEndTime();
    };
    ASSERT_FALSE(replayOver()) << "the replay plays";
    for (int i = 0; i < 4 * 60 * 50 && finish->Standings().finishedCount < finishedCars && !replayOver(); ++i)
        playback.Frame();
    EXPECT_EQ(StandingsWords(finish->Standings()), standings[0]) << "the replay, bit for bit";
}

}  // namespace
}  // namespace zr::test
