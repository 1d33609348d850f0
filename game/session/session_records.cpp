/*
 * Turns the session's records into bytes and back, and lists which of the messages may travel in
 * which direction. Encoders write at fixed offsets into a buffer the caller provides with at least
 * kWireSize bytes; the Encoded variants supply that buffer themselves. Decoders first check the
 * payload's exact size and only then read the same offsets, so an encoder, its decoder and the
 * struct's size must change together. Texts pass through the fixed-field helpers and car setups
 * through CarSetup's own coder.
 */
#include "game/session/session_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/log.h"

namespace zr {

namespace {

// Writes the whole field, 128 bytes, including the zeros after the text, so the offset of what
// follows never depends on the text's length.
void PutText(uint8_t* out, const FixedText& field) {
    for (int32_t i = 0; i < kFixedTextUnits; ++i)
        PutU16(out + 2 * i, static_cast<uint16_t>(field[i]));
}

// Reads the field as it came: a text that fills all its units has no terminator (readers stop at
// the field's end).
void GetText(const uint8_t* bytes, FixedText& field) {
    for (int32_t i = 0; i < kFixedTextUnits; ++i)
        field[i] = static_cast<char16_t>(GetU16(bytes + 2 * i));
}

const uint8_t* Bytes(const void* payload) {
    return static_cast<const uint8_t*>(payload);
}

// The decoders read fixed offsets with no further bounds checks, so this test must come first in
// each of them.
bool SizeIs(const void* payload, int32_t size, int32_t expected) {
    return payload && size == expected;
}

}  // namespace

void SetFixedText(FixedText& field, WStringView text) {
    // Clears what a longer earlier text left behind and provides the terminator: a text of 70
    // characters keeps its first 63, and the last unit stays zero.
    std::memset(field, 0, sizeof(FixedText));
    const size_t n = std::min<size_t>(text.size(), kFixedTextUnits - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
}

WString GetFixedText(const FixedText& field) {
    WString text;
    // The index is tested before the unit is read, as a received field may have no zero in it.
    for (int32_t i = 0; i < kFixedTextUnits && field[i] != 0; ++i)
        text.push_back(field[i]);
    return text;
}

// ---- ParticipantRecord ----------------------------------------------------------------------

float ParticipantRecord::ExtraFloat() const {
    float f;
    // Copies the bits without converting the number: 1.0 is held in extra as 0x3F800000, not as 1.
    std::memcpy(&f, &extra, 4);
    return f;
}

void ParticipantRecord::SetExtraFloat(float value) {
    std::memcpy(&extra, &value, 4);
}

// The setup takes 116 bytes and the reserved bytes the other 12, so out needs room for 128.
void ParticipantRecord::EncodeSetupBlock(uint8_t* out) const {
    carSetup.Encode(out);
    std::memcpy(out + CarSetup::kWireSize, reserved, sizeof reserved);
}

// The reserved bytes are taken over even when the setup was replaced; the result only reports the
// replacement.
bool ParticipantRecord::DecodeSetupBlock(const uint8_t* bytes, WStringView source) {
    const bool ok = CarSetup::Decode(bytes, &carSetup, source);
    std::memcpy(reserved, bytes + CarSetup::kWireSize, sizeof reserved);
    return ok;
}

// A name that is not found still gives a record, the first one. A caller that needs a true match
// must compare the name itself.
const ParticipantRecord* FindParticipant(const std::vector<ParticipantRecord>& list, WStringView name) {
    if (list.empty()) return nullptr;
    for (const ParticipantRecord& p : list)
        if (WideEqualsNoCase(p.name, name)) return &p;
    return &list.front();
}

ParticipantRecord* FindParticipant(std::vector<ParticipantRecord>& list, WStringView name) {
    // The cast only takes back the const added for the call; the list itself came in as
    // changeable.
    return const_cast<ParticipantRecord*>(
        FindParticipant(static_cast<const std::vector<ParticipantRecord>&>(list), name));
}

// ---- zrJoinGameMessage ------------------------------------------------------------------------

void zrJoinGameMessage::Encode(uint8_t* out) const {
    PutI32(out, gameId);
    PutI32(out + 4, userId);
    PutText(out + 8, carName);
    // The setup starts at 136: two numbers of 4 bytes each and a text of 128.
    carSetup.Encode(out + 136);
}

std::array<uint8_t, zrJoinGameMessage::kWireSize> zrJoinGameMessage::Encoded() const {
    std::array<uint8_t, kWireSize> a{};
    Encode(a.data());
    return a;
}

bool zrJoinGameMessage::Decode(const void* payload, int32_t size, zrJoinGameMessage* out) {
    // On a refusal *out keeps what it held, so callers have to look at the result before using it.
    if (!SizeIs(payload, size, kWireSize)) return false;
    const uint8_t* b = Bytes(payload);
    out->gameId = GetI32(b);
    out->userId = GetI32(b + 4);
    GetText(b + 8, out->carName);
    // The result is not looked at: a join whose setup was replaced by the default is still
    // accepted.
    CarSetup::Decode(b + 136, &out->carSetup, u"zrJoinGameMessage");
    return true;
}

// ---- zrCreateGameMessage ----------------------------------------------------------------------

void zrCreateGameMessage::Encode(uint8_t* out) const {
    PutI32(out, gameId);
    PutI32(out + 4, zero);
    PutText(out + 8, missionPath);
    for (int32_t i = 0; i < kSlots; ++i) {
        // Slot 0 starts at 136 and slot 7 at 136 + 7 x 504 = 3664, which ends at 4168, the
        // message's full size. Within a slot, the number and three texts put the setup at 4 + 3 x
        // 128 = 388.
        uint8_t* s = out + 136 + PlayerSlot::kWireSize * i;
        PutI32(s, slots[i].value);
        PutText(s + 4, slots[i].address);
        PutText(s + 132, slots[i].unused1);
        PutText(s + 260, slots[i].unused2);
        slots[i].carSetup.Encode(s + 388);
    }
}

// This payload lives on the heap, unlike the small messages, which return an array by value.
std::vector<uint8_t> zrCreateGameMessage::Encoded() const {
    std::vector<uint8_t> v(kWireSize);
    Encode(v.data());
    return v;
}

bool zrCreateGameMessage::Decode(const void* payload, int32_t size, zrCreateGameMessage* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    const uint8_t* b = Bytes(payload);
    out->gameId = GetI32(b);
    out->zero = GetI32(b + 4);
    GetText(b + 8, out->missionPath);
    for (int32_t i = 0; i < kSlots; ++i) {
        const uint8_t* s = b + 136 + PlayerSlot::kWireSize * i;
        out->slots[i].value = GetI32(s);
        GetText(s + 4, out->slots[i].address);
        GetText(s + 132, out->slots[i].unused1);
        GetText(s + 260, out->slots[i].unused2);
        CarSetup::Decode(s + 388, &out->slots[i].carSetup, u"zrCreateGameMessage");
    }
    return true;
}

// ---- zrAddPlayerMessage ---------------------------------------------------------------------

void zrAddPlayerMessage::Encode(uint8_t* out) const {
    PutText(out, name);
    PutI32(out + 128, slot);
    out[132] = computerDriven;
    // The padding is written too, because the caller's buffer may hold old bytes that would
    // otherwise be sent.
    out[133] = out[134] = out[135] = 0;
}

std::array<uint8_t, zrAddPlayerMessage::kWireSize> zrAddPlayerMessage::Encoded() const {
    std::array<uint8_t, kWireSize> a{};
    Encode(a.data());
    return a;
}

bool zrAddPlayerMessage::Decode(const void* payload, int32_t size, zrAddPlayerMessage* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    const uint8_t* b = Bytes(payload);
    GetText(b, out->name);
    out->slot = GetI32(b + 128);
    // The byte is kept as it came, so test it for nonzero rather than for 1. The three padding
    // bytes after it are not read.
    out->computerDriven = b[132];
    return true;
}

// ---- small payloads -------------------------------------------------------------------------

void zrConfirmMessage::Encode(uint8_t* out) const {
    PutI32(out, clientId);
}

std::array<uint8_t, zrConfirmMessage::kWireSize> zrConfirmMessage::Encoded() const {
    std::array<uint8_t, kWireSize> a{};
    Encode(a.data());
    return a;
}

bool zrConfirmMessage::Decode(const void* payload, int32_t size, zrConfirmMessage* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    out->clientId = GetI32(Bytes(payload));
    return true;
}

bool zrJoinRefusedMessage::Decode(const void* payload, int32_t size, zrJoinRefusedMessage* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    // Any value is accepted here, including one that JoinRefusal does not name.
    out->reason = Bytes(payload)[0];
    return true;
}

zrProgressMessage zrProgressMessage::FromProgress(float progress) {
    zrProgressMessage m;
    const float scaled = progress * 255.0f;
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0. Both
    // limits are handled before the cast, since converting a float outside the byte's range is
    // undefined. A progress of 0.5 scales to 127.5 and gives 127.
    if (!(scaled > 0.0f))
        m.progress = 0;
    else if (scaled >= 255.0f)
        m.progress = 255;
    else
        m.progress = static_cast<uint8_t>(scaled);
    return m;
}

bool zrProgressMessage::Decode(const void* payload, int32_t size, zrProgressMessage* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    out->progress = Bytes(payload)[0];
    return true;
}

// The size tells a cancel from a progress of 0, which is a single zero byte. Decode refuses the
// four-byte form, so a receiver has to test for it separately.
bool zrProgressMessage::IsCancel(const void* payload, int32_t size) {
    if (!payload || size != kCancelSize) return false;
    const uint8_t* b = Bytes(payload);
    return b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
}

bool zrPingMessage::Decode(const void* payload, int32_t size, zrPingMessage* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    out->value = Bytes(payload)[0];
    return true;
}

// ---- Rush create-player configurations ------------------------------------------------------

void zrRushCreatePlayer1::Encode(uint8_t* out) const {
    PutI32(out, carNameHash);
    PutI32(out + 4, skin);
    out[8] = one;
    out[9] = computerDriven;
    // Fills the struct's two padding bytes, which bring the 10 bytes of data up to the 12 sent.
    out[10] = out[11] = 0;
}

std::array<uint8_t, zrRushCreatePlayer1::kWireSize> zrRushCreatePlayer1::Encoded() const {
    std::array<uint8_t, kWireSize> a{};
    Encode(a.data());
    return a;
}

bool zrRushCreatePlayer1::Decode(const void* payload, int32_t size, zrRushCreatePlayer1* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    const uint8_t* b = Bytes(payload);
    out->carNameHash = GetI32(b);
    out->skin = GetI32(b + 4);
    // Taken as received; a value other than 1 does not make the decoding fail.
    out->one = b[8];
    out->computerDriven = b[9];
    return true;
}

// The setup runs from 144 to 260 and the four zero bytes after it complete the 264.
void zrRushCreatePlayer2::Encode(uint8_t* out) const {
    PutText(out, name);
    PutI32(out + 128, clientId);
    PutI32(out + 132, slot);
    out[136] = computerDriven;
    out[137] = out[138] = out[139] = 0;
    PutU32(out + 140, extra);
    carSetup.Encode(out + 144);
    PutU32(out + 260, 0);
}

std::array<uint8_t, zrRushCreatePlayer2::kWireSize> zrRushCreatePlayer2::Encoded() const {
    std::array<uint8_t, kWireSize> a{};
    Encode(a.data());
    return a;
}

bool zrRushCreatePlayer2::Decode(const void* payload, int32_t size, zrRushCreatePlayer2* out) {
    if (!SizeIs(payload, size, kWireSize)) return false;
    const uint8_t* b = Bytes(payload);
    GetText(b, out->name);
    out->clientId = GetI32(b + 128);
    out->slot = GetI32(b + 132);
    out->computerDriven = b[136];
    out->extra = GetU32(b + 140);
    CarSetup::Decode(b + 144, &out->carSetup, u"zrRushCreatePlayer2");
    // Set here instead of being read, so whatever a sender put in the last four bytes does not
    // reach the record.
    out->ghostReference = 0;
    return true;
}

// ---- allow-list -----------------------------------------------------------------------------

namespace {

constexpr NetDirection kUp = NetDirection::kToServer;
constexpr NetDirection kDown = NetDirection::kToClient;
constexpr NetTarget kSession = NetTarget::kSession;
// What a client sends before its game runs reaches a dedicated server's listening socket too.
constexpr uint8_t kGameAndServerLobby = kGameTable | kServerLobbyTable;

// A row covers one message in one direction. Progress and ping have two each, since the directions
// differ in their tables and, for progress, in the sizes allowed: 1 byte up, 1 or 4 bytes down. A
// changed wire size carries over through the constants, but a new message needs its own row.
constexpr NetMessageRow kRows[] = {
    {&msg::zrJoinGameMessage, kUp, NetSizes(zrJoinGameMessage::kWireSize), kSession, nullptr, nullptr,
     kGameAndServerLobby},
    // Sent to host a game on a server of another make; this program's servers take it and act on nothing.
    {&msg::zrCreateGameMessage, kUp, NetSizes(zrCreateGameMessage::kWireSize), kSession, nullptr, nullptr, kGameTable,
     false, true},
    {&msg::zrConfirmMessage, kDown, NetSizes(zrConfirmMessage::kWireSize), kSession},
    {&msg::zrJoinRefusedMessage, kDown, NetSizes(zrJoinRefusedMessage::kWireSize), kSession},
    {&msg::zrAddPlayerMessage, kDown, NetSizes(zrAddPlayerMessage::kWireSize), kSession},
    {&msg::zrProgressMessage, kUp, NetSizes(zrProgressMessage::kWireSize), kSession, nullptr, nullptr,
     kGameAndServerLobby},
    // From a server: the game's progress, or four zero bytes when the game is cancelled.
    {&msg::zrProgressMessage, kDown, NetSizes(zrProgressMessage::kWireSize, zrProgressMessage::kCancelSize),
     kSession},
    {&msg::zrPingMessage, kUp, NetSizes(zrPingMessage::kWireSize), kSession, nullptr, nullptr, kGameAndServerLobby},
    {&msg::zrPingMessage, kDown, NetSizes(zrPingMessage::kWireSize), kSession},
    {&msg::zrLeftRaceMessage, kUp, NetSizes(kLeftRaceSize), kSession},
};

}  // namespace

// The table has static storage, so it stays in place for the whole run of the program.
NetMessageRows SessionNetMessages() {
    return kRows;
}

}  // namespace zr
