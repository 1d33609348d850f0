/*
 * Mirrors the world in a plane of water and lets that water react to cars. An ocean entering the
 * world joins the effect of its plane, found or made through the shared effect list. Each frame a
 * visible ocean stamps its effect with the frame number, and the effect's render handler draws
 * only when that stamp is the current frame. It then mirrors a copy of the camera, collects what
 * that camera sees and draws it into a texture published through the world's shared shader
 * parameters. The visibility test therefore has to run before the render message of the same
 * frame.
 */
#include "world/lights/ocean.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/base/option_table.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/objects/registry.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_runtime.h"
#include "world/world_car.h"
#include "world/world_game.h"
#include "world/world_loader.h"
#include "world/world_object_factory.h"

namespace zr {

// The list holds plain pointers and owns nothing: an effect adds itself at the end of its
// constructor and takes itself out in its destructor.
std::vector<zrWaterEffect*>& WaterEffects() {
    static std::vector<zrWaterEffect*> effects;
    return effects;
}

void RegisterWaterKinds() {
    RegisterWorldObjectKind(u"zrOcean", [](WorldGame* game, const PropertySet&) -> zrWorldObject* {
        return new zrOcean(game);
    });
}

// Points are row vectors, so the translation sits in row 3. For the plane (0, 1, 0, -5), m[1][1]
// is -1 and m[3][1] is 10, so a point at y = 2 lands at -2 + 10 = 8, as far above 5 as it was
// below. The fourth column is not written and keeps what Matrix4's constructor gives it.
Matrix4 ReflectionMatrix(const float p[4]) {
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The whole plane is divided by the length of its normal, d included, so callers need not
    // normalise it. A zero normal gives s = 0, which leaves the upper 3 x 3 part an identity and
    // the translation zero instead of dividing by zero.
    const float s = len > 0.0f ? 1.0f / len : 0.0f;
    const float a = p[0] * s, b = p[1] * s, c = p[2] * s, d = p[3] * s;
    Matrix4 r;
    r.m[0][0] = -2 * a * a + 1;
    r.m[0][1] = -2 * b * a;
    r.m[0][2] = -2 * c * a;
    r.m[1][0] = -2 * a * b;
    r.m[1][1] = -2 * b * b + 1;
    r.m[1][2] = -2 * c * b;
    r.m[2][0] = -2 * a * c;
    r.m[2][1] = -2 * b * c;
    r.m[2][2] = -2 * c * c + 1;
    r.m[3][0] = -2 * a * d;
    r.m[3][1] = -2 * b * d;
    r.m[3][2] = -2 * c * d;
    return r;
}

// The arrays plane and out must not overlap, because out[0] is written before plane[0] is read for
// the next component. Moving the plane (0, 1, 0, -5) up by 3 puts -3 in inverse.m[3][1], so out[3]
// is -3 - 5 = -8, the level y = 8.
void TransformPlaneBy(const float plane[4], const Matrix4& m, float out[4]) {
    Matrix4 inverse;
    // A matrix without an inverse leaves the plane untransformed, so out is filled in either case.
    if (!m.Inverse(&inverse)) {
        std::copy(plane, plane + 4, out);
        return;
    }
    // A plane is a row vector P with P·p = 0 for every point p (w = 1): after p' = p·M it becomes
    // P·(M^-1)^T.
    for (int j = 0; j < 4; ++j)
        out[j] = plane[0] * inverse.m[j][0] + plane[1] * inverse.m[j][1] + plane[2] * inverse.m[j][2] +
                 plane[3] * inverse.m[j][3];
}

// ---- the ocean -------------------------------------------------------------------------------------

zrOcean::zrOcean(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriangleContact, OnTriangleContact);
    customParams = 1;
}

// The base test runs first because q->visible is read below as its result. The effect may be null,
// when there was no video device or its registration failed.
void zrOcean::VisTest(void* payload) {
    zrWorldObject::VisTest(payload);
    auto* q = static_cast<VisibilityQuery*>(payload);
    q->stampFlag = 0;
    if (q->visible && effect_) effect_->MarkVisible();
}

