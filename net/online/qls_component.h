// The online service's component path: besides the HTTP client, a component of the service (a peer
// on the desktop message bus) can drive the online state. The program serves its event sink,
// QlsEventSink, at /QlsEventSink; the component calls one method per event on it, and the sink
// calls the component's operations back.
//
// Settings: QLS_Component, the component's bus name (empty, the default: the path is off), and
// QLS_ComponentBus, "user" (the default) or "system". When the component is set, the front-end's
// start and the dedicated server's start connect to that bus, serve the sink and call the
// component's Advise with the sink's path. The bus is served on the main thread, once a frame, in
// UpdateCurrentQlsClient; the events change QlsState and hand the server's orders to the
// component-path server (the dedicated server that started the path) as the records of
// net/server/server_records.h.
//
// Only the connection that owns the component's name may call the sink: calls from any other
// connection are refused with kQlsSinkRefusedError and change nothing. A call whose arguments do
// not match its signature is refused with kQlsSinkArgumentsError. What the sink reads is bounded as
// the HTTP replies are (qls_state.h); a game order is checked as the HTTP path's (qls_server.h).
//
// All names and signatures of the path are fixed here: the component and the tests use them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/base/strings.h"

namespace zr {

class Entity;

// ---- names ------------------------------------------------------------------------------------------
inline constexpr char kQlsSinkPath[] = "/QlsEventSink";
inline constexpr char kQlsGameEventsInterface[] = "zrgame.Qls.GameEvents";
inline constexpr char kQlsLobbyEventsInterface[] = "zrgame.Qls.LobbyEvents";
// The component's object and interface.
inline constexpr char kQlsComponentPath[] = "/QlsComponent";
inline constexpr char kQlsComponentInterface[] = "zrgame.Qls.Component";
inline constexpr char kQlsSinkRefusedError[] = "zrgame.Qls.Error.NotTheComponent";
inline constexpr char kQlsSinkArgumentsError[] = "org.freedesktop.DBus.Error.InvalidArgs";

// ---- the objects the events carry (D-Bus structs) ----------------------------------------------------
// result: success; error code text.
#define ZR_QLS_RESULT "(bs)"
// account: 16-byte account identifier; account name; session id.
#define ZR_QLS_ACCOUNT "(aysi)"
// account update: money type (1 real money, else training money); amount (a decimal text).
#define ZR_QLS_ACCOUNT_UPDATE "(is)"
// zone: a value; a flag; zone name; zone id text; two numbers; settings.
#define ZR_QLS_ZONE "(xbssiia{ss})"
// room: a value; status flag; room name; zone text; two numbers; a number; settings ("min_player",
// "max_player", "Track", "Weather", "moneytype", "stakes").
#define ZR_QLS_ROOM "(xbssiiia{ss})"
// game user: user name; user id; 16-byte identifier.
#define ZR_QLS_GAME_USER "(sxay)"
// game: game id; room name (the room's zone text, its id); users; a further id.
#define ZR_QLS_GAME "(isa" ZR_QLS_GAME_USER "x)"
// game created: game id; countdown; game server address (host:port); the player's join token (the
// server's ConfirmCreateGame gave it; 0 or missing: the game cannot be joined).
#define ZR_QLS_GAME_CREATED "(iisi)"
// game room: room id.
#define ZR_QLS_GAME_ROOM "(s)"
// user: user id; user name; two decimal amounts (texts); a flag.
#define ZR_QLS_USER "(xsssb)"
// result entry: user id; 16-byte identifier; position; time text; reward.
#define ZR_QLS_RESULT_ENTRY "(xayisi)"
// result list: countdown; entries.
#define ZR_QLS_RESULT_LIST "(ia" ZR_QLS_RESULT_ENTRY ")"
// chat message: text; sender name.
#define ZR_QLS_CHAT "(ss)"

// One method of the sink or the component: its name and argument signature.
struct QlsBusMethod {
    const char* name;
    const char* signature;
};

// The game events, in order (interface kQlsGameEventsInterface).
inline constexpr QlsBusMethod kQlsGameEvents[] = {
    {"RegistrationResult", ZR_QLS_RESULT},
    {"SignInResult", ZR_QLS_RESULT "s"},
    {"ReadyResult", ZR_QLS_RESULT "s"},
    {"CreationConfirmed", ""},
    {"ResultsStored", ZR_QLS_RESULT},
    {"CreateGame", ZR_QLS_GAME},
    {"GameCreated", ZR_QLS_GAME_CREATED},
    {"StartGame", ZR_QLS_GAME},
    {"GameStarted", ZR_QLS_GAME_ROOM},
    {"Results", ZR_QLS_RESULT_LIST},
    {"StartFailed", ZR_QLS_GAME},
    {"CreationFailed", ZR_QLS_GAME_ROOM},
};

// The lobby events that act, in order (interface kQlsLobbyEventsInterface).
inline constexpr QlsBusMethod kQlsLobbyEvents[] = {
    {"Connected", ZR_QLS_RESULT},
    {"LogoutResult", ZR_QLS_RESULT},
    {"RoomsListed", "a" ZR_QLS_ROOM},  // as RoomList
    {"ZonesListed", "a" ZR_QLS_ZONE},  // as ZoneUpdate
    {"EnterRoomResult", ZR_QLS_RESULT "s"},
    {"LeaveRoomResult", ZR_QLS_RESULT "s"},
    {"AccountList", ZR_QLS_RESULT "a" ZR_QLS_ACCOUNT_UPDATE},
    {"RoomUsers", "sa" ZR_QLS_USER},
    {"EntityInfo", "as"},
    {"Account", ZR_QLS_RESULT ZR_QLS_ACCOUNT},
    {"ProfileText", "s"},
    {"UserJoined", "s" ZR_QLS_USER},
    {"UserLeft", "sx"},
    {"AccountUpdate", ZR_QLS_ACCOUNT_UPDATE},
    {"RoomList", "a" ZR_QLS_ROOM},
    {"ZoneUpdate", "a" ZR_QLS_ZONE},
    {"RoomRemoved", "s"},
    {"ChatMessage", ZR_QLS_CHAT},
    {"LoggedOut", ""},
};

// The component's operations (interface kQlsComponentInterface at kQlsComponentPath). The sink
// calls them without waiting; a failed call is logged.
inline constexpr QlsBusMethod kQlsAdvise = {"Advise", "o"};               // the sink's path
inline constexpr QlsBusMethod kQlsRequestAccount = {"RequestAccount", ""};  // at a player's connect
inline constexpr QlsBusMethod kQlsRequestAccountList = {"RequestAccountList", ""};
inline constexpr QlsBusMethod kQlsLogout = {"Logout", ""};
inline constexpr QlsBusMethod kQlsRefreshZone = {"RefreshZone", "s"};  // zone update, no keep-alive due
inline constexpr QlsBusMethod kQlsListZones = {"ListZones", "s"};      // "W" at connect; zone update
inline constexpr QlsBusMethod kQlsRequestProfile = {"RequestProfile", "i"};
inline constexpr QlsBusMethod kQlsListRoomUsers = {"ListRoomUsers", "s"};  // the room entered
// room name, game id, player count, variant (0), the server's forward address (QLS_ForwardIP), and
// each player's join token (user id, token): random, never 0, made by the server for this game; the
// component hands each player its own in GameCreated, and the server takes only joins that name it.
#define ZR_QLS_JOIN_TOKEN "(xi)"
inline constexpr QlsBusMethod kQlsConfirmCreateGame = {"ConfirmCreateGame", "siiisa" ZR_QLS_JOIN_TOKEN};
// room name, game id, why: the server cannot host the game the component ordered (its track is
// missing here, no join token could be drawn, ...); the component cancels it and tells its players
// the reason at once instead of letting them wait for a game that never comes.
inline constexpr QlsBusMethod kQlsCancelCreateGame = {"CancelCreateGame", "sis"};

// ---- the path ----------------------------------------------------------------------------------------
// Connects when QLS_Component is set (false without it, or when the bus or the sink fails: logged).
// server: the component-path server (the dedicated server; null in the front-end).
bool StartQlsComponent(Entity* server);
// Serves the bus: the events that have arrived run now (main thread; from UpdateCurrentQlsClient).
void UpdateQlsComponent();
// Leaves the bus (exit); the server no longer hears of the component.
void StopQlsComponent();
// The dedicated server leaves: the component's orders no longer reach it.
void ForgetQlsComponentServer(Entity& server);
bool QlsComponentConnected();
// This process's unique name on the component's bus (empty when not connected).
std::string QlsSinkBusName();
// Set once per keep-alive period by the dedicated server; the zone update reads and clears it.
void SetQlsKeepAliveDue();

// Where join tokens come from: the system's generator (getrandom). Tests put a failing one in its
// place; null puts the system's back.
using QlsRandomSource = ssize_t (*)(void* buffer, size_t length);
void SetQlsJoinTokenRandomSource(QlsRandomSource source);

// The component's setting: its bus name (empty: the path is off) and which bus.
struct QlsComponentSettings {
    std::string name;
    bool systemBus = false;
    static QlsComponentSettings FromConfig();
};

// An amount text as an integer: digits with an optional sign and fraction (cut off), saturated to
// the 32-bit range; anything else reads as 0.
int32_t QlsAmountValue(WStringView text);

}  // namespace zr
