/*
 * Joins a vertex and a pixel stage into one GL program and uploads constants to it. Link takes the
 * program from the binary store or builds it from source, then records the uniform locations of
 * each stage's constants in that stage's list. FindConstant gives an index into such a list, which
 * the setters take and which holds until the next Link or Destroy. The setters do nothing for an
 * index out of range or an element GL dropped, and end in UploadScalars or in the function
 * MatrixFunction picks.
 */
#include "platform/shader/gl_program.h"

#include <algorithm>
#include <cmath>

#include "platform/gl/gl_check.h"

namespace zr::platform {
namespace {

using MatrixUpload = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);

// glUniformMatrix<a>x<b>fv for a GLSL matrix of a columns and b rows.
MatrixUpload MatrixFunction(int glslColumns, int glslRows) {
    // The two sizes form a two-digit key: 4 columns and 3 rows give 43. GLSL has no matrix with a
    // side of 1, so such sizes give nullptr, which the callers take as nothing to upload.
    switch (glslColumns * 10 + glslRows) {
        case 22:
            return glUniformMatrix2fv;
        case 23:
            return glUniformMatrix2x3fv;
        case 24:
            return glUniformMatrix2x4fv;
        case 32:
            return glUniformMatrix3x2fv;
        case 33:
            return glUniformMatrix3fv;
        case 34:
            return glUniformMatrix3x4fv;
        case 42:
            return glUniformMatrix4x2fv;
        case 43:
            return glUniformMatrix4x3fv;
        case 44:
            return glUniformMatrix4fv;
        default:
            return nullptr;
    }
}

// Converts the floats to the uniform's own base type first, because GL refuses a glUniform call of
// the wrong type and leaves the old value: glUniform1fv on an int uniform sets nothing.
void UploadScalars(const ShaderConstant& c, GLint location, const float* v, int count) {
    // Also keeps the loops below inside their four-element arrays.
    if (count <= 0 || count > 4) return;
    if (c.type == ConstantType::Float) {
        switch (count) {
            case 1:
                glUniform1fv(location, 1, v);
                break;
            case 2:
                glUniform2fv(location, 1, v);
                break;
            case 3:
                glUniform3fv(location, 1, v);
                break;
            default:
                glUniform4fv(location, 1, v);
                break;
        }
        return;
    }
    if (c.type == ConstantType::Int) {
        // lround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        GLint i[4];
        for (int k = 0; k < count; ++k)
            i[k] = static_cast<GLint>(std::lround(v[k]));
        switch (count) {
            case 1:
                glUniform1iv(location, 1, i);
                break;
            case 2:
                glUniform2iv(location, 1, i);
                break;
            case 3:
                glUniform3iv(location, 1, i);
                break;
            default:
                glUniform4iv(location, 1, i);
                break;
        }
        return;
    }
    // What is left is Bool, the type the GLSL backend gives to 32-bit unsigned members, so the
    // values go up as unsigned integers.
    GLuint b[4];
    for (int k = 0; k < count; ++k)
        b[k] = v[k] != 0.0f ? 1u : 0u;
    switch (count) {
        case 1:
            glUniform1uiv(location, 1, b);
            break;
        case 2:
            glUniform2uiv(location, 1, b);
            break;
        case 3:
            glUniform3uiv(location, 1, b);
            break;
        default:
            glUniform4uiv(location, 1, b);
            break;
    }
}

}  // namespace

