/*
 * Draws the lit objects of the world under three directional lights and an ambient colour, with a
 * shadow map cast from the first light. Activate makes one lighting current, and Render and
 * GatherBeforeMainView pass calls made on another one to it. Once per frame the lit view is
 * gathered, either ahead of the main view or in pass 0, and passes 0, 2 and 7 then draw that same
 * view with the shared shader parameters set. The record of what the shadow map holds is common to
 * all lightings, and its surfaces belong to the light manager, so both outlast a single lighting.
 * Passes 0 and 2 also compare device counters from frame to frame to decide how much of pass 0 can
 * be left to pass 2.
 */
#include "world/lights/global_lighting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "core/base/option_table.h"
#include "core/base/text_tree.h"
#include "devices/video/device_state.h"
#include "devices/video/texture.h"
#include "world/lights/light_manager.h"
#include "world/lights/sky.h"
#include "world/lights/spot_light.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// Set by Activate, where the last caller wins, and cleared by the destructor of the lighting it
// points to.
std::atomic<GlobalLighting*> g_current{nullptr};

// What the shared shadow map was drawn for.
struct ShadowMapState {
    Vector3 position;
    Quaternion rotation;
    WString worldName;
    bool drawn = false;
};

// One record for all lightings: a new lighting whose first light has the same pose in the same
// world finds the map already drawn.
ShadowMapState& CachedShadow() {
    static ShadowMapState state;
    return state;
}

int32_t DamageObjectVisType() {
    static const int32_t id = IdentifierHash("zrDamageObjectVis");
    return id;
}

// Null while there is no light manager; callers then go on without shadow surfaces.
GlobalShadowSurfaces* Surfaces() {
    zrLightManager* manager = zrLightManager::Current();
    return manager ? &manager->GlobalShadows() : nullptr;
}

}  // namespace

GlobalLighting* GlobalLighting::Current() {
    return g_current.load();
}

// A fresh record has drawn false, which makes the next gather redraw the map.
void GlobalLighting::ForgetShadowMap() {
    CachedShadow() = ShadowMapState();
}

// Once the shadow surfaces exist they give the answer, since they show what creation achieved.
// Before that, a tiny depth texture is created as a trial.
bool GlobalLighting::DeviceSupportsShadowMaps(VideoDevice* device) {
    if (!device) return false;
    const int32_t ps = device->GetPixelShaderLevel();
    if (ps == 0 || ps == 14) return false;
    if (const GlobalShadowSurfaces* surfaces = Surfaces(); surfaces && (surfaces->target || surfaces->depth))
        return surfaces->depthTexture != 0;
    // The trial's answer is kept for the device last asked, so repeated calls create no more
    // textures; another device pointer runs the trial again.
    static const VideoDevice* asked = nullptr;
    static bool answer = false;
    if (asked != device) {
        TextureDesc desc;
        desc.imageWidth = desc.allocWidth = 4;
        desc.imageHeight = desc.allocHeight = 4;
        desc.levels = 1;
        desc.renderTarget = 1;
        desc.format = kFormatD32;
        std::unique_ptr<Texture> probe(device->CreateTexture(desc));
        answer = probe != nullptr;
        asked = device;
    }
    return answer;
}

GlobalLighting::GlobalLighting(WorldGame* game) : game_(game) {
    // Techniques are passed to draws as the CRC of their name, so the names are hashed once here.
    genShadowTechnique = static_cast<int32_t>(ComputeStringCrc(kGenShadowTechnique));
    multipassTechnique = static_cast<int32_t>(ComputeStringCrc(kMultipassTechnique));
    diffuseTechnique = static_cast<int32_t>(ComputeStringCrc(kDiffuseTechnique));
    hqShadowTechnique = static_cast<int32_t>(ComputeStringCrc(kHQShadowTechnique));
    shadowMapTechnique = static_cast<int32_t>(ComputeStringCrc(kShadowMapTechnique));
    depthFillTechnique = static_cast<int32_t>(ComputeStringCrc(kDepthFillTechnique));
}

