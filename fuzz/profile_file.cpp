// Fuzz target of the player profile reader: any bytes are read as a ".QNS" file into a career that
// knows a few cars and races. A file is taken whole or refused whole; an accepted one must leave
// the active car index inside the owned cars.
//
// Seeds: profiles written by the career tests (Misc\*.QNS).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/base/stream.h"
#include "frontend/career/career_data.h"

namespace {

constexpr char kDefinitions[] = R"(<Root>
  <Car Name="Swift"><Type Name="Swift"/><Type Name="SwiftGT"/></Car>
  <Car Name="Hauler"><Type Name="Hauler"/></Car>
  <Race Name="Sprint"/><Race Name="Duel"/><Race><Script Name="Scripts\Circuit.zrScript"/></Race>
</Root>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::CareerData career(u"");
    career.ParseText(kDefinitions, u"Definitions.XML");
    career.RebuildCarModelList();
    zr::MemoryStream stream(u"Misc\\Fuzz.QNS", std::vector<uint8_t>(data, data + size));
    if (career.LoadFrom(stream)) {
        const int32_t owned = static_cast<int32_t>(career.ownedCars.size());
        if (owned > 0 && (career.activeCarIndex < 0 || career.activeCarIndex >= owned)) std::abort();
        for (const zr::OwnedCar& car : career.ownedCars)
            if (!car.car || car.Model().empty()) std::abort();
        career.ActiveCarSetup();
    } else if (!career.ownedCars.empty() || !career.availableRaces.empty()) {
        std::abort();
    }
    return 0;
}
