// The draw submission of the GL video device (GLVideo::DrawSubmission; what it holds and its
// contract are in gl_draw_submission.h): programs, constants, fixed-function stages, vertex input,
// the draws, drawing from caller memory, the deferred clear, binding, clearing.
#include "devices/video/gl/gl_draw_submission.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/math/camera/camera.h"
#include "devices/video/gl/gl_device_resources.h"
#include "devices/video/gl/gl_occlusion_queries.h"
#include "devices/video/gl/gl_presentation.h"
#include "devices/video/gl/gl_state_cache.h"
#include "platform/gl/gl_check.h"
#include "platform/shader/shader_cache.h"

namespace zr::gl {

namespace {

// The deferred clear's fill: one colour over the triangle of the present pass.
const char* const kClearFillPixel = R"(#version 330
uniform vec4 zr_ClearColour;
out vec4 o_Colour;
void main()
{
    o_Colour = zr_ClearColour;
}
)";

// Lines and triangles from caller memory when no line shader is loaded: the fixed-function
// transforms and one colour.
const char* const kLineVertex = R"(#version 330
layout(location = 0) in vec3 a_POSITION0;
layout(location = 5) in vec4 a_COLOR0;
uniform mat4 zr_WorldViewProj;
uniform vec4 zr_PositionFixup = vec4(1.0, 1.0, 0.0, 0.0);
out vec4 v_COLOR0;
void main()
{
    gl_Position = zr_WorldViewProj * vec4(a_POSITION0, 1.0);
    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
    gl_Position.xy = gl_Position.xy * zr_PositionFixup.xy + zr_PositionFixup.zw * gl_Position.w;
    v_COLOR0 = a_COLOR0;
}
)";

// The input v_COLOR0 must keep the name and type that kLineVertex gives its output, since GL
// matches the two stages by name when the program links. The pair is built by EnsureLineProgram
// and used when DrawLineProgram has no line shader.
const char* const kLinePixel = R"(#version 330
in vec4 v_COLOR0;
layout(location = 0) out vec4 o_COLOR0;
void main()
{
    o_COLOR0 = v_COLOR0;
}
)";

// A texture stage state that holds this value counts as not set by the caller. FixedVertexStage
// and FixedPixelStage compare against it and put the default in its place (StageDefault, or 0 for
// the transform flags), so the value itself does not enter a stage key through those comparisons.
constexpr uint32_t kUnset = 0xFDFDFDFDu;

// Kinds without a case of their own are drawn as triangle fans. VerticesFor has to agree with this
// mapping, because its result is the element count given to GL with this mode.
GLenum PrimitiveMode(int32_t kind) {
    switch (kind) {
        case kPointList:
            return GL_POINTS;
        case kLineList:
            return GL_LINES;
        case kLineStrip:
            return GL_LINE_STRIP;
        case kTriangleList:
            return GL_TRIANGLES;
        case kTriangleStrip:
            return GL_TRIANGLE_STRIP;
        default:
            return GL_TRIANGLE_FAN;
    }
}

// Vertices that `primitives` primitives of a kind use.
int32_t VerticesFor(int32_t kind, int32_t primitives) {
    // Lists use separate vertices for each primitive, strips and fans share them. Four lines take
    // 8 vertices as a list and 5 as a strip; four triangles take 12 as a list and 6 as a strip or
    // fan, which is why strip and fan share the default case. The draws pass this number to GL
    // rather than the caller's count, so elements left over after the last whole primitive are not
    // drawn.
    switch (kind) {
        case kPointList:
            return primitives;
        case kLineList:
            return primitives * 2;
        case kLineStrip:
            return primitives + 1;
        case kTriangleList:
            return primitives * 3;
        default:
            return primitives + 2;
    }
}

// Maps an element's usage to the attribute location that the shader side gives the same semantic
// name, so both sides must go through platform::AttributeLocation. Transformed and plain positions
// share one location. The result is -1 for a usage without a name here, and SetupVertexInput then
// leaves the element out.
int32_t UsageLocation(uint8_t usage, uint8_t index) {
    const char* name = nullptr;
    switch (usage) {
        case kUsagePosition:
        case kUsagePositionT:
            name = "POSITION";
            break;
        case kUsageBlendWeight:
            name = "BLENDWEIGHT";
            break;
        case kUsageBlendIndices:
            name = "BLENDINDICES";
            break;
        case kUsageNormal:
            name = "NORMAL";
            break;
        case kUsagePointSize:
            name = "PSIZE";
            break;
        case kUsageTexCoord:
            name = "TEXCOORD";
            break;
        case kUsageTangent:
            name = "TANGENT";
            break;
        case kUsageBinormal:
            name = "BINORMAL";
            break;
        case kUsageColor:
            name = "COLOR";
            break;
        default:
            return -1;
    }
    return platform::AttributeLocation(name, index);
}

// The three arguments of glVertexAttribPointer that depend on the element's type. The size is a
// component count from 1 to 4, or GL_BGRA for packed colours.
struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// Returns false and leaves *f untouched for a type it does not know, so a caller must not read *f
// then. The float case relies on the four float types being numbered in a row: kDeclFloat3 gives 3
// components. For kDeclColor, GL accepts GL_BGRA as a size only together with normalised values,
// so those two settings must change together.
bool AttribFormatOf(uint8_t type, AttribFormat* f) {
    switch (type) {
        case kDeclFloat1:
        case kDeclFloat2:
        case kDeclFloat3:
        case kDeclFloat4:
            *f = {static_cast<GLint>(type - kDeclFloat1 + 1), GL_FLOAT, GL_FALSE};
            return true;
        case kDeclColor:
            *f = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
            return true;
        case kDeclUByte4:
            *f = {4, GL_UNSIGNED_BYTE, GL_FALSE};
            return true;
        case kDeclShort2:
            *f = {2, GL_SHORT, GL_FALSE};
            return true;
        case kDeclShort4:
            *f = {4, GL_SHORT, GL_FALSE};
            return true;
        case kDeclUByte4N:
            *f = {4, GL_UNSIGNED_BYTE, GL_TRUE};
            return true;
        case kDeclShort2N:
            *f = {2, GL_SHORT, GL_TRUE};
            return true;
        case kDeclShort4N:
            *f = {4, GL_SHORT, GL_TRUE};
            return true;
        case kDeclUShort2N:
            *f = {2, GL_UNSIGNED_SHORT, GL_TRUE};
            return true;
        case kDeclUShort4N:
            *f = {4, GL_UNSIGNED_SHORT, GL_TRUE};
            return true;
        case kDeclUDec3:
            *f = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
            return true;
        case kDeclDec3N:
            *f = {4, GL_INT_2_10_10_10_REV, GL_TRUE};
            return true;
        case kDeclFloat16x2:
            *f = {2, GL_HALF_FLOAT, GL_FALSE};
            return true;
        case kDeclFloat16x4:
            *f = {4, GL_HALF_FLOAT, GL_FALSE};
            return true;
        default:
            return false;
    }
}

// Renames the stage's main and appends a new one that calls it, then runs `tail`.
bool WrapMain(std::string* glsl, const std::string& declarations, const std::string& tail) {
    // The text must hold this exact spelling once and only once. With no match or a second one the
    // function returns false before changing anything, so the stage keeps its own main and does
    // without the added code. The tail runs after the old main has returned, early returns
    // included, and so sees the final outputs.
    const std::string entry = "void main()";
    const size_t at = glsl->find(entry);
    if (at == std::string::npos || glsl->find(entry, at + 1) != std::string::npos) return false;
    glsl->replace(at, entry.size(), "void zr_main_()");
    *glsl += "\n" + declarations + "void main()\n{\n    zr_main_();\n" + tail + "}\n";
    return true;
}

// The alpha test runs after the pixel stage, on the alpha it wrote to colour 0.
void AddAlphaTest(std::string* glsl) {
    // The search needs a vec4 output declared with an explicit location 0 and takes its name from
    // the match. A stage without such an output is left as it is; it then has no zr_AlphaFunc
    // uniform, its location is -1, and PrepareDraw sends no alpha test for it.
    static const std::regex output(R"(layout\s*\(\s*location\s*=\s*0\s*\)\s*out\s+vec4\s+(\w+)\s*;)");
    std::smatch m;
    if (!std::regex_search(*glsl, m, output)) return;
    const std::string out = m[1].str();
    // The alpha is rounded to a whole number from 0 to 255 before the comparison, so that it meets
    // the reference on the same scale and equality can hold. An alpha of 0.5 becomes floor(127.5 +
    // 0.5) = 128, which passes function 7 (at least) against a reference of 128 and fails function
    // 5 (greater). Function 0 skips the test; PrepareDraw sends 0 both when the test is off and
    // when it would pass everything.
    WrapMain(glsl, "uniform int zr_AlphaFunc = 0;\nuniform float zr_AlphaRef = 0.0;\n",
             "    if (zr_AlphaFunc > 1)\n"
             "    {\n"
             "        float a = floor(clamp(" +
                 out +
                 ".a, 0.0, 1.0) * 255.0 + 0.5);\n"
                 "        bool pass = true;\n"
                 "        if (zr_AlphaFunc == 1) pass = false;\n"
                 "        else if (zr_AlphaFunc == 2) pass = a < zr_AlphaRef;\n"
                 "        else if (zr_AlphaFunc == 3) pass = a == zr_AlphaRef;\n"
                 "        else if (zr_AlphaFunc == 4) pass = a <= zr_AlphaRef;\n"
                 "        else if (zr_AlphaFunc == 5) pass = a > zr_AlphaRef;\n"
                 "        else if (zr_AlphaFunc == 6) pass = a != zr_AlphaRef;\n"
                 "        else if (zr_AlphaFunc == 7) pass = a >= zr_AlphaRef;\n"
                 "        if (!pass) discard;\n"
                 "    }\n"
                 "    else if (zr_AlphaFunc == 1) discard;\n");
}

// User clip planes are given in the engine's clip space (depth 0..w, before the flip and shift).
void AddClipDistances(std::string* glsl) {
    // The added code undoes the flip and shift through zr_PositionFixup, so a vertex stage that
    // does not mention that uniform cannot be wrapped. It keeps its text and gets no clip
    // distances, and PrepareDraw then finds clipPlanes at -1.
    if (glsl->find("zr_PositionFixup") == std::string::npos) return;
    // zr_q is the position as it was before the stage's last steps: the shift is taken off and
    // then the scale, the reverse of the order in which they were applied, and z goes back from
    // GL's -w..w to 0..w. With w = 1, an engine depth of 0.25 left the stage as 2 * 0.25 - 1 =
    // -0.5, and (-0.5 + 1) * 0.5 gives 0.25 again.
    std::string tail =
        "    vec4 zr_p = gl_Position;\n"
        "    vec4 zr_q = vec4((zr_p.x - zr_PositionFixup.z * zr_p.w) / zr_PositionFixup.x,\n"
        "                     (zr_p.y - zr_PositionFixup.w * zr_p.w) / zr_PositionFixup.y,\n"
        "                     (zr_p.z + zr_p.w) * 0.5, zr_p.w);\n";
    // Planes that are off give every vertex a positive distance.
    for (int i = 0; i < kMaxClipPlanes; ++i) {
        // Each plane has one bit in zr_ClipMask: plane 2 is tested with 4. Because a plane that is
        // off writes 1.0, the program can write all its distances whatever the mask is, and
        // switching single planes needs neither another program nor another set of GL enables.
        const std::string n = std::to_string(i);
        tail += "    gl_ClipDistance[" + n + "] = (zr_ClipMask & " + std::to_string(1 << i) +
                ") != 0 ? dot(zr_q, zr_ClipPlanes[" + n + "]) : 1.0;\n";
    }
    WrapMain(
        glsl,
        "uniform vec4 zr_ClipPlanes[" + std::to_string(kMaxClipPlanes) + "];\nuniform int zr_ClipMask = 0;\n",
        tail);
}

}  // namespace

