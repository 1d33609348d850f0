// The demo race over loopback TCP: hostile connections to a hosting root.
//
// On a hosting root alone (it admits every connection), connections send, one at a time, a
// truncated frame, an oversized length word, a length below the header, an unlisted message, a
// listed message at the wrong size, car input for a car they do not own and a finish message (which
// only the server sends): each is closed with a log line naming the peer and the message, and the
// race stands exactly where the same frames leave it without them. (On a server without clients
// every car waits for its owner's input.) Players racing on the dedicated server are
// server_race_test.cpp's.
//
// Waits are bounded and follow events: frames are driven by the test clocks, sockets are waited on
// with poll and deadlines.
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

#include "actors/roads/car_net.h"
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

// A hosting root that admits every connection and remembers it (a player's own server; the dedicated
// server's join handling is the server's, tested with the server in server_race_test.cpp).
class AdmittingRoot : public zrGameRoot {
    ZR_ENTITY_CLASS(AdmittingRoot, zrGameRoot)
public:
    AdmittingRoot(zrEngine* engine, std::unique_ptr<ServerSocket> socket)
        : zrGameRoot(engine, std::move(socket), nullptr) {
        using ZrThisClass = AdmittingRoot;
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
    }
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
        root = std::make_unique<AdmittingRoot>(&engine, std::move(socket));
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

    std::unique_ptr<AdmittingRoot> root;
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

}  // namespace
}  // namespace zr::test