bool ShaderProgram::Link(const CompiledShader& vertex, const CompiledShader& pixel, std::string* error,
                         ProgramBinaryStore* store) {
    // The old program goes first, so a failed Link leaves the object unlinked and not with its
    // previous program.
    Destroy();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        Destroy();
        return false;
    };
    if (!vertex.ok || vertex.stage != ShaderStage::Vertex) return fail("no compiled vertex stage");
    if (!pixel.ok || pixel.stage != ShaderStage::Pixel) return fail("no compiled pixel stage");
    // Bridging can make the pixel text differ from pixel.glsl. The bridged text is what gets
    // compiled and, with the vertex text, what the store is asked for and given.
    std::string pixelGlsl, why;
    if (!MatchPixelToVertex(vertex, pixel, &pixelGlsl, &why)) return fail(why);

    uint32_t format = 0;
    std::vector<uint8_t> binary;
    if (store && store->Load(vertex.glsl, pixelGlsl, &format, &binary) && !binary.empty()) {
        program_ = GlProgram::Create();
        glProgramBinary(program_.Get(), format, binary.data(), static_cast<GLsizei>(binary.size()));
        GLint linked = GL_FALSE;
        glGetProgramiv(program_.Get(), GL_LINK_STATUS, &linked);
        if (!linked) program_.Reset();  // another driver's, or damaged: built from source below
        // A refused binary can raise a GL error; left pending, it would make the check after
        // glGetProgramBinary below discard a good result.
        ClearGlErrors();
    }
    const bool fromStore = static_cast<bool>(program_);
    if (!fromStore) {
        GlShader vs = CompileGlslShader(GL_VERTEX_SHADER, vertex.glsl, &why);
        if (!vs) return fail("vertex stage: " + why);
        GlShader fs = CompileGlslShader(GL_FRAGMENT_SHADER, pixelGlsl, &why);
        if (!fs) return fail("pixel stage: " + why);
        program_ = LinkGlslProgram({vs.Get(), fs.Get()}, {}, &why);
        if (!program_) return fail("link: " + why);
        // Stays 0 without a store, so the block that calls store->Save is entered only with one.
        GLint length = 0;
        if (store) glGetProgramiv(program_.Get(), GL_PROGRAM_BINARY_LENGTH, &length);
        if (length > 0) {
            binary.resize(static_cast<size_t>(length));
            GLsizei written = 0;
            GLenum binaryFormat = 0;
            glGetProgramBinary(program_.Get(), length, &written, &binaryFormat, binary.data());
            if (ClearGlErrors() == 0 && written > 0) {
                // The driver may write fewer bytes than it announced, and only those written are
                // kept.
                binary.resize(static_cast<size_t>(written));
                store->Save(vertex.glsl, pixelGlsl, binaryFormat, binary);
            }
        }
    }

    // The glUniform1i calls in bind act on the program in use.
    glUseProgram(program_.Get());
    auto bind = [&](const CompiledShader& stage, std::vector<BoundConstant>* out) {
        for (const ShaderConstant& c : stage.reflection.constants) {
            BoundConstant b{c, {}};
            // Each element gets an entry, -1 when GL dropped it, so that locations can be indexed
            // by the element number.
            for (int e = 0; e < c.elements; ++e)
                b.locations.push_back(glGetUniformLocation(program_.Get(), c.ElementName(e).c_str()));
            out->push_back(std::move(b));
        }
        for (const ShaderSampler& s : stage.reflection.samplers) {
            // Done for a stored binary too, since loading one puts the uniforms back to their
            // initial values. A sampler the linker removed gives -1 and is passed over.
            const GLint at = glGetUniformLocation(program_.Get(), s.glslName.c_str());
            if (at >= 0) glUniform1i(at, s.textureUnit);
        }
    };
    bind(vertex, &vertex_);
    bind(pixel, &pixel_);
    vertexSamplers_ = vertex.reflection.samplers;
    pixelSamplers_ = pixel.reflection.samplers;
    positionFixup_ = glGetUniformLocation(program_.Get(), kPositionFixupUniform);
    return true;
}

void ShaderProgram::Destroy() {
    program_.Reset();
    vertex_.clear();
    pixel_.clear();
    vertexSamplers_.clear();
    pixelSamplers_.clear();
    positionFixup_ = -1;
}

// Compares the flattened HLSL names exactly, case included: a member of a structure array is found
// as "Lights[1].Color", not as "Lights".
int ShaderProgram::FindConstant(ShaderStage stage, std::string_view name) const {
    const auto& list = Bound(stage);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].info.name == name) return static_cast<int>(i);
    return -1;
}

bool ShaderProgram::IsConstantActive(ShaderStage stage, int index) const {
    const auto& list = Bound(stage);
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    // One element with a location is enough for the whole constant to count as active.
    for (GLint l : list[static_cast<size_t>(index)].locations)
        if (l >= 0) return true;
    return false;
}

