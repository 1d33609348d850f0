// The two registries that received frames are delivered into.
//
// NetClient is a client's registry and NetServer a server's: entity registries whose ids count up
// from 3 (the session moves the counter into its id ranges), with a socket object attached. The
// default receiver, set by the owner, is the session: it takes the frames addressed to the
// session (destination 1 at a client, 0 at a server).
#pragma once

#include <cstdint>

#include "core/objects/registry.h"

namespace zr {

class ClientSocket;
class ServerSocket;

class NetClient : public CountingEntityRegistry {
public:
    NetClient() = default;
    ~NetClient() override;

    // Frames the message and sends it to the server (ClientSocket::SendFrame). False without a
    // connected socket.
    bool Send(int32_t destination, int32_t messageId, const void* payload, int32_t size);
    // Links the registry and the socket both ways (null unlinks).
    void AttachSocket(ClientSocket* socket);
    ClientSocket* GetSocket() const { return socket_; }

private:
    friend class ClientSocket;
    ClientSocket* socket_ = nullptr;
};

class NetServer : public CountingEntityRegistry {
public:
    NetServer() = default;
    ~NetServer() override;

    // Queues the frame reliably for the active client with that id, or for every active client
    // when clientId is 0.
    bool Send(int32_t destination, int32_t messageId, const void* payload, int32_t size, int32_t clientId);
    // The same through the lossy queues (pings, relayed car input).
    bool SendLossy(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                   int32_t clientId);
    void AttachSocket(ServerSocket* socket);
    ServerSocket* GetSocket() const { return socket_; }

    // Hands a frame from a client to its receiver: destination 0 the session, any other the entity
    // of that id; the handler's flag is the sending client's id. 0 when nobody took it.
    int32_t DeliverFromClient(uint32_t destination, int32_t messageId, void* payload, int32_t size,
                              int32_t clientId);

private:
    friend class ServerSocket;
    ServerSocket* socket_ = nullptr;
};

}  // namespace zr
