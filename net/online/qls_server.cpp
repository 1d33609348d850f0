#include "net/online/qls_server.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/objects/entity.h"
#include "net/http_client_setup.h"
#include "net/online/qls_client.h"
#include "net/online/qls_component.h"
#include "net/online/qls_state.h"
#include "net/online/qls_text.h"
#include "net/server/server_mlp.h"

namespace zr {

namespace {

// The server and what it was told, on the main thread; the posted games and the server's id also
// from the workers and loaders.
struct ServerSide {
    Entity* server = nullptr;
    std::mutex postedLock;
    std::set<int32_t> posted;  // games whose results were posted and not yet acknowledged
    // The ServerID the service gave at the registration: the secret that its reports carry.
    WString serverId;

    // The order the start-game reply fills element by element.
    zrQLSCreateGame order;
    bool hasGame = false;
    bool trackIsName = false;
    bool tooMany = false;
};

ServerSide& Side() {
    static ServerSide side;
    return side;
}

void ResetOrder() {
    ServerSide& side = Side();
    side.order = zrQLSCreateGame();
    side.hasGame = false;
    side.trackIsName = false;
    side.tooMany = false;
}

}  // namespace

bool QlsOrderIsSound(Entity* server, const zrQLSCreateGame& order, bool hasGame, bool trackIsName, bool tooMany,
                     WString* why) {
    // Each refusal is logged and, when asked, said in the words the service passes on to the players.
    auto refuse = [why](const WString& reason) {
        LogMessage("%s", reason);
        if (why) *why = reason;
        return false;
    };
    if (!server) return refuse(u"QLS: a game order reached a process that is no registered server; it is refused");
    if (!hasGame) return refuse(u"QLS: a game order without its Game is refused");
    if (!trackIsName || !Files().FileExists(order.missionScript))
        return refuse(FormatString("%s is not a valid script", order.missionScript));
    if (order.players.empty() || tooMany)
        return refuse(FormatString("QLS: the order of game %d lists %s players; it is refused", order.gameId,
                                   tooMany ? WString(u"more than 8") : WString(u"no")));
    // A token of 0 is what a joiner that was given none sends: it must open no place.
    for (const ServicePlayerEntry& p : order.players)
        if (p.joinToken == 0)
            return refuse(FormatString("QLS: the order of game %d gives player %s no join token; it is refused",
                                       order.gameId, p.name));
    if (auto* mlp = dynamic_cast<zrServerMLP*>(server); mlp && mlp->HasServiceGame(order.gameId))
        return refuse(FormatString("QLS: game %d is already ordered; the order is refused", order.gameId));
    return true;
}

// ---- registration ----------------------------------------------------------------------------------

bool QlsRegisterServer(Entity& server, WStringView forwardAddress) {
    QlsState& s = GetQlsState();
    s.isServer = 1;
    LogMessage("Initializing QLS...");
    const QlsSettings settings = QlsSettings::FromConfig();
    if (!settings.configured) {
        LogMessage("QLS: no online service is set (QLS_Address); the server hosts no service games");
        return false;
    }
    Side().server = &server;
    auto client = std::make_unique<QlsClient>();
    QlsClient* raw = client.get();
    SetCurrentQlsClient(std::move(client));
    raw->Connect(settings);
    raw->RegisterServer(forwardAddress);
    return true;
}

void QlsUnregisterServer(Entity& server) {
    if (Side().server == &server) Side().server = nullptr;
}

Entity* QlsRegisteredServer() {
    return Side().server;
}

void ResetQlsServerState() {
    ServerSide& side = Side();
    side.server = nullptr;
    {
        std::lock_guard<std::mutex> hold(side.postedLock);
        side.posted.clear();
        side.serverId.clear();
    }
    ResetOrder();
}

// ---- results -----------------------------------------------------------------------------------------

std::string QlsGameResultsXml(const ServiceGameResults& results) {
    WString xml = u"<GameResults>";
    for (const ServiceResultRow& row : results.rows) {
        const int32_t position = row.value == INT32_MAX ? row.value : row.value + 1;
        xml += FormatString("<Player ID=\"%d\" Position=\"%d\" Time=\"%s\"/>", row.player.userNumber, position,
                            QlsAttributeValue(row.text));
    }
    xml += u"</GameResults>";
    return ToUtf8(xml);
}

namespace {

WString RegisteredServerId() {
    std::lock_guard<std::mutex> hold(Side().postedLock);
    return Side().serverId;
}

}  // namespace

WString QlsRegisteredServerId() {
    return RegisteredServerId();
}

bool PostSendGameResults(const ServiceGameResults& results) {
    const WString xml = FromUtf8(QlsGameResultsXml(results));
    bool posted = false;
    WithCurrentQlsClient([&](QlsClient* c) {
        if (!c) return;
        {
            std::lock_guard<std::mutex> hold(Side().postedLock);
            Side().posted.insert(results.gameId);
        }
        c->QueueRequestFormat(u"/SendGameResults.php", "ServerID=%s&GameID=%d&EntityID=%d&XML=%s",
                              RegisteredServerId(), results.gameId, results.entityId, xml);
        posted = true;
    });
    if (!posted) LogMessage("QLS: no client; the results of game %d are not sent", results.gameId);
    return posted;
}

namespace {

bool PostGameReport(const char16_t* script, const char16_t* what, int32_t gameId, const WString* reason) {
    bool posted = false;
    WithCurrentQlsClient([&](QlsClient* c) {
        if (!c) return;
        if (reason)
            c->QueueRequestFormat(script, "ServerID=%s&GameID=%d&Reason=%s", RegisteredServerId(), gameId,
                                  *reason);
        else
            c->QueueRequestFormat(script, "ServerID=%s&GameID=%d", RegisteredServerId(), gameId);
        posted = true;
    });
    if (!posted) LogMessage("QLS: no client; the service does not hear that game %d %s", gameId, WString(what));
    return posted;
}

}  // namespace

bool PostConfirmGame(int32_t gameId) {
    return PostGameReport(u"/ConfirmGame.php", u"is held here", gameId, nullptr);
}

bool PostGameFailed(int32_t gameId, const WString& reason) {
    return PostGameReport(u"/GameFailed.php", u"failed", gameId, &reason);
}

// ---- the server's replies ------------------------------------------------------------------------------

void QlsClient::OnRegisterServer(const QlsElement& e) {
    if (!e.Is("OnRegisterServer")) return;
    const WString id = e.GetField(u"ServerID");
    {
        std::lock_guard<std::mutex> hold(Side().postedLock);
        Side().serverId = id;
    }
    // The id is the server's secret toward the service: the log shows only its start.
    LogMessage("Server registered. ID = %s...", WString(id.substr(0, std::min<size_t>(id.size(), 4))));
    OpenPushChannel(FormatString("<ServerConnect ServerID=\"%s\"/>", QlsAttributeValue(id)));
}

void QlsClient::OnStartGame(const QlsElement& e) {
    ServerSide& side = Side();
    zrQLSCreateGame& order = side.order;
    if (e.Is("OnStartGame")) {
        LogMessage("Creating game on server");
        ResetOrder();
    } else if (e.Is("Game")) {
        side.hasGame = true;
        order.gameId = e.GetInt(u"ID");
        // Service games always run the track's first variant, whatever Weather says.
        const WString track = e.GetField(u"Track");
        order.missionScript = FormatString("Scripts\\%s\\MP_%d.zrScript", track, 0);
        side.trackIsName = IsQlsTrackName(track);
    } else if (e.Is("User")) {
        if (order.players.size() >= kQlsOrderPlayerLimit) {
            side.tooMany = true;
            return;
        }
        ServicePlayerEntry user;
        user.userNumber = e.GetInt(u"ID");
        user.userId = e.GetInt(u"UserID");
        user.name = e.GetField(u"Name");
        user.joinToken = e.GetInt(u"JoinToken");
        user.slot = static_cast<int32_t>(order.players.size());
        order.players.push_back(std::move(user));
    } else if (e.Is("Execute")) {
        WString why;
        if (!QlsOrderIsSound(side.server, side.order, side.hasGame, side.trackIsName, side.tooMany, &why)) {
            // The service hears it at once and frees the game's room (a process that hosts no
            // games leaves the order to the server that does).
            if (side.server && side.hasGame) PostGameFailed(order.gameId, why);
            ResetOrder();
            return;
        }
        zrQLSCreateGame create = order;
        side.server->HandleMessage(msg::zrQLSCreateGame, &create, static_cast<int32_t>(sizeof create), 0);
        zrQLSStartGame start;
        start.gameId = order.gameId;
        start.players = order.players;
        side.server->HandleMessage(msg::zrQLSStartGame, &start, static_cast<int32_t>(sizeof start), 0);
        PostConfirmGame(order.gameId);
        ResetOrder();
    }
}

void QlsClient::OnSendGameResults(const QlsElement& e) {
    if (!e.Is("OnSendGameResults")) return;
    ServerSide& side = Side();
    const WString gameText = e.GetField(u"GameID");
    const int32_t gameId = e.GetInt(u"GameID");
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(side.postedLock);
        known = side.posted.erase(gameId) > 0;
    }
    if (!known || !side.server) {
        LogMessage("QLS: an acknowledgement of game %s, whose results this server has not posted, is dropped",
                   gameText);
        return;
    }
    zrQLSGameResultsSent sent;
    sent.gameId = gameId;
    sent.entityId = e.GetInt(u"EntityID");
    side.server->HandleMessage(msg::zrQLSGameResultsSent, &sent, static_cast<int32_t>(sizeof sent), 0);
    LogMessage("Game results sent");
    LogMessage("ResultGameID = %s", gameText);
}

