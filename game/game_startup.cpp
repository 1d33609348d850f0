/*
 * Connects the running game to the rest of the program. SetUpGameSession registers kinds, messages
 * and commands, then returns the session that holds the launcher; GameSessionSubsystem::Prepare
 * runs it at start-up and afterwards gives the settings a callback for opening HUD pages. The
 * other functions supply answers for outside callers: the car message rows, the explosion spawner
 * and the race queries, which find their data through the WorldGame they are passed.
 */
#include "game/game_startup.h"

#include "core/objects/step_messages.h"
#include "core/engine/app_settings.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/hud/hud.h"
#include "game/race_commands.h"
#include "game/replay/replay_player.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "vehicles/car/car.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/weapons/projectiles.h"
#include "world/lights/ocean.h"
#include "world/objects/destructibles.h"
#include "world/objects/track_objects.h"

namespace zr {

namespace {

// A client drives only the car it owns.
bool SendsForOwnCar(Entity* car, int32_t sender) {
    // Sender 0 is the server or this process, so it is turned away before the comparison;
    // otherwise it would match a car whose ownerPeer is 0.
    return sender != 0 && static_cast<zrCar*>(car)->ownerPeer == sender;
}

constexpr NetMessageRow kCarRows[] = {
    {&msg::zrCarInput, NetDirection::kToServer, NetSizes(static_cast<int32_t>(kCarInputWireSize)),
     NetTarget::kEntity, &zrCar::ClassTypeId, &SendsForOwnCar},
    {&msg::zrServerCarInput, NetDirection::kToClient, NetSizes(static_cast<int32_t>(kServerCarInputWireSize)),
     NetTarget::kEntity, &zrCar::ClassTypeId},
    {&msg::zrCarData, NetDirection::kToClient, NetSizes(static_cast<int32_t>(kCarDataWireSize)), NetTarget::kEntity,
     &zrCar::ClassTypeId},
};

}  // namespace

NetMessageRows CarNetMessages() {
    return kCarRows;
}

void SpawnGameExplosion(WorldGame* game, const Vector3& position, int32_t sourceId, int32_t attackerId,
                        int32_t kind) {
    SpawnExplosion(game, position, sourceId, attackerId, kind, 0.0f);
}

RaceQueries GameRaceQueries() {
    RaceQueries queries;
    // A null game, or one that is not a GameMLP, gives a null context, and the two queries built
    // on it then answer false and an empty list. They take contextOf by copy because they outlive
    // this call.
    auto contextOf = [](WorldGame* game) -> zrGameContext* {
        auto* mlp = dynamic_cast<GameMLP*>(game);
        return mlp ? mlp->GetContext() : nullptr;
    };
    queries.isGhostRace = [contextOf](WorldGame* game) {
        zrGameContext* context = contextOf(game);
        return context && context->IsGhostRace();
    };
    queries.participantCars = [contextOf](WorldGame* game) {
        std::vector<int32_t> ids;
        if (zrGameContext* context = contextOf(game))
            for (const ParticipantRecord& p : context->participants)
                ids.push_back(p.vehicleId);
        return ids;
    };
    queries.followedEntity = [](WorldGame* game) {
        auto* mlp = dynamic_cast<GameMLP*>(game);
        zrEntityCamera* camera = mlp ? mlp->GetEntityCamera() : nullptr;
        return camera ? camera->target : 0;
    };
    return queries;
}

std::unique_ptr<GameSession> SetUpGameSession(zrEngine& engine) {
    RegisterStepMessages();
    RegisterTrackObjectKinds();
    RegisterDestructibleObjectKinds();
    // The player's commands over the running game: the replay's, the HUD's and the race's.
    RegisterSeekCommand(engine);
    RegisterHudCommands(engine);
    RegisterRaceCommands(engine);
    RegisterWaterKinds();
    return std::make_unique<GameSession>(engine);
}

void GameSessionSubsystem::Prepare(zrEngine& engine, ApplicationSettings& settings) {
    session_ = SetUpGameSession(engine);
    // The callback captures nothing and looks the HUD up at each call, so it follows whichever HUD
    // is current at that moment and does nothing when there is none.
    settings.createHud = [](const WString& file) {
        if (zrHUD* hud = zrHUD::Current()) hud->AddMenu(file);
    };
}

}  // namespace zr
