// The pass logic of a checkpoint: the vehicles it is armed for (an id may be armed more than once;
// each pass removes one entry) and the test whether an armed vehicle lies inside its sphere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/vector.h"

namespace zr {

// The automatic size.
constexpr float kCheckpointAutoSize = -1.0f;
// The radius without a model.
constexpr float kCheckpointDefaultRadius = 100.0f;

class CheckpointPasses {
public:
    // The pass sphere's radius: the size when set; else 100 without a model, else 3 x the length of
    // the model box's horizontal half extents.
    static float Radius(float size, bool hasModel, float halfX, float halfZ);

    void Arm(int32_t vehicleId) { armed_.push_back(vehicleId); }
    // Removes the first entry of the id; false when it was not armed.
    bool Disarm(int32_t vehicleId);
    const std::vector<int32_t>& Armed() const { return armed_; }
    bool IsArmed(int32_t vehicleId) const;

    // Where a vehicle is: false when it is gone or does not answer (it stays armed).
    using PositionOf = std::function<bool(int32_t vehicleId, Vector3* position)>;
    // The armed vehicles (in list order) within the radius of the centre, the surface included. The
    // list is not changed: each pass is then disarmed by its own message.
    std::vector<int32_t> FindPasses(const Vector3& centre, float radius, const PositionOf& positionOf) const;

private:
    std::vector<int32_t> armed_;
};

}  // namespace zr
