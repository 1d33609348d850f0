// Compiled HLSL linked into real GL programs under the headless EGL context, drawn, and checked
// pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/egl_context.h"
#include "platform/gl/gl_check.h"
#include "platform/gl/gl_objects.h"
#include "platform/shader/gl_program.h"
#include "platform/shader/hlsl_compiler.h"
#include "tests/platform/shader/shader_test_sources.h"

namespace zr::platform {
namespace {

// Width and height of the square target. Full-screen pictures change texel at pixel 32, so samples
// at 8 and 56 lie well inside a texel.
constexpr int kSize = 64;

// A matrix as the engine keeps it: row-major m[row][column], row vectors, translation in row 3.
struct EngineMatrix {
    // Starts as the identity; Translation then fills only row 3.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static EngineMatrix Translation(float x, float y, float z) {
        EngineMatrix t;
        t.m[3][0] = x;
        t.m[3][1] = y;
        t.m[3][2] = z;
        return t;
    }
    // What the engine stores in a shader parameter: the transpose ("shader-constant order").
    std::vector<float> ShaderConstantOrder() const {
        std::vector<float> r(16);
        // Translation(1, 0, 0) has m[3][0] = 1, which lands in r[0 * 4 + 3]. The first register is
        // then (1, 0, 0, 1), and its dot product with (x, y, z, 1) is x + 1.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r[static_cast<size_t>(i * 4 + j)] = m[j][i];
        return r;
    }
    // Rows as they are, for SetMatrix. The pointer is into this object and valid no longer than
    // it.
    const float* Data() const { return &m[0][0]; }
};

// Layout of the vertex buffer, tied by offsetof and sizeof to the attribute pointers in SetUp; a
// new field also needs a pointer there.
struct Vertex {
    float pos[4];
    float uv[2];
    float col[4];
};

// Compiles without the cache. The profile serves as the file name, so messages read as coming from
// vs_2_0.hlsl, for example. No include callback is given, so sources have to be complete in
// themselves.
CompiledShader Compile(const std::string& source, const std::string& profile) {
    HlslCompileRequest r;
    r.source = source;
    r.sourceName = profile + ".hlsl";
    r.profile = profile;
    return CompileHlsl(r);
}

// Gives each test its own context, target and vertex set-up, so GL state left by one test does not
// reach the next. Tests link a program, set its constants, draw a quad and read pixels back.
class PlatformShaderGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        context_ = HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        ASSERT_TRUE(target_.Create(kSize, kSize, &error)) << error;
        vao_ = GlVertexArray::Create();
        vbo_ = GlBuffer::Create();
        // Order matters: the vertex array must be bound to record the attributes, and each
        // glVertexAttribPointer call takes the buffer bound to GL_ARRAY_BUFFER at that moment.
        glBindVertexArray(vao_.Get());
        glBindBuffer(GL_ARRAY_BUFFER, vbo_.Get());
        // The fixed attribute locations of the vertex-format table.
        const GLsizei stride = sizeof(Vertex);
        // Position is at location 0, texture coordinates at 8 and colour at 5. A shader whose
        // inputs were placed elsewhere would read GL's default attribute values instead of these.
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Vertex, pos)));
        glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Vertex, uv)));
        glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Vertex, col)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(8);
        glEnableVertexAttribArray(5);
        // Bound here and left bound, since the draws and clears of the tests go to the current
        // framebuffer.
        target_.Bind();
        // Alpha is cleared to 0 as well, so an untouched pixel reads as exactly 0, which several
        // tests compare with.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_TRUE(CheckGlError("set-up"));
    }

    // A quad from (x0, y0) to (x1, y1) in clip space, counter-clockwise as GL sees it, with
    // texture coordinates (0, 0) at the top left as the engine's textures have them.
    void DrawQuad(float x0, float y0, float x1, float y1, float z = 0.0f) {
        const float c[4] = {1, 1, 1, 1};
        // y1 is the upper edge because clip-space y points up, while the texture's v runs down
        // from 0 there. w is 1, so z is also the depth before any conversion.
        const Vertex tl{{x0, y1, z, 1}, {0, 0}, {c[0], c[1], c[2], c[3]}};
        const Vertex tr{{x1, y1, z, 1}, {1, 0}, {c[0], c[1], c[2], c[3]}};
        const Vertex bl{{x0, y0, z, 1}, {0, 1}, {c[0], c[1], c[2], c[3]}};
        const Vertex br{{x1, y0, z, 1}, {1, 1}, {c[0], c[1], c[2], c[3]}};
        // Both triangles run the same way round: (-1, -1), (1, -1), (1, 1) turns left, which is
        // GL's default front face. The VFACE test relies on it.
        const Vertex v[6] = {bl, br, tr, bl, tr, tl};
        // Goes to the buffer bound in SetUp; a test that binds another array buffer would have to
        // bind vbo_ again before drawing.
        glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    void DrawFullScreen(float z = 0.0f) { DrawQuad(-1, -1, 1, 1, z); }

    // Reports failures itself, with compiler messages or both GLSL texts, and returns whether the
    // program can be used. Callers wrap it in ASSERT_TRUE, since going on with an unlinked program
    // would only add misleading failures.
    bool Link(ShaderProgram* program, const std::string& vs, const std::string& vsProfile,
              const std::string& ps, const std::string& psProfile) {
        const CompiledShader v = Compile(vs, vsProfile);
        const CompiledShader p = Compile(ps, psProfile);
        EXPECT_TRUE(v.ok) << v.errors;
        EXPECT_TRUE(p.ok) << p.errors;
        if (!v.ok || !p.ok) return false;
        std::string error;
        const bool linked = program->Link(v, p, &error);
        EXPECT_TRUE(linked) << error << "\n" << v.glsl << "\n" << p.glsl;
        return linked;
    }

    // 2x2 texture, rows top first: white, red / green, blue.
    GlTexture MakeTexture() {
        // GL takes the first row as v = 0, so white is at (0, 0) and blue at (1, 1), matching the
        // coordinates DrawQuad gives.
        const uint8_t texels[16] = {255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
        GlTexture t = GlTexture::Create();
        glBindTexture(GL_TEXTURE_2D, t.Get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // GL's default minification filter expects mipmaps, and with level 0 alone the texture
        // would be incomplete. Nearest also keeps the four colours unmixed, so that samples can be
        // compared with plain texel values.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return t;
    }

    // Pixel (x, y) with y from the top, as 0xAABBGGRR.
    uint32_t At(int x, int y) const { return target_.ReadPixel(x, kSize - 1 - y); }

    // Declared first and therefore destroyed last: the GL objects below are deleted while the
    // context still exists.
    std::unique_ptr<HeadlessGlContext> context_;
    OffscreenTarget target_;
    GlVertexArray vao_;
    GlBuffer vbo_;
};

// Same layout as ReadPixel, red in the lowest byte: Rgba(255, 128, 64) is 0xFF4080FF. The casts
// come before the shifts, as 255 << 24 does not fit a signed int.
uint32_t Rgba(int r, int g, int b, int a = 255) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

// Channel-wise comparison with a tolerance for 8-bit rounding.
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 2) {
    // Compared channel by channel, since a difference of the whole numbers would weigh alpha far
    // above red. A half is 127.5 in 8 bits and may come back as 127 or 128; the default tolerance
    // takes either.
    for (int c = 0; c < 4; ++c) {
        const int g = static_cast<int>((got >> (c * 8)) & 0xFF),
                  w = static_cast<int>((want >> (c * 8)) & 0xFF);
        if (std::abs(g - w) > tolerance) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "got %08X, want %08X (AABBGGRR)", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(PlatformShaderGlTest, EngineStylePairDrawsWithTranslationArrayAndSampler) {
    ShaderProgram program;
    ASSERT_TRUE(Link(&program, test_sources::kVertex, "vs_2_0", test_sources::kPixel, "ps_2_0"));
    GlTexture texture = MakeTexture();
    glActiveTexture(GL_TEXTURE0);  // Tex0 : register(s0)
    glBindTexture(GL_TEXTURE_2D, texture.Get());

    const int wvp = program.FindConstant(ShaderStage::Vertex, "WorldViewProj");
    const int offsets = program.FindConstant(ShaderStage::Vertex, "Offsets");
    const int scale = program.FindConstant(ShaderStage::Vertex, "OffsetScale");
    const int tint = program.FindConstant(ShaderStage::Pixel, "Tint");
    ASSERT_GE(wvp, 0);
    ASSERT_GE(offsets, 0);
    ASSERT_GE(scale, 0);
    ASSERT_GE(tint, 0);
    // Lookup is per stage: a constant of the vertex stage is not found through the pixel stage.
    EXPECT_EQ(program.FindConstant(ShaderStage::Pixel, "WorldViewProj"), -1);

    // The engine's translation by +1 in x, handed over as the engine keeps it (transposed).
    const std::vector<float> shaderOrder = EngineMatrix::Translation(1, 0, 0).ShaderConstantOrder();
    program.SetConstantRegisters(ShaderStage::Vertex, wvp, shaderOrder.data(), 4);
    // Only Offsets[2] is read: the other elements would darken everything.
    const float wrong[4] = {-1, -1, -1, -1};
    // The expected colour fits white plus offset times scale: 1 + (-1 * 0.5) = 0.5 in green and
    // blue, with red and alpha unchanged.
    const float right[4] = {0, -1, -1, 0};
    // The last argument is the register to start at, so the array is filled in three separate
    // calls.
    program.SetConstantRegisters(ShaderStage::Vertex, offsets, wrong, 1, 0);
    program.SetConstantRegisters(ShaderStage::Vertex, offsets, wrong, 1, 1);
    program.SetConstantRegisters(ShaderStage::Vertex, offsets, right, 1, 2);
    const float half[4] = {0.5f, 0, 0, 0};
    program.SetConstantRegisters(ShaderStage::Vertex, scale, half, 1);
    const float tintValue[4] = {1, 1, 0.5f, 1};
    // Takes the element index, then the values and how many floats there are, where
    // SetConstantRegisters counts registers of four.
    program.SetFloats(ShaderStage::Pixel, tint, 0, tintValue, 4);
    ASSERT_TRUE(CheckGlError("constants"));

    // The quad covers the left half; the translation moves it to the right half.
    DrawQuad(-1, -1, 0, 1);
    ASSERT_TRUE(CheckGlError("draw"));
    // Colour = texel * (1, 0.5, 0.5, 1) * (1, 1, 0.5, 1).
    EXPECT_TRUE(Near(At(40, 8), Rgba(255, 128, 64))) << "top left of the quad: white texel";
    EXPECT_TRUE(Near(At(56, 8), Rgba(255, 0, 0))) << "top right: red texel";
    EXPECT_TRUE(Near(At(40, 56), Rgba(0, 128, 0))) << "bottom left: green texel";
    EXPECT_TRUE(Near(At(56, 56), Rgba(0, 0, 64))) << "bottom right: blue texel";
    EXPECT_EQ(At(8, 8), 0u) << "nothing left where the quad was before the translation";
    EXPECT_EQ(At(24, 40), 0u);

    // The same matrix given as the HLSL matrix itself (an engine matrix as it is) gives the same.
    glClear(GL_COLOR_BUFFER_BIT);
    // The temporary matrix lives until the end of this statement, so the pointer is good for the
    // call but must not be kept.
    program.SetMatrix(ShaderStage::Vertex, wvp, 0, EngineMatrix::Translation(1, 0, 0).Data());
    DrawQuad(-1, -1, 0, 1);
    EXPECT_TRUE(Near(At(40, 8), Rgba(255, 128, 64)));
    EXPECT_EQ(At(8, 8), 0u);

    // The whole array in one call of three registers.
    glClear(GL_COLOR_BUFFER_BIT);
    // The third register now has 0 instead of -1 in green, so green rises from 128 to 255. That
    // shows the call replaced the old values and that register 2 is Offsets[2].
    const float all[12] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, 0};
    program.SetConstantRegisters(ShaderStage::Vertex, offsets, all, 3);
    DrawQuad(-1, -1, 0, 1);
    EXPECT_TRUE(Near(At(40, 8), Rgba(255, 255, 64)));
}

TEST_F(PlatformShaderGlTest, PositionFixupFlipsAndShifts) {
    ShaderProgram program;
    ASSERT_TRUE(Link(&program, test_sources::kVertex, "vs_2_0", test_sources::kPixel, "ps_2_0"));
    GlTexture texture = MakeTexture();
    glBindTexture(GL_TEXTURE_2D, texture.Get());
    const std::vector<float> identity = EngineMatrix().ShaderConstantOrder();
    // Offsets and OffsetScale are left unset, as GL starts uniforms at zero; the full 255 expected
    // below needs them to add nothing.
    program.SetConstantRegisters(
        ShaderStage::Vertex, program.FindConstant(ShaderStage::Vertex, "WorldViewProj"), identity.data(), 4);
    const float one[4] = {1, 1, 1, 1};
    program.SetFloats(ShaderStage::Pixel, program.FindConstant(ShaderStage::Pixel, "Tint"), 0, one, 4);

    // The arguments are the scale in x and y, then the shift in x and y. Mirroring one axis also
    // reverses the winding, but nothing here enables culling, so the quad is still drawn.
    program.SetPositionFixup(1, -1, 0, 0);  // upside down
    DrawFullScreen();
    EXPECT_TRUE(Near(At(8, 8), Rgba(0, 255, 0))) << "the bottom-left texel is now at the top left";
    EXPECT_TRUE(Near(At(56, 56), Rgba(255, 0, 0)));

    glClear(GL_COLOR_BUFFER_BIT);
    // Clip space is 2 wide, so -1 is 32 pixels: column 8 shows what was at 40. Column 56 would
    // need column 88, outside the quad, and keeps the clear colour.
    program.SetPositionFixup(1, 1, -1, 0);  // half the target to the left
    DrawFullScreen();
    EXPECT_TRUE(Near(At(8, 8), Rgba(255, 0, 0))) << "the right half of the picture moved left";
    EXPECT_EQ(At(56, 8), 0u);
}

TEST_F(PlatformShaderGlTest, ConstantsOfEveryKindReachTheShader) {
    // Each case writes a colour computed from its constants; the pixel stage passes it through.
    const std::string passThrough = "float4 main(float4 c : COLOR0) : COLOR { return c; }";
    struct Case {
        const char* name;
        const char* declarations;
        const char* colour;  // an expression of the constants
        // Runs after linking, since a constant's index is looked up in the linked program.
        std::function<void(ShaderProgram&)> set;
        uint32_t expected;
    };
    const auto V = [](ShaderProgram& p, const char* name) {
        return p.FindConstant(ShaderStage::Vertex, name);
    };
    const Case cases[] = {
        {"column_major float4x3 from registers", "float4x3 Bones[2];",
         "float4(mul(float4(0.5, 0.25, 0.0, 1.0), Bones[1]), 1)",
         [&](ShaderProgram& p) {
             // Register j is column j of the HLSL matrix (four rows).
             const float regs[6 * 4] = {9, 9, 9, 9, 9, 9, 9, 9,    9, 9, 9, 9,  // Bones[0]: not read
                                        1, 0, 0, 0, 0, 0, 0, 0.5f, 0, 1, 0, 0.25f};
             p.SetConstantRegisters(ShaderStage::Vertex, V(p, "Bones"), regs, 6);
         },
         Rgba(128, 128, 128)},
        {"row_major float3x4 from registers", "row_major float3x4 Rows;",
         "float4(mul(Rows, float4(0.5, 0.25, 1.0, 1.0)), 1)",
         [&](ShaderProgram& p) {
             // Register i is row i (four columns).
             const float regs[12] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0.75f};
             p.SetConstantRegisters(ShaderStage::Vertex, V(p, "Rows"), regs, 3);
         },
         Rgba(128, 128, 191)},
        {"float3x3 from the matrix itself", "float3x3 Rot;", "float4(mul(float3(1.0, 0.0, 0.0), Rot), 1)",
         [&](ShaderProgram& p) {
             // Nine floats without padding to four per row. A transposed upload would pick 0.25,
             // 9, 9 and turn green and blue full.
             const float rows[9] = {0.25f, 0.5f, 0.75f, 9, 9, 9, 9, 9, 9};  // row 0 is what (1, 0, 0) picks
             p.SetMatrix(ShaderStage::Vertex, V(p, "Rot"), 0, rows);
         },
         Rgba(64, 128, 191)},
        {"int and bool", "int Count; bool Flag; bool Other;",
         "float4(Count / 8.0, Flag ? 1 : 0, Other ? 1 : 0, 1)",
         [&](ShaderProgram& p) {
             // Integers and booleans are handed over as floats, and only the first component
             // counts: the ones after the 0 in no must not make the flag true. Count gives 2 / 8 =
             // 0.25, hence 64.
             const float count[4] = {2.0f, 0, 0, 0}, yes[4] = {1.0f, 0, 0, 0}, no[4] = {0, 1, 1, 1};
             p.SetConstantRegisters(ShaderStage::Vertex, V(p, "Count"), count, 1);
             p.SetConstantRegisters(ShaderStage::Vertex, V(p, "Flag"), yes, 1);
             p.SetConstantRegisters(ShaderStage::Vertex, V(p, "Other"), no, 1);
         },
         Rgba(64, 255, 0)},
        {"structure members", "struct Light { float4 Pos; float3 Col; }; Light Lights[2];",
         "float4(Lights[1].Col, Lights[0].Pos.w)",
         [&](ShaderProgram& p) {
             const float col[4] = {0.25f, 0.5f, 1.0f, 0}, pos[4] = {0, 0, 0, 1};
             // Members are found by their full path, index included. Three floats are enough for
             // Col, with no fourth to fill a register.
             p.SetFloats(ShaderStage::Vertex, V(p, "Lights[1].Col"), 0, col, 3);
             p.SetFloats(ShaderStage::Vertex, V(p, "Lights[0].Pos"), 0, pos, 4);
         },
         Rgba(64, 128, 255)},
        {"float2 array element by element", "float2 Pairs[4];", "float4(Pairs[3], Pairs[1])",
         [&](ShaderProgram& p) {
             const float a[2] = {0.25f, 0.5f}, b[2] = {1.0f, 0.75f};
             // The argument after the index is the array element, and each element takes two
             // floats. Setting 3 before 1 shows that neither call disturbs the other: the colour
             // is (0.25, 0.5, 1, 0.75).
             p.SetFloats(ShaderStage::Vertex, V(p, "Pairs"), 3, a, 2);
             p.SetFloats(ShaderStage::Vertex, V(p, "Pairs"), 1, b, 2);
         },
         Rgba(64, 128, 255, 191)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour expression is evaluated in the vertex stage and is equal at every corner, so
        // interpolation leaves it unchanged and one pixel in the middle is enough to check.
        const std::string vs = std::string(c.declarations) +
                               "\nstruct O { float4 p : POSITION; float4 c : COLOR0; };\n"
                               "O main(float4 p : POSITION) { O o; o.p = p; o.c = " +
                               c.colour + "; return o; }\n";
        ShaderProgram program;
        ASSERT_TRUE(Link(&program, vs, "vs_2_0", passThrough, "ps_2_0"));
        c.set(program);
        // Keeps the previous case's picture from passing for this one if nothing is drawn.
        glClear(GL_COLOR_BUFFER_BIT);
        DrawFullScreen();
        ASSERT_TRUE(CheckGlError(c.name));
        EXPECT_TRUE(Near(At(32, 32), c.expected));
    }
}

TEST_F(PlatformShaderGlTest, VPosIsThePixelAndVFaceTheSide) {
    ShaderProgram program;
    const char* vs = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    const char* ps = R"(
float4 main(float2 pixel : VPOS, float face : VFACE) : COLOR
{
    return float4(pixel / 255.0, face > 0 ? 1 : 0, face < 0 ? 1 : 0);
}
)";
    ASSERT_TRUE(Link(&program, vs, "vs_3_0", ps, "ps_3_0"));
    // Dividing by 255 in the shader makes the byte read back equal to the pixel number, which is
    // why the comparisons below allow no tolerance. ReadPixel is used directly, without the row
    // flip of At.
    DrawFullScreen();
    // VPOS counts whole pixels in the target's own rows (GL's, from the bottom).
    EXPECT_TRUE(Near(target_.ReadPixel(10, 20), Rgba(10, 20, 255, 0), 0));
    EXPECT_TRUE(Near(target_.ReadPixel(63, 0), Rgba(63, 0, 255, 0), 0));
    glFrontFace(GL_CW);  // the same triangles now face away
    // No clear is needed, since the quad overwrites every pixel. Blue and alpha change places,
    // which shows that the sign of VFACE follows the front-face setting.
    DrawFullScreen();
    EXPECT_TRUE(Near(target_.ReadPixel(10, 20), Rgba(10, 20, 0, 255), 0));
    glFrontFace(GL_CCW);
}

TEST_F(PlatformShaderGlTest, DepthRunsFromZeroToOneAndPixelsMayWriteIt) {
    auto depthAt = [&](int x, int y) {
        // No depth is negative, so a read that fails stands out.
        float d = -1;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.Framebuffer());
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    };
    // GL writes depth only while the depth test is enabled. GL_ALWAYS lets every draw pass, so the
    // second value replaces the first whichever is nearer.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    ShaderProgram program;
    const char* vs = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    ASSERT_TRUE(Link(&program, vs, "vs_2_0", "float4 main() : COLOR { return 1; }", "ps_2_0"));
    // GL's own mapping from -1..1 would store (0.25 + 1) / 2 = 0.625, so reading 0.25 shows that
    // the linked program allows for the 0..1 range.
    DrawFullScreen(0.25f);  // z = 0.25 w in the engine's clip space
    EXPECT_NEAR(depthAt(5, 5), 0.25f, 1e-3f);

    ShaderProgram writer;
    const char* ps = R"(
struct PS_OUT { float4 c : COLOR0; float d : DEPTH; };
PS_OUT main() { PS_OUT o; o.c = 1; o.d = 0.75; return o; }
)";
    ASSERT_TRUE(Link(&writer, vs, "vs_2_0", ps, "ps_2_0"));
    // The same z as before, so a result of 0.75 can only come from the pixel stage's DEPTH output.
    DrawFullScreen(0.25f);
    EXPECT_NEAR(depthAt(5, 5), 0.75f, 1e-3f);
    glDisable(GL_DEPTH_TEST);
    ASSERT_TRUE(CheckGlError("depth"));
}

