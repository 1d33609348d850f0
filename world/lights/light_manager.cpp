/*
 * Finds which objects each registered spot light reaches and draws the light's contribution over
 * them. CollectLitObjects has to run before OnRender in a frame: it fills each light's ownView
 * and, from pixel shader 1.4 on, moves the reached objects from the world's main view into the lit
 * view. OnRender then walks the same lights, writes one light's values into the world's shared
 * shader parameters and draws that light's ownView, clipped to the rectangle LightConeOnScreen
 * finds. The shared parameters hold one light at a time, so they are written again before each
 * draw. Lights are borrowed pointers, while the textures and shadow surfaces are owned here.
 */
#include "world/lights/light_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/math/camera/camera.h"
#include "devices/video/device_state.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "world/lights/spot_light.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// Each new manager overwrites the slot. When that manager goes the slot turns null; it does not
// fall back to an older one.
std::atomic<zrLightManager*> g_current{nullptr};

}  // namespace

bool& zrLightManager::LimitToCone() {
    static bool on = true;
    return on;
}

// Projects the light's apex and its four far corners and takes the bounds of what lies in front of
// the eye. OnRender tells the results apart: false means the light is drawn without a limit, true
// with an empty rectangle means it is skipped. On false, rect is left unwritten.
bool LightConeOnScreen(const zrCamera& view, const zrCamera& light, IntRect* rect) {
    // The light adds nothing outside its frustum (the shader's cone) nor farther than its far
    // distance from it, which lies inside the frustum's far plane: the hull of its apex and far
    // corners holds all it lights. The corners go a tenth wider, for the half texel by which the
    // shader's cone is shifted.
    if (!view.IsOrthographic() && !(view.GetNearPlane() > 0.0f)) return false;
    const Vector3 apex = light.GetPosition();
    const Vector3* corners = light.GetCorners();
    // The corners are offsets from the apex, not world points. Their mean is the centre of the far
    // face, and each corner is pushed away from it: one 100 units from the centre ends up at 110.
    const Vector3 axis = (corners[4] + corners[5] + corners[6] + corners[7]) * 0.25f;
    Vector3 points[5] = {apex, apex, apex, apex, apex};
    for (int i = 0; i < 4; ++i)
        points[i + 1] = apex + axis + (corners[4 + i] - axis) * 1.1f;
    // Points are row vectors, multiplied by the view and then the projection. A screen rectangle
    // needs no depth, so only x, y and w are worked out.
    const Matrix4 vp = view.GetView() * view.GetProjection();
    struct Clip {
        float x, y, w;
    };
    Clip clip[5];
    for (int i = 0; i < 5; ++i) {
        const Vector3& p = points[i];
        clip[i] = {p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0],
                   p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1],
                   p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3]};
    }
    // What lies nearer than half the near distance is clipped away before it is drawn: the hull
    // is cut there (its points beyond the cut, and where the lines between any two of them cross
    // it, hold what is left of it).
    const float cut = view.IsOrthographic() ? -1e30f : std::max(view.GetNearPlane() * 0.5f, 1e-4f);
    // The bounds start inside out so that the first point sets all four sides. In perspective the
    // cut is at least 0.0001, so the divisions by w never meet zero or a negative value; the
    // orthographic cut of -1e30 keeps all points.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    bool any = false;
    auto add = [&](float x, float y, float w) {
        x0 = std::min(x0, x / w);
        x1 = std::max(x1, x / w);
        y0 = std::min(y0, y / w);
        y1 = std::max(y1, y / w);
        any = true;
    };
    for (int i = 0; i < 5; ++i) {
        if (clip[i].w >= cut) add(clip[i].x, clip[i].y, clip[i].w);
        // All ten pairs of points are tried, though the pyramid has eight edges. The other two are
        // the diagonals of the far face, which lie inside the hull and so cannot widen the bounds.
        for (int j = i + 1; j < 5; ++j) {
            const Clip& a = clip[i];
            const Clip& b = clip[j];
            if ((a.w < cut) == (b.w < cut)) continue;
            // With a.w = -1, b.w = 3 and cut = 0.5, t is 1.5 / 4 = 0.375. Only pairs on opposite
            // sides of the cut get here, so the divisor is not zero.
            const float t = (cut - a.w) / (b.w - a.w);
            add(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, cut);
        }
    }
    if (std::isnan(x0) || std::isnan(x1) || std::isnan(y0) || std::isnan(y1)) return false;
    if (!any) {
        // All of the reach is behind the eye.
        *rect = IntRect{view.GetViewport().left, view.GetViewport().top, view.GetViewport().left,
                        view.GetViewport().top};
        return true;
    }
    const IntRect& v = view.GetViewport();
    const float w = static_cast<float>(v.Width()), h = static_cast<float>(v.Height());
    if (!(w > 0.0f && h > 0.0f)) return false;
    // Two pixels more on each side, for the rasteriser's half-pixel shift.
    auto column = [&](float ndc) { return std::clamp(v.left + (ndc + 1.0f) * 0.5f * w, -1e6f, 1e6f); };
    // Rows grow downwards while y grows upwards, so the largest y gives the top and the smallest
    // the bottom. The clamp to a million keeps the casts to int32_t below in range.
    auto row = [&](float ndc) { return std::clamp(v.top + (1.0f - ndc) * 0.5f * h, -1e6f, 1e6f); };
    // In a viewport from 0 to 800, x0 = -0.5 gives column 200 and left = 198, and x1 = 0.25 gives
    // column 500 and right = 502.
    rect->left = std::max(v.left, static_cast<int32_t>(std::floor(column(x0))) - 2);
    rect->right = std::min(v.right, static_cast<int32_t>(std::ceil(column(x1))) + 2);
    rect->top = std::max(v.top, static_cast<int32_t>(std::floor(row(y1))) - 2);
    rect->bottom = std::min(v.bottom, static_cast<int32_t>(std::ceil(row(y0))) + 2);
    // A cone beyond one side leaves the edges crossed, such as left 900 and right 800. Closing
    // them up makes the width exactly zero, which the caller reads as nothing to draw.
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    return true;
}