void zrOcean::OnSceneAdd(void*) {
    if (!game_ || !game_->GetVideoDevice()) return;
    // The normal points straight up and d is minus the height, so a box centred at y = 10 gives
    // 1·y - 10 = 0.
    const float plane[4] = {0.0f, 1.0f, 0.0f, -worldBox.centre.y};
    // The full qualification is needed: inside the class the plain name finds the member
    // GetWaterEffect, which takes no arguments.
    effect_ = ::zr::GetWaterEffect(game_, GetId(), plane);
}

void zrOcean::OnUpdate(void*) {
    const int32_t generation = VideoSettingsGeneration().load();
    // Comparing generations keeps the option lookup and the walk over the model's parts out of the
    // ordinary update; they run only after the settings changed.
    if (generation == generation_ || !game_ || !game_->GetVideoDevice()) return;
    generation_ = generation;
    const int32_t quality = StoredOptionInt(OptionId::kReflectionQuality);
    const WStringView technique = quality != 0 ? u"WaterFull" : u"WaterSimple";
    if (!model) return;
    for (const WorldModelPart& part : model->parts)
        if (part.shader) part.shader->SelectStyleByName(technique);
}

void zrOcean::OnTriangleContact(void* payload) {
    auto* t = static_cast<TriangleContactPayload*>(payload);
    // The contact may name the car directly as the touching surface, or only through the owner of
    // the physics object, so both are tried. Objects outside the car category skip the search
    // altogether.
    if (t->other && (t->other->GetCategoryBits() & kCarCategoryBit) != 0) {
        WorldCar* car = AsWorldCar(t->otherSurface);
        if (!car && t->other->GetOwner()) car = AsWorldCar(t->other->GetOwner());
        if (car && !car->trafficFlag) {
            // Contacts can repeat while the car sinks. The flag limits the splash sound to the
            // first one, while the respawn request is made on each.
            if (!car->inWater) {
                EngineAccess* engine = CurrentEngine();
                if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr)
                    audio->PlaySound3D(u"Plons.WAV", t->other->GetPosition(), 100.0f, 1000.0f,
                                       GameEffectsSoundGroup().GetVolume());
            }
            car->RequestRespawn();
            car->inWater = 1;
        }
    }
    // This is reached for every contact, car or not, so nothing is held up by the surface.
    t->accept = 0;
}

// ---- the water's surfaces --------------------------------------------------------------------------

WaterSurfaces::WaterSurfaces(const EntityRegistry* registry) {
    // Values are copied out of the boxes, so a later change of an ocean's box does not reach this
    // object. Boxes with non-finite corners are left out, since they give no usable extent.
    if (!registry) return;
    for (const auto& [id, entity] : registry->Entities()) {
        const auto* ocean = dynamic_cast<const zrOcean*>(entity);
        if (!ocean) continue;
        const Vector3 low = ocean->worldBox.Min(), high = ocean->worldBox.Max();
        if (!IsFinite(low) || !IsFinite(high)) continue;
        surfaces_.push_back({low.x, high.x, low.z, high.z, ocean->worldBox.centre.y});
    }
}

// The borders count as covered. Where surfaces of heights 3 and 7 overlap the answer is 7,
// whichever comes first in the list. When nothing covers the point, *height is left untouched.
bool WaterSurfaces::HeightAt(float x, float z, float* height) const {
    bool found = false;
    for (const Surface& s : surfaces_) {
        if (x < s.minX || x > s.maxX || z < s.minZ || z > s.maxZ) continue;
        // Testing found first keeps the caller's possibly uninitialised *height from being read
        // before a surface has set it.
        if (!found || s.height > *height) *height = s.height;
        found = true;
    }
    return found;
}

// ---- the reflection ----------------------------------------------------------------------------------

