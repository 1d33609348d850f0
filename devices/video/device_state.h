// What the materials (shader definitions, shader objects, fixed-function files) call on the video
// device: the render-state, sampler-state and texture-stage-state caches, textures per stage, the
// fixed-function transforms, lights and material, the shader-constant registers, and the GPU shader
// stages made from compiled HLSL.
//
// State numbers and values are the engine's historic ones (the numbers its data and code use), so a
// state read from a file by name reaches the same cache entry as one set in code. Every setter goes
// through a cache: a value is sent on only when it differs from the last one, and a value the
// device does not know is never sent.
//
// Register model. Shader constants live in registers of four floats: a vertex file and a pixel
// file. The materials copy parameter values into a CPU shadow of each file
// (SetVertexShaderConstants, SetPixelShaderConstants); FlushShaderConstants makes the changed range
// current. Each GPU stage has a constant table that says which registers each of its constants reads
// (the default packs them in reflection order from register 0; the materials may assign their own).
// When a draw runs, the device uploads to the program in use the constants whose registers changed.
//
// Samplers: texture stage n (0..15) is pixel sampler sN; the vertex samplers are stages 257 and up
// (vertex sampler s0 is stage 257).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "platform/shader/hlsl_compiler.h"

namespace zr {

class Texture;
class VertexFormat;
struct ShaderParam;
class DeviceState;

// ---- render states -------------------------------------------------------------------------------

enum RenderState : int32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsLastPixel = 16,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsRangeFogEnable = 48,
    kRsStencilEnable = 52,
    kRsStencilFail = 53,
    kRsStencilZFail = 54,
    kRsStencilPass = 55,
    kRsStencilFunc = 56,
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    kRsTextureFactor = 60,
    kRsWrap0 = 128,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsVertexBlend = 151,
    kRsClipPlaneEnable = 152,
    kRsPointSize = 154,
    kRsPointSizeMin = 155,
    kRsPointSpriteEnable = 156,
    kRsPointScaleEnable = 157,
    kRsPointScaleA = 158,
    kRsPointScaleB = 159,
    kRsPointScaleC = 160,
    kRsMultisampleAntialias = 161,
    kRsMultisampleMask = 162,
    kRsPatchEdgeStyle = 163,
    kRsDebugMonitorToken = 165,
    kRsPointSizeMax = 166,
    kRsIndexedVertexBlendEnable = 167,
    kRsColorWriteEnable = 168,
    kRsTweenFactor = 170,
    kRsBlendOp = 171,
    kRsPositionDegree = 172,
    kRsNormalDegree = 173,
    kRsScissorTestEnable = 174,
    kRsSlopeScaleDepthBias = 175,
    kRsAntialiasedLineEnable = 176,
    kRsMinTessellationLevel = 178,
    kRsMaxTessellationLevel = 179,
    kRsAdaptiveTessX = 180,
    kRsAdaptiveTessY = 181,
    kRsAdaptiveTessZ = 182,
    kRsAdaptiveTessW = 183,
    kRsEnableAdaptiveTessellation = 184,
    kRsTwoSidedStencilMode = 185,
    kRsCcwStencilFail = 186,
    kRsCcwStencilZFail = 187,
    kRsCcwStencilPass = 188,
    kRsCcwStencilFunc = 189,
    kRsColorWriteEnable1 = 190,
    kRsColorWriteEnable2 = 191,
    kRsColorWriteEnable3 = 192,
    kRsBlendFactor = 193,
    kRsSrgbWriteEnable = 194,
    kRsDepthBias = 195,
    kRsWrap8 = 198,
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
    kRsBlendOpAlpha = 209,
};
// The render-state cache holds every state up to the largest one above.
constexpr int32_t kRenderStateCount = kRsBlendOpAlpha + 1;

// The render state of a name from a data file ("CULLMODE", "ZWRITEENABLE", any case, without a
// prefix); -1 for a name that is not a render state.
int32_t FindRenderStateByName(WStringView name);
// The name of a render state ("CULLMODE"), or an empty string.
const char* RenderStateName(int32_t state);

