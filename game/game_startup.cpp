#include "game/game_startup.h"

#include "core/objects/step_messages.h"
#include "core/engine/app_settings.h"
#include "game/driver_presentation.h"
#include "game/hud/hud.h"
#include "game/replay/replay_player.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/net_messages.h"
#include "vehicles/car/car.h"
#include "vehicles/vehicle_messages.h"
#include "world/lights/ocean.h"
#include "world/objects/track_objects.h"

namespace zr {

void RegisterCarNetMessages(NetAllowList& list) {
    // A client drives only the car it owns.
    list.Allow(NetDirection::kToServer, msg::zrCarInput, {static_cast<int32_t>(kCarInputWireSize)},
               NetTarget::kEntity, zrCar::ClassTypeId(), [](Entity* e, int32_t sender) {
                   return sender != 0 && static_cast<zrCar*>(e)->ownerPeer == sender;
               });
    list.Allow(NetDirection::kToClient, msg::zrServerCarInput, {static_cast<int32_t>(kServerCarInputWireSize)},
               NetTarget::kEntity, zrCar::ClassTypeId());
    list.Allow(NetDirection::kToClient, msg::zrCarData, {static_cast<int32_t>(kCarDataWireSize)},
               NetTarget::kEntity, zrCar::ClassTypeId());
}

std::unique_ptr<GameSession> SetUpGameSession(zrEngine& engine) {
    RegisterStepMessages();
    RegisterTrackObjectKinds();
    RegisterEndpointMessages(NetMessages());
    RegisterSessionMessages(NetMessages());
    RegisterCarNetMessages(NetMessages());
    RegisterSeekCommand(engine);
    RegisterHudCommands(engine);
    RegisterDriverPresentation();
    RegisterWaterKinds();
    return std::make_unique<GameSession>(engine);
}

void GameSessionSubsystem::Prepare(zrEngine& engine, ApplicationSettings& settings) {
    session_ = SetUpGameSession(engine);
    settings.createHud = [](const WString& file) {
        if (zrHUD* hud = zrHUD::Current()) hud->AddMenu(file);
    };
}

}  // namespace zr
