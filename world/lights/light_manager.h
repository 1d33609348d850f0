// The light manager: the world's list of shadow-capable spot lights and the drawing of their
// contribution. Once per frame the global lighting asks it to find the objects inside each light
// and to move them out of the main view into the lit view it draws with multipass lighting; in
// the passes that draw objects with their own techniques it draws, light by light, the objects
// inside each light with the light's additive technique. It also keeps the light placements of the
// world file, a cache of shadow render targets by size and the "Pow16" lookup texture.
//
// One per world with rendering, made by the rendering world's Init; the newest is the current
// manager (Current), which lights, light nodes and the visibility compiler reach it through. It
// owns the global lighting's shadow surfaces as well, so that they go with the world, before the
// video device does.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "world/world_view.h"

namespace zr {

class Shader;
class SpotLight;
class zrCamera;
struct IntRect;
class Texture;
class WorldGame;

// A named place for a spot light, from the world file.
struct LightPlacement {
    WString name;
    Vector3 position;
    Quaternion rotation;
};

// A cached shadow render target with its depth surface.
struct ShadowBufferEntry {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<Texture> colour;
    std::unique_ptr<Texture> depth;
};

// The global lighting's shadow map: "ShadowRT" (a colour target holding depth) and "ShadowDS".
struct GlobalShadowSurfaces {
    std::unique_ptr<Texture> target;
    std::unique_ptr<Texture> depth;
    // "ShadowRT" is A16B16G16R16F (else A8R8G8B8).
    uint8_t floatTarget = 0;
    // "ShadowDS" is a depth texture that shaders can read (else a plain depth-stencil surface).
    uint8_t depthTexture = 0;
};

class zrLightManager : public Entity, public DeviceListener {
    ZR_ENTITY_ROOT_CLASS(zrLightManager)
public:
    // Becomes the current manager; registers its shader parameters, makes the world shader and
    // (from pixel shader 1.1 on) the Pow16 texture.
    explicit zrLightManager(WorldGame* game);
    // Releases what it made and leaves the current slot when it holds it.
    ~zrLightManager() override;

    // The newest manager alive, or null.
    static zrLightManager* Current();

    // zrTriggerDestroy: the list is emptied (the lights stay alive).
    void OnTriggerDestroy(void* payload);
    void OnUserInput(void* payload) {}
    // zrRender: the lights' contributions (passes that draw with each material's own technique).
    void OnRender(void* payload);

    // Finds each light's objects and moves those inside a light out of the main view into lit.
    void CollectLitObjects(int32_t technique, VisibleSet& lit);
    // Whether a light's pass is held to the screen rectangle its cone covers (on; the benchmarks
    // and tests turn it off to compare).
    static bool& LimitToCone();

    void FindPlacementsByName(WStringView name, std::vector<LightPlacement>* out) const;
    void FindLightsByName(WStringView name, std::vector<SpotLight*>* out) const;
    // The cached target of exactly that size, made on first request.
    ShadowBufferEntry* GetShadowBuffer(int32_t width, int32_t height);

    // Used by SpotLight::Register and Unregister only.
    void AddLight(SpotLight* light);
    void RemoveLight(SpotLight* light);

    void OnDeviceLost(VideoDevice& device) override {}
    void OnDeviceReset(VideoDevice& device) override {}

    std::vector<LightPlacement>& Placements() { return placements_; }
    const std::vector<SpotLight*>& Lights() const { return lights_; }
    const std::vector<int32_t>& Stamps() const { return stamps_; }
    int32_t GetStamp() const { return stamp_; }
    Texture* GetPow16Texture() const { return pow16_.get(); }
    Shader* GetWorldShader() const { return worldShader_.get(); }
    int32_t GetLitObjectTechnique() const { return litTechnique_; }
    size_t ShadowBufferCount() const { return shadowBuffers_.size(); }
    GlobalShadowSurfaces& GlobalShadows() { return globalShadows_; }
    WorldGame* GetGame() const { return game_; }

private:
    // Stores a value in a parameter of the shared holder.
    void SetFloat(int32_t handle, float value);
    void SetFloats(int32_t handle, const float* values, int32_t count);
    void SetMatrix(int32_t handle, const Matrix4& m);
    void SetTexture(int32_t handle, Texture* texture);

    WorldGame* game_;
    std::vector<LightPlacement> placements_;
    // LightPos, LightAmbient, LightDiffuse, LightSpecular, ZNear, ZFar, InvZFar, XYFalloff, ZFalloff,
    // LightMatrix, LightAdjustment, LightAdjustment4[0..3], LightShadow, LightZSwapScale,
    // LightAdjustmentInvView, Pow16Tex.
    enum Handle {
        kLightPos,
        kLightAmbient,
        kLightDiffuse,
        kLightSpecular,
        kZNear,
        kZFar,
        kInvZFar,
        kXYFalloff,
        kZFalloff,
        kLightMatrix,
        kLightAdjustment,
        kLightAdjustment40,
        kLightAdjustment41,
        kLightAdjustment42,
        kLightAdjustment43,
        kLightShadow,
        kLightZSwapScale,
        kLightAdjustmentInvView,
        kPow16Tex,
        kHandleCount
    };
    int32_t handles_[kHandleCount];
    int32_t litTechnique_ = 0;
    std::unique_ptr<Shader> worldShader_;
    std::unique_ptr<Texture> pow16_;
    std::vector<std::unique_ptr<ShadowBufferEntry>> shadowBuffers_;
    std::vector<SpotLight*> lights_;
    std::vector<int32_t> stamps_;
    int32_t stamp_ = 1;
    // CollectLitObjects' working lists, kept from frame to frame so that it allocates nothing once
    // they have grown: where each main-view entity stands (sorted by entity, then place), a static
    // light's candidates and marks.
    std::vector<std::pair<Entity*, size_t>> positions_;
    std::vector<Entity*> candidates_;
    std::vector<int32_t> marks_;
    GlobalShadowSurfaces globalShadows_;
};

// Sets a named value on a parameter holder, adding the parameter (holding its own copy) when it is
// missing.
// The rectangle of view's target (in its viewport, at most) outside which a spot light whose
// camera is light adds nothing; false when no such rectangle can be told (a part of the light's
// reach behind the eye). An empty rectangle: the reach lies wholly off the screen.
bool LightConeOnScreen(const zrCamera& view, const zrCamera& light, IntRect* rect);

void SetSharedFloat(ShaderParams& params, WStringView name, float value);
void SetSharedFloats(ShaderParams& params, WStringView name, const float* values, int32_t count);
void SetSharedMatrix(ShaderParams& params, WStringView name, const Matrix4& m);
void SetSharedTexture(ShaderParams& params, WStringView name, Texture* texture);

}  // namespace zr
