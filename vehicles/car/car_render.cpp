// The car drawn: its body with the visual pitch and roll, its wheels kept level inside it, the name
// tag over other players' cars, and its visibility answer with the shadow and the light halos.
#include <algorithm>
#include <cmath>

#include "core/math/camera/camera.h"
#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "world/visibility/vis_node.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

namespace {

// Whether a camera sits in the car: it follows the car (or its player) and does not show the
// followed body (hood and bumper views).
bool CameraInside(const zrCamera* camera, int32_t carId, int32_t playerId) {
    // The cast gives null for a null camera as well as for one that follows nothing, and both
    // count as outside. OnRender relies on this, as it calls here before testing its camera.
    const auto* view = dynamic_cast<const FollowingView*>(camera);
    if (!view || view->ShowsFollowedBody()) return false;
    const int32_t followed = view->GetFollowedId();
    // An id of 0 means none, so a camera following nothing must not match a car without a player,
    // whose playerId is also 0.
    return followed != 0 && (followed == carId || (playerId != 0 && followed == playerId));
}

// The direction a camera looks along, in world space.
Vector3 ViewDirection(const zrCamera& camera) {
    const Matrix4& v = camera.GetView();
    // The third column of the view matrix holds the camera's viewing axis in world space.
    return Vector3(v.m[0][2], v.m[1][2], v.m[2][2]).Normalized();
}

}  // namespace

// ---- matrices ----------------------------------------------------------------------------------------

Matrix4 zrCar::GetBodyMatrix(bool tilt) const {
    Matrix4 m;
    chassisBox_.GetWorldMatrix(&m);
    // Pre-multiplying puts the tilt in the car's own frame, ahead of its place in the world. A
    // point is rolled about Z first and then pitched about X; GetWheelMatrix undoes the two in
    // reverse, so a change of order here must be made there too.
    if (tilt) {
        m.PreMultiplyAxisRotation(Vector3::UnitX, bodyPitch);
        m.PreMultiplyAxisRotation(Vector3::UnitZ, bodyRoll);
    }
    return m;
}

// Gives a wheel's matrix in one of two frames. With tilted set, the result is relative to the
// tilted body, includes the spin and does not use parent; otherwise it leaves out the spin and is
// carried through parent. An index outside 0 to 3 gives the identity.
Matrix4 zrCar::GetWheelMatrix(int32_t i, const Matrix4& parent, bool tilted) const {
    if (i < 0 || i >= 4) return Matrix4::Identity;
    const Wheel& w = wheels_[static_cast<size_t>(i)];
    Matrix4 m = Matrix4::Identity;
    // Spin comes before steering, so the axle turns with the steered wheel; the other way round
    // the wheel would wobble.
    if (tilted) m = m * Matrix4::AxisRotation(Vector3::UnitX, w.spinAngle);
    if (i < 2) {
        const float a =
            tilted ? LerpFloat(wheelSteerAngle, steerSpeedFactor * wheelSteerAngle, 0.5f) : steerAngle;
        m = m * Matrix4::AxisRotation(Vector3::UnitY, a);
    }
    m = m * Matrix4::Translation(w.position + Vector3(0.0f, w.suspensionOffset, 0.0f));
    if (!tilted) return m * parent;
    // Takes the pitch off first and then the roll, which cancels the tilt of GetBodyMatrix once
    // the body matrix is applied, so the wheels stay level while the body leans.
    return m * Matrix4::AxisRotation(Vector3::UnitX, -bodyPitch) *
           Matrix4::AxisRotation(Vector3::UnitZ, -bodyRoll);
}

// With 100 hit points at most, 76 still gives the first chassis and 75 the second. A car with one
// chassis keeps it whatever the damage, and one with none gives null, which OnRender tests for.
MeshInstance* zrCar::DrawnModel() const {
    // The damaged chassis once a quarter of the hit points are gone.
    if (chassisModels_.size() > 1 && hitPoints <= 0.75f * maxHitPoints) return chassisModels_[1].get();
    return chassisModels_.empty() ? nullptr : chassisModels_[0].get();
}

// ---- visibility ----------------------------------------------------------------------------------------