TEST_F(PlatformShaderGlTest, SecondColourOutputWritesTheSecondAttachment) {
    GlTexture second = GlTexture::Create();
    glBindTexture(GL_TEXTURE_2D, second.Get());
    // Storage without contents, in the same size as the target. What is read from it later has to
    // come from the draw.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.Get(), 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // Fragment output 0 goes to the first entry and output 1 to the second. By default only
    // attachment 0 is drawn to, and the second output would be dropped.
    glDrawBuffers(2, buffers);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    ShaderProgram program;
    const char* ps = R"(
void main(out float4 first : COLOR0, out float4 second : COLOR1)
{
    first = float4(1, 0, 0, 1);
    second = float4(0, 1, 0, 1);
}
)";
    ASSERT_TRUE(
        Link(&program, "float4 main(float4 p : POSITION) : POSITION { return p; }", "vs_2_0", ps, "ps_2_0"));
    DrawFullScreen();
    uint8_t p[4] = {};
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Switched back at once, because At below must read the first attachment again.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_TRUE(Near(At(3, 3), Rgba(255, 0, 0)));
    ASSERT_TRUE(CheckGlError("two outputs"));
}

TEST_F(PlatformShaderGlTest, VaryingsOfDifferentWidthsStillMeet) {
    // TEXCOORD1 is written wider than it is read, TEXCOORD2 narrower, and TEXCOORD3 is read
    // without being written.
    const char* vs = R"(
struct O { float4 p : POSITION; float4 wide : TEXCOORD1; float2 narrow : TEXCOORD2; };
O main(float4 p : POSITION) { O o; o.p = p; o.wide = float4(0.25, 0.5, 0.75, 1); o.narrow = float2(0.5, 0.25); return o; }
)";
    const char* ps = R"(
