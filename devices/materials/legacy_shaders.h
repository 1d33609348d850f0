// The fixed-function ("Legacy") shader objects: files whose name ends in "ZRLS".
//
// A vertex file describes fixed-function transform and lighting: the shader parameters that feed
// the world, view and projection transforms, the texture transforms and up to eight lights, and
// whether lighting and specular highlights are on. A pixel file describes up to eight texture
// stages: their colour and alpha operations, arguments and the parameter that holds each stage's
// texture. Applying an object sets the device's fixed-function state; the device draws it with
// the stages that the fixed-function provider (fixed_function_provider.h) generates for those
// states.
//
// Vertex file (start tags only; element and attribute names in any case):
//   <Root Lighting="1"/>                       lighting on (off without it)
//   <Specular/>                                specular highlights on
//   <Fogging/>                                 accepted, no effect
//   <Stage TexCoordSource="1.SphereMap" TexTransform="TexMatrix"/>
//                                              one per texture stage: the coordinate set (the
//                                              leading number; by default the stage's own), with
//                                              ".CamSpaceNormal", ".CamSpacePosition",
//                                              ".CamSpaceReflection" or ".SphereMap" generation,
//                                              and a matrix parameter transforming the coordinates
//   <ClipPlane Data="Plane"/>                  accepted, no effect (clip planes belong to the
//                                              shader definition's fragments)
//   <Light Type="Directional" Ambient=".." Diffuse=".." Specular=".." Dir=".." Position=".."/>
//                                              Type "Positional", "Spot" or "Directional"; the
//                                              others name parameters: colours of four floats,
//                                              Dir and Position of three (a light shines along
//                                              the negated Dir)
// The transforms come from the parameters "World", "View" and "Proj" (identity when the holder has
// none); matrix parameters hold the transpose of the engine matrix (shader-constant order).
//
// Pixel file: one <Stage Texture=".." ColorOp=".." ColorArg0/1/2=".." AlphaOp=".."
// AlphaArg0/1/2=".." ResultArg=".."/> per stage. Operations by name ("Modulate2x", any case);
// arguments by word: "Current", "Diffuse", "Texture", "Specular", "TFactor", "Temp", with
// ".Alpha" (replicate alpha) and ".Complement" (1 - x).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/materials/shader_objects.h"
#include "devices/materials/xml_start_tags.h"

namespace zr {

class VideoDevice;

// Process-wide limits of the files.
constexpr int32_t kLegacyMaxLights = kMaxDeviceLights;
constexpr int32_t kLegacyMaxStages = kTextureStageCount;
constexpr int32_t kLegacyMaxClipPlanes = 32;
constexpr uint32_t kLegacyInvalid = 0x7FFFFFFF;

class LegacyVertexShader : public VertexShader {
public:
    struct Light {
        int32_t type = static_cast<int32_t>(kLegacyInvalid);
        int32_t ambient = -1;
        int32_t diffuse = -1;
        int32_t specular = -1;
        int32_t direction = -1;
        int32_t position = -1;
    };
    struct Stage {
        uint32_t texCoordSource = 0;
        int32_t texTransform = -1;
    };

    // Reads the file (logged when it has errors; what was read before the error is kept).
    LegacyVertexShader(VideoDevice& device, WStringView path);

    void Apply(ShaderParams* params, BindingCache& cache) override;

    const std::vector<Light>& GetLights() const { return lights_; }
    const std::vector<Stage>& GetStages() const { return stages_; }
    const std::vector<int32_t>& GetClipPlanes() const { return clipPlanes_; }
    bool GetLighting() const { return lighting_; }
    bool GetSpecular() const { return specular_; }
    bool GetFogging() const { return fogging_; }

    // The coordinate source of a TexCoordSource value ("1.SphereMap" gives 0x40001).
    static uint32_t ParseTexCoordSource(WStringView value);

private:
    void OnStartTag(const char* element, const XmlAttributes& attributes);

    VideoDevice& device_;
    std::vector<Light> lights_;
    std::vector<Stage> stages_;
    std::vector<int32_t> clipPlanes_;
    bool lighting_ = false;
    bool fogging_ = false;
    bool specular_ = false;
};

class LegacyPixelShader : public PixelShader {
public:
    struct Stage {
        int32_t texture = -1;
        uint32_t resultArg = kTaCurrent;
        uint32_t colorOp = kTopModulate;
        uint32_t colorArg0 = kTaCurrent;
        uint32_t colorArg1 = kTaTexture;
        uint32_t colorArg2 = kTaDiffuse;
        uint32_t alphaOp = kTopModulate;
        uint32_t alphaArg0 = kTaCurrent;
        uint32_t alphaArg1 = kTaTexture;
        uint32_t alphaArg2 = kTaDiffuse;
    };

    LegacyPixelShader(VideoDevice& device, WStringView path);

    // Whether the device can run it: fewer stages than it has blend stages, and every textured
    // stage within its simultaneous textures.
    bool IsValid() const;
    void Apply(ShaderParams* params, BindingCache& cache) override;
    void Preload(ShaderParams* params, BindingCache& cache) override;

    const std::vector<Stage>& GetStages() const { return stages_; }

    // An operation name's value; kLegacyInvalid (logged) for a name not in the table.
    static uint32_t ParseOperation(WStringView value);
    // An argument's value; kLegacyInvalid (logged) when it names no source.
    static uint32_t ParseArgument(WStringView value);

private:
    void OnStartTag(const char* element, const XmlAttributes& attributes);
    ShaderParam* Resolve(ShaderParams* params, BindingCache& cache, size_t stage);

    VideoDevice& device_;
    std::vector<Stage> stages_;
};

// Forgets what the fixed-function vertex objects last sent to a device, so that the next Apply
// sends everything again. Runs by itself before every reset of the device; a new device starts
// with nothing sent.
void ResetFixedFunctionState(VideoDevice& device);

}  // namespace zr
