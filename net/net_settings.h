// Settings of the network endpoints, read from the configuration store when a socket object is
// made (so a change applies to the next session's sockets).
//
//   ConnectTimeout    seconds a client waits for its connection (default 5)
//   JoinTimeout       seconds an admitted client has, from its arrival, to join (default 10)
//   BroadcastAddress  where LAN announcements go (default 255.255.255.255)
//   MaxPendingConnections  admitted connections a server keeps that have not joined (default 256)
//   MaxPendingPerAddress   of those, from one address (default 16)
//   PendingPlacesForNewAddresses  of MaxPendingConnections, the places only an address with no
//                     connection waiting may take (default 32; 0: none kept)
//   MaxFailedJoins    joins of one connection that find no place before it is closed (default 3)
//   CloseFlushTimeout seconds a closing server socket waits at most for its slow clients to take
//                     what is queued for them (default 2)
//
// The ports are the callers' settings (ConnectPort and the like), handed to Connect and Open.
#pragma once

#include <string>

#include "core/base/strings.h"

namespace zr {

struct NetSettings {
    float connectTimeout = 5.0f;
    float joinTimeout = 10.0f;
    WString broadcastAddress = u"255.255.255.255";
    int32_t maxPendingConnections = 256;
    int32_t maxPendingPerAddress = 16;
    int32_t pendingPlacesForNewAddresses = 32;
    int32_t maxFailedJoins = 3;
    float closeFlushTimeout = 2.0f;

    // The configuration store's values; an absent key gives the default, a bad value the default
    // with a log line.
    static NetSettings FromConfig();
};

// The certificate file the setting names, as the TLS layer opens it: a path of the data (case
// ignored, "\" or "/") or an absolute one. Empty when the setting is empty; for a file that does
// not exist, the path as written (nothing is trusted then) with *missing set.
std::string CertificateFileSetting(const char16_t* key, bool* missing);

}  // namespace zr
