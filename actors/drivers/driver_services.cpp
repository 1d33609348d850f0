/*
 * Gives drivers access to things owned elsewhere: a presentation pointer shared by the whole
 * process, one viewer list per game behind a mutex, and entities looked up by id. The setters
 * store bare pointers and take no ownership. A failed lookup yields null or an empty list, which
 * callers have to expect.
 */
#include "actors/drivers/driver_services.h"

#include <mutex>
#include <unordered_map>

#include "core/objects/registry.h"
#include "vehicles/driver.h"
#include "world/world_game.h"

namespace zr {

namespace {
DriverPresentation* g_presentation = nullptr;

struct ViewerLists {
    std::mutex lock;
    std::unordered_map<WorldGame*, ViewerList*> lists;
};

ViewerLists& Viewers() {
    static ViewerLists viewers;
    return viewers;
}
}  // namespace

void SetDriverPresentation(DriverPresentation* presentation) { g_presentation = presentation; }
DriverPresentation* GetDriverPresentation() { return g_presentation; }

const std::vector<const RoadNode*>& FindGoalNodes(EntityRegistry* registry, int32_t id) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<const RoadNode*> none;
    // The cast of a null entity is null too, so id 0, an unknown id and an entity of another type
    // all end in the empty list.
    auto* source = dynamic_cast<RaceGoalSource*>(FindEntity(registry, id));
    return source ? source->GetGoalNodes() : none;
}

void SetViewerList(WorldGame* game, ViewerList* viewers) {
    ViewerLists& v = Viewers();
    std::lock_guard<std::mutex> hold(v.lock);
    if (viewers)
        v.lists[game] = viewers;
    else
        v.lists.erase(game);
}

ViewerList* GetViewerList(WorldGame* game) {
    ViewerLists& v = Viewers();
    std::lock_guard<std::mutex> hold(v.lock);
    const auto found = v.lists.find(game);
    return found == v.lists.end() ? nullptr : found->second;
}

zrPlayer* CreateRegisteredPlayer(WorldGame* game) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!registry) return nullptr;
    auto* player = new zrPlayer();
    if (!registry->AddToSceneNewId(player)) {
        // Refused (the registry logged why): in no registry, so nobody would ever delete it.
        delete player;
        return nullptr;
    }
    return player;
}

Entity* FindEntity(EntityRegistry* registry, int32_t id) {
    if (!registry || id == 0) return nullptr;
    return registry->FindById(static_cast<uint32_t>(id));
}

}  // namespace zr