// Copies settings alone. The lit view, the shadow matrices and the frame-to-frame flags stay the
// target's own, and the technique ids come from its constructor.
void GlobalLighting::CopySettingsFrom(const GlobalLighting& o) {
    for (int i = 0; i < 4; ++i)
        ambient[i] = o.ambient[i];
    for (int i = 0; i < 3; ++i)
        lights[i] = o.lights[i];
    shadowSetting = o.shadowSetting;
    shadowWidth = o.shadowWidth;
    shadowHeight = o.shadowHeight;
    fov = o.fov;
    aspect = o.aspect;
    nearDistance = o.nearDistance;
    farDistance = o.farDistance;
    depthScale = o.depthScale;
    depthBias = o.depthBias;
    listening = o.listening;
    showFrusta = o.showFrusta;
}

GlobalLighting::~GlobalLighting() {
    Detach();
    // A lighting activated later may already be current, so the pointer is cleared only if it
    // still names this one. The local copy is needed because a failed exchange overwrites its
    // expected value.
    GlobalLighting* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

void GlobalLighting::PreCache() {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    // Both the device and the shared parameters are needed; without either, nothing is registered
    // and the world is not given the lit view.
    if (!device || !params) return;
    for (const char16_t* name : {u"GlobalLightAmbient", u"GlobalLightDiffuse[0]", u"GlobalLightDiffuse[1]",
                                 u"GlobalLightDiffuse[2]", u"GlobalLightDir[0]", u"GlobalLightDir[1]",
                                 u"GlobalLightDir[2]"})
        params->AddParam(name, kParamData, false, true);
    for (const char16_t* name : {u"ZNear", u"ZFar", u"InvZFar"})
        params->AddParam(name, kParamScalar, false, true);
    for (const char16_t* name : {u"LightAdjustment", u"LightMatrix", u"LightAdjustment4[0]", u"LightAdjustment4[1]",
                                 u"LightAdjustment4[2]", u"LightAdjustment4[3]", u"LightAdjustmentInvView"})
        params->AddParam(name, kParamMatrix, false, true);
    params->AddParam(u"LightShadow", kParamObject, false, true);
    if (WorldFileLoader* world = game_->GetWorld()) world->KeepView(litView);
}

void GlobalLighting::Activate() {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    // The flag keeps a second Activate from adding the listener twice. The lighting becomes
    // current even when there is no device.
    if (device && !listening) {
        device->AddListener(this);
        listening = 1;
    }
    g_current = this;
}

void GlobalLighting::Detach() {
    if (!listening) return;
    // The flag is dropped even if the device is already gone, as there is then no list left to
    // leave.
    if (VideoDevice* device = GetDevice()) device->RemoveListener(this);
    listening = 0;
}

// The map's contents count as lost after a reset. Clearing drawn is what forces the redraw,
// because ShadowMapNeedsUpdate tests it before anything else.
void GlobalLighting::OnDeviceReset(VideoDevice&) {
    CachedShadow().worldName.clear();
    CachedShadow().drawn = false;
}

// Works out the shadow matrices on each call, but creates the surfaces only while neither of them
// exists.
void GlobalLighting::SetupShadowCamera() {
    shadowCamera.SetPosition(lights[0].position);
    shadowCamera.SetRotation(lights[0].rotation);
    shadowCamera.SetFov(fov);
    shadowCamera.SetAspect(aspect);
    shadowCamera.SetNearPlane(nearDistance);
    shadowCamera.SetFarPlane(farDistance);
    shadowCamera.UpdateMatrices();
    const Matrix4 vp = shadowCamera.GetView() * shadowCamera.GetProjection();
    // Done before the device checks below, so Render has current matrices even where no surface
    // can be made.
    ComputeShadowMatrices(vp, shadowWidth, shadowHeight, depthScale, depthBias, matrices, &worldToShadow);

    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    GlobalShadowSurfaces* surfaces = Surfaces();
    if (!device || !surfaces || surfaces->target || surfaces->depth) return;
    const int32_t ps = device->GetPixelShaderLevel();
    if (ps == 0 || ps == 14) return;
    TextureDesc desc;
    desc.imageWidth = desc.allocWidth = shadowWidth;
    desc.imageHeight = desc.allocHeight = shadowHeight;
    desc.levels = 1;
    desc.renderTarget = 1;
    desc.format = kFormatA16B16G16R16F;
    surfaces->target.reset(device->CreateTexture(desc));
    // Records whether the half-float format was accepted; if it was not, an 8-bit colour target is
    // tried next.
    surfaces->floatTarget = surfaces->target ? 1 : 0;
    if (!surfaces->target) {
        desc.format = kFormatA8R8G8B8;
        surfaces->target.reset(device->CreateTexture(desc));
    }
    if (surfaces->target) {
        surfaces->target->SetName(u"ShadowRT");
        surfaces->target->SetFilter(false);
        surfaces->target->SetAddressU(kAddressClamp);
        surfaces->target->SetAddressV(kAddressClamp);
    }
    // Depth is first tried as a texture, which a shader can read. The plain depth-stencil surface
    // used as the fallback leaves depthTexture at 0, and EffectiveShadowQuality then lowers
    // quality 2 to 1.
    desc.format = kFormatD32;
    surfaces->depth.reset(device->CreateTexture(desc));
    surfaces->depthTexture = surfaces->depth ? 1 : 0;
    if (!surfaces->depth)
        surfaces->depth.reset(
            device->CreateDepthStencil(shadowWidth, shadowHeight, kFormatD32, false, surfaces->target.get(), 0));
    if (surfaces->depth) surfaces->depth->SetName(u"ShadowDS");
}

// The map stays valid while the first light's pose and the world file are unchanged. Floats are
// compared exactly, so the smallest movement redraws it, while the world name is compared without
// regard to case.
bool GlobalLighting::ShadowMapNeedsUpdate() const {
    const ShadowMapState& cached = CachedShadow();
    if (!cached.drawn) return true;
    const Vector3& p = lights[0].position;
    const Quaternion& q = lights[0].rotation;
    if (p.x != cached.position.x || p.y != cached.position.y || p.z != cached.position.z) return true;
    if (q.x != cached.rotation.x || q.y != cached.rotation.y || q.z != cached.rotation.z ||
        q.w != cached.rotation.w)
        return true;
    const WString world = game_ ? game_->GetWorldFile() : WString();
    return !WideEqualsNoCase(world, cached.worldName);
}

// Draws the scene as seen from the first light into the shared surfaces. With keepBound the
// surfaces stay pushed on the device, and the caller has to pop the depth stencil and the render
// target.
void GlobalLighting::RenderShadowMap(bool keepBound) {
    ShadowMapState& cached = CachedShadow();
    // Recorded ahead of the checks below, so a device without pixel shaders is not tried again
    // each frame.
    cached.position = lights[0].position;
    cached.rotation = lights[0].rotation;
    cached.worldName = game_ ? game_->GetWorldFile() : WString();
    cached.drawn = true;
    SetupShadowCamera();
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    if (!device || device->GetPixelShaderLevel() == 0 || !world) return;
    ++shadowMapDraws;

    VisibleSet view;
    world->CreateDrawBuckets(view.buckets);
    static const std::vector<Entity*> kNone;
    const VisScene* scene = world->GetRacingScene();
    world->CollectView(&shadowCamera, kGatherPasses, view, scene ? scene->GetVisObjects() : kNone, true);
    // Both lists are remembered before they are emptied for this draw, because the loop at the end
    // must tell their objects from the rest.
    const std::vector<Entity*> keptWhole = view.whole;
    std::vector<Entity*> keptPartial;
    for (const PartialEntity& p : view.partial)
        keptPartial.push_back(p.entity);
    view.whole.clear();
    view.partial.clear();

    GlobalShadowSurfaces* surfaces = Surfaces();
    // A colour target without a depth surface, or the reverse, is not drawn into at all.
    const bool bound = surfaces && surfaces->target && surfaces->depth;
    if (bound) {
        device->PushRenderTarget(surfaces->target.get(), 0);
        device->PushDepthStencil(surfaces->depth.get(), 0);
        // Depth starts at 1, the far end, and the colour at white.
        device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{1, 1, 1, 1}, 1.0f, 0);
    }
    if (ShaderParams* params = game_->GetWorldShaderParams()) {
        SetSharedFloat(*params, u"ZNear", nearDistance);
        SetSharedFloat(*params, u"ZFar", farDistance);
        // This is the inverse of the range, not of the far distance: near 1 and far 1001 give 1 /
        // 1000 = 0.001.
        SetSharedFloat(*params, u"InvZFar", 1.0f / (farDistance - nearDistance));
    }
    if (bound) {
        zrRender payload;
        payload.camera = &shadowCamera;
        payload.pass = 0;
        payload.passMask = 1;
        payload.technique = genShadowTechnique;
        world->RenderFromCamera(payload, view);
    }
    if (keepBound) return;
    if (bound) {
        device->PopDepthStencil();
        device->PopRenderTarget();
    }
    // Clears the per-part techniques of the objects that were visible to the light, leaving out
    // those gathered as whole or partial and the damage objects.
    for (Entity* e : view.visible) {
        if (std::find(keptWhole.begin(), keptWhole.end(), e) != keptWhole.end()) continue;
        if (std::find(keptPartial.begin(), keptPartial.end(), e) != keptPartial.end()) continue;
        if (!e || e->IsA(DamageObjectVisType())) continue;
        if (auto* o = dynamic_cast<zrWorldObject*>(e)) std::fill(o->partTechniques.begin(), o->partTechniques.end(), 0);
    }
}

