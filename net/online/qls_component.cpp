/*
 * Joins the game to the online service's component over the message bus: the component calls a
 * sink object with its events, and the game calls the component's operations. StartQlsComponent
 * opens the bus, exports the sink and tells the component where it is; UpdateQlsComponent then has
 * to run regularly to process the bus. HandleSinkCall checks each event's sender and signature and
 * passes it to the game or lobby handler, which reads all arguments before it changes QlsState,
 * calls the shared reply functions or hands an order to the server entity. The connection, the
 * server and the join tokens live in one ComponentPath. A game's creation has to come before its
 * start, because the start finds its players by the tokens the creation made.
 */
#include "net/online/qls_component.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/objects/entity.h"
#include "net/online/qls_client.h"
#include "net/online/qls_text.h"
#include "net/online/qls_profile.h"
#include "net/online/qls_server.h"
#include "net/online/qls_state.h"
#include "net/server/server_records.h"
#include "platform/bus/message_bus.h"

namespace zr {

namespace {

// Bounds componentUsers, the map from user id to name. Once it is full, new ids are not stored and
// their result lines get an empty name, while known ids can still be renamed.
constexpr size_t kComponentUserLimit = 4096;
// Games whose join tokens the server keeps until their start (the oldest go first).
constexpr size_t kComponentTokenGameLimit = 256;

// The join tokens of one created game, by user id.
struct GameTokens {
    int32_t gameId = 0;
    // The key is the full 64-bit user id. Orders carry the id clamped to 32 bits, so two large ids
    // can look the same there and still have separate tokens here.
    std::vector<std::pair<int64_t, int32_t>> users;
};

// The state of the whole path, one per process. Apart from the atomic flag nothing here is locked,
// so the events, the updates and start and stop belong on one thread.
struct ComponentPath {
    // Null until StartQlsComponent has exported the sink, and null again after a lost connection
    // or a stop. CallComponent sends nothing while it is null.
    std::unique_ptr<BusConnection> bus;
    std::string component;  // the component's bus name
    // Not owned, and null in a process that hosts no games. ForgetQlsComponentServer has to clear
    // it before the entity goes away, or the next order would reach a dead object.
    Entity* server = nullptr;
    // Set by SetQlsKeepAliveDue and taken by the next ApplyZoneUpdate with a zone in it. It is
    // atomic so that the setter can run on another thread than the events.
    std::atomic<bool> keepAliveDue{false};
    // The server's games created and not yet started or failed, oldest first.
    std::vector<GameTokens> tokens;
};

// Built at the first call, so no other static object can meet it before it is constructed.
ComponentPath& Path() {
    static ComponentPath path;
    return path;
}

WString W(const std::string& text) {
    return FromUtf8(text);
}

// ---- what the events carry -------------------------------------------------------------------------------

struct Result {
    bool success = false;
    WString error;
};

struct GameUser {
    WString name;
    int64_t userId = 0;
    // The user's 16-byte identifier as ReadIdentifier splits it, copied unchanged into the order
    // for the server.
    int32_t values[4] = {0, 0, 0, 0};
};

struct Game {
    int32_t gameId = 0;
    WString roomName;
    std::vector<GameUser> users;
    // Set when the message named more users than kQlsOrderPlayerLimit. The surplus is not kept, so
    // this flag is the one trace of it that the check of the order gets.
    bool tooMany = false;
};

struct Zone {
    WString name;
    WString idText;
};

struct Room {
    bool status = false;
    WString name;
    // Serves twice in ApplyRoomList: the whole text becomes the room's id, and the text from its
    // third character on picks the group.
    WString zoneText;
    std::vector<std::pair<WString, WString>> settings;
};

struct User {
    int64_t userId = 0;
    WString name;
    WString amount1;
    WString amount2;
    bool flag = false;
};

struct AccountUpdate {
    int32_t moneyType = 0;
    WString amount;
};

// The entry names its player by id alone, so the Results handler looks the name up among the users
// seen joining rooms.
struct ResultEntry {
    int64_t userId = 0;
    int32_t position = 0;
    WString time;
    int32_t reward = 0;
};

// A 16-byte identifier as four little-endian values; any other length reads as zeros (and fails).
void ReadIdentifier(BusMessage& m, int32_t out[4]) {
    const std::vector<uint8_t> bytes = m.ReadBytes();
    if (bytes.size() != 16) {
        m.Fail();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        uint32_t v = 0;
        // The lowest byte comes first: 01 02 00 00 gives 0x00000201, which is 513. The cast to
        // unsigned comes before the shift, so a high top byte is not shifted into the sign of an
        // int.
        for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
        out[i] = static_cast<int32_t>(v);
    }
}

// The members have to be read in the order of the signature. If the struct cannot be entered, the
// result stays a failure with an empty error, and the handler still asks accepted() before it uses
// it.
Result ReadResult(BusMessage& m) {
    Result r;
    if (!m.EnterStruct("bs")) return r;
    r.success = m.ReadBool();
    r.error = W(m.ReadString());
    m.Exit();
    return r;
}

Game ReadGame(BusMessage& m) {
    Game g;
    if (!m.EnterStruct("isa" ZR_QLS_GAME_USER "x")) return g;
    g.gameId = m.ReadInt32();
    g.roomName = W(m.ReadString());
    if (m.EnterArray(ZR_QLS_GAME_USER)) {
        while (m.More()) {
            GameUser u;
            if (!m.EnterStruct("sxay")) break;
            u.name = W(m.ReadString());
            u.userId = m.ReadInt64();
            ReadIdentifier(m, u.values);
            m.Exit();
            // Surplus users are read but not stored, so the loop still reaches the end of the
            // array and the order's size in memory stays bounded.
            if (g.users.size() >= kQlsOrderPlayerLimit)
                g.tooMany = true;
            else
                g.users.push_back(std::move(u));
        }
        m.Exit();
    }
    // This last value is not used; reading it moves past the struct's final member before Exit.
    m.ReadInt64();
    m.Exit();
    return g;
}

void ReadSettings(BusMessage& m, std::vector<std::pair<WString, WString>>* out) {
    if (!m.EnterArray("{ss}")) return;
    while (m.More()) {
        if (!m.EnterDictEntry("ss")) break;
        WString key = W(m.ReadString());
        WString value = W(m.ReadString());
        m.Exit();
        // Settings past the 64th are read and dropped. A repeated key is kept twice, and the
        // lookup in ApplyRoomList takes the first one.
        if (out->size() < 64) out->emplace_back(std::move(key), std::move(value));
    }
    m.Exit();
}

std::vector<Zone> ReadZones(BusMessage& m) {
    std::vector<Zone> zones;
    if (!m.EnterArray(ZR_QLS_ZONE)) return zones;
    while (m.More()) {
        if (!m.EnterStruct("xbssiia{ss}")) break;
        Zone z;
        m.ReadInt64();
        m.ReadBool();
        z.name = W(m.ReadString());
        z.idText = W(m.ReadString());
        m.Exit();
        if (zones.size() < kQlsRoomLimit) zones.push_back(std::move(z));
    }
    m.Exit();
    return zones;
}

std::vector<Room> ReadRooms(BusMessage& m) {
    std::vector<Room> rooms;
    if (!m.EnterArray(ZR_QLS_ROOM)) return rooms;
    while (m.More()) {
        if (!m.EnterStruct("xbssiiia{ss}")) break;
        Room r;
        m.ReadInt64();
        r.status = m.ReadBool();
        r.name = W(m.ReadString());
        r.zoneText = W(m.ReadString());
        m.ReadInt32();
        m.ReadInt32();
        m.ReadInt32();
        ReadSettings(m, &r.settings);
        m.Exit();
        // Room for every group to be full at once. The limit of a single group is applied later,
        // in ApplyRoomList, when the room's group is known.
        if (rooms.size() < kQlsRoomLimit * kQlsGroupCount) rooms.push_back(std::move(r));
    }
    m.Exit();
    return rooms;
}

// Returns a default user when the struct cannot be entered and reports nothing itself. Callers
// that loop have to test m.Ok() after each user.
User ReadUser(BusMessage& m) {
    User u;
    if (!m.EnterStruct("xsssb")) return u;
    u.userId = m.ReadInt64();
    u.name = W(m.ReadString());
    u.amount1 = W(m.ReadString());
    u.amount2 = W(m.ReadString());
    u.flag = m.ReadBool();
    m.Exit();
    return u;
}

AccountUpdate ReadAccountUpdate(BusMessage& m) {
    AccountUpdate a;
    if (!m.EnterStruct("is")) return a;
    a.moneyType = m.ReadInt32();
    a.amount = W(m.ReadString());
    m.Exit();
    return a;
}

// ---- the component's operations ---------------------------------------------------------------------------

// Calls one of the component's operations; a failed call is logged when its reply comes.
bool CallComponent(const QlsBusMethod& method, const BusConnection::Arguments& arguments = nullptr) {
    ComponentPath& p = Path();
    if (!p.bus) return false;
    // The reply comes after this function has returned, so the reply handler captures its own copy
    // of the name.
    const std::string name = method.name;
    std::string error;
    const bool sent = p.bus->Call(
        p.component, kQlsComponentPath, kQlsComponentInterface, name, arguments,
        [name](BusMessage& reply) {
            // A reply without an error is not looked at: what an operation brings about arrives
            // separately, as an event on the sink.
            if (reply.IsError())
                LogMessage("QLS component: %s failed: %s", W(name), W(reply.ErrorText()));
        },
        &error);
    if (!sent) LogMessage("QLS component: %s cannot be sent: %s", W(name), W(error));
    return sent;
}

void CallWithText(const QlsBusMethod& method, const WString& text) {
    const std::string utf8 = ToUtf8(text);
    // The lambda borrows the local utf8, so the arguments have to be written before CallComponent
    // returns. The other callers that capture by reference rely on the same.
    CallComponent(method, [&](BusMessage& m) { m.AppendString(utf8); });
}

// ---- the events ------------------------------------------------------------------------------------------------

void Status(WStringView text) {
    AddQlsStatusLine(text);
}

// A zone id text from its third character on (shorter: empty).
WString ZoneTail(const WString& text) {
    // "W.A1" gives "A1". The length test is needed because substr(2) throws on a text shorter than
    // two characters; a text of exactly two gives an empty tail.
    return text.size() >= 2 ? text.substr(2) : WString();
}

// Fits getrandom to the two arguments of a QlsRandomSource. With flags 0 it can block early after
// boot, until the system's generator is ready, instead of failing.
ssize_t SystemRandom(void* buffer, size_t length) {
    return getrandom(buffer, length, 0);
}

// Returns a reference, so SetQlsJoinTokenRandomSource can replace the source through it.
QlsRandomSource& JoinTokenRandomSource() {
    static QlsRandomSource source = SystemRandom;
    return source;
}

// A join token nobody can guess: 31 random bits from the system's generator, never 0. 0 (logged)
// when the generator fails again and again: the order that needed it is then refused.
int32_t NewJoinToken() {
    constexpr int kAttempts = 16;
    int error = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        uint32_t v = 0;
        // A short read does not set errno, so an older value is cleared first and cannot be
        // reported as this attempt's reason. A failure that leaves errno at 0 is reported as EIO.
        errno = 0;
        const ssize_t got = JoinTokenRandomSource()(&v, sizeof v);
        if (got != static_cast<ssize_t>(sizeof v)) {
            error = got < 0 && errno != 0 ? errno : EIO;
            continue;
        }
        // Clears the top bit so that the token is a positive int32_t: 0x80000001 becomes 1.
        v &= 0x7FFFFFFFu;
        // 0 means "no token" throughout this path, so a zero draw is thrown away and uses up one
        // attempt.
        if (v != 0) return static_cast<int32_t>(v);
    }
    LogMessage("QLS component: the system's random source gave no join token in %d attempts (%s); the game is "
               "not ordered",
               kAttempts, error ? std::strerror(error) : "only zeros");
    return 0;
}

// The game's tokens; made (kept with the game) when asked to.
GameTokens* FindTokens(int32_t gameId, bool make) {
    std::vector<GameTokens>& all = Path().tokens;
    for (GameTokens& t : all)
        if (t.gameId == gameId) return &t;
    if (!make) return nullptr;
    // Makes room by dropping the oldest game's tokens; if that game is started later, its players
    // are left out. The erase and the push below can move the entries, so a pointer returned
    // earlier must not be used after a call that makes one.
    if (all.size() >= kComponentTokenGameLimit) all.erase(all.begin());
    all.push_back({gameId, {}});
    return &all.back();
}

// Does nothing for a game without tokens, so it can be called for any game. Pointers from
// FindTokens are no longer valid after it.
void ForgetTokens(int32_t gameId) {
    std::vector<GameTokens>& all = Path().tokens;
    all.erase(std::remove_if(all.begin(), all.end(), [&](const GameTokens& t) { return t.gameId == gameId; }),
              all.end());
}

// The user's token in the game: the one given before (an order repeated keeps its tokens), else a
// new one when make is set; 0 when the user has none.
int32_t UserToken(GameTokens* tokens, int64_t userId, bool make) {
    // Null is a normal input here: SendCreateGame passes it in a process without a server, and
    // SendStartGame for a game whose creation was not seen.
    if (!tokens) return 0;
    for (const auto& u : tokens->users)
        if (u.first == userId) return u.second;
    if (!make) return 0;
    const int32_t token = NewJoinToken();
    // A failed draw is not stored, so a 0 is not handed back as if it were the user's earlier
    // token.
    if (token != 0) tokens->users.emplace_back(userId, token);
    return token;
}

// Sends an order to the component-path server (checked as the HTTP path's orders are).
void SendCreateGame(const Game& game) {
    ComponentPath& p = Path();
    LogMessage("Creating game on server");
    QlsState& s = GetQlsState();
    // The room's track, variant 0 (online rooms have weather 0).
    const WString track = FindQlsRoom(s, game.roomName).track;
    zrQLSCreateGame order;
    order.gameId = game.gameId;
    // The script path below is built from whatever the room names. The result of this test goes
    // into QlsOrderIsSound, and the server gets the path only if the order passes there.
    const bool trackIsName = IsQlsTrackName(track);
    order.missionScript = FormatString("Scripts\\%s\\MP_%d.zrScript", track, 0);
    // Each player joins with a token of its own, which only the component hands on to it: a game
    // id alone (a small number) opens no place.
    const bool known = FindTokens(game.gameId, false) != nullptr;
    // "known" has to be read before this call, which adds the entry. A refused order then drops
    // only tokens it made itself, and those of an earlier order for the same game stay for its
    // start. Without a server no tokens are made, and each entry below gets 0.
    GameTokens* tokens = p.server ? FindTokens(game.gameId, true) : nullptr;
    for (const GameUser& u : game.users) {
        ServicePlayerEntry e;
        e.name = u.name;
        // Clamped instead of cut off: 3000000000 becomes 2147483647, where a plain cast would give
        // an unrelated negative id.
        e.userId = static_cast<int32_t>(std::clamp<int64_t>(u.userId, INT32_MIN, INT32_MAX));
        e.joinToken = UserToken(tokens, u.userId, true);
        std::copy(u.values, u.values + 4, e.values);
        // The slot is the count of players so far, so slots run 0, 1, 2 in the order of the
        // message.
        e.slot = static_cast<int32_t>(order.players.size());
        e.userNumber = e.slot;
        order.players.push_back(std::move(e));
    }
    WString why;
    // Judged after the players are filled in, so that their tokens are part of what is checked.
    // The reason for a refusal comes back in why and is sent to the component below.
    if (!QlsOrderIsSound(p.server, order, true, trackIsName, game.tooMany, &why)) {
        if (tokens && !known) ForgetTokens(game.gameId);
        // A process that hosts no games leaves the order to the one that does.
        if (!p.server) return;
        // The component hears why at once: its players are told instead of waiting for a game
        // that never comes.
        const std::string roomName = ToUtf8(game.roomName);
        const std::string reason = ToUtf8(why);
        const int32_t gameId = game.gameId;
        LogMessage("Cancelling game creation");
        CallComponent(kQlsCancelCreateGame, [&](BusMessage& m) {
            m.AppendString(roomName);
            m.AppendInt32(gameId);
            m.AppendString(reason);
        });
        return;
    }
    // The server takes the order before the confirmation goes out, so it already has the tokens
    // when the component can pass them on to the players. The order is a local, handed over by
    // address for the length of this call.
    p.server->HandleMessage(msg::zrQLSCreateGame, &order, static_cast<int32_t>(sizeof order), 0);
    LogMessage("Confirming game creation");
    WString forward = WideTrim(ConfigStore().Find(u"QLS_ForwardIP").GetString(u"localhost:1055"));
    // A setting that is there but blank is empty after the trim and does not get the default
    // above, so it is given here. Otherwise the confirmation would carry an empty address.
    if (forward.empty()) forward = u"localhost:1055";
    const std::string roomName = ToUtf8(game.roomName);
    const std::string address = ToUtf8(forward);
    const int32_t gameId = game.gameId;
    const int32_t count = static_cast<int32_t>(order.players.size());
    CallComponent(kQlsConfirmCreateGame, [&](BusMessage& m) {
        m.AppendString(roomName);
        m.AppendInt32(gameId);
        m.AppendInt32(count);
        m.AppendInt32(0);
        m.AppendString(address);
        m.OpenArray(ZR_QLS_JOIN_TOKEN);
        // Both lists were filled in the same order, so index i is the same player in each. The id
        // sent is the full 64-bit one from the message, not the clamped one of the order.
        for (size_t i = 0; i < game.users.size() && i < order.players.size(); ++i) {
            m.OpenStruct("xi");
            m.AppendInt64(game.users[i].userId);
            m.AppendInt32(order.players[i].joinToken);
            m.Close();
        }
        m.Close();
    });
}

// The start repeats the users, but just those with a token from SendCreateGame go on to the
// server. The tokens are used up here, so a second start of the same game finds none and names no
// players.
void SendStartGame(const Game& game) {
    ComponentPath& p = Path();
    LogMessage("Starting game");
    if (!p.server) {
        LogMessage("QLS component: a game start reached a process that hosts no games; it is dropped");
        return;
    }
    zrQLSStartGame start;
    start.gameId = game.gameId;
    // The start names its players by the tokens their creation gave them; a user the creation did
    // not name has none and starts nowhere.
    GameTokens* tokens = FindTokens(game.gameId, false);
    for (const GameUser& u : game.users) {
        ServicePlayerEntry e;
        e.name = u.name;
        e.userId = static_cast<int32_t>(std::clamp<int64_t>(u.userId, INT32_MIN, INT32_MAX));
        e.joinToken = UserToken(tokens, u.userId, false);
        if (e.joinToken == 0) continue;
        std::copy(u.values, u.values + 4, e.values);
        // Numbered among the players that are kept: if the second of three users has no token, the
        // first gets slot 0 and the third slot 1.
        e.slot = static_cast<int32_t>(start.players.size());
        e.userNumber = e.slot;
        start.players.push_back(std::move(e));
    }
    // Has to follow the loop, because tokens points into the list this call changes.
    ForgetTokens(game.gameId);
    p.server->HandleMessage(msg::zrQLSStartGame, &start, static_cast<int32_t>(sizeof start), 0);
}

// Handles the component's StartFailed event. The tokens go even without a server, since the server
// may have been forgotten after the creation made them.
void SendCancelGame(const Game& game) {
    ComponentPath& p = Path();
    LogMessage("Failed starting game");
    ForgetTokens(game.gameId);
    if (!p.server) return;
    zrQLSCancelGame cancel;
    cancel.gameId = game.gameId;
    p.server->HandleMessage(msg::zrQLSCancelGame, &cancel, static_cast<int32_t>(sizeof cancel), 0);
}

void ApplyRoomList(const std::vector<Room>& rooms) {
    QlsState& s = GetQlsState();
    for (const Room& r : rooms) {
        // With a group id "A1", the room "W.A1.Room7" has the tail "A1.Room7" and lands in that
        // group. Case is ignored, and the first group that fits wins. On this path ApplyZoneUpdate
        // sets the group ids, so the zones should come before the rooms.
        const WString tail = ZoneTail(r.zoneText);
        int32_t match = -1;
        for (int32_t g = 0; g < kQlsGroupCount && match < 0; ++g)
            if (WideStartsWithNoCase(tail, s.groups[g].id)) match = g;
        if (match < 0) {
            LogMessage("Room %s @ %s could not be matched", r.name, r.zoneText);
            continue;
        }
        QlsRoomGroup& group = s.groups[match];
        // Rooms beyond the group's limit are left out without a log line.
        if (group.rooms.size() >= kQlsRoomLimit) continue;
        // Looks a setting up without regard to case. A missing one is logged and gives an empty
        // text, and the room is still listed; its player numbers then fall back to 0.
        auto setting = [&](const char* key) {
            for (const auto& kv : r.settings)
                if (StringEqualsNoCase(kv.first, key)) return kv.second;
            LogMessage("%s misses definition for %s", r.name, WString(FromUtf8(key)));
            return WString();
        };
        QlsRoom room;
        room.kind = match;
        room.id = r.zoneText;
        const size_t dot = r.zoneText.rfind(u'.');
        // The part after the last dot is the name shown: "W.A1.Room7" gives "Room7". A text
        // without a dot is taken whole.
        room.name = dot == WString::npos ? r.zoneText : r.zoneText.substr(dot + 1);
        room.thirdText = r.name;
        room.status = r.status ? 1 : 0;
        room.minPlayers = TextValue::ToInt(setting("min_player"), 0);
        room.maxPlayers = TextValue::ToInt(setting("max_player"), 0);
        room.track = setting("Track");
        room.moneyType = setting("moneytype");
        room.bet = setting("stakes");
        room.weather = 0;
        group.rooms.push_back(std::move(room));
    }
}

// A zone whose name equals a group's name gives that group its id, which ApplyRoomList then
// matches rooms against. Zones that match no group change nothing, but the last zone still decides
// what is asked for next.
void ApplyZoneUpdate(const std::vector<Zone>& zones) {
    QlsState& s = GetQlsState();
    for (const Zone& z : zones)
        for (QlsRoomGroup& group : s.groups)
            if (WideEqualsNoCase(group.name, z.name)) group.id = ZoneTail(z.idText);
    // back() below needs at least one zone, and with none there is nothing to ask the component
    // for.
    if (zones.empty()) return;
    const WString& text = zones.back().idText;
    CallWithText(kQlsListZones, text);
    // exchange reads and clears the flag in one step. One set by another thread at this moment is
    // either taken now or left for the next update, and is not lost.
    if (Path().keepAliveDue.exchange(false))
        LogMessage("Sending KeepAlive to QLS");
    else
        CallWithText(kQlsRefreshZone, text);
}

void ApplyAccountUpdate(const AccountUpdate& a) {
    LogMessage("Updating account");
    // Money type 1 replaces realMoney, any other value trainingMoney. The amount is the new
    // balance and is not added to the old one.
    QlsAccount& account = GetQlsState().account;
    (a.moneyType == 1 ? account.realMoney : account.trainingMoney) = QlsAmountValue(a.amount);
}

void ApplyUserJoined(const WString& roomId, const User& u) {
    QlsState& s = GetQlsState();
    QlsRoom& room = FindQlsRoom(s, roomId);
    // An unknown room id gives the empty room, which must not collect players, and a full room
    // takes no more. The name is still remembered below in both cases, because results look it up
    // by user id alone.
    if (!IsEmptyQlsRoom(room) && room.players.size() < kQlsPlayerLimit)
        room.players.push_back({u.userId, u.name, u.amount1, u.amount2, u.flag ? 1 : 0});
    // The second test lets a user already in the map get a new name when the map is full.
    if (s.componentUsers.size() < kComponentUserLimit || s.componentUsers.count(u.userId))
        s.componentUsers[u.userId] = u.name;
}

// The logout is sent before the state is reset. The reset keeps the status lines, so the line
// added here stays visible, and the local online profile takes the place of the service's.
void ComponentLogout() {
    Status(QlsText(3503));
    CallComponent(kQlsLogout);
    ResetQlsState(true);
    LoadOnlineProfile();
}

// Decides what a connection means. A dedicated server just notes its login state and lists zones;
// a player's login in progress goes on to the account requests and the messages page. A refusal
// ends the login with a status line and the error page.
void OnConnected(const Result& r) {
    QlsState& s = GetQlsState();
    if (s.isServer) {
        s.loginState = r.success ? 1 : 0;
        if (r.success) {
            LogMessage("Connected to QLS");
            CallWithText(kQlsListZones, u"W");
        } else {
            LogMessage("Failed to connect to QLS. Reason: %s", r.error);
        }
        return;
    }
    // -1 is the state of a login under way. A connection that succeeds in any other state is one
    // the player no longer waits for, so it is logged out again at once.
    if (r.success && s.loginState != -1) {
        s.loginState = 1;
        Status(QlsText(3507));
        ComponentLogout();
        return;
    }
    if (!r.success) {
        s.loginState = 0;
        Status(QlsTextFormat(3001, r.error));
        ShowQlsError(r.error);
        return;
    }
    s.loginState = 1;
    Status(QlsText(3002));
    CallComponent(kQlsRequestAccount);
    CallComponent(kQlsRequestProfile, [](BusMessage& m) { m.AppendInt32(0); });
    CallComponent(kQlsRequestAccountList);
    CallWithText(kQlsListZones, u"W");
    OpenQlsPage(u"Messages.zrMenu");
}

// ---- the dispatcher ---------------------------------------------------------------------------------------

using EventHandler = std::function<void(BusMessage& m, const std::function<bool()>& accepted)>;

// Each handler reads its arguments, asks accepted() (false: malformed, nothing changes) and acts.
bool HandleGameEvent(const std::string& member, BusMessage& m, const std::function<bool()>& accepted) {
    QlsState& s = GetQlsState();
    if (member == "RegistrationResult") {
        const Result r = ReadResult(m);
        // A handler returns true for each member it knows, even for a refused message, because
        // accepted() has already answered that one. False means the member is unknown to it.
        if (!accepted()) return true;
        if (r.success)
            LogMessage("Server is online now");
        else
            LogMessage("Failed registering server - %s", r.error);
    } else if (member == "SignInResult" || member == "ReadyResult") {
        // Both events carry the same arguments in the same order, so one branch reads them and the
        // member picks the function to call.
        const Result r = ReadResult(m);
        const WString roomId = W(m.ReadString());
        if (!accepted()) return true;
        (member == "SignInResult" ? QlsSignInResult : QlsReadyResult)(r.success, roomId, r.error);
    } else if (member == "CreationConfirmed") {
        if (!accepted()) return true;
        LogMessage("OnConfirmCreateGame");
    } else if (member == "ResultsStored") {
        const Result r = ReadResult(m);
        if (!accepted()) return true;
        if (r.success)
            LogMessage("Sent results");
        else
            LogMessage("Failed sending results: %s", r.error);
    } else if (member == "CreateGame" || member == "StartGame" || member == "StartFailed") {
        const Game g = ReadGame(m);
        if (!accepted()) return true;
        if (member == "CreateGame")
            SendCreateGame(g);
        else if (member == "StartGame")
            SendStartGame(g);
        else
            SendCancelGame(g);
    } else if (member == "GameCreated") {
        // The comma calls accepted() for its effect: it logs and answers a message that cannot be
        // read. Its result does not matter, as there is nothing to act on either way.
        if (!m.EnterStruct("iisi")) return accepted(), true;
        const int32_t gameId = m.ReadInt32();
        const int32_t countdown = m.ReadInt32();
        const WString address = W(m.ReadString());
        const int32_t joinToken = m.ReadInt32();
        m.Exit();
        if (!accepted()) return true;
        // 0 stands for no token. Such a game is passed over before anything of the current state
        // is changed.
        if (joinToken == 0) {
            LogMessage("QLS component: game %d came without a join token; it is passed over", gameId);
            return true;
        }
        // Split at the last colon: "localhost:1055" gives the host "localhost" and port 1055. The
        // test for a missing colon has to come first below, since npos + 1 wraps to 0 and the
        // whole text would be read as the port.
        const size_t colon = address.rfind(u':');
        int32_t port = 0;
        if (colon == WString::npos || !TryParseInt(WStringView(address).substr(colon + 1), &port) || port < 1 ||
            port > 65535 || !IsQlsHostName(address.substr(0, colon))) {
            LogMessage("QLS component: the game server address ^1%s^7 is no host and port; it is passed over", address);
            return true;
        }
        // Host, port, game id and token are set together, after every check has passed and before
        // QlsGameCreated runs. They are what joining the game uses once GameStarted arrives.
        s.gameServerHost = address.substr(0, colon);
        s.gameServerPort = port;
        s.gameId = gameId;
        s.joinToken = joinToken;
        QlsGameCreated(countdown, s.gameServerHost);
    } else if (member == "GameStarted" || member == "CreationFailed") {
        WString roomId;
        if (m.EnterStruct("s")) {
            roomId = W(m.ReadString());
            m.Exit();
        }
        if (!accepted()) return true;
        if (member == "CreationFailed") {
            QlsCreateFailed(roomId);
            return true;
        }
        Status(QlsTextFormat(3016, roomId, static_cast<double>(s.countdownElapsed)));
        if (const auto& join = GetQlsScreenHooks().joinGame)
            join();
        else
            LogMessage("QLS: the service started the game of room %s", roomId);
    } else if (member == "Results") {
        int32_t countdown = 0;
        std::vector<ResultEntry> entries;
        if (m.EnterStruct("ia" ZR_QLS_RESULT_ENTRY)) {
            countdown = m.ReadInt32();
            if (m.EnterArray(ZR_QLS_RESULT_ENTRY)) {
                while (m.More()) {
                    if (!m.EnterStruct("xayisi")) break;
                    ResultEntry e;
                    // Read to move past it in the struct and not used afterwards.
                    int32_t identifier[4];
                    e.userId = m.ReadInt64();
                    ReadIdentifier(m, identifier);
                    e.position = m.ReadInt32();
                    e.time = W(m.ReadString());
                    e.reward = m.ReadInt32();
                    m.Exit();
                    if (entries.size() < kQlsResultLimit) entries.push_back(std::move(e));
                }
                m.Exit();
            }
            m.Exit();
        }
        if (!accepted()) return true;
        LogMessage("Receiving game result notify for %d players", static_cast<int32_t>(entries.size()));
        // The new results replace the earlier ones completely. The list is first cleared here,
        // after accepted(), so an unreadable message leaves the old results in place.
        s.results.clear();
        for (const ResultEntry& e : entries) {
            auto name = s.componentUsers.find(e.userId);
            s.results.push_back(
                {name == s.componentUsers.end() ? WString() : name->second, e.position, e.time, e.reward});
        }
        s.countdown = countdown;
        // Goes with the countdown set above: the elapsed time restarts at 0, or the new countdown
        // would begin partly used up.
        s.countdownElapsed = 0.0f;
    } else {
        return false;
    }
    return true;
}

// Works as HandleGameEvent does, for the lobby's events: read all arguments, ask accepted(), then
// act.
bool HandleLobbyEvent(const std::string& member, BusMessage& m, const std::function<bool()>& accepted) {
    QlsState& s = GetQlsState();
    if (member == "Connected") {
        const Result r = ReadResult(m);
        if (accepted()) OnConnected(r);
    } else if (member == "LogoutResult") {
        const Result r = ReadResult(m);
        if (!accepted()) return true;
        Status(r.success ? QlsText(3505) : QlsTextFormat(3007, r.error));
        // The login state goes to 0 even when the service reports that the logout failed; only the
        // status line differs.
        s.loginState = 0;
    } else if (member == "RoomsListed" || member == "RoomList") {
        const std::vector<Room> rooms = ReadRooms(m);
        if (accepted()) ApplyRoomList(rooms);
    } else if (member == "ZonesListed" || member == "ZoneUpdate") {
        const std::vector<Zone> zones = ReadZones(m);
        if (accepted()) ApplyZoneUpdate(zones);
    } else if (member == "EnterRoomResult") {
        const Result r = ReadResult(m);
        const WString roomId = W(m.ReadString());
        if (!accepted()) return true;
        QlsEnterRoomResult(r.success, roomId, r.error,
                           [](const QlsRoom& room) { CallWithText(kQlsListRoomUsers, room.id); });
    } else if (member == "LeaveRoomResult") {
        const Result r = ReadResult(m);
        const WString roomId = W(m.ReadString());
        if (!accepted()) return true;
        if (!r.success) {
            Status(QlsTextFormat(3007, roomId, r.error));
            ShowQlsError(r.error);
        } else if (!s.currentRoomId.empty()) {
            // When a UserLeft event for this player came first, the room has already been left and
            // the current id is empty, so this reply has nothing more to do.
            QlsLeaveRoomResult(roomId);
        }
    } else if (member == "AccountList") {
        const Result r = ReadResult(m);
        std::vector<AccountUpdate> updates;
        if (m.EnterArray(ZR_QLS_ACCOUNT_UPDATE)) {
            while (m.More()) {
                const AccountUpdate a = ReadAccountUpdate(m);
                // ReadAccountUpdate gives no sign of failure itself, so the message is asked.
                // Without this, default entries could be collected from a message that can no
                // longer be read.
                if (!m.Ok()) break;
                if (updates.size() < 64) updates.push_back(a);
            }
            m.Exit();
        }
        if (!accepted()) return true;
        // A failed list changes no balance, even if the message carried amounts.
        if (!r.success) {
            Status(QlsTextFormat(3510, r.error));
            ShowQlsError(r.error);
            return true;
        }
        Status(QlsText(3511));
        for (const AccountUpdate& a : updates) ApplyAccountUpdate(a);
    } else if (member == "RoomUsers") {
        const WString roomId = W(m.ReadString());
        std::vector<User> users;
        if (m.EnterArray(ZR_QLS_USER)) {
            while (m.More()) {
                User u = ReadUser(m);
                if (!m.Ok()) break;
                if (users.size() < kQlsPlayerLimit) users.push_back(std::move(u));
            }
            m.Exit();
        }
        if (!accepted()) return true;
        // The event holds the whole list, so the old players go first. Adding the new ones through
        // ApplyUserJoined applies the room's limit and remembers their names for the results.
        FindQlsRoom(s, roomId).players.clear();
        for (const User& u : users) ApplyUserJoined(roomId, u);
    } else if (member == "EntityInfo") {
        int32_t count = 0;
        if (m.EnterArray("s")) {
            while (m.More()) {
                // The texts themselves are not kept; each read moves the loop on, and their number
                // is logged.
                m.ReadString();
                if (count < INT32_MAX) ++count;
            }
            m.Exit();
        }
        if (accepted()) LogMessage("OnGetEntityInfo count : %d", count);
    } else if (member == "Account") {
        const Result r = ReadResult(m);
        int32_t identifier[4] = {0, 0, 0, 0};
        WString name;
        int32_t session = 0;
        if (m.EnterStruct("aysi")) {
            ReadIdentifier(m, identifier);
            name = W(m.ReadString());
            session = m.ReadInt32();
            m.Exit();
        }
        if (!accepted()) return true;
        if (!r.success) {
            Status(QlsTextFormat(3508, r.error));
            ShowQlsError(r.error);
            return true;
        }
        Status(QlsText(3509));
        // A server gets the status line but keeps no account, as the fields below belong to a
        // player.
        if (s.isServer) return true;
        s.account.sessionId = session;
        std::copy(identifier, identifier + 4, s.account.values);
        s.account.name = name.empty() ? WString(u"Player") : name;
    } else if (member == "ProfileText") {
        const WString text = W(m.ReadString());
        if (!accepted()) return true;
        TextNode profile;
        ParseOnlineProfile(text, &profile);
        SetOnlineProfile(profile);
    } else if (member == "UserJoined") {
        const WString roomId = W(m.ReadString());
        const User u = ReadUser(m);
        if (accepted()) ApplyUserJoined(roomId, u);
    } else if (member == "UserLeft") {
        const WString roomId = W(m.ReadString());
        const int64_t userId = m.ReadInt64();
        if (!accepted()) return true;
        LogMessage("User is leaving room");
        // The account's session id is what marks this player among user ids. When it is this
        // player who left, the current room is left before the player is taken off the room's
        // list.
        if (userId == s.account.sessionId && !s.currentRoomId.empty()) QlsLeaveRoomResult(s.currentRoomId);
        QlsRoom& room = FindQlsRoom(s, roomId);
        room.players.erase(std::remove_if(room.players.begin(), room.players.end(),
                                          [&](const QlsRoomPlayer& p) { return p.userId == userId; }),
                           room.players.end());
    } else if (member == "AccountUpdate") {
        const AccountUpdate a = ReadAccountUpdate(m);
        if (accepted()) ApplyAccountUpdate(a);
    } else if (member == "RoomRemoved") {
        const WString roomId = W(m.ReadString());
        if (!accepted()) return true;
        for (QlsRoomGroup& group : s.groups) {
            // Ids are compared without regard to case. The search ends at the first match, so one
            // room at most is removed.
            auto it = std::find_if(group.rooms.begin(), group.rooms.end(),
                                   [&](const QlsRoom& r) { return WideEqualsNoCase(r.id, roomId); });
            if (it != group.rooms.end()) {
                group.rooms.erase(it);
                break;
            }
        }
    } else if (member == "ChatMessage") {
        WString text;
        WString sender;
        if (m.EnterStruct("ss")) {
            // The message has the text first and the sender second, the reverse of
            // QlsChatMessage's parameters.
            text = W(m.ReadString());
            sender = W(m.ReadString());
            m.Exit();
        }
        if (accepted()) QlsChatMessage(sender, text);
    } else if (member == "LoggedOut") {
        if (!accepted()) return true;
        Status(QlsText(3505));
        s.loginState = 0;
    } else {
        return false;
    }
    return true;
}

// Searches only the table of the named interface, so a lobby event sent to the game interface is
// not found. Null makes HandleSinkCall decline the call.
const QlsBusMethod* FindMethod(const std::string& interface, const std::string& member) {
    auto find = [&](const auto& table) -> const QlsBusMethod* {
        for (const QlsBusMethod& method : table)
            if (member == method.name) return &method;
        return nullptr;
    };
    if (interface == kQlsGameEventsInterface) return find(kQlsGameEvents);
    if (interface == kQlsLobbyEventsInterface) return find(kQlsLobbyEvents);
    return nullptr;
}

// The checks run from cheap to deep: a known member, the right sender, the right signature, then
// readable arguments. A call that fails one of the last three is answered with an error and still
// counts as handled.
bool HandleSinkCall(BusCall& call) {
    ComponentPath& p = Path();
    BusMessage& m = call.args;
    const std::string interface = m.Interface();
    const std::string member = m.Member();
    const QlsBusMethod* method = FindMethod(interface, member);
    if (!method) return false;
    const std::string sender = m.Sender();
    // The sender is a connection's unique name, so it is compared with the present owner of the
    // component's well-known name. A component that restarts on a new connection is then accepted
    // and its old connection refused. The test for empty keeps a missing sender from equalling a
    // name without an owner.
    if (sender.empty() || sender != p.bus->NameOwner(p.component)) {
        LogMessage("QLS component: %s from %s, which does not own %s, is refused", W(member), W(sender),
                   W(p.component));
        call.Error(kQlsSinkRefusedError, "only the online service's component may call the sink");
        return true;
    }
    // Compared as a whole before anything is read, because the readers expect fixed types in a
    // fixed order. A change to a signature in the table needs the same change in its reader.
    if (m.Signature() != method->signature) {
        LogMessage("QLS component: %s came with the arguments (%s), not (%s); it is refused", W(member),
                   W(m.Signature()), W(method->signature));
        call.Error(kQlsSinkArgumentsError, std::string("expected arguments (") + method->signature + ")");
        return true;
    }
    // Everything is read first: a message not read through changes nothing.
    auto accepted = [&]() {
        // On failure this sends the error reply itself, so a handler should ask once per call and
        // then just return.
        if (m.Ok()) return true;
        LogMessage("QLS component: the arguments of %s cannot be read; it is refused", W(member));
        call.Error(kQlsSinkArgumentsError, "the arguments cannot be read");
        return false;
    };
    if (interface == kQlsGameEventsInterface)
        HandleGameEvent(member, m, accepted);
    else
        HandleLobbyEvent(member, m, accepted);
    return true;
}

}  // namespace