float4 main(float2 a : TEXCOORD1, float4 b : TEXCOORD2, float4 c : TEXCOORD3) : COLOR
{
    return float4(a.y, b.y, b.z + b.w * 0.5, c.w);
}
)";
    ShaderProgram program;
    ASSERT_TRUE(Link(&program, vs, "vs_3_0", ps, "ps_3_0"));
    DrawFullScreen();
    // Components nobody wrote read as 0, and w as 1. Red is a.y = 0.5, green b.y = 0.25, blue 0 +
    // 1 * 0.5 = 0.5 and alpha c.w = 1.
    EXPECT_TRUE(Near(At(32, 32), Rgba(128, 64, 128, 255)));
}

TEST_F(PlatformShaderGlTest, ColourOutputsOfOlderVertexShadersAreClamped) {
    // The same value leaves as a colour and as a texture coordinate, so the second shows whether
    // clamping is confined to colours.
    const char* vs = R"(
struct O { float4 p : POSITION; float4 c : COLOR0; float4 t : TEXCOORD0; };
O main(float4 p : POSITION) { O o; o.p = p; o.c = float4(2, -1, 0.5, 1); o.t = o.c; return o; }
)";
    // Shows the colour shifted down by a half, so that a colour above 1 stays visible.
    const char* ps =
        "float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR { return float4(c.xy - 0.5, t.xy - "
        "1.5); }";
    struct Case {
        const char* profile;
        uint32_t expected;
    };
    // Clamped, red is 1 - 0.5 = 0.5; unclamped, it is 2 - 0.5 = 1.5, which saturates. Blue comes
    // from the texture coordinate, 2 - 1.5 = 0.5 in every profile; clamped to 1 it would have been
    // 0.
    const Case cases[] = {
        {"vs_1_1", Rgba(128, 0, 128, 0)},  // colour clamped to (1, 0), the texture coordinate is not
        {"vs_2_0", Rgba(128, 0, 128, 0)},
        {"vs_3_0", Rgba(255, 0, 128, 0)},  // model 3 outputs are plain registers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ShaderProgram program;
        // Character 3 of "vs_3_0" is the major version; the pixel stage is compiled for model 3
        // exactly when the vertex stage is.
        ASSERT_TRUE(
            Link(&program, vs, c.profile, ps, std::string(c.profile)[3] == '3' ? "ps_3_0" : "ps_2_0"));
        glClear(GL_COLOR_BUFFER_BIT);
        DrawFullScreen();
        EXPECT_TRUE(Near(At(32, 32), c.expected));
    }
}

