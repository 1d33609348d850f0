// The dedicated server's link to the online service that orders its games.
//
// The online-service client implements it and installs it before the server starts
// (SetServerServiceLink). The server registers once its listening socket is open, updates the link
// each frame on its main thread, asks for a keep-alive every ten seconds and posts the results of
// its games from the worker threads that step them. Orders come back as the records of
// server_records.h, delivered to the server's HandleMessage on the main thread (from Update).
// Without a link the server hosts what REPLAY starts and says once that no service orders games.
#pragma once

#include <memory>

#include "core/base/strings.h"
#include "net/server/server_records.h"

namespace zr {

class Entity;

class ServerServiceLink {
public:
    virtual ~ServerServiceLink() = default;
    // The server is online: it takes the orders; players reach it at the forward address.
    virtual void Register(Entity& server, const WString& forwardAddress) = 0;
    // Once per server frame, on the main thread.
    virtual void Update(float frameTime) = 0;
    // Every ten seconds of server frames.
    virtual void KeepAlive() {}
    // A hosted game's results, from the worker thread that steps it.
    virtual void PostResults(const ServiceGameResults& results) = 0;
    // A game the service ordered will not run here (its players never came, its loading failed):
    // the service frees its room. From the main thread or a loading thread.
    virtual void GameFailed(int32_t gameId, const WString& reason) {}
    // The server goes: nothing is delivered to it from now on.
    virtual void Unregister(Entity& server) {}
};

// The process's link (null: none). A server takes the link present when it starts.
void SetServerServiceLink(std::shared_ptr<ServerServiceLink> link);
std::shared_ptr<ServerServiceLink> GetServerServiceLink();

}  // namespace zr
