/*
 * Keeps a registry and its socket object linked by a pointer on each side and forwards sends
 * through that link. Attaching, unlinking and destroying a registry update both pointers together,
 * since each side follows its pointer without asking whether the other still exists. Frames from
 * clients enter through NetServer, which picks the entity that handles them.
 */
#include "net/endpoints.h"

#include "net/client_socket.h"
#include "net/server_socket.h"

namespace zr {

// The registry does not own the socket: it only takes itself out of it, and the socket object
// lives on.
NetClient::~NetClient() {
    if (socket_) socket_->client_ = nullptr;
}

bool NetClient::Send(int32_t destination, int32_t messageId, const void* payload, int32_t size) {
    return socket_ && socket_->SendFrame(destination, messageId, payload, size) >= 0;
}

void NetClient::AttachSocket(ClientSocket* socket) {
    if (socket_ == socket) return;
    if (socket_) socket_->client_ = nullptr;
    socket_ = socket;
    if (socket) {
        // A socket taken from another registry: that registry must lose its pointer too, or its
        // destructor would later clear the link set here.
        if (socket->client_ && socket->client_ != this) socket->client_->socket_ = nullptr;
        socket->client_ = this;
    }
}

NetServer::~NetServer() {
    if (socket_) socket_->server_ = nullptr;
}

bool NetServer::Send(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                     int32_t clientId) {
    return socket_ && socket_->QueueReliable(destination, messageId, payload, size, clientId);
}

bool NetServer::SendLossy(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                          int32_t clientId) {
    return socket_ && socket_->QueueLossy(destination, messageId, payload, size, clientId);
}

void NetServer::AttachSocket(ServerSocket* socket) {
    if (socket_ == socket) return;
    if (socket_) socket_->server_ = nullptr;
    socket_ = socket;
    if (socket) {
        if (socket->server_ && socket->server_ != this) socket->server_->socket_ = nullptr;
        socket->server_ = this;
    }
}

int32_t NetServer::DeliverFromClient(uint32_t destination, int32_t messageId, void* payload, int32_t size,
                                     int32_t clientId) {
    Entity* e = destination == 0 ? GetDefaultReceiver() : FindById(destination);
    return e ? e->HandleMessage(messageId, payload, size, clientId) : 0;
}

}  // namespace zr
