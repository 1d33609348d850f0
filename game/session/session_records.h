// The records of a game session: the car setup, the participant, and the payloads of the session
// messages that a game root and its launchers exchange with a server.
//
// The car setup and every message payload here have a fixed little-endian layout; each is a plain
// struct of that exact size (static_assert) with an explicit encoder and decoder, and holds no
// pointers. Message handlers receive the payload as bytes (from a frame, unaligned) and decode
// it; senders encode. A car setup read from outside with a number that is not finite becomes
// the default setup, with a log line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"
#include "net/allow_list.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

class GhostRecording;

namespace msg {
inline TypeId zrJoinGameMessage{"zrJoinGameMessage"};
inline TypeId zrCreateGameMessage{"zrCreateGameMessage"};
inline TypeId zrAddPlayerMessage{"zrAddPlayerMessage"};
inline TypeId zrConfirmMessage{"zrConfirmMessage"};
inline TypeId zrJoinRefusedMessage{"zrJoinRefusedMessage"};
inline TypeId zrProgressMessage{"zrProgressMessage"};
inline TypeId zrPingMessage{"zrPingMessage"};
inline TypeId zrLeftRaceMessage{"zrLeftRaceMessage"};
inline TypeId zrRushCreatePlayer1{"zrRushCreatePlayer1"};
inline TypeId zrRushCreatePlayer2{"zrRushCreatePlayer2"};
}  // namespace msg

// Fixed text fields: 64 UTF-16 units, zero-padded. What is written holds at most 63 characters (a
// longer text is cut so that its terminator stays inside the field, as peers read up to a zero);
// what is read may fill all 64 units without a terminator and then reads as 64 characters.
constexpr int32_t kFixedTextUnits = 64;
using FixedText = char16_t[kFixedTextUnits];
void SetFixedText(FixedText& field, WStringView text);
WString GetFixedText(const FixedText& field);

// One driver of a session: human, computer, remote or ghost.
struct ParticipantRecord {
    static constexpr int32_t kSetupBlockSize = 128;  // the car setup and the reserved bytes

    float progress = 0.0f;  // loading progress 0..1 reported by its client
    int32_t clientId = 0;   // connection it plays on; 0 local or computer
    WString name = u"Player";
    WString carName = u"Random";  // "Random": the mission picks one
    CarSetup carSetup;            // all zero in a new record
    uint8_t reserved[12] = {};
    int32_t slot = 0;  // 0 the single-player human, 1..32 computer drivers, else the server's number
    uint8_t computerDriven = 0;
    uint32_t extra = 0;                     // 32 bits carried along (the career stores a float: ExtraFloat)
    std::shared_ptr<GhostRecording> ghost;  // the ghost that drives it in a ghost race
    int32_t vehicleId = 0;                  // its car once the mission created it
    uint8_t connected = 1;

    float ExtraFloat() const;
    void SetExtraFloat(float value);
    // The 128-byte block: car setup then reserved bytes.
    void EncodeSetupBlock(uint8_t* out) const;
    // False when the car setup had to be replaced by the default.
    bool DecodeSetupBlock(const uint8_t* bytes, WStringView source);
};

// The first record whose name equals the text ignoring case, else the first record; null only
// for an empty list.
const ParticipantRecord* FindParticipant(const std::vector<ParticipantRecord>& list, WStringView name);
ParticipantRecord* FindParticipant(std::vector<ParticipantRecord>& list, WStringView name);

// ---- session message payloads ---------------------------------------------------------------

// Client to server's session: join a game.
struct zrJoinGameMessage {
    static constexpr int32_t kWireSize = 252;
    int32_t gameId = 0;
    int32_t userId = 0;  // the player's user id on the online service
    FixedText carName = {};
    CarSetup carSetup;  // all zero unless filled

    zrJoinGameMessage() { msg::zrJoinGameMessage.Hash(); }
    void Encode(uint8_t* out) const;
    std::array<uint8_t, kWireSize> Encoded() const;
    // False for another size.
    static bool Decode(const void* payload, int32_t size, zrJoinGameMessage* out);
};
static_assert(sizeof(zrJoinGameMessage) == zrJoinGameMessage::kWireSize);

// Client to server's session: create a game.
struct zrCreateGameMessage {
    static constexpr int32_t kWireSize = 4168;
    static constexpr int32_t kSlots = 8;
    struct PlayerSlot {
        static constexpr int32_t kWireSize = 504;
        int32_t value = 0;
        FixedText address = {};
        FixedText unused1 = {};
        FixedText unused2 = {};
        CarSetup carSetup;
    };
    int32_t gameId = 0;
    int32_t zero = 0;
    FixedText missionPath = {};
    PlayerSlot slots[kSlots];

    zrCreateGameMessage() { msg::zrCreateGameMessage.Hash(); }
    void Encode(uint8_t* out) const;
    std::vector<uint8_t> Encoded() const;
    static bool Decode(const void* payload, int32_t size, zrCreateGameMessage* out);
};
static_assert(sizeof(zrCreateGameMessage::PlayerSlot) == zrCreateGameMessage::PlayerSlot::kWireSize);
static_assert(sizeof(zrCreateGameMessage) == zrCreateGameMessage::kWireSize);

// Server to client's session: one per participant of the game.
struct zrAddPlayerMessage {
    static constexpr int32_t kWireSize = 136;
    FixedText name = {};
    int32_t slot = 0;
    uint8_t computerDriven = 0;
    uint8_t padding[3] = {};