TEST_F(PlatformShaderGlTest, VertexShadersSampleFromTheirOwnUnits) {
    const char* vs = R"(
sampler2D Lookup : register(s1);
struct O { float4 p : POSITION; float4 c : COLOR0; };
O main(float4 p : POSITION) { O o; o.p = p; o.c = tex2Dlod(Lookup, float4(0.75, 0.75, 0, 0)); return o; }
)";
    ShaderProgram program;
    ASSERT_TRUE(
        Link(&program, vs, "vs_3_0", "float4 main(float4 c : COLOR0) : COLOR { return c; }", "ps_3_0"));
    ASSERT_EQ(program.Samplers(ShaderStage::Vertex).size(), 1u);
    // Register s1 of the vertex stage is the second unit of a range that starts at
    // kVertexSamplerFirstUnit, so s1 of a pixel shader does not name the same unit.
    EXPECT_EQ(program.Samplers(ShaderStage::Vertex)[0].textureUnit, kVertexSamplerFirstUnit + 1);
    GlTexture texture = MakeTexture();
    glActiveTexture(GL_TEXTURE0 + kVertexSamplerFirstUnit + 1);
    glBindTexture(GL_TEXTURE_2D, texture.Get());
    // Back to unit 0, where other code that binds a texture without choosing a unit expects to be.
    glActiveTexture(GL_TEXTURE0);
    DrawFullScreen();
    EXPECT_TRUE(Near(At(32, 32), Rgba(0, 0, 255))) << "(0.75, 0.75) is the bottom-right texel";
}

