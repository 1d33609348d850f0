// Fuzz target of the decoders of the vehicle records that arrive from the network (zrCarInput,
// zrServerCarInput, zrCarData): any bytes. A decoded snapshot must unpack to finite values.
//
// Seeds: any few bytes (the records are 4, 8 and 36 bytes long).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vehicles/vehicle_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    zrCarInput input;
    if (DecodeCarInput(data, size, &input)) {
        (void)input.GetThrottle();
        (void)input.GetGear();
    }
    zrServerCarInput relayed;
    (void)DecodeServerCarInput(data, size, &relayed);
    zrCarData record;
    if (DecodeCarData(data, size, &record)) {
        CarNetState state;
        if (!UnpackCarData(record, 500.0f, &state)) std::abort();
        const float values[] = {state.position.x, state.position.y, state.position.z, state.rotation.x,
                                state.rotation.w, state.linearVelocity.x, state.angularVelocity.z,
                                state.hitPoints, state.boostAmount};
        for (float v : values)
            if (!std::isfinite(v)) std::abort();
        uint8_t again[kCarDataWireSize];
        EncodeCarData(record, again);
    }
    return 0;
}