// ---- programs ------------------------------------------------------------------------------------

GLVideo::DrawSubmission::Program* GLVideo::DrawSubmission::GetProgram(GpuShaderStage* vs,
                                                                      GpuShaderStage* ps) {
    // Programs are found by the ids of their two stages, the same ids by which ForgetStage later
    // drops them. The map holds the entries through unique_ptr, so a Program pointer, such as
    // currentProgram_, stays good while other programs are added and ends only when its own entry
    // is erased.
    const auto key = std::make_pair(vs->GetId(), ps->GetId());
    auto it = programs_.find(key);
    Program* p = nullptr;
    if (it == programs_.end()) {
        auto entry = std::make_unique<Program>();
        p = entry.get();
        programs_.emplace(key, std::move(entry));
        p->vertexId = vs->GetId();
        p->pixelId = ps->GetId();
        // These are copies: the clip distances and the alpha test go into the text that is linked
        // here, while the stages keep their own text. Working on the stages' text would wrap it
        // again with the next partner, and a stage may be linked with many.
        platform::CompiledShader v = vs->GetCompiled();
        platform::CompiledShader f = ps->GetCompiled();
        AddClipDistances(&v.glsl);
        AddAlphaTest(&f.glsl);
        std::string error;
        ++device_.stats_.programLinks;
        if (!p->program.Link(v, f, &error, platform::ProgramCache())) {
            // The failed entry stays in the map, so the same pair is not linked again at each draw
            // and the warning comes once. PrepareDraw checks the flag and skips the draw. The
            // current program is forgotten because the link attempt may have changed what GL has
            // in use.
            p->failed = true;
            LogWarning("D3D9Video: the shader stages do not link: %s", WidenString(error));
            currentProgram_ = nullptr;
            return p;
        }
        const GLuint h = p->program.Handle();
        // A uniform that the linked program does not have gets location -1. PrepareDraw reads that
        // as the sign that a stage was not wrapped, or does not use the value, and leaves the
        // matching upload out.
        p->alphaFunc = glGetUniformLocation(h, "zr_AlphaFunc");
        p->alphaRef = glGetUniformLocation(h, "zr_AlphaRef");
        p->clipPlanes = glGetUniformLocation(h, "zr_ClipPlanes");
        p->clipMask = glGetUniformLocation(h, "zr_ClipMask");
        // The indices of the constants that carry fixed-function state, -1 where the program lacks
        // one. The block is kept only if at least one was found, so p->fixed being set is what
        // tells PrepareDraw to call UploadFixedFunction; programs without such constants pay
        // nothing for it.
        auto fixed = std::make_unique<FixedUniforms>();
        auto find = [&](platform::ShaderStage s, const char* name) {
            const int i = p->program.FindConstant(s, name);
            if (i >= 0) fixed->any = true;
            return i;
        };
        using platform::ShaderStage;
        fixed->world = find(ShaderStage::Vertex, "zr_World");
        fixed->view = find(ShaderStage::Vertex, "zr_View");
        fixed->proj = find(ShaderStage::Vertex, "zr_Proj");
        fixed->worldView = find(ShaderStage::Vertex, "zr_WorldView");
        fixed->worldViewProj = find(ShaderStage::Vertex, "zr_WorldViewProj");
        fixed->texTransform = find(ShaderStage::Vertex, "zr_TexTransform");
        fixed->matDiffuse = find(ShaderStage::Vertex, "zr_MaterialDiffuse");
        fixed->matAmbient = find(ShaderStage::Vertex, "zr_MaterialAmbient");
        fixed->matSpecular = find(ShaderStage::Vertex, "zr_MaterialSpecular");
        fixed->matEmissive = find(ShaderStage::Vertex, "zr_MaterialEmissive");
        fixed->matPower = find(ShaderStage::Vertex, "zr_MaterialPower");
        fixed->ambient = find(ShaderStage::Vertex, "zr_Ambient");
        fixed->lightDiffuse = find(ShaderStage::Vertex, "zr_LightDiffuse");
        fixed->lightSpecular = find(ShaderStage::Vertex, "zr_LightSpecular");
        fixed->lightAmbient = find(ShaderStage::Vertex, "zr_LightAmbient");
        fixed->lightPosition = find(ShaderStage::Vertex, "zr_LightPosition");
        fixed->lightDirection = find(ShaderStage::Vertex, "zr_LightDirection");
        fixed->lightAttenuation = find(ShaderStage::Vertex, "zr_LightAttenuation");
        fixed->lightSpot = find(ShaderStage::Vertex, "zr_LightSpot");
        fixed->viewport = find(ShaderStage::Vertex, "zr_Viewport");
        fixed->textureFactor = find(ShaderStage::Pixel, "zr_TextureFactor");
        if (fixed->any) p->fixed = std::move(fixed);
        currentProgram_ = nullptr;  // Link leaves the new program in use
    } else {
        p = it->second.get();
    }
    // A failed program has no constants to look up, so it leaves before the tables are read.
    if (p->failed) return p;
    // The constant tables: which registers feed which constant.
    if (p->uploads.empty() || p->vertexTable != vs->GetTableVersion() ||
        p->pixelTable != ps->GetTableVersion()) {
        // The list is made anew when either stage reports another table version, since an entry's
        // registers may then feed a different constant. Samplers are left out, and so are
        // constants that the link dropped or found inactive, which leaves UploadConstants with
        // only those that can take a value.
        p->uploads.clear();
        for (GpuShaderStage* stage : {vs, ps})
            for (const ConstantRegisterRange& e : stage->GetConstantTable()) {
                if (e.sampler) continue;
                const int i = p->program.FindConstant(stage->GetStage(), e.name);
                if (i < 0 || !p->program.IsConstantActive(stage->GetStage(), i)) continue;
                Upload u;
                u.stage = stage->GetStage();
                u.constant = i;
                u.registerIndex = e.registerIndex;
                u.registerCount = e.registerCount;
                p->uploads.push_back(u);
            }
        p->vertexTable = vs->GetTableVersion();
        p->pixelTable = ps->GetTableVersion();
        // The new entries have not been sent yet, so their stamps mean nothing. Clearing this flag
        // makes the next UploadConstants send every one of them whatever the register generations
        // say.
        p->uploadedOnce = false;
    }
    return p;
}

// Sends each constant whose registers changed since this program last received it. Values belong
// to the program object in GL, so the stamps are kept per program and per constant: a register
// that was set while another program was drawing is still seen as new here. PrepareDraw puts the
// program in use before this call.
void GLVideo::DrawSubmission::UploadConstants(Program& p) {
    for (Upload& u : p.uploads) {
        StateCache::RegisterFile& f = u.stage == platform::ShaderStage::Vertex ? device_.state_->vertexFile_
                                                                               : device_.state_->pixelFile_;
        // The range comes from the shader's table and is cut to the register file. In a file of
        // 256 registers, a constant at register 250 that asks for 10 gets first = 250 and count =
        // 6. One that starts beyond the end gets a count of 0 and is skipped, so no read passes
        // the end of the arrays.
        const int32_t first = std::clamp(u.registerIndex, 0, f.count);
        const int32_t count = std::clamp(u.registerCount, 0, f.count - first);
        if (count == 0) continue;
        uint64_t newest = 0;
        for (int32_t r = first; r < first + count; ++r)
            newest = std::max(newest, f.generation[static_cast<size_t>(r)]);
        // One changed register is enough to send the whole range again, as the newest generation
        // in the range decides. The stamp set below is the state cache's flushGeneration_, so the
        // registers' generations and that counter must be on one scale for this comparison to
        // hold.
        if (p.uploadedOnce && newest <= u.uploaded) continue;
        p.program.SetConstantRegisters(u.stage, u.constant, &f.current[static_cast<size_t>(first) * 4],
                                       count);
        u.uploaded = device_.state_->flushGeneration_;
        ++device_.stats_.constantUploads;
    }
    p.uploadedOnce = true;
}

// Sends the transforms, material, lights, viewport and texture factor to the constants the program
// has. Unlike UploadConstants it keeps no record of what was sent, so the values go out at each
// draw of such a program. It needs p.fixed to be set, which PrepareDraw checks.
void GLVideo::DrawSubmission::UploadFixedFunction(Program& p) {
    const FixedUniforms& u = *p.fixed;
    using platform::ShaderStage;
    const Matrix4& world = device_.state_->GetTransform(kTransformWorld);
    const Matrix4& view = device_.state_->GetTransform(kTransformView);
    const Matrix4& proj = device_.state_->GetTransform(kTransformProjection);
    // Both helpers leave out a constant whose index is -1, so most calls below need no check of
    // their own. The checks that remain save work, such as a matrix product or the unpacking of a
    // colour.
    auto matrix = [&](int index, int element, const Matrix4& m) {
        if (index >= 0) p.program.SetMatrix(ShaderStage::Vertex, index, element, &m.m[0][0]);
    };
    auto vec = [&](ShaderStage s, int index, int element, float x, float y, float z, float w) {
        if (index < 0) return;
        const float v[4] = {x, y, z, w};
        p.program.SetFloats(s, index, element, v, 4);
    };
    auto colour = [&](int index, int element, const ColorValue& c) {
        vec(ShaderStage::Vertex, index, element, c.r, c.g, c.b, c.a);
    };
    matrix(u.world, 0, world);
    matrix(u.view, 0, view);
    matrix(u.proj, 0, proj);
    // Positions are row vectors here, so the transform applied first stands on the left: world,
    // then view, then projection. Turning the order round would give the transposed convention and
    // wrong positions.
    if (u.worldView >= 0) matrix(u.worldView, 0, world * view);
    if (u.worldViewProj >= 0) matrix(u.worldViewProj, 0, world * view * proj);
    if (u.texTransform >= 0)
        for (int i = 0; i < kTextureStageCount; ++i)
            matrix(u.texTransform, i, device_.state_->GetTransform(kTransformTexture0 + i));
    colour(u.matDiffuse, 0, device_.state_->material_.diffuse);
    colour(u.matAmbient, 0, device_.state_->material_.ambient);
    colour(u.matSpecular, 0, device_.state_->material_.specular);
    colour(u.matEmissive, 0, device_.state_->material_.emissive);
    if (u.matPower >= 0)
        p.program.SetFloats(ShaderStage::Vertex, u.matPower, 0, &device_.state_->material_.power, 1);
    if (u.ambient >= 0) {
        const ColorF a = UnpackColor(device_.state_->Applied(kRsAmbient));
        vec(ShaderStage::Vertex, u.ambient, 0, a.r, a.g, a.b, a.a);
    }
    // All light slots are sent, enabled or not; which of them count is fixed in the stage through
    // the light types in its key. Scalars travel in spare components: the range in the position's
    // w and the falloff in the direction's w, so the shader text has to read them from there.
    for (int i = 0; i < kMaxDeviceLights; ++i) {
        const DeviceLight& l = device_.state_->lights_[static_cast<size_t>(i)];
        colour(u.lightDiffuse, i, l.diffuse);
        colour(u.lightSpecular, i, l.specular);
        colour(u.lightAmbient, i, l.ambient);
        vec(ShaderStage::Vertex, u.lightPosition, i, l.position.x, l.position.y, l.position.z, l.range);
        vec(ShaderStage::Vertex, u.lightDirection, i, l.direction.x, l.direction.y, l.direction.z, l.falloff);
        vec(ShaderStage::Vertex, u.lightAttenuation, i, l.attenuation0, l.attenuation1, l.attenuation2, 0.0f);
        // The cone angles are full angles, while a shader compares the angle from the axis, hence
        // the halves. A theta of 90 degrees is sent as cos(45 degrees), about 0.707. Sending
        // cosines spares the shader an inverse cosine per vertex or pixel.
        vec(ShaderStage::Vertex, u.lightSpot, i, std::cos(l.theta * 0.5f), std::cos(l.phi * 0.5f), 0.0f,
            0.0f);
    }
    vec(ShaderStage::Vertex, u.viewport, 0, device_.viewportRect_.left, device_.viewportRect_.top,
        static_cast<float>(device_.viewportWidth_), static_cast<float>(device_.viewportHeight_));
    if (u.textureFactor >= 0) {
        const ColorF t = UnpackColor(device_.state_->Applied(kRsTextureFactor));
        vec(ShaderStage::Pixel, u.textureFactor, 0, t.r, t.g, t.b, t.a);
    }
}

