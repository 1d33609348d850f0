// Global lighting: an ambient colour and three directional lights, of which the first also casts
// the world's shadow through one shadow map. While it is the current global lighting it answers
// the world's render passes: it publishes its colours, light directions and shadow matrices, draws
// the shadow map again whenever its shadow light or the world changed, has the light manager pull
// the objects inside spot lights into its lit view and draws that view with its lighting
// technique. "SHADOWQUALITY" chooses the shadow map: 0 none, 1 a colour target holding depth, 2 a
// depth texture.
//
// GlobalLighting is the lighting itself; the mission node that owns one (zrGlobalLighting) gives it
// its settings and makes it current when triggered.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "world/world_view.h"

namespace zr {

class WorldGame;

struct DirectionalLight {
    Vector3 position;
    Quaternion rotation;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 direction;
};

// The technique names of the global lighting.
constexpr const char16_t* kGenShadowTechnique = u"SpotLight_GenShadow";
constexpr const char16_t* kMultipassTechnique = u"Multipass";
constexpr const char16_t* kDiffuseTechnique = u"GlobalLighting_Diffuse";
constexpr const char16_t* kHQShadowTechnique = u"GlobalLighting_HQShadow";
constexpr const char16_t* kShadowMapTechnique = u"GlobalLighting_ShadowMap";
constexpr const char16_t* kDepthFillTechnique = u"Occlusion_DepthFill";
// The marker of the copies of a pass that the global lighting draws its lit view with.
constexpr int32_t kForwardedMarker = 99;

class GlobalLighting : public DeviceListener {
public:
    explicit GlobalLighting(WorldGame* game);
    // Detaches from the device and leaves the current slot when it holds it.
    ~GlobalLighting() override;
    GlobalLighting(const GlobalLighting&) = delete;
    GlobalLighting& operator=(const GlobalLighting&) = delete;

    // The newest triggered lighting alive, or null.
    static GlobalLighting* Current();

    // With a video device: registers the shared parameters and makes the lit view's buckets.
    void PreCache();
    // Attaches to the device once and becomes the current lighting (the node also fires and
    // replicates).
    void Activate();
    // Detaches from the device.
    void Detach();

    // The shadow camera at the first light and the matrices into the shadow map; makes the shared
    // shadow surfaces on first use.
    void SetupShadowCamera();
    // Whether the first light moved or turned, or the world changed, since the map was drawn.
    bool ShadowMapNeedsUpdate() const;
    // Draws the world's static objects into the shadow map. keepBound leaves the map bound for the
    // caller.
    void RenderShadowMap(bool keepBound);
    // zrRender (see the file comment); another current lighting gets the pass instead.
    void Render(zrRender& payload);
    // Called by the world before it draws the main view's pass 0: the shadow map and the lit
    // objects that pass 0 of Render would gather, gathered now, so that the main view no longer
    // holds the lit objects when its own buckets are drawn (they are drawn again by the lit view,
    // which covers them). Done only when this lighting's pass 0 was reached in the frame before;
    // Render's pass 0 then gathers nothing more.
    void GatherBeforeMainView(const zrRender& payload);
    // Whether GatherBeforeMainView gathers (on; tests turn it off to compare).
    static bool& GatherEarly();
    // Whether pass 0 draws only the depth of the lit objects whose materials' ambient pass
    // (pass 2) covers their colour (on; tests and benchmarks turn it off to compare).
    static bool& CoverInPassTwo();
    // Whether, where that holds for every lit material, the lit view holds world objects only, and
    // nothing but the backdrop was drawn between the two passes in the frame before, pass 0 draws
    // the ambient pass itself and pass 2 leaves it out (on; tests and benchmarks turn it off to
    // compare). The picture is the same: the ambient pass writes the depth the lit pass would and
    // every pixel of it, and nothing drawn between could show through it or reach its pixels (the
    // backdrop lies behind every lit object by more than the depth buffer's steps). A draw between
    // that appears in a frame has the ambient pass drawn again over it, as before.
    static bool& CoverFirst();
    // Whether the sky (the frame's backdrop) lies behind every lit object, as the camera sees it.
    bool BackdropBehind(const zrCamera& camera) const;
    // Pass 25 with showFrusta: the three lights' frusta.
    void DrawFrusta(const zrRender& payload);
    // The quality the passes use: SHADOWQUALITY with the fall-backs of the device.
    int32_t EffectiveShadowQuality() const;