// ---- the path ----------------------------------------------------------------------------------------------

QlsComponentSettings QlsComponentSettings::FromConfig() {
    // An empty name means the component path is not used. Any bus other than "system" gives the
    // user bus; a blank setting does so without a log line, any other unknown text with one.
    QlsComponentSettings s;
    s.name = ToUtf8(WideTrim(ConfigStore().Find(u"QLS_Component").GetString(u"")));
    const WString bus = WideTrim(ConfigStore().Find(u"QLS_ComponentBus").GetString(u"user"));
    s.systemBus = WideEqualsNoCase(bus, u"system");
    if (!s.systemBus && !WideEqualsNoCase(bus, u"user") && !bus.empty())
        LogMessage("QLS: QLS_ComponentBus ^1%s^7 is neither \"user\" nor \"system\"; the user bus is used", bus);
    return s;
}

// Returns true when the path is in use, whether opened now or before. The shared state is filled
// in only after the bus is open and the sink exported, so a failed start leaves it as it was and
// can be tried again.
bool StartQlsComponent(Entity* server) {
    ComponentPath& p = Path();
    const QlsComponentSettings settings = QlsComponentSettings::FromConfig();
    if (settings.name.empty()) return false;
    if (p.bus) {
        // A later call keeps the connection and its settings and just brings in the server. A null
        // one does not take away a server given earlier.
        if (server) p.server = server;
        return true;
    }
    // A well-known name: a unique one (":1.5") would follow one connection, not the service's.
    if (settings.name[0] == ':' || settings.name.find('.') == std::string::npos) {
        LogMessage("QLS: QLS_Component ^1%s^7 is no bus name of a service; the component is not used", W(settings.name));
        return false;
    }
    std::string error;
    auto bus = BusConnection::Open(settings.systemBus ? BusKind::System : BusKind::User, &error);
    if (!bus) {
        LogMessage("QLS component: the %s bus cannot be reached: %s", WString(settings.systemBus ? u"system" : u"user"),
                   W(error));
        return false;
    }
    // The sink has to be served before the advise below names it, since the component may call it
    // as soon as it hears of it.
    if (!bus->ExportObject(kQlsSinkPath, &HandleSinkCall, &error)) {
        LogMessage("QLS component: the sink cannot be served: %s", W(error));
        return false;
    }
    p.bus = std::move(bus);
    p.component = settings.name;
    p.server = server;
    p.keepAliveDue = false;
    LogMessage("QLS component: the sink is served at %s as %s; advising %s", W(kQlsSinkPath), W(p.bus->UniqueName()),
               W(p.component));
    CallComponent(kQlsAdvise, [](BusMessage& m) { m.AppendObjectPath(kQlsSinkPath); });
    // Sends the advise now instead of leaving it queued until the first update.
    p.bus->Flush();
    return true;
}

