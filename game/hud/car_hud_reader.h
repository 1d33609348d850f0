// The race HUD's reader of the car values it cannot take from zrCar's public fields directly: the
// car keeps them for its own HUD, network state and bookkeeping. InitRaceHudMenus installs it.
#pragma once

#include "game/hud/race_hud_functions.h"

namespace zr {

class CarHudReader : public RaceHudCarReader {
public:
    // The engine speed of the last network state message (the car's wheel-driven engine speed,
    // which that message carries and sets).
    float NetworkRpm(const zrCar& car) const override;
    float WrongWayFade(const zrCar& car) const override;
    float TimeWithoutUpdate(const zrCar& car) const override;
    // The map picture of the car's HUD textures (none without a video device).
    Texture* MapImage(const zrCar& car) const override;
    Texture* MirrorImage(const zrHumanDriver& driver) const override;
};

// The one reader the game installs.
const CarHudReader& TheCarHudReader();

}  // namespace zr