void SetSharedFloat(ShaderParams& params, WStringView name, float value) {
    params.SetFloat(params.AddParam(name, kParamScalar, false, true), value);
}

void SetSharedFloats(ShaderParams& params, WStringView name, const float* values, int32_t count) {
    float v[4] = {0, 0, 0, 0};
    std::memcpy(v, values, static_cast<size_t>(std::clamp(count, 0, 4)) * sizeof(float));
    params.SetData(params.AddParam(name, kParamData, false, true), v, count * static_cast<int32_t>(sizeof(float)));
}

void SetSharedMatrix(ShaderParams& params, WStringView name, const Matrix4& m) {
    params.SetMatrix(params.AddParam(name, kParamMatrix, false, true), &m);
}

void SetSharedTexture(ShaderParams& params, WStringView name, Texture* texture) {
    params.SetTexture(params.AddParam(name, kParamObject, false, true), texture);
}

zrLightManager* zrLightManager::Current() {
    return g_current.load();
}

// Works in steps that each need more of the game: without shared parameters the handles stay -1,
// and without a video device neither the world shader nor the Pow16 texture is made.
zrLightManager::zrLightManager(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrTriggerDestroy, OnTriggerDestroy);
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    g_current = this;
    for (int32_t& h : handles_)
        h = -1;
    // The technique is kept as the CRC of its name, which OnRender puts into the pass it sends for
    // each light.
    litTechnique_ = static_cast<int32_t>(ComputeStringCrc(u"SpotLight_Diffuse_NoShadow_NoColor"));
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    if (params) {
        struct Entry {
            Handle handle;
            const char16_t* name;
            int32_t kind;
        };
        // Entries are stored by their handle, so their order is free, but a handle without an
        // entry keeps -1. Pow16Tex is left out because it is added only once its texture exists.
        static const Entry kEntries[] = {
            {kLightPos, u"LightPos", kParamData},
            {kLightAmbient, u"LightAmbient", kParamData},
            {kLightDiffuse, u"LightDiffuse", kParamData},
            {kLightSpecular, u"LightSpecular", kParamData},
            {kZNear, u"ZNear", kParamScalar},
            {kZFar, u"ZFar", kParamScalar},
            {kInvZFar, u"InvZFar", kParamScalar},
            {kXYFalloff, u"XYFalloff", kParamObject},
            {kZFalloff, u"ZFalloff", kParamObject},
            {kLightMatrix, u"LightMatrix", kParamMatrix},
            {kLightAdjustment, u"LightAdjustment", kParamMatrix},
            {kLightAdjustment40, u"LightAdjustment4[0]", kParamMatrix},
            {kLightAdjustment41, u"LightAdjustment4[1]", kParamMatrix},
            {kLightAdjustment42, u"LightAdjustment4[2]", kParamMatrix},
            {kLightAdjustment43, u"LightAdjustment4[3]", kParamMatrix},
            {kLightShadow, u"LightShadow", kParamObject},
            {kLightZSwapScale, u"LightZSwapScale", kParamMatrix},
            {kLightAdjustmentInvView, u"LightAdjustmentInvView", kParamMatrix},
        };
        for (const Entry& e : kEntries)
            handles_[e.handle] = params->AddParam(e.name, e.kind, false, true);
    }
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!device) return;
    worldShader_.reset(device->CreateShader(u"zrWorld.ZRS"));
    if (worldShader_ && params) worldShader_->SetParent(params);
    device->AddListener(this);
    if (device->GetPixelShaderLevel() >= 11) {
        TextureDesc desc;
        desc.format = kFormatA8;
        desc.imageWidth = desc.allocWidth = 256;
        desc.imageHeight = desc.allocHeight = 1;
        desc.levels = 1;
        pow16_.reset(device->CreateTexture(desc));
        if (pow16_) {
            pow16_->SetName(u"Pow16");
            LockedBits bits = pow16_->Lock(nullptr, 0);
            if (bits.bits) {
                auto* b = static_cast<uint8_t*>(bits.bits);
                // Entry i holds (i / 255) to the 16th power, scaled to 255 and truncated: 255
                // stays 255, 240 becomes 96 and 128 already falls to 0.
                for (int32_t i = 0; i < 256; ++i)
                    b[i] = static_cast<uint8_t>(static_cast<int32_t>(
                        std::pow(static_cast<float>(i) * (1.0f / 255.0f), 16.0f) * 255.0f));
                pow16_->Unlock(0);
            }
            // Clamping keeps a lookup at the bright end on the last texel; wrapping could bring in
            // the black texel at the other end.
            pow16_->SetAddressU(kAddressClamp);
            pow16_->SetAddressV(kAddressClamp);
            if (params) {
                handles_[kPow16Tex] = params->AddParam(u"Pow16Tex", kParamObject, false, true);
                params->SetTexture(handles_[kPow16Tex], pow16_.get());
            }
        }
    }
}

