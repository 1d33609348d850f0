// Run-time compilation of the engine's HLSL (shader models 1.1 to 3.0, "vs_N_M" and "ps_N_M"
// profiles) to GLSL 3.30 core, with the reflection the video device needs to feed the result.
//
// Pipeline: the effect-file parts of a source (techniques, sampler_state blocks, texture and string
// variables) are blanked out, keeping every line where it was; the legacy semantics are mapped
// (POSITION to the clip position, DEPTH to the fragment depth, VPOS and VFACE through a generated
// entry point that wraps the source's own); the HLSL front end of glslang turns the text into
// SPIR-V; SPIRV-Tools checks it; SPIRV-Cross writes GLSL 3.30 without separate shader objects.
//
// What the GLSL looks like, and how the two stages meet:
// - Constants (uniform globals) of a stage live in one uniform struct, "vs_Globals" for the
//   vertex stage and "ps_Globals" for the pixel stage, so that a vertex and a pixel constant of
//   the same name never collide. Each ShaderConstant gives the GLSL name to set it by.
// - Samplers become "vs_<name>" and "ps_<name>". Their texture units come from the sampler
//   register: pixel sampler sN uses unit N; vertex sampler sN (vs_3_0 texture fetch) uses unit
//   kVertexSamplerFirstUnit + N. Samplers without a register get the free registers in the order
//   they are declared. GLSL 3.30 cannot fix units in the text: ShaderProgram (gl_program.h) sets
//   them by name after linking.
// - Varyings are named after their semantic, "v_TEXCOORD0", "v_COLOR1", so a vertex shader's
//   outputs meet the pixel shader's inputs by semantic. ShaderProgram also bridges a pixel shader
//   that reads fewer or more components than the vertex shader writes (see MatchPixelToVertex).
// - Vertex inputs get fixed attribute locations by semantic (AttributeLocation below), so that a
//   vertex format can be set up once and used with every program.
// - Pixel outputs: COLORn (and SV_Targetn) write colour attachment n; DEPTH writes the depth.
// - Vertex shaders of models 1 and 2 clamp their COLOR0 and COLOR1 outputs to 0..1, as those
//   models do; model 3 outputs are not clamped.
// - The vertex stage ends with the position fix-up: clip-space depth written by the source in
//   0..w (the engine's convention) becomes GL's -w..w (unless depthZeroToOne is false), and then
//   gl_Position.xy = gl_Position.xy * zr_PositionFixup.xy + zr_PositionFixup.zw * gl_Position.w,
//   a uniform that defaults to (1, 1, 0, 0). The device uses it to render upside down into
//   render targets (scale y -1; then flip its front-face winding too) and to shift by the
//   half-pixel that the engine's 2D code allows for (offset -1/width, +1/height).
// - VPOS is gl_FragCoord.xy - 0.5: whole pixel numbers, rows counted in GL's order from the bottom
//   of the target (from the top when rendering upside down as above). VFACE is +1 for the faces
//   GL takes as front faces (glFrontFace decides) and -1 for the others.
//
// Matrices: HLSL matrices keep their HLSL meaning (mul(v, M) with row vectors works as written). A
// constant's data is handed to ShaderProgram in register order, four floats per register, as a
// D3D9-style constant file holds it: for the default column_major packing each register is one
// column of the HLSL matrix, so the engine's "transposed" shader parameters go in unchanged. See
// gl_program.h for how that reaches glUniformMatrix (with transpose = GL_TRUE for column_major).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

enum class ShaderStage { Vertex, Pixel };

// "vs_2_0", "ps_1_4", "ps_2_a", "vs_3_0", ...
struct ShaderProfile {
    ShaderStage stage = ShaderStage::Vertex;
    int major = 0;
    int minor = 0;  // 'a' and 'b' profiles (ps_2_a, ps_2_b, vs_2_a) count as minor 1 and 2 of 2.x
};
// Accepts vs_1_1, vs_2_0, vs_2_a, vs_3_0, ps_1_1 to ps_1_4, ps_2_0, ps_2_a, ps_2_b, ps_3_0, in any
// letter case. False for anything else.
bool ParseShaderProfile(std::string_view text, ShaderProfile* profile);

// ---- vertex attribute locations ----------------------------------------------------------------
//
// | semantic             | location |     | semantic     | location |
// |----------------------|----------|     |--------------|----------|
// | POSITION0            | 0        |     | COLOR0       | 5        |
// | BLENDWEIGHT0         | 1        |     | COLOR1       | 6        |
// | BLENDINDICES0        | 2        |     | TANGENT0     | 7        |
// | NORMAL0              | 3        |     | TEXCOORD0..7 | 8..15    |
// | PSIZE0 or BINORMAL0  | 4        |
//
// POSITION, POSITIONT and SV_Position as vertex inputs all mean POSITION0; a semantic without a
// number has index 0. PSIZE and BINORMAL share location 4 (a vertex shader may read one of them,
// not both). Other inputs (a second POSITION or NORMAL, FOG, ...) have no location and make the
// compilation fail. Sixteen locations is what every GL 3.3 implementation offers.
constexpr int kAttributeLocationCount = 16;
// The location of usage `usage` ("TEXCOORD", any letter case) with usage index `index`; -1 when
// the table has none.
int AttributeLocation(std::string_view usage, int index);
// The same for a whole semantic ("TEXCOORD3", "POSITION", "COLOR").
int AttributeLocationForSemantic(std::string_view semantic);

