// Cost of the multiplayer lobby's host in a menu frame, beside its server socket alone:
//
//   lobby_frame_bench [--benchmark_filter=...]
//
// Seven players are connected to a hosted lobby on loopback; before every frame each sends one
// player record and one chat line (not timed). "HostFrame": the host's menu tick (MpLobby::Update:
// the server socket's poll and dispatch, the entries updated, every record and "name: line"
// relayed to the eight players, the host's own client polled). "ServerSocketOnly": the same seven
// senders and traffic on a bare server socket with the lobby's allow-list, ServerSocket::Update
// alone (admitted by a session that counts the frames it is given: "frames", 14 a round). Times are per frame, in
// microseconds; the goal is a host frame under twice the socket's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/base/format.h"
#include "core/base/text_tree.h"
#include "core/objects/entity.h"
#include "frontend/lobby/lobby_records.h"
#include "frontend/lobby/mp_lobby.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

constexpr int kPlayers = 7;
constexpr float kFrame = 1.0f / 60.0f;

class Sink : public Entity {
    ZR_ENTITY_ROOT_CLASS(Sink)
};

// The bare server's session: admits every connection and counts the frames it is given.
class Admitter : public Entity {
    ZR_ENTITY_ROOT_CLASS(Admitter)
public:
    Admitter() {
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
        ZR_HANDLE_MESSAGE(msg::zrPlayerMessage, OnFrame);
        ZR_HANDLE_MESSAGE(msg::zrChatMessage, OnFrame);
    }
    void OnConnect(void* payload, int32_t, int32_t) { static_cast<zrConnectMessage*>(payload)->accepted = true; }
    void OnFrame(void*, int32_t, int32_t) { ++frames; }
    int64_t frames = 0;
};

// A player's connection that sends its record and a chat line each frame and drops what it gets.
struct Sender {
    ClientSocket socket;
    NetClient endpoint;
    Sink sink;
    std::vector<uint8_t> record;
    std::vector<uint8_t> chat;

    bool Connect(int32_t port, int index) {
        socket.SetAllowList(&LobbyAllowList());
        endpoint.SetDefaultReceiver(&sink);
        endpoint.AttachSocket(&socket);
        if (!socket.Connect(u"127.0.0.1", port, false)) return false;
        zrPlayerMessage p;
        SetLobbyText(p.playerName, FormatString("Player %d", index));
        SetLobbyText(p.carName, u"Swift");
        p.state = 1;
        record.resize(zrPlayerMessage::kWireSize);
        p.Encode(record.data());
        chat = EncodeChatPayload(FormatString("line of player %d in this frame", index));
        return true;
    }
    void SendFrame() {
        endpoint.Send(0, msg::zrPlayerMessage, record.data(), static_cast<int32_t>(record.size()));
        endpoint.Send(0, msg::zrChatMessage, chat.data(), static_cast<int32_t>(chat.size()));
        socket.Flush();
    }
    void Drain() { socket.Update(kFrame, true); }
};

void SendAll(std::vector<std::unique_ptr<Sender>>& senders) {
    for (auto& s : senders) s->SendFrame();
}

void DrainAll(std::vector<std::unique_ptr<Sender>>& senders) {
    for (auto& s : senders) s->Drain();
}

void HostFrame(benchmark::State& state) {
    const int32_t port = test::FreeLocalPort();
    ConfigStore().Set(u"LobbyPort", FormatString("%d", port));
    ConfigStore().Set(u"BroadcastAddress", u"127.255.255.255");
    MpLobby host;
    if (!host.HostGame()) {
        state.SkipWithError("the lobby cannot be hosted");
        return;
    }
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < kPlayers; ++i) {
        senders.push_back(std::make_unique<Sender>());
        if (!senders.back()->Connect(port, i)) {
            state.SkipWithError("a player cannot connect");
            return;
        }
    }
    // Admitted and listed: the host's own entry and the seven.
    test::LogCapture log;
    for (int i = 0; i < 2000 && host.GetServerSocket() && host.State().players.size() < kPlayers + 1; ++i) {
        host.Update(kFrame);
        if (!host.GetServerSocket()) break;
        SendAll(senders);
        DrainAll(senders);
        host.GetServerSocket()->WaitForData(1);
    }
    if (!host.GetServerSocket() || host.State().players.size() != kPlayers + 1) {
        for (const std::string& line : log.Lines()) fprintf(stderr, "%s\n", line.c_str());
        state.SkipWithError("the players were not admitted");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        DrainAll(senders);
        SendAll(senders);
        if (!host.GetServerSocket()) {
            for (const std::string& line : log.Lines()) fprintf(stderr, "%s\n", line.c_str());
            state.SkipWithError("the lobby ended");
            break;
        }
        host.GetServerSocket()->WaitForData(1);
        state.ResumeTiming();
        host.Update(kFrame);
    }
    state.counters["players"] = static_cast<double>(host.State().players.size());
    state.counters["chat lines"] = static_cast<double>(host.ChatLines().size());
}

void ServerSocketOnly(benchmark::State& state) {
    ServerSocket server;
    server.SetAllowList(&LobbyAllowList());
    NetServer endpoint;
    Admitter session;
    endpoint.SetDefaultReceiver(&session);
    endpoint.AttachSocket(&server);
    if (!server.Open(u"0.0.0.0", test::FreeLocalPort(), false, false)) {
        state.SkipWithError("no server socket");
        return;
    }
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < kPlayers; ++i) {
        senders.push_back(std::make_unique<Sender>());
        if (!senders.back()->Connect(server.GetPort(), i)) {
            state.SkipWithError("a player cannot connect");
            return;
        }
    }
    for (int i = 0; i < 20; ++i) {
        server.Update(kFrame);
        DrainAll(senders);
    }
    if (server.ActiveClientCount() != kPlayers) {
        state.SkipWithError("the players were not admitted");
        return;
    }
    session.frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DrainAll(senders);
        SendAll(senders);
        server.WaitForData(1);
        state.ResumeTiming();
        server.Update(kFrame);
    }
    // Two frames a player a round when the traffic is the host's.
    state.counters["frames"] = benchmark::Counter(static_cast<double>(session.frames), benchmark::Counter::kAvgIterations);
    if (server.ActiveClientCount() != kPlayers) state.SkipWithError("a player was dropped");
}

BENCHMARK(HostFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(ServerSocketOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
