/*
 * Checks the GL platform layer against a real driver, without a window. The fixture makes a
 * headless context before the test body runs, and plain GL calls then act on that context because
 * it is current. The tests mix such calls with the layer's own helpers, so what a helper reports
 * is compared with what the driver itself says. GL errors stay pending until something reads them,
 * so a test that provokes one must drain it before its next check.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gl/egl_context.h"
#include "platform/gl/gl_caps.h"
#include "platform/gl/gl_check.h"
#include "platform/gl/gl_objects.h"
#include "tests/support/test_support.h"

namespace zr::platform {
namespace {

// Every test runs in a process of its own (one CTest test per case), so each makes its context.
class PlatformGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes gtest skip the test body, which is why the tests use context_
        // without a null check.
        context_ = HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
    }
    // Destroyed with the fixture, after the test body's locals, so GL handles declared in a test
    // still have a live context when they delete their objects.
    std::unique_ptr<HeadlessGlContext> context_;
};

TEST_F(PlatformGlTest, HeadlessContextIsCurrentAndCore33OrNewer) {
    EXPECT_TRUE(context_->IsCurrent());
    const GlCapabilities caps = QueryGlCapabilities();
    EXPECT_TRUE(caps.AtLeast(3, 3)) << caps.version;
    EXPECT_TRUE(caps.coreProfile) << caps.version;
    EXPECT_FALSE(caps.renderer.empty());
    EXPECT_FALSE(context_->Description().empty());

    // IsCurrent has to follow the context both ways, off the thread and back on it.
    context_->ReleaseCurrent();
    EXPECT_FALSE(context_->IsCurrent());
    ASSERT_TRUE(context_->MakeCurrent());
    EXPECT_TRUE(context_->IsCurrent());
}

TEST_F(PlatformGlTest, PbufferDefaultFramebufferClearsAndReadsBack) {
    // A missing pbuffer fails the test instead of skipping it, and returns before framebuffer 0 is
    // touched.
    if (!context_->HasDefaultFramebuffer()) GTEST_FAIL() << "no pbuffer: " << context_->Description();
    EXPECT_EQ(context_->Width(), 64);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t p[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_TRUE(CheckGlError("pbuffer clear"));
}

TEST_F(PlatformGlTest, CapabilitiesAreConsistentWithTheExtensionList) {
    const GlCapabilities caps = QueryGlCapabilities();
    // Minimums that every GL 3.3 implementation guarantees.
    EXPECT_GE(caps.maxTextureSize, 1024);
    EXPECT_GE(caps.maxCubeMapSize, 1024);
    EXPECT_GE(caps.maxVertexAttribs, 16);
    EXPECT_GE(caps.maxDrawBuffers, 8);
    EXPECT_GE(caps.maxColorAttachments, 8);
    EXPECT_GE(caps.maxVertexUniformComponents, 1024);
    EXPECT_GE(caps.maxFragmentUniformComponents, 1024);
    EXPECT_GE(caps.maxFragmentTextureUnits, 16);
    EXPECT_GE(caps.maxCombinedTextureUnits, 32);  // room for 16 pixel plus vertex samplers
    EXPECT_TRUE(caps.instancing);
    EXPECT_FALSE(caps.extensions.empty());

    // Equality checks both directions: the flag may neither miss a listed extension nor claim an
    // absent one.
    EXPECT_EQ(caps.s3tc, caps.HasExtension("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(caps.anisotropicFiltering, caps.HasExtension("GL_EXT_texture_filter_anisotropic") ||
                                             caps.HasExtension("GL_ARB_texture_filter_anisotropic"));
    // 2.0 is the smallest maximum the extension lets a driver report; without the extension the
    // field must hold 1.0, meaning no anisotropy.
    if (caps.anisotropicFiltering)
        EXPECT_GE(caps.maxAnisotropy, 2.0f);
    else
        EXPECT_EQ(caps.maxAnisotropy, 1.0f);
    EXPECT_FALSE(caps.HasExtension("GL_ZR_not_an_extension"));
    EXPECT_FALSE(caps.HasExtension("GL_EXT_texture"));  // a prefix of real names is no match
    // An empty renderer would be found at position 0 and pass, so this relies on the first test's
    // check that it is not empty.
    EXPECT_NE(DescribeGlCapabilities(caps).find(caps.renderer), std::string::npos);
}

TEST_F(PlatformGlTest, CompressedTexturesUploadWhenS3tcIsOffered) {
    const GlCapabilities caps = QueryGlCapabilities();
    if (!caps.s3tc) GTEST_SKIP() << "the driver has no S3TC";
    // One 4x4 DXT1 block: colour 0 pure red, colour 1 black, every texel index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    GlTexture tex = GlTexture::Create();
    glBindTexture(GL_TEXTURE_2D, tex.Get());
    // The size passed must match the format and dimensions exactly, or GL raises an error: 4x4
    // texels of DXT1 are one block of 8 bytes.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 0, sizeof block, block);
    ASSERT_TRUE(CheckGlError("DXT1 upload"));
    GLint compressed = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    EXPECT_EQ(compressed, GL_TRUE);
}

TEST_F(PlatformGlTest, ErrorCheckLogsEveryPendingErrorWithThePlace) {
    test::LogCapture log;
    EXPECT_TRUE(CheckGlError("nothing wrong"));
    glBindTexture(0x1234, 0);  // not a texture target
    glActiveTexture(0);        // not a texture unit
    EXPECT_FALSE(CheckGlError("binding a bad target"));
    EXPECT_TRUE(log.Contains("GL_INVALID_ENUM at binding a bad target"));
    EXPECT_TRUE(CheckGlError("after the check")) << "the check must drain the errors";

    // One bad call leaves one pending error, so the first clear counts 1 and the second finds
    // nothing.
    glBindTexture(0x1234, 0);
    EXPECT_EQ(ClearGlErrors(), 1);
    EXPECT_EQ(ClearGlErrors(), 0);
    EXPECT_EQ(GlErrorName(GL_OUT_OF_MEMORY), "GL_OUT_OF_MEMORY");
    EXPECT_EQ(GlErrorName(0x1234), "0x1234");
}

TEST_F(PlatformGlTest, HandlesDeleteTheirObjectsAndMoveOwnership) {
    GLuint name = 0;
    {
        // The inner scope ends the handles' lives before the name is tested again below.
        GlTexture a = GlTexture::Create();
        ASSERT_TRUE(a);
        name = a.Get();
        glBindTexture(GL_TEXTURE_2D, name);  // a texture exists once bound
        EXPECT_EQ(glIsTexture(name), GL_TRUE);
        // The move must empty the source, so that b alone deletes the texture.
        GlTexture b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(b.Get(), name);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    EXPECT_EQ(glIsTexture(name), GL_FALSE);

    GlBuffer buffer = GlBuffer::Create();
    // Release gives up ownership, so the test deletes the name itself at the end.
    const GLuint kept = buffer.Release();
    EXPECT_FALSE(buffer);
    glBindBuffer(GL_ARRAY_BUFFER, kept);
    EXPECT_EQ(glIsBuffer(kept), GL_TRUE) << "a released name is not deleted";
    glDeleteBuffers(1, &kept);
}

TEST_F(PlatformGlTest, GlslProgramsCompileLinkAndReportErrors) {
    const std::string vs =
        "#version 330 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); "
        "}\n";
    // Both uniforms are used so that the linker keeps them active. Reading weights[2], the last
    // element, matters too: a driver may trim an array to the highest index used, and the size
    // would no longer be 3.
    const std::string fs =
        "#version 330 core\nuniform vec4 colour;\nuniform float weights[3];\nout vec4 o;\n"
        "void main() { o = colour * (weights[0] + weights[2]); }\n";
    std::string log;
    GlProgram program = BuildGlslProgram(vs, fs, &log);
    ASSERT_TRUE(program) << log;
    const auto uniforms = ListActiveUniforms(program.Get());
    // An array counts as one uniform, listed under its first element's name with its length as
    // size: colour and weights[0] make 2.
    ASSERT_EQ(uniforms.size(), 2u);
    bool sawArray = false;
    for (const auto& u : uniforms) {
        EXPECT_GE(u.location, 0) << u.name;
        if (u.name == "weights[0]") {
            sawArray = true;
            EXPECT_EQ(u.size, 3);
        }
    }
    EXPECT_TRUE(sawArray);

    // The vertex stage is the one that just compiled, so the failure can only come from the
    // undeclared name in the fragment stage.
    GlProgram broken =
        BuildGlslProgram(vs, "#version 330 core\nout vec4 o;\nvoid main() { o = nothing; }\n", &log);
    EXPECT_FALSE(broken);
    EXPECT_NE(log.find("fragment stage"), std::string::npos) << log;
    EXPECT_NE(log.find("nothing"), std::string::npos) << log;
}

TEST_F(PlatformGlTest, OffscreenTargetRendersAndReadsRowsInBothOrders) {
    OffscreenTarget target;
    std::string error;
    ASSERT_TRUE(target.Create(8, 4, &error)) << error;
    target.Bind();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The bottom row red: a scissored clear.
    glEnable(GL_SCISSOR_TEST);
    // GL's origin is the bottom left, so y 0 with height 1 covers just the bottom row. Clears obey
    // the scissor, so the other three rows stay blue.
    glScissor(0, 0, 8, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(CheckGlError("offscreen clears"));

    // Red sits in the lowest byte and alpha in the highest: red 255, 0, 0, 255 reads as
    // 0xFF0000FF, and blue as 0xFFFF0000.
    EXPECT_EQ(target.ReadPixel(3, 0), 0xFF0000FFu);  // red, bottom row
    EXPECT_EQ(target.ReadPixel(3, 3), 0xFFFF0000u);  // blue
    // Valid columns are 0 to 7, so 8 is the first one outside. The 0 cannot be mistaken for a
    // painted pixel, whose alpha is 255.
    EXPECT_EQ(target.ReadPixel(8, 0), 0u) << "outside the target";

    const auto bottomFirst = target.ReadPixels();
    const auto topFirst = target.ReadPixels(true);
    // Rows are tightly packed: 8 pixels of 4 bytes make 32 bytes a row, 128 for four rows, and the
    // last row starts at byte 96.
    ASSERT_EQ(bottomFirst.size(), 8u * 4u * 4u);
    EXPECT_EQ(bottomFirst[0], 255);  // row 0 is the bottom: red
    EXPECT_EQ(topFirst[0], 0);       // row 0 is the top: blue
    EXPECT_EQ(topFirst[2], 255);
    EXPECT_EQ(topFirst[3 * 32], 255);  // last row red

    OffscreenTarget bad;
    // A zero width must be refused with a message.
    EXPECT_FALSE(bad.Create(0, 4, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zr::platform
