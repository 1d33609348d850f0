#include "net/net_messages.h"


namespace zr {

namespace {

constexpr NetDirection kDown = NetDirection::kToClient;

constexpr NetMessageRow kRows[] = {
    // A server (or a lobby's host) ends the session.
    {&msg::zrMPLogout, kDown, NetSizes(kMPLogoutSize), NetTarget::kSession, nullptr, nullptr, kGameTable | kLobbyTable},
    // The answer to a matched UDP connect; nobody reads its content.
    {&msg::zrBogusMessage, kDown, NetSizes(kBogusMessageSize), NetTarget::kSession, nullptr, nullptr, kGameTable,
     false, true},
};

}  // namespace

NetMessageRows EndpointNetMessages() {
    return kRows;
}

}  // namespace zr
