// A GL program made of a compiled vertex and pixel stage, and the upload of constants by name.
//
// Constant data is given in register order, four floats per register, as a D3D9-style constant
// file holds it (ShaderConstant::registersPerElement registers per element):
// - scalars and vectors: the first `columns` floats of the register;
// - int constants: the floats rounded to the nearest whole number; bool constants: non-zero is true;
// - column_major matrices (HLSL's default): register j is column j of the HLSL matrix. The engine
//   stores matrix parameters transposed ("shader-constant order"), so its 16 floats go in as they
//   are; they reach GL through glUniformMatrix with transpose = GL_TRUE;
// - row_major matrices: register i is row i, uploaded with transpose = GL_FALSE.
// SetMatrix takes the HLSL matrix itself, row by row (an engine Matrix4 as it is, for a shader
// that computes mul(v, M)).
//
// GL 3.3 sets uniforms on the program in use: call Use() before the Set functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gl/gl_objects.h"
#include "platform/shader/hlsl_compiler.h"

namespace zr::platform {

// Linked programs kept by the GL driver's binary format (a cache): asked before the stages are
// compiled, and given every program linked from source.
class ProgramBinaryStore {
public:
    virtual ~ProgramBinaryStore() = default;
    virtual bool Load(const std::string& vertexGlsl, const std::string& pixelGlsl, uint32_t* format,
                      std::vector<uint8_t>* binary) = 0;
    virtual void Save(const std::string& vertexGlsl, const std::string& pixelGlsl, uint32_t format,
                      const std::vector<uint8_t>& binary) = 0;
};

class ShaderProgram {
public:
    ShaderProgram() = default;
    ShaderProgram(ShaderProgram&&) noexcept = default;
    ShaderProgram& operator=(ShaderProgram&&) noexcept = default;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Compiles both GLSL stages (bridging varyings, see MatchPixelToVertex), links them, binds
    // every sampler to its texture unit and finds every constant's uniform locations. False with
    // *error (the driver's messages) on failure. Leaves the new program in use. With a store, a
    // binary it has for the same two stages is used instead of compiling them; a binary the driver
    // refuses is passed over, and the program linked from source is given to the store.
    bool Link(const CompiledShader& vertex, const CompiledShader& pixel, std::string* error = nullptr,
              ProgramBinaryStore* store = nullptr);
    void Destroy();

    bool IsLinked() const { return static_cast<bool>(program_); }
    GLuint Handle() const { return program_.Get(); }
    void Use() const { glUseProgram(program_.Get()); }

    // The index of a constant of a stage by its HLSL name, or -1.
    int FindConstant(ShaderStage stage, std::string_view name) const;
    const ShaderConstant& Constant(ShaderStage stage, int index) const { return Bound(stage)[index].info; }
    int ConstantCount(ShaderStage stage) const { return static_cast<int>(Bound(stage).size()); }
    // False when GL dropped the constant (the code does not use it): setting it does nothing.
    bool IsConstantActive(ShaderStage stage, int index) const;

    // Uploads element firstElement and the following ones from register-ordered data (see above),
    // as many whole elements as registerCount registers hold and the constant has.
    void SetConstantRegisters(ShaderStage stage, int index, const float* registers, int registerCount,
                              int firstElement = 0) const;
    // One element of a float, int or bool constant from `count` values (at most `columns`).
    void SetFloats(ShaderStage stage, int index, int element, const float* values, int count) const;
    // One element of a matrix constant from the HLSL matrix written row by row (rows x columns).
    void SetMatrix(ShaderStage stage, int index, int element, const float* rowMajorValues) const;

    // The vertex stage's position fix-up: gl_Position.xy * (scaleX, scaleY) + (offsetX, offsetY) * w.
    void SetPositionFixup(float scaleX, float scaleY, float offsetX, float offsetY) const;

    const std::vector<ShaderSampler>& Samplers(ShaderStage stage) const {
        return stage == ShaderStage::Vertex ? vertexSamplers_ : pixelSamplers_;
    }

private:
    struct BoundConstant {
        ShaderConstant info;
        std::vector<GLint> locations;  // one per element; -1 when inactive
    };
    const std::vector<BoundConstant>& Bound(ShaderStage stage) const {
        return stage == ShaderStage::Vertex ? vertex_ : pixel_;
    }
    void Upload(const BoundConstant& c, int element, const float* registers) const;

    GlProgram program_;
    std::vector<BoundConstant> vertex_;
    std::vector<BoundConstant> pixel_;
    std::vector<ShaderSampler> vertexSamplers_;
    std::vector<ShaderSampler> pixelSamplers_;
    GLint positionFixup_ = -1;
};

}  // namespace zr::platform