// Lowers the stored setting to what the device can do. The steps run downwards, so one can lead to
// the next: a setting of 7 becomes 2, then 1 without a depth texture, then 0 if the pixel shader
// level is below 20.
int32_t GlobalLighting::EffectiveShadowQuality() const {
    int32_t q = StoredOptionInt(OptionId::kShadowQuality);
    // Only 0, 1 and 2 mean anything: others are taken as the nearest of them.
    q = std::clamp(q, 0, 2);
    const GlobalShadowSurfaces* surfaces = Surfaces();
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (q == 2 && !(surfaces && surfaces->depthTexture)) q = 1;
    if (q == 1 && (!device || device->GetPixelShaderLevel() < 20)) q = 0;
    return q;
}

void GlobalLighting::Render(zrRender& p) {
    GlobalLighting* current = Current();
    if (current != this) {
        if (current) current->Render(p);
        return;
    }
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    if (!world) return;
    // Passes 10 to 15 draw the lit view under the incoming payload. The marker on the copy stops
    // the message from being forwarded again should it come back here.
    if (p.pass >= 10 && p.pass <= 15 && p.marker != kForwardedMarker) {
        zrRender copy = p;
        copy.marker = kForwardedMarker;
        world->RenderFromCamera(copy, litView);
    }
    // From here on only passes 0, 2 and 7 of a plain camera draw are served; a payload that brings
    // its own technique is left alone.
    if ((p.pass != 0 && p.pass != 2 && p.pass != 7) || p.technique != 0 || !p.camera) return;
    const int32_t q = EffectiveShadowQuality();
    if (p.pass == 0) {
        // An early gather serves one pass 0 and is then used up. Reaching this point also allows
        // GatherBeforeMainView to gather early again.
        if (!gatheredEarly) GatherLitView();
        gatheredEarly = false;
        reachedPassZero = true;
    }
    ShaderParams* params = game_->GetWorldShaderParams();
    if (!params) return;
    GlobalShadowSurfaces* surfaces = Surfaces();
    // Quality 1 reads the colour target and quality 2 the depth texture; at quality 0 the
    // parameter keeps its last value.
    if (q == 1) SetSharedTexture(*params, u"LightShadow", surfaces ? surfaces->target.get() : nullptr);
    if (q == 2) SetSharedTexture(*params, u"LightShadow", surfaces ? surfaces->depth.get() : nullptr);
    // The inverse of the view leads from camera space to the world, so its product with
    // worldToShadow takes camera-space positions straight to the shadow map.
    const Matrix4 v = p.camera->GetView().InverseRigid();
    SetSharedFloat(*params, u"ZNear", nearDistance);
    SetSharedFloat(*params, u"ZFar", farDistance);
    SetSharedFloat(*params, u"InvZFar", 1.0f / (farDistance - nearDistance));
    SetSharedMatrix(*params, u"LightAdjustment", matrices[1]);
    SetSharedMatrix(*params, u"LightMatrix", matrices[0]);
    SetSharedMatrix(*params, u"LightAdjustment4[0]", matrices[2]);
    SetSharedMatrix(*params, u"LightAdjustment4[1]", matrices[3]);
    SetSharedMatrix(*params, u"LightAdjustment4[2]", matrices[4]);
    SetSharedMatrix(*params, u"LightAdjustment4[3]", matrices[5]);
    SetSharedMatrix(*params, u"LightAdjustmentInvView", (v * worldToShadow).Transposed());
    // The fourth component scales the other three, as it does for the lights below: 0.6 at
    // strength 0.5 is sent as 0.3.
    const float a[3] = {ambient[0] * ambient[3], ambient[1] * ambient[3], ambient[2] * ambient[3]};
    SetSharedFloats(*params, u"GlobalLightAmbient", a, 3);
    static const char16_t* const kDiffuse[3] = {u"GlobalLightDiffuse[0]", u"GlobalLightDiffuse[1]",
                                                u"GlobalLightDiffuse[2]"};
    static const char16_t* const kDir[3] = {u"GlobalLightDir[0]", u"GlobalLightDir[1]", u"GlobalLightDir[2]"};
    for (int i = 0; i < 3; ++i) {
        const float* c = lights[i].colour;
        const float d[3] = {c[0] * c[3], c[1] * c[3], c[2] * c[3]};
        SetSharedFloats(*params, kDiffuse[i], d, 3);
        const float dir[3] = {lights[i].direction.x, lights[i].direction.y, lights[i].direction.z};
        SetSharedFloats(*params, kDir[i], dir, 3);
    }
    zrRender draw;
    draw.camera = p.camera;
    DeviceState* state = game_->GetVideoDevice() ? game_->GetVideoDevice()->GetState() : nullptr;
    if (p.pass == 0) {
        draw.pass = 0;
        draw.passMask = 1;
        draw.technique = q == 0 ? diffuseTechnique : q == 1 ? hqShadowTechnique : shadowMapTechnique;
        // The ambient pass (pass 2) draws the lit view again over this one. Where it covers every
        // pixel of a material, this pass writes only depth, which the draws between read; what
        // they blend over could differ only under a blended draw that writes depth, and the last
        // frame had none between the two (after one, never again for this lighting).
        const bool depthOnly = CoverInPassTwo() && coveredLastFrame_ && !coverBroken;
        // Only a pass 2 that matches this pass sets it again, so a frame without one makes the
        // next pass 0 draw in full.
        coveredLastFrame_ = false;
        passZeroDrawn_ = state != nullptr;
        passZeroCamera_ = p.camera;
        if (state) state->WatchColourTarget();
        // Taken before the draw, so blended depth writes made by this pass itself count as well.
        blendedDepthWritesAtPassZero_ = state ? state->blendedDepthWrites : 0;
        if (depthOnly) {
            CoveredDraw covered{draw.technique, depthFillTechnique, multipassTechnique};
            // Where the last frame drew nothing between this pass and the ambient pass but a
            // backdrop that lies behind every lit object, the ambient pass itself is drawn now.
            covered.coverFirst = CoverFirst() && emptyBetweenLastFrame_ && litView.whole.empty() &&
                                 litView.partial.empty() && BackdropBehind(*p.camera) &&
                                 world->CoveredWholly(litView, covered);
            // The world is given a pointer to a local, so it must be taken back before this block
            // ends.
            world->SetCoveredDraw(&covered);
            world->RenderFromCamera(draw, litView);
            world->SetCoveredDraw(nullptr);
            // A camera stored here tells pass 2 that the ambient pass is already drawn. The record
            // is copied because pass 2 hands it to the world again after the local is gone.
            coverFirstCamera_ = covered.coverFirst ? p.camera : nullptr;
            coverFirstDraw_ = covered;
            // Taken after the draw, unlike the blended count, so this pass's own writes do not
            // look like draws made between the passes.
            watchedWritesAtPassZero_ = state ? state->watchedWrites : 0;
            return;
        }
        watchedWritesAtPassZero_ = state ? state->watchedWrites : 0;
    } else if (p.pass == 2) {
        bool emptyBetween = false;
        // The counters mean something only if pass 0 ran with this same camera; otherwise
        // coveredLastFrame_ stays false and the next pass 0 draws in full.
        if (passZeroDrawn_ && state && p.camera == passZeroCamera_) {
            if (state->blendedDepthWrites == blendedDepthWritesAtPassZero_)
                coveredLastFrame_ = true;
            else
                coverBroken = true;
            emptyBetween = state->watchedWrites == watchedWritesAtPassZero_;
            emptyBetweenLastFrame_ = emptyBetween;
        }
        // Cleared whichever camera came, so each pass 0 is matched with one pass 2 at most.
        passZeroDrawn_ = false;
        draw.pass = 0;
        draw.passMask = 1;
        draw.technique = multipassTechnique;
        if (coverFirstCamera_ && coverFirstCamera_ == p.camera) {
            coverFirstCamera_ = nullptr;
            // The ambient pass was drawn in pass 0. Were there draws between after all, it is drawn
            // again over them, as it would have been (and in the next frame keeps its place).
            if (emptyBetween) {
                world->SetCoveredDraw(&coverFirstDraw_);
                world->RenderFromCamera(draw, litView);
                world->SetCoveredDraw(nullptr);
                return;
            }
        }
    } else {
        draw.pass = 1;
        draw.passMask = 2;
        draw.technique = multipassTechnique;
    }
    // Reached by a full pass 0, by pass 7, and by pass 2 unless the ambient pass was drawn early
    // with nothing after it.
    world->RenderFromCamera(draw, litView);
}

