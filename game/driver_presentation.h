// The game's side of what the human driver shows: the race's HUD pages through the current HUD and
// the rear-view mirror rendered from a camera behind the driver's vehicle.
#pragma once

namespace zr {

// Makes the running program's presentation the one drivers use (once, at start-up).
void RegisterDriverPresentation();

}  // namespace zr
