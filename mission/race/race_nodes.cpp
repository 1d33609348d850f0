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

namespace {

// Only the server decides a race: every race message goes to the clients, none comes back.
constexpr NetDirection kDown = NetDirection::kToClient;
constexpr NetTarget kEntity = NetTarget::kEntity;

constexpr NetMessageRow kRaceRows[] = {
    {&msg::zrTriggerMessage, kDown, NetSizes(4), kEntity, &zrTrigger::ClassTypeId},
    {&msg::zrTriggerAddCheckpoint, kDown, NetSizes(4), kEntity, &zrCheckpoint::ClassTypeId},
    {&msg::zrTriggerDelCheckpoint, kDown, NetSizes(4), kEntity, &zrCheckpoint::ClassTypeId},
    {&msg::zrFinishMessage, kDown, NetSizes(static_cast<int32_t>(sizeof(FinishMessage))), kEntity,
     &zrFinish::ClassTypeId},
    {&msg::zrEnterHighScores, kDown, NetSizes(1), kEntity, &zrFinish::ClassTypeId},
    // A client leaves its results pages on its own; one that still tells the server is not
    // listened to, and keeps its connection.
    {&msg::zrEnterHighScores, NetDirection::kToServer, NetSizes(1), kEntity, nullptr, nullptr, kGameTable, true},
    {&msg::zrRushCreatePlayer1, kDown, NetSizes(zrRushCreatePlayer1::kWireSize), kEntity,
     &zrRushCreatePlayer::ClassTypeId},
    {&msg::zrRushCreatePlayer2, kDown, NetSizes(zrRushCreatePlayer2::kWireSize), kEntity,
     &zrRushCreatePlayer::ClassTypeId},
    {&msg::zrRushStartMessage, kDown, NetSizes(4), kEntity, &zrRushStart::ClassTypeId},
    {&msg::zrDeadSequence, kDown, NetSizes(static_cast<int32_t>(sizeof(RushDeadSequence))), kEntity,
     &zrRushEndGame::ClassTypeId},
};

}  // namespace

NetMessageRows RaceNetMessages() {
    return kRaceRows;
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
    // A Rush start gives the created cars their drivers.
    SetRushDriverMaker(&MakeRushDriver);
}

}  // namespace zr
