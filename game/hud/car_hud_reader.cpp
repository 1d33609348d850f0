/*
 * Passes on values that the car or its driver already holds, and keeps no state of its own, so one
 * shared const reader serves any number of cars.
 */
#include "game/hud/car_hud_reader.h"

#include "actors/drivers/human_driver.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_hud.h"

namespace zr {

float CarHudReader::NetworkRpm(const zrCar& car) const {
    return car.wheelRpm;
}

float CarHudReader::WrongWayFade(const zrCar& car) const {
    return car.wrongWayLevel;
}

float CarHudReader::TimeWithoutUpdate(const zrCar& car) const {
    return car.timeWithoutUpdate;
}

Texture* CarHudReader::MapImage(const zrCar& car) const {
    const CarHudResources* resources = car.GetHudResources();
    // The pointer is borrowed, since resources->map keeps its ownership; a car without resources
    // gives null.
    return resources ? resources->map.get() : nullptr;
}

Texture* CarHudReader::MirrorImage(const zrHumanDriver& driver) const {
    return driver.GetMirrorTexture();
}

const CarHudReader& TheCarHudReader() {
    static const CarHudReader reader;
    return reader;
}

}  // namespace zr
