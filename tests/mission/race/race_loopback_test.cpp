// The demo race over loopback TCP.
//
// Two processes: a forked server process holds a real zrGameRoot with a ServerSocket and its
// NetServer; the dedicated server's join handling is a test double (it admits every connection,
// confirms the joining client, sends one zrAddPlayerMessage per participant, and starts the race
// once the client reports that it has loaded, after the root sent 255). The client is the
// program's own path: session commands, launcher, `JOINMPGAME RaceDemo` on a copy of the built
// data, no devices, a race driver standing in for the player's hands. The client drives all four
// cars (its human and three computer drivers); the server steps once for each client frame (a
// byte on a pipe) and decides the race. Both sides end with the same places, laps and crossing
// times, and the server's replay holds the client's car inputs.
//
// A hostile connection: on a hosting root alone, connections send, one at a time, a truncated
// frame, an oversized length word, a length below the header, an unlisted message, a listed
// message at the wrong size, car input for a car they do not own and a finish message (which only
// the server sends): each is closed with a log line naming the peer and the message, and the race
// stands exactly where the same frames leave it without them. (On a server without clients every
// car waits for its owner's input.)
//
// Waits are bounded and follow events: frames are driven by the test clocks, sockets and pipes are
// waited on with poll and deadlines.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/car_net.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "core/objects/step_messages.h"
#include "devices/input/input_manager.h"
#include "game/game_commands.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_root.h"
#include "game/game_startup.h"
#include "game/replay/replay_file.h"
#include "game/replay/replay_recorder.h"
#include "game/session_launcher.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "vehicles/vehicle_messages.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// The hosting root with the dedicated server's join handling as a double: every connection is
// admitted and remembered.
class TestServerRoot : public zrGameRoot {
    ZR_ENTITY_CLASS(TestServerRoot, zrGameRoot)
public:
    TestServerRoot(zrEngine* engine, std::unique_ptr<ServerSocket> socket)
        : zrGameRoot(engine, std::move(socket), nullptr) {
        using ZrThisClass = TestServerRoot;
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
        ZR_HANDLE_MESSAGE(msg::zrJoinGameMessage, OnJoin);
    }
    // A join: the client is confirmed; it drives the four cars (its human and three computer
    // drivers), and hears of each participant.
    void OnJoin(void*, int32_t, int32_t sender) {
        if (sender == 0 || joined != 0) return;
        joined = sender;
        zrConfirmMessage confirm;
        confirm.clientId = sender;
        const auto c = confirm.Encoded();
        GetServerEndpoint()->Send(1, msg::zrConfirmMessage, c.data(), zrConfirmMessage::kWireSize, sender);
        participants.clear();
        for (int32_t i = 1; i <= 4; ++i) {
            ParticipantRecord p;
            p.name = i == 1 ? WString(u"Client") : WString(u"AI");
            p.slot = i;
            p.clientId = sender;
            p.computerDriven = i == 1 ? 0 : 1;
            p.carSetup = CarSetup(false);
            zrAddPlayerMessage add;
            SetFixedText(add.name, p.name);
            add.slot = p.slot;
            add.computerDriven = p.computerDriven;
            const auto a = add.Encoded();
            GetServerEndpoint()->Send(1, msg::zrAddPlayerMessage, a.data(), zrAddPlayerMessage::kWireSize,
                                      sender);
            participants.push_back(std::move(p));
        }
    }
    int32_t joined = 0;
    void OnConnect(void* payload, int32_t size, int32_t) {
        if (!payload || size != static_cast<int32_t>(sizeof(zrConnectMessage))) return;
        auto* m = static_cast<zrConnectMessage*>(payload);
        m->accepted = true;
        connects.push_back(m->clientId);
    }
    std::vector<int32_t> connects;
};

