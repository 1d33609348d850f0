// The messages a network endpoint accepts.
//
// Every message a peer may send is declared once, as a row (NetMessageRow) in the constant row
// array of the code that owns it: the message, its direction, its payload sizes, where it may go
// (the receiving side's session, or an entity whose class handles it) and the endpoint tables that
// list it. The program hands every owner's rows to ListNetMessageRows in one function
// (app/net_message_table.h), which fills the tables below; the fuzz target reads the same rows. An
// endpoint takes from its peer only what its table lists for that direction; anything else closes
// the connection (see ServerSocket and ClientSocket).
//
// A message that is only ever made inside the process (zrConnectMessage, zrDisconnectMessage) is
// never listed, so no peer can send it.
//
// Registration takes a lock; lookups take it shared. Rules are never removed, so a rule found
// stays valid for the life of the table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "core/objects/identifiers.h"

namespace zr {

class Entity;

// Why a frame is refused. Everything from kShortLength on closes the connection.
enum class FrameVerdict : uint8_t {
    kAccept,
    kDrop,              // addressed to nobody or to an entity that is gone: ignored
    kClosed,            // the connection was closed while the frame was handled
    kShortLength,       // length word below 12
    kLongLength,        // length word above the largest frame allowed in this direction
    kUnlisted,          // message id not on the allow-list of this direction
    kWrongSize,         // payload size not one of the message's sizes
    kWrongDestination,  // the session's message to an entity or the reverse
    kWrongReceiver,     // the entity is not of the class that handles the message
    kRefusedSender,     // the sending client may not act for that entity
};

inline bool IsFatal(FrameVerdict v) {
    return v >= FrameVerdict::kShortLength;
}
const char* FrameVerdictText(FrameVerdict v);

enum class NetDirection : uint8_t {
    kToServer = 0,  // frames a client sends and the server receives
    kToClient = 1,  // frames the server sends and a client receives
};

enum class NetTarget : uint8_t {
    kSession,  // the receiving endpoint's session (destination 0 at a server, 1 at a client)
    kEntity,   // an entity of the receiving registry (any other destination)
};

// At a server, whether the client sending a frame may address the entity (a client acts only for
// what it owns). Not asked at a client.
using NetSenderCheck = std::function<bool(Entity* receiver, int32_t senderClientId)>;

struct NetMessageRule {
    NetDirection direction = NetDirection::kToServer;
    int32_t messageId = 0;
    std::vector<int32_t> sizes;  // the payload sizes allowed (exact)
    NetTarget target = NetTarget::kSession;
    // kEntity: the class the receiving entity must be (IsA); 0 accepts any entity that handles
    // the message. The entity must handle the message in every case.
    int32_t entityClass = 0;
    NetSenderCheck senderCheck;  // kEntity at a server; none: any admitted client
    // The plain function senderCheck holds (a row's), by which two rules are compared; null when it
    // holds none or something else (a rule with such a check equals no other).
    bool (*senderFunction)(Entity* receiver, int32_t senderClientId) = nullptr;
    // Taken from the peer and dropped: a message the peer may send that is not its to decide (an
    // older peer's habit), which must not cost it its connection.
    bool ignored = false;

    bool AllowsSize(int32_t size) const;
};

// The payload sizes a row allows: one or two exact sizes, and (for a text) every even size from 2
// up to a largest.
struct NetSizes {
    int32_t exact[2] = {-1, -1};  // -1: none
    int32_t evenUpTo = 0;         // 0: none

    constexpr NetSizes() = default;
    constexpr explicit NetSizes(int32_t size) : exact{size, -1} {}
    constexpr NetSizes(int32_t size, int32_t other) : exact{size, other} {}
    static constexpr NetSizes EvenUpTo(int32_t largest) {
        NetSizes s;
        s.evenUpTo = largest;
        return s;
    }
    std::vector<int32_t> List() const;
};

// The endpoint tables a row is listed on (a mask of them).
enum NetTable : uint8_t {
    kGameTable = 1,         // the game's (NetMessages): every endpoint unless given another
    kServerLobbyTable = 2,  // a dedicated server's listening socket (what reaches it before a game)
    kLobbyTable = 4,        // the multiplayer lobby's sockets (the game's table is its base)
};

// One network message in one direction, as its owner declares it.
struct NetMessageRow {
    const TypeId* message = nullptr;
    NetDirection direction = NetDirection::kToServer;
    NetSizes sizes;
    NetTarget target = NetTarget::kSession;
    // kEntity: the class the receiving entity must be; null accepts any entity that handles it.
    const TypeId& (*entityClass)() = nullptr;
    // kEntity at a server: whether the sending client may address the entity; null: any client.
    bool (*senderCheck)(Entity* receiver, int32_t senderClientId) = nullptr;
    uint8_t tables = kGameTable;
    // Checked and dropped by the receiver (see NetMessageRule::ignored).
    bool ignored = false;
    // Delivered, but nothing in this program acts on it: the peer that sends it keeps its
    // connection (a program of another make may read it).
    bool unread = false;
};

// One owner's rows.
struct NetMessageRows {
    const NetMessageRow* first = nullptr;
    size_t count = 0;