// ---- fixed-function stages -----------------------------------------------------------------------

namespace {

// The value a texture stage state has while the caller has not set it. Stage 0 multiplies the
// texture with the current colour and takes the texture's alpha; the stages after it are disabled.
// Each stage reads the texture coordinates of its own number, and types without a case give 0.
uint32_t StageDefault(int32_t stage, int32_t type) {
    switch (type) {
        case kTssColorOp:
            return stage == 0 ? kTopModulate : kTopDisable;
        case kTssAlphaOp:
            return stage == 0 ? kTopSelectArg1 : kTopDisable;
        case kTssColorArg1:
        case kTssAlphaArg1:
            return kTaTexture;
        case kTssColorArg2:
        case kTssAlphaArg2:
        case kTssColorArg0:
        case kTssAlphaArg0:
        case kTssResultArg:
            return kTaCurrent;
        case kTssTexCoordIndex:
            return static_cast<uint32_t>(stage);
        default:
            return 0;
    }
}

}  // namespace

// Describes the bound vertex format and the lighting states in a key and returns the stage made
// for that key. The result belongs to fixedStages_. It is null when there is no provider or when
// the stage could not be made, and PrepareDraw then skips the draw.
GpuShaderStage* GLVideo::DrawSubmission::FixedVertexStage() {
    FixedFunctionProvider* provider = GetFixedFunctionProvider();
    if (!provider) {
        if (!warnedNoProvider_) {
            warnedNoProvider_ = true;
            LogWarning("D3D9Video: nothing makes fixed-function stages; such draws are skipped");
        }
        return nullptr;
    }
    FixedFunctionVertexKey key;
    if (vertexFormat_)
        for (const VertexElement& e : vertexFormat_->GetElements()) {
            const int32_t size = VertexDeclTypeSize(e.type);
            switch (e.usage) {
                case kUsagePositionT:
                    key.positionT = 1;
                    break;
                case kUsageNormal:
                    key.hasNormal = 1;
                    break;
                case kUsageColor:
                    if (e.usageIndex == 0) key.hasColor0 = 1;
                    if (e.usageIndex == 1) key.hasColor1 = 1;
                    break;
                case kUsageTexCoord:
                    if (e.usageIndex < 8)
                        key.texCoordSize[e.usageIndex] =
                            static_cast<uint8_t>(e.type <= kDeclFloat4 ? e.type - kDeclFloat1 + 1 : size / 4);
                    break;
                default:
                    break;
            }
        }
    // Vertices that come already transformed are not lit, whatever the lighting state says. This
    // has to follow the loop above, because positionT is known only once all elements of the
    // format have been seen.
    key.lighting = device_.state_->Applied(kRsLighting) != 0 && !key.positionT;
    key.specularEnable = device_.state_->Applied(kRsSpecularEnable) != 0;
    key.colorVertex = device_.state_->Applied(kRsColorVertex) != 0;
    key.normalizeNormals = device_.state_->Applied(kRsNormalizeNormals) != 0;
    key.localViewer = device_.state_->Applied(kRsLocalViewer) != 0;
    key.diffuseSource = static_cast<uint8_t>(device_.state_->Applied(kRsDiffuseMaterialSource));
    key.specularSource = static_cast<uint8_t>(device_.state_->Applied(kRsSpecularMaterialSource));
    key.ambientSource = static_cast<uint8_t>(device_.state_->Applied(kRsAmbientMaterialSource));
    key.emissiveSource = static_cast<uint8_t>(device_.state_->Applied(kRsEmissiveMaterialSource));
    // The light types enter the key only while lighting is on. With lighting off they keep their
    // default, so switching lights does not make further stages for draws that ignore them.
    // Positions and colours are not in the key at all: UploadFixedFunction sends them, and moving
    // a light needs no new stage.
    if (key.lighting)
        for (int i = 0; i < kMaxDeviceLights; ++i)
            if (device_.state_->lightEnabled_[static_cast<size_t>(i)])
                key.lightType[i] = static_cast<uint8_t>(device_.state_->lights_[static_cast<size_t>(i)].type);
    for (int32_t s = 0; s < kTextureStageCount; ++s) {
        const uint32_t tci = device_.state_->GetTextureStageState(s, kTssTexCoordIndex);
        const uint32_t ttf = device_.state_->GetTextureStageState(s, kTssTextureTransformFlags);
        key.texCoordIndex[s] = tci == kUnset ? StageDefault(s, kTssTexCoordIndex) : tci;
        key.textureTransformFlags[s] = ttf == kUnset ? 0 : ttf;
    }
    // The key's bytes are the cache name, appended with their length because they may hold zeros.
    // The leading letter keeps vertex keys apart from the pixel keys, which start with P in the
    // same map. Every byte of the key takes part in the comparison, so equal states must give
    // equal bytes or the same stage is made twice.
    std::string name = "V";
    name.append(reinterpret_cast<const char*>(&key), sizeof key);
    return CachedFixedStage(
        name, "vertex", [&](platform::CompiledShader* out) { return provider->MakeVertexStage(key, out); });
}

GpuShaderStage* GLVideo::DrawSubmission::FixedPixelStage() {
    FixedFunctionProvider* provider = GetFixedFunctionProvider();
    if (!provider) {
        if (!warnedNoProvider_) {
            warnedNoProvider_ = true;
            LogWarning("D3D9Video: nothing makes fixed-function stages; such draws are skipped");
        }
        return nullptr;
    }
    FixedFunctionPixelKey key;
    // Fills the key stage by stage up to the first disabled one. The stages after it keep their
    // default contents, so two setups that differ only there have the same key and share one
    // shader.
    for (int32_t s = 0; s < kTextureStageCount; ++s) {
        auto value = [&](int32_t type) {
            const uint32_t v = device_.state_->GetTextureStageState(s, type);
            return v == kUnset ? StageDefault(s, type) : v;
        };
        FixedFunctionStageKey& k = key.stages[s];
        k.colorOp = value(kTssColorOp);
        if (k.colorOp == kTopDisable) {
            k.alphaOp = kTopDisable;
            break;  // the stages after a disabled one do not count
        }
        k.colorArg0 = value(kTssColorArg0);
        k.colorArg1 = value(kTssColorArg1);
        k.colorArg2 = value(kTssColorArg2);
        k.alphaOp = value(kTssAlphaOp);
        k.alphaArg0 = value(kTssAlphaArg0);
        k.alphaArg1 = value(kTssAlphaArg1);
        k.alphaArg2 = value(kTssAlphaArg2);
        k.resultArg = value(kTssResultArg);
        // The kind of the bound texture is part of the key because the sampler type is fixed in
        // the shader text: putting a cube texture where a 2D one was gives another stage. No
        // texture, or a target of another kind, gives 0.
        const Texture* t = device_.state_->stageTextures_[static_cast<size_t>(s)];
        const uint32_t target = t ? t->GetDeviceTexture().target : 0;
        k.textureType = target == GL_TEXTURE_2D         ? 1
                        : target == GL_TEXTURE_CUBE_MAP ? 2
                        : target == GL_TEXTURE_3D       ? 3
                                                        : 0;
        k.projected = (value(kTssTextureTransformFlags) & kTtffProjected) != 0;
    }
    key.specularEnable = device_.state_->Applied(kRsSpecularEnable) != 0;
    std::string name = "P";
    name.append(reinterpret_cast<const char*>(&key), sizeof key);
    return CachedFixedStage(
        name, "pixel", [&](platform::CompiledShader* out) { return provider->MakePixelStage(key, out); });
}

// Looks the name up and calls `make` only if it is new. The attempt is counted in the statistics
// even when it gives nothing. The pointer returned belongs to fixedStages_, which keeps it for
// later draws with the same key.
GpuShaderStage* GLVideo::DrawSubmission::CachedFixedStage(
    const std::string& name, const char* kind, const std::function<bool(platform::CompiledShader*)>& make) {
    // One stage per key, made once; a key that gives no stage is remembered too.
    auto it = fixedStages_.find(name);
    if (it != fixedStages_.end()) return it->second.get();
    platform::CompiledShader compiled;
    std::unique_ptr<GpuShaderStage> stage;
    ++device_.stats_.fixedFunctionStages;
    if (make(&compiled)) {
        std::string error;
        stage = device_.resources_->CreateShaderStage(compiled, &error);
        if (!stage)
            LogWarning("D3D9Video: a fixed-function %s stage does not compile: %s", kind, WidenString(error));
    }
    GpuShaderStage* result = stage.get();
    // A null stage is stored as well. Without that entry, a key that cannot be made would be
    // tried, and its warning logged, at each draw that uses it.
    fixedStages_.emplace(name, std::move(stage));
    return result;
}

// ---- vertex input --------------------------------------------------------------------------------