// One hosting program: an engine without devices, the game session and a root that serves the
// race on a loopback port.
class ServerProgram : public RaceProgram {
public:
    explicit ServerProgram(const std::string& folder) : RaceProgram(folder, false) {
        auto socket = std::make_unique<ServerSocket>();
        opened = socket->Open(u"127.0.0.1", 0, false, false);
        port = socket->GetPort();
        root = std::make_unique<TestServerRoot>(&engine, std::move(socket));
    }
    ~ServerProgram() override { root.reset(); }
    // Four computer drivers in the four slots of the demo race.
    void StartRace() {
        for (int32_t i = 1; i <= 4; ++i) {
            ParticipantRecord p;
            p.name = u"AI";
            p.slot = i;
            p.computerDriven = 1;
            p.carSetup = CarSetup(false);
            root->participants.push_back(std::move(p));
        }
        root->StartGame(MissionFileName(u"RaceDemo"), true, true);
    }
    // One game frame; the server loop's own socket update (connections, timers) follows it.
    void Frame() {
        RaceProgram::Frame();
        if (ServerSocket* s = root->GetServerSocket()) s->Update(0.02f);
    }
    GameMLP* Game() override { return root->GetGameProcess(); }

    std::unique_ptr<TestServerRoot> root;
    bool opened = false;
    int32_t port = 0;
};

