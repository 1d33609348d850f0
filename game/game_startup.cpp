#include "game/game_startup.h"

#include "core/objects/step_messages.h"
#include "world/lights/ocean.h"
#include "world/objects/track_objects.h"

namespace zr {

std::unique_ptr<GameSession> SetUpGameSession(zrEngine& engine) {
    RegisterStepMessages();
    RegisterTrackObjectKinds();
    RegisterWaterKinds();
    return std::make_unique<GameSession>(engine);
}

}  // namespace zr
