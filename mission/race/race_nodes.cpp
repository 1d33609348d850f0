#include "mission/race/race_nodes.h"

#include <mutex>

#include "mission/nodes/node_registry.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"

namespace zr {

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