enum CullMode : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum CompareFunc : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};
enum BlendFactor : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
    kBlendBothSrcAlpha = 12,
    kBlendBothInvSrcAlpha = 13,
    kBlendBlendFactor = 14,
    kBlendInvBlendFactor = 15,
};
enum BlendOp : uint32_t {
    kBlendOpAdd = 1,
    kBlendOpSubtract = 2,
    kBlendOpRevSubtract = 3,
    kBlendOpMin = 4,
    kBlendOpMax = 5,
};
enum StencilOp : uint32_t {
    kStencilKeep = 1,
    kStencilZero = 2,
    kStencilReplace = 3,
    kStencilIncrSat = 4,
    kStencilDecrSat = 5,
    kStencilInvert = 6,
    kStencilIncr = 7,
    kStencilDecr = 8,
};
enum ZBufferType : uint32_t { kZBufferFalse = 0, kZBufferTrue = 1, kZBufferW = 2 };
enum MaterialColorSource : uint32_t { kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2 };
// COLORWRITEENABLE bits.
enum ColorWriteBits : uint32_t { kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8 };

// Floats travel through the caches as their bits.
inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---- sampler states ------------------------------------------------------------------------------

enum SamplerState : int32_t {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampAddressW = 3,
    kSampBorderColor = 4,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
    kSampMipMapLodBias = 8,
    kSampMaxMipLevel = 9,
    kSampMaxAnisotropy = 10,
    kSampSrgbTexture = 11,
    kSampElementIndex = 12,
    kSampDMapOffset = 13,
};
constexpr int32_t kSamplerStateCount = kSampDMapOffset + 1;
// Pixel samplers 0..15 go through the cache; the vertex samplers start here.
constexpr int32_t kPixelSamplerCount = 16;
constexpr int32_t kVertexSampler0 = 257;
constexpr int32_t kVertexSamplerCount = 4;

// ---- texture stage states (the fixed-function texture stages) ------------------------------------

enum TextureStageState : int32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssBumpEnvMat00 = 7,
    kTssBumpEnvMat01 = 8,
    kTssBumpEnvMat10 = 9,
    kTssBumpEnvMat11 = 10,
    kTssTexCoordIndex = 11,
    kTssBumpEnvLScale = 22,
    kTssBumpEnvLOffset = 23,
    kTssTextureTransformFlags = 24,
    kTssColorArg0 = 26,
    kTssAlphaArg0 = 27,
    kTssResultArg = 28,
    kTssConstant = 32,
};
constexpr int32_t kTextureStageStateCount = kTssConstant + 1;
constexpr int32_t kTextureStageCount = 8;

enum TextureOp : uint32_t {
    kTopDisable = 1,
    kTopSelectArg1 = 2,
    kTopSelectArg2 = 3,
    kTopModulate = 4,
    kTopModulate2x = 5,
    kTopModulate4x = 6,
    kTopAdd = 7,
    kTopAddSigned = 8,
    kTopAddSigned2x = 9,
    kTopSubtract = 10,
    kTopAddSmooth = 11,
    kTopBlendDiffuseAlpha = 12,
    kTopBlendTextureAlpha = 13,
    kTopBlendFactorAlpha = 14,
    kTopBlendTextureAlphaPm = 15,
    kTopBlendCurrentAlpha = 16,
    kTopPreModulate = 17,
    kTopModulateAlphaAddColor = 18,
    kTopModulateColorAddAlpha = 19,
    kTopModulateInvAlphaAddColor = 20,
    kTopModulateInvColorAddAlpha = 21,
    kTopBumpEnvMap = 22,
    kTopBumpEnvMapLuminance = 23,
    kTopDotProduct3 = 24,
    kTopMultiplyAdd = 25,
    kTopLerp = 26,
};
// Texture stage arguments: a source and two modifier bits.
enum TextureArg : uint32_t {
    kTaDiffuse = 0,
    kTaCurrent = 1,
    kTaTexture = 2,
    kTaTFactor = 3,
    kTaSpecular = 4,
    kTaTemp = 5,
    kTaConstant = 6,
    kTaSelectMask = 0x0F,
    kTaComplement = 0x10,
    kTaAlphaReplicate = 0x20,
};
// TEXCOORDINDEX: the coordinate set in the low bits, a generation mode in the high ones.
enum TexCoordIndexBits : uint32_t {
    kTciPassThru = 0,
    kTciCameraSpaceNormal = 0x10000,
    kTciCameraSpacePosition = 0x20000,
    kTciCameraSpaceReflection = 0x30000,
    kTciSphereMap = 0x40000,
};
// TEXTURETRANSFORMFLAGS: a coordinate count 0..4 and the projected bit.
enum TextureTransformFlags : uint32_t { kTtffDisable = 0, kTtffProjected = 0x100 };

