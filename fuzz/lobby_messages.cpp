// The racing lobby's session fed what peers send: the first byte picks the message (a player
// record or chat to the host, a game record, chat, start, page change or login to a player, or a
// LAN announcement block), the second the sender; the rest is the payload. The session's lists stay
// within their bounds.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/net_messages.h"
#include "net/online/racing_session.h"

namespace {

zr::zrRacingQLS& Session() {
    static zr::zrRacingQLS session;
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        zr::MPGameInfo info;
        zr::SetMPText(info.raceName, u"Grid");
        zr::SetMPText(info.serverName, u"Friday night");
        info.playerCount = 2;
        zr::SetMPText(info.players[0].name, u"Host");
        zr::SetMPText(info.players[1].carName, u"Swift");
        info.lapCount = 2;
        std::vector<uint8_t> game{2, 0};
        const auto bytes = info.Encoded();
        game.insert(game.end(), bytes.begin(), bytes.end());
        write("game", game);
        std::vector<uint8_t> block{7, 0};
        block.insert(block.end(), bytes.begin(), bytes.begin() + zr::MPGameInfo::kSessionBlockSize);
        write("announcement", block);
        write("chat", {3, 0, 'H', 0, 'i', 0});
        write("link", {5, 0, 'x', 0, '.', 0, 'z', 0, 'r', 0, 'M', 0, 'e', 0, 'n', 0, 'u', 0});
        write("start", {4, 0, 3, 0, 0, 0});
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    if (size < 2) return 0;
    std::vector<uint8_t> payload(data + 2, data + size);
    const int32_t sender = data[1] & 1 ? data[1] : 0;
    const int32_t n = static_cast<int32_t>(payload.size());
    const TypeId* ids[] = {&msg::zrMPPlayerMessage, &msg::zrChatMessage, &msg::zrMPGameMessage, &msg::zrChatMessage,
                           &msg::zrMPStart,         &msg::zrMPPushLink,  &msg::zrMPLogin,       nullptr};
    const TypeId* id = ids[data[0] % 8];
    if (id) {
        Session().HandleMessage(id->Hash(), payload.empty() ? nullptr : payload.data(), n, sender);
    } else {
        zrServerMessage m;
        m.gameId = 0;
        m.serverId = data[1];
        m.address = u"10.0.0.1";
        m.port = 5600;
        if (!payload.empty())
            std::memcpy(m.sessionBlock, payload.data(), std::min<size_t>(payload.size(), sizeof m.sessionBlock));
        Session().HandleMessage(msg::zrServerMessage.Hash(), &m, sizeof m, 0);
    }
    const MPGameInfo& info = Session().GameInfo();
    if (info.playerCount < 0 || info.playerCount > kMPMaxPlayers) __builtin_trap();
    if (Session().Servers().size() > static_cast<size_t>(kMPMaxFoundServers)) __builtin_trap();
    if (Session().ChatLines().size() > static_cast<size_t>(kMPChatLinesKept)) __builtin_trap();
    for (const WString& line : Session().ChatLines())
        if (line.size() > static_cast<size_t>(kMPChatRelayLimit)) __builtin_trap();
    return 0;
}
