// Fuzz target of the decoders of the vehicle records that arrive from the network (zrCarInput,
// zrServerCarInput, zrCarData): any bytes. A decoded snapshot must unpack to finite values.
//
// Seeds: each record as its encoder writes it (4, 8 and 36 bytes).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vehicles/vehicle_messages.h"

namespace {

void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    using namespace zr;
    std::vector<uint8_t> bytes(kCarInputWireSize);
    EncodeCarInput(zrCarInput(), bytes.data());
    write("input", bytes);
    bytes.assign(kServerCarInputWireSize, 0);
    EncodeServerCarInput(zrServerCarInput(), bytes.data());
    write("server_input", bytes);
    CarNetState state;
    state.position = {10.0f, 2.0f, -30.0f};
    state.linearVelocity = {0.0f, 0.0f, 25.0f};
    state.hitPoints = 400.0f;
    state.boostAmount = 0.5f;
    bytes.assign(kCarDataWireSize, 0);
    EncodeCarData(PackCarData(state, 500.0f), bytes.data());
    write("car_data", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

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
        const float values[] = {state.position.x,        state.position.y, state.position.z,
                                state.rotation.x,        state.rotation.w, state.linearVelocity.x,
                                state.angularVelocity.z, state.hitPoints,  state.boostAmount};
        for (float v : values)
            if (!std::isfinite(v)) std::abort();
        uint8_t again[kCarDataWireSize];
        EncodeCarData(record, again);
    }
    return 0;
}