    // A reset forgets the world the map was drawn for, so that it is drawn again.
    void OnDeviceLost(VideoDevice& device) override {}
    void OnDeviceReset(VideoDevice& device) override;

    // Forgets what the shared map was drawn for (a new game or tests).
    static void ForgetShadowMap();
    // Whether the device can draw shadow maps: the shared map's depth texture where it exists, else
    // whether a depth texture can be made (asked once per device); false without a device and on
    // pixel-shader levels that make no shadow map.
    static bool DeviceSupportsShadowMaps(VideoDevice* device);

    // Copies the settings below (not the state after them).
    void CopySettingsFrom(const GlobalLighting& other);

    // ---- settings (the node's dump) ------------------------------------------------------------
    float ambient[4] = {1.0f, 1.0f, 1.0f, 0.25f};
    DirectionalLight lights[3];
    int32_t shadowSetting = 1;
    int32_t shadowWidth = 2048;
    int32_t shadowHeight = 2048;
    float fov = kPi * (1.0f / 180.0f) * 90.0f;
    float aspect = 1.0f;
    float nearDistance = 1.0f;
    float farDistance = 1000.0f;
    float depthScale = 0.9999f;
    float depthBias = 0.0f;
    uint8_t listening = 0;
    uint8_t showFrusta = 0;

    // ---- state ------------------------------------------------------------------------------------
    // Whether Render's pass 0 ran since the last early gathering, and whether the lit view of
    // this pass 0 is gathered already.
    bool reachedPassZero = false;
    bool gatheredEarly = false;
    zrCamera shadowCamera;
    Matrix4 worldToShadow;
    // "LightMatrix", "LightAdjustment", "LightAdjustment4[0]" to "[3]", transposed.
    Matrix4 matrices[6];
    int32_t genShadowTechnique = 0;
    int32_t multipassTechnique = 0;
    int32_t diffuseTechnique = 0;
    int32_t hqShadowTechnique = 0;
    int32_t shadowMapTechnique = 0;
    int32_t depthFillTechnique = 0;
    // Set for good once a blended draw that wrote depth fell between pass 0 and pass 2: pass 0
    // then always draws the lit objects' colour.
    bool coverBroken = false;
    VisibleSet litView;
    // How often the shadow map was drawn (diagnostics and tests).
    int32_t shadowMapDraws = 0;

    WorldGame* GetGame() const { return game_; }
    // The node that owns the lighting learns its game when its mission is read.
    void SetGame(WorldGame* game) { game_ = game; }

private:
    // Pass 0's gathering: the shadow camera, the shadow map when it needs it, the lit objects.
    void GatherLitView();

    WorldGame* game_;
    // Pass 0 was drawn in this frame and pass 2 not yet, with the device's count of blended draws
    // that wrote depth at pass 0; whether the last frame's pass 2 followed its pass 0 with none
    // between.
    bool passZeroDrawn_ = false;
    uint64_t blendedDepthWritesAtPassZero_ = 0;
    bool coveredLastFrame_ = false;
    // The camera of the frame's pass 0; the device's count of writes other than the backdrop's
    // after it; whether the last frame had none before its pass 2; the camera whose pass 0 drew
    // the ambient pass (its pass 2 leaves it out).
    const zrCamera* passZeroCamera_ = nullptr;
    uint64_t watchedWritesAtPassZero_ = 0;
    bool emptyBetweenLastFrame_ = false;
    const zrCamera* coverFirstCamera_ = nullptr;
    CoveredDraw coverFirstDraw_;
};

}  // namespace zr