// A raw TCP peer of the server.
class HostilePeer {
public:
    explicit HostilePeer(int32_t port) {
        uint32_t a = 0;
        ParseDottedAddress(u"127.0.0.1", &a);
        fd = ConnectTcp(a, port, 5.0f);
    }
    ~HostilePeer() { CloseSocket(fd); }
    bool Send(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return false;
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // True once the server has closed the connection (end of stream or reset); reads what came.
    bool ClosedByServer() {
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }
    int fd = -1;
};

std::vector<uint8_t> RawFrame(int32_t destination, int32_t messageId, int32_t length,
                              std::vector<uint8_t> payload) {
    std::vector<uint8_t> bytes(kFrameHeaderSize);
    FrameHeader h;
    h.destination = destination;
    h.messageId = messageId;
    h.length = length;
    h.Encode(bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// What a race gave: per car (standings order) its place, laps and crossing times.
struct RaceOutcome {
    std::vector<int32_t> cars;
    std::vector<int32_t> places;
    std::vector<int32_t> laps;
    std::vector<std::vector<float>> crossings;
    std::vector<bool> finished;
    std::vector<std::vector<float>> positions;
};

// One hostile attempt: the bytes, the log text its close gives.
struct Attempt {
    const char* what;
    std::function<std::vector<uint8_t>(ServerProgram&)> bytes;
    const char* logText;
};

// The hostile attempts, in order.
std::vector<Attempt> HostileAttempts() {
    return {
        // A frame cut short, then nothing: the join timer closes it.
        {"a truncated frame",
         [](ServerProgram&) {
             auto b = RawFrame(0, msg::zrPingMessage.Hash(), kFrameHeaderSize + 1, {});
             return std::vector<uint8_t>(b.begin(), b.begin() + 7);
         },
         "sent no allowed message within"},
        {"an oversized length",
         [](ServerProgram&) {
             const int32_t largest = NetMessages().LargestFrame(NetDirection::kToServer);
             EXPECT_GT(largest, kFrameHeaderSize + 1000) << "the game's messages are listed";
             return RawFrame(0, msg::zrPingMessage.Hash(), largest + 1, {});
         },
         "connection closed"},
        {"a length below the header",
         [](ServerProgram&) { return RawFrame(0, msg::zrPingMessage.Hash(), 8, {}); }, "connection closed"},
        {"an unlisted id",
         [](ServerProgram&) {
             return RawFrame(0, static_cast<int32_t>(0x5A5A1234), kFrameHeaderSize + 4, {1, 2, 3, 4});
         },
         "connection closed"},
        {"a wrong size",
         [](ServerProgram&) {
             return RawFrame(0, msg::zrPingMessage.Hash(), kFrameHeaderSize + 3, {1, 2, 3});
         },
         "connection closed"},
        {"car input for a car it does not own",
         [](ServerProgram& s) {
             const int32_t car = s.root->participants.empty() ? 0 : s.root->participants[0].vehicleId;
             EXPECT_NE(car, 0);
             std::vector<uint8_t> input(kCarInputWireSize, 0x7F);
             return RawFrame(car, msg::zrCarInput.Hash(),
                             kFrameHeaderSize + static_cast<int32_t>(input.size()), input);
         },
         "connection closed"},
        {"a finish message",
         [](ServerProgram& s) {
             zrFinish* finish = s.First<zrFinish>();
             std::vector<uint8_t> payload(sizeof(FinishMessage), 0);
             return RawFrame(finish ? finish->GetId() : 0, msg::zrFinishMessage.Hash(),
                             kFrameHeaderSize + static_cast<int32_t>(payload.size()), payload);
         },
         "connection closed"},
    };
}

// Runs the attempts one connection after another, driven by the server's frames.
struct HostileSequence {
    explicit HostileSequence(const std::vector<Attempt>& a) : attempts(a), closedAfter(a.size(), -1) {}
    bool Done() const { return next >= attempts.size(); }
    void Step(ServerProgram& server, int32_t frame) {
        if (!peer) {
            if (next >= attempts.size()) return;
            // A new connection each time, once the countdown is under way.
            if (frame < 60) return;
            connectsBefore = server.root->connects.size();
            peer = std::make_unique<HostilePeer>(server.port);
            ASSERT_GE(peer->fd, 0) << "connect to the server";
            openedAt = frame;
            return;
        }
        // Admitted at the next socket update; the attempt's bytes go then.
        if (server.root->connects.size() == connectsBefore) return;
        if (openedAt >= 0) {
            ASSERT_TRUE(peer->Send(attempts[next].bytes(server))) << attempts[next].what;
            // The server reads at its next poll: wait until the bytes are there to read.
            openedAt = -1;
            return;
        }
        const ClientRecord* record =
            server.root->GetServerSocket()->FindClientRecord(server.root->connects.back());
        if (record) return;  // still connected
        pollfd p{peer->fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 2000), 0)
            << attempts[next].what << ": the server closed it, the peer hears of it";
        EXPECT_TRUE(peer->ClosedByServer()) << attempts[next].what;
        closedAfter[next] = frame;
        peer.reset();
        ++next;
    }
    const std::vector<Attempt>& attempts;
    size_t next = 0;
    std::unique_ptr<HostilePeer> peer;
    int32_t openedAt = 0;
    std::vector<int32_t> closedAfter;
    size_t connectsBefore = 0;
};

class RaceLoopbackTest : public ::testing::Test {
protected:
    RaceLoopbackTest() { CopyRunData(dir.Path()); }

    // Runs the race for the frames (or, with `until`, until it holds, at most that many);
    // `during` runs after every frame. The outcome: the standings and where the cars are.
    RaceOutcome RunRace(ServerProgram& server, int32_t frames, const std::function<void(int32_t)>& during,
                        const std::function<bool()>& until = nullptr, int32_t* ran = nullptr) {
        RaceOutcome out;
        zrFinish* finish = server.First<zrFinish>();
        if (!finish) {
            ADD_FAILURE() << "no finish node";
            return out;
        }
        int32_t frame = 0;
        for (; frame < frames && !(until && until()); ++frame) {
            server.Frame();
            if (during) during(frame);
        }
        if (ran) *ran = frame;
        for (const StandingsEntry& e : finish->Standings().Entries()) {
            out.cars.push_back(e.vehicleId);
            out.places.push_back(e.place);
            out.laps.push_back(e.laps);
            out.crossings.push_back(e.crossings);
            out.finished.push_back(e.finished);
            auto* car = dynamic_cast<zrCar*>(
                server.Game()->GetRegistry()->FindById(static_cast<uint32_t>(e.vehicleId)));
            const Vector3 at = car ? car->GetPosition() : Vector3{};
            out.positions.push_back({at.x, at.y, at.z});
        }
        return out;
    }

    TempDir dir;
    LogCapture log{3};
};

TEST_F(RaceLoopbackTest, HostileConnectionsAreClosedAndLoggedAndTheRaceEndsAsWithoutThem) {
    const std::vector<Attempt> attempts = HostileAttempts();
    ServerProgram server(dir.Path());
    ASSERT_TRUE(server.opened);
    server.StartRace();
    ASSERT_NE(server.Game(), nullptr);
    log.Clear();
    HostileSequence hostile(attempts);
    int32_t ran = 0;
    const RaceOutcome attacked = RunRace(
        server, 3000, [&](int32_t frame) { hostile.Step(server, frame); }, [&] { return hostile.Done(); },
        &ran);
    EXPECT_EQ(hostile.next, attempts.size()) << "every hostile connection was closed during the race";
    for (size_t i = 0; i < attempts.size(); ++i)
        EXPECT_GE(hostile.closedAfter[i], 0) << attempts[i].what;
    // Each close is logged with the peer's address.
    size_t closes = 0;
    for (const std::string& line : log.Lines())
        if (line.find("127.0.0.1") != std::string::npos &&
            (line.find("connection closed") != std::string::npos ||
             line.find("sent no allowed message") != std::string::npos))
            ++closes;
    EXPECT_GE(closes, attempts.size()) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("sent no allowed message within")) << "the truncated frame";
    EXPECT_TRUE(log.Contains("frame length above")) << "the oversized length";
    EXPECT_TRUE(log.Contains("frame length below")) << "the length below the header";
    EXPECT_TRUE(log.Contains("wrong payload size")) << "the wrong size";
    EXPECT_TRUE(log.Contains("sent zrCarInput")) << "the car input is named";
    EXPECT_TRUE(log.Contains("sender may not act for the receiver")) << "the car input";
    EXPECT_TRUE(log.Contains("zrFinishMessage")) << "the finish message is named";

    // The race goes on as without them: the same frames alone give the same standings, the cars
    // stand where they stood, and nobody finished from the wire.
    RaceOutcome alone;
    {
        ServerProgram other(dir.Path());
        ASSERT_TRUE(other.opened);
        other.StartRace();
        ASSERT_NE(other.Game(), nullptr);
        alone = RunRace(other, ran, nullptr);
    }
    ASSERT_EQ(alone.cars.size(), 4u);
    EXPECT_EQ(attacked.cars, alone.cars);
    EXPECT_EQ(attacked.places, alone.places);
    EXPECT_EQ(attacked.laps, alone.laps);
    EXPECT_EQ(attacked.finished, alone.finished);
    EXPECT_EQ(attacked.positions, alone.positions);
    for (bool f : attacked.finished)
        EXPECT_FALSE(f) << "no finish came from the wire";
    ASSERT_EQ(attacked.crossings.size(), alone.crossings.size());
    for (size_t i = 0; i < alone.crossings.size(); ++i)
        EXPECT_EQ(attacked.crossings[i], alone.crossings[i]) << "car " << i;
}

// ---- two processes ---------------------------------------------------------------------------------

// The client: the program's launcher and session commands, an engine without devices.
using ClientProgram = RaceProgram;

// Writes and reads the outcome through a pipe as 32-bit words.
void PutWords(int fd, const std::vector<int32_t>& words) {
    const int32_t n = static_cast<int32_t>(words.size());
    (void)!write(fd, &n, sizeof n);
    if (n > 0) (void)!write(fd, words.data(), sizeof(int32_t) * words.size());
}
std::vector<int32_t> Encode(const RaceOutcome& o) {
    std::vector<int32_t> w;
    for (size_t i = 0; i < o.cars.size(); ++i) {
        w.push_back(o.places[i]);
        w.push_back(o.laps[i]);
        w.push_back(static_cast<int32_t>(o.crossings[i].size()));
        for (float t : o.crossings[i]) {
            int32_t bits;
            std::memcpy(&bits, &t, 4);
            w.push_back(bits);
        }
    }
    return w;
}
// Reads exactly the bytes within the deadline.
bool ReadAll(int fd, void* into, size_t size, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(into);
    while (size > 0) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, timeoutMs) <= 0) return false;
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The server process: serves one client's race and writes its port, then its outcome and the
// count of the client's car inputs its replay holds. Exit 0 when the race finished.
int RunServerProcess(const std::string& folder, int out, int ticks, LogCapture& log) {
    ServerProgram server(folder);
    if (!server.opened) return 2;
    const int32_t port = server.port;
    (void)!write(out, &port, sizeof port);
    ServerSocket* socket = server.root->GetServerSocket();
    // Until the client has joined and reported that it has loaded.
    for (int32_t round = 0; round < 1200 && server.root->GetReportTimer() != kProgressReportsDone; ++round) {
        socket->WaitForData(50);
        socket->Update(0.02f);
        socket->Flush();
    }
    if (server.root->GetReportTimer() != kProgressReportsDone) return 3;
    server.root->StartGame(MissionFileName(u"RaceDemo"), true, true);
    if (!server.Game()) return 4;
    // The mission's first events (the players and their cars) go out at once.
    socket->Flush();
    const std::vector<Attempt> attempts = HostileAttempts();
    HostileSequence hostile(attempts);
    zrFinish* finish = server.First<zrFinish>();
    if (!finish) return 5;
    // One server frame for each frame of the client: the client writes a byte to the pipe after
    // each of its frames (its frame's car inputs are on the loopback socket by then).
    for (int32_t frame = 0; frame < 4 * 500 * 50 && finish->Standings().finishedCount < 4; ++frame) {
        uint8_t tick = 0;
        if (!ReadAll(ticks, &tick, 1, 60000)) break;
        server.Frame();
        if (!server.root->GetServerSocket()) break;
        // Meanwhile a third connection tries its attempts.
        hostile.Step(server, frame);
    }
    RaceOutcome o;
    for (const StandingsEntry& e : finish->Standings().Entries()) {
        o.cars.push_back(e.vehicleId);
        o.places.push_back(e.place);
        o.laps.push_back(e.laps);
        o.crossings.push_back(e.crossings);
    }
    PutWords(out, Encode(o));
    const bool finished = finish->Standings().finishedCount == 4;
    // The server's replay: the client's car inputs on the client's car, the others' none.
    zrReplayRecorder* recorder = server.root->GetReplayRecorder();
    const WString replayFile = recorder ? recorder->GetFileName() : WString();
    const int32_t clientCar = server.root->participants.empty() ? 0 : server.root->participants[0].vehicleId;
    server.root.reset();  // closes the replay file
    ReplayFileData replay;
    const bool read = !replayFile.empty() && ReplayFileReader::ReadFile(replayFile, &replay);
    int32_t inputs = 0, others = 0;
    for (const ReplayEvent& e : replay.events)
        if (e.messageId == msg::zrCarInput.Hash())
            ++(e.entityId == clientCar && clientCar != 0 ? inputs : others);
    PutWords(out, {read ? 1 : 0, inputs, others});
    // The hostile connection: attempts closed, and their log lines.
    PutWords(out, {static_cast<int32_t>(hostile.next), log.Contains("sent no allowed message within") ? 1 : 0,
                   log.Contains("frame length above") ? 1 : 0, log.Contains("frame length below") ? 1 : 0,
                   log.Contains("message not allowed in this direction") ? 1 : 0,
                   log.Contains("wrong payload size") ? 1 : 0,
                   log.Contains("sender may not act for the receiver") ? 1 : 0,
                   log.Contains("sent zrFinishMessage") ? 1 : 0});
    return finished ? 0 : 6;
}

