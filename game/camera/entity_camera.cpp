#include "game/camera/entity_camera.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix.h"
#include "core/engine/process/engine_access.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_device.h"
#include "game/game_mlp.h"
#include "world/objects/view_ray.h"

namespace zr {

namespace {

// The camera rotation that looks along the direction (stored inverted, as the camera keeps it).
Quaternion LookAlong(const Vector3& direction) {
    Matrix4 m;
    MakeOrientationFromDirection(direction.Normalized(), &m);
    return Quaternion::FromMatrix(m);
}

// The rotation (stored inverted) that looks where r looks, without roll.
Quaternion WithoutRoll(const Quaternion& r) {
    Matrix4 m;
    m.SetRotation(r.Conjugate());
    const Vector3 forward = m.Row(2);
    if (forward.LengthSquared() <= 0.0f) return r;
    return LookAlong(forward).Conjugate();
}

// The rotation (stored inverted) that looks along r's heading, level: no pitch, no roll. Looking
// straight up or down, the heading is where the top of the view points.
Quaternion Level(const Quaternion& r) {
    Matrix4 m;
    m.SetRotation(r.Conjugate());
    Vector3 back = m.Row(2);
    back.y = 0.0f;
    if (back.LengthSquared() < 1e-6f) {
        back = m.Row(1) * (m.Row(2).y > 0.0f ? -1.0f : 1.0f);
        back.y = 0.0f;
    }
    if (back.LengthSquared() < 1e-6f) return r;
    return LookAlong(back).Conjugate();
}

}  // namespace

zrEntityCamera::zrEntityCamera(GameMLP* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrFinalUpdate, OnFinalUpdate);
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    SetNearPlane(1.0f);
    SetFarPlane(300000.0f);
}

zrEntityCamera::~zrEntityCamera() = default;

void zrEntityCamera::CastCollisionRay(float extra) {
    const Vector3 L = lookOrigin_;
    const Vector3 away = GetPosition() - L;
    const float length = away.Length();
    if (!(length > 0.0f) || !game_ || !game_->GetWorld()) return;
    if (!ray_) ray_ = std::make_unique<zrViewRay>(game_);
    ray_->target = nullptr;
    ray_->Set(L, away * (1.0f / length));
    if (ray_->Cast(nullptr, length + extra)) OnContact(ray_->hitPosition);
}

bool zrEntityCamera::Ask(zrCamOrientation* where, zrCamMode* record, bool* special) {
    EntityRegistry* registry = targets_ ? targets_ : game_ ? game_->GetRegistry() : nullptr;
    if (!registry || target == 0) return false;
    Entity* e = registry->FindById(static_cast<uint32_t>(target));
    if (!e || !e->HandlesMessage(msg::zrCamOrientation)) return false;
    where->mode = mode;
    e->HandleMessage(msg::zrCamOrientation, where, static_cast<int32_t>(sizeof *where), 0);
    // The target's override holds for this placement only: once a wrecked or respawning car is
    // back, the camera is in the mode the player chose again.
    placedMode_ = mode;
    if (e->HandlesMessage(msg::zrCamModeOverride))
        e->HandleMessage(msg::zrCamModeOverride, &placedMode_, static_cast<int32_t>(sizeof placedMode_), 0);
    *special = placedMode_ == kCamModeFree || placedMode_ == kCamModeLookAtTarget;
    if (*special) {
        viewCar = 1;
        return true;
    }
    if (placedMode_ == kCamModeOwnRecordA || placedMode_ == kCamModeOwnRecordB) {
        *record = ownRecord;
    } else {
        record->asker = this;
        record->mode = placedMode_;
        if (e->HandlesMessage(msg::zrCamMode))
            e->HandleMessage(msg::zrCamMode, record, static_cast<int32_t>(sizeof *record), 0);
    }
    viewCar = record->viewCar;
    return true;
}