bool GLVideo::DrawSubmission::SetupVertexInput(int32_t* instances) {
    *instances = 1;
    // When stream 0 carries the indexed-data flag, the low 30 bits of its frequency are the number
    // of instances: 12 there draws 12 instances, and 0 is raised to 1. In all other cases the draw
    // has one instance.
    if (!streams_.empty() && streams_[0].buffer && (streams_[0].frequency & kStreamIndexedData))
        *instances = std::max<int32_t>(1, static_cast<int32_t>(streams_[0].frequency & 0x3FFFFFFF));
    std::vector<uint32_t> key;
    const uint64_t declaration = static_cast<uint64_t>(
        reinterpret_cast<uintptr_t>(vertexFormat_ ? vertexFormat_->GetDeclaration() : nullptr));
    // The key holds what the vertex array was last built from: both halves of the declaration's
    // address, the index buffer's GL name, and four values for each stream. The generation stands
    // beside the buffer's name because GL may hand out the name of a deleted buffer again, and the
    // name alone would then hide the change.
    key.push_back(static_cast<uint32_t>(declaration));
    key.push_back(static_cast<uint32_t>(declaration >> 32));
    key.push_back(indexBuffer_ ? indexBuffer_->GetGlBuffer() : 0);
    for (const Stream& s : streams_) {
        key.push_back(s.buffer ? s.buffer->GetGlBuffer() : 0);
        key.push_back(s.buffer ? s.buffer->GetGeneration() : 0);
        key.push_back(s.buffer ? static_cast<uint32_t>(s.buffer->GetStride()) : 0);
        key.push_back(s.buffer ? s.buffer->GetFrequency() : 1);
    }
    // The array is bound even when nothing has changed, because the caller-memory draws and the
    // clear fill bind others in between. Only after that may the early return be taken. The
    // attribute pointers and the element buffer binding set below are recorded in the bound array,
    // so this must come first.
    glBindVertexArray(vao_.Get());
    if (!vertexInputDirty_ && key == vertexInputKey_) return true;
    vertexInputDirty_ = false;
    vertexInputKey_ = key;
    // Every location starts again from off, with no divisor, so nothing of the previous format
    // stays behind. An attribute that the shader reads but the format lacks then gets the constant
    // (0, 0, 0, 1).
    for (GLuint i = 0; i < platform::kAttributeLocationCount; ++i) {
        glDisableVertexAttribArray(i);
        glVertexAttribDivisor(i, 0);
        glVertexAttrib4f(i, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_ ? indexBuffer_->GetGlBuffer() : 0);
    if (vertexFormat_)
        for (const VertexElement& e : vertexFormat_->GetElements()) {
            const int32_t location = UsageLocation(e.usage, e.usageIndex);
            AttribFormat f;
            // Elements that have no location or no GL type, and those whose stream has no buffer,
            // are left out instead of failing the draw. Their attributes keep the constant set
            // above.
            if (location < 0 || !AttribFormatOf(e.type, &f)) continue;
            if (e.stream >= streams_.size() || !streams_[e.stream].buffer) continue;
            const GLVertexBuffer* b = streams_[e.stream].buffer;
            // glVertexAttribPointer takes the buffer that is bound to GL_ARRAY_BUFFER at the time
            // of the call, so the binding has to precede it for each element. The pointer holds
            // only the element's offset; the start vertex of the buffer is added at the draw by
            // DrawWithShader.
            glBindBuffer(GL_ARRAY_BUFFER, b->GetGlBuffer());
            glVertexAttribPointer(static_cast<GLuint>(location), f.size, f.type, f.normalized, b->GetStride(),
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(e.offset)));
            glEnableVertexAttribArray(static_cast<GLuint>(location));
            // An attribute of an instance-data stream moves on once per so many instances, with
            // the low 30 bits as that number and 1 as the least. A divisor of 0 would mean one
            // step per vertex, which is why 0 is not let through.
            const uint32_t freq = streams_[e.stream].frequency;
            if (freq & kStreamInstanceData)
                glVertexAttribDivisor(static_cast<GLuint>(location), std::max<GLuint>(1, freq & 0x3FFFFFFF));
        }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// ---- drawing -------------------------------------------------------------------------------------

void GLVideo::DrawSubmission::PositionFixup(float fixup[4]) const {
    // The half pixel goes towards the engine's bottom row: GL's upper rows in a flipped target,
    // its lower rows in the window.
    const float flip = device_.presentation_->drawingToWindow_ ? 1.0f : -1.0f;
    // The shader multiplies x and y by the first two values and adds the last two times w. Clip
    // space is 2 wide, so 1 / width is half a pixel after the division by w. For 800 by 600 the
    // window gets (1, 1, 0.00125, -0.00167) and a flipped target (1, -1, 0.00125, 0.00167). A
    // viewport without a size gets no shift, which avoids a division by zero.
    fixup[0] = 1.0f;
    fixup[1] = flip;
    fixup[2] = device_.viewportWidth_ > 0 ? 1.0f / static_cast<float>(device_.viewportWidth_) : 0.0f;
    fixup[3] = device_.viewportHeight_ > 0 ? -flip / static_cast<float>(device_.viewportHeight_) : 0.0f;
}

// Brings GL to the state the next draw needs: framebuffer, viewport, state groups, program,
// constants, clip planes, position fixup and, last, the vertex input. On false the caller must not
// draw; parts of the state may have been sent by then, which does no harm as the records follow
// what was sent. A stage of the caller's takes precedence over the fixed-function one.
bool GLVideo::DrawSubmission::PrepareDraw(int32_t* instances) {
    if (!device_.created_ || device_.lost_) return false;
    if (!device_.presentation_->EnsureFramebuffer()) return false;
    if (device_.presentation_->viewportDirty_) device_.presentation_->ApplyViewport();
    device_.state_->ApplyStateGroups();
    GpuShaderStage* vs = vertexStage_ ? vertexStage_ : FixedVertexStage();
    GpuShaderStage* ps = pixelStage_ ? pixelStage_ : FixedPixelStage();
    if (!vs || !ps) return false;
    Program* p = GetProgram(vs, ps);
    if (!p || p->failed) return false;
    // currentProgram_ records what GL has in use. Code that calls glUseProgram by itself, such as
    // the clear fill and the line pass, must set it to null, or this test would leave the wrong
    // program bound.
    if (currentProgram_ != p) {
        p->program.Use();
        currentProgram_ = p;
    }
    UploadConstants(*p);
    if (p->fixed) UploadFixedFunction(*p);
    // The function goes out as 0 when the test is off or would pass everything, so the shader
    // leaves at its first comparison. The reference is the low byte of the state, from 0 to 255,
    // on the scale that AddAlphaTest gives the pixel's alpha.
    if (p->alphaFunc >= 0) {
        const uint32_t func = device_.state_->Applied(kRsAlphaTestEnable) && alphaTests_
                                  ? device_.state_->Applied(kRsAlphaFunc)
                                  : 0;
        glUniform1i(p->alphaFunc, static_cast<GLint>(func == kCmpAlways ? 0 : func));
        if (p->alphaRef >= 0)
            glUniform1f(p->alphaRef, static_cast<float>(device_.state_->Applied(kRsAlphaRef) & 0xFF));
    }
    // Clip planes: in clip space for a vertex stage of the caller's, in world space for the
    // fixed-function one (taken into clip space here).
    // The program's own mask picks the planes; GL takes all six distances the program writes.
    const uint32_t clipMask = device_.state_->Applied(kRsClipPlaneEnable) & ((1u << kMaxClipPlanes) - 1);
    // The distances are switched by whether the program writes them, not by the mask. GL leaves
    // the result undefined if an enabled distance is not written, so they must be off for a stage
    // that AddClipDistances did not wrap. With a wrapped stage, planes outside the mask write 1.0
    // and cut nothing.
    const bool clipping = p->clipPlanes >= 0;
    if (clipping != clipDistancesOn_) {
        for (int i = 0; i < kMaxClipPlanes; ++i)
            if (clipping)
                glEnable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + i));
            else
                glDisable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + i));
        clipDistancesOn_ = clipping;
    }
    // Sent even when the mask is 0: the uniform keeps its last value in the program, and planes
    // that were on at an earlier draw would otherwise go on cutting. The planes themselves are
    // needed only when some bit is set.
    if (p->clipMask >= 0) glUniform1i(p->clipMask, static_cast<GLint>(clipMask));
    if (clipMask && p->clipPlanes >= 0) {
        float planes[kMaxClipPlanes][4];
        Matrix4 toWorld;
        const bool worldPlanes = !vertexStage_ && (device_.state_->GetTransform(kTransformView) *
                                                   device_.state_->GetTransform(kTransformProjection))
                                                      .Inverse(&toWorld);
        for (int i = 0; i < kMaxClipPlanes; ++i) {
            const auto& c = device_.state_->clipPlanes_[static_cast<size_t>(i)];
            if (worldPlanes) {
                // A point p of clip space is p * toWorld in the world: the plane n becomes toWorld * n.
                for (int r = 0; r < 4; ++r)
                    planes[i][r] = toWorld.m[r][0] * c[0] + toWorld.m[r][1] * c[1] + toWorld.m[r][2] * c[2] +
                                   toWorld.m[r][3] * c[3];
            } else {
                for (int r = 0; r < 4; ++r)
                    planes[i][r] = c[static_cast<size_t>(r)];
            }
        }
        glUniform4fv(p->clipPlanes, kMaxClipPlanes, &planes[0][0]);
    }
    // Flip every target but the window so that its top row lands in GL's row 0, and shift by half a
    // pixel so that pixel centres fall where the engine's projections put them.
    float fixup[4];
    PositionFixup(fixup);
    // The last fixup is remembered per program, since the uniform lives in the program object.
    // Drawing with another program in between does not make this record stale, while a change
    // between window and render target, or of the viewport's size, sends it again.
    if (std::memcmp(fixup, p->fixup, sizeof fixup) != 0) {
        p->program.SetPositionFixup(fixup[0], fixup[1], fixup[2], fixup[3]);
        std::memcpy(p->fixup, fixup, sizeof fixup);
    }
    // The vertex input comes last and leaves the device's own vertex array bound for the draw.
    // DrawLineProgram has to bind its own array after this call.
    return SetupVertexInput(instances);
}

// Gives each name one slot and returns the same one from then on. Slots are only added at the end
// until CountFragments starts a new count, so the indices kept in pendingCounts_ remain right
// while queries are waiting.
size_t GLVideo::DrawSubmission::FragmentIndex(const std::string& what) {
    auto it = fragmentIndex_.find(what);
    if (it != fragmentIndex_.end()) return it->second;
    fragmentCounts_.push_back(FragmentCount{what, 0, 0});
    fragmentIndex_.emplace(what, fragmentCounts_.size() - 1);
    return fragmentCounts_.size() - 1;
}

// For fills whose size is known, such as glClear, which a samples query does not count. The number
// is added directly, without a query to resolve later.
void GLVideo::DrawSubmission::CountFill(const char* what, int64_t pixels) {
    FragmentCount& c = fragmentCounts_[FragmentIndex(what)];
    c.fragments += pixels;
    ++c.draws;
}

void GLVideo::DrawSubmission::CountFragments(bool on) {
    // The waiting queries are read before counting stops. Pending entries are made only while
    // counting is on, so none is left that points into the lists cleared below when counting
    // starts again. Calling this with true while counting is already on keeps the totals.
    if (!on) ResolveFragmentCounts();
    if (on && !countingFragments_) {
        fragmentCounts_.clear();
        fragmentIndex_.clear();
        countedFrames_ = 0;
    }
    countingFragments_ = on;
}

void GLVideo::DrawSubmission::ResolveFragmentCounts() {
    for (const PendingCount& p : pendingCounts_) {
        GLuint64 samples = 0;
        // Asking for GL_QUERY_RESULT waits until the GPU has finished the draw, so this belongs at
        // the end of a measurement and not between draws. The query objects go to the spare list
        // and are used again by later draws.
        glGetQueryObjectui64v(p.query, GL_QUERY_RESULT, &samples);
        fragmentCounts_[p.index].fragments += static_cast<int64_t>(samples);
        spareCountQueries_.push_back(p.query);
    }
    pendingCounts_.clear();
}

