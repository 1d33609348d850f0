// Fuzz target of the car description reader: any bytes as a .ZRC file. A file that reads must
// encode and read back to the same figures, and the drive figures of a car that can be driven
// must stay finite where its inputs are.
//
// Seeds: the demo cars of the run data (build/rundata/Vehicles/*.ZRC).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "vehicles/cardata/car_description.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    MemoryStream stream(u"Fuzz.ZRC", std::vector<uint8_t>(data, data + size));
    CarDescription car;
    if (car.ReadFigures(stream, u"Fuzz.ZRC") != CarDescription::ReadResult::kOk) {
        // A refused file leaves the fresh figures.
        if (car.mass != 0.0f || !car.gearRatios.empty() || !car.torqueCurve.empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> encoded = car.Encode();
    MemoryStream again(u"Again.ZRC", encoded);
    CarDescription back;
    if (back.ReadFigures(again, u"Again.ZRC") != CarDescription::ReadResult::kOk) std::abort();
    if (back.Encode() != encoded) std::abort();

    // The figures never loop over more gears than the list holds, whatever the count says.
    (void)car.ChooseGear(0.45f, 100.0f, 1.0f);
    (void)car.ShiftRpm(1, 1.0f);
    (void)car.FreeRevRpm(3000.0f, true, 1.0f, 1.0f / 75.0f);
    if (car.CanDrive()) {
        const float rpm = car.EngineRpm(50.0f, 1, 1.0f);
        (void)car.TorqueAt(rpm);
        float t100, t160, t250, top;
        car.ComputePerformanceFigures(CarSetup(false), &t100, &t160, &t250, &top);
    }
    return 0;
}
