#include "net/net_messages.h"

#include "net/allow_list.h"

namespace zr {

void RegisterEndpointMessages(NetAllowList& list) {
    list.Allow(NetDirection::kToClient, msg::zrMPLogout, {kMPLogoutSize}, NetTarget::kSession);
    list.Allow(NetDirection::kToClient, msg::zrBogusMessage, {kBogusMessageSize}, NetTarget::kSession);
}

}  // namespace zr