zrWaterEffect* GetWaterEffect(WorldGame* game, int32_t id, const float plane[4]) {
    // The first effect near enough wins and keeps its own plane. Oceans at heights 10 and 10.6
    // share one reflection, taken at the height of whichever came first; at 10 and 11 the
    // difference in d is not below 1, so each gets its own.
    for (zrWaterEffect* e : WaterEffects()) {
        const float* p = e->GetPlane();
        if (std::fabs(p[0] - plane[0]) <= 0.0001f && std::fabs(p[1] - plane[1]) <= 0.0001f &&
            std::fabs(p[2] - plane[2]) <= 0.0001f && std::fabs(p[3] - plane[3]) < 1.0f) {
            e->WaterObjects().push_back(id);
            return e;
        }
    }
    auto* effect = new zrWaterEffect(game, plane);
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!registry || !registry->AddToSceneNewId(effect)) {
        // Unregistered it would never be drawn nor freed, and the visibility data keys it by id.
        LogMessage("zrOcean: the water effect of the surface %d could not be registered; it has no reflection",
                   id);
        // The constructor has already put the effect into WaterEffects; deleting it takes it out
        // again, so no later search can find it.
        delete effect;
        return nullptr;
    }
    effect->WaterObjects().push_back(id);
    return effect;
}

zrWaterEffect::zrWaterEffect(WorldGame* game, const float plane[4]) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    std::copy(plane, plane + 4, plane_);
    reflectionTechnique_ = static_cast<int32_t>(ComputeStringCrc(u"WaterEffect"));
    const char16_t* occlusion[4] = {u"Occlusion_StencilSet", u"Occlusion_DepthFill", u"Occlusion_ReflectedDepthFill",
                                    u"Occlusion_ReflectedTest"};
    for (int i = 0; i < 4; ++i)
        occlusionTechniques_[i] = static_cast<int32_t>(ComputeStringCrc(occlusion[i]));
    // Without shader parameters the handles stay at -1, and without a video device both surfaces
    // stay null, which OnRender takes as nothing to draw.
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    if (params) {
        textureHandle_ = params->AddParam(u"WaterEffectTex", kParamObject, false, true);
        planeHandle_ = params->AddParam(u"WaterPlanePP", kParamData, false, true);
    }
    if (VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr) {
        TextureDesc desc;
        desc.format = kFormatA8R8G8B8;
        desc.imageWidth = desc.allocWidth = 512;
        desc.imageHeight = desc.allocHeight = 512;
        desc.levels = 1;
        desc.renderTarget = 1;
        reflection_.reset(device->CreateTexture(desc));
        if (reflection_) {
            reflection_->SetName(u"WaterEffect");
            // Clamping keeps lookups at the border from blending in texels of the opposite edge.
            reflection_->SetAddressU(kAddressClamp);
            reflection_->SetAddressV(kAddressClamp);
        }
        depth_.reset(device->CreateDepthStencil(512, 512, kFormatD24S8, false, reflection_.get(), 0));
    }
    if (WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr) world->KeepView(reflected_);
    WaterEffects().push_back(this);
}

zrWaterEffect::~zrWaterEffect() {
    std::vector<zrWaterEffect*>& list = WaterEffects();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr)
        if (textureHandle_ >= 0) {
            // All effects publish under the same parameter name, so the slot may hold another
            // effect's texture by now. It is cleared only if it still points at this one, and
            // before that texture is released.
            ShaderParam* p = params->FindOwnParam(textureHandle_);
            if (p && p->data == reflection_.get()) params->SetTexture(textureHandle_, nullptr);
        }
    depth_.reset();
    reflection_.reset();
}

void zrWaterEffect::MarkVisible() {
    // A stamp needs no reset: one made in frame 120 no longer matches in frame 121.
    lastSeen_ = game_ ? game_->GetFrameNumber() : 0;
}

// The order matters: the frustum and the clip plane are both computed from the mirrored view and
// the refreshed projection.
void zrWaterEffect::ReflectCamera(zrCamera& camera) {
    // With row vectors the left factor acts first, so world points are mirrored and then taken
    // into the original view.
    camera.SetView(ReflectionMatrix(plane_) * camera.GetView());
    camera.UpdateProjection();
    camera.GetFrustum().FromViewProjection(camera.GetView(), camera.GetProjection());
    // Adding 5 to d slides a plane with a unit normal 5 units against that normal: water at y = 10
    // has d = -10, which becomes -5, the level y = 5.
    const float raised[4] = {plane_[0], plane_[1], plane_[2], plane_[3] + 5.0f};
    TransformPlaneBy(raised, camera.GetView() * camera.GetProjection(), clipPlane_);
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr) {
        params->SetData(planeHandle_, clipPlane_, sizeof(clipPlane_));
        // The texture is set on every call because the slot is shared and another effect may have
        // filled it since.
        params->SetTexture(textureHandle_, reflection_.get());
    }
}

