// The player's hands on the human car: a race driver that decides at input time, where a player's
// keys act, so that its inputs are recorded (and replayed) at the same point of the step. The
// tests of the demo race put it on the human car once the countdown is over.
#pragma once

#include "actors/car_net.h"
#include "actors/drivers/race_driver.h"
#include "core/objects/step_messages.h"
#include "vehicles/car/car.h"

namespace zr::test {

class PlayerHands : public zrRaceDriver {
    ZR_ENTITY_CLASS(PlayerHands, zrRaceDriver)
public:
    explicit PlayerHands(WorldGame* g) : zrRaceDriver(g) {
        using ZrThisClass = PlayerHands;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    }
    void OnUpdate(void*, int32_t) override {}
    // No sensor in the physics world: hands feel nothing there.
    void OnSceneAdd() override {}
    void OnUserInput(void* payload, int32_t size) { zrRaceDriver::OnUpdate(payload, size); }

    // Takes the car's place from its own driver, which goes, or with keepOwnDriver stays disabled
    // (a human driver keeps what belongs to the screen: its HUD page); the car stays the player's.
    static PlayerHands* TakeOver(WorldGame* game, zrCar* car, zrCarNet* race, bool keepOwnDriver = false) {
        if (zrDriver* own = car->GetDriver()) {
            if (keepOwnDriver)
                own->Disable();
            else
                own->Destroy();
        }
        const float ground = car->groundThreshold;
        auto* hands = new PlayerHands(game);
        hands->player->vehicleIds.push_back(static_cast<int32_t>(car->GetId()));
        hands->player->currentVehicle = static_cast<int32_t>(car->GetId());
        hands->Setup(race, 0);
        car->groundThreshold = ground;
        hands->Enable();
        return hands;
    }
};

}  // namespace zr::test
