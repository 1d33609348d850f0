#include "mission/race/race_nodes.h"

#include <mutex>

#include "game/game_context.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"

namespace zr {

void MirrorToClients(GameMLP* game, int32_t nodeId, int32_t messageId, const void* payload, int32_t size) {
    zrGameContext* context = ContextOf(game);
    if (!context || !context->HasServerEndpoint() || context->HasReplayPlayer()) return;
    context->SendToClients(nodeId, messageId, payload, size, 0, 0, false);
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
}

}  // namespace zr