zrLightManager::~zrLightManager() {
    // The slot never points at a manager that is gone.
    zrLightManager* self = this;
    // Clears the slot only if it still holds this manager, so destroying an older one does not
    // unseat a newer one. The exchange writes what it found into its first argument, hence the
    // local copy of this.
    g_current.compare_exchange_strong(self, nullptr);
    // The lights can outlive the manager, so their flags must not go on saying that they are in
    // its list.
    for (SpotLight* light : lights_)
        light->registered = 0;
    lights_.clear();
    // Textures the shared holder still points at go with the world: unbind them first.
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr) {
        // Parameters are matched by the texture they hold, not by name, so one set under another
        // name is cleared too. The test of t keeps textures that were never made from matching
        // empty parameters.
        for (Texture* t : {pow16_.get(), globalShadows_.target.get(), globalShadows_.depth.get()})
            for (const auto& entry : params->GetParams())
                if (entry.second->kind == kParamObject && entry.second->data == t && t) params->SetTexture(entry.first, nullptr);
    }
    shadowBuffers_.clear();
    globalShadows_.depth.reset();
    globalShadows_.target.reset();
    pow16_.reset();
    worldShader_.reset();
}

// The flags are cleared together with the list so that the two agree. Placements, shadow buffers
// and textures are kept.
void zrLightManager::OnTriggerDestroy(void*) {
    for (SpotLight* light : lights_)
        light->registered = 0;
    lights_.clear();
}

