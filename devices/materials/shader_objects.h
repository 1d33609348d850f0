// Vertex and pixel shader objects: what a fragment of a shader definition draws with.
//
// A shader object applies itself before a draw with a parameter holder (ShaderParams): it makes
// its stage current on the device and copies the values of the parameters its constants are named
// after into the device's constant registers, and binds the textures of its samplers. Objects are
// made and shared by the shader factory (shader_factory.h): compiled HLSL, or the fixed-function
// files (legacy_shaders.h).
//
// Binding caches: the caller keeps one list of slots per object it applies (the shader objects of
// material_shader.h keep one per fragment and stage), one slot per constant: null (not looked up
// yet), the missing marker (looked up, no holder has it) or the parameter found. The owner of a
// cache empties it when the holder changes, because the slots point into the old holder.
//
// Constant registers. Each compiled stage gets a constant table that places its constants in the
// registers of four floats, the way the engine has always addressed them:
// - value constants in declaration order (the order of the compiler's reflection), packed from
//   register 0, each taking RegisterCount() registers (a float4x4 takes four, an array all its
//   elements);
// - a structure is one constant named after the structure that spans its members' registers (the
//   reflection lists the members one by one, "Light.Colour", and they are kept together);
// - an array of N elements named L is bound element by element under the names L (or L[0]), L[1],
//   ..., L[N-1], each element to its own registers, so a holder can set one element ("WorldArray[1]");
// - samplers keep their register sN and bind the texture of the parameter of their name to
//   stage N (pixel stage) or to vertex sampler N (vertex stage).
// Values reach the device through SetVertexShaderConstants / SetPixelShaderConstants (which skip a
// parameter whose registers already hold its value) and one FlushShaderConstants per fragment.
// Registers are shared by every shader, as on the hardware the data was written for: a register
// keeps its value until some shader writes it again, so a value set once stays set across shader
// switches.
//
// Matrices: a matrix parameter holds its 16 floats in shader-constant order (the transpose of the
// engine's row-vector matrix, as the mesh and world code set them); with HLSL's default
// column_major packing register j is column j of the HLSL matrix, so the floats go in unchanged
// and mul(v, M) works as written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/strings.h"
#include "devices/video/device_state.h"
#include "devices/video/shader_params.h"

namespace zr {

class VideoDevice;

using ShaderDefineList = std::vector<std::pair<WString, WString>>;

// A caller's list of resolved parameters, one slot per constant of the object it is used with.
using BindingCache = std::vector<ShaderParam*>;
// The marker of a slot whose parameter was looked up and not found.
ShaderParam* MissingParamMarker();
// Grows a cache to n slots (new slots not looked up); never shrinks it.
void GrowBindingCache(BindingCache& cache, size_t n);

// Constant types, as the engine's constant tables number them.
enum ConstantTypeCode : int32_t {
    kConstantBool = 1,
    kConstantInt = 2,
    kConstantFloat = 3,
    kConstantSampler = 10,  // a sampler of no particular kind: treated as a value
    kConstantSampler1D = 11,
    kConstantSampler2D = 12,
    kConstantSampler3D = 13,
    kConstantSamplerCube = 14,
};
inline bool IsSamplerType(int32_t type) {
    return type >= kConstantSampler1D && type <= kConstantSamplerCube;
}

// One bound constant: the parameter it reads and where its value goes.
struct ShaderConstantRecord {
    int32_t paramId = -1;
    int32_t registerIndex = 0;  // first register; for a sampler its number sN
    int32_t registerCount = 0;
    int32_t type = kConstantFloat;
};

// Places the reflected constants of a stage in registers (see above). Fills the device's constant
// table and the records the object binds by. *registersUsed gets the number of value registers.
void AssignConstantRegisters(const platform::ShaderReflection& reflection,
                             std::vector<ConstantRegisterRange>* table,
                             std::vector<ShaderConstantRecord>* records, int32_t* registersUsed);

// ---- the two interfaces --------------------------------------------------------------------------

class VertexShader {
public:
    VertexShader(WStringView name, ShaderDefineList defines) : name_(name), defines_(std::move(defines)) {}
    virtual ~VertexShader() = default;
    VertexShader(const VertexShader&) = delete;
    VertexShader& operator=(const VertexShader&) = delete;