// Texture units: pixel samplers use units 0..15; vertex samplers this one and up.
constexpr int kVertexSamplerFirstUnit = 16;
constexpr int kMaxSamplerRegisters = 16;

// The uniform that the vertex stage's position fix-up reads (see above).
constexpr const char* kPositionFixupUniform = "zr_PositionFixup";

// ---- request -----------------------------------------------------------------------------------

struct ShaderDefine {
    std::string name;
    std::string value;
};

// Resolves an #include: `name` as written, `includer` the name of the file that includes it.
// Fills *content and returns true, or returns false when there is no such file.
using ShaderIncludeFunc =
    std::function<bool(const std::string& name, const std::string& includer, std::string* content)>;

struct HlslCompileRequest {
    std::string source;      // the HLSL text
    std::string sourceName;  // how messages name the source (a path)
    std::string profile;     // "vs_2_0", "ps_2_0", ...
    std::string entryPoint = "main";
    std::vector<ShaderDefine> defines;  // in order, as #define name value
    ShaderIncludeFunc include;          // null: every #include fails
    bool depthZeroToOne = true;         // convert the vertex stage's clip depth 0..w to GL's -w..w
};

// ---- reflection --------------------------------------------------------------------------------

enum class ConstantType { Float, Int, Bool };

struct ShaderConstant {
    // The name as written in HLSL. Members of a structure constant are listed one by one as
    // "Light.Colour"; those of an array of structures as "Lights[2].Colour".
    std::string name;
    // The GLSL uniform to set ("ps_Globals.Tint"). For an array this names the whole array; use
    // ElementName for one element.
    std::string glslName;
    ConstantType type = ConstantType::Float;
    int rows = 1;           // HLSL dimensions: float -> 1x1, float3 -> 1x3, float4x3 -> 4x3
    int columns = 1;        //
    int elements = 1;       // array length; 1 for a constant that is not an array
    bool isArray = false;   // declared with [] (a one-element array too)
    bool rowMajor = false;  // declared row_major (matrices only; HLSL's default is column_major)
    // Registers of four floats one element takes in register order: 1 for scalars and vectors,
    // the number of columns of a column_major matrix, the number of rows of a row_major one.
    int registersPerElement = 1;

    bool IsMatrix() const { return rows > 1; }
    int RegisterCount() const { return registersPerElement * elements; }
    // glslName followed by "[i]" for arrays; glslName itself for i = 0 of a non-array.
    std::string ElementName(int i) const;
};

enum class SamplerType { Sampler1D, Sampler2D, Sampler3D, SamplerCube };

struct ShaderSampler {
    std::string name;      // HLSL name
    std::string glslName;  // "ps_Tex0"
    SamplerType type = SamplerType::Sampler2D;
    int registerIndex = 0;  // sN
    int textureUnit = 0;    // what ShaderProgram binds it to
};

// A vertex input.
struct ShaderAttribute {
    std::string semantic;  // normalised: upper case with its index, "TEXCOORD0", "POSITION0"
    std::string glslName;  // "a_TEXCOORD0"
    int location = -1;
    int components = 4;
};

// A vertex output or pixel input that is not a built-in.
struct ShaderVarying {
    std::string semantic;  // normalised, "TEXCOORD0"
    std::string glslName;  // "v_TEXCOORD0"
    int components = 4;
    bool integer = false;
};

struct ShaderReflection {
    std::vector<ShaderConstant> constants;
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderAttribute> attributes;  // vertex stage
    std::vector<ShaderVarying> varyings;      // vertex outputs or pixel inputs
    std::vector<int> colorOutputs;            // pixel stage: colour attachments written
    bool writesDepth = false;                 // pixel stage
    bool writesPointSize = false;             // vertex stage (PSIZE output)
    bool usesVPos = false;                    // pixel stage
    bool usesVFace = false;                   // pixel stage

    const ShaderConstant* FindConstant(std::string_view name) const;
    const ShaderSampler* FindSampler(std::string_view name) const;
    const ShaderVarying* FindVarying(std::string_view semantic) const;
};

struct CompiledShader {
    bool ok = false;
    ShaderStage stage = ShaderStage::Vertex;
    ShaderProfile profile;
    std::string glsl;  // GLSL 3.30 core text
    // Compiler messages, one per line, "name(line): error: text", with the name of the file
    // (source or include) the line belongs to. Warnings may be present also on success.
    std::string errors;
    ShaderReflection reflection;
};

// Compiles one stage. Any thread may call it (calls are serialised inside); no GL is involved.
CompiledShader CompileHlsl(const HlslCompileRequest& request);

// The pixel stage's GLSL adjusted to read exactly what the vertex stage writes: a varying that the
// pixel stage reads with fewer components than the vertex stage writes is declared with the
// vertex stage's width and swizzled; one with more is padded (missing components read 0, a
// missing fourth reads 1); one the vertex stage does not write at all reads (0, 0, 0, 1). False
// with *error when a varying cannot be bridged (integer against float).
bool MatchPixelToVertex(const CompiledShader& vertex, const CompiledShader& pixel, std::string* glsl,
                        std::string* error);

}  // namespace zr::platform
