// The player's client of the online service: the login that makes it, the requests and push
// commands it sends, the replies it reads (the dispatcher) and the two ways it talks to the player:
// status lines (qls_state.h) and pages.
//
// Every login makes a new client (QlsLogin) and makes it the current one; the one it replaces
// closes its push channel, sends what it still has queued and ends. The current client is read under
// a lock, so threads other than the main one can post through it (WithCurrentQlsClient); only the
// main thread replaces it or updates it (UpdateCurrentQlsClient, once per menu frame).
//
// Pages open through OpenQlsPage: the online screens' hook first (they end typing and refresh the
// page being left), then the current menu switches to the page. The screens' other hooks: the
// service started the room's game (they join it), and the online profile was replaced (the garage
// shows it); without them both are logged.
//
// What the service says is checked before it changes anything: see the handlers in qls_client.cpp.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/base/text_tree.h"
#include "net/online/qls_connection.h"
#include "net/online/qls_state.h"

namespace zr {

class SessionLauncher;
struct OnlineRaceHooks;
class zrGameContext;

// Results of an online race not answered within this long: the end page opens without them.
constexpr float kQlsResultsWaitSeconds = 20.0f;

// A dedicated server's registration that failed is asked again after this long.
constexpr float kQlsRegisterRetrySeconds = 10.0f;

class QlsClient : public QlsConnection {
public:
    QlsClient() = default;
    ~QlsClient() override = default;

    bool HandlesKey(WStringView key) const override;
    void OnElementStart(const QlsElement& element) override;
    void OnElementEnd(const QlsElement& element) override;
    void OnRequestFailed(const WString& script, const std::string& reason) override;
    int32_t KeepAliveSessionId() const override;

    // The session the login replaces (logged out once the new one is in).
    void SetReplacedSession(int32_t sessionId) { replacedSession_ = sessionId; }

    // A dedicated server's registration under its forward address; asked again while it fails
    // (the service may be down or slow when the server starts).
    void RegisterServer(WStringView forwardAddress);
    void Update(float dt) override;

private:
    using Handler = void (QlsClient::*)(const QlsElement&);
    WString registerHost_;
    float registerRetryIn_ = -1.0f;
    struct Route {
        const char* key;
        Handler handler;
    };
    static const Route* FindRoute(WStringView key);

    void OnLogin(const QlsElement& e);
    void OnLogout(const QlsElement& e);
    void OnSessionEnded(const QlsElement& e);
    // The service no longer knows this player's session: the push channel stops (it would only be
    // refused again), the player is logged out here too and told so on the login page. A dedicated
    // server's client registers again instead.
    void EndLostSession(const char* why);
    void OnPing(const QlsElement& e);
    void OnGetAccount(const QlsElement& e);
    void OnGetCustomData(const QlsElement& e);
    void OnTextMessage(const QlsElement& e);
    void OnSearchRoom(const QlsElement& e);
    void OnUpdateRoom(const QlsElement& e);
    void OnEnterRoom(const QlsElement& e);
    void OnLeaveRoom(const QlsElement& e);
    void OnRoomSignIn(const QlsElement& e);
    void OnRoomCreateGame(const QlsElement& e);
    void OnRoomCreateFailed(const QlsElement& e);
    void OnRoomSendReady(const QlsElement& e);
    void OnRoomStartGame(const QlsElement& e);
    void OnGetGameResults(const QlsElement& e);
    // The dedicated server's (qls_server.cpp).
    void OnRegisterServer(const QlsElement& e);
    void OnStartGame(const QlsElement& e);
    void OnSendGameResults(const QlsElement& e);
    // The login failed: the status line with the error, the login page, and the error page with the
    // language text.
    void LoginRefused(const WString& error, int32_t text);