// Null and duplicates are ignored. A light listed twice would be drawn twice, and its additive
// contribution would count double. The order of adding is also the order of drawing.
void zrLightManager::AddLight(SpotLight* light) {
    if (light && std::find(lights_.begin(), lights_.end(), light) == lights_.end()) lights_.push_back(light);
}

// Erasing one match is enough because AddLight keeps entries unique; a light that is not listed is
// ignored.
void zrLightManager::RemoveLight(SpotLight* light) {
    auto it = std::find(lights_.begin(), lights_.end(), light);
    if (it != lights_.end()) lights_.erase(it);
}

// Appends copies of all matches, ignoring case, without clearing out first.
void zrLightManager::FindPlacementsByName(WStringView name, std::vector<LightPlacement>* out) const {
    for (const LightPlacement& p : placements_)
        if (WideEqualsNoCase(p.name, name)) out->push_back(p);
}

// Appends to out like FindPlacementsByName, but the results are borrowed pointers, good only while
// the lights live.
void zrLightManager::FindLightsByName(WStringView name, std::vector<SpotLight*>* out) const {
    for (SpotLight* l : lights_)
        if (WideEqualsNoCase(l->name, name)) out->push_back(l);
}

// Entries stay until the manager is destroyed and are held by pointer, so a returned entry stays
// put when the list grows. Without a video device an entry is still made and cached, with null
// textures, so callers must check colour and depth.
ShadowBufferEntry* zrLightManager::GetShadowBuffer(int32_t width, int32_t height) {
    for (auto& e : shadowBuffers_)
        if (e->width == width && e->height == height) return e.get();
    auto e = std::make_unique<ShadowBufferEntry>();
    e->width = width;
    e->height = height;
    if (VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr) {
        TextureDesc desc;
        desc.format = kFormatA8R8G8B8;
        desc.imageWidth = desc.allocWidth = width;
        desc.imageHeight = desc.allocHeight = height;
        desc.levels = 1;
        desc.renderTarget = 1;
        e->colour.reset(device->CreateTexture(desc));
        if (e->colour) {
            e->colour->SetName(u"ShadowBuffer");
            e->colour->SetAddressU(kAddressClamp);
            e->colour->SetAddressV(kAddressClamp);
        }
        e->depth.reset(device->CreateDepthStencil(width, height, kFormatD24S8, false, e->colour.get(), 0));
    }
    shadowBuffers_.push_back(std::move(e));
    // The local pointer is empty after the move, so the result is read back from the list.
    return shadowBuffers_.back().get();
}

void zrLightManager::SetFloat(int32_t handle, float value) {
    if (ShaderParams* p = game_->GetWorldShaderParams()) p->SetFloat(handle, value);
}

// The count is in floats and the holder takes bytes: 3 values are passed as 12. As in the other
// setters here, game_ must not be null; OnRender checks it first.
void zrLightManager::SetFloats(int32_t handle, const float* values, int32_t count) {
    if (ShaderParams* p = game_->GetWorldShaderParams()) p->SetData(handle, values, count * 4);
}

void zrLightManager::SetMatrix(int32_t handle, const Matrix4& m) {
    if (ShaderParams* p = game_->GetWorldShaderParams()) p->SetMatrix(handle, &m);
}

void zrLightManager::SetTexture(int32_t handle, Texture* texture) {
    if (ShaderParams* p = game_->GetWorldShaderParams()) p->SetTexture(handle, texture);
}

