// A dedicated server in the test's process: an engine without devices, the game session and the
// mission, driver and race nodes (what hosted games load), a copy of the demo data, and the server
// process itself (no engine of its own: REPLAY is called directly). Raw peers speak frames to its
// listening socket; Pump runs server frames (each waits at most 0.1 s for the listening socket)
// until a condition holds.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "game/game_startup.h"
#include "game/session/session_records.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server/server_mlp.h"
#include "net/server/service_link.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "tests/net/net_fixtures.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"

namespace zr::test {

struct PeerFrame {
    int32_t destination = 0;
    int32_t messageId = 0;
    std::vector<uint8_t> payload;
};

// A raw TCP player of the server: frames out, frames in.
class ServerPeer : public RawPeer {
public:
    explicit ServerPeer(int32_t port) : RawPeer(port) {}
    // A player whose connection comes from the loopback address (127.0.0.x).
    ServerPeer(int32_t port, const char* from) : RawPeer(port, from) {}
    void Send(int32_t destination, int32_t messageId, const void* payload, int32_t size) {
        std::vector<uint8_t> bytes;
        AppendFrame(bytes, destination, messageId, payload, size);
        RawPeer::Send(bytes);
    }
    void Join(int32_t gameId, int32_t userId) {
        zrJoinGameMessage join;
        join.gameId = gameId;
        join.userId = userId;
        SetFixedText(join.carName, u"Swift");
        join.carSetup = CarSetup(false);
        const auto bytes = join.Encoded();
        Send(0, msg::zrJoinGameMessage, bytes.data(), zrJoinGameMessage::kWireSize);
    }
    void Progress(uint8_t value) { Send(0, msg::zrProgressMessage, &value, 1); }
    // Reads what has arrived into frames; false once the server has closed the connection.
    bool Read() {
        if (!closed && !RawPeer::Read(&in)) closed = true;
        size_t at = 0;
        while (in.size() - at >= 12) {
            const FrameHeader h = FrameHeader::Decode(in.data() + at);
            if (h.length < 12 || in.size() - at < static_cast<size_t>(h.length)) break;
            PeerFrame f;
            f.destination = h.destination;
            f.messageId = h.messageId;
            f.payload.assign(in.begin() + static_cast<std::ptrdiff_t>(at + 12),
                             in.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(h.length)));
            frames.push_back(std::move(f));
            at += static_cast<size_t>(h.length);
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
        return !closed;
    }
    std::vector<PeerFrame> Of(int32_t messageId) const {
        std::vector<PeerFrame> out;
        for (const PeerFrame& f : frames)
            if (f.messageId == messageId) out.push_back(f);
        return out;
    }
    // A join let in nowhere hears why, in one frame to the player and nothing else.
    void ExpectRefusedOnly(JoinRefusal reason) const {
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].messageId, msg::zrJoinRefusedMessage.Hash());
        EXPECT_EQ(frames[0].destination, 1);
        EXPECT_EQ(frames[0].payload, std::vector<uint8_t>{static_cast<uint8_t>(reason)});
    }
    bool closed = false;
    std::vector<uint8_t> in;
    std::vector<PeerFrame> frames;
};

class ServerFixture : public testing::Test {
public:
    ServerFixture() : engine(clock) {
        CopyRunData(dir.Path());
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        zrGameContext::SetReplayFolder(dir.Path());
        engine.SetSettings(&settings);
        engine.Startup(2);
        AttachDevices(engine, nullptr, nullptr, &input);
        session = SetUpProgramGameSession(engine);
        SetUpMissions();
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        ProvideDriverNodes();
        SetUpRaceNodes();
        for (const char16_t* key : kKeys)
            ConfigStore().Remove(key);
        ConfigStore().Set(u"ListenPort", u"0");
    }
    ~ServerFixture() override {
        server.reset();
        SetServerServiceLink(nullptr);
        for (const char16_t* key : kKeys)
            ConfigStore().Remove(key);
        session.reset();
        engine.Shutdown();
        Files().UnmountAll();
        zrGameContext::SetReplayFolder(std::string());
    }
    void Start() {
        server = std::make_unique<zrServerMLP>(nullptr);
        ASSERT_TRUE(server->IsOnline());
        port = server->GetPort();
    }
    // Server frames of dt until the condition holds (at most `frames` of them).
    bool Pump(const std::function<bool()>& done, float dt = 0.05f, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            server->Update(dt);
            for (auto& p : peers)
                p->Read();
            if (done()) return true;
        }
        return done();
    }
    ServerPeer& Connect() {
        peers.push_back(std::make_unique<ServerPeer>(port));
        EXPECT_GE(peers.back()->fd, 0);
        const int32_t before = server->GetListeningSocket()->ActiveClientCount();
        EXPECT_TRUE(Pump([&] { return server->GetListeningSocket()->ActiveClientCount() > before; }));
        return *peers.back();
    }
    // A player connects, joins the game with the token, is told its place and says it has loaded;
    // the game then leaves the pending list (it loads).
    ServerPeer& JoinLoaded(int32_t gameId, int32_t token) {
        ServerPeer& a = Connect();
        a.Join(gameId, token);
        EXPECT_TRUE(Pump([&] { return !a.Of(msg::zrAddPlayerMessage).empty(); }));
        a.Progress(255);
        EXPECT_TRUE(Pump([&] { return server->PendingGameCount() == 0; }));
        return a;
    }
    void Order(int32_t gameId, const std::vector<ServicePlayerEntry>& players, const WString& script,
               bool start) {
        zrQLSCreateGame create;
        create.serviceText = u"service";
        create.gameId = gameId;
        create.players = players;
        create.missionScript = script;
        server->HandleMessage(msg::zrQLSCreateGame, &create, static_cast<int32_t>(sizeof create), 0);
        if (!start) return;
        StartOrder(gameId, players);
    }
    void StartOrder(int32_t gameId, const std::vector<ServicePlayerEntry>& players) {
        zrQLSStartGame s;
        s.gameId = gameId;
        s.players = players;
        server->HandleMessage(msg::zrQLSStartGame, &s, static_cast<int32_t>(sizeof s), 0);
    }
    // A place whose join names the token (the account is another number).
    static ServicePlayerEntry Entry(const char16_t* name, int32_t token, int32_t slot) {
        ServicePlayerEntry e;
        e.name = name;
        e.userId = token + 500;
        e.joinToken = token;
        e.userNumber = 100 + slot;
        e.values[0] = 7;
        e.slot = slot;
        return e;
    }
    size_t LogCount(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : log.Lines())
            n += l.find(text) != std::string::npos;
        return n;
    }

    static constexpr const char16_t* kKeys[] = {u"ListenPort", u"ThreadCount", u"Broadcast", u"QLS_ForwardIP",
                                                u"PendingGameTimeout"};
    TempDir dir;
    LogCapture log{3};
    ScriptedInputDevice input;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    std::unique_ptr<GameSession> session;
    std::unique_ptr<zrServerMLP> server;
    int32_t port = 0;
    std::vector<std::unique_ptr<ServerPeer>> peers;
};

}  // namespace zr::test