    int32_t searchId_ = -1;
    bool searchRoomsFull_ = false;
    WString updatedRoomId_;
    bool readingResults_ = false;
    int32_t replacedSession_ = 0;
    // Logout replies still to come for sessions a login replaced.
    int32_t replacedLogouts_ = 0;
};

// ---- replies (the HTTP client's and the component path's) --------------------------------------------
// The enter-room reply: the room becomes the current one and its page opens; entered then asks for
// its players (the HTTP client: an UpdateRoom push).
void QlsEnterRoomResult(bool success, const WString& roomId, const WString& error,
                        const std::function<void(const QlsRoom&)>& entered);
// The leave-room reply: the current room is left (unless the reply names another one).
void QlsLeaveRoomResult(const WString& roomId);
void QlsSignInResult(bool success, const WString& roomId, const WString& error);
void QlsReadyResult(bool success, const WString& roomId, const WString& error);
// The service created the room's game: its countdown, the status line, the tuning page.
void QlsGameCreated(int32_t countdown, const WString& serverHost);
void QlsCreateFailed(const WString& roomId);
void QlsChatMessage(const WString& sender, const WString& text);

// ---- the current client ----------------------------------------------------------------------------
// The newest client (main thread; null before the first login).
QlsClient* CurrentQlsClient();
// Runs f with the current client (null when there is none) under the client lock; from any thread.
void WithCurrentQlsClient(const std::function<void(QlsClient*)>& f);
// Makes the client current; the previous one retires (it ends once its queue is sent).
void SetCurrentQlsClient(std::unique_ptr<QlsClient> client);
// Once per menu frame (and per server frame): the current client's Update, the results' wait, the
// end of retired clients.
void UpdateCurrentQlsClient(float dt);
// Ends every client and joins their workers (exit).
void ShutdownQlsClients();

// ---- sessions ---------------------------------------------------------------------------------------
// Status 3000, login state -1, QLS_LOGIN stored in "Config.cfg" (never the password), a new client,
// "/Login.php". Without a service address the login is refused at once.
void QlsLogin(WStringView userName, WStringView password);
// Status 3503, "/Logout.php", the state afresh (status lines kept), the local online profile.
void QlsLogout();
void SendQlsChatText(WStringView text);

// ---- requests (each through the current client; nothing without one) ---------------------------
void PostSearchRoom(int32_t searchId, WStringView moneyType);
void PostEnterRoom(WStringView roomId);
void PostLeaveRoom(WStringView roomId);
void PostRoomSignIn(WStringView roomId);
void PostRoomSendReady(WStringView roomId);
void PostGetCustomData();
void PostSetCustomData(WStringView profileText);
// False (nothing queued) without a current client.
bool PostGetGameResults(int32_t gameId);
void PushSubscribe(WStringView roomId);
void PushUnsubscribe(WStringView roomId);

// ---- the player --------------------------------------------------------------------------------------
// The error page: "Error.zrMenu" with the text of the code, or with the language text.
void ShowQlsError(WStringView errorCode);
// The error page with the language text of that number.
void ShowQlsErrorText(int32_t text);
// The language text of a service that cannot be reached (its login request has no answer, or its
// push channel does not connect).
constexpr int32_t kQlsUnreachableText = 6661001;
// "A_n" 6666000 + n, "C_n" 6663000 + n, "E_n" 6662000 + n, "G_n" 6664000 + n, "S_n" 6665000 + n; any
// other code (one whose second character is no underscore, such as a transport's error text), a
// code of two characters or fewer, or n outside 0 to 999: 6661000.
int32_t QlsErrorTextNumber(WStringView errorCode);
// The text of a service whose certificate the game's certificate file does not vouch for.
constexpr int32_t kQlsCertificateMismatchText = 6661002;
// The text of a session the service no longer knows (it was restarted, or the session ran out):
// the player is logged out and logs in again.
constexpr int32_t kQlsSessionEndedText = 6661003;

struct QlsScreenHooks {
    // Before a page opens, with its link properties.
    std::function<void(const TextNode& link)> beforePageOpen;
    // The service started the current room's game (QlsState holds where and which).
    std::function<void()> joinGame;
    // The online profile was replaced.
    std::function<void()> profileLoaded;
};
void SetQlsScreenHooks(QlsScreenHooks hooks);
const QlsScreenHooks& GetQlsScreenHooks();
// The screens' hook, then the current menu switches to the page of "Link".
void OpenQlsPage(const TextNode& link);
void OpenQlsPage(WStringView page);

// ---- the game the service started ------------------------------------------------------------------
// Joins it: ConnectIP and ConnectPort become the game server's, and the launcher joins the current
// room's track (variant 0) with the game id and the player's token. False (logged) when no game was
// started or the room names no track of this game.
bool JoinQlsGame(SessionLauncher& launcher);

// ---- the race's end ------------------------------------------------------------------------------------
// The finish node's online part, which the program installs while the menus run: a finishing
// vehicle's seconds left become the countdown; in an online-service game (the context's
// onlineGameId) the results are asked for and the end page waits for them (at most
// kQlsResultsWaitSeconds).
OnlineRaceHooks QlsRaceHooks();

}  // namespace zr
