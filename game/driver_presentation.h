// The game's side of what the human driver shows: the race's HUD pages through the current HUD and
// the rear-view mirror rendered from a camera behind the driver's vehicle.
#pragma once

namespace zr {

class DriverPresentation;

// The running game's presentation, the one the program makes drivers use (app/world_hooks.h).
DriverPresentation* RunningGameDriverPresentation();

}  // namespace zr
