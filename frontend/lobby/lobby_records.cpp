/*
 * Turns the lobby's host, player and chat records into wire bytes and back, and lists the messages
 * the lobby admits in each direction with their sizes. The Encode and Decode of a record must
 * agree on the same fixed byte offsets. Text goes through shared helpers that keep each 64-unit
 * field zero-terminated and clean it on reading. Flags, states and the car restriction are mended
 * in Decode, while track and race indexes pass as sent and are checked where they are used.
 */
#include "frontend/lobby/lobby_records.h"

#include <algorithm>
#include <cstring>

#include "core/base/byte_order.h"
#include "net/allow_list.h"
#include "net/frame.h"
#include "net/net_messages.h"

namespace zr {

namespace {

// Takes 128 bytes of out, two for each of the 64 units, however short the text is.
void PutText(uint8_t* out, const LobbyText& field) {
    EncodeFixedText(out, GetLobbyText(field), kLobbyTextUnits);
}

// At most 63 characters up to the first zero, control characters dropped.
void GetText(const uint8_t* bytes, LobbyText& field) {
    SetLobbyText(field, CleanLobbyText(DecodeFixedText(bytes, kLobbyTextUnits), kLobbyTextUnits - 1));
}

bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

}  // namespace

void SetLobbyText(LobbyText& field, WStringView text) {
    // Clearing the whole field supplies the terminator and removes the tail of a longer earlier
    // text: "car" written over "truck" would otherwise read "carck".
    std::memset(field, 0, sizeof(LobbyText));
    const size_t n = std::min<size_t>(text.size(), kLobbyTextUnits - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
}

WString GetLobbyText(const LobbyText& field) {
    WString text;
    // The bound ends the read at 64 units when a field holds no zero.
    for (int32_t i = 0; i < kLobbyTextUnits && field[i] != 0; ++i)
        text.push_back(field[i]);
    return text;
}

WString CleanLobbyText(WStringView text, size_t limit) {
    WString out;
    for (char16_t c : text) {
        // Skipped before the limit is tested, so dropped characters do not count: with limit 3, a,
        // tab, b, c, d gives "abc".
        if (IsControl(c)) continue;
        if (out.size() >= limit) break;
        out.push_back(c);
    }
    return out;
}

// The offsets add up: name 128 bytes, flag and padding to 132, six 4-byte values to 156, car name
// to 284, setup to 400, start flag and padding to 404.
void zrHostMessage::Encode(uint8_t* out) const {
    PutText(out, gameName);
    out[128] = internetGame;
    out[129] = out[130] = out[131] = 0;
    std::memcpy(out + 132, &connectAddress, 4);  // already in network order
    PutI32(out + 136, connectPort);
    PutI32(out + 140, gameId);
    PutI32(out + 144, trackIndex);
    PutI32(out + 148, raceIndex);
    PutI32(out + 152, carRestriction);
    PutText(out + 156, carName);
    setup.Encode(out + 284);
    out[400] = start;
    out[401] = out[402] = out[403] = 0;
}

void zrHostMessage::Decode(const uint8_t* bytes, zrHostMessage* out) {
    GetText(bytes, out->gameName);
    out->internetGame = bytes[128] ? 1 : 0;
    std::memset(out->reserved0, 0, sizeof out->reserved0);
    std::memcpy(&out->connectAddress, bytes + 132, 4);
    out->connectPort = GetI32(bytes + 136);
    out->gameId = GetI32(bytes + 140);
    out->trackIndex = GetI32(bytes + 144);
    out->raceIndex = GetI32(bytes + 148);
    const int32_t restriction = GetI32(bytes + 152);
    out->carRestriction = restriction >= 0 && restriction <= 2 ? restriction : 0;
    GetText(bytes + 156, out->carName);
    CarSetup::Decode(bytes + 284, &out->setup, u"lobby host record");
    out->start = bytes[400] ? 1 : 0;
    std::memset(out->reserved1, 0, sizeof out->reserved1);
}

// Id 4 bytes, two texts to 260, setup to 376, state to 380.
void zrPlayerMessage::Encode(uint8_t* out) const {
    PutI32(out, playerId);
    PutText(out + 4, playerName);
    PutText(out + 132, carName);
    setup.Encode(out + 260);
    PutI32(out + 376, state);
}

void zrPlayerMessage::Decode(const uint8_t* bytes, zrPlayerMessage* out) {
    out->playerId = GetI32(bytes);
    GetText(bytes + 4, out->playerName);
    GetText(bytes + 132, out->carName);
    CarSetup::Decode(bytes + 260, &out->setup, u"lobby player record");
    const int32_t state = GetI32(bytes + 376);
    out->state = state >= 0 && state <= 2 ? state : 0;
}

WString DecodeChatPayload(const uint8_t* bytes, int32_t size) {
    WString text;
    // Testing i + 1 keeps both bytes of a unit inside the payload, so 5 bytes give two units. A
    // null payload gives an empty text.
    for (int32_t i = 0; bytes && i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(GetU16(bytes + i)));
    return text;
}

std::vector<uint8_t> EncodeChatPayload(WStringView text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i)
        PutU16(bytes.data() + 2 * i, static_cast<uint16_t>(text[i]));
    return bytes;
}

namespace {

constexpr NetDirection kUp = NetDirection::kToServer;
constexpr NetDirection kDown = NetDirection::kToClient;
constexpr NetTarget kSession = NetTarget::kSession;

// The lobby's own table; its zrMPLogout is the endpoints' row (net/net_messages.cpp).
constexpr NetMessageRow kLobbyRows[] = {
    {&msg::zrPlayerMessage, kUp, NetSizes(zrPlayerMessage::kWireSize), kSession, nullptr, nullptr, kLobbyTable},
    {&msg::zrChatMessage, kUp, NetSizes::EvenUpTo(kLobbyChatToHostMax), kSession, nullptr, nullptr, kLobbyTable},
    {&msg::zrHostMessage, kDown, NetSizes(zrHostMessage::kWireSize), kSession, nullptr, nullptr, kLobbyTable},
    {&msg::zrPlayerMessage, kDown, NetSizes(zrPlayerMessage::kWireSize), kSession, nullptr, nullptr, kLobbyTable},
    {&msg::zrChatMessage, kDown, NetSizes::EvenUpTo(kLobbyChatToPlayerMax), kSession, nullptr, nullptr, kLobbyTable},
};

}  // namespace

NetMessageRows LobbyNetMessages() {
    return kLobbyRows;
}

NetAllowList& LobbyAllowList() {
    return NamedAllowList(kLobbyAllowList);
}

}  // namespace zr
