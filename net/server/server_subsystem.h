// The dedicated server's part of the program's start-up: the "zrServerMLP" process factory (it
// lets the configuration script go on once the server is up). The servers it made shut down (their
// workers, loaders and games) before the devices and the other subsystems go.
#pragma once

#include <vector>

#include "core/engine/subsystem.h"

namespace zr {

class zrServerMLP;

class ServerSubsystem : public Subsystem {
public:
    const char* Name() const override { return "dedicated server"; }
    void RegisterFactories(zrEngine& engine) override;
    void ReleaseDevices(zrEngine& engine) override;
    // The servers made so far (the newest last).
    const std::vector<zrServerMLP*>& Servers() const { return servers_; }

private:
    std::vector<zrServerMLP*> servers_;
};

}  // namespace zr