// ---- transforms, lights, material ----------------------------------------------------------------

enum TransformState : int32_t {
    kTransformView = 2,
    kTransformProjection = 3,
    kTransformTexture0 = 16,  // .. kTransformTexture0 + 7
    kTransformWorld = 256,
};

enum LightType : int32_t { kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3 };

struct ColorValue {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// One fixed-function light. Direction is where the light shines.
struct DeviceLight {
    int32_t type = kLightPoint;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    Vector3 position;
    Vector3 direction;
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;  // inner cone angle, radians
    float phi = 0.0f;    // outer cone angle, radians
};
constexpr int32_t kMaxDeviceLights = 8;

struct DeviceMaterial {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0.0f;
};

constexpr int32_t kMaxClipPlanes = 6;

// ---- device capabilities -------------------------------------------------------------------------

struct DeviceCaps {
    // Shader models as major x 10 + minor (30 for 3.0).
    int32_t vertexShaderLevel = 0;
    int32_t pixelShaderLevel = 0;
    // The profiles shaders are compiled for by default ("vs_2_0", "ps_2_0").
    std::string vertexProfile;
    std::string pixelProfile;
    int32_t vertexShaderConstantRegisters = 0;
    int32_t pixelShaderConstantRegisters = 0;
    int32_t maxTextureBlendStages = 0;
    int32_t maxSimultaneousTextures = 0;
    int32_t maxTextureSize = 0;
    // The pipeline can switch colour writes off (a blend of Zero, One may be turned into that).
    bool colorWriteEnable = false;
    bool separateAlphaBlend = false;
    bool twoSidedStencil = false;
    bool instancing = false;
    bool blockCompression = false;  // DXT textures
    bool cubeMipMaps = false;
    bool hardwareVertexProcessing = false;
    float maxAnisotropy = 1.0f;
};

// ---- GPU shader stages ---------------------------------------------------------------------------

// Where a stage's constant reads its value: a run of registers, or a sampler.
struct ConstantRegisterRange {
    std::string name;           // the HLSL name ("WorldViewProj", "Light.Colour")
    int32_t registerIndex = 0;  // first register; for a sampler, its number sN
    int32_t registerCount = 0;  // registers of four floats; 1 for a sampler
    bool sampler = false;
    // The sampler's type (2D, cube, volume); only for samplers.
    platform::SamplerType samplerType = platform::SamplerType::Sampler2D;
};

// A vertex or pixel stage made from compiled HLSL (or generated GLSL with its reflection). It holds
// no GL object: the device links the stages in use into programs and keeps them.
class GpuShaderStage {
public:
    // The stage of the compiled code. Its constant table starts with the default layout.
    explicit GpuShaderStage(platform::CompiledShader compiled);
    // Tells the device that made it, so that its programs go too.
    ~GpuShaderStage();
    GpuShaderStage(const GpuShaderStage&) = delete;
    GpuShaderStage& operator=(const GpuShaderStage&) = delete;

    platform::ShaderStage GetStage() const { return compiled_.stage; }
    bool IsVertex() const { return compiled_.stage == platform::ShaderStage::Vertex; }
    const platform::CompiledShader& GetCompiled() const { return compiled_; }
    // A number no other stage of the process has.
    uint64_t GetId() const { return id_; }

    // The constant table: every constant of the reflection with its registers, then the samplers.
    const std::vector<ConstantRegisterRange>& GetConstantTable() const { return table_; }
    // Replaces the registers of the constants named in the table (names not in the reflection are
    // ignored with a log line; constants left out keep no registers and are not uploaded).
    void SetConstantTable(std::vector<ConstantRegisterRange> table);
    // Bumped by every SetConstantTable (programs upload everything again).
    uint32_t GetTableVersion() const { return tableVersion_; }
    // The default layout: each value constant gets RegisterCount() registers, packed in reflection
    // order from register 0; each sampler its own number.
    static std::vector<ConstantRegisterRange> DefaultConstantTable(const platform::ShaderReflection& r);

