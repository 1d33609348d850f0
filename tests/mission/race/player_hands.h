// The player's hands on the human car: a race driver that decides at input time, where a player's
// keys act, so that its inputs are recorded (and replayed) at the same point of the step. The
// tests of the demo race put it on the human car once the countdown is over.
#pragma once


#include "actors/roads/car_net.h"
#include "actors/drivers/race_driver.h"
#include "core/base/text_tree.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "mission/race/rush_nodes.h"
#include "vehicles/vehicle_messages.h"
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
        return Attach(new PlayerHands(game), car, race);
    }

protected:
    // Gives the hands' player the car and sets them up on the race network, the car's ground
    // threshold kept (a race driver's set-up changes it); enabled.
    template <class Hands>
    static Hands* Attach(Hands* hands, zrCar* car, zrCarNet* race) {
        const float ground = car->groundThreshold;
        hands->player->vehicleIds.push_back(static_cast<int32_t>(car->GetId()));
        hands->player->currentVehicle = static_cast<int32_t>(car->GetId());
        hands->Setup(race, 0);
        car->groundThreshold = ground;
        hands->Enable();
        return hands;
    }
};

// Hands on the car while its own driver stays its driver, enabled: the inputs reach that driver as
// a player's keys would (a human driver records them as the race's ghost, and the finish takes its
// recording). The own driver lets go of the keys (no input of its own). The car tells its own
// driver of its checkpoints, so these hands take them from the car at each input step.
class RecordedHands : public PlayerHands {
    ZR_ENTITY_CLASS(RecordedHands, PlayerHands)
public:
    explicit RecordedHands(WorldGame* g) : PlayerHands(g) {
        using ZrThisClass = RecordedHands;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnRecordedInput);
    }
    void OnRecordedInput(void* payload, int32_t size) {
        if (zrCar* car = GetCar(); car && car->checkpointIds != targets) {
            targets = car->checkpointIds;
            replanFlag = 1;
        }
        zrRaceDriver::OnUpdate(payload, size);
    }
    static RecordedHands* TakeOver(WorldGame* game, zrCar* car, zrCarNet* race) {
        zrDriver* own = car->GetDriver();
        const int32_t ownPlayer = car->playerId;
        if (own) own->player = nullptr;
        auto* hands = Attach(new RecordedHands(game), car, race);
        car->SetPlayerId(ownPlayer);
        // A player keeps the throttle down (a computer driver of no skill eases off to half).
        hands->rampTarget = 1.0f;
        return hands;
    }
};

// Hands that follow a script on top of the race driver's own inputs, acting as PlayerHands do at
// the input step: from the end of the countdown the lights go on and the throttle and the boost
// are held down until the first bend, where the handbrake is pulled for a second; then the race
// driver's inputs stand.
// Every decision comes from the game's own state, so that a game with and one without video take
// the same inputs in the same steps.
class ScriptedHands : public PlayerHands {
    ZR_ENTITY_CLASS(ScriptedHands, PlayerHands)
public:
    ScriptedHands(WorldGame* g, const zrRushStart* start) : PlayerHands(g), start_(start) {
        using ZrThisClass = ScriptedHands;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnScriptedInput);
    }
    void OnScriptedInput(void* payload, int32_t size) {
        if (start_ && start_->Countdown() > 0.0f) return;
        // A paused game still runs its input step: the hands wait, as the race does.
        if (ConfigStore().Find(u"INTPause").GetInt(0) != 0) return;
        // The start enabled the car's own driver again: these hands drive.
        if (zrDriver* driver = OwnDriver(); driver && driver->IsEnabled()) driver->Disable();
        zrRaceDriver::OnUpdate(payload, size);
        zrCar* car = GetCar();
        if (!car) return;
        const Vector3 at = car->GetPosition();
        // The first bend: where the bottom straight (z about -1000) ends, beyond x = 1200. The
        // handbrake is pulled for a second there.
        if (at.x > 1200.0f && at.z < -500.0f) inFirstBend_ = true;
        if (inFirstBend_ && ++bendSteps_ > 75) pastFirstBend_ = true;
        zrCarInput in;
        in.SetInputType(1);
        in.SetSteering(car->steering);
        in.SetGear(car->gear);
        in.SetThrottle(pastFirstBend_ ? car->throttle : 1.0f);
        in.SetBrake(pastFirstBend_ ? car->brake : 0.0f);
        in.SetHandbrake(inFirstBend_ && !pastFirstBend_ ? 1.0f : car->handbrake);
        in.SetBoost(!pastFirstBend_);
        in.SetLightsToggle(!car->lightsOn);
        car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    }
    static ScriptedHands* TakeOver(WorldGame* game, zrCar* car, zrCarNet* race, const zrRushStart* start) {
        zrDriver* own = car->GetDriver();
        if (own) {
            own->Disable();
            // A disabled human driver still hands the keys' input to its vehicle at every input
            // step (a program with an input device has keys, one without has none): it lets go of
            // the car, or its input would overwrite these hands' after them.
            own->player = nullptr;
        }
        auto* hands = new ScriptedHands(game, start);
        hands->own_ = own ? own->GetId() : 0;
        return Attach(hands, car, race);
    }
    // The car's own driver (kept for its camera and HUD page), null when it has gone.
    zrDriver* OwnDriver() const {
        Entity* own = own_ != 0 && GetOwner() ? GetOwner()->FindById(static_cast<uint32_t>(own_)) : nullptr;
        return dynamic_cast<zrDriver*>(own);
    }
    bool inFirstBend_ = false;
    bool pastFirstBend_ = false;
    int32_t bendSteps_ = 0;

private:
    const zrRushStart* start_;
    int32_t own_ = 0;  // the id of the car's own driver
};

// A player's hands that hold the accelerator and nothing else.
class HeldThrottle : public PlayerHands {
    ZR_ENTITY_CLASS(HeldThrottle, PlayerHands)
public:
    explicit HeldThrottle(WorldGame* g) : PlayerHands(g) {
        using ZrThisClass = HeldThrottle;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnHeld);
    }
    void OnHeld(void*, int32_t) {
        zrCar* car = GetCar();
        if (!car) return;
        zrCarInput in;
        in.SetThrottle(1.0f);
        in.SetGear(car->ChooseAutomaticGear(0.45f));
        car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof in, 0);
    }
    static HeldThrottle* TakeOver(WorldGame* game, zrCar* car, zrCarNet* race) {
        if (zrDriver* own = car->GetDriver()) own->Destroy();
        return Attach(new HeldThrottle(game), car, race);
    }
};

}  // namespace zr::test
