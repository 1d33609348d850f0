// The multiplayer lobby fed what peers and the master server send: the first byte picks the
// receiver and the message (a player record or chat line to a hosting lobby; a host record, player
// record, chat line or goodbye to a joined lobby; a LAN announcement to a searching lobby; a master
// server reply), the second the sender; the rest is the payload. The lobby's lists stay within
// their bounds and its texts within their fields.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/format.h"
#include "core/base/text_tree.h"
#include "frontend/lobby/lobby_records.h"
#include "frontend/lobby/mp_lobby.h"
#include "fuzz/fuzz_support.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server_socket.h"

namespace {

// Binds a loopback socket to port 0, so that the system picks a free port, then reads the number
// back with getsockname. Closing the socket gives the port up again, so nothing reserves it for
// the caller.
int32_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t n = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n);
    close(fd);
    return ntohs(at.sin_port);
}

struct Lobbies {
    zr::MpLobby host, player, searcher;
    int32_t port = 0;
};

// Builds the three lobbies on the first call and hands out the same ones from then on. They are
// held by a plain pointer and never deleted, so no lobby destructor runs at exit.
Lobbies& L() {
    static Lobbies* l = [] {
        auto* made = new Lobbies;
        made->port = FreePort();
        // The player connects below to the port stored here, so host and player meet over
        // loopback.
        zr::ConfigStore().Set(u"LobbyPort", zr::FormatString("%d", made->port));
        zr::ConfigStore().Set(u"BroadcastAddress", u"127.0.0.1");
        made->host.HostGame();
        made->player.Connect(u"127.0.0.1", made->port);
        // The searcher listens on a second port of its own, not the host's.
        made->searcher.ListenForHosts(FreePort());
        // The host admits its own connection and the player's.
        for (int i = 0; i < 500 && made->host.Admitted().size() < 2; ++i) {
            // Nothing else drives the host, so it must be updated here for connections to be
            // admitted. The loop gives up after 500 rounds; with no admitted connection the fuzz
            // entry falls back to sender 0.
            made->host.Update(0.01f);
            if (made->host.GetServerSocket()) made->host.GetServerSocket()->WaitForData(2);
        }
        return made;
    }();
    return *l;
}

// Returns a player record in its wire form, kWireSize bytes long. The car name is the same for all
// records.
std::vector<uint8_t> Player(int32_t id, const char16_t* name, int32_t state) {
    zr::zrPlayerMessage p;
    p.playerId = id;
    zr::SetLobbyText(p.playerName, name);
    zr::SetLobbyText(p.carName, u"Swift");
    p.state = state;
    std::vector<uint8_t> b(zr::zrPlayerMessage::kWireSize);
    p.Encode(b.data());
    return b;
}

// Holds the limits that must stand after any message, however malformed. A trap kills the process,
// which is how the fuzzer learns that an input broke one.
void Check(zr::MpLobby& l) {
    using namespace zr;
    if (l.ChatLines().size() > static_cast<size_t>(kLobbyChatKept)) __builtin_trap();
    // A line's size counts 16-bit units, two bytes each, so the limit is halved before comparing.
    for (const WString& line : l.ChatLines())
        if (line.size() > static_cast<size_t>(kLobbyChatToPlayerMax / 2)) __builtin_trap();
    if (l.Hosts().size() > static_cast<size_t>(kLobbyMaxHosts)) __builtin_trap();
    // A hosting lobby is passed over here; the host's player count is tested against the same
    // limit at the end of LLVMFuzzerTestOneInput.
    if (!l.Hosting() && l.State().players.size() > static_cast<size_t>(kLobbyMaxPlayers)) __builtin_trap();
    for (const MpPlayerEntry& p : l.State().players) {
        if (p.record.state < 0 || p.record.state > 2) __builtin_trap();
        if (GetLobbyText(p.record.playerName).size() > 63) __builtin_trap();
    }
    if (l.State().host.carRestriction < 0 || l.State().host.carRestriction > 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        // Puts the pick and sender bytes in front of the payload, the layout
        // LLVMFuzzerTestOneInput takes apart again.
        auto seed = [&](const char* name, uint8_t pick, uint8_t sender, const std::vector<uint8_t>& payload) {
            std::vector<uint8_t> bytes{pick, sender};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            write(name, bytes);
        };
        seed("to_host_player", 0, 3, Player(3, u"Bert", 1));
        seed("to_host_other_id", 0, 4, Player(99, u"Mallory", 1));
        seed("to_host_chat", 1, 3, {'h', 0, 'i', 0});
        zr::zrHostMessage h;
        zr::SetLobbyText(h.gameName, u"Lobby");
        zr::SetLobbyText(h.carName, u"Swift");
        h.carRestriction = 2;
        h.trackIndex = 1;
        h.start = 1;
        std::vector<uint8_t> hb(zr::zrHostMessage::kWireSize);
        h.Encode(hb.data());
        seed("to_player_host", 2, 0, hb);
        // This seed and the next carry the same player id, first with a name and state 1, then
        // with an empty name and state 0.
        seed("to_player_player", 3, 0, Player(5, u"Anna", 1));
        seed("to_player_id", 3, 0, Player(5, u"", 0));
        seed("to_player_chat", 4, 0, {'A', 0, ':', 0, ' ', 0, 'x', 0});
        seed("to_player_logout", 5, 0, {0});
        std::vector<uint8_t> block(zr::kLobbyInfoBlockSize);
        zr::FillLobbyInfoBlock(block.data(), u"Anna", u"City", 1, 8, 0);
        // For an announcement the second byte, 7 here, becomes the server id instead of choosing a
        // sender.
        seed("announcement", 6, 7, block);
        const std::string reply = "<CH_OK 1><GH_HOST 1 10.0.0.1><GH_HOST 2 10.0.0.2><GH_OK 2>";
        seed("master", 7, 0, std::vector<uint8_t>(reply.begin(), reply.end()));
    });
    return 0;
}

