// Spot lights: a cone of light with a projected falloff, a shadow camera and the matrices that map
// world positions into its shadow map. The light manager queries what lies inside each registered
// light and draws its contribution (light_manager.h).
//
// SpotLight holds the light itself; the entity that owns one (the mission's spot-light node, a
// car's head light) gives it its place and settings, registers it and keeps its matrices up to
// date with SetupShadowCamera.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/base/strings.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector.h"
#include "devices/video/video_device.h"
#include "world/world_view.h"

namespace zr {

class Shader;
class Texture;
class VideoDevice;
class WorldGame;

// The settings of a spot light (a creation node holds one and copies it into every light it
// makes). Colours are red, green, blue and an intensity.
struct LightSettings {
    float ambient[4] = {1.0f, 1.0f, 1.0f, 0.25f};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t dynamicShadows = 1;
    int32_t shadowWidth = 512;
    int32_t shadowHeight = 512;
    // 1: the light's candidates are the main view's visible entities; 0: those it draws whole.
    int32_t dynamic = 1;
    int32_t ambientInShadow = 1;
    float fov = kPi * (1.0f / 180.0f) * 90.0f;
    float aspect = 1.0f;
    WString xyFalloff = u"Lights\\Spot_XY.ZRT";
    float nearDistance = 1.0f;
    float farDistance = 1000.0f;
    WString zFalloff = u"Lights\\Spot_Z.ZRT";
    WString flare;
};

// The bias matrix from clip space into a shadow texture: rows (0.5, 0, 0, 0), (0, -0.5, 0, 0),
// (0, 0, depthScale, 0), (x, y, -depthBias, 1).
Matrix4 ShadowBiasMatrix(float x, float y, float depthScale, float depthBias);

// The six shadow matrices of a view-projection for a shadow map of width x height texels: the
// light matrix, the adjustment matrix and the four offset matrices, each transposed; and the
// world-to-shadow-texture matrix (the adjustment matrix untransposed).
void ComputeShadowMatrices(const Matrix4& viewProjection, int32_t width, int32_t height, float depthScale,
                           float depthBias, Matrix4 matrices[6], Matrix4* worldToShadow);

// The twelve lines of a light's frustum handed to line: the near rectangle green, the far one red,
// the side edges in sideColour.
void ForEachLightFrustumLine(const Vector3& position, const Quaternion& rotation, float fov, float aspect,
                             float nearDistance, float farDistance, const float sideColour[4],
                             const std::function<void(const Vector3&, const Vector3&, const ColorF&)>& line);

// Draws a light's frustum as lines: the near rectangle green, the far one red, the side edges in
// sideColour.
void DrawLightFrustum(VideoDevice& device, const Vector3& position, const Quaternion& rotation, float fov,
                      float aspect, float nearDistance, float farDistance, const float sideColour[4]);

// The depth scale of a spot light's bias matrix.
constexpr float kSpotDepthScale = 0.992f;

// The name of every car's head light. Lights are found by name (a spot-light node's page moves and
// changes every live light of its node's name): no light a mission makes is named so by default.
constexpr const char16_t* kHeadLightName = u"HeadLight";

class SpotLight {
public:
    // With a video device, makes its three shaders bound to the game's shared parameters; the
    // views' bucket arrays are made by the world.
    explicit SpotLight(WorldGame* game);
    // Leaves the light manager's list, then releases its textures and shaders.
    virtual ~SpotLight();
    SpotLight(const SpotLight&) = delete;
    SpotLight& operator=(const SpotLight&) = delete;

    // Joins the current light manager's list once (nothing without a manager).
    void Register();
    // Leaves it (nothing when not registered).
    void Unregister();
    bool IsRegistered() const { return registered != 0; }

    // Position and rotation from the payload; the field of view from the first float of its last
    // vector.
    void SetOrientation(const zrOrientation& o);
    // Loads the falloff textures (clamped) and the flare texture, then SetupShadowCamera.
    void LoadTextures();
    // The camera along the light and the matrices into its shadow map.
    void SetupShadowCamera();
    // The frustum, side edges white.
    void DrawFrustum(VideoDevice& device) const;

    WorldGame* GetGame() const { return game_; }

    WString name = u"SpotLight_1";
    Vector3 position;
    Quaternion rotation;
    LightSettings settings;
    std::unique_ptr<Texture> xyTexture;
    std::unique_ptr<Texture> zTexture;
    std::unique_ptr<Texture> flareTexture;
    // Filled by the light manager's queries.
    VisibleSet ownView;
    VisibleSet secondView;
    uint8_t registered = 0;
    uint8_t showFrustum = 0;
    std::unique_ptr<Shader> ambientShader;
    std::unique_ptr<Shader> diffuseShader;
    std::unique_ptr<Shader> specularShader;
    int32_t specularTex1 = -1;
    zrCamera camera;
    Matrix4 worldToShadow;
    // "LightMatrix", "LightAdjustment", "LightAdjustment4[0]" to "[3]", transposed.
    Matrix4 matrices[6];
    Matrix4 depthSwap;

protected:
    WorldGame* game_;
};

}  // namespace zr
