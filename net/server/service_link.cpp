/*
 * Keeps the process's one service link under a mutex. Callers get a shared copy, so a replaced
 * link lives while they hold it.
 */
#include "net/server/service_link.h"

#include <mutex>

namespace zr {

namespace {

std::mutex g_linkLock;
std::shared_ptr<ServerServiceLink> g_link;

}  // namespace

void SetServerServiceLink(std::shared_ptr<ServerServiceLink> link) {
    std::lock_guard<std::mutex> hold(g_linkLock);
    g_link = std::move(link);
}

std::shared_ptr<ServerServiceLink> GetServerServiceLink() {
    std::lock_guard<std::mutex> hold(g_linkLock);
    return g_link;
}

}  // namespace zr
