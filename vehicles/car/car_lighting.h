// Whose head lights shine: the player's car-lighting option ("CarLighting") read for one car.
#pragma once

namespace zr {

class zrCar;

// Whether the car's head light lights its road, as the option says: "0" (or never set) every car's,
// "1" every car's but traffic's, "2" only the local player's car's. Read at every update of the
// car's lights.
bool CarHeadLightWanted(const zrCar& car);

}  // namespace zr