TEST_F(RaceLoopbackTest, AClientJoinsTheServersRaceOverTcpAndBothSidesAgree) {
    int pipeFds[2];
    int tickFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(pipe(tickFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        close(tickFds[1]);
        const int code = RunServerProcess(dir.Path(), pipeFds[1], tickFds[0], log);
        close(pipeFds[1]);
        close(tickFds[0]);
        _exit(code);
    }
    close(pipeFds[1]);
    close(tickFds[0]);
    const int tick = tickFds[1];
    signal(SIGPIPE, SIG_IGN);  // a server that went away fails the writes, not the test process
    struct Reap {
        pid_t pid;
        int fd;
        ~Reap() {
            close(fd);
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    } reap{pid, pipeFds[0]};
    int32_t port = 0;
    ASSERT_TRUE(ReadAll(pipeFds[0], &port, sizeof port, 30000)) << "the server process gives its port";
    ASSERT_GT(port, 0);
    ConfigStore().Set(u"ConnectIP", u"127.0.0.1");
    ConfigStore().Set(u"ConnectPort", FormatString("%d", port));

    RaceOutcome client;
    int32_t racingFrames = 0;
    float humanTime = 0.0f;  // the client's car's last crossing
    {
        ClientProgram program(dir.Path());
        program.Run("JOINMPGAME RaceDemo");
        ASSERT_NE(program.Game(), nullptr) << ::testing::PrintToString(log.Lines());
        ASSERT_NE(program.Root()->GetClientSocket(), nullptr);
        EXPECT_EQ(program.Root()->serverReady, 1.0f) << "the server said everyone has loaded";
        zrFinish* finish = program.First<zrFinish>();
        ASSERT_NE(finish, nullptr);
        // The cars come from the server's events.
        int32_t frames = 0;
        zrRushStart* start = program.First<zrRushStart>();
        ASSERT_NE(start, nullptr);
        // Until the server's events have made the drivers, a frame runs only when data came (at
        // most a minute of waiting); then until the countdown is over.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((start->createdDrivers.size() < 4 || start->Countdown() > 0.0f) && frames < 5000 &&
               std::chrono::steady_clock::now() < deadline) {
            ClientSocket* socket = program.Root()->GetClientSocket();
            if (start->createdDrivers.size() < 4 && socket && socket->WaitForData(100) <= 0) continue;
            program.Frame();
            ++frames;
            ASSERT_EQ(write(tick, "t", 1), 1);
        }
        ASSERT_EQ(start->createdDrivers.size(), 4u) << ::testing::PrintToString(log.Lines());
        const int32_t humanCar = program.Root()->localPlayerCarId;
        ASSERT_NE(humanCar, 0);
        auto* car =
            dynamic_cast<zrCar*>(program.Game()->GetRegistry()->FindById(static_cast<uint32_t>(humanCar)));
        ASSERT_NE(car, nullptr);
        ASSERT_NE(dynamic_cast<zrHumanDriver*>(car->GetDriver()), nullptr)
            << "the client's own car is its human's";
        PlayerHands::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race));
        // The finishes come from the server, which keeps its own pace: race until they are all
        // in, for at most two minutes.
        const auto raceDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (; racingFrames < 4 * 500 * 50 && finish->Standings().finishedCount < 4 &&
               std::chrono::steady_clock::now() < raceDeadline;
             ++racingFrames) {
            program.Frame();
            // The server steps once for each of the client's frames.
            ASSERT_EQ(write(tick, "t", 1), 1);
            // Near the end the finishes come from the server: wait a little for its frames.
            if (finish->Standings().finishedCount > 0)
                if (ClientSocket* socket = program.Root()->GetClientSocket()) socket->WaitForData(5);
        }
        for (const StandingsEntry& e : finish->Standings().Entries()) {
            EXPECT_TRUE(e.finished) << "car " << e.vehicleId << " on the client";
            client.cars.push_back(e.vehicleId);
            client.places.push_back(e.place);
            client.laps.push_back(e.laps);
            client.crossings.push_back(e.crossings);
            if (e.vehicleId == humanCar && !e.crossings.empty()) humanTime = e.crossings.back();
        }
        EXPECT_GT(humanTime, 0.0f);
        // The last frames reach the server.
        program.Root()->GetClientSocket()->Flush();
    }
    ASSERT_EQ(client.cars.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(client.crossings[i].size(), 2u) << "two laps on the client, car " << i;
    close(tick);
    std::vector<int32_t> clientWords = Encode(client);
    int32_t n = 0;
    ASSERT_TRUE(ReadAll(pipeFds[0], &n, sizeof n, 60000)) << "the server's outcome";
    ASSERT_GT(n, 0);
    std::vector<int32_t> serverWords(static_cast<size_t>(n));
    ASSERT_TRUE(ReadAll(pipeFds[0], serverWords.data(), sizeof(int32_t) * serverWords.size(), 10000));
    EXPECT_EQ(serverWords, clientWords) << "places, laps and crossing times on both sides";
    // The server's replay holds the client's inputs to its own car (many a second while it raced).
    std::vector<int32_t> replayWords(4);
    ASSERT_TRUE(ReadAll(pipeFds[0], replayWords.data(), sizeof(int32_t) * replayWords.size(), 30000))
        << "the server's replay";
    EXPECT_EQ(replayWords[0], 3);
    EXPECT_EQ(replayWords[1], 1) << "the server's replay file was read";
    EXPECT_GE(replayWords[2], static_cast<int32_t>(humanTime * 10.0f))
        << "the client's car inputs over its " << humanTime << " s of race";
    EXPECT_EQ(replayWords[3], 0) << "no inputs for the computer drivers' cars";
    // Meanwhile the third connection's attempts were each closed and logged, and the race ended as
    // above.
    std::vector<int32_t> hostileWords(9);
    ASSERT_TRUE(ReadAll(pipeFds[0], hostileWords.data(), sizeof(int32_t) * hostileWords.size(), 30000));
    EXPECT_EQ(hostileWords[0], 8);
    EXPECT_EQ(hostileWords[1], static_cast<int32_t>(HostileAttempts().size())) << "every attempt was closed";
    for (size_t i = 2; i < hostileWords.size(); ++i)
        EXPECT_EQ(hostileWords[i], 1) << "log line " << i - 2;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "server exit " << WEXITSTATUS(status);
    reap.pid = -1;
}

}  // namespace
}  // namespace zr::test
