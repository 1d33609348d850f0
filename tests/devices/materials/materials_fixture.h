// Fixtures of the materials tests: a recording device (no GL) and a data folder of shader files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "core/math/matrix.h"
#include "devices/materials/material_shader.h"
#include "devices/materials/materials.h"
#include "devices/video/device_state.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "tests/support/test_support.h"

namespace zr::test {

// A device that records what the materials send it. Stages are made from the compiled code without
// any GL.
class RecordingDevice : public VideoDevice, public DeviceState {
public:
    // One call that sets a range of constants. The parameter is neither copied nor owned, so the
    // entry is usable only while its holder lives.
    struct ConstantWrite {
        int32_t first;
        int32_t count;
        ShaderParam* param;
    };

    // Describes a device with full shader support, so that tests do not fail for want of a
    // capability. caps is public, and a test can lower single values.
    RecordingDevice() {
        caps.vertexShaderLevel = 30;
        caps.pixelShaderLevel = 30;
        caps.vertexProfile = "vs_2_0";
        caps.pixelProfile = "ps_2_0";
        caps.vertexShaderConstantRegisters = 256;
        caps.pixelShaderConstantRegisters = 224;
        caps.maxTextureBlendStages = 8;
        caps.maxSimultaneousTextures = 8;
        caps.colorWriteEnable = true;
        caps.hardwareVertexProcessing = true;
    }

    // ---- VideoDevice ----
    bool Reset(WindowBase*, int32_t, int32_t, int32_t, std::vector<Texture*>*) override { return true; }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
    DeviceState* GetState() override { return this; }
    // What a device reset tells its listeners.
    void SimulateReset() {
        // Lost comes before reset, and listeners are told of both. The records are left alone, so
        // counters go on: a material sent once before and once after gives 2.
        NotifyDeviceLost();
        NotifyDeviceReset();
    }

    // ---- DeviceState ----
    bool IsOperational() const override { return operational; }
    // Calling an empty std::function would throw, so without a callback the answer is true. The
    // callback gets this device and can judge by the states recorded so far.
    bool ValidateDevice() override { return validate ? validate(*this) : true; }
    const DeviceCaps& GetCaps() const override { return caps; }
    void SetRenderStateCached(int32_t state, uint32_t value) override { renderStates[state] = value; }
    uint32_t GetRenderState(int32_t state) const override {
        auto it = renderStates.find(state);
        // A state that was never set reads as this filler instead of 0, so a test can tell
        // untouched from set to zero.
        return it == renderStates.end() ? 0xFDFDFDFDu : it->second;
    }
    void SetSamplerStateCached(int32_t, int32_t, uint32_t) override {}
    uint32_t GetSamplerState(int32_t, int32_t) const override { return 0; }
    void SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value) override {
        // The pair of stage and type is the key, so the same state on two stages does not collide.
        stageStates[{stage, type}] = value;
    }
    uint32_t GetTextureStageState(int32_t stage, int32_t type) const override {
        auto it = stageStates.find({stage, type});
        return it == stageStates.end() ? 0xFDFDFDFDu : it->second;
    }
    void SetSoftwareVertexProcessing(bool) override {}
    void ConvertBoundBuffersToSoftware() override {}
    void SetTexture(int32_t stage, Texture* texture) override {
        // Null is stored as an entry too. In the map, null means that no texture was bound on
        // purpose, and a missing entry means that the stage was never touched.
        textures[stage] = texture;
        ++textureBinds;
    }
    // Gives null for both an untouched and an emptied stage; tests that need the difference look
    // into textures directly.
    Texture* GetTexture(int32_t stage) const override {
        auto it = textures.find(stage);
        return it == textures.end() ? nullptr : it->second;
    }
    void SetScissorRect(int32_t, int32_t, int32_t, int32_t) override {}
    void SetTransform(int32_t transform, const Matrix4& matrix) override {
        transforms[transform] = matrix;
        ++transformsSent[transform];
    }
    const Matrix4& GetTransform(int32_t transform) const override {
        // The function returns a reference, so the fallback must outlive the call; a local matrix
        // would be gone.
        static const Matrix4 identity;
        auto it = transforms.find(transform);
        return it == transforms.end() ? identity : it->second;
    }
    void SetLight(int32_t index, const DeviceLight& light) override {
        lights[index] = light;
        // Counted apart from the stored light, so a test sees a repeated send even if its values
        // are the same.
        ++lightsSent[index];
    }
    void LightEnable(int32_t index, bool enable) override {
        lightEnabled[index] = enable;
        // Counts calls, not changes: enabling a light that is already on adds one as well.
        ++lightEnableCalls;
    }
    bool IsLightEnabled(int32_t index) const override {
        auto it = lightEnabled.find(index);
        return it != lightEnabled.end() && it->second;
    }
    void SetMaterial(const DeviceMaterial& m) override {
        material = m;
        ++materialsSent;
    }
    void SetClipPlane(int32_t index, const float plane[4]) override {
        // Copies the four floats, so the record does not depend on the caller's array.
        clipPlanes[index] = {plane[0], plane[1], plane[2], plane[3]};
    }
    void SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param) override {
        // Keeps the pointer and not the values, so a test that reads the parameter later sees its
        // value at that moment.
        vertexConstants.push_back({first, count, param});
    }
    void SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param) override {
        pixelConstants.push_back({first, count, param});
    }
    void SetVertexShaderConstantF(int32_t, const float*, int32_t) override {}
    void SetPixelShaderConstantF(int32_t, const float*, int32_t) override {}
    void FlushShaderConstants() override { ++flushes; }
    // Makes a stage from the compiled code without touching a graphics library. With refuseStages
    // set it returns null instead, with a short error text if the caller passed a string for it.
    std::unique_ptr<GpuShaderStage> CreateShaderStage(const platform::CompiledShader& compiled,
                                                      std::string* error) override {
        // Comes before the refusal, so refused attempts are counted too.
        ++stagesCreated;
        if (refuseStages) {
            if (error) *error = "refused";
            return nullptr;
        }
        return std::make_unique<GpuShaderStage>(compiled);
    }
    // The caller keeps ownership; only the address is remembered.
    void SetVertexStage(GpuShaderStage* stage) override { vertexStage = stage; }
    void SetPixelStage(GpuShaderStage* stage) override { pixelStage = stage; }
    GpuShaderStage* GetVertexStage() const override { return vertexStage; }
    GpuShaderStage* GetPixelStage() const override { return pixelStage; }
    void ForgetShaderStage(GpuShaderStage*) override {}

    // Forgets the calls but not the resulting state: transforms, lights, their enabled flags, the
    // material, clip planes, bound stages and stagesCreated stay. The shaders are not told, so
    // what they skip as already sent is still skipped afterwards. SimulateReset is the way to make
    // them send again.
    void ClearRecords() {
        vertexConstants.clear();
        pixelConstants.clear();
        renderStates.clear();
        stageStates.clear();
        textures.clear();
        transformsSent.clear();
        lightsSent.clear();
        lightEnableCalls = 0;
        materialsSent = 0;
        textureBinds = 0;
        flushes = 0;
    }

    DeviceCaps caps;
    bool operational = true;
    bool refuseStages = false;
    // Empty by default, which ValidateDevice takes as success.
    std::function<bool(RecordingDevice&)> validate;
    std::map<int32_t, uint32_t> renderStates;
    std::map<std::pair<int32_t, int32_t>, uint32_t> stageStates;
    std::map<int32_t, Texture*> textures;
    std::map<int32_t, Matrix4> transforms;
    // Number of sends for each transform. Reading it with [] adds a zero entry, so a test for
    // never sent uses count().
    std::map<int32_t, int> transformsSent;
    std::map<int32_t, DeviceLight> lights;
    std::map<int32_t, int> lightsSent;
    std::map<int32_t, bool> lightEnabled;
    int lightEnableCalls = 0;
    DeviceMaterial material;
    int materialsSent = 0;
    std::map<int32_t, std::vector<float>> clipPlanes;
    std::vector<ConstantWrite> vertexConstants;
    std::vector<ConstantWrite> pixelConstants;
    int textureBinds = 0;
    int flushes = 0;
    int stagesCreated = 0;
    GpuShaderStage* vertexStage = nullptr;
    GpuShaderStage* pixelStage = nullptr;
};

