/*
 * Keeps the ids a checkpoint waits for and finds those inside its sphere. FindPasses only reads
 * the list, so a vehicle is reported on every call until Disarm removes its entry.
 */
#include "game/race/checkpoint_passes.h"

#include <algorithm>
#include <cmath>

namespace zr {

float CheckpointPasses::Radius(float size, bool hasModel, float halfX, float halfZ) {
    if (size != kCheckpointAutoSize) return size;
    if (!hasModel) return kCheckpointDefaultRadius;
    // Half extents 3 and 4 give 3 x 5 = 15.
    return 3.0f * std::sqrt(halfX * halfX + halfZ * halfZ);
}

bool CheckpointPasses::Disarm(int32_t vehicleId) {
    auto it = std::find(armed_.begin(), armed_.end(), vehicleId);
    if (it == armed_.end()) return false;
    armed_.erase(it);
    return true;
}

bool CheckpointPasses::IsArmed(int32_t vehicleId) const {
    return std::find(armed_.begin(), armed_.end(), vehicleId) != armed_.end();
}

std::vector<int32_t> CheckpointPasses::FindPasses(const Vector3& centre, float radius,
                                                  const PositionOf& positionOf) const {
    std::vector<int32_t> passes;
    const float r2 = radius * radius;
    // An id armed twice is tested twice and can appear twice in the result.
    for (int32_t id : armed_) {
        Vector3 p;
        if (!positionOf || !positionOf(id, &p)) continue;
        if ((p - centre).LengthSquared() <= r2) passes.push_back(id);
    }
    return passes;
}

}  // namespace zr
