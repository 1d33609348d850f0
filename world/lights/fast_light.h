// Fast lights: lights without a shadow pass. A fast light holds its settings and a block of shader
// constants worked out once (colours, position or direction, a projector into its falloff texture,
// a volume matrix and ranges) for one light shader, "zrSpotLight.ZRS" by default. The mission's
// fast-light node keeps one as a template and puts a copy of it into the world each time it is
// triggered; zrGameReset removes the copies.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {

class Shader;
class Texture;
class VideoDevice;

// Kinds with a volume: a sphere around the position, and a cone.
constexpr int32_t kFastLightPoint = 2;
constexpr int32_t kFastLightCone = 3;

// The 48 floats a fast light hands its shader.
struct FastLightConstants {
    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    float nearDistance = 1.0f;
    float specular[3] = {1.0f, 1.0f, 1.0f};
    float invRange = 0.0f;
    float positionOrDirection[3] = {0.0f, 0.0f, 0.0f};
    float userValue = 0.0f;
    Matrix4 projector;
    Matrix4 volume;
    float ranges[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
static_assert(sizeof(FastLightConstants) == 48 * 4, "a fast light's block is 48 floats");

class zrFastLight : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrFastLight)
public:
    zrFastLight();
    // Copies the settings, the camera and the block, and takes over the source's textures and
    // shader (the source is left without them).
    zrFastLight(zrFastLight& source);
    // Copies the settings, the camera and the block (not the textures and shader: they load by name).
    void CopySettingsFrom(const zrFastLight& source);
    ~zrFastLight() override;
    zrFastLight& operator=(const zrFastLight&) = delete;

    // zrGameReset: the light leaves the world.
    void OnGameReset(void* payload);

    // Loads both falloff textures and the shader by name (when the device exists), then Update.
    void LoadResources(VideoDevice* device);
    // Works out the camera and the constant block.
    void Update();
    void Activate() { active = 1; }

    int32_t kind = kFastLightCone;
    Vector3 position;
    Quaternion rotation;
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t shadows = 0;
    int32_t shadowWidth = 512;
    int32_t shadowHeight = 512;
    int32_t dynamicShadows = 1;
    int32_t positional = 1;
    float fov = 1.5707963705062866f;
    float aspect = 1.0f;
    WString xyFalloffName = u"Lights\\Spot_XY.ZRT";
    std::unique_ptr<Texture> xyFalloff;
    float nearDistance = 1.0f;
    float farDistance = 1000.0f;
    WString zFalloffName = u"Lights\\Spot_Z.ZRT";
    std::unique_ptr<Texture> zFalloff;
    int32_t userValue = 0;
    WString shaderName = u"zrSpotLight.ZRS";
    std::unique_ptr<Shader> shader;
    zrCamera camera;
    FastLightConstants constants;
    uint8_t active = 0;
};

}  // namespace zr
