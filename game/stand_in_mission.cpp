/*
 * Supplies a mission reader that accepts a mission file if it can be opened and adds at most a sky
 * to the scene.
 */
#include "game/stand_in_mission.h"

#include <memory>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "world/lights/sky.h"

namespace zr {

MissionReader StandInMissionReader() {
    return [](MissionRead& request) {
        if (request.phase == MissionRead::kPreRead) {
            std::unique_ptr<Stream> s = Files().OpenUnique(request.missionFile);
            return s && s->IsOpen();
        }
        GameMLP* game = request.game;
        // A null context gives no registry and so no sky, but the read still succeeds.
        EntityRegistry* registry = request.context ? request.context->GetRegistry() : nullptr;
        if (game && registry && game->GetVideoDevice() && Files().Exists(u"Skies\\Demo\\Lighting.QNS"))
            registry->AddToSceneNewId(new zrSky(game, 0.0f, u"Skies\\Demo"));
        return true;
    };
}

}  // namespace zr
