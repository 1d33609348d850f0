// A video device on a headless GL context, with the shaders and geometry the drawing tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devices/video/gl/gl_video.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"
#include "platform/shader/hlsl_compiler.h"

namespace zr::test {

// Positions straight into clip space (as the engine's screen-space shaders do), with colour and
// texture coordinates passed on.
inline const char* const kPassVertex = R"(
struct VS_IN { float4 Pos : POSITION; float4 Col : COLOR0; float2 Tex : TEXCOORD0; };
struct VS_OUT { float4 Pos : POSITION; float4 Col : COLOR0; float2 Tex : TEXCOORD0; };
VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = In.Pos;
    Out.Col = In.Col;
    Out.Tex = In.Tex;
    return Out;
}
)";

// The same through a matrix constant (mul(v, M), the engine's row vectors).
inline const char* const kMatrixVertex = R"(
float4x4 WorldViewProj;
struct VS_IN { float4 Pos : POSITION; float4 Col : COLOR0; float2 Tex : TEXCOORD0; };
struct VS_OUT { float4 Pos : POSITION; float4 Col : COLOR0; float2 Tex : TEXCOORD0; };
VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = mul(In.Pos, WorldViewProj);
    Out.Col = In.Col;
    Out.Tex = In.Tex;
    return Out;
}
)";

inline const char* const kColourPixel = R"(
float4 main(float4 Col : COLOR0) : COLOR
{
    return Col;
}
)";

inline const char* const kTexturePixel = R"(
sampler2D Tex0 : register(s0);
float4 main(float4 Col : COLOR0, float2 Tex : TEXCOORD0) : COLOR
{
    return tex2D(Tex0, Tex) * Col;
}
)";

// A colour from a constant, times the vertex colour.
inline const char* const kTintPixel = R"(
float4 Tint;
float4 main(float4 Col : COLOR0) : COLOR
{
    return Col * Tint;
}
)";

struct TestVertex {
    float x, y, z;
    uint32_t colour;  // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(TestVertex) == 24, "the test vertex layout");

inline std::vector<VertexElement> TestVertexElements() {
    return {MakeVertexElement(0, kDeclFloat3, kUsagePosition), MakeVertexElement(12, kDeclColor, kUsageColor),
            MakeVertexElement(16, kDeclFloat2, kUsageTexCoord)};
}

// Pixels as 0xAARRGGBB.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

inline ::testing::AssertionResult NearColour(uint32_t got, uint32_t want, int tolerance = 2) {
    for (int c = 0; c < 4; ++c) {
        const int g = static_cast<int>((got >> (c * 8)) & 0xFF),
                  w = static_cast<int>((want >> (c * 8)) & 0xFF);
        if (std::abs(g - w) > tolerance) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "got %08X, want %08X (AARRGGBB)", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

class VideoGlFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        std::string error;
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        gl_ = dynamic_cast<gl::GLVideo*>(device_.get());
        ASSERT_NE(gl_, nullptr);
        state_ = device_->GetState();
        format_.reset(device_->CreateVertexFormat(TestVertexElements()));
        vertices_.reset(device_->CreateVertexBuffer(sizeof(TestVertex), 256, true, true));
    }

    void TearDown() override {
        stages_.clear();
        vertices_.reset();
        format_.reset();
        device_.reset();
        context_.reset();
    }

    // A stage from HLSL, kept until the test ends.
    GpuShaderStage* Stage(const char* source, const char* profile) {
        platform::HlslCompileRequest r;
        r.source = source;
        r.sourceName = profile;
        r.profile = profile;
        const platform::CompiledShader compiled = platform::CompileHlsl(r);
        EXPECT_TRUE(compiled.ok) << compiled.errors;
        std::string error;
        auto stage = state_->CreateShaderStage(compiled, &error);
        EXPECT_NE(stage, nullptr) << error;
        stages_.push_back(std::move(stage));
        return stages_.back().get();
    }

    // Binds the pass-through vertex stage and a pixel stage.
    void UseStages(const char* pixel = kColourPixel, const char* vertex = kPassVertex) {
        state_->SetVertexStage(Stage(vertex, "vs_2_0"));
        state_->SetPixelStage(Stage(pixel, "ps_2_0"));
    }

    // Writes vertices at the start of the test buffer and binds it with the test format.
    void Upload(const std::vector<TestVertex>& v) {
        void* p = vertices_->Lock(ElementRange{0, static_cast<int32_t>(v.size())}, kLockDiscard);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, v.data(), v.size() * sizeof(TestVertex));
        vertices_->Unlock();
        device_->SetVertexStreams(0, vertices_.get());
        device_->SetVertexFormat(format_.get());
    }

    // Two triangles covering (x0, y0)-(x1, y1) of clip space (y up, so y1 > y0 is higher on
    // the screen), clockwise as the engine sees them; texture (0, 0) at the top left.
    static std::vector<TestVertex> Quad(float x0, float y0, float x1, float y1, uint32_t colour,
                                        float z = 0.5f) {
        const TestVertex tl{x0, y1, z, colour, 0, 0}, tr{x1, y1, z, colour, 1, 0},
            bl{x0, y0, z, colour, 0, 1}, br{x1, y0, z, colour, 1, 1};
        return {tl, tr, br, tl, br, bl};
    }

    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
        Upload(Quad(x0, y0, x1, y1, colour, z));
        device_->Draw(ElementRange{0, 6}, kTriangleList);
    }

    // The frame as the engine reads it: 0xAARRGGBB, top row first.
    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return pixels;
    }
    uint32_t PixelAt(int x, int y) {
        const std::vector<uint32_t> p = Capture();
        return p.empty() ? 0 : p[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
    }

    void ClearFrame(uint32_t argb = kBlack) {
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, UnpackColor(argb), 1.0f, 0);
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    gl::GLVideo* gl_ = nullptr;
    DeviceState* state_ = nullptr;
    std::unique_ptr<VertexFormat> format_;
    std::unique_ptr<VertexBuffer> vertices_;
    std::vector<std::unique_ptr<GpuShaderStage>> stages_;
};

}  // namespace zr::test
