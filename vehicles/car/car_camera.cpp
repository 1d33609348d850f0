// The car's answers to the camera that follows it: where it is and how the chase view is turned,
// which of the description's camera modes to use, and the editing and saving of those modes.
#include <cmath>

#include "core/base/text_tree.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "vehicles/cam_mode.h"
#include "vehicles/car/car.h"

namespace zr {

namespace {

constexpr int32_t kCamModeCutScene = 13;
constexpr int32_t kCamModeWrecked = 9;

// The rotation of a view along a direction: its forward axis (minus its third row, as for every
// object of the world) is the direction, its up axis as close to +Y as the direction allows.
Quaternion LookRotation(const Vector3& direction) {
    Matrix4 m;
    MakeOrientationFromDirection(direction.Normalized().Negate(), &m);
    return Quaternion::FromMatrix(m);
}

Vector3 ThirdRow(const Quaternion& q) {
    return RotationRows::FromQuaternion(q).Row(2);
}

}  // namespace

void zrCar::OnCamOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamOrientation))) return;
    auto* o = static_cast<zrCamOrientation*>(payload);
    const Quaternion body = body_.GetOrientation();
    o->position = body_.GetPosition();
    o->rotation = body;
    // The view along the car, swung out by the handbrake in a turn.
    const float swing = handbrakeLevel * handbrakeLevel * handbrakeLevel * steerAngle;
    Quaternion heading =
        LookRotation(ThirdRow(body).Normalized()) * Quaternion::FromAxisAngle(Vector3::UnitY, swing);
    o->velocity = body.Rotate(smoothedLocalVelocity);
    if (ConfigStore().Find(u"ROTATECAM").GetInt(0) != 0)
        heading = LookRotation(ThirdRow(aimRotation)) * heading;
    o->heading = heading;
}

void zrCar::OnCamModeOverride(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    auto* mode = static_cast<int32_t*>(payload);
    if ((hitPoints == 0.0f || respawning) && *mode != kCamModeCutScene) *mode = kCamModeWrecked;
}

void zrCar::OnCamMode(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamMode))) return;
    auto* record = static_cast<zrCamMode*>(payload);
    const int32_t index = record->mode;
    // A mode the description has no record for keeps the asker's record.
    if (index < 0 || index >= CarDescription::kCameraModeCount) return;
    Entity* asker = record->asker;
    *record = description_->cameraModes[static_cast<size_t>(index)];
    record->asker = asker;
    record->mode = index;
    if (record->speed2 != record->speed1) {
        const float t =
            (body_.GetLinearVelocity().Length() - record->speed1) / (record->speed2 - record->speed1);
        if (std::isfinite(t)) record->fov = LerpFloat(record->fov, record->fov2, t);
    }
}

void zrCar::OnCamEdit(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamEdit))) return;
    auto* edit = static_cast<zrCamEdit*>(payload);
    // A car built without a description (its empty stand-in) has nothing to edit.
    if (edit->index < 0 || edit->index >= CarDescription::kCameraModeCount || description_->name.empty()) {
        edit->record = nullptr;
        return;
    }
    // The description is shared read-only by the cars; the camera editor alone edits its modes.
    edit->record = &const_cast<CarDescription*>(description_)->cameraModes[static_cast<size_t>(edit->index)];
}

void zrCar::OnCamSave() {
    const_cast<CarDescription*>(description_)->SaveCameras();
}

}  // namespace zr