// A texture that only counts what is asked of it.
class StubTexture : public Texture {
public:
    explicit StubTexture(const char16_t* name = u"Stub") : Texture(kTexture2D), name_(name) {}
    int32_t GetFormat() const override { return kFormatA8R8G8B8; }
    // Only counts, so a test can check that a preload request reached the texture and how often.
    void PreLoad() override { ++preloads; }
    WString GetName() const override { return name_; }
    int preloads = 0;

private:
    WString name_;
};

// A data folder of shader files mounted as the only file system, with the engine's shader search
// folders; the materials are registered with the video layer.
class ShaderDataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The file systems, search folders and shader settings are shared by the whole process, so
        // each test first removes what another may have left.
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
        ShaderFactory().ClearFolders();
        // Without these folders a bare name such as V.ZRLS in a fragment would not lead to
        // Shaders/Legacy.
        for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(folder);
        RegisterMaterials();
        // Defines change what a shader compiles to: kPlainPixel doubles its result when DOUBLE is
        // set.
        ClearShaderDefines();
        // Tests change the level and the render style and do not restore them, and TearDown does
        // not either, so both are reset here.
        SetShaderDetailLevel(0);
        SetRenderStyle(u"Default");
    }

    // Runs before the members are destroyed, so the folder is unmounted while dir_ still exists.
    void TearDown() override {
        ShaderFactory().ClearFolders();
        Files().UnmountAll();
    }

    // Writes a file under the data folder ('/' separated).
    void Write(const std::string& name, const std::string& text) { dir_.Write(name, text); }

    // A shader made the way the device makes it.
    std::unique_ptr<MaterialShader> Make(VideoDevice& device, const char16_t* name) {
        // The cast is not checked: it relies on RegisterMaterials having run, which makes the
        // device create this type. The caller owns the result and must drop it before the device.
        return std::unique_ptr<MaterialShader>(static_cast<MaterialShader*>(device.CreateShader(name)));
    }

    // Google Test builds a new fixture object for each test, so each one starts with a folder of
    // its own.
    TempDir dir_;
};

// Simple HLSL shaders used by several tests.
inline const char* const kPlainVertex = R"(float4x4 WorldViewProj;
float4 main(float4 Pos : POSITION) : POSITION
{
    return mul(Pos, WorldViewProj);
}
)";

inline const char* const kPlainPixel = R"(float4 Tint;
float4 main() : COLOR
{
#ifdef DOUBLE
    return Tint * 2.0;
#else
    return Tint;
#endif
}
)";

// A matrix as a parameter holds it: the transpose of the engine matrix.
inline Matrix4 ShaderOrder(const Matrix4& m) {
    // Filled as a separate matrix, since swapping in place would overwrite elements that are still
    // to be read. The element at [0][3] lands at [3][0], and a second call gives the first matrix
    // back.
    Matrix4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

}  // namespace zr::test
