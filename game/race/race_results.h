// A race's results as the finish node hands them to the session: one row per standings entry.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"

namespace zr {

namespace msg {
// Payload: RaceResults (in-process), to the game context. With an empty row list it is a request
// that the receiver answers by filling the rows.
inline TypeId zrRaceResults{"zrRaceResults"};
}  // namespace msg

struct RaceResultRow {
    int32_t vehicleId = 0;
    int32_t place = 0;
    WString time;
};

struct RaceResults {
    int32_t finishNodeId = 0;
    std::vector<RaceResultRow> rows;
};

}  // namespace zr