// The order matters: the camera and surfaces must be ready before the shadow map is drawn, and the
// lit objects are collected last, after RenderShadowMap has reset part techniques.
void GlobalLighting::GatherLitView() {
    SetupShadowCamera();
    if (ShadowMapNeedsUpdate()) RenderShadowMap(false);
    if (zrLightManager* manager = zrLightManager::Current()) manager->CollectLitObjects(multipassTechnique, litView);
}

// Returned by reference, so a caller can switch it off; the switch holds for all lightings.
bool& GlobalLighting::CoverInPassTwo() {
    static bool on = true;
    return on;
}

bool& GlobalLighting::CoverFirst() {
    static bool on = true;
    return on;
}

// Tells whether the sky lies behind every lit object by a margin the depth buffer can resolve.
// With near 1, objects up to 1000 and the sky from 2000, the margin is 0.0005 and passes the limit
// of about 0.00000024; at 5000 and 5001 it is about 0.00000004 and fails.
bool GlobalLighting::BackdropBehind(const zrCamera& camera) const {
    const zrSky* sky = zrSky::Current();
    // No sky draws no backdrop.
    if (!sky || !sky->visible || !sky->GetModel()) return true;
    const float nearDistance = camera.GetNearPlane();
    // The margin formula holds for perspective depth with a positive near distance. The negated
    // comparison also turns away a NaN.
    if (camera.IsOrthographic() || !(nearDistance > 0.0f)) return false;
    const float reach = sky->NearestReach(camera.GetFarPlane());
    const Vector3 eye = camera.GetPosition();
    float farthest = 0.0f;
    for (Entity* e : litView.visible) {
        const auto* o = dynamic_cast<const zrWorldObject*>(e);
        // Without a world box the object's distance cannot be bounded, so the answer has to be no.
        if (!o) return false;
        const Vector3 c = o->worldBox.centre - eye;
        const Vector3 h = o->worldBox.halfExtents;
        // This is the box corner farthest from the eye: a centre offset of (-2, 0, 0) with half
        // extents (1, 4, 0) gives (3, 4, 0), a distance of 5.
        const Vector3 far(std::fabs(c.x) + h.x, std::fabs(c.y) + h.y, std::fabs(c.z) + h.z);
        farthest = std::max(farthest, far.Length());
    }
    if (!(farthest < reach)) return false;
    // Along any ray the lit objects lie nearer than the backdrop by more than the depth buffer's
    // steps can blur (24 bits; the depth of a view distance z is f / (f - n) * (1 - n / z), and
    // f / (f - n) is at least 1).
    return farthest <= 0.0f || nearDistance * (1.0f / farthest - 1.0f / reach) > 4.0f / 16777216.0f;
}

bool& GlobalLighting::GatherEarly() {
    static bool on = true;
    return on;
}

// Does pass 0's gathering ahead of the main view. It needs a pass 0 to have been reached since the
// last early gather, so if one goes unused, no other is made until Render gets to pass 0 again.
void GlobalLighting::GatherBeforeMainView(const zrRender& p) {
    GlobalLighting* current = Current();
    if (current != this) {
        if (current) current->GatherBeforeMainView(p);
        return;
    }
    // An early gather left over from before is dropped, so pass 0 cannot draw a stale view.
    gatheredEarly = false;
    if (!GatherEarly() || !reachedPassZero || p.pass != 0 || p.technique != 0 || !p.camera) return;
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    if (!world) return;
    reachedPassZero = false;
    GatherLitView();
    gatheredEarly = true;
}

// Answers pass 25 alone. All three lights are drawn with the shared field of view and distances,
// though only the first casts the shadow map.
void GlobalLighting::DrawFrusta(const zrRender& p) {
    if (p.pass != 25 || !showFrusta) return;
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!device) return;
    for (const DirectionalLight& l : lights)
        DrawLightFrustum(*device, l.position, l.rotation, fov, aspect, nearDistance, farDistance, l.colour);
}

}  // namespace zr
