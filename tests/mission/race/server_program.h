// The dedicated server run in the test's process as the program runs it: RunApplication with the
// game session, mission, driver and race nodes and the server's subsystem, on a copy of the demo
// data, with a script that pushes zrServerMLP (no devices, ListenPort 0). A test's service link
// orders the games and takes their results; its Tick runs once a server frame on the main thread
// and says when the run is over.
#pragma once

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "game/game_context.h"
#include "game/game_startup.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"
#include "net/server/server_mlp.h"
#include "net/server/server_subsystem.h"
#include "net/server/service_link.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"

namespace zr::test {

// The test's side of the online service: it hands orders to the server and keeps the results.
class TestServiceLink : public ServerServiceLink {
public:
    void Register(Entity& s, const WString&) override { server = dynamic_cast<zrServerMLP*>(&s); }
    void Update(float frameTime) override {
        if (tick && server && !tick(*this)) stopRun();
    }
    void PostResults(const ServiceGameResults& results) override {
        std::lock_guard<std::mutex> hold(mutex);
        posted.push_back(results);
    }
    std::vector<ServiceGameResults> Posted() {
        std::lock_guard<std::mutex> hold(mutex);
        return posted;
    }
    // The join token every place of OrderGame's games shares.
    static constexpr int32_t kJoinToken = 4242;
    // Orders a game of players with token kJoinToken in slots 0, 1, ... and starts it.
    void OrderGame(int32_t gameId, int32_t players, const WString& script) {
        zrQLSCreateGame create;
        create.serviceText = u"test service";
        create.gameId = gameId;
        create.missionScript = script;
        for (int32_t i = 0; i < players; ++i) {
            ServicePlayerEntry e;
            e.name = FormatString("Racer %d", i + 1);
            e.userNumber = 1000 + i;
            e.joinToken = kJoinToken;
            e.slot = i;
            create.players.push_back(e);
        }
        server->HandleMessage(msg::zrQLSCreateGame, &create, static_cast<int32_t>(sizeof create), 0);
        zrQLSStartGame start;
        start.gameId = gameId;
        start.players = create.players;
        server->HandleMessage(msg::zrQLSStartGame, &start, static_cast<int32_t>(sizeof start), 0);
    }
    void Acknowledge(int32_t gameId, int32_t entity) {
        zrQLSGameResultsSent ack;
        ack.gameId = gameId;
        ack.entityId = entity;
        server->HandleMessage(msg::zrQLSGameResultsSent, &ack, static_cast<int32_t>(sizeof ack), 0);
    }

    zrServerMLP* server = nullptr;
    // Runs each server frame; false ends the run.
    std::function<bool(TestServiceLink&)> tick;
    std::function<void()> stopRun;
    std::mutex mutex;
    std::vector<ServiceGameResults> posted;
};

// Runs the server program in this process until the link's tick says so.
class InProcessServer {
public:
    explicit InProcessServer(const std::string& folder) : folder_(folder) {
        std::ofstream(folder + "/TestServer.cfg") << "INITENGINE 0\r\nVAR ThreadCount 2\r\nVAR ListenPort 0\r\n"
                                                     "BLOCK\r\nPUSHMLP zrServerMLP\r\n";
    }
    int Run(const std::shared_ptr<TestServiceLink>& link) {
        zrEngine engine;
        ApplicationSettings settings;
        settings.configScript = u"TestServer.cfg";
        GameSessionSubsystem game;
        MissionSubsystem missions;
        DriverNodesSubsystem driverNodes;
        RaceNodesSubsystem raceNodes;
        ServerSubsystem server;
        const std::vector<Subsystem*> subsystems = {&server, &game, &missions, &driverNodes, &raceNodes};
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        InstallWorldHooks();
        ListNetMessages();
        PlatformHooks hooks;
        hooks.dataFolder = FromUtf8(folder_);
        int input[2];
        if (pipe(input) != 0) return -1;
        hooks.consoleInputFd = input[0];
        link->stopRun = [&engine] { engine.RequestStop(); };
        SetServerServiceLink(link);
        zrGameContext::SetReplayFolder(folder_);
        const int code = RunApplication(engine, settings, hooks, subsystems);
        SetServerServiceLink(nullptr);
        zrGameContext::SetReplayFolder(std::string());
        close(input[1]);
        close(input[0]);
        return code;
    }

private:
    std::string folder_;
};

}  // namespace zr::test
