#include "mission/race/race_nodes.h"

#include <mutex>

#include "game/game_context.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/rush_drivers.h"
#include "mission/race/rush_nodes.h"
#include "net/allow_list.h"

namespace zr {

void MirrorToClients(GameMLP* game, int32_t nodeId, int32_t messageId, const void* payload, int32_t size) {
    zrGameContext* context = ContextOf(game);
    if (!context || !context->HasServerEndpoint() || context->HasReplayPlayer()) return;
    context->SendToClients(nodeId, messageId, payload, size, 0, 0, false);
}

void RegisterRaceNetMessages(NetAllowList& list) {
    // Only the server decides a race: every race message goes to the clients, none comes back.
    const NetDirection down = NetDirection::kToClient;
    list.Allow(down, msg::zrTriggerMessage, {4}, NetTarget::kEntity, zrTrigger::ClassTypeId());
    list.Allow(down, msg::zrTriggerAddCheckpoint, {4}, NetTarget::kEntity, zrCheckpoint::ClassTypeId());
    list.Allow(down, msg::zrTriggerDelCheckpoint, {4}, NetTarget::kEntity, zrCheckpoint::ClassTypeId());
    list.Allow(down, msg::zrFinishMessage, {static_cast<int32_t>(sizeof(FinishMessage))}, NetTarget::kEntity,
               zrFinish::ClassTypeId());
    list.Allow(down, msg::zrEnterHighScores, {1}, NetTarget::kEntity, zrFinish::ClassTypeId());
    // A client leaves its results pages on its own; one that still tells the server is not
    // listened to, and keeps its connection.
    list.Ignore(NetDirection::kToServer, msg::zrEnterHighScores, {1});
    list.Allow(down, msg::zrRushCreatePlayer1, {zrRushCreatePlayer1::kWireSize}, NetTarget::kEntity,
               zrRushCreatePlayer::ClassTypeId());
    list.Allow(down, msg::zrRushCreatePlayer2, {zrRushCreatePlayer2::kWireSize}, NetTarget::kEntity,
               zrRushCreatePlayer::ClassTypeId());
    list.Allow(down, msg::zrRushStartMessage, {4}, NetTarget::kEntity, zrRushStart::ClassTypeId());
    list.Allow(down, msg::zrDeadSequence, {static_cast<int32_t>(sizeof(RushDeadSequence))}, NetTarget::kEntity,
               zrRushEndGame::ClassTypeId());
}

void SetUpRaceNodes() {
    static std::once_flag once;
    std::call_once(once, [] {
        NodeClassRegistry::ProvideClass<zrCheckpoint>("zrCheckpoint");
        NodeClassRegistry::ProvideClass<zrFinish>("zrFinish");
        NodeClassRegistry::ProvideClass<zrRushCreatePlayer>("zrRushCreatePlayer");
        NodeClassRegistry::ProvideClass<zrRushStart>("zrRushStart");
        NodeClassRegistry::ProvideClass<zrRushEndGame>("zrRushEndGame");
    });
    RegisterRaceNetMessages(NetMessages());
    // A Rush start gives the created cars their drivers.
    SetRushDriverMaker(&MakeRushDriver);
}

}  // namespace zr