void zrCar::OnVisTest(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    zrCamera* camera = q->camera;
    if (!camera) return;
    // Queries can come from other cameras too; visibleToMainCamera is written just for the game's
    // own, so the others do not disturb it.
    const bool mainCamera = game_ && game_->GetCamera() == camera;
    // 1. A camera inside the car does not see it.
    if (CameraInside(camera, static_cast<int32_t>(GetId()), playerId)) {
        q->visible = 0;
        if (mainCamera) visibleToMainCamera = 0;
        return;
    }
    // 2. Frustum and visibility data.
    bool visible = camera->GetFrustum().IntersectsBox(chassisBox_.GetBounds());
    if (visible && q->scene) {
        // Missing visibility data never hides the car: without a viewer cell or a node near the
        // car, the frustum's answer stands.
        const PositionedVisNode* cell = q->GetViewerCell();
        if (cell) {
            const PositionedVisNode* node = q->scene->FindNearestNode(body_.GetPosition(), false);
            if (node) visible = q->IsCellVisible(cell, node);
        }
    }
    if (mainCamera) visibleToMainCamera = visible ? 1 : 0;
    q->visible = visible ? 1 : 0;
    if (!visible) return;
    if (q->stampFlag != 0) q->KeepInMainViewUnlessLit(DrawnModel());
    CarEffectsSink* sink = Effects();
    const CarDescription& d = *description_;
    // 3. The shadow, once per frame.
    const int32_t frame = game_ ? game_->GetFrameNumber() : 0;
    // Several cameras may ask within one frame. The first that sees the car updates the shadow,
    // and the rest skip it.
    if (frame != shadowFrame_) {
        shadowFrame_ = frame;
        if (sink) {
            CarShadowInfo s;
            s.carId = static_cast<int32_t>(GetId());
            s.width = 2.0f * d.boundsHalfExtents.x;
            s.length = 2.0f * d.boundsHalfExtents.z;
            s.rotation = body_.GetOrientation();
            s.position = body_.GetPosition();
            s.texture = shadowTexture_.get();
            std::copy(std::begin(shadowColour), std::end(shadowColour), s.colour);
            s.shader = shadowShader_.get();
            sink->UpdateCarShadow(s);
        }
    }
    // The halo slots are shared by all queries and depend on the eye, so another camera's values
    // would overwrite those of the main view.
    if (!mainCamera) return;
    // 4. Light halos.
    Matrix4 rotation;
    body_.GetRotationMatrix(&rotation);
    const Vector3 forward = rotation.Row(2).Negate();
    // Near 1 the camera looks the way the car points and sees its tail; near -1 it looks at the
    // front.
    const float c = Vector3::Dot(ViewDirection(*camera), forward);
    // The tilted matrix keeps the halos on the lamps of the body as drawn.
    const Matrix4 body = GetBodyMatrix(true);
    const Vector3 eye = camera->GetPosition();
    const std::vector<CarLight>* points[3] = {&d.headLights, &d.brakeLights, &d.rearLights};
    for (int32_t kind = 0; kind < 3; ++kind) {
        // Head lights need the camera to face the front, the other two kinds the tail. Looking
        // straight at the front, c is -1 and f is 0.67; from the side, c is 0 and f is 0 for all
        // three kinds.
        const float f = kind == 0 ? std::max(-c - 0.33f, 0.0f) : std::max(c - 0.33f, 0.0f);
        std::vector<HaloSlot>& list = halos_[static_cast<size_t>(kind)];
        for (size_t i = 0; i < list.size() && i < points[kind]->size(); ++i) {
            HaloSlot& h = list[i];
            h.value.position = Vector3::TransformPoint((*points[kind])[i].position, body);
            const float distance2 = (h.value.position - eye).LengthSquared();
            // The distance factor makes far halos larger so they do not shrink away. It stays at
            // 1.5 up to about 387 units, is 2.5 at 500 and stops at 6 from about 775. The square
            // root softens the fade with angle, and the car's width scales the result.
            float s =
                ClampFloat(distance2 * 0.00001f, 1.5f, 6.0f) * std::sqrt(f) * 2.0f * d.boundsHalfExtents.x;
            if (kind == static_cast<int32_t>(CarHaloKind::kBrake)) s *= brakeLightLevel;
            h.value.size[0] = h.value.size[1] = -5.0f * s;
            h.value.size[2] = h.value.size[3] = 10.0f * s;
            // Head halos take their alpha from the light level; the other kinds keep the alpha
            // already in their slot, which is then clamped.
            if (kind == static_cast<int32_t>(CarHaloKind::kHead)) h.value.alpha = lightLevel;
            h.value.alpha = ClampFloat(h.value.alpha, 0.0f, 1.0f);
            h.value.visible = h.value.alpha > 0.0f && s > 0.0f;
            // The slot's value is kept up to date even when no sprite is attached to receive it.
            if (h.sprite) *h.sprite = h.value;
        }
    }
}

// ---- drawing -------------------------------------------------------------------------------------------

