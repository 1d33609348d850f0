/*
 * Makes servers on request through the "zrServerMLP" factory and shuts them down when devices are
 * released. The factory's caller owns each server; servers_ holds bare pointers, which must still
 * be valid in ReleaseDevices.
 */
#include "net/server/server_subsystem.h"

#include "core/engine/engine.h"
#include "core/engine/mlp_factory.h"
#include "net/server/server_mlp.h"

namespace zr {

void ServerSubsystem::RegisterFactories(zrEngine& engine) {
    engine.GetFactories().Register(std::make_unique<FunctionMLPFactory>(
        u"zrServerMLP", true, [this, &engine](const WString&) -> std::unique_ptr<MLP> {
            auto server = std::make_unique<zrServerMLP>(&engine);
            servers_.push_back(server.get());
            return server;
        }));
}

void ServerSubsystem::ReleaseDevices(zrEngine&) {
    for (zrServerMLP* server : servers_)
        server->Shutdown();
}

}  // namespace zr