// Each input acts on the same long-lived lobbies, so players, chat and hosts left by earlier
// inputs are still there. A failure may therefore depend on the inputs before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    if (size < 2) return 0;
    Lobbies& l = L();
    std::vector<uint8_t> payload(data + 2, data + size);
    const int32_t n = static_cast<int32_t>(payload.size());
    // An empty payload is passed as a null pointer with size 0.
    void* p = payload.empty() ? nullptr : payload.data();
    // Frames reach the host only from its connections.
    const std::vector<int32_t>& admitted = l.host.Admitted();
    // The modulo keeps the index inside the list: with two connections admitted, byte 3 picks
    // index 1 and byte 4 index 0. The id is copied out before the message is handled.
    const int32_t sender = admitted.empty() ? 0 : admitted[data[1] % admitted.size()];
    switch (data[0] % 8) {
        case 0:
            l.host.HandleMessage(msg::zrPlayerMessage.Hash(), p, n, sender);
            break;
        case 1:
            l.host.HandleMessage(msg::zrChatMessage.Hash(), p, n, sender);
            break;
        case 2:
            l.player.HandleMessage(msg::zrHostMessage.Hash(), p, n, 0);
            break;
        case 3:
            l.player.HandleMessage(msg::zrPlayerMessage.Hash(), p, n, 0);
            break;
        case 4:
            l.player.HandleMessage(msg::zrChatMessage.Hash(), p, n, 0);
            break;
        case 5:
            l.player.HandleMessage(msg::zrMPLogout.Hash(), p, n, 0);
            break;
        case 6: {
            zrServerMessage m;
            m.gameId = 0;
            m.serverId = data[1];
            m.address = u"10.0.0.1";
            // The factor reaches past the range of real ports: a first byte of 255 gives 76500,
            // above 65535.
            m.port = n > 0 ? payload[0] * 300 : 0;
            // Text takes two bytes a unit, so 9 bytes give 4 units and the odd one is dropped; 64
            // units is the most. The same leading bytes also fill the session block below.
            m.text = DecodeFixedText(payload.data(), std::min<int32_t>(n / 2, 64));
            if (n > 0) std::memcpy(m.sessionBlock, payload.data(), std::min<size_t>(payload.size(), sizeof m.sessionBlock));
            // Unlike the other cases, this one passes the message struct itself, not bytes in wire
            // form.
            l.searcher.HandleMessage(msg::zrServerMessage.Hash(), &m, sizeof m, 0);
            break;
        }
        default: {
            // Replies as the master server sends them (a join's CC_OK would connect out: left out).
            std::string text(payload.begin(), payload.end());
            // Changing the first letter makes the match vanish, so the search can go on from the
            // same place and still end.
            for (size_t at = text.find("CC_OK"); at != std::string::npos; at = text.find("CC_OK", at)) text[at] = 'X';
            size_t start = 0;
            while ((start = text.find('<', start)) != std::string::npos) {
                const size_t end = text.find('>', start);
                if (end == std::string::npos) break;
                // One command at a time, without its brackets: "<A><B 1>" gives "A", then "B 1".
                // Text between commands is skipped, and a "<" that is never closed ends the loop.
                l.searcher.Master().OnMessage(WidenString(std::string_view(text).substr(start + 1, end - start - 1)));
                start = end + 1;
            }
            break;
        }
    }
    // A goodbye ends the joined lobby at its next frame: join again for the next input.
    if (l.player.Joined()) l.player.Update(0.0f);
    if (!l.player.Joined()) {
        // The old state is cleared before connecting again, to the port kept from the set-up.
        l.player.Reset();
        l.player.Connect(u"127.0.0.1", l.port);
    }
    Check(l.host);
    Check(l.player);
    Check(l.searcher);
    if (l.host.State().players.size() > static_cast<size_t>(kLobbyMaxPlayers)) __builtin_trap();
    return 0;
}