void zrEntityCamera::Place(float dt, bool snap) {
    // A cut-scene node holds the scripted camera where it put it.
    if (mode == kCamModeScripted) {
        SyncFree();
        return;
    }
    zrCamOrientation where;
    zrCamMode record;
    bool special = false;
    if (!Ask(&where, &record, &special)) {
        SyncFree();
        return;
    }
    if (special) {
        if (placedMode_ == kCamModeLookAtTarget && !snap) {
            const Vector3 toTarget = where.position - GetPosition();
            if (toTarget.LengthSquared() > 0.0f) SetRotation(LookAlong(toTarget).Conjugate());
        }
        SyncFree();
        return;
    }
    const Quaternion& frame = record.attached ? where.rotation : where.heading;
    Vector3 offset = record.offset;
    Vector3 look = record.lookOffset;
    if (lookBack) {
        offset.z = -offset.z;
        look.z = -look.z;
    }
    const Vector3 P = where.position + frame.Rotate(offset);
    const float ease = std::clamp(dt * kCameraEaseRate, 0.0f, 1.0f);
    if (record.attached) {
        SetPosition(P);
        smoothed_ = P;
        Quaternion r = where.rotation * where.extra;
        if (lookBack) r = r * Quaternion::FromAxisAngle(Vector3::UnitY, kPi);
        SetRotation(r.Conjugate());
    } else {
        if (snap) {
            smoothedLook_ = look;
            smoothed_ = P;
        } else {
            smoothedLook_ = LerpVector3(smoothedLook_, look, ease);
            const Vector3 predicted = P + where.velocity * (dt * kCameraPrediction);
            chaseOffset_ = predicted - smoothed_;
            smoothed_ = smoothed_ + chaseOffset_ * (dt * kCameraEaseRate);
        }
        SetPosition(smoothed_);
        const Vector3 L = where.position + frame.Rotate(smoothedLook_);
        const Vector3 away = GetPosition() - L;
        if (away.LengthSquared() > 0.0f) SetRotation((LookAlong(away) * where.extra).Conjugate());
        // Kept in front of what lies between the target and the camera: the ray starts above the
        // target at the look-at point's height. The look-at point itself lies ahead of a car (25
        // units for the demo's cars), so with the car's nose at a wall it lay in or behind the wall,
        // the ray met the wall at once, and the camera was pulled behind the wall, looking out of
        // the world: nothing but the HUD was drawn until the car moved away.
        lookOrigin_ = where.position + frame.Rotate(Vector3(0.0f, smoothedLook_.y, 0.0f));
        CastCollisionRay(snap ? 0.0f : kCameraObstacleMargin);
    }
    if (placedMode_ != kCamModeFree && !cameraEditing) SetFov(snap ? record.fov : LerpFloat(GetFov(), record.fov, ease));
    SyncFree();
}

void zrEntityCamera::SyncFree() {
    if (mode == kCamModeFree) {
        SetPosition(freePosition);
        smoothed_ = freePosition;
        SetRotation(freeRotation);
    } else {
        freePosition = GetPosition();
        freeRotation = GetRotation();
    }
}

void zrEntityCamera::OnFinalUpdate(void* payload, int32_t size) {
    float dt = 0.0f;
    if (payload && size >= static_cast<int32_t>(sizeof dt)) dt = *static_cast<float*>(payload);
    Place(dt, false);
    if (mainCamera) {
        EngineAccess* engine = CurrentEngine();
        if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr) CarryListener(audio->GetListener(), dt);
    }
}

void zrEntityCamera::OnUserInput(void*, int32_t) {
    if (!mainCamera || !game_ || !game_->IsDebug()) return;
    // The free camera starts where the camera was, level, along its heading: W then flies over the
    // road, not into it.
    if (game_->IsKeyDown(kCamFreeKey) && mode != kCamModeFree) {
        mode = kCamModeFree;
        freeRotation = Level(freeRotation);
    }
    if (game_->IsKeyDown(kCamDebugKeyO) && game_->IsKeyDown(kCamDebugKeyR)) mode = kCamModeDebugView;
}

void zrEntityCamera::UpdateMatrices() {
    if (mode != kCamModeFree) {
        zrCamera::UpdateMatrices();
        return;
    }
    const Quaternion stored = rotation_;
    rotation_ = freeRotation;
    if (game_ && game_->IsKeyDown(kCamLookBackKey)) rotation_ = Quaternion::FromAxisAngle(Vector3::UnitY, kPi) * rotation_;
    frustum_.eye = freePosition;
    zrCamera::UpdateMatrices();
    rotation_ = stored;
}

void zrEntityCamera::CarryListener(Listener* listener, float dt) {
    if (!listener) return;
    const Vector3 previous = listener->GetPosition();
    const Vector3 now = GetPosition();
    listener->SetPosition(now);
    listener->SetOrientation(GetRotation() * Quaternion::FromAxisAngle(Vector3::UnitY, kPi));
    // A first step or a zero one leaves the velocity as it was.
    if (dt > 0.0f) {
        const Vector3 v = (previous - now) * (1.0f / dt);
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) listener->SetVelocity(v);
    }
}

void zrEntityCamera::SnapToTarget() {
    Place(0.0f, true);
}

void zrEntityCamera::SetTarget(int32_t entityId) {
    target = entityId;
    SnapToTarget();
}

bool zrEntityCamera::FollowsTarget() const {
    EntityRegistry* registry = targets_ ? targets_ : game_ ? game_->GetRegistry() : nullptr;
    if (!registry || target == 0) return false;
    Entity* e = registry->FindById(static_cast<uint32_t>(target));
    return e && e->HandlesMessage(msg::zrCamOrientation);
}

void zrEntityCamera::RemoveRoll() {
    SetRotation(WithoutRoll(GetRotation()));
    freeRotation = WithoutRoll(freeRotation);
}

void zrEntityCamera::OnContact(const Vector3& contact) {
    const Vector3 O = lookOrigin_;
    const float reach = (contact - O).Length();
    if (!((GetPosition() - O).Length() > reach) || !(reach > 0.0f)) return;
    // The margin in front of the obstacle, but never past the ray's origin: an obstacle nearer than
    // the margin leaves the camera at the origin, still looking where it looked.
    SetPosition(O + (contact - O) * (std::max(reach - kCameraObstacleMargin, 0.0f) / reach));
}

}  // namespace zr