void UpdateQlsComponent() {
    ComponentPath& p = Path();
    if (!p.bus) return;
    // The connection is dropped only after Process has returned, because HandleSinkCall uses it
    // while events are handled. The server and the tokens stay, and StartQlsComponent can then
    // open a new connection.
    if (!p.bus->Process()) {
        LogMessage("QLS component: the bus connection is lost; the component is no longer heard");
        p.bus.reset();
    }
}

// Clears what StartQlsComponent set, and the tokens too, so games created before a stop can no
// longer be started through this path. Calling it when nothing was started does no harm.
void StopQlsComponent() {
    ComponentPath& p = Path();
    p.bus.reset();
    p.component.clear();
    p.server = nullptr;
    p.tokens.clear();
}

void ForgetQlsComponentServer(Entity& server) {
    // Compared first, so that the end of another entity does not cut off the server in use.
    if (Path().server == &server) Path().server = nullptr;
}

bool QlsComponentConnected() {
    return Path().bus != nullptr;
}

std::string QlsSinkBusName() {
    return Path().bus ? Path().bus->UniqueName() : std::string();
}

void SetQlsKeepAliveDue() {
    Path().keepAliveDue = true;
}

// Reads an optional sign, digits and an optional fraction, which is cut off: "12.90" gives 12 and
// "-3.5" gives -3. Anything else gives 0, such as "12x" or ".5", which has no digit before the
// point.
int32_t QlsAmountValue(WStringView text) {
    const WString t = WideTrim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    const size_t digits = i;
    // Held at 2147483648 at most, one above INT32_MAX, so that a negative amount can still reach
    // INT32_MIN. The next step multiplies by ten at most that, which fits easily in 64 bits
    // however many digits follow.
    int64_t value = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (t[i] - u'0'), int64_t(INT32_MAX) + 1);
    if (i == digits) return 0;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ++i;
    }
    // Characters left over after the number make the whole text invalid, instead of giving the
    // value of its first part.
    if (i != t.size()) return 0;
    if (negative) return static_cast<int32_t>(std::max<int64_t>(-value, INT32_MIN));
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// A null source puts the system's generator back.
void SetQlsJoinTokenRandomSource(QlsRandomSource source) {
    JoinTokenRandomSource() = source ? source : SystemRandom;
}

}  // namespace zr