// ---- the link ---------------------------------------------------------------------------------------------

void QlsServerLink::Register(Entity& server, const WString& forwardAddress) {
    QlsRegisterServer(server, forwardAddress);
    // The component path, when QLS_Component names one: its orders reach this server.
    StartQlsComponent(&server);
}

void QlsServerLink::KeepAlive() {
    SetQlsKeepAliveDue();
    // The service hears that the server lives (a server silent too long is gone for it).
    QlsClient* c = CurrentQlsClient();
    if (c && Side().server && c->PushChannelOpen()) c->SendPushText(u"<KeepAlive/>");
}

void QlsServerLink::Update(float frameTime) {
    UpdateCurrentQlsClient(frameTime);
}

void QlsServerLink::PostResults(const ServiceGameResults& results) {
    PostSendGameResults(results);
}

void QlsServerLink::GameFailed(int32_t gameId, const WString& reason) {
    PostGameFailed(gameId, reason);
}

void QlsServerLink::Unregister(Entity& server) {
    // What the server still has to say (its games' ends) goes out first, for a while at most.
    WithCurrentQlsClient([](QlsClient* c) {
        if (c && Side().server) c->WaitUntilSent(kQlsStopSendSeconds * 1000);
    });
    QlsUnregisterServer(server);
    ForgetQlsComponentServer(server);
}

void OnlineServiceSubsystem::Prepare(zrEngine&, ApplicationSettings&) {
    SetServerServiceLink(std::make_shared<QlsServerLink>());
    // Once, on the main thread, after the first frame (the clients' workers wait for it).
    RequestHttpClientLibrary();
}

void OnlineServiceSubsystem::Finish() {
    SetServerServiceLink(nullptr);
    ShutdownQlsClients();
}

}  // namespace zr
