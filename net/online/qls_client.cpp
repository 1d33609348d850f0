/*
 * Runs the game's side of the online service, for players and for dedicated servers. Requests are
 * queued on the current client; the elements of replies are routed by key to handlers, which
 * change the shared QlsState and open menu pages. Much of that work sits in free functions that
 * take plain values, so a source other than a reply element can call them too. A login puts a new
 * client in place of the current one, and the old one is kept until its worker has finished.
 * UpdateCurrentQlsClient drives all this and belongs on the one thread that replaces clients.
 */
#include "net/online/qls_client.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/session_commands.h"
#include "game/game_context.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_links.h"
#include "mission/race/finish.h"
#include "net/http_client_setup.h"
#include "net/online/qls_component.h"
#include "net/online/qls_profile.h"
#include "net/online/qls_update_list.h"

namespace zr {

namespace {

// The lock guards both the current and the retired clients. It is recursive so that a function run
// under it by WithCurrentQlsClient may call CurrentQlsClient or Post on the same thread without
// blocking itself.
struct Clients {
    std::recursive_mutex lock;
    std::unique_ptr<QlsClient> current;
    std::vector<std::unique_ptr<QlsClient>> retired;
};

Clients& AllClients() {
    static Clients clients;
    return clients;
}

QlsScreenHooks& Hooks() {
    static QlsScreenHooks hooks;
    return hooks;
}

WString Field(const QlsElement& e, const char16_t* name) {
    return e.GetField(name);
}

void Status(WStringView text) {
    AddQlsStatusLine(text);
}

// The smallest int32_t is returned as it is, because subtracting 1 from it would overflow, which
// is undefined for signed numbers. Any other value loses one: 30 gives 29.
int32_t SaturatingMinusOne(int32_t value) {
    return value == INT32_MIN ? value : value - 1;
}

// The race's end page for the game the program runs (when it still runs one).
void ShowEndPageOfCurrentGame() {
    // Either step can come out null, with no game root or no game process; then no page opens.
    zrGameContext* root = CurrentGameRoot();
    if (GameMLP* game = root ? root->GetGameProcess() : nullptr) ShowRaceEndPage(game);
}

}  // namespace

// ---- the dispatcher -------------------------------------------------------------------------------

const QlsClient::Route* QlsClient::FindRoute(WStringView key) {
    // In the order the keys are compared; a key without a handler is only taken.
    static const Route routes[] = {
        {"OnLogin", &QlsClient::OnLogin},
        {"OnLogout", &QlsClient::OnLogout},
        {"OnPing", &QlsClient::OnPing},
        {"OnGetAccount", &QlsClient::OnGetAccount},
        {"OnSetCustomData", nullptr},
        {"OnGetCustomData", &QlsClient::OnGetCustomData},
        {"OnTextMessage", &QlsClient::OnTextMessage},
        {"OnSearchRoom", &QlsClient::OnSearchRoom},
        {"OnUpdateRoom", &QlsClient::OnUpdateRoom},
        {"OnSearchUser", nullptr},
        {"OnEnterRoom", &QlsClient::OnEnterRoom},
        {"OnLeaveRoom", &QlsClient::OnLeaveRoom},
        {"OnRoomSignIn", &QlsClient::OnRoomSignIn},
        {"OnRoomCreateGame", &QlsClient::OnRoomCreateGame},
        {"OnRoomCreateFailed", &QlsClient::OnRoomCreateFailed},
        {"OnSessionEnded", &QlsClient::OnSessionEnded},
        {"OnRoomSendReady", &QlsClient::OnRoomSendReady},
        {"OnRoomStartGame", &QlsClient::OnRoomStartGame},
        {"OnGetGameResults", &QlsClient::OnGetGameResults},
        // The dedicated server's replies (qls_server.cpp).
        {"OnRegisterServer", &QlsClient::OnRegisterServer},
        {"OnUnregisterServer", nullptr},
        {"OnConfirmGame", nullptr},
        {"OnGameFailed", nullptr},
        {"OnStartGame", &QlsClient::OnStartGame},
        {"OnSendGameResults", &QlsClient::OnSendGameResults},
    };
    // Case is ignored and the first match wins. A null result means an unknown key, while a route
    // with a null handler means a known key that needs no work.
    for (const Route& r : routes)
        if (StringEqualsNoCase(key, r.key)) return &r;
    return nullptr;
}

// True also for the keys without a handler, so their replies count as known although
// OnElementStart does nothing with them.
bool QlsClient::HandlesKey(WStringView key) const {
    return FindRoute(key) != nullptr;
}

// The key picks the route, and the handler then tests the element's own name with Is.
// OnSearchRoom, for example, runs for the reply element and again for the Room and User elements
// inside it. That is why the handlers of simple replies return at once on any other name.
void QlsClient::OnElementStart(const QlsElement& element) {
    const Route* route = FindRoute(element.key);
    if (route && route->handler) (this->*route->handler)(element);
}

void QlsClient::OnElementEnd(const QlsElement& element) {
    if (!ElementStack().empty()) return;  // only the end of a whole reply
    // What a handler carries from one element to the next is dropped with the reply, so that a
    // later Room or User element cannot be filed under an old search or room.
    if (element.Is("OnSearchRoom")) {
        searchId_ = -1;
    } else if (element.Is("OnUpdateRoom")) {
        updatedRoomId_.clear();
    } else if (element.Is("OnGetGameResults") && readingResults_) {
        // The end page opens once per reply.
        readingResults_ = false;
        // Ends the wait that UpdateCurrentQlsClient times; left set, it would run out later and
        // open the end page a second time.
        GetQlsState().resultsAwaited = false;
        ShowEndPageOfCurrentGame();
    }
}

// Read from the shared state at each call, so the session id of a new login counts at once.
int32_t QlsClient::KeepAliveSessionId() const {
    return GetQlsState().account.sessionId;
}

// Keeps the address for later attempts. A filled registerHost_ is also what makes OnRequestFailed
// and EndLostSession register again by themselves. A retry that is still counting down is
// cancelled, since the request queued here takes its place.
void QlsClient::RegisterServer(WStringView forwardAddress) {
    registerHost_.assign(forwardAddress.data(), forwardAddress.size());
    registerRetryIn_ = -1.0f;
    // One registration waits at a time.
    RemoveQueuedRequest(u"/RegisterServer.php");
    QueueRequestFormat(u"/RegisterServer.php", "HostName=%s", registerHost_);
}

// Above 0, registerRetryIn_ is the number of seconds until the next attempt; -1 means that none is
// due. With 0.5 left, a step of 0.6 queues the request in this call and puts the timer back to -1,
// so one failure leads to one retry.
void QlsClient::Update(float dt) {
    if (registerRetryIn_ > 0.0f) {
        // A NaN step must not reach the timer: every later comparison with it would be false and
        // the retry would never come.
        if (std::isfinite(dt) && dt > 0.0f) registerRetryIn_ -= dt;
        if (registerRetryIn_ <= 0.0f) {
            registerRetryIn_ = -1.0f;
            QueueRequestFormat(u"/RegisterServer.php", "HostName=%s", registerHost_);
        }
    }
    QlsConnection::Update(dt);
}

// After the base class has had the failure, the script decides what else follows. A registration
// is tried again after a pause, a login returns the player to the login page, and a room entry
// gives up its pending mark. The session check at the end applies to the other scripts as well,
// except after a certificate mismatch, which returns early.
void QlsClient::OnRequestFailed(const WString& script, const std::string& reason) {
    QlsConnection::OnRequestFailed(script, reason);
    if (WideEqualsNoCase(script, u"/RegisterServer.php") && !registerHost_.empty()) {
        registerRetryIn_ = kQlsRegisterRetrySeconds;
        LogMessage("QLS: the server registers again in %d s", static_cast<int32_t>(kQlsRegisterRetrySeconds));
    } else if (WideEqualsNoCase(script, u"/Login.php")) {
        GetQlsState().loginState = 0;
        // A service the game's certificate file does not vouch for is said as such, not as an
        // error of the service's.
        if (reason.rfind(kCertificateMismatchText, 0) == 0) {
            // The test above matches only the beginning of the reason, so any detail that follows
            // that text still reaches the status line.
            Status(QlsTextFormat(3001, FromUtf8(reason)));
            OpenQlsPage(u"Login.zrMenu");
            ShowQlsErrorText(kQlsCertificateMismatchText);
            return;
        }
        // No answer at all (no connection, no TLS, a time-out, an HTTP error): the service is out
        // of reach, which the player is told as such.
        LoginRefused(FromUtf8(reason), kQlsUnreachableText);
    } else if (WideEqualsNoCase(script, u"/EnterRoom.php")) {
        // No OnEnterRoom element follows a failed request, so the pending mark has to be cleared
        // here.
        SetQlsRoomRequestPending(false);
    }
    // A player's request the service refuses (403) names a session it no longer knows.
    if (!GetQlsState().isServer && reason == "HTTP status 403")
        EndLostSession("the service does not know the session any more");
}

void QlsClient::OnSessionEnded(const QlsElement& e) {
    if (e.Is("OnSessionEnded")) EndLostSession("the service has ended the session");
}

// After closing the channel, a server registers again, a logged-in player goes back to the login
// page, and in other cases nothing more happens. Both actions require this client to be the
// current one: a replaced client can still learn that its own session is gone, which says nothing
// about the session that followed it.
void QlsClient::EndLostSession(const char* why) {
    // Whatever else holds, this channel's session is over: no reconnect.
    ClosePushChannel();
    QlsState& s = GetQlsState();
    if (s.isServer) {
        // A dedicated server the service does not know (the service was restarted, or took it for
        // gone): it registers again, and its new id opens a new channel.
        if (!registerHost_.empty() && CurrentQlsClient() == this) {
            LogMessage("QLS: the service does not know this server any more (%s); it registers again", why);
            RegisterServer(registerHost_);
        }
        return;
    }
    // loginState is 1 while logged in, -1 while a login is under way and 0 otherwise; only 1 has a
    // session that can be lost.
    if (s.loginState != 1 || CurrentQlsClient() != this) return;
    LogMessage("QLS: %s; the player is logged out", why);
    ResetQlsState(true);
    Status(QlsText(kQlsSessionEndedText));
    LoadOnlineProfile();
    OpenQlsPage(u"Login.zrMenu");
    ShowQlsErrorText(kQlsSessionEndedText);
}

// The error goes to the status line, while text is the number of the message the player sees. The
// error page is opened second, so that the login page does not take its place.
void QlsClient::LoginRefused(const WString& error, int32_t text) {
    Status(QlsTextFormat(3001, error));
    OpenQlsPage(u"Login.zrMenu");
    ShowQlsErrorText(text);
}

// Handles the first login, a login that replaces a session, and a refusal. On success the old
// session is logged out first, then the new id is stored, then the push channel is opened, and
// only then are the account, the profile and the rooms asked for. Each step relies on the one
// before it.
void QlsClient::OnLogin(const QlsElement& e) {
    if (!e.Is("OnLogin")) return;
    QlsState& s = GetQlsState();
    const bool success = e.GetInt(u"Success") != 0;
    if (success) {
        // The account still holds the old session id here, and QlsLogout reads it from there, so
        // this must come before the new id is stored. When session 57 replaces 41, the logout goes
        // out for 41, the state is reset, and 57 is written further down.
        if (replacedSession_ != 0 && s.account.sessionId == replacedSession_) {
            // A second login: the first session goes out first (through this client).
            Status(QlsText(3507));
            QlsLogout();
            // Its reply comes after this login: it ends the old session, not this one.
            ++replacedLogouts_;
        } else if (s.loginState != -1) {
            // QlsLogin sets loginState to -1 before it sends anything, so another value means that
            // no login was under way. The status line says so, and the login is still taken.
            Status(QlsText(3507));
        }
        replacedSession_ = 0;
    }
    if (!success) {
        s.loginState = 0;
        LoginRefused(Field(e, u"Error"), QlsErrorTextNumber(Field(e, u"Error")));
        return;
    }
    const int32_t session = e.GetInt(u"SessionID");
    s.loginState = 1;
    s.account.sessionId = session;
    // The channel opens only after the old one was closed in QlsLogout; the other way round, that
    // call would close the new session's channel.
    if (!OpenPushChannel(FormatString("<Connect SessionID=\"%d\"/>", session))) {
        // Without its channel the session is of no use: it goes, and the login has failed.
        QueueRequestFormat(u"/Logout.php", "SessionID=%d", session);
        s.loginState = 0;
        s.account.sessionId = 0;
        LoginRefused(WString(), kQlsUnreachableText);
        return;
    }
    Status(QlsText(3002));
    QueueRequestFormat(u"/GetAccount.php", "SessionID=%d", session);
    PostGetCustomData();
    // The search number comes back as SearchID and decides where OnSearchRoom files the rooms:
    // search 0, for play money, fills group 2, and search 1 fills group 3.
    PostSearchRoom(0, u"Fake");
    PostSearchRoom(1, u"Real");
    OpenQlsPage(u"Messages.zrMenu");
}

void QlsClient::OnLogout(const QlsElement& e) {
    if (!e.Is("OnLogout")) return;
    // A counter tells the reply for a replaced session from the player's own logout. At 1, the
    // first OnLogout lowers it to 0 and changes nothing else, and the next one does log the player
    // out. Without it, the late reply would set loginState to 0 under the new session.
    if (replacedLogouts_ > 0) {
        --replacedLogouts_;
        LogMessage("QLS: the replaced session is logged out");
        return;
    }
    Status(QlsText(3505));
    GetQlsState().loginState = 0;
}

void QlsClient::OnPing(const QlsElement& e) {
    if (e.Is("OnPing")) ResetKeepAlive();
}

void QlsClient::OnGetAccount(const QlsElement& e) {
    if (!e.Is("OnGetAccount")) return;
    QlsState& s = GetQlsState();
    Status(QlsText(3511));
    const WString name = Field(e, u"Name");
    s.account.name = name.empty() ? WString(u"Player") : name;
    s.account.realMoney = e.GetInt(u"RealMoney");
    // What the service calls FakeMoney is the training money of the game's own state.
    s.account.trainingMoney = e.GetInt(u"FakeMoney");
    s.accountType = e.GetInt(u"AccountType");
}

void QlsClient::OnGetCustomData(const QlsElement& e) {
    if (!e.Is("OnGetCustomData")) return;
    const WString data = e.GetAttribute(u"CustomData");
    // Without data the profile in use stays, instead of being replaced by an empty one.
    if (data.empty()) return;
    TextNode profile;
    ParseOnlineProfile(OnlineProfileLines(data), &profile);
    SetOnlineProfile(profile);
}

void QlsClient::OnTextMessage(const QlsElement& e) {
    if (!e.Is("OnTextMessage")) return;
    QlsChatMessage(Field(e, u"UserName"), e.GetAttribute(u"Text"));
}

void QlsChatMessage(const WString& sender, const WString& text) {
    AddQlsChatLine(FormatString("%s: %s", sender, text));
}

// Runs for the reply element first and then for each Room and User in it. The search number is
// remembered from the reply element, because the inner elements are filed by it.
void QlsClient::OnSearchRoom(const QlsElement& e) {
    QlsState& s = GetQlsState();
    if (e.Is("OnSearchRoom")) {
        searchId_ = e.GetInt(u"SearchID");
        searchRoomsFull_ = false;
        return;
    }
    // Also turns away -1, the value between replies. What passes gives an index of 2 or 3 below.
    if (searchId_ != 0 && searchId_ != 1) return;
    QlsRoomGroup& group = s.groups[searchId_ + 2];
    if (e.Is("Room")) {
        const WString id = Field(e, u"ID");
        // The id "---" is what the lookups in this code ask for when no room is entered, so a
        // listed room must not bear it.
        if (id.empty() || id == u"---") {
            LogMessage("QLS: a room without an id is passed over");
            return;
        }
        // The flag set here keeps the log to one line per reply. It also makes the User branch
        // skip the players of rooms that were passed over, who would otherwise be added to the
        // last room that was kept.
        if (group.rooms.size() >= kQlsRoomLimit) {
            if (!searchRoomsFull_) LogMessage("QLS: %s lists %d rooms; more are passed over", group.name,
                                              static_cast<int32_t>(kQlsRoomLimit));
            searchRoomsFull_ = true;
            return;
        }
        QlsRoom room;
        room.kind = searchId_ + 2;
        room.id = id;
        room.name = id;
        room.track = Field(e, u"Track");
        room.weather = 0;
        room.currentPlayers = e.GetInt(u"CurPlayers");
        room.minPlayers = e.GetInt(u"MinPlayers");
        room.maxPlayers = e.GetInt(u"MaxPlayers");
        room.bet = Field(e, u"Bet");
        room.status = 1;
        group.rooms.push_back(std::move(room));
    } else if (e.Is("User")) {
        // The room the last Room element of this reply added.
        if (group.rooms.empty() || searchRoomsFull_) return;
        QlsRoom& room = group.rooms.back();
        // Players beyond the limit are left out without a log line; the room itself stays listed.
        if (room.players.size() >= kQlsPlayerLimit) return;
        room.players.push_back({0, Field(e, u"Name"), Field(e, u"Rank"), Field(e, u"State"), 0});
    }
}

// The room's id is carried from its Room element to the User elements after it. An id is kept and
// not a pointer, so it stays good even if the room list changes in between.
void QlsClient::OnUpdateRoom(const QlsElement& e) {
    QlsState& s = GetQlsState();
    if (e.Is("OnUpdateRoom")) {
        updatedRoomId_.clear();
    } else if (e.Is("Room")) {
        // Cleared before the lookup, so that the players of an unlisted room find no room to go to
        // and are dropped.
        updatedRoomId_.clear();
        // The lookup gives a reference for any id, so IsOnline is what tells a listed room from a
        // miss.
        QlsRoom& room = FindQlsRoom(s, Field(e, u"ID"));
        // Only listed online rooms change.
        if (!room.IsOnline()) {
            LogDetail("QLS: an update of the unlisted room %s is passed over", Field(e, u"ID"));
            return;
        }
        updatedRoomId_ = room.id;
        room.track = Field(e, u"Track");
        room.weather = 0;
        room.minPlayers = e.GetInt(u"MinPlayers");
        room.maxPlayers = e.GetInt(u"MaxPlayers");
        // An update without a player count leaves the last known one standing.
        if (!e.GetAttribute(u"CurPlayers").empty()) room.currentPlayers = e.GetInt(u"CurPlayers");
        room.bet = Field(e, u"Bet");
        room.status = 1;
        // The User elements that follow fill the list again; without this, each update would add
        // the same players once more.
        room.players.clear();
    } else if (e.Is("User")) {
        if (updatedRoomId_.empty()) return;
        QlsRoom& room = FindQlsRoom(s, updatedRoomId_);
        if (!room.IsOnline() || room.players.size() >= kQlsPlayerLimit) return;
        room.players.push_back({0, Field(e, u"Name"), Field(e, u"Rank"), Field(e, u"State"), 0});
    }
}

// The callback runs only when the room is entered, and before the call returns, so the captured
// pointer is not used after this handler.
void QlsClient::OnEnterRoom(const QlsElement& e) {
    if (!e.Is("OnEnterRoom")) return;
    QlsEnterRoomResult(e.GetInt(u"Success") != 0, Field(e, u"RoomID"), Field(e, u"Error"),
                       [this](const QlsRoom& room) { SendPushCommand("<UpdateRoom RoomID=\"%s\"/>", room.id); });
}

// Clears the pending mark before looking at the outcome, so that neither a refusal nor an unlisted
// room leaves a request marked as waiting. The entered callback may be empty; it is called last,
// when state and page already belong to the new room.
void QlsEnterRoomResult(bool success, const WString& roomId, const WString& error,
                        const std::function<void(const QlsRoom&)>& entered) {
    QlsState& s = GetQlsState();
    SetQlsRoomRequestPending(false);
    if (!success) {
        Status(QlsTextFormat(3004, roomId, error));
        ShowQlsError(error);
        return;
    }
    QlsRoom& room = FindQlsRoom(s, roomId);
    if (!room.IsOnline()) {
        LogMessage("QLS: the service names the room ^1%s^7 as entered, which is not listed; nothing changes", roomId);
        return;
    }
    Status(QlsTextFormat(3005, roomId));
    // Group and id are stored before the page opens, so that the page and the callback find the
    // room the player is now in.
    s.currentGroup = room.kind;
    s.currentRoomId = room.id;
    OpenQlsPage(u"GameRoom.zrMenu");
    if (entered) entered(room);
}

void QlsClient::OnLeaveRoom(const QlsElement& e) {
    if (!e.Is("OnLeaveRoom")) return;
    QlsLeaveRoomResult(Field(e, u"RoomID"));
}

// Reports the leave and clears the pending mark for any reply, but drops the room's state only if
// the reply names the current room or no room is entered. Room ids are compared without regard to
// case.
void QlsLeaveRoomResult(const WString& roomId) {
    QlsState& s = GetQlsState();
    Status(QlsTextFormat(3008, roomId));
    SetQlsRoomRequestPending(false);
    // A reply of another room than the one the player is in leaves that one alone.
    if (!s.currentRoomId.empty() && !WideEqualsNoCase(s.currentRoomId, roomId)) {
        LogDetail("QLS: the leave reply names %s, not the current room %s", roomId, s.currentRoomId);
        return;
    }
    // The group decides which list page the player returns to, so the page is opened before the
    // group is set to -1. A group without a page leaves the menu where it is.
    if (!s.currentRoomId.empty())
        if (const char16_t* page = GroupLinkTable(s.currentGroup)) OpenQlsPage(page);
    // The room is looked up by the current id and therefore has to be unselected before that id is
    // cleared.
    QlsRoomUnselect(FindQlsRoom(s, s.currentGroup == -1 ? WStringView(u"---") : WStringView(s.currentRoomId)));
    s.currentGroup = -1;
    s.currentRoomId.clear();
    // Chat, sign-in and readiness belong to the room that was left and must not carry over into
    // the next one.
    s.chatLines.clear();
    s.signInState = 0;
    s.readyState = 0;
}

void QlsClient::OnRoomSignIn(const QlsElement& e) {
    if (!e.Is("OnRoomSignIn")) return;
    QlsSignInResult(e.GetInt(u"Success") != 0, Field(e, u"RoomID"), Field(e, u"Error"));
}

// Readiness is cleared on both outcomes, since it counts only for the sign-in it was reported
// under.
void QlsSignInResult(bool success, const WString& roomId, const WString& error) {
    QlsState& s = GetQlsState();
    if (success) {
        s.signInState = 1;
        s.readyState = 0;
        Status(QlsTextFormat(3011, roomId));
        return;
    }
    s.signInState = 0;
    s.readyState = 0;
    // This code gets a fixed status line in place of the numbered text, but the error page opens
    // for it as for the others, with text 6664000 + 31 = 6664031.
    if (WideEqualsNoCase(error, u"G_31"))
        Status(u"Signing in when game is done");
    else
        Status(QlsTextFormat(3010, roomId, error));
    ShowQlsError(error);
}

void QlsClient::OnRoomCreateGame(const QlsElement& e) {
    if (!e.Is("OnRoomCreateGame")) return;
    // No server address is read from this reply, but the status text has a place for one, so a
    // fixed wording fills it.
    QlsGameCreated(e.GetInt(u"Timer"), u"Unknown IP");
}

// The countdown and its elapsed time are set together, here and wherever else a countdown starts.
// Setting only the first would leave the seconds already run for the old countdown counted against
// the new one.
void QlsGameCreated(int32_t countdown, const WString& serverHost) {
    QlsState& s = GetQlsState();
    s.countdown = countdown;
    s.countdownElapsed = 0.0f;
    const QlsRoom& room = FindQlsRoom(s, s.currentGroup == -1 ? WStringView(u"---") : WStringView(s.currentRoomId));
    Status(QlsTextFormat(3012, static_cast<int32_t>(room.players.size()), room.id, s.countdown, serverHost));
    OpenQlsPage(u"GameRoom_Tuning.zrMenu");
}

void QlsClient::OnRoomCreateFailed(const QlsElement& e) {
    if (!e.Is("OnRoomCreateFailed")) return;
    QlsCreateFailed(Field(e, u"RoomID"));
}

void QlsCreateFailed(const WString& roomId) {
    QlsState& s = GetQlsState();
    Status(QlsTextFormat(3017, roomId, static_cast<double>(s.countdownElapsed)));
    // Only readiness is taken back. The sign-in stays, so the player can report ready again
    // without signing in anew.
    s.readyState = 0;
    OpenQlsPage(u"GameRoom.zrMenu");
}

void QlsClient::OnRoomSendReady(const QlsElement& e) {
    if (!e.Is("OnRoomSendReady")) return;
    QlsReadyResult(e.GetInt(u"Success") != 0, Field(e, u"RoomID"), Field(e, u"Error"));
}

// A refusal also takes back a readiness that was accepted earlier.
void QlsReadyResult(bool success, const WString& roomId, const WString& error) {
    QlsState& s = GetQlsState();
    if (success) {
        s.readyState = 1;
        Status(QlsTextFormat(3015, roomId));
        return;
    }
    Status(QlsTextFormat(3014, roomId, error));
    s.readyState = 0;
    ShowQlsError(error);
}

// All checks come before the first change to the state, so a start for another room, a bad address
// or a missing game id leaves the stored game as it was.
void QlsClient::OnRoomStartGame(const QlsElement& e) {
    if (!e.Is("OnRoomStartGame")) return;
    QlsState& s = GetQlsState();
    const WString roomId = Field(e, u"RoomID");
    if (s.currentRoomId.empty() || !WideEqualsNoCase(roomId, s.currentRoomId) || s.signInState != 1) {
        LogMessage("QLS: a game start for room ^1%s^7 is passed over (the player is not signed in there)", roomId);
        return;
    }
    WString host;
    int32_t port = 0;
    const WString url = Field(e, u"ServerURL");
    if (!SplitServerAddress(url, &host, &port)) {
        LogMessage("QLS: the game server address ^1%s^7 is no host and port; the game start is passed over", url);
        return;
    }
    const int32_t gameId = e.GetInt(u"GameID");
    // JoinQlsGame takes a game id of 0 to mean that no game was started, so it cannot be stored as
    // a real one.
    if (gameId == 0) {
        LogMessage("QLS: a game start without a game id is passed over");
        return;
    }
    // Host, port, id and token are stored before the join hook is called, so that a join started
    // from the hook finds all of them.
    s.gameServerHost = host;
    s.gameServerPort = port;
    s.gameId = gameId;
    s.joinToken = e.GetInt(u"JoinToken");
    // The service signs the room's players out as it starts their game: the next race is signed in
    // for anew (revenge), and readiness is reported again.
    s.signInState = 0;
    s.readyState = 0;
    Status(QlsTextFormat(3016, roomId, static_cast<double>(s.countdownElapsed)));
    // Without a hook the start is only logged; the stored values remain for a later JoinQlsGame.
    if (const auto& join = GetQlsScreenHooks().joinGame)
        join();
    else
        LogMessage("QLS: the service started game %d of room %s on %s:%d", gameId, roomId, host, port);
}

// Takes results only while a race waits for them, that is from the requestResults hook until the
// reply ends or the wait runs out. For a reply that comes too late, readingResults_ stays false,
// which keeps its Player elements out and stops OnElementEnd from opening the end page.
void QlsClient::OnGetGameResults(const QlsElement& e) {
    QlsState& s = GetQlsState();
    if (e.Is("OnGetGameResults")) {
        if (!s.resultsAwaited) {
            LogMessage("QLS: game results that no race waits for are passed over");
            readingResults_ = false;
            return;
        }
        LogMessage("Receiving game results");
        readingResults_ = true;
        s.results.clear();
        s.countdown = SaturatingMinusOne(e.GetInt(u"RevengeTime"));
        s.countdownElapsed = 0.0f;
    } else if (e.Is("Player") && readingResults_) {
        // Rows beyond the limit are dropped, and the end page still opens when the reply ends.
        if (s.results.size() >= kQlsResultLimit) return;
        s.results.push_back({Field(e, u"Name"), e.GetInt(u"Position"), Field(e, u"Time"), e.GetInt(u"Reward")});
    }
}

// ---- the current client ---------------------------------------------------------------------------

QlsClient* CurrentQlsClient() {
    // The lock covers only the reading of the pointer, not its later use. That is enough on the
    // thread that replaces clients; another thread should go through WithCurrentQlsClient.
    Clients& c = AllClients();
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    return c.current.get();
}

// Holds the lock while f runs, so the client cannot be replaced or ended under it. f is also
// called when there is no client, with null, and has to test for that. It should be short, because
// it holds up everyone else who wants the client.
void WithCurrentQlsClient(const std::function<void(QlsClient*)>& f) {
    Clients& c = AllClients();
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    f(c.current.get());
}

// The old client is retired and not destroyed, because its destructor waits for its worker and
// would hold up the caller. It also stays alive if this call was made from one of its own
// handlers. A null client leaves none current.
void SetCurrentQlsClient(std::unique_ptr<QlsClient> client) {
    Clients& c = AllClients();
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (c.current) {
        c.current->Retire();
        c.retired.push_back(std::move(c.current));
    }
    c.current = std::move(client);
}

void UpdateCurrentQlsClient(float dt) {
    Clients& c = AllClients();
    QlsClient* current = nullptr;
    {
        // The lock is released at the end of this block, before the client's update, so that a
        // long update does not keep other threads waiting.
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        // Retired clients go once their queue is sent.
        c.retired.erase(std::remove_if(c.retired.begin(), c.retired.end(),
                                       [](const std::unique_ptr<QlsClient>& r) { return r->WorkerFinished(); }),
                        c.retired.end());
        current = c.current.get();
    }
    // Only this thread replaces or ends clients: the current one stays while it runs.
    if (current) current->Update(dt);
    // The component path's events, on this thread.
    UpdateQlsComponent();
    QlsState& s = GetQlsState();
    if (s.resultsAwaited) {
        // A NaN step would stay in the sum for good, and the wait would then never reach its
        // limit.
        if (std::isfinite(dt) && dt > 0.0f) s.resultsWait += dt;
        if (s.resultsWait >= kQlsResultsWaitSeconds) {
            // Cleared before the page opens, so that this happens once and OnGetGameResults passes
            // over a reply that comes after all.
            s.resultsAwaited = false;
            LogMessage("QLS: no game results came in %g s; the race ends without them",
                       static_cast<double>(kQlsResultsWaitSeconds));
            ShowEndPageOfCurrentGame();
        }
    }
}

// Moves the clients out under the lock but destroys them after releasing it. A destructor joins
// its worker, and a worker waiting for this lock at that moment would never end.
void ShutdownQlsClients() {
    StopQlsUpdateList();
    StopQlsComponent();
    Clients& c = AllClients();
    std::unique_ptr<QlsClient> current;
    std::vector<std::unique_ptr<QlsClient>> retired;
    {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        current = std::move(c.current);
        retired = std::move(c.retired);
        // The standard does not promise that a vector is empty after its content was moved away,
        // so it is emptied here.
        c.retired.clear();
    }
    // Each destructor ends its worker and joins it.
    current.reset();
    retired.clear();
}

// ---- sessions ---------------------------------------------------------------------------------------

void QlsLogin(WStringView userName, WStringView password) {
    QlsState& s = GetQlsState();
    Status(QlsText(3000));
    // Must be read before loginState changes in the next line. The id goes to the new client,
    // which logs that session out only once the new login has succeeded; 0 means there is none to
    // replace.
    const int32_t replaced = s.loginState == 1 ? s.account.sessionId : 0;
    s.loginState = -1;
    // The name is kept for the next login; a password never is (one read from an old options file
    // goes with this save).
    ConfigStore().Set(u"QLS_LOGIN", userName);
    ConfigStore().Remove(u"QLS_PASS");
    SaveOptionsFile();
    const QlsSettings settings = QlsSettings::FromConfig();
    if (!settings.configured) {
        LogMessage("QLS: no online service is set (QLS_Address); the login is refused");
        s.loginState = 0;
        Status(QlsTextFormat(3001, u""));
        OpenQlsPage(u"Login.zrMenu");
        ShowQlsError(u"");
        return;
    }
    auto client = std::make_unique<QlsClient>();
    // Set before the client connects, so that the id is known by the time the login reply is
    // handled.
    client->SetReplacedSession(replaced);
    // The pointer stays good after the move below, since only the ownership passes on and the
    // object stays where it is.
    QlsClient* raw = client.get();
    SetCurrentQlsClient(std::move(client));
    raw->Connect(settings);
    raw->QueueRequestFormat(u"/Login.php", "UserName=%s&Password=%s", WString(userName), WString(password));
}

void QlsLogout() {
    QlsState& s = GetQlsState();
    Status(QlsText(3503));
    if (QlsClient* c = CurrentQlsClient()) {
        c->QueueRequestFormat(u"/Logout.php", "SessionID=%d", s.account.sessionId);
        // The channel of a session that is over would only be refused.
        c->ClosePushChannel();
    }
    // The reset waits until the logout request has taken the session id from the state.
    ResetQlsState(true);
    LoadOnlineProfile();
}

void SendQlsChatText(WStringView text) {
    QlsState& s = GetQlsState();
    QlsClient* c = CurrentQlsClient();
    if (!c) return;
    const QlsRoom& room = FindQlsRoom(s, s.currentGroup == -1 ? WStringView(u"---") : WStringView(s.currentRoomId));
    // A text longer than kQlsLineLength is cut there and still sent.
    c->SendPushCommand("<SendTextMessage SessionID=\"%d\" RoomID=\"%s\" Text=\"%s\"/>", s.account.sessionId, room.id,
                       WString(text.substr(0, std::min(text.size(), kQlsLineLength))));
}

// ---- requests -----------------------------------------------------------------------------------------

namespace {

// Queues a request on the current client, or drops it when there is none. The caller is not told
// which, so code that depends on the answer has to queue the request itself, as PostGetGameResults
// does.
template <class... A>
void Post(const char16_t* script, const char* format, const A&... a) {
    if (QlsClient* c = CurrentQlsClient())
        c->QueueRequestFormat(script, format, a...);
    else
        LogDetail("QLS: no client; %s is not sent", WString(script));
}

// Without a client the command is dropped, here without a log line.
template <class... A>
void Push(const char* format, const A&... a) {
    if (QlsClient* c = CurrentQlsClient()) c->SendPushCommand(format, a...);
}

int32_t Session() {
    return GetQlsState().account.sessionId;
}

}  // namespace

// searchId has to be 0 or 1, since OnSearchRoom ignores the rooms of any other number.
void PostSearchRoom(int32_t searchId, WStringView moneyType) {
    Post(u"/SearchRoom2.php", "SessionID=%d&SearchID=%d&MoneyType=%s", Session(), searchId, WString(moneyType));
}

void PostEnterRoom(WStringView roomId) {
    Post(u"/EnterRoom.php", "SessionID=%d&RoomID=%s", Session(), WString(roomId));
}

void PostLeaveRoom(WStringView roomId) {
    Post(u"/LeaveRoom.php", "SessionID=%d&RoomID=%s", Session(), WString(roomId));
}

void PostRoomSignIn(WStringView roomId) {
    Post(u"/RoomSignIn.php", "SessionID=%d&RoomID=%s", Session(), WString(roomId));
}

void PostRoomSendReady(WStringView roomId) {
    Post(u"/RoomSendReady.php", "SessionID=%d&RoomID=%s", Session(), WString(roomId));
}

void PostGetCustomData() {
    Post(u"/GetCustomData.php", "SessionID=%d", Session());
}

void PostSetCustomData(WStringView profileText) {
    Post(u"/SetCustomData.php", "SessionID=%d&CustomData=%s", Session(), WString(profileText));
}

// Tells whether the request was queued, so that a race does not wait for results nobody was asked
// for. The client is tested and used under one lock and cannot be replaced between the two.
bool PostGetGameResults(int32_t gameId) {
    bool posted = false;
    WithCurrentQlsClient([&](QlsClient* c) {
        if (!c) return;
        c->QueueRequestFormat(u"/GetGameResults.php", "GameID=%d", gameId);
        posted = true;
    });
    return posted;
}

void PushSubscribe(WStringView roomId) {
    Push("<Subscribe RoomID=\"%s\"/>", WString(roomId));
}

void PushUnsubscribe(WStringView roomId) {
    Push("<Unsubscribe RoomID=\"%s\"/>", WString(roomId));
}

// ---- the player ------------------------------------------------------------------------------------------

int32_t QlsErrorTextNumber(WStringView code) {
    constexpr int32_t kGeneric = 6661000;
    // A code is one letter, an underscore and a number. The length is tested first, so both
    // characters exist when they are read and at least one more follows.
    if (code.size() <= 2 || code[1] != u'_') return kGeneric;
    int32_t base = 0;
    switch (code[0]) {
        case u'A': base = 6666000; break;
        case u'C': base = 6663000; break;
        case u'E': base = 6662000; break;
        case u'G': base = 6664000; break;
        case u'S': base = 6665000; break;
        default: return kGeneric;
    }
    const int32_t n = TextValue::ToInt(code, 2);
    // Each letter has a block of 1000 numbers, so G_31 gives 6664031. A number beyond 999 would
    // run into another block: E_1000 would come to 6663000, where the C codes begin. It gets the
    // generic text instead.
    return n >= 0 && n <= 999 ? base + n : kGeneric;
}

void ShowQlsError(WStringView errorCode) {
    ShowQlsErrorText(QlsErrorTextNumber(errorCode));
}

void ShowQlsErrorText(int32_t text) {
    TextNode link;
    link.Set(u"Link", u"Error.zrMenu");
    link.Set(u"TextKey", FormatString("%d", text));
    link.Set(u"NoCache", u"1");
    OpenQlsPage(link);
}

void SetQlsScreenHooks(QlsScreenHooks hooks) {
    Hooks() = std::move(hooks);
}

const QlsScreenHooks& GetQlsScreenHooks() {
    return Hooks();
}

// The hook sees each link before the menu step is locked, and also when there is no menu to show
// the page. Without a menu the link is only logged, not kept for later.
void OpenQlsPage(const TextNode& link) {
    if (Hooks().beforePageOpen) Hooks().beforePageOpen(link);
    MenuStepLock lock;
    if (GameMenu* menu = GetCurrentMenu())
        SwitchToMenuLink(link, &menu->GetOpenItems());
    else
        LogDetail("QLS: no menu shows %s", link.Find(u"Link").GetText());
}

void OpenQlsPage(WStringView page) {
    TextNode link;
    link.Set(u"Link", page);
    OpenQlsPage(link);
}

// ---- the game the service started ------------------------------------------------------------------

bool JoinQlsGame(SessionLauncher& launcher) {
    const QlsState& s = GetQlsState();
    if (s.gameId == 0 || s.gameServerHost.empty()) {
        LogMessage("QLS: the service has started no game to join");
        return false;
    }
    // A copy, because the weather is reset only to find the script path and the listed room should
    // not change with it.
    QlsRoom room = FindQlsRoom(GetQlsState(), s.currentRoomId.empty() ? WStringView(u"---") : WStringView(s.currentRoomId));
    room.weather = 0;
    const WString script = QlsRoomScriptPath(room);
    // Leaves before any setting is stored, so a room without a script does not touch the
    // connection settings.
    if (script.empty()) return false;
    ConfigStore().Set(u"ConnectIP", s.gameServerHost);
    ConfigStore().Set(u"ConnectPort", FormatString("%d", s.gameServerPort));
    LogMessage("QLS: joining game %d on %s:%d", s.gameId, s.gameServerHost, s.gameServerPort);
    launcher.JoinOnlineGame(script, s.gameId, s.joinToken);
    // True means that the join was handed to the launcher, not that the connection stands.
    return true;
}

// ---- the race's end -------------------------------------------------------------------------------------

OnlineRaceHooks QlsRaceHooks() {
    // Ties the end of a race to the online state: one hook restarts the countdown with the seconds
    // left, the other asks for the results and starts the wait for them.
    OnlineRaceHooks hooks;
    hooks.vehicleFinished = [](int32_t secondsLeft) {
        QlsState& s = GetQlsState();
        s.countdown = secondsLeft;
        s.countdownElapsed = 0.0f;
    };
    hooks.requestResults = [](zrGameContext& context) {
        // If nothing could be queued, no wait begins and the caller learns it from the false.
        if (!PostGetGameResults(context.onlineGameId)) return false;
        QlsState& s = GetQlsState();
        s.resultsAwaited = true;
        // Time left over from an earlier race would shorten this wait, so it starts again from
        // zero.
        s.resultsWait = 0.0f;
        return true;
    };
    return hooks;
}

}  // namespace zr
