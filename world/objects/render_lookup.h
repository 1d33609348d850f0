// Two entities of the rendering world that draw nothing but fill shared shader parameters the
// world's shaders read.
//
// zrRenderUtils makes three lookup textures and binds them to the world's shared parameters: a
// normalisation cube map ("NormalizeMap"; "NormalizeMapSigned" when the device has no float
// format, with the define UNSIGNED_CUBEMAP instead of SIGNED_CUBEMAP), a square-root ramp
// ("SqrtTex") and a two-channel coordinate ramp ("ProjTex"); each frame it sets "DirtMapMatrix",
// from the camera's view space to the coordinates of the world's dirt map (1000 units a unit; the
// map's axes along world z, x and y).
//
// zrAlphaBlend keeps the texture-space projections for the lighting of alpha-blended geometry:
// "AlphaLightMatrix" (the bias for the back buffer, made again when the device is reset) and
// "AlphaLightProjMatrix" (set each frame), and the handle of "AlphaLighting".
#pragma once

#include <cstdint>
#include <memory>

#include "core/math/matrix.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"

namespace zr {

class ShaderParams;
class Texture;
class WorldGame;

// Fills an edge x edge face of four floats a texel with the unit directions towards each texel's
// centre, in the cube-map face layout (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z); unsigned: each
// component c stored as c x 0.5 + 0.5. The fourth float is 0.
void FillNormalizationCubeFace(int32_t face, int32_t edge, bool unsignedValues, float* texels);

// The bias from clip space to texture coordinates for a target of width x height (with the half
// texel of the addressing): rows (0.5, 0, 0, 0), (0, -0.5, 0, 0), (0, 0, 1, 0),
// (0.5 / w + 0.5, 0.5 / h + 0.5, 0, 1).
Matrix4 AlphaBiasMatrix(int32_t width, int32_t height);

class zrRenderUtils : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRenderUtils)
public:
    static constexpr int32_t kCubeEdge = 256;
    static constexpr int32_t kCubeLevels = 3;
    static constexpr int32_t kSqrtTexels = 2048;
    static constexpr int32_t kProjEdge = 256;

    explicit zrRenderUtils(WorldGame* game);
    ~zrRenderUtils() override;

    // zrRender: pass 0 with technique 0 sets the dirt-map matrix for the game camera.
    void OnRender(void* payload);

    Texture* GetNormalizeMap() const { return normalizeMap_.get(); }
    Texture* GetSqrtTexture() const { return sqrtTexture_.get(); }
    Texture* GetProjTexture() const { return projTexture_.get(); }
    const Matrix4& GetDirtMapMatrix() const { return dirtMapMatrix_; }
    // Whether the cube map holds signed floats (else the unsigned fall-back).
    bool IsSignedCube() const { return signedCube_; }

private:
    WorldGame* game_;
    ShaderParams* params_;
    std::unique_ptr<Texture> normalizeMap_;
    std::unique_ptr<Texture> sqrtTexture_;
    std::unique_ptr<Texture> projTexture_;
    int32_t dirtMapParam_ = -1;
    Matrix4 dirtMapMatrix_;
    bool signedCube_ = false;
};

class zrAlphaBlend : public Entity, public DeviceListener {
    ZR_ENTITY_ROOT_CLASS(zrAlphaBlend)
public:
    // Registers with the device (when given) and works out the bias matrix once.
    zrAlphaBlend(ShaderParams* params, VideoDevice* device);
    ~zrAlphaBlend() override;

    // zrRender: pass 0 sets the projection of the pass's camera.
    void OnRender(void* payload);
    void OnDeviceLost(VideoDevice& device) override;
    void OnDeviceReset(VideoDevice& device) override;

    const Matrix4& GetLightMatrix() const { return lightMatrix_; }
    const Matrix4& GetProjMatrix() const { return projMatrix_; }
    int32_t GetLightingParam() const { return lightingParam_; }

private:
    ShaderParams* params_;
    VideoDevice* device_;
    int32_t lightingParam_ = -1;
    int32_t lightMatrixParam_ = -1;
    Matrix4 lightMatrix_;
    int32_t projMatrixParam_ = -1;
    Matrix4 projMatrix_;
    std::unique_ptr<Texture> lightingTexture_;
};

}  // namespace zr