std::vector<FragmentCount> GLVideo::DrawSubmission::FragmentCounts(int64_t* frames) {
    ResolveFragmentCounts();
    // The sorting is done on a copy: fragmentIndex_ holds positions in the original list, and
    // sorting that list would send later counts to the wrong names. Equal totals stay in the order
    // in which they were first seen.
    std::vector<FragmentCount> list = fragmentCounts_;
    std::stable_sort(list.begin(), list.end(), [](const FragmentCount& a, const FragmentCount& b) {
        return a.fragments > b.fragments;
    });
    if (frames) *frames = countedFrames_;
    return list;
}

void GLVideo::DrawSubmission::NoteBlendedDepthWrite() {
    // Counts only draws that go to the watched target as the first colour target. Without a
    // backdrop, watchedWrites rises for each draw that may change depth or colour.
    // blendedDepthWrites is narrower and wants blending, depth writing and a visible colour at
    // once. A depth-only draw, with colour writes off, can therefore raise the first and does not
    // raise the second.
    if (!watchingTarget_ || device_.presentation_->colourTargets_[0] != watchedTarget_) return;
    if (!device_.backdrop_) {
        const bool depth = device_.state_->GetRenderState(kRsZEnable) != kZBufferFalse &&
                           device_.state_->GetRenderState(kRsZWriteEnable) != 0;
        const bool keeps = device_.state_->GetRenderState(kRsAlphaBlendEnable) == 1 &&
                           device_.state_->GetRenderState(kRsSrcBlend) == kBlendZero &&
                           device_.state_->GetRenderState(kRsDestBlend) == kBlendOne;
        const bool colour = device_.state_->GetRenderState(kRsColorWriteEnable) != 0 && !keeps;
        if (depth || colour) ++device_.watchedWrites;
    }
    if (device_.state_->GetRenderState(kRsAlphaBlendEnable) != 1 ||
        device_.state_->GetRenderState(kRsZWriteEnable) != 1)
        return;
    const uint32_t z = device_.state_->GetRenderState(kRsZEnable);
    if (z == 0 || device_.state_->GetRenderState(kRsColorWriteEnable) == 0) return;
    // Source Zero and destination One keep the colour as it is.
    if (device_.state_->GetRenderState(kRsSrcBlend) == kBlendZero &&
        device_.state_->GetRenderState(kRsDestBlend) == kBlendOne)
        return;
    ++device_.blendedDepthWrites;
}

void GLVideo::DrawSubmission::IssueDraw(GLenum mode, int32_t first, int32_t count, bool indexed,
                                        int32_t indexFirst, int32_t baseVertex, int32_t instances) {
    // Counted before the list of skipped draws is consulted, so the statistics include draws that
    // are then left out.
    ++device_.stats_.draws;
    NoteBlendedDepthWrite();
    // An occlusion test of the caller's is open: GL runs one at a time, so that draw goes uncounted.
    GLuint countQuery = 0;
    std::string what;
    // The name is built only when it will be used, for counting or for skipping, as the string
    // work would otherwise fall on every draw. A fixed-function draw into a render target is
    // called, for example, "fixed function pass 0 (render target)".
    if ((countingFragments_ && !device_.queries_->Running()) || !skippedDraws_.empty()) {
        what = shader_ ? ToUtf8(shader_->GetName()) : std::string("fixed function");
        what += " pass " + std::to_string(pass_);
        // The style, unless it is the default one.
        if (shader_) {
            const WString style = shader_->GetStyleName(styleIndex_);
            if (!style.empty() && style != u"Default") what += " " + ToUtf8(style);
        }
        if (device_.presentation_->colourTargets_[0]) what += " (render target)";
        // An entry matches by prefix: "Sky pass 1" leaves out that pass in every style and target,
        // and "Sky pass 12" with it. The return comes before a query is opened, so a skipped draw
        // leaves no pending count behind.
        for (const std::string& skipped : skippedDraws_)
            if (what.compare(0, skipped.size(), skipped) == 0) return;
    }
    if (countingFragments_ && !device_.queries_->Running()) {
        if (spareCountQueries_.empty()) {
            countQuery = 0;
            glGenQueries(1, &countQuery);
        } else {
            countQuery = spareCountQueries_.back();
            spareCountQueries_.pop_back();
        }
        // The slot is kept as an index, not as a reference, because the list may move when further
        // names are added before the result is read.
        const size_t index = FragmentIndex(what);
        ++fragmentCounts_[index].draws;
        pendingCounts_.push_back(PendingCount{countQuery, index});
        glBeginQuery(GL_SAMPLES_PASSED, countQuery);
    }
    // With a buffer bound to the vertex array, GL takes the last pointer as a byte offset into it.
    // A first index of 300 with 2-byte indices becomes 600. The base vertex is added to each index
    // by GL, so the index buffer's contents stay as they are.
    if (indexed) {
        const GLenum type = indexBuffer_->Is16Bit() ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        const uintptr_t offset =
            static_cast<uintptr_t>(indexFirst) * static_cast<uintptr_t>(indexBuffer_->IndexBytes());
        glDrawElementsInstancedBaseVertex(mode, count, type, reinterpret_cast<const void*>(offset), instances,
                                          baseVertex);
    } else {
        glDrawArraysInstanced(mode, first, count, instances);
    }
    if (countQuery) glEndQuery(GL_SAMPLES_PASSED);
}

// The common path of Draw and DrawIndexed. It checks the range, then issues one GL draw for each
// fragment of the shader's pass, or a single one when no shader is set. States are applied anew
// for each fragment, since ApplyFragment may change stages and states.
void GLVideo::DrawSubmission::DrawWithShader(bool indexed, ElementRange indexRange, ElementRange vertexRange,
                                             int32_t kind) {
    const int32_t primitives = PrimitiveCount(kind, indexed ? indexRange.count : vertexRange.count);
    if (primitives == 0 || !device_.created_) return;
    if (indexed && !indexBuffer_) return;
    const int32_t used = VerticesFor(kind, primitives);
    // The start vertex is taken from stream 0 and holds for the whole draw: it is added to the
    // first vertex of a plain draw and passed as the base vertex of an indexed one.
    const int32_t base = (!streams_.empty() && streams_[0].buffer) ? streams_[0].buffer->GetStartVertex() : 0;
    const int32_t indexFirst = indexed ? indexBuffer_->GetStartIndex() + indexRange.first : 0;
    // Reading past the index buffer would be undefined, so the whole draw is refused instead of
    // being shortened. With 36 indices, a first index of 30 and 3 triangles of a list, 30 + 9 = 39
    // passes the end, and the log names indices 30 to 38.
    if (indexed && (indexFirst < 0 || indexFirst + used > indexBuffer_->GetIndexCount())) {
        LogWarning("D3D9Video: indices %d to %d are outside the index buffer", indexFirst,
                   indexFirst + used - 1);
        return;
    }
    const GLenum mode = PrimitiveMode(kind);
    // The counters rise once for each fragment, before ApplyFragment is asked, so a fragment that
    // is then not drawn is counted as well. The vertex counter takes the caller's vertex range,
    // not the number of elements drawn.
    auto draw = [&]() {
        device_.counters_[kVertices] += vertexRange.count;
        device_.counters_[kPrimitives] += primitives;
        device_.counters_[kDrawCalls] += 1;
    };
    // The order matters. PrepareDeferredClear may draw a fill, which changes the target, program
    // and states, so it runs before PrepareDraw sets them up. MarkClearedPixels overrides the
    // stencil states that PrepareDraw has just sent, so it runs after it and right before the
    // draw.
    auto issue = [&]() {
        const bool mark = deferredClear_.pending && PrepareDeferredClear();
        int32_t instances = 1;
        if (!PrepareDraw(&instances)) return;
        if (mark) MarkClearedPixels();
        IssueDraw(mode, base + vertexRange.first, used, indexed, indexFirst, base, instances);
    };
    if (shader_) {
        if (!shader_->ValidatePass(pass_, styleIndex_)) return;
        const int32_t fragments = shader_->GetFragmentCount(pass_, styleIndex_);
        for (int32_t i = 0; i < fragments; ++i) {
            draw();
            if (!shader_->ApplyFragment(pass_, i, styleIndex_)) continue;
            issue();
        }
    } else {
        draw();
        issue();
    }
    // Reached only when the pass was valid. The bounds given for this object are used up: they
    // served all fragments of this call, and FreshBoundsOnFrame must not apply them to the next
    // object, so they count as stale until they are set again.
    ReportVideoSources();
    device_.drawBoundsFresh_ = false;
}

void GLVideo::DrawSubmission::Draw(ElementRange range, int32_t kind) {
    DrawWithShader(false, ElementRange{}, range, kind);
}

void GLVideo::DrawSubmission::DrawIndexed(ElementRange indexRange, ElementRange vertexRange, int32_t kind) {
    DrawWithShader(true, indexRange, vertexRange, kind);
}

void GLVideo::DrawSubmission::ReportVideoSources() {
    // Tells each video source of the bound shader how many pixels the object's box covers at most.
    // Each side is cut to the viewport: a projection of 2000 by 400 in a 1280 by 720 viewport
    // reports 1280 * 400 = 512000. Without a camera, or with an empty box, the area is 0, and the
    // source is still marked pending.
    for (VideoSource* s : drawSources_) {
        int32_t area = 0;
        if (device_.camera_) {
            const RectF r = device_.camera_->ProjectBoxToScreen(
                BoundingBox{device_.objectCentre_, device_.objectHalfExtents_});
            const float w = std::min(r.Width(), static_cast<float>(device_.viewportWidth_));
            const float h = std::min(r.Height(), static_cast<float>(device_.viewportHeight_));
            area = w > 0.0f && h > 0.0f ? static_cast<int32_t>(w * h) : 0;
        }
        s->ReportArea(area);
        s->SetPending(true);
    }
}

// ---- drawing from caller memory ------------------------------------------------------------------

void GLVideo::DrawSubmission::DrawUser(const Vector3* positions, ElementRange range, const ColorF& colour,
                                       int32_t kind) {
    // Copies the positions into the layout that SetUpUserVertices describes: 16 bytes a vertex,
    // three floats and then the packed colour. The third vertex starts at byte 32 and its colour
    // at byte 44. The stride, the offsets there and the copies here must change together. The
    // caller's memory is not needed after the call.
    if (!positions || range.count <= 0 || range.first < 0) return;
    const uint32_t packed = PackColor(colour);
    std::vector<uint8_t> vertices(static_cast<size_t>(range.count) * 16);
    for (int32_t i = 0; i < range.count; ++i) {
        const Vector3& p = positions[range.first + i];
        uint8_t* v = &vertices[static_cast<size_t>(i) * 16];
        std::memcpy(v, &p.x, 4);
        std::memcpy(v + 4, &p.y, 4);
        std::memcpy(v + 8, &p.z, 4);
        std::memcpy(v + 12, &packed, 4);
    }
    DrawLineProgram(vertices.data(), range.count, nullptr, 0, kind);
}

