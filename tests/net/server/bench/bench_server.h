// The process of the server benchmarks: an engine without devices with the game session and the
// mission, driver and race nodes that hosted games load, over a copy of the run data, and a
// service link that orders games of eight places of the demo race (user id 0: players take the
// next free place) and starts them at once. The server itself is made by StartServer, so that a
// benchmark can choose the processors its workers start on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "game/game_startup.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"
#include "net/server/server_mlp.h"
#include "net/server/service_link.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"
#include "tools/zrloadtest/load_clients.h"

namespace zr::test {

class OrderingLink : public ServerServiceLink {
public:
    void Register(Entity& s, const WString&) override { server = &s; }
    void Update(float) override {}
    void PostResults(const ServiceGameResults&) override {}
    // Orders games first .. first + count - 1 of eight places of the load tool's token and starts them.
    void Order(int32_t first, int32_t count) {
        for (int32_t g = first; g < first + count; ++g) OrderPlaces(g, std::vector<int32_t>(8, load::kLoadJoinToken), true);
    }
    // Orders the game with a place for each token, and starts it when asked (else its players only
    // join).
    void OrderPlaces(int32_t gameId, const std::vector<int32_t>& tokens, bool start) {
        if (!server) return;
        zrQLSCreateGame create;
        create.gameId = gameId;
        create.missionScript = u"Scripts\\Demo\\MP_0.zrScript";
        for (size_t i = 0; i < tokens.size(); ++i) {
            ServicePlayerEntry e;
            e.name = u"Load";
            e.joinToken = tokens[i];
            e.slot = static_cast<int32_t>(i);
            create.players.push_back(e);
        }
        server->HandleMessage(msg::zrQLSCreateGame, &create, static_cast<int32_t>(sizeof create), 0);
        if (!start) return;
        zrQLSStartGame started;
        started.gameId = gameId;
        started.players = create.players;
        server->HandleMessage(msg::zrQLSStartGame, &started, static_cast<int32_t>(sizeof started), 0);
    }
    Entity* server = nullptr;
};

class BenchServerProcess {
public:
    // The settings of a server with that many workers on a free port, that takes every connection
    // that waits to join and whose replays are not flushed at every event.
    explicit BenchServerProcess(int32_t workers) : engine(clock) {
        CopyRunData(dir.Path());
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        zrGameContext::SetReplayFolder(dir.Path());
        GlobalLog().SetVerbosity(0);
        engine.SetSettings(&settings);
        engine.Startup(0);
        AttachDevices(engine, nullptr, nullptr, &input);
        session = SetUpProgramGameSession(engine);
        SetUpMissions();
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        ProvideDriverNodes();
        SetUpRaceNodes();
        ConfigStore().Set(u"ListenPort", u"0");
        ConfigStore().Set(u"ThreadCount", WidenString(std::to_string(workers)));
        ConfigStore().Set(u"MaxPendingConnections", u"100000");
        ConfigStore().Set(u"MaxPendingPerAddress", u"100000");
        ConfigStore().Set(u"ReplayAutoFlush", u"0");
        SetServerServiceLink(link);
    }
    ~BenchServerProcess() {
        server.reset();
        SetServerServiceLink(nullptr);
        session.reset();
        engine.Shutdown();
    }
    // False when the server is not online or has no link to order games with.
    bool StartServer() {
        server = std::make_unique<zrServerMLP>(nullptr);
        return server->IsOnline() && link->server;
    }

    TempDir dir;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    ScriptedInputDevice input;
    std::unique_ptr<GameSession> session;
    std::shared_ptr<OrderingLink> link = std::make_shared<OrderingLink>();
    std::unique_ptr<zrServerMLP> server;
};

}  // namespace zr::test
