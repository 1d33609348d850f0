#include "actors/drivers/driver_services.h"

#include "actors/drivers/driver.h"
#include "core/objects/registry.h"
#include "world/world_game.h"

namespace zr {

namespace {
ViewerList* g_viewers = nullptr;
DriverPresentation* g_presentation = nullptr;
}  // namespace

void SetDriverPresentation(DriverPresentation* presentation) { g_presentation = presentation; }
DriverPresentation* GetDriverPresentation() { return g_presentation; }

const std::vector<const RoadNode*>& FindGoalNodes(EntityRegistry* registry, int32_t id) {
    static const std::vector<const RoadNode*> none;
    auto* source = dynamic_cast<RaceGoalSource*>(FindEntity(registry, id));
    return source ? source->GetGoalNodes() : none;
}

void SetViewerList(ViewerList* viewers) { g_viewers = viewers; }
ViewerList* GetViewerList() { return g_viewers; }

zrPlayer* CreateRegisteredPlayer(WorldGame* game) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!registry) return nullptr;
    auto* player = new zrPlayer();
    registry->AddToSceneNewId(player);
    return player;
}

Entity* FindEntity(EntityRegistry* registry, int32_t id) {
    if (!registry || id == 0) return nullptr;
    return registry->FindById(static_cast<uint32_t>(id));
}

}  // namespace zr