void GLVideo::DrawSubmission::DrawIndexedUser(const uint16_t* indices, ElementRange indexRange,
                                              const Vector3* positions, ElementRange vertexRange,
                                              const ColorF& colour, int32_t kind) {
    // Indices count from the start of the vertex range, not from the start of the array: with a
    // range that begins at 100, index 0 means positions[100]. Only the vertices of the range are
    // copied, so each index must be smaller than the range's count, which is checked before the
    // draw.
    if (!indices || !positions || indexRange.count <= 0 || vertexRange.count <= 0 || vertexRange.first < 0)
        return;
    const uint32_t packed = PackColor(colour);
    std::vector<uint8_t> vertices(static_cast<size_t>(vertexRange.count) * 16);
    for (int32_t i = 0; i < vertexRange.count; ++i) {
        const Vector3& p = positions[vertexRange.first + i];
        uint8_t* v = &vertices[static_cast<size_t>(i) * 16];
        std::memcpy(v, &p.x, 4);
        std::memcpy(v + 4, &p.y, 4);
        std::memcpy(v + 8, &p.z, 4);
        std::memcpy(v + 12, &packed, 4);
    }
    // Indices outside the given vertices would read beyond them: such draws are refused.
    for (int32_t i = 0; i < indexRange.count; ++i)
        if (indices[indexRange.first + i] >= vertexRange.count) {
            LogWarning("D3D9Video: index %d is outside the %d vertices given",
                       static_cast<int32_t>(indices[indexRange.first + i]), vertexRange.count);
            return;
        }
    DrawLineProgram(vertices.data(), vertexRange.count, indices + indexRange.first, indexRange.count, kind);
}

// Draws from caller memory, through the line shader if one was loaded and otherwise through the
// built-in program. The vertices must be in the 16-byte layout; `indices` may be null for a plain
// draw. The caller's streams, format and shader are replaced, so they have to be set again before
// the next ordinary draw.
void GLVideo::DrawSubmission::DrawLineProgram(const void* vertices, int32_t vertexCount,
                                              const uint16_t* indices, int32_t indexCount, int32_t kind) {
    const int32_t primitives = PrimitiveCount(kind, indices ? indexCount : vertexCount);
    // No object box holds these.
    device_.drawBoundsFresh_ = false;
    if (primitives == 0 || !device_.created_ || device_.lost_) return;
    const int32_t used = VerticesFor(kind, primitives);
    // These draws use the line format and shader and leave them bound, with no vertex streams.
    SetVertexStreams(0, nullptr);
    // Stream 0 was unset just above, and that drops all streams. PrepareDraw then builds a vertex
    // input without buffers, and the arrays bound later in this method supply the data.
    SetVertexFormat(lineFormat_);
    SetShader(lineShader_, 0, 0);
    // Without a line shader the states are those set now: what the draw needs of a waiting clear
    // is filled before its vertices are bound.
    const bool fixedMark = !lineShader_ && deferredClear_.pending && PrepareDeferredClear();
    if (!device_.presentation_->EnsureFramebuffer()) return;
    if (device_.presentation_->viewportDirty_) device_.presentation_->ApplyViewport();
    glBindBuffer(GL_ARRAY_BUFFER, userVertices_.Get());
    // A new store for each draw: GL keeps the old contents for draws that still read them, so
    // nothing has to wait and earlier vertices are not overwritten.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * 16, vertices, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The element buffer binding belongs to the vertex array, and this one remembers userIndices_
    // from SetUpUserVertices. It must be bound before the indices are uploaded, or they would go
    // into the buffer of whatever array was bound before.
    glBindVertexArray(userVao_.Get());
    if (indices)
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 2, indices,
                     GL_STREAM_DRAW);
    vertexInputDirty_ = true;  // the device's own vertex array is no longer bound
    const GLenum mode = PrimitiveMode(kind);
    if (lineShader_) {
        // The line shader's fragments choose stages and states; the vertices come from here.
        if (!lineShader_->ValidatePass(0, 0)) return;
        const int32_t fragments = lineShader_->GetFragmentCount(0, 0);
        for (int32_t i = 0; i < fragments; ++i) {
            // A fragment that cannot be applied or prepared is passed over and the others are
            // still drawn. As in DrawWithShader, the fill comes before PrepareDraw and the marking
            // after it.
            if (!lineShader_->ApplyFragment(0, i, 0)) continue;
            const bool mark = deferredClear_.pending && PrepareDeferredClear();
            int32_t instances = 1;
            if (!PrepareDraw(&instances)) continue;
            if (mark) MarkClearedPixels();
            // PrepareDraw has bound the device's own vertex array, and so the array of the
            // caller's vertices is bound again for each fragment. Marking the input dirty makes
            // the next ordinary draw build its own array anew.
            glBindVertexArray(userVao_.Get());
            vertexInputDirty_ = true;
            ++device_.stats_.draws;
            NoteBlendedDepthWrite();
            if (indices)
                glDrawElements(mode, used, GL_UNSIGNED_SHORT, nullptr);
            else
                glDrawArrays(mode, 0, used);
        }
        return;
    }
    if (!EnsureLineProgram()) return;
    // This path does not go through PrepareDraw, so it does the needed steps by itself: states
    // first, then the stencil marking that overrides some of them, then program, matrix and fixup.
    // The marking before the states would be undone by them.
    device_.state_->ApplyStateGroups();
    if (fixedMark) MarkClearedPixels();
    glUseProgram(lineProgram_.Get());
    // This program is not one of programs_, so the record of the program in use is cleared. The
    // next PrepareDraw then calls Use even if it wants the same program as before.
    currentProgram_ = nullptr;
    const Matrix4 wvp = device_.state_->GetTransform(kTransformWorld) *
                        device_.state_->GetTransform(kTransformView) *
                        device_.state_->GetTransform(kTransformProjection);
    // GL reads the rows of the engine's matrix as columns: M * v in GLSL is v * M here.
    glUniformMatrix4fv(lineMatrix_, 1, GL_FALSE, &wvp.m[0][0]);
    float fixup[4];
    PositionFixup(fixup);
    glUniform4f(lineFixup_, fixup[0], fixup[1], fixup[2], fixup[3]);
    ++device_.stats_.draws;
    NoteBlendedDepthWrite();
    if (indices)
        glDrawElements(mode, used, GL_UNSIGNED_SHORT, nullptr);
    else
        glDrawArrays(mode, 0, used);
}

// ---- the deferred clear of the frame ---------------------------------------------------------------

namespace {

// Whether a blend factor of the source reads the target.
bool FactorReadsTarget(uint32_t factor) {
    // The saturating factor is the smaller of the source's alpha and one minus the target's, so it
    // reads the target although it is named after the source. The two "both" factors of Direct3D
    // set the destination factor as well, and through that the target's colour enters the result.
    return factor == kBlendDestAlpha || factor == kBlendInvDestAlpha || factor == kBlendDestColor ||
           factor == kBlendInvDestColor || factor == kBlendSrcAlphaSat || factor == kBlendBothSrcAlpha ||
           factor == kBlendBothInvSrcAlpha;
}

}  // namespace

// Gives the part of the frame that the current object can touch, in the engine's pixel rows
// counted from the top. False means the bounds are not known, and the caller must then assume the
// whole frame. True with an empty area means that the object lies outside the frame.
bool GLVideo::DrawSubmission::FreshBoundsOnFrame(IntRect* area) const {
    if (!device_.drawBoundsFresh_ || !device_.camera_ ||
        !(device_.viewportWidth_ > 0 && device_.viewportHeight_ > 0))
        return false;
    const Matrix4 vp = device_.camera_->GetView() * device_.camera_->GetProjection();
    const Vector3& c = device_.drawCentre_;
    const Vector3& e = device_.drawHalfExtents_;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sides of the box: corner 5, binary 101, lies at +x,
        // -y and +z. The products below treat p as a row vector with w = 1 and leave z out, since
        // only the extent on the screen is wanted.
        const Vector3 p(c.x + ((i & 1) ? e.x : -e.x), c.y + ((i & 2) ? e.y : -e.y),
                        c.z + ((i & 4) ? e.z : -e.z));
        const float x = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
        const float y = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
        const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
        // A corner at or behind the eye: the box's picture is not bounded by its corners'.
        if (!(w > 1e-4f) || !std::isfinite(x) || !std::isfinite(y)) return false;
        x0 = std::min(x0, x / w);
        x1 = std::max(x1, x / w);
        y0 = std::min(y0, y / w);
        y1 = std::max(y1, y / w);
    }
    const float w = static_cast<float>(device_.viewportWidth_),
                h = static_cast<float>(device_.viewportHeight_);
    // Takes -1..1 to pixels of the viewport; rows run downwards, so the largest y gives the top.
    // With a viewport 800 wide at 0, x from -0.5 to 0.5 becomes 200 to 600, and 198 to 602 with
    // the margin. The clamp keeps corners that project very far out within what the conversion to
    // int32_t can hold.
    auto column = [&](float ndc) {
        return std::clamp(device_.viewportRect_.left + (ndc + 1.0f) * 0.5f * w, -1e6f, 1e6f);
    };
    auto row = [&](float ndc) {
        return std::clamp(device_.viewportRect_.top + (1.0f - ndc) * 0.5f * h, -1e6f, 1e6f);
    };
    // Two pixels more on each side, for the half-pixel shift of the rasteriser.
    area->left = std::max(0, static_cast<int32_t>(std::floor(column(x0))) - 2);
    area->right = std::min(device_.backBufferWidth_, static_cast<int32_t>(std::ceil(column(x1))) + 2);
    area->top = std::max(0, static_cast<int32_t>(std::floor(row(y1))) - 2);
    area->bottom = std::min(device_.backBufferHeight_, static_cast<int32_t>(std::ceil(row(y0))) + 2);
    // A box that lies beside the frame leaves right before left or bottom before top after the
    // cut. It is made empty here, and FillDeferredClear returns at once for an empty area, so
    // nothing is filled and the clear goes on waiting.
    if (area->right < area->left) area->right = area->left;
    if (area->bottom < area->top) area->bottom = area->top;
    return true;
}