    // Set by the device that made the stage.
    void SetOwner(DeviceState* owner) { owner_ = owner; }
    DeviceState* GetOwner() const { return owner_; }

private:
    platform::CompiledShader compiled_;
    std::vector<ConstantRegisterRange> table_;
    uint64_t id_;
    uint32_t tableVersion_ = 0;
    DeviceState* owner_ = nullptr;
};

// ---- fixed-function stages -----------------------------------------------------------------------
//
// A draw without a vertex stage or without a pixel stage uses generated stages. The device builds a
// key from its cached fixed-function states and the bound vertex format, asks the registered
// provider for the stage of that key once, and keeps it. The generated code reads its values
// through constants of these names, which the device sets on every draw when the stage declares
// them (matrices are engine matrices, used as mul(v, M)):
//
//   vertex: float4x4 zr_World, zr_View, zr_Proj, zr_WorldView, zr_WorldViewProj;
//           float4x4 zr_TexTransform[8];
//           float4 zr_MaterialDiffuse, zr_MaterialAmbient, zr_MaterialSpecular, zr_MaterialEmissive;
//           float zr_MaterialPower; float4 zr_Ambient (AMBIENT unpacked);
//           float4 zr_LightDiffuse[8], zr_LightSpecular[8], zr_LightAmbient[8];
//           float4 zr_LightPosition[8] (xyz, range), zr_LightDirection[8] (xyz, falloff);
//           float4 zr_LightAttenuation[8] (a0, a1, a2, 0), zr_LightSpot[8] (cos(theta/2), cos(phi/2));
//           float4 zr_Viewport (left, top, width, height in pixels: for pre-transformed positions);
//   pixel:  float4 zr_TextureFactor (TEXTUREFACTOR unpacked); samplers s0..s7 for stages 0..7.

struct FixedFunctionVertexKey {
    uint8_t positionT = 0;  // the format has pre-transformed positions
    uint8_t hasNormal = 0;
    uint8_t hasColor0 = 0;
    uint8_t hasColor1 = 0;
    uint8_t texCoordSize[8] = {};  // components of TEXCOORD0..7 in the format (0: absent)
    uint8_t lighting = 0;
    uint8_t specularEnable = 0;
    uint8_t colorVertex = 0;
    uint8_t normalizeNormals = 0;
    uint8_t localViewer = 0;
    uint8_t diffuseSource = 0;
    uint8_t specularSource = 0;
    uint8_t ambientSource = 0;
    uint8_t emissiveSource = 0;
    uint8_t lightType[kMaxDeviceLights] = {};  // 0: off, else the light's type
    uint8_t pad[3] = {};
    uint32_t texCoordIndex[kTextureStageCount] = {};
    uint32_t textureTransformFlags[kTextureStageCount] = {};
};

struct FixedFunctionStageKey {
    uint32_t colorOp = 0, colorArg0 = 0, colorArg1 = 0, colorArg2 = 0;
    uint32_t alphaOp = 0, alphaArg0 = 0, alphaArg1 = 0, alphaArg2 = 0;
    uint32_t resultArg = 0;
    uint8_t textureType = 0;  // 0 none, 1 2D, 2 cube, 3 volume
    uint8_t projected = 0;    // TEXTURETRANSFORMFLAGS has the projected bit
    uint8_t pad[2] = {};
};

struct FixedFunctionPixelKey {
    FixedFunctionStageKey stages[kTextureStageCount];
    uint8_t specularEnable = 0;
    uint8_t pad[3] = {};
};

// Generates fixed-function stages. Registered by the materials library at start-up.
class FixedFunctionProvider {
public:
    virtual ~FixedFunctionProvider() = default;
    // Fill *out with a compiled (or generated) stage for the key; false when there is none.
    virtual bool MakeVertexStage(const FixedFunctionVertexKey& key, platform::CompiledShader* out) = 0;
    virtual bool MakePixelStage(const FixedFunctionPixelKey& key, platform::CompiledShader* out) = 0;
};

// The provider every device asks (null: none; draws without stages then draw nothing). Not owned.
void SetFixedFunctionProvider(FixedFunctionProvider* provider);
FixedFunctionProvider* GetFixedFunctionProvider();

// ---- the state interface -------------------------------------------------------------------------

class DeviceState {
public:
    virtual ~DeviceState() = default;

protected:
    bool backdrop_ = false;

public:

    // Whether the device can draw now (created and not lost).
    virtual bool IsOperational() const = 0;

    // Draws so far that blended into the watched colour target while they wrote depth: what such a
    // draw leaves depends on the colour under it where it is nearest. A device that draws counts
    // them; WatchColourTarget watches the colour target current now (none before the first call).
    uint64_t blendedDepthWrites = 0;
    // Draws and clears so far that wrote colour or depth into the watched target, the backdrop's
    // draws aside: a caller that counts them before and after a stretch of the frame learns
    // whether anything but the backdrop was drawn there.
    uint64_t watchedWrites = 0;
    virtual void WatchColourTarget() {}
    // While on, draws are the backdrop's (the sky: what lies behind all the frame draws): the
    // watch does not count them. The renderer of the backdrop turns it on around its draws.
    void SetBackdrop(bool on) { backdrop_ = on; }
    // Whether the current stages and states can draw (a check made before a pass is accepted).
    virtual bool ValidateDevice() = 0;
    virtual const DeviceCaps& GetCaps() const = 0;

    // ---- state caches ----
    virtual void SetRenderStateCached(int32_t state, uint32_t value) = 0;
    // The cached value (0xFDFDFDFD when nothing was set since the last reset).
    virtual uint32_t GetRenderState(int32_t state) const = 0;
    virtual void SetSamplerStateCached(int32_t sampler, int32_t type, uint32_t value) = 0;
    virtual uint32_t GetSamplerState(int32_t sampler, int32_t type) const = 0;
    virtual void SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value) = 0;
    virtual uint32_t GetTextureStageState(int32_t stage, int32_t type) const = 0;
    // Kept for the shader objects; no effect on this device.
    virtual void SetSoftwareVertexProcessing(bool on) = 0;
    // Moves the bound buffers to software processing; nothing to do on this device.
    virtual void ConvertBoundBuffersToSoftware() = 0;
    // Binds a texture (its GetCurrent) to a stage and sends its sampler settings; null unbinds.
    virtual void SetTexture(int32_t stage, Texture* texture) = 0;
    virtual Texture* GetTexture(int32_t stage) const = 0;
    virtual void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;

    // ---- fixed-function values ----
    virtual void SetTransform(int32_t transform, const Matrix4& matrix) = 0;
    virtual const Matrix4& GetTransform(int32_t transform) const = 0;
    virtual void SetLight(int32_t index, const DeviceLight& light) = 0;
    virtual void LightEnable(int32_t index, bool enable) = 0;
    virtual bool IsLightEnabled(int32_t index) const = 0;
    virtual void SetMaterial(const DeviceMaterial& material) = 0;
    // A plane (a, b, c, d) in clip space when a vertex stage is in use, else in world space.
    virtual void SetClipPlane(int32_t index, const float plane[4]) = 0;

    // ---- shader constants ----
    // Copies the parameter's value into the shadow registers first .. first + count - 1 (at most
    // count x 16 bytes), unless those registers already hold this parameter with the same value
    // hash, and widens the dirty range.
    virtual void SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param) = 0;
    virtual void SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param) = 0;
    // Direct writes of float registers (the device's own users; also widen the dirty range).
    virtual void SetVertexShaderConstantF(int32_t first, const float* data, int32_t count) = 0;
    virtual void SetPixelShaderConstantF(int32_t first, const float* data, int32_t count) = 0;
    // Makes the dirty ranges current for the following draws.
    virtual void FlushShaderConstants() = 0;

    // ---- stages ----
    // A stage from compiled code; null (with *error) when the code did not compile.
    virtual std::unique_ptr<GpuShaderStage> CreateShaderStage(const platform::CompiledShader& compiled,
                                                              std::string* error = nullptr) = 0;
    // The stages of the following draws; null means the fixed-function stage.
    virtual void SetVertexStage(GpuShaderStage* stage) = 0;
    virtual void SetPixelStage(GpuShaderStage* stage) = 0;
    virtual GpuShaderStage* GetVertexStage() const = 0;
    virtual GpuShaderStage* GetPixelStage() const = 0;
    // Called by a stage's destructor.
    virtual void ForgetShaderStage(GpuShaderStage* stage) = 0;
};

}  // namespace zr