    zrAddPlayerMessage() { msg::zrAddPlayerMessage.Hash(); }
    void Encode(uint8_t* out) const;
    std::array<uint8_t, kWireSize> Encoded() const;
    static bool Decode(const void* payload, int32_t size, zrAddPlayerMessage* out);
};
static_assert(sizeof(zrAddPlayerMessage) == zrAddPlayerMessage::kWireSize);

// Server to client: the client id the server gave this connection.
struct zrConfirmMessage {
    static constexpr int32_t kWireSize = 4;
    int32_t clientId = 0;

    zrConfirmMessage() { msg::zrConfirmMessage.Hash(); }
    void Encode(uint8_t* out) const;
    std::array<uint8_t, kWireSize> Encoded() const;
    static bool Decode(const void* payload, int32_t size, zrConfirmMessage* out);
};
static_assert(sizeof(zrConfirmMessage) == zrConfirmMessage::kWireSize);

// Why a server lets a join in nowhere: it holds no game of the join's id, every place of the game
// that the join's token opens is taken, or no place of the game is opened by that token (0 opens
// none).
enum class JoinRefusal : uint8_t { kNoSuchGame = 1, kGameFull = 2, kBadToken = 3 };

// Server to client: the join found no place, and why (one byte, a JoinRefusal; a value this side
// does not know is still a refusal).
struct zrJoinRefusedMessage {
    static constexpr int32_t kWireSize = 1;
    uint8_t reason = 0;

    zrJoinRefusedMessage() { msg::zrJoinRefusedMessage.Hash(); }
    void Encode(uint8_t* out) const { out[0] = reason; }
    static bool Decode(const void* payload, int32_t size, zrJoinRefusedMessage* out);
};
static_assert(sizeof(zrJoinRefusedMessage) == zrJoinRefusedMessage::kWireSize);

// Loading progress as a byte; 255 from the server: every participant has loaded. From a server,
// four zero bytes say that the game is cancelled.
struct zrProgressMessage {
    static constexpr int32_t kWireSize = 1;
    static constexpr int32_t kCancelSize = 4;
    // Four zero bytes: the server cancelled the game.
    static bool IsCancel(const void* payload, int32_t size);
    uint8_t progress = 0;

    zrProgressMessage() { msg::zrProgressMessage.Hash(); }
    // progress x 255 rounded toward zero (0.999 gives 254, 1.0 gives 255), clamped to 0..255.
    static zrProgressMessage FromProgress(float progress);
    void Encode(uint8_t* out) const { out[0] = progress; }
    static bool Decode(const void* payload, int32_t size, zrProgressMessage* out);
};
static_assert(sizeof(zrProgressMessage) == zrProgressMessage::kWireSize);

// One byte nobody reads; the server echoes it.
struct zrPingMessage {
    static constexpr int32_t kWireSize = 1;
    uint8_t value = 0;

    zrPingMessage() { msg::zrPingMessage.Hash(); }
    void Encode(uint8_t* out) const { out[0] = value; }
    static bool Decode(const void* payload, int32_t size, zrPingMessage* out);
};
static_assert(sizeof(zrPingMessage) == zrPingMessage::kWireSize);

// A player tells the server of its race that it has left the race (Leave race) while its
// connection stays (a lobby's race: the player waits in the lobby for the others). One byte, not
// read.
constexpr int32_t kLeftRaceSize = 1;

// The Rush create-player node's first configuration: car and skin of its participant.
struct zrRushCreatePlayer1 {
    static constexpr int32_t kWireSize = 12;
    int32_t carNameHash = 0;  // HashWideString of the car name
    int32_t skin = 0;
    uint8_t one = 1;
    uint8_t computerDriven = 0;
    uint8_t padding[2] = {};

    zrRushCreatePlayer1() { msg::zrRushCreatePlayer1.Hash(); }
    void Encode(uint8_t* out) const;
    std::array<uint8_t, kWireSize> Encoded() const;
    static bool Decode(const void* payload, int32_t size, zrRushCreatePlayer1* out);
};
static_assert(sizeof(zrRushCreatePlayer1) == zrRushCreatePlayer1::kWireSize);

// The Rush create-player node's second configuration: the participant for the car just made.
// The last four bytes once held an in-process ghost reference: they are written as 0 and ignored
// on reading; a receiver takes the ghost from its own participant record.
struct zrRushCreatePlayer2 {
    static constexpr int32_t kWireSize = 264;
    FixedText name = {};
    int32_t clientId = 0;
    int32_t slot = 0;
    uint8_t computerDriven = 0;
    uint8_t padding[3] = {};
    uint32_t extra = 0;
    CarSetup carSetup;
    uint32_t ghostReference = 0;  // always 0

    zrRushCreatePlayer2() { msg::zrRushCreatePlayer2.Hash(); }
    void Encode(uint8_t* out) const;
    std::array<uint8_t, kWireSize> Encoded() const;
    static bool Decode(const void* payload, int32_t size, zrRushCreatePlayer2* out);
};
static_assert(sizeof(zrRushCreatePlayer2) == zrRushCreatePlayer2::kWireSize);

// The session messages' rows: zrJoinGameMessage and zrCreateGameMessage to the server;
// zrConfirmMessage, zrJoinRefusedMessage and zrAddPlayerMessage from it; zrProgressMessage (from a
// server also its cancel) and zrPingMessage both ways; zrLeftRaceMessage to the server; all to the
// session. Joins, progress and pings
// to the server are a dedicated server's listening socket's too. zrDisconnectMessage is never listed.
NetMessageRows SessionNetMessages();

}  // namespace zr
