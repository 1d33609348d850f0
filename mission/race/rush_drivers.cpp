/*
 * Builds the driver that goes with a car's Rush role and ties driver, player and car together by
 * id. Any old driver is destroyed first, then one branch per role makes the new one. The ghost and
 * human branches create a registered player themselves, while the race and remote branches use the
 * player their driver already has after construction. All branches that make a driver end in the
 * same last step, which writes the player's id to the car. The driver is handed back without being
 * disabled here; the caller decides when it may act.
 */
#include "mission/race/rush_drivers.h"


#include "actors/roads/car_net.h"
#include "actors/drivers/driver_services.h"
#include "actors/drivers/ghost_driver.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "core/base/log.h"
#include "core/objects/registry.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_services.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"

namespace zr {

namespace {

// Finds the session record bound to a vehicle. The id 0 stands for no vehicle and is turned away
// first, since it would otherwise match a record that has no car yet. The pointer leads into the
// context's list, so use it before that list changes.
const ParticipantRecord* ParticipantOf(zrGameContext* context, int32_t vehicleId) {
    if (!context || vehicleId == 0) return nullptr;
    for (const ParticipantRecord& p : context->participants)
        if (p.vehicleId == vehicleId) return &p;
    return nullptr;
}

// A new registered player that drives the car.
zrPlayer* PlayerFor(GameMLP* game, zrCar* car) {
    // A failed creation gives null, and the ghost and human branches carry on with that null
    // player.
    zrPlayer* player = CreateRegisteredPlayer(game);
    if (!player) return nullptr;
    player->vehicleIds.push_back(car->GetId());
    player->currentVehicle = car->GetId();
    return player;
}

}  // namespace

zrDriver* MakeRushDriver(GameMLP* game, zrCar* car, RushDriverRole role) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!registry || !car) return nullptr;
    zrGameContext* context = ContextOf(game);
    // This happens before the role is looked at, so a race role that finds no network below
    // returns after the old driver has been told to go.
    if (zrDriver* old = car->GetDriver()) old->Destroy();
    zrDriver* made = nullptr;
    switch (role) {
        case RushDriverRole::kRace: {
            RoadNetworks* nets = game->GetRoadNetworks();
            // A missing set of networks, a null race network and one of another class all end as
            // null here and share the log line below.
            auto* net = nets ? dynamic_cast<zrCarNet*>(nets->race) : nullptr;
            if (!net) {
                LogMessage("zrRushStart: ^1no race network^7; car %d gets no driver", car->GetId());
                return nullptr;
            }
            auto* driver = new zrRaceDriver(game);
            if (driver->player) {
                driver->player->vehicleIds.push_back(car->GetId());
                driver->player->currentVehicle = car->GetId();
            }
            driver->Setup(net, 0);
            made = driver;
            break;
        }
        case RushDriverRole::kGhost: {
            const ParticipantRecord* p = ParticipantOf(context, car->GetId());
            zrPlayer* player = PlayerFor(game, car);
            // The driver owns its own copy of the recording, so the participant's record keeps the
            // original for later use.
            auto recording = p && p->ghost ? std::make_unique<GhostRecording>(*p->ghost) : nullptr;
            auto* driver = new zrGhostDriver(game, std::move(recording));
            registry->AddToSceneNewId(driver);
            driver->SetPlayer(player);
            made = driver;
            break;
        }
        case RushDriverRole::kHuman: {
            zrPlayer* player = PlayerFor(game, car);
            auto* driver = new zrHumanDriver(game);
            registry->AddToSceneNewId(driver);
            HumanGhostSetup ghost;
            // An empty ghost file name means nothing is to be recorded, and Setup then gets null
            // instead of the ghost details. With a file name but no matching participant, Setup
            // still gets the details with their default values.
            const bool recordGhost = context && !context->ghostFileName.empty();
            if (recordGhost) {
                if (const ParticipantRecord* p = ParticipantOf(context, car->GetId())) {
                    ghost.participantName = p->name;
                    ghost.participantId = p->slot;
                }
            }
            driver->Setup(player, GameFollowCamera(game), recordGhost ? &ghost : nullptr);
            if (player) SetLocalPlayer(game, player->GetId());
            // zrRushEndGame looks up this id when it writes the outcome of a race, so it has to
            // name the car the local player drives.
            if (context) context->localPlayerCarId = car->GetId();
            if (zrEntityCamera* camera = game->GetEntityCamera()) camera->SnapToTarget();
            made = driver;
            break;
        }
        case RushDriverRole::kRemote: {
            auto* driver = new zrRemoteDriver(game);
            if (driver->player) {
                driver->player->vehicleIds.push_back(car->GetId());
                driver->player->currentVehicle = car->GetId();
            }
            driver->Setup(0);
            made = driver;
            break;
        }
    }
    // Without a player the car keeps the player id it had, and the driver is still returned.
    if (made && made->player) car->SetPlayerId(made->player->GetId());
    return made;
}

}  // namespace zr
