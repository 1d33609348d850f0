/*
 * Replays recorded inputs against a clock: the pre-update sends what is due by the time the
 * previous updates have summed up, then the update adds this step's length.
 */
#include "actors/drivers/ghost_driver.h"

#include "core/objects/registry.h"
#include "core/objects/step_messages.h"

namespace zr {

zrGhostDriver::zrGhostDriver(WorldGame* g, std::unique_ptr<GhostRecording> r) : zrDriver(g), recording(std::move(r)) {
    using ZrThisClass = zrGhostDriver;
    ZR_HANDLE_MESSAGE(msg::zrPreUpdate, OnPreUpdate);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

void zrGhostDriver::OnPreUpdate() {
    if (!recording) return;
    const int32_t count = static_cast<int32_t>(recording->samples.size());
    // One step can make several samples due: at clock 0.03, samples stamped 0.00 and 0.02 go out
    // and 0.04 waits.
    while (nextSample < count && clock >= recording->samples[static_cast<size_t>(nextSample)].time) {
        zrCarInput input = recording->samples[static_cast<size_t>(nextSample)].input;
        if (Entity* vehicle = GetVehicle()) vehicle->HandleMessage(msg::zrCarInput.Hash(), &input, sizeof(input), 0);
        // Advances even without a vehicle, so samples that fall due meanwhile are skipped, not
        // sent later in a burst.
        ++nextSample;
    }
}

void zrGhostDriver::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    clock += *static_cast<const float*>(payload);
}

}  // namespace zr