// Decides what the coming draw means for the colour that is still waiting, and fills as much as
// the draw needs. True asks the caller to call MarkClearedPixels before drawing, so that the later
// fill spares the pixels drawn. False means the draw must not mark. It is called only while a
// clear is pending, and a full fill in here ends that wait.
bool GLVideo::DrawSubmission::PrepareDeferredClear() {
    if (!device_.presentation_->FrameIsBound()) {
        // Another colour target over the frame's depth and stencil: a draw that uses the stencil
        // must find it as the clear left it.
        if (!device_.presentation_->depthTarget_ && device_.state_->Applied(kRsStencilEnable))
            FillDeferredClear(nullptr);
        return false;
    }
    const uint32_t writeMask = device_.state_->Applied(kRsColorWriteEnable) & 15u;
    const bool blend = device_.state_->Applied(kRsAlphaBlendEnable) != 0;
    const uint32_t src = device_.state_->Applied(kRsSrcBlend), dst = device_.state_->Applied(kRsDestBlend);
    // Without separate alpha blending, the colour's factors and operation hold for the alpha too.
    // Both sets are examined below, because the alpha of the frame waits for its clear just as the
    // colour does.
    const bool separate = device_.state_->Applied(kRsSeparateAlphaBlendEnable) != 0;
    const uint32_t srcAlpha = separate ? device_.state_->Applied(kRsSrcBlendAlpha) : src;
    const uint32_t dstAlpha = separate ? device_.state_->Applied(kRsDestBlendAlpha) : dst;
    const uint32_t op = device_.state_->Applied(kRsBlendOp),
                   opAlpha = separate ? device_.state_->Applied(kRsBlendOpAlpha) : op;
    const bool plainAdd = op == kBlendOpAdd && opAlpha == kBlendOpAdd;
    // Source zero over destination one leaves the colour as it is.
    if (writeMask == 0 || (blend && plainAdd && src == kBlendZero && dst == kBlendOne &&
                           srcAlpha == kBlendZero && dstAlpha == kBlendOne))
        return false;
    // A draw needs the cleared colour beneath it if it leaves a channel unwritten or if its
    // blending takes the target in. Ordinary transparency, source alpha over inverse source alpha,
    // has a destination factor other than zero and so reads. An unblended draw of all four
    // channels does not, and its pixels need no fill at all, which is what waiting with the clear
    // saves.
    const bool reads =
        writeMask != 15u || (blend && (!plainAdd || dst != kBlendZero || dstAlpha != kBlendZero ||
                                       FactorReadsTarget(src) || FactorReadsTarget(srcAlpha)));
    if (reads) {
        IntRect area;
        if (FreshBoundsOnFrame(&area))
            FillDeferredClear(&area);
        else
            FillDeferredClear(nullptr);
        // A fill of the object's area leaves the clear pending, and the draw then marks its pixels
        // as usual. A fill of the whole frame has ended the wait and wiped the marks, so there is
        // nothing left to mark for.
        if (!deferredClear_.pending) return false;
    }
    // A draw that uses the stencil itself cannot mark: what it leaves uncovered is filled first.
    if (device_.state_->Applied(kRsStencilEnable)) {
        FillDeferredClear(nullptr);
        return false;
    }
    return true;
}

void GLVideo::DrawSubmission::MarkClearedPixels() {
    // Writes the mark wherever the draw's pixels pass the depth test; pixels that fail it, or that
    // the shader discards, write no colour and stay unmarked for the fill. The mask confines the
    // change to the mark's bit. ApplyStateGroups would overwrite these states, so this must stand
    // between it and the draw.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, static_cast<GLint>(kClearMark), kClearMark);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilMask(kClearMark);
    // The next draw sends its own stencil states again.
    device_.state_->dirtyGroups_ |= kGroupStencil;
}

void GLVideo::DrawSubmission::FillDeferredClear(const IntRect* area) {
    // Gives the waiting colour to the pixels of the frame that are not marked. With an area only
    // that part is filled, and the clear goes on waiting for the rest; with null the whole frame
    // is filled and the wait ends. It changes much of the GL state, so callers must set up their
    // draw after it.
    if (!deferredClear_.pending) return;
    if (area && (area->Width() <= 0 || area->Height() <= 0)) return;
    // The fill draws into the frame whatever target is bound.
    const std::array<Texture*, 4> colours = device_.presentation_->colourTargets_;
    Texture* depth = device_.presentation_->depthTarget_;
    const bool rebind = !device_.presentation_->FrameIsBound();
    if (rebind) {
        // With no targets set, EnsureFramebuffer binds the frame itself. The targets are saved
        // above and put back at the end, and both changes mark the framebuffer dirty, so that the
        // next draw binds the caller's targets again.
        device_.presentation_->colourTargets_ = {};
        device_.presentation_->depthTarget_ = nullptr;
        device_.presentation_->fboDirty_ = true;
    }
    if (device_.presentation_->EnsureFramebuffer() && EnsureClearProgram()) {
        // The viewport covers the whole frame, so the triangle does too, and the scissor alone
        // limits the fill. GlRow turns the area's top row into the row from which GL counts.
        glViewport(0, 0, device_.backBufferWidth_, device_.backBufferHeight_);
        glEnable(GL_SCISSOR_TEST);
        if (area)
            glScissor(area->left,
                      device_.presentation_->GlRow(static_cast<float>(area->top),
                                                   static_cast<float>(area->Height())),
                      area->Width(), area->Height());
        else
            glScissor(0, 0, device_.backBufferWidth_, device_.backBufferHeight_);
        // The fill must reach each unmarked pixel with its exact colour and leave the depth alone.
        // Depth test, blending, culling, colour masks, wireframe and clip distances left by the
        // last draw could each cut or change it. The distances have their own record,
        // clipDistancesOn_, which is kept in step.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (clipDistancesOn_) {
            for (int i = 0; i < kMaxClipPlanes; ++i)
                glDisable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + i));
            clipDistancesOn_ = false;
        }
        // Only where nothing wrote; what is filled is marked as written.
        glEnable(GL_STENCIL_TEST);
        // Passes where the mark's bit is not set, and the replace operation then sets it. A second
        // fill that overlaps this area, or the final one, therefore does not paint over pixels
        // that were filled or drawn before. The other stencil bits are neither compared nor
        // written.
        glStencilFunc(GL_NOTEQUAL, static_cast<GLint>(kClearMark), kClearMark);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilMask(kClearMark);
        glUseProgram(clearProgram_.Get());
        glUniform4fv(clearColourUniform_, 1, deferredClear_.colour);
        // The triangle has no vertex buffers, but the core profile of GL still requires a vertex
        // array to be bound for a draw, so an empty one is used.
        glBindVertexArray(device_.presentation_->emptyVao_.Get());
        // (A query of the caller's that is open counts the fill too: a picture that is right
        // comes first.)
        GLuint countQuery = 0;
        if (countingFragments_ && !device_.queries_->Running()) {
            if (spareCountQueries_.empty()) {
                glGenQueries(1, &countQuery);
            } else {
                countQuery = spareCountQueries_.back();
                spareCountQueries_.pop_back();
            }
            const size_t index = FragmentIndex("clear (filled where nothing was drawn)");
            ++fragmentCounts_[index].draws;
            pendingCounts_.push_back(PendingCount{countQuery, index});
            glBeginQuery(GL_SAMPLES_PASSED, countQuery);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (countQuery) glEndQuery(GL_SAMPLES_PASSED);
        if (!area) {
            // The wait is over: the marks go, and the stencil is what the clear asked.
            deferredClear_.pending = false;
            glScissor(0, 0, device_.backBufferWidth_, device_.backBufferHeight_);
            // glClear obeys the stencil mask, which is still kClearMark from above. Only the
            // mark's bit goes back to 0, and the lower bits, which draws may have relied on since
            // the clear, keep their values.
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
        }
    } else {
        // No fill can be drawn: the frame gets its colour at once, over what was drawn since
        // (never reached where the fill builds: Clear does not wait without it).
        deferredClear_.pending = false;
    }
    if (rebind) {
        device_.presentation_->colourTargets_ = colours;
        device_.presentation_->depthTarget_ = depth;
        device_.presentation_->fboDirty_ = true;
    }
    // The states above were sent to GL directly, past the state cache, so every group is marked to
    // be sent again. The same goes for the program, the vertex array and the viewport. A new GL
    // call in this method needs its record cleared here too, or a later draw would trust a value
    // that no longer holds.
    device_.state_->dirtyGroups_ = kGroupAll;
    currentProgram_ = nullptr;
    vertexInputDirty_ = true;
    device_.presentation_->viewportDirty_ = true;
    glBindVertexArray(0);
}

// ---- binding -------------------------------------------------------------------------------------

void GLVideo::DrawSubmission::SetVertexStreams(int32_t stream, VertexBuffer* buffer) {
    // Streams are numbered 0 to 15, and others are ignored. Setting a buffer makes the list long
    // enough, with empty streams in any gap. Passing null cuts the list at this stream, so the
    // streams after it go as well: null for stream 0 unbinds all of them, as DrawLineProgram does.
    if (stream < 0 || stream >= 16) return;
    if (buffer) {
        auto* b = dynamic_cast<GLVertexBuffer*>(buffer);
        // A buffer that is not one of this device's class is ignored, and the stream keeps what it
        // had. Null has its own branch, so the failed cast is not mistaken for a request to
        // unbind.
        if (!b) return;
        if (static_cast<int32_t>(streams_.size()) < stream + 1)
            streams_.resize(static_cast<size_t>(stream) + 1);
        Stream& s = streams_[static_cast<size_t>(stream)];
        // The frequency belongs to the buffer but is copied at binding, since SetupVertexInput
        // takes instancing and divisors from the stream. Binding the same buffer again after its
        // frequency was changed is therefore not a repeat, and makes the input dirty.
        if (s.buffer != b || s.frequency != b->GetFrequency()) vertexInputDirty_ = true;
        s.buffer = b;
        s.frequency = b->GetFrequency();
    } else {
        if (static_cast<int32_t>(streams_.size()) > stream) {
            streams_.resize(static_cast<size_t>(stream));
            vertexInputDirty_ = true;
        }
    }
}

void GLVideo::DrawSubmission::SetIndexBuffer(IndexBuffer* buffer) {
    // Null, or a buffer of another class, gives null here and unbinds the index buffer; indexed
    // draws are then left out by DrawWithShader. The element buffer is part of the vertex array,
    // so a change makes the vertex input dirty.
    auto* b = dynamic_cast<GLIndexBuffer*>(buffer);
    if (b == indexBuffer_) return;
    indexBuffer_ = b;
    vertexInputDirty_ = true;
}

void GLVideo::DrawSubmission::SetVertexFormat(VertexFormat* format) {
    auto* f = dynamic_cast<GLVertexFormat*>(format);
    if (f == vertexFormat_) return;
    // Formats over the same declaration bind the same way.
    if (f && vertexFormat_ && f->GetDeclaration() == vertexFormat_->GetDeclaration()) {
        // The pointer changes although the bindings stay valid: ForgetVertexFormat compares it,
        // and the elements are read through it, so it has to name the format that was set last and
        // not one that may be gone.
        vertexFormat_ = f;
        return;
    }
    vertexFormat_ = f;
    vertexInputDirty_ = true;
}

// Only records what to draw with; stages and states reach GL later, through ApplyFragment at the
// draw. A style hash of 0 stands for the style the shader has selected itself. The video sources
// collected for the previous shader are dropped, so that ReportVideoSources does not report to
// them for this one.
void GLVideo::DrawSubmission::SetShader(Shader* shader, int32_t pass, int32_t styleHash) {
    shader_ = shader;
    pass_ = pass;
    styleIndex_ = shader ? (styleHash != 0 ? shader->StyleIndexOf(styleHash) : shader->GetStyleIndex()) : 0;
    drawSources_.clear();
}

// ---- clearing ------------------------------------------------------------------------------------

void GLVideo::DrawSubmission::DeferFrameClears(bool on) {
    deferFrameClears_ = on;
    // Turning the deferral off must not lose a clear that waits, so it is filled now. Turning it
    // on affects only the clears that follow.
    if (!on && deferredClear_.pending) FillDeferredClear(nullptr);
}

