// The state cache of the GL video device: the render, sampler and texture-stage states the engine
// set, what of them GL was given, the textures bound to the units, the fixed-function values
// (transforms, lights, material, clip planes), the scissor rectangle and the shader constants'
// register files.
//
// Its contract: a render state is kept as asked, and reaches GL only when the device knows it and
// the value is in its range (else it is counted and logged once); a valid one marks its group,
// and ApplyStateGroups sends the marked groups at the next draw. Pixel samplers go through the
// cache, vertex samplers are sent every time. Texture-stage states are only kept (the
// fixed-function stages read them). Constants are written to the shadow registers and reach the
// registers the draws read at FlushShaderConstants. ResetStateCaches puts everything back to
// what GL holds when nothing was set.
//
// A part of GLVideo, made and owned by it; its members are open to the device's other parts (the
// class is private to the device). Main thread (the GL context's) only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "devices/video/gl/gl_video.h"

namespace zr::gl {

class GLVideo::StateCache {
public:
    explicit StateCache(GLVideo& device) : device_(device) {}

    struct RegisterFile {
        int32_t count = 0;
        std::vector<float> shadow;   // what the materials wrote
        std::vector<float> current;  // what draws read (after a flush)
        std::vector<ShaderParam*> owner;
        std::vector<uint32_t> hash;
        std::vector<uint64_t> generation;  // flush number of the last change of each register
        int32_t dirtyLow = 10000000;
        int32_t dirtyHigh = -10000000;
        void Resize(int32_t n);
        void ResetRecords();
    };

    // What GL holds when nothing was set (after creation and every reset).
    void ResetStateCaches();
    void SetRenderStateCached(int32_t state, uint32_t value);
    uint32_t GetRenderState(int32_t state) const;
    void SetSamplerStateCached(int32_t sampler, int32_t type, uint32_t value);
    uint32_t GetSamplerState(int32_t sampler, int32_t type) const;
    void SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value);
    uint32_t GetTextureStageState(int32_t stage, int32_t type) const;
    void SetTexture(int32_t stage, Texture* texture);
    Texture* GetTexture(int32_t stage) const;
    void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetTransform(int32_t transform, const Matrix4& matrix);
    const Matrix4& GetTransform(int32_t transform) const;
    void SetLight(int32_t index, const DeviceLight& light);
    void LightEnable(int32_t index, bool enable);
    bool IsLightEnabled(int32_t index) const;
    void SetClipPlane(int32_t index, const float plane[4]);
    void SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param);
    void SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param);
    void SetVertexShaderConstantF(int32_t first, const float* data, int32_t count);
    void SetPixelShaderConstantF(int32_t first, const float* data, int32_t count);
    void FlushShaderConstants();

    // Sends the groups of render states changed since the last draw.
    void ApplyStateGroups();
    // The value GL was given for a render state (the default when none was valid).
    uint32_t Applied(int32_t state) const { return applied_[static_cast<size_t>(state)]; }
    // A texture, or a GL texture name, is going: no stage or unit keeps it.
    void ForgetTexture(const Texture* texture);
    void ForgetGlTexture(GLuint name);

    // ---- the cache ----
    std::vector<uint32_t> renderStates_;  // what was asked
    std::vector<uint32_t> applied_;       // what GL was given (valid values only)
    uint32_t dirtyGroups_ = kGroupAll;
    std::vector<uint32_t> samplerStates_;  // (16 + 4) samplers x kSamplerStateCount
    std::vector<uint32_t> samplerApplied_;
    std::vector<uint32_t> stageStates_;  // 8 stages x kTextureStageStateCount
    std::array<Texture*, 16> stageTextures_{};
    std::array<Texture*, kVertexSamplerCount> vertexTextures_{};
    std::array<GLuint, 32> unitBindings_{};
    std::array<GLenum, 32> unitTargets_{};
    std::array<GLuint, kPixelSamplerCount + kVertexSamplerCount> samplers_{};
    bool softwareVertexProcessing_ = false;
    int32_t scissor_[4] = {0, 0, 0, 0};

    // fixed-function values
    std::map<int32_t, Matrix4> transforms_;
    std::array<DeviceLight, kMaxDeviceLights> lights_{};
    std::array<bool, kMaxDeviceLights> lightEnabled_{};
    DeviceMaterial material_;
    std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes_{};

    // constants
    RegisterFile vertexFile_;
    RegisterFile pixelFile_;
    uint64_t flushGeneration_ = 1;

private:
    uint32_t GroupOf(int32_t state) const;
    bool IsValidStateValue(int32_t state, uint32_t value) const;
    void ApplySampler(int32_t unit, int32_t type);
    void BindTextureUnit(int32_t unit, Texture* texture);
    void CopyParameter(RegisterFile& file, int32_t first, int32_t count, ShaderParam* param);

    GLVideo& device_;
};

}  // namespace zr::gl