// Marks what each light reaches in stamps_, which runs parallel to the main view's visible
// entities, then moves the marked ones to lit in a single sweep. Without a world it returns at
// once and leaves lit as it was.
void zrLightManager::CollectLitObjects(int32_t technique, VisibleSet& lit) {
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!world) return;
    VisibleSet& main = world->GetMainView();
    zrCamera* camera = game_->GetCamera();
    if (!lights_.empty() && device && device->GetPixelShaderLevel() >= 14) {
        const size_t n = main.visible.size();
        if (stamps_.size() < n) stamps_.resize(n, 0);
        // A new stamp value makes all marks of earlier calls stale at once, so stamps_ never has
        // to be cleared. Entries added by the resize hold 0, which does not match either.
        ++stamp_;
        // A light whose candidates are the entities drawn whole marks them where they stand in the
        // main view's visible entities, which is what the walk below reads.
        positions_.clear();
        for (SpotLight* light : lights_) {
            if (light->settings.dynamic) {
                world->CollectViewEx(&light->camera, kGatherPasses, light->ownView, main.visible, stamps_, stamp_,
                                     technique, true, true);
                continue;
            }
            // Built at most once per call while there are visible entities, and only if a static
            // light needs it. Sorting pairs of entity and place lets the search below find an
            // entity's first place.
            if (positions_.empty()) {
                for (size_t i = 0; i < n; ++i)
                    positions_.emplace_back(main.visible[i], i);
                std::sort(positions_.begin(), positions_.end(), std::less<>());
            }
            // Static lights choose from main.whole, whose order differs from main.visible, so
            // their marks go to a separate list and are carried over to stamps_ through
            // positions_.
            candidates_.assign(main.whole.begin(), main.whole.end());
            marks_.assign(candidates_.size(), 0);
            world->CollectViewEx(&light->camera, kGatherPasses, light->ownView, candidates_, marks_, stamp_,
                                 technique, true, true);
            for (size_t i = 0; i < candidates_.size(); ++i) {
                if (marks_[i] != stamp_) continue;
                // The first place of the entity.
                auto it = std::lower_bound(positions_.begin(), positions_.end(),
                                           std::pair<Entity*, size_t>(candidates_[i], 0), std::less<>());
                if (it != positions_.end() && it->first == candidates_[i]) stamps_[it->second] = stamp_;
            }
        }
        // Objects move only after all lights have been through, since one object may stand in
        // several lights and a dynamic light looks for it in main.visible.
        lit.visible.clear();
        // Going backwards, an erase shifts only entries already visited, so the lower indices
        // still match stamps_. With B and C marked in A B C D, main keeps A D and lit receives C
        // B.
        for (size_t i = n; i-- > 0;)
            if (stamps_[i] == stamp_) {
                lit.visible.push_back(main.visible[i]);
                main.visible.erase(main.visible.begin() + static_cast<std::ptrdiff_t>(i));
            }
        // Both views are collected again from their changed lists; otherwise the main view's
        // buckets would still hold the objects that were moved out.
        world->CollectView(camera, kGatherPasses, main, main.visible, false);
        world->CollectView(camera, kGatherPasses, lit, lit.visible, false);
        return;
    }
    // With no lights, no device or a level below 1.4 nothing leaves the main view. The lights
    // still get their own views, which OnRender draws from, and lit is emptied so that no objects
    // of an earlier frame remain in it.
    for (SpotLight* light : lights_) {
        const std::vector<Entity*>& candidates = light->settings.dynamic ? main.visible : main.whole;
        world->CollectView(&light->camera, kGatherPasses, light->ownView, candidates, true);
    }
    lit.ClearAll();
}

