/*
 * Prices owned cars in doubles from their definition and setup, and turns the sum into whole money
 * only when TotalWorth adds up a career.
 */
#include "frontend/menus/career_money.h"

#include "frontend/menus/career_menu_support.h"

namespace zr {

using namespace career_menu;

double OwnedCarValue(const OwnedCar& owned) {
    const CarDefinition* car = owned.car;
    if (!car) return 0.0;
    const CarSetup& s = owned.setup;
    double value = car->sellPrice;
    // At engineLevel 3 this adds entries 0 and 1, at level 1 or below nothing; the size test
    // covers levels beyond the table.
    for (int32_t i = 0; i <= s.engineLevel - 2 && i < static_cast<int32_t>(car->engineLevels.size()); ++i)
        value += static_cast<double>(car->engineLevels[i].cost) * car->engineLevels[i].valuePercent;
    for (int32_t j = 0; j <= s.transmissionLevel - 2 && j < static_cast<int32_t>(car->transmissionLevels.size()); ++j)
        value += static_cast<double>(car->transmissionLevels[j].cost) * car->transmissionLevels[j].valuePercent;
    value += static_cast<double>(car->repairValuePercent) * car->repairCost * s.condition;
    value += static_cast<double>(car->nitroValuePercent) * car->nitroCost * s.nitroAmount;
    return value;
}

CarSetup BoughtCarSetup(const CarDefinition& car) {
    CarSetup s(false);
    s.condition = 1.0f;
    s.nitroAmount = car.nitroDefault;
    s.nitroCapacity = car.nitroMax;
    // Slot 0 keeps what CarSetup gives it: entry 0 goes to slot 1, and entries that would pass
    // kLevels are dropped.
    for (size_t i = 0; i < car.engineLevels.size() && i + 1 < CarSetup::kLevels; ++i)
        s.engineTorque[i + 1] = car.engineLevels[i].factor;
    for (size_t j = 0; j < car.transmissionLevels.size() && j + 1 < CarSetup::kLevels; ++j)
        s.transmissionEfficiency[j + 1] = car.transmissionLevels[j].factor;
    return s;
}

int32_t TotalWorth(const CareerData& career) {
    int32_t v = career.money;
    // With money 100 and two cars worth 10.6 each, v becomes 110 and then 120, not 121.
    for (const OwnedCar& car : career.ownedCars) v = Truncate(static_cast<double>(v) + OwnedCarValue(car));
    return v;
}

}  // namespace zr
