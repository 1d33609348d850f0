// The messages of the network layer itself.
//
// zrConnectMessage and zrDisconnectMessage are made only inside the process (the server socket
// tells its session about connections with them) and are never listed on the allow-list, so no
// peer can send them. zrServerMessage carries a LAN announcement to the session. zrMPLogout and
// zrBogusMessage go from the server to its clients; EndpointNetMessages declares them.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"
#include "net/allow_list.h"

namespace zr {

namespace msg {
inline TypeId zrConnectMessage{"zrConnectMessage"};
inline TypeId zrDisconnectMessage{"zrDisconnectMessage"};
inline TypeId zrServerMessage{"zrServerMessage"};
inline TypeId zrMPLogout{"zrMPLogout"};
inline TypeId zrBogusMessage{"zrBogusMessage"};
inline TypeId zrUDPConnect{"zrUDPConnect"};
}  // namespace msg

// A new connection, delivered to the server's session with the new client id as sender. The
// session sets accepted to admit it; a connection left unaccepted is closed at once.
struct zrConnectMessage {
    int32_t clientId = 0;
    WString address;  // "a.b.c.d"
    bool accepted = false;

    zrConnectMessage() { msg::zrConnectMessage.Hash(); }
};

// A connection that is gone (closed by the peer or the server, silent, refused a frame, backlog),
// delivered to the server's session with the client's id as sender. Also the session's record
// of the same name (4 bytes: the client id).
struct zrDisconnectMessage {
    int32_t clientId = 0;

    zrDisconnectMessage() { msg::zrDisconnectMessage.Hash(); }
};

// A server's LAN announcement. On the server the session fills gameId and sessionBlock of an
// empty one before each announcement; on a client one is built from each announcement received.
struct zrServerMessage {
    int32_t gameId = 0;
    int32_t serverId = 0;
    WString address;  // the announcing server, "a.b.c.d"
    int32_t port = 0;
    WString text;
    uint8_t sessionBlock[1024] = {};

    zrServerMessage() { msg::zrServerMessage.Hash(); }
};

// Payload sizes of the layer's own frames.
constexpr int32_t kMPLogoutSize = 1;
constexpr int32_t kBogusMessageSize = 32;

// The rows of zrMPLogout and zrBogusMessage (server to client, to the session).
NetMessageRows EndpointNetMessages();

}  // namespace zr