void zrCar::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    const auto* r = static_cast<const zrRender*>(payload);
    // 1. Not from inside the car.
    if (CameraInside(r->camera, static_cast<int32_t>(GetId()), playerId)) return;
    // 2. The model.
    MeshInstance* model = DrawnModel();
    // 3. The name tag over other players' cars.
    if (r->pass == 13 && r->camera && !driverName.empty() &&
        static_cast<int32_t>(GetId()) != Link()->GetLocalPlayerCarId()) {
        // The tag is anchored along the world's up axis, not the car's, so it stays above an
        // overturned car. A half height of 0.7 puts the anchor 1.4 above the centre.
        const Vector3 point =
            body_.GetPosition() + Vector3(0.0f, 2.0f * description_->boundsHalfExtents.y, 0.0f);
        const Vector3 toPoint = point - r->camera->GetPosition();
        const float distance = toPoint.Length();
        SpriteRenderer* sprites = GetSpriteRenderer();
        Font* font = GetFont(u"PlayerNameFont");
        const IntRect& viewport = r->camera->GetViewport();
        const float vw = static_cast<float>(viewport.right - viewport.left);
        const float vh = static_cast<float>(viewport.bottom - viewport.top);
        // Points behind the eye have no place on the screen.
        if (distance < 2000.0f && Vector3::Dot(toPoint, ViewDirection(*r->camera)) > 0.0f && sprites &&
            font && vw > 0.0f && vh > 0.0f) {
            const Vector2 screen = r->camera->ProjectToScreen(point);
            const float height = static_cast<float>(font->GetSize());
            // Scales viewport pixels to the 800 by 600 virtual screen, then lifts the text by two
            // font heights. In a viewport 1600 wide, x 400 becomes 200.
            const Vector2 at(screen.x * 800.0f / vw, screen.y * 600.0f / vh - 2.0f * height);
            sprites->SetVirtualResolution(800.0f, 600.0f);
            sprites->DrawText(driverName, *font, at, 0x10,
                              ColorF{1.0f, 1.0f, 1.0f, LerpFloat(1.0f, 0.0f, (distance - 1500.0f) * 0.002f)},
                              nullptr, false);
            // The sprite renderer is shared, so the virtual resolution must not stay set for
            // whatever draws next.
            sprites->ResetVirtualResolution();
        }
    }
    // Tested after the name tag, so a car without a model still shows its player's name.
    if (!model) return;
    // 4. The model's own pass test.
    if ((static_cast<uint32_t>(model->SelectTechnique(r->technique)) & r->passMask) == 0) return;
    // 5. Damage parts follow the drawn model.
    if (model != damageSetUpFor_) {
        // Part nodes are indices into one model's entries, so the setup is repeated when
        // DrawnModel switches between the whole and the damaged chassis.
        damageSetUpFor_ = model;
        currentModel_ = model;
        SetUpDamageParts(model->GetEntries());
    }
    std::vector<MeshInstanceEntry>& entries = model->GetEntries();
    for (const auto& part : damageParts_) {
        // A part without a node in this model is skipped, as its index would reach outside the
        // entries.
        if (part->node < 0 || part->node >= static_cast<int32_t>(entries.size())) continue;
        MeshInstanceEntry& e = entries[static_cast<size_t>(part->node)];
        // A part with hit points left hangs on the car and swings about its hinge from its rest
        // rotation. One without any has come off and is placed by its own position and rotation,
        // not relative to the car.
        if (part->hitPoints > 0.0f) {
            e.relative = true;
            e.rotation = part->restRotation * Quaternion::FromAxisAngle(part->hingeAxis, part->angle);
        } else {
            e.relative = false;
            e.position = part->position;
            e.rotation = part->rotation;
        }
    }
    // 6. The body tilted, the wheels level inside it.
    const Matrix4 body = GetBodyMatrix(true);
    static const char16_t* const kWheels[4] = {u"WHEEL_1", u"WHEEL_2", u"WHEEL_3", u"WHEEL_4"};
    for (int32_t i = 0; i < 4; ++i) {
        MeshInstanceEntry* e = model->FindEntry(kWheels[i]);
        if (!e) continue;
        // The wheel is placed in the body's frame with the tilt taken out, so it must be drawn
        // with the same tilted body matrix that RenderPass gets below.
        const Matrix4 w = GetWheelMatrix(i, body, true);
        e->position = w.GetTranslation();
        e->rotation = Quaternion::FromMatrix(w);
    }
    // The bounds describe this car to the device and must be set before the model is drawn;
    // without a game or device this step is left out.
    if (VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr) {
        const BoundingBox bounds = chassisBox_.GetBounds();
        device->SetObjectBounds(bounds.centre, bounds.halfExtents);
    }
    model->RenderPass(body, r->pass, r->technique);
}

}  // namespace zr
