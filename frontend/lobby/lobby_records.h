// The lobby's records on the wire (port "LobbyPort", 34635), with their explicit little-endian
// coders, and the lobby's allow-list table.
//
//   zrHostMessage (404 bytes, host to players): game name (64 units), internet flag, 3 zero, race
//     server address (IPv4, network order; -1 unresolved), race server port, game id, track index,
//     race index, car restriction (0 free, 1 the host's car, 2 car and setup), the host's car name
//     (64 units), the host's setup (116), start flag, 3 zero.
//   zrPlayerMessage (380 bytes, both ways): player id, player name (64 units), car name (64 units),
//     setup (116), state (0 not ready, 1 ready, 2 in the garage).
//   zrChatMessage: the line's UTF-16LE units, no terminator (2 to 128 bytes to the host, 2 to 258
//     to the players).
//
// Decoding never trusts the peer: texts end within their fields and lose their control characters,
// a state outside 0..2 reads 0, a restriction outside 0..2 reads 0, a setup with a number that is
// not finite becomes the default.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"
#include "net/online/racing_session.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {


namespace msg {
inline TypeId zrHostMessage{"zrHostMessage"};
inline TypeId zrPlayerMessage{"zrPlayerMessage"};
// zrChatMessage is the game's one chat id (net/online/racing_session.h); the lobby's table lists its own
// sizes for it.
}  // namespace msg

constexpr int32_t kLobbyDefaultPort = 34635;
constexpr int32_t kLobbyMaxPlayers = 8;
constexpr int32_t kLobbyTextUnits = 64;
constexpr int32_t kLobbyChatToHostMax = 128;
constexpr int32_t kLobbyChatToPlayerMax = 258;

using LobbyText = char16_t[kLobbyTextUnits];
// Copies at most 63 characters, zero-padded.
void SetLobbyText(LobbyText& field, WStringView text);
WString GetLobbyText(const LobbyText& field);
// Control characters dropped, then cut to limit characters.
WString CleanLobbyText(WStringView text, size_t limit);

struct zrHostMessage {
    static constexpr int32_t kWireSize = 404;

    LobbyText gameName = {};
    uint8_t internetGame = 0;
    uint8_t reserved0[3] = {};
    uint32_t connectAddress = 0;  // network order
    int32_t connectPort = 0;
    int32_t gameId = 0;
    int32_t trackIndex = 0;
    int32_t raceIndex = 0;
    int32_t carRestriction = 0;
    LobbyText carName = {};
    CarSetup setup{false};
    uint8_t start = 0;
    uint8_t reserved1[3] = {};

    void Encode(uint8_t* out) const;
    // Reads 404 bytes, mending what a peer may not say (see above).
    static void Decode(const uint8_t* bytes, zrHostMessage* out);
};
static_assert(sizeof(zrHostMessage) == zrHostMessage::kWireSize);

struct zrPlayerMessage {
    static constexpr int32_t kWireSize = 380;

    int32_t playerId = 0;
    LobbyText playerName = {};
    LobbyText carName = {};
    CarSetup setup{false};
    int32_t state = 0;

    void Encode(uint8_t* out) const;
    static void Decode(const uint8_t* bytes, zrPlayerMessage* out);
};
static_assert(sizeof(zrPlayerMessage) == zrPlayerMessage::kWireSize);

// A chat payload's text (size even, 2 or more), and a text's payload bytes.
WString DecodeChatPayload(const uint8_t* bytes, int32_t size);
std::vector<uint8_t> EncodeChatPayload(WStringView text);

// The rows of the lobby's table: its own sizes of zrChatMessage, zrHostMessage and zrPlayerMessage.
NetMessageRows LobbyNetMessages();
// The lobby's table: the game's messages (its base), and the lobby's own rows.
NetAllowList& LobbyAllowList();

}  // namespace zr
