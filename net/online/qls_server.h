// The dedicated server's side of the online service: it registers under the address players reach
// it at, keeps a push channel open on which the service orders games, hands each order to the server
// as the records of net/server/server_records.h, and posts the results of the games it hosted.
//
// The registered server is the zrServerMLP that called QlsRegisterServer; orders reach only it, on
// the main thread (from UpdateCurrentQlsClient, inside the reply handlers).
//
// An order is checked before the server hears of it (the service then hears that the server holds
// the game, or why it cannot), and refused with a log line when: the process
// has no registered server; Execute comes without a Game element; the track is not one path
// component or "Scripts\<track>\MP_0.zrScript" is missing ("%s is not a valid script"); it lists no
// user or more than kQlsOrderPlayerLimit; its game id waits for its start or runs already. Games
// the service orders always run variant 0 of their track: a Weather attribute is not read.
//
// Results: PostSendGameResults (from the worker thread that steps the game) posts them through the
// current client under its lock and remembers the game; an acknowledgement is passed on to the
// server only for a game whose results this process posted, once (the server sends to the entity
// its game reported, not to the one the reply names). Every report of a game (its confirm, its
// failure, its results) carries the ServerID the registration gave: the service takes a game's
// reports only from the server it ordered the game from. The id is a secret: the log shows its
// first four characters.
//
// The server lives for the service while it hears from it: the keep-alive (every ten seconds)
// sends "<KeepAlive/>" on the push channel. A service that does not know the server (it was
// restarted, or took the server for gone) answers its ServerConnect with <OnSessionEnded/>: the
// server registers again under its forward address, and takes the new id. A server that stops
// sends what it still has to say (its games' ends) for kQlsStopSendSeconds at most.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/strings.h"
#include "core/engine/subsystem.h"
#include "net/server/server_records.h"
#include "net/server/service_link.h"

namespace zr {

class Entity;

// The most players an order may list.
constexpr size_t kQlsOrderPlayerLimit = 8;
// Seconds a stopping server waits at most for its last reports to reach the service.
constexpr int kQlsStopSendSeconds = 5;

// Whether an order may go to the server (the checks above; each refusal logged). hasGame: the order
// came with its game; trackIsName: its track is one path component; tooMany: it listed more users
// than kQlsOrderPlayerLimit. why, when given, takes the logged reason of a refusal.
bool QlsOrderIsSound(Entity* server, const zrQLSCreateGame& order, bool hasGame, bool trackIsName, bool tooMany,
                     WString* why = nullptr);

// Registers the server with the service (QLS_Address; the forward address is the HostName): the
// server becomes the registered one, the state says it is a server, a new client becomes current
// and "/RegisterServer.php" is queued. False (logged) without a service address: the server then
// runs without the service.
bool QlsRegisterServer(Entity& server, WStringView forwardAddress);
// The server goes: no order or acknowledgement reaches it any more.
void QlsUnregisterServer(Entity& server);
// The registered server (null: none).
Entity* QlsRegisteredServer();
// The ServerID the service gave the registered server (empty before it answered).
WString QlsRegisteredServerId();

// "<GameResults><Player ID=.. Position=.. Time=../>...</GameResults>": the service's player number,
// the place counted from 1 and the time text (escaped).
std::string QlsGameResultsXml(const ServiceGameResults& results);
// "/SendGameResults.php" through the current client, under its lock (any thread). False (logged)
// without a client.
bool PostSendGameResults(const ServiceGameResults& results);

// The server's answer to an order: "/ConfirmGame.php" (ServerID, GameID) once the server holds the
// game, "/GameFailed.php" (ServerID, GameID, Reason) when it cannot host it or the game ends without
// results; through the current client, under its lock (any thread). False (logged) without a
// client.
bool PostConfirmGame(int32_t gameId);
bool PostGameFailed(int32_t gameId, const WString& reason);

// The link the dedicated server takes at its start.
class QlsServerLink : public ServerServiceLink {
public:
    void Register(Entity& server, const WString& forwardAddress) override;
    void Update(float frameTime) override;
    void KeepAlive() override;
    void PostResults(const ServiceGameResults& results) override;
    void GameFailed(int32_t gameId, const WString& reason) override;
    void Unregister(Entity& server) override;
};

// The program's part: installs the link for the dedicated server, asks for the HTTP client's set-up
// (on the main thread, once the first frame is shown), ends the clients at exit.
class OnlineServiceSubsystem : public Subsystem {
public:
    const char* Name() const override { return "online service"; }
    void Prepare(zrEngine& engine, ApplicationSettings& settings) override;
    void Finish() override;
};

// ---- tests -------------------------------------------------------------------------------------------
// Forgets the posted games and the pending order (tests).
void ResetQlsServerState();

}  // namespace zr
