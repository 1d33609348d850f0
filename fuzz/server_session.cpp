// The dedicated server's listening session: frames from a client (a byte stream cut and checked
// against the server's lobby table, as its socket does) delivered to a zrServerMLP that has two
// ordered games waiting for their players: joins, progress reports and pings from the client the
// first byte names. The games are ordered again for every input.
#include <algorithm>
#include <cstring>
#include <memory>

#include "app/net_message_table.h"
#include "core/base/text_tree.h"
#include "fuzz/fuzz_support.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/frame.h"
#include "net/server/server_mlp.h"

namespace {

zr::zrServerMLP* Server() {
    static std::unique_ptr<zr::zrServerMLP> server = [] {
        zr::ConfigStore().Set(u"ListenPort", u"0");
        zr::ConfigStore().Set(u"ThreadCount", u"0");
        zr::fuzz::MountMemoryFiles();
        zr::ListNetMessages();
        return std::make_unique<zr::zrServerMLP>(nullptr);
    }();
    return server.get();
}

void Order(int32_t gameId, int32_t players, bool start) {
    zr::zrQLSCreateGame create;
    create.gameId = gameId;
    create.missionScript = u"Scripts\\Demo\\MP_0.zrScript";
    for (int32_t i = 0; i < players; ++i) {
        zr::ServicePlayerEntry e;
        e.name = u"P";
        e.userId = i % 2 == 0 ? 0 : 100 + i;
        e.joinToken = i % 2 == 0 ? 7 : 100 + i;  // two places share a token; none has 0
        e.slot = i == players - 1 ? -1 : i;
        create.players.push_back(e);
    }
    Server()->HandleMessage(zr::msg::zrQLSCreateGame, &create, static_cast<int32_t>(sizeof create), 0);
    if (!start) return;
    zr::zrQLSStartGame s;
    s.gameId = gameId;
    s.players = create.players;
    s.players.pop_back();
    Server()->HandleMessage(zr::msg::zrQLSStartGame, &s, static_cast<int32_t>(sizeof s), 0);
}

void Cancel(int32_t gameId) {
    zr::zrQLSCancelGame c;
    c.gameId = gameId;
    Server()->HandleMessage(zr::msg::zrQLSCancelGame, &c, static_cast<int32_t>(sizeof c), 0);
}

std::vector<uint8_t> FrameBytes(std::initializer_list<std::pair<int32_t, std::vector<uint8_t>>> frames) {
    std::vector<uint8_t> bytes{3};
    for (const auto& [id, payload] : frames)
        zr::AppendFrame(bytes, 0, id, payload.data(), static_cast<int32_t>(payload.size()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        using namespace zr;
        zrJoinGameMessage join;
        join.gameId = 7;
        join.userId = 7;
        const auto j = join.Encoded();
        write("join_progress", FrameBytes({{msg::zrJoinGameMessage, std::vector<uint8_t>(j.begin(), j.end())},
                                           {msg::zrProgressMessage, {200}},
                                           {msg::zrPingMessage, {0}}}));
        join.gameId = 8;
        join.userId = 101;
        const auto k = join.Encoded();
        write("join_other", FrameBytes({{msg::zrJoinGameMessage, std::vector<uint8_t>(k.begin(), k.end())},
                                        {msg::zrProgressMessage, {255}}}));
    });
    Server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    zr::zrServerMLP* server = Server();
    Cancel(7);
    Cancel(8);
    Order(7, 3, false);
    Order(8, 4, true);
    const int32_t sender = 3 + (data[0] & 0x0F);
    const zr::NetAllowList& table = zr::NamedAllowList(zr::kServerLobbyAllowList);
    zr::FrameStream stream(64);
    size_t at = 1;
    while (at < size) {
        const size_t n = std::min(static_cast<size_t>(stream.SpaceLeft()), size - at);
        if (n == 0) break;
        std::memcpy(stream.Space(), data + at, n);
        stream.Added(static_cast<int32_t>(n));
        at += n;
        zr::FrameHeader bad;
        const zr::FrameVerdict v = stream.Cut(
            table, zr::NetDirection::kToServer, &bad,
            [&](const zr::FrameHeader& h, const zr::NetMessageRule&, uint8_t* payload) {
                zr::AlignedPayload aligned(payload, h.PayloadSize());
                server->HandleMessage(h.messageId, aligned.Data(), h.PayloadSize(), sender);
                return zr::FrameVerdict::kAccept;
            });
        if (zr::IsFatal(v)) break;
    }
    // A pending pass that reports but moves no game (nobody is ready within a frame).
    server->AdvancePendingGames(0.3f);
    return 0;
}
