/*
 * Collects car shadows during a frame and projects them onto the world in render pass 4. AddShadow
 * turns a car's pose and box into a record with a camera pose and extents. OnRender then takes the
 * records one by one: SetUpCamera aims the shared camera, ProjectionMatrix derives the texture
 * mapping from it, and the receivers gathered with it are drawn again. Camera, receiver sets and
 * shader parameters are reused for every record, so one record must be finished before the next
 * starts.
 */
#include "world/effects/car_shadow.h"

#include <algorithm>
#include <cmath>

#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "world/lights/global_lighting.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

zrCarShadow::zrCarShadow(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    // Without a game or a parameter holder the indices stay at -1, which the destructor checks
    // before it clears the texture.
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr) {
        textureParam_ = params->AddParam(u"ShadowTex", kParamObject, false, true);
        colourParam_ = params->AddParam(u"ShadowColor", kParamData, false, true);
        matrixParam_ = params->AddParam(u"CarShadowMatrix", kParamMatrix, false, true);
    }
    if (WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr) {
        world->KeepView(receiversA_);
        world->KeepView(receiversB_);
    }
}

zrCarShadow::~zrCarShadow() {
    // The shared holder must not keep a texture of a car that may go.
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr)
        if (textureParam_ >= 0) params->SetTexture(textureParam_, nullptr);
}

void zrCarShadow::AddShadow(int32_t carId, const Vector3& position, const Quaternion& rotation, float width,
                            float length, Texture* texture, const float colour[4], int32_t technique, int32_t marker) {
    // The projection divides by the texture's size.
    if (!texture || !(texture->GetWidth() > 0.0f) || !(texture->GetHeight() > 0.0f)) return;
    Matrix4 r;
    r.SetRotation(rotation);
    const Vector3 f = r.Row(2);
    Matrix4 o;
    MakeOrientationFromAxis(Vector3::UnitY, f.Negate(), &o);
    // The heading is the forward axis laid flat on the ground. A car pointing straight up or down
    // leaves a zero vector, which has no direction to normalise, so +z stands in.
    Vector3 heading(f.x, 0.0f, f.z);
    if (heading.LengthSquared() == 0.0f) heading = Vector3(0.0f, 0.0f, 1.0f);
    heading.Normalize();
    Matrix4 facing;
    MakeOrientationFromDirection(heading, &facing);
    // Taking the heading out leaves only pitch and roll, so e.y is the box's extent after its
    // tilt. A level car of length 4 gives 4; pitched by 60 degrees it gives 4 * 0.5 = 2.
    const RotationRows relative = Matrix4::MultiplyRotation(r, facing.TransposedRotation());
    const Vector3 e = Vector3::TransformNormal(Vector3(width, length, 0.0f), relative);

    CarShadowRecord record;
    record.carId = carId;
    record.position = position;
    Quaternion q = Quaternion::FromMatrix(o);
    // Negating x, y and z inverts a unit quaternion, so the record holds the inverse of o, and
    // SetUpCamera passes it on unchanged.
    q.x = -q.x;
    q.y = -q.y;
    q.z = -q.z;
    record.orientation = q;
    record.width = width;
    record.height = e.y;
    // Only the pointer is kept, so the texture must live until the queue is drawn or cleared.
    record.texture = texture;
    std::copy(colour, colour + 4, record.colour);
    record.technique = technique;
    record.marker = marker;
    // Id 0 never matches, so records without a car id are all kept side by side.
    for (CarShadowRecord& existing : shadows_)
        if (carId != 0 && existing.carId == carId) {
            existing = record;
            return;
        }
    shadows_.push_back(record);
}

void zrCarShadow::OnGameReset() {
    if (EntityRegistry* registry = GetOwner()) registry->RemoveFromScene(this);
    shadows_.clear();
}

// The view volume starts at the record's position and reaches 1000 units along the view.
// UpdateMatrices comes last, after every setting it has to take in.
void zrCarShadow::SetUpCamera(const CarShadowRecord& record, zrCamera* camera) {
    camera->SetOrthographic(true);
    camera->SetOrthoSize(record.width, record.height);
    camera->SetAspect(1.0f);
    camera->SetFov(90.0f);
    camera->SetNearPlane(0.0f);
    camera->SetFarPlane(1000.0f);
    camera->SetPosition(record.position);
    camera->SetRotation(record.orientation);
    camera->UpdateMatrices();
}

// Maps clip space to texture space: x from -1..1 to 0..1, y the same but flipped, each moved by
// half a texel. For a texture 256 wide, x = -1 lands on 0.5 / 256, about 0.002.
Matrix4 zrCarShadow::ProjectionMatrix(const zrCamera& shadowCamera, const Texture& texture) {
    const float tw = texture.GetWidth(), th = texture.GetHeight();
    Matrix4 s;
    s.m[0][0] = 0.5f;
    s.m[1][1] = -0.5f;
    s.m[2][2] = 1.0f;
    s.m[3][0] = 0.5f + 0.5f / tw;
    s.m[3][1] = 0.5f + 0.5f / th;
    s.m[3][3] = 1.0f;
    return shadowCamera.GetView() * shadowCamera.GetProjection() * s;
}

void zrCarShadow::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    // Other passes return before the clear at the end, so the queue survives until pass 4.
    if (p->pass != 4 || shadows_.empty()) return;
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    if (world && params) {
        ++drawnPasses;
        lastDrawnRecords = static_cast<int32_t>(shadows_.size());
        static const std::vector<Entity*> kNone;
        const VisScene* scene = world->GetRacingScene();
        GlobalLighting* lighting = GlobalLighting::Current();
        for (const CarShadowRecord& record : shadows_) {
            SetUpCamera(record, &camera_);
            // SetUpCamera must have run for this record, as the projection is built from the
            // camera's current matrices.
            const Matrix4 projection = ProjectionMatrix(camera_, *record.texture).Transposed();
            world->CollectView(&camera_, kGatherPasses, receiversA_, scene ? scene->GetVisObjects() : kNone, true);
            // The lit objects the first set holds already are not darkened twice.
            std::vector<Entity*> lit;
            // This needs receiversA_ already filled for the current record: with 1 and 2 in it and
            // 2 and 3 lit, only 3 goes into the second set.
            if (lighting)
                for (Entity* e : lighting->litView.visible)
                    if (std::find(receiversA_.visible.begin(), receiversA_.visible.end(), e) == receiversA_.visible.end())
                        lit.push_back(e);
            world->CollectView(&camera_, kGatherPasses, receiversB_, lit, true);
            params->SetTexture(textureParam_, record.texture->GetCurrent());
            params->SetData(colourParam_, record.colour, sizeof(record.colour));
            params->SetMatrix(matrixParam_, &projection);
            zrRender draw;
            // The receivers are drawn from the viewer's camera; the shadow camera serves only to
            // gather them and to place the texture.
            draw.camera = p->camera;
            draw.pass = 0;
            draw.passMask = 1;
            draw.technique = record.technique;
            draw.marker = record.marker;
            world->RenderFromCamera(draw, receiversA_);
            if (!lit.empty()) world->RenderFromCamera(draw, receiversB_);
        }
    }
    // Runs even when nothing could be drawn, so a car must queue its shadow again for each pass 4.
    shadows_.clear();
}

}  // namespace zr
