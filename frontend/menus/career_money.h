// The career's money rules: what an owned car is worth, how a bought car starts, and a career's
// total worth.
#pragma once

#include <cstdint>

#include "frontend/career/career_data.h"

namespace zr {

// The value of an owned car: sell price, the upgrades below the level reached (the latest one not
// counted), the repair value of its condition and the nitro value of its amount.
double OwnedCarValue(const OwnedCar& car);
// The initial setup of a bought car: condition 1, the car's nitro default and maximum, the
// multipliers of its levels (at most nine take effect).
CarSetup BoughtCarSetup(const CarDefinition& car);
// Money plus the value of each owned car, truncated after each car (TotalWorth).
int32_t TotalWorth(const CareerData& career);

}  // namespace zr