void zrLightManager::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    // A pass that names a technique is not answered; the pass sent for each light below names one
    // itself.
    if (p->technique != 0 || !p->camera || !game_) return;
    WorldFileLoader* world = game_->GetWorld();
    if (!world) return;
    // Walking a copy keeps the loop valid if a draw adds or removes lights.
    const std::vector<SpotLight*> lights = lights_;
    for (SpotLight* light : lights) {
        if (light->ownView.visible.empty()) continue;
        Shader* ambient = light->ambientShader.get();
        Shader* diffuse = light->diffuseShader.get();
        // A shader counts only if the passes of its current style overlap the caller's mask. An
        // overlap of the ambient shader alone publishes the light's values but draws nothing here.
        const uint32_t a = ambient ? static_cast<uint32_t>(ambient->GetPassMask(ambient->GetStyleHash())) & p->passMask : 0;
        const uint32_t diffuseFlags = diffuse ? static_cast<uint32_t>(diffuse->GetPassMask(diffuse->GetStyleHash())) : 0;
        const uint32_t d = diffuseFlags & p->passMask;
        if (a == 0 && d == 0) continue;
        // The inverse view leads from camera space back to the world, so multiplying it by a world
        // matrix gives one that starts from camera space. InverseRigid relies on a view made of
        // rotation and translation only.
        const Matrix4 v = p->camera->GetView().InverseRigid();
        const LightSettings& s = light->settings;
        SetFloat(handles_[kZNear], s.nearDistance);
        SetFloat(handles_[kZFar], s.farDistance);
        SetFloat(handles_[kInvZFar], 1.0f / s.farDistance);
        // The order must match that of light->matrices, since both are walked with one index.
        const Handle matrixHandles[6] = {kLightMatrix,       kLightAdjustment,   kLightAdjustment40,
                                         kLightAdjustment41, kLightAdjustment42, kLightAdjustment43};
        for (int i = 0; i < 6; ++i)
            SetMatrix(handles_[matrixHandles[i]], light->matrices[i]);
        SetMatrix(handles_[kLightAdjustmentInvView], (v * light->worldToShadow).Transposed());
        SetMatrix(handles_[kLightZSwapScale], (v * light->depthSwap).Transposed());
        const float position[3] = {light->position.x, light->position.y, light->position.z};
        SetFloats(handles_[kLightPos], position, 3);
        SetTexture(handles_[kXYFalloff], light->xyTexture.get());
        SetTexture(handles_[kZFalloff], light->zTexture.get());
        if (d == 0) continue;
        float c1[4], c2[4], diff[4];
        // The fourth component is the strength of the colour. Diffuse 1.0 at 0.8 and ambient 0.2
        // at 0.5 give 0.8 and 0.1; LightDiffuse then receives the difference, 0.7, which added to
        // the ambient gives 0.8 again. The difference is negative where the ambient is brighter.
        for (int i = 0; i < 4; ++i) {
            c1[i] = s.ambient[i] * s.ambient[3];
            c2[i] = s.diffuse[i] * s.diffuse[3];
        }
        for (int i = 0; i < 4; ++i)
            diff[i] = c2[i] - c1[i];
        const bool ambientBlack = c1[0] == 0.0f && c1[1] == 0.0f && c1[2] == 0.0f;
        const bool diffuseBlack = c2[0] == 0.0f && c2[1] == 0.0f && c2[2] == 0.0f;
        if (ambientBlack && diffuseBlack) continue;
        SetFloats(handles_[kLightAmbient], c1, 3);
        // A light with black diffuse leaves its ambient in the shared parameters but gets no draw.
        if (diffuseBlack) continue;
        SetFloats(handles_[kLightDiffuse], diff, 3);
        zrRender lightPass;
        lightPass.camera = p->camera;
        lightPass.pass = 1;
        // The mask is the shader's full one, not just the part it shares with the caller's pass.
        lightPass.passMask = diffuseFlags;
        lightPass.technique = litTechnique_;
        // Only the part of the screen the light's cone covers can change: the rest of the
        // objects in its cone are drawn clipped away (a cone wholly off the screen draws nothing).
        VideoDevice* video = game_->GetVideoDevice();
        DeviceState* device = video ? video->GetState() : nullptr;
        IntRect area;
        const uint32_t scissor = device ? device->GetRenderState(kRsScissorTestEnable) : 0;
        // The limit is used only where the scissor test is not already on, so a rectangle set by
        // someone else is not replaced; 0xFDFDFDFD is treated like off. The area is filled only
        // when LightConeOnScreen returns true, so it may be read only under limit.
        const bool limit = LimitToCone() && device && (scissor == 0 || scissor == 0xFDFDFDFDu) &&
                           LightConeOnScreen(*p->camera, light->camera, &area);
        if (limit && (area.Width() <= 0 || area.Height() <= 0)) continue;
        if (limit) {
            device->SetScissorRect(area.left, area.top, area.right, area.bottom);
            device->SetRenderStateCached(kRsScissorTestEnable, 1);
        }
        world->RenderFromCamera(lightPass, light->ownView);
        // The test was off before the limit was set, so it is switched off again; left on, it
        // would clip the next light and whatever is drawn later.
        if (limit) device->SetRenderStateCached(kRsScissorTestEnable, 0);
    }
}

}  // namespace zr