// Expects an element inside the constant and registersPerElement * 4 readable floats at registers;
// SetConstantRegisters checks both before it calls.
void ShaderProgram::Upload(const BoundConstant& b, int element, const float* registers) const {
    const GLint location = b.locations[static_cast<size_t>(element)];
    if (location < 0) return;
    const ShaderConstant& c = b.info;
    if (!c.IsMatrix()) {
        UploadScalars(c, location, registers, c.columns);
        return;
    }
    // Each register carries `width` useful floats: a column of `rows` (column_major) or a row of
    // `columns` (row_major). GLSL holds the transpose of the HLSL matrix, a mat<rows>x<columns>.
    const int width = c.rowMajor ? c.columns : c.rows;
    // GL wants the values packed without the registers' unused floats. A row_major float4x3 has 4
    // registers of 3 useful floats, so register 1 is read from registers[4] and lands at
    // packed[3]; a column_major one has 3 registers of 4 and is copied whole, 12 floats.
    float packed[16];
    for (int r = 0; r < c.registersPerElement; ++r)
        for (int k = 0; k < width; ++k)
            packed[r * width + k] = registers[r * 4 + k];
    // The HLSL rows are passed as GLSL columns: a float4x3 asks for key 43 and goes through
    // glUniformMatrix4x3fv.
    if (MatrixUpload f = MatrixFunction(c.rows, c.columns))
        f(location, 1, c.rowMajor ? GL_FALSE : GL_TRUE, packed);
}

void ShaderProgram::SetConstantRegisters(ShaderStage stage, int index, const float* registers,
                                         int registerCount, int firstElement) const {
    const auto& list = Bound(stage);
    if (!registers || index < 0 || index >= static_cast<int>(list.size())) return;
    const BoundConstant& b = list[static_cast<size_t>(index)];
    const int per = b.info.registersPerElement;
    // Stops before an element the data covers only in part: with 4 registers per element and 10
    // given, two elements use 8 and the last 2 registers are ignored. A negative firstElement
    // starts at element 0, still reading from the first register.
    for (int e = std::max(firstElement, 0), used = 0; e < b.info.elements && used + per <= registerCount;
         ++e, used += per)
        Upload(b, e, registers + used * 4);
}

void ShaderProgram::SetFloats(ShaderStage stage, int index, int element, const float* values,
                              int count) const {
    const auto& list = Bound(stage);
    if (!values || index < 0 || index >= static_cast<int>(list.size())) return;
    const BoundConstant& b = list[static_cast<size_t>(index)];
    if (b.info.IsMatrix() || element < 0 || element >= b.info.elements) return;
    const GLint location = b.locations[static_cast<size_t>(element)];
    if (location >= 0) UploadScalars(b.info, location, values, std::min(count, b.info.columns));
}

void ShaderProgram::SetMatrix(ShaderStage stage, int index, int element, const float* rowMajorValues) const {
    const auto& list = Bound(stage);
    // The values are packed, 12 floats for a float4x3, with no padding to whole registers. The
    // constant's rowMajor flag plays no part here, as it describes register data alone.
    if (!rowMajorValues || index < 0 || index >= static_cast<int>(list.size())) return;
    const BoundConstant& b = list[static_cast<size_t>(index)];
    if (!b.info.IsMatrix() || element < 0 || element >= b.info.elements) return;
    const GLint location = b.locations[static_cast<size_t>(element)];
    // The GLSL matrix is the transpose of the HLSL one, so HLSL rows are GLSL columns: GL reads
    // the rows as columns without a transpose.
    if (location >= 0)
        if (MatrixUpload f = MatrixFunction(b.info.rows, b.info.columns))
            f(location, 1, GL_FALSE, rowMajorValues);
}

void ShaderProgram::SetPositionFixup(float scaleX, float scaleY, float offsetX, float offsetY) const {
    // The uniform starts as (1, 1, 0, 0), which changes nothing, and the value belongs to this
    // program: after a new Link it has to be set again.
    if (positionFixup_ >= 0) glUniform4f(positionFixup_, scaleX, scaleY, offsetX, offsetY);
}

}  // namespace zr::platform
