/*
 * Gives a driver its own player and, in Setup, registers the driver unless it has an owner, links
 * the two and stamps the player's id on the vehicle if that is a zrCar.
 */
#include "actors/drivers/driver_services.h"
#include "actors/drivers/ghost_driver.h"
#include "core/objects/registry.h"
#include "vehicles/car/car.h"
#include "world/world_game.h"

namespace zr {

zrRemoteDriver::zrRemoteDriver(WorldGame* g) : zrDriver(g) { player = CreateRegisteredPlayer(g); }

void zrRemoteDriver::Setup(int32_t id) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (registry && !GetOwner()) {
        if (id != 0) registry->AddToScene(this, static_cast<uint32_t>(id));
        else registry->AddToSceneNewId(this);
    }
    SetPlayer(player);
    if (auto* car = dynamic_cast<zrCar*>(GetVehicle())) car->SetPlayerId(player ? player->GetId() : 0);
}

}  // namespace zr