    // Makes the stage current and loads its constants from the parameters (may be null).
    virtual void Apply(ShaderParams* params, BindingCache& cache) = 0;
    virtual void Print() {}

    const WString& GetName() const { return name_; }
    const ShaderDefineList& GetDefines() const { return defines_; }
    // Kept by the factory.
    int32_t refCount = 0;

protected:
    WString name_;
    ShaderDefineList defines_;
};

class PixelShader {
public:
    PixelShader(WStringView name, ShaderDefineList defines) : name_(name), defines_(std::move(defines)) {}
    virtual ~PixelShader() = default;
    PixelShader(const PixelShader&) = delete;
    PixelShader& operator=(const PixelShader&) = delete;

    virtual void Apply(ShaderParams* params, BindingCache& cache) = 0;
    // Asks the textures it would bind to be made ready.
    virtual void Preload(ShaderParams* params, BindingCache& cache) = 0;
    virtual void Print(ShaderParams* params, BindingCache& cache) {}

    const WString& GetName() const { return name_; }
    const ShaderDefineList& GetDefines() const { return defines_; }
    int32_t refCount = 0;

protected:
    WString name_;
    ShaderDefineList defines_;
};

// ---- compiled HLSL -------------------------------------------------------------------------------

// What the compiled objects share: the device stage and the bound constants.
class CompiledStage {
public:
    CompiledStage(DeviceState& state, std::unique_ptr<GpuShaderStage> stage,
                  std::vector<ShaderConstantRecord> records)
        : state_(state), stage_(std::move(stage)), records_(std::move(records)) {}

    GpuShaderStage* Stage() const { return stage_.get(); }
    DeviceState& State() const { return state_; }
    const std::vector<ShaderConstantRecord>& Records() const { return records_; }

    // The parameter of slot i, looked up in the holder and its parents the first time. Null when none
    // has it: the miss is logged with `missingFormat` (at the detail level, or always; null: not
    // logged), and with `remember` kept in the slot so that it is neither looked up nor logged again.
    ShaderParam* Resolve(ShaderParams* params, BindingCache& cache, size_t i, bool remember,
                         const char* missingFormat, bool detailLevel);

private:
    DeviceState& state_;
    std::unique_ptr<GpuShaderStage> stage_;
    std::vector<ShaderConstantRecord> records_;
};

class CompiledVertexShader : public VertexShader {
public:
    CompiledVertexShader(DeviceState& state, WStringView name, ShaderDefineList defines,
                         std::unique_ptr<GpuShaderStage> stage, std::vector<ShaderConstantRecord> records);
    void Apply(ShaderParams* params, BindingCache& cache) override;
    void Print() override;

    GpuShaderStage* GetStage() const { return stage_.Stage(); }
    const std::vector<ShaderConstantRecord>& GetRecords() const { return stage_.Records(); }

private:
    CompiledStage stage_;
};

class CompiledPixelShader : public PixelShader {
public:
    CompiledPixelShader(DeviceState& state, WStringView name, ShaderDefineList defines,
                        std::unique_ptr<GpuShaderStage> stage, std::vector<ShaderConstantRecord> records);
    void Apply(ShaderParams* params, BindingCache& cache) override;
    void Preload(ShaderParams* params, BindingCache& cache) override;
    void Print(ShaderParams* params, BindingCache& cache) override;

    GpuShaderStage* GetStage() const { return stage_.Stage(); }
    const std::vector<ShaderConstantRecord>& GetRecords() const { return stage_.Records(); }

private:
    CompiledStage stage_;
};

}  // namespace zr