// The argument goes in as a small code and comes back as a technique id: 1 gives the reflected
// depth fill, 2 the reflected test. Any other value is left as it was and answered with false.
bool zrWaterEffect::GetOcclusionTechnique(int32_t* kind) {
    if (*kind == 1) {
        *kind = occlusionTechniques_[2];
        return true;
    }
    if (*kind == 2) {
        *kind = occlusionTechniques_[3];
        return true;
    }
    return false;
}

void zrWaterEffect::RenderOcclusion(zrCamera& camera, int32_t mode, VisibleSet& view) {
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!world || !device) return;
    if (mode == 0) {
        std::vector<Entity*> surfaces;
        EntityRegistry* registry = game_->GetRegistry();
        // Ids are looked up anew each time, so an ocean that has left the registry is skipped
        // rather than reached through a stale pointer.
        for (int32_t id : waterObjects_) {
            Entity* e = registry ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
            if (e) surfaces.push_back(e);
        }
        world->CollectView(&camera, kGatherPasses, reflected_, surfaces, true);
        zrRender payload;
        payload.camera = &camera;
        payload.pass = 0;
        payload.passMask = 1;
        payload.technique = occlusionTechniques_[0];
        world->RenderFromCamera(payload, reflected_);
    } else if (mode == 1) {
        // Only depth is cleared, so the stencil contents survive for the draw that follows. This
        // draw uses the caller's view, whereas mode 0 refills reflected_ with the water surfaces
        // alone.
        device->Clear(kClearDepth, ColorF{1, 1, 1, 1}, 1.0f, 0);
        zrRender payload;
        payload.camera = &camera;
        payload.pass = 0;
        payload.passMask = 1;
        payload.technique = occlusionTechniques_[2];
        world->RenderFromCamera(payload, view);
    }
}

void zrWaterEffect::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    if (!device || !world || !p->camera) return;
    // Refusing a non-zero technique also keeps a reflection pass from starting a reflection within
    // itself.
    if (lastSeen_ != game_->GetFrameNumber() || p->pass != 0 || p->technique != 0 ||
        device->GetPixelShaderLevel() < 14)
        return;
    if (StoredOptionInt(OptionId::kReflectionQuality) == 0) return;
    if (!reflection_ || !depth_) return;
    // Working on a copy leaves the caller's camera unmirrored for the rest of the frame.
    zrCamera camera(*p->camera);
    // The reflection is looked up by screen position: it keeps the view's aspect in its square
    // target.
    const float aspect = camera.GetAspect();
    camera.SetViewport(IntRect{0, 0, 512, 512});
    camera.SetAspect(aspect);
    camera.SetLodFactor(0.75f);
    // Viewport and aspect have to be set by now, since this call rebuilds the projection, and the
    // collection below needs the mirrored frustum.
    ReflectCamera(camera);
    world->CollectMainView(&camera, kGatherPasses, GetId(), reflected_);
    // Both pushes are undone in reverse order after the draw, so the caller's targets are back in
    // place. An early return between them would leave rendering aimed at the reflection.
    device->PushRenderTarget(reflection_.get(), 0);
    device->PushDepthStencil(depth_.get(), 0);
    // Alpha is cleared to 0, so texels that no drawing touches keep alpha 0.
    device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{1, 1, 1, 0}, 1.0f, 0);
    zrRender draw;
    draw.camera = &camera;
    draw.pass = 0;
    draw.passMask = 1;
    draw.technique = reflectionTechnique_;
    world->RenderFromCamera(draw, reflected_);
    device->PopDepthStencil();
    device->PopRenderTarget();
    ++reflectionsDrawn;
}

}  // namespace zr