TEST_F(PlatformShaderGlTest, LinkRefusesStagesThatDoNotFit) {
    // Each stage compiles by itself; only together does it show that TEXCOORD0 leaves as int4 and
    // arrives as float4. The error is expected to name that semantic.
    const CompiledShader vs = Compile(
        "struct O { float4 p : POSITION; int4 n : TEXCOORD0; };\n"
        "O main(float4 p : POSITION) { O o; o.p = p; o.n = int4(1, 2, 3, 4); return o; }",
        "vs_3_0");
    const CompiledShader ps = Compile("float4 main(float4 n : TEXCOORD0) : COLOR { return n; }", "ps_3_0");
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    ShaderProgram program;
    std::string error;
    EXPECT_FALSE(program.Link(vs, ps, &error));
    EXPECT_NE(error.find("TEXCOORD0"), std::string::npos) << error;
    EXPECT_FALSE(program.IsLinked());
    EXPECT_FALSE(program.Link(ps, ps, &error)) << "a pixel stage where the vertex stage belongs";
    // Default-constructed, with no compilation behind it; Link must refuse it just as it refuses a
    // mismatch.
    CompiledShader failed;
    EXPECT_FALSE(program.Link(vs, failed, &error));
    // Setting constants on a program that is not linked does nothing and does not crash.
    const float f[4] = {1, 2, 3, 4};
    program.SetConstantRegisters(ShaderStage::Vertex, 0, f, 1);
    program.SetFloats(ShaderStage::Pixel, 3, 0, f, 4);
    EXPECT_EQ(program.FindConstant(ShaderStage::Vertex, "Anything"), -1);
}

}  // namespace
}  // namespace zr::platform