    constexpr NetMessageRows() = default;
    template <size_t N>
    constexpr NetMessageRows(const NetMessageRow (&rows)[N]) : first(rows), count(N) {}
    const NetMessageRow* begin() const { return first; }
    const NetMessageRow* end() const { return first + count; }
};

class NetAllowList {
public:
    NetAllowList() = default;
    NetAllowList(const NetAllowList&) = delete;
    NetAllowList& operator=(const NetAllowList&) = delete;

    // Lists a message for one direction. A second registration of the same message and direction
    // is accepted when it says the same in everything (sizes, target, class, sender check, whether
    // it is ignored); one that differs in anything is refused with a log line naming the message
    // and what differs, and the first stays. Sizes must lie between 0 and the stream buffer less the
    // frame header; a rule without a valid size is refused.
    bool Allow(NetDirection direction, int32_t messageId, std::vector<int32_t> sizes, NetTarget target,
               int32_t entityClass = 0, NetSenderCheck senderCheck = nullptr);

    // Lists a message for one direction that the receiving side takes and drops: its frames are
    // checked like any other (size, destination) and then skipped without closing the connection.
    bool Ignore(NetDirection direction, int32_t messageId, std::vector<int32_t> sizes,
                NetTarget target = NetTarget::kEntity);

    // The rule of a message for a direction, or null. A message this table does not list is
    // looked up in the base table (SetBase), so a table can take another's messages and list some
    // of them anew.
    const NetMessageRule* Find(NetDirection direction, int32_t messageId) const;
    // 12 plus the largest payload listed for the direction (12 when nothing is listed), the base
    // table's included.
    int32_t LargestFrame(NetDirection direction) const {
        const int32_t own = largest_[static_cast<int>(direction)].load(std::memory_order_acquire);
        const NetAllowList* base = base_.load(std::memory_order_acquire);
        const int32_t inherited = base ? base->LargestFrame(direction) : 0;
        return own > inherited ? own : inherited;
    }
    // The table whose rules apply where this one lists nothing (null: none). Set once at start-up;
    // a table must not be its own base, directly or through others.
    void SetBase(const NetAllowList* base) { base_.store(base, std::memory_order_release); }
    size_t Count() const;
    // Lists the rows that name the table (a NetTable bit); false when a row is refused (logged).
    bool AddRows(NetMessageRows rows, NetTable table);

private:
    bool Add(NetMessageRule rule);
    static uint64_t Key(NetDirection d, int32_t id) {
        return (static_cast<uint64_t>(d) << 32) | static_cast<uint32_t>(id);
    }

    mutable std::shared_mutex mutex_;
    std::map<uint64_t, std::unique_ptr<NetMessageRule>> rules_;
    std::atomic<int32_t> largest_[2] = {{12}, {12}};
    std::atomic<const NetAllowList*> base_{nullptr};
};

// The process's named tables, one per kind of endpoint, made on first use and kept for the run.
// "Game" is the game's own (NetMessages): every endpoint uses it unless given another.
constexpr std::string_view kGameAllowList = "Game";
// What a dedicated server's listening socket takes: joins, loading progress and pings.
constexpr std::string_view kServerLobbyAllowList = "ServerLobby";

// The multiplayer lobby's sockets' table, whose base is the game's.
constexpr std::string_view kLobbyAllowList = "Lobby";
NetAllowList& NamedAllowList(std::string_view name);

// The game's table (NamedAllowList(kGameAllowList)).
NetAllowList& NetMessages();

// Fills the named tables from every owner's rows (once is enough; again changes nothing) and sets
// the lobby table's base. False when a row is refused: two owners declare one message and direction
// with different sizes or receivers on one table (logged).
bool ListNetMessageRows(const std::vector<NetMessageRows>& owners);

// Checks the receiving entity of a kEntity frame: kAccept, kDrop (no such entity any more),
// kWrongReceiver or, at a server (sender above 0), kRefusedSender.
FrameVerdict CheckFrameReceiver(const NetMessageRule& rule, Entity* receiver, int32_t senderClientId,
                                bool atServer);

}  // namespace zr