void GLVideo::DrawSubmission::Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil) {
    if (!device_.created_) return;
    // Asking for a stencil clear on a target without one is dropped here, before the flags are
    // used to decide whether the clear may wait.
    if ((flags & kClearStencil) && !device_.presentation_->CurrentTargetHasStencil()) flags &= ~kClearStencil;
    if (!device_.presentation_->EnsureFramebuffer()) return;
    if (device_.presentation_->viewportDirty_) device_.presentation_->ApplyViewport();
    const bool frame = device_.presentation_->FrameIsBound();
    // The frame's colour may wait, or replace one that waits, only if the viewport covers all of
    // the back buffer, because the clear is limited to the viewport. The exact comparison with
    // 0.0f accepts only a viewport that starts in the corner.
    const bool wholeFrame = frame && device_.viewportRect_.left == 0.0f &&
                            device_.viewportRect_.top == 0.0f &&
                            device_.viewportWidth_ == device_.backBufferWidth_ &&
                            device_.viewportHeight_ == device_.backBufferHeight_;
    if (deferredClear_.pending && !frame) {
        // Another colour target over the frame's depth and stencil: a clear of the stencil would
        // lose the marks.
        if (!device_.presentation_->depthTarget_ && (flags & kClearStencil)) FillDeferredClear(nullptr);
    } else if (deferredClear_.pending) {
        // A colour clear of the whole frame takes the place of the one waiting; a clear of the
        // stencil would lose the marks, and a clear of a part of the frame keeps the rest.
        if (!(wholeFrame && (flags & kClearTarget))) {
            if (flags & (kClearTarget | kClearStencil)) FillDeferredClear(nullptr);
        } else {
            // Everything that waited would be painted over, so it is dropped without a fill. If
            // the stencil is cleared as well, the clear below takes the marks away with the rest.
            // Otherwise they are removed here, as marks left over would make a later fill skip
            // pixels.
            deferredClear_.pending = false;
            if (!(flags & kClearStencil)) {
                // The marks go; the rest of the stencil stays.
                glEnable(GL_SCISSOR_TEST);
                glScissor(0, 0, device_.backBufferWidth_, device_.backBufferHeight_);
                glStencilMask(kClearMark);
                glClearStencil(0);
                glClear(GL_STENCIL_BUFFER_BIT);
                device_.state_->dirtyGroups_ |= kGroupStencil | kGroupScissor;
            }
        }
    }
    GLbitfield mask = 0;
    // The colour goes through its packed form, so it has the 8-bit steps of the engine's colours.
    // Alpha is the top byte, then red, green and blue: 0xFF804020 becomes red 128 / 255 = 0.502,
    // green 0.251, blue 0.125 and alpha 1. The deferred fill uses the same four values, so a clear
    // looks the same whether it waits or not.
    const uint32_t packed = PackColor(colour);
    const float clearColour[4] = {
        static_cast<float>((packed >> 16) & 0xFF) / 255.0f, static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
        static_cast<float>(packed & 0xFF) / 255.0f, static_cast<float>(packed >> 24) / 255.0f};
    // The frame's colour waits when the whole frame is cleared with its depth and stencil (the
    // stencil's top bit then starts clear) and nothing else reads the frame meanwhile.
    const bool defer =
        deferFrameClears_ && wholeFrame && (flags & kClearTarget) && (flags & kClearDepth) &&
        (flags & kClearStencil) && (static_cast<GLuint>(stencil) & kClearMark) == 0 &&
        device_.presentation_->frameAliases_ == 0 && !device_.lost_ &&
        (!device_.presentation_->drawingToWindow_ || device_.presentation_->WindowStencilBits() >= 8) &&
        EnsureClearProgram();
    // Only the colour waits. Depth and stencil are cleared further down as usual, and that leaves
    // the mark's bit at 0 in every pixel, which is the starting state the fill relies on.
    // EnsureClearProgram stands last in the condition, so the program is built only once all else
    // allows a deferral.
    if (defer) {
        deferredClear_.pending = true;
        std::copy(clearColour, clearColour + 4, deferredClear_.colour);
    }
    // A clear fills the viewport whatever the write masks say.
    if ((flags & kClearTarget) && !defer) {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        for (GLuint i = 0; i < 4; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & kClearDepth) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(std::clamp(depth, 0.0f, 1.0f));
        // glClear obeys the write masks, so a depth mask left off by the last draw would turn this
        // clear into nothing. The same holds for the colour and stencil masks set around it.
        glDepthMask(GL_TRUE);
    }
    if (flags & kClearStencil) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(stencil);
        glStencilMask(0xFF);
    }
    if (flags != 0 && watchingTarget_ && device_.presentation_->colourTargets_[0] == watchedTarget_ &&
        (flags & (kClearTarget | kClearDepth)))
        ++device_.watchedWrites;
    if (!mask) return;
    // glClear ignores the viewport but obeys the scissor, so the viewport's rectangle is set as
    // the scissor. Sizes are kept from going below 0, which GL would refuse as an error.
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(device_.viewportRect_.left),
              device_.presentation_->GlRow(device_.viewportRect_.top,
                                           static_cast<float>(std::max(0, device_.viewportHeight_))),
              std::max(0, device_.viewportWidth_), std::max(0, device_.viewportHeight_));
    glClear(mask);
    // A samples query does not see glClear, so the pixels are counted by their number. A colour
    // that waits is not in the mask and is not counted here; FillDeferredClear counts what it
    // really fills.
    if (countingFragments_ && (mask & GL_COLOR_BUFFER_BIT))
        CountFill(
            device_.presentation_->colourTargets_[0] ? "clear (render target)" : "clear",
            static_cast<int64_t>(std::max(0, device_.viewportWidth_)) * std::max(0, device_.viewportHeight_));
    // Just the groups whose GL state was changed above are sent again at the next draw. Program,
    // vertex array and viewport were not touched, unlike in FillDeferredClear.
    device_.state_->dirtyGroups_ |= kGroupColorMask | kGroupDepth | kGroupStencil | kGroupScissor;
}

// ---- internal programs ----------------------------------------------------------------------------

void GLVideo::DrawSubmission::SetUpUserVertices() {
    // The user-memory vertices: position and packed colour, 16 bytes.
    glBindVertexArray(userVao_.Get());
    // The attribute pointers keep this buffer, so DrawLineProgram only has to refill it. Locations
    // 0 and 5 are those of kLineVertex, and the stride of 16 and offset of 12 are those of the
    // copies in DrawUser. The packed colour has alpha in its top byte, so a little-endian machine
    // stores blue first, which is what GL_BGRA expects.
    glBindBuffer(GL_ARRAY_BUFFER, userVertices_.Get());
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(5);
    // This binding is recorded in the vertex array and must be made while the array is bound.
    // DrawLineProgram relies on it when it uploads indices without naming the buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, userIndices_.Get());
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The line format and shader of the draws from caller memory.
void GLVideo::DrawSubmission::MakeLineFormatAndShader() {
    lineFormat_ = device_.resources_->CreateVertexFormat(
        {MakeVertexElement(0, kDeclFloat3, kUsagePosition), MakeVertexElement(12, kDeclColor, kUsageColor)});
    // A shader that comes back without a name is not kept: it is taken off the device's list
    // before it is deleted, so that the list does not hold a dead pointer. With lineShader_ null,
    // DrawLineProgram falls back to the built-in line program.
    lineShader_ = device_.CreateShader(u"zrLine.ZRS");
    if (lineShader_ && lineShader_->GetName().empty()) {
        device_.UnlistShader(lineShader_);
        delete lineShader_;
        lineShader_ = nullptr;
    }
    if (lineShader_) device_.UnlistShader(lineShader_);  // the device's own, not a user's
}

bool GLVideo::DrawSubmission::EnsureLineProgram() {
    // Built at the first use and then kept. A failure is remembered, so the build is not repeated
    // and the warning is logged once; the draws that need the program are then left out.
    if (lineProgram_ || lineProgramFailed_) return static_cast<bool>(lineProgram_);
    std::string log;
    lineProgram_ = platform::BuildGlslProgram(kLineVertex, kLinePixel, &log);
    if (!lineProgram_) {
        lineProgramFailed_ = true;
        LogWarning("D3D9Video: the line pass does not build: %s", WidenString(log));
        return false;
    }
    lineMatrix_ = glGetUniformLocation(lineProgram_.Get(), "zr_WorldViewProj");
    lineFixup_ = glGetUniformLocation(lineProgram_.Get(), "zr_PositionFixup");
    return true;
}

bool GLVideo::DrawSubmission::EnsureClearProgram() {
    // As with the line program, both success and failure are remembered. Clear asks here before it
    // lets a colour wait, so where the program does not build the frame's colour is cleared at
    // once and nothing depends on a fill.
    if (clearProgram_ || clearProgramFailed_) return static_cast<bool>(clearProgram_);
    std::string log;
    clearProgram_ = platform::BuildGlslProgram(Presentation::kTriangleVertex, kClearFillPixel, &log);
    if (!clearProgram_) {
        clearProgramFailed_ = true;
        LogWarning("D3D9Video: the clear fill does not build (frames are cleared at once): %s",
                   WidenString(log));
        return false;
    }
    clearColourUniform_ = glGetUniformLocation(clearProgram_.Get(), "zr_ClearColour");
    return true;
}

// ---- forgetting -----------------------------------------------------------------------------------

void GLVideo::DrawSubmission::ForgetVertexFormat(const VertexFormat* format) {
    // The device does not own the format, so the pointer must be gone before the object is.
    // Without a format, SetupVertexInput leaves all attributes off until another one is set.
    if (vertexFormat_ == format) {
        vertexFormat_ = nullptr;
        vertexInputDirty_ = true;
    }
}

void GLVideo::DrawSubmission::ForgetBuffer(const void* buffer) {
    bool changed = false;
    // One buffer may be bound to several streams, so the whole list is searched. The streams keep
    // their places with a null buffer, and the elements that read them are skipped. This differs
    // from SetVertexStreams with null, which also drops the streams behind.
    for (Stream& s : streams_)
        if (s.buffer == buffer) {
            s.buffer = nullptr;
            changed = true;
        }
    if (indexBuffer_ == buffer) {
        indexBuffer_ = nullptr;
        changed = true;
    }
    if (changed) vertexInputDirty_ = true;
}

// Drops the stage from the bindings and erases each program linked with it, as vertex or as pixel
// stage. The stage must still be alive here, since its id is read to find those programs.
void GLVideo::DrawSubmission::ForgetStage(GpuShaderStage* stage) {
    if (vertexStage_ == stage) vertexStage_ = nullptr;
    if (pixelStage_ == stage) pixelStage_ = nullptr;
    const uint64_t id = stage->GetId();
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == id || it->first.second == id) {
            // The program in use is released before its entry is erased, so that neither GL nor
            // currentProgram_ refers to it afterwards. The call to GL is made only while the
            // device is created.
            if (currentProgram_ == it->second.get()) {
                currentProgram_ = nullptr;
                if (device_.created_) glUseProgram(0);
            }
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
}

void GLVideo::DrawSubmission::ReleaseCountQueries() {
    // The pending queries are given up without being read, so their draws keep their place in the
    // list but add no fragments. Moving them to the spare list first lets a single call delete
    // every query object, and both lists are empty afterwards.
    for (const PendingCount& p : pendingCounts_)
        spareCountQueries_.push_back(p.query);
    pendingCounts_.clear();
    if (!spareCountQueries_.empty())
        glDeleteQueries(static_cast<GLsizei>(spareCountQueries_.size()), spareCountQueries_.data());
    spareCountQueries_.clear();
}

}  // namespace zr::gl
