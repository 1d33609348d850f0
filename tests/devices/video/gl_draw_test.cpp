// Drawing through the device on a headless GL context, checked pixel by pixel: the frame, render
// targets, textures, index buffers, instancing, and the states that change the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "devices/video/shader_params.h"
#include "platform/gl/gl_check.h"
#include "tests/devices/video/gl_fixture.h"

namespace zr::test {
namespace {

// Draws small scenes on a real GL context through the device, then reads the frame or a render
// target back and compares single pixels or device counters with worked-out values. The base
// fixture supplies the device, the cached render state, the shared vertex buffer and the quad
// helpers; this class adds a known starting state, textures built from texel lists and
// pixel-to-clip-space conversion. A test sets its stages and states, uploads and draws, and then
// reads pixels back. Tests bind their own buffers and textures to the shared device, so the order
// of binding, drawing, unbinding and destroying matters.
class VideoDrawTest : public VideoGlFixture {
protected:
    void SetUp() override {
        VideoGlFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would go on to use a device that may not have been set up.
        if (HasFatalFailure()) return;
        ClearFrame();
        // With the depth test and culling off, quads land in call order whatever their depth or
        // winding. Tests about depth or winding switch these on themselves.
        state_->SetRenderStateCached(kRsZEnable, 0);
        state_->SetRenderStateCached(kRsCullMode, kCullNone);
    }

    // A 2D texture filled from 0xAARRGGBB texels (rows top first).
    std::unique_ptr<Texture> MakeTexture(int32_t w, int32_t h, const std::vector<uint32_t>& texels,
                                         int32_t format = kFormatA8R8G8B8) {
        // The allocated size equals the image size, so texture coordinates from 0 to 1 span
        // exactly the given texels, with no padding at the right or bottom.
        TextureDesc d;
        d.format = format;
        d.imageWidth = d.allocWidth = w;
        d.imageHeight = d.allocHeight = h;
        std::unique_ptr<Texture> t(device_->CreateTexture(d));
        EXPECT_NE(t, nullptr);
        if (t) {
            // The source is described as tightly packed 32-bit texels, w * 4 bytes a row, whatever
            // format the texture itself has; texels must therefore hold at least w * h entries.
            // The checks are EXPECT, not ASSERT, because ASSERT cannot be used in a function that
            // returns a value.
            EXPECT_TRUE(t->LoadFromMemory(TextureRect{0, 0, w, h}, 0,
                                          LockedBits{const_cast<uint32_t*>(texels.data()), w * 4},
                                          kFormatA8R8G8B8));
        }
        return t;
    }

    // Clip-space x and y of a pixel corner, as the engine's 2D code places quads (pixel centres at
    // whole numbers: a quad from pixel -0.5 to w - 0.5 covers w pixels exactly).
    float ClipX(float px, float width) const { return (px - 0.5f) / width * 2.0f - 1.0f; }
    // Pixel rows count downwards and clip-space y upwards, hence the subtraction from 1. For a
    // height of 8, row 0 gives 1 + 0.5 / 8 * 2 = 1.125 and row 8 gives 1 - 7.5 / 8 * 2 = -0.875: a
    // span of 2, the whole viewport, moved up by half a pixel.
    float ClipY(float py, float height) const { return 1.0f - (py - 0.5f) / height * 2.0f; }
};

TEST_F(VideoDrawTest, ClearFillsTheFrameAndCaptureReadsItTopRowFirst) {
    // Red, green and blue all differ here, so a clear or capture that swapped two channels would
    // show.
    ClearFrame(0xFF204060u);
    EXPECT_TRUE(NearColour(PixelAt(0, 0), 0xFF204060u));
    EXPECT_TRUE(NearColour(PixelAt(kWidth - 1, kHeight - 1), 0xFF204060u));
}

TEST_F(VideoDrawTest, ClearFillsOnlyTheViewport) {
    // The rectangle is left, top, right, bottom with the last two exclusive: columns 8 to 23 and
    // rows 4 to 11. The checks below sit on both sides of those edges, and the outside pixels keep
    // the black from SetUp.
    device_->SetViewport(nullptr, RectF{8, 4, 24, 12}, 0.0f, 1.0f);
    ClearFrame(kRed);
    EXPECT_TRUE(NearColour(PixelAt(8, 4), kRed));
    EXPECT_TRUE(NearColour(PixelAt(23, 11), kRed));
    EXPECT_TRUE(NearColour(PixelAt(7, 4), kBlack));
    EXPECT_TRUE(NearColour(PixelAt(24, 11), kBlack));
    EXPECT_TRUE(NearColour(PixelAt(8, 12), kBlack));
}

TEST_F(VideoDrawTest, AQuadInTheUpperLeftIsCapturedInTheUpperLeft) {
    UseStages();
    // The arguments are left, bottom, right, top in clip space, so this covers x from -1 to 0 and
    // y from 0 to 1. GL counts window rows from the bottom, so a capture that did not turn the
    // rows round would find the red at the lower left.
    DrawQuad(-1.0f, 0.0f, 0.0f, 1.0f, kRed);
    EXPECT_TRUE(NearColour(PixelAt(4, 4), kRed));
    EXPECT_TRUE(NearColour(PixelAt(kWidth - 4, 4), kBlack));
    EXPECT_TRUE(NearColour(PixelAt(4, kHeight - 4), kBlack));
    EXPECT_TRUE(platform::CheckGlError("drawing"));
}

TEST_F(VideoDrawTest, PixelCentredQuadsMapEveryTexelOntoItsPixel) {
    // Eight by eight texels, each of its own colour, drawn with linear filtering onto eight by eight
    // pixels: only exact texel centres give back the texels unmixed.
    constexpr int n = 8;
    std::vector<uint32_t> texels;
    // Red grows by 32 a column and green by 32 a row, up to 7 * 32 = 224, which still fits a byte.
    // A sample half a texel off would mix neighbours 32 apart and miss by 16, far beyond the
    // tolerance of 1 used below.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            texels.push_back(0xFF000000u | static_cast<uint32_t>(x * 32) << 16 |
                             static_cast<uint32_t>(y * 32) << 8 | 0x80u);
    auto texture = MakeTexture(n, n, texels);
    UseStages(kTexturePixel);
    state_->SetTexture(0, texture.get());
    // The small viewport sits in the frame's top left corner, so texel (x, y) must come back at
    // frame pixel (x, y). The frame is still kWidth pixels a row, which is why the two index sums
    // below differ.
    device_->SetViewport(nullptr, RectF{0, 0, n, n}, 0.0f, 1.0f);
    DrawQuad(ClipX(0, n), ClipY(n, n), ClipX(n, n), ClipY(0, n), kWhite);
    const std::vector<uint32_t> frame = Capture();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_TRUE(NearColour(frame[static_cast<size_t>(y) * kWidth + x],
                                   texels[static_cast<size_t>(y) * n + x], 1))
                << "pixel " << x << ", " << y;
    // Index n is pixel (8, 0), the first one right of the quad, and n * kWidth is pixel (0, 8),
    // the first one below it. A quad one pixel too wide or too tall would colour them.
    EXPECT_TRUE(NearColour(frame[n], kBlack)) << "nothing right of the quad";
    EXPECT_TRUE(NearColour(frame[static_cast<size_t>(n) * kWidth], kBlack)) << "nothing below it";
}

TEST_F(VideoDrawTest, CullModesFollowTheEnginesWinding) {
    UseStages();
    // The fixture's quads are clockwise on the screen: the engine's front faces.
    std::vector<TestVertex> front = Quad(-1.0f, -1.0f, 0.0f, 1.0f, kRed);
    std::vector<TestVertex> back = Quad(0.0f, -1.0f, 1.0f, 1.0f, kGreen);
    // Swapping two corners of each triangle reverses its winding and leaves the covered area as it
    // was, so the green half becomes back faces.
    std::swap(back[1], back[2]);
    std::swap(back[4], back[5]);
    std::vector<TestVertex> both = front;
    both.insert(both.end(), back.begin(), back.end());
    struct Case {
        uint32_t cull;
        bool left, right;
    };
    // A cull mode names the winding that is dropped: culling counter-clockwise keeps the red
    // clockwise quad on the left, culling clockwise keeps the green one on the right, and no
    // culling keeps both.
    const Case cases[] = {{kCullCCW, true, false}, {kCullCW, false, true}, {kCullNone, true, true}};
    for (const Case& c : cases) {
        ClearFrame();
        state_->SetRenderStateCached(kRsCullMode, c.cull);
        Upload(both);
        device_->Draw(ElementRange{0, 12}, kTriangleList);
        EXPECT_TRUE(NearColour(PixelAt(10, 20), c.left ? kRed : kBlack)) << "cull " << c.cull;
        EXPECT_TRUE(NearColour(PixelAt(50, 20), c.right ? kGreen : kBlack)) << "cull " << c.cull;
    }
}

TEST_F(VideoDrawTest, TheDepthTestKeepsTheNearerSurface) {
    UseStages();
    state_->SetRenderStateCached(kRsZEnable, 1);
    state_->SetRenderStateCached(kRsZFunc, kCmpLessEqual);
    DrawQuad(-1, -1, 1, 1, kRed, 0.25f);
    // At depth 0.75 the green quad fails LESSEQUAL against the 0.25 the red quad left behind. The
    // next draw repeats it under GREATER, where 0.75 > 0.25 passes.
    DrawQuad(-1, -1, 0, 1, kGreen, 0.75f);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kRed)) << "the farther quad is hidden";
    state_->SetRenderStateCached(kRsZFunc, kCmpGreater);
    DrawQuad(-1, -1, 0, 1, kGreen, 0.75f);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kGreen));
    state_->SetRenderStateCached(kRsZEnable, 0);
    // The comparison goes back to LESSEQUAL here because the check against a cleared depth of 1
    // further down relies on it. It has no effect on the blue quad, drawn with the test off.
    state_->SetRenderStateCached(kRsZFunc, kCmpLessEqual);
    DrawQuad(0, -1, 1, 1, kBlue, 0.9f);
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kBlue)) << "without the depth test everything draws";
    // Depth runs from 0 to 1: a quad at depth 1.0 still passes LESSEQUAL against a clear to 1.
    ClearFrame();
    state_->SetRenderStateCached(kRsZEnable, 1);
    DrawQuad(-1, -1, 1, 1, kWhite, 1.0f);
    EXPECT_TRUE(NearColour(PixelAt(30, 20), kWhite));
    // A depth of 1.01 must be clipped away. If it were clamped to 1.0 instead, it would pass
    // LESSEQUAL against the white quad's 1.0 and turn the pixel red.
    DrawQuad(-1, -1, 1, 1, kRed, 1.01f);
    EXPECT_TRUE(NearColour(PixelAt(30, 20), kWhite)) << "beyond the far plane nothing draws";
}

TEST_F(VideoDrawTest, BlendingMixesWithTheFrame) {
    UseStages();
    ClearFrame(kBlue);
    state_->SetRenderStateCached(kRsAlphaBlendEnable, 1);
    state_->SetRenderStateCached(kRsSrcBlend, kBlendSrcAlpha);
    state_->SetRenderStateCached(kRsDestBlend, kBlendInvSrcAlpha);
    // Alpha 0x80 is 128 / 255, so red becomes 255 * 128 / 255 = 128 (0x80) and the blue of the
    // frame keeps 255 * 127 / 255 = 127 (0x7F). The blend changes the alpha channel too, so the
    // checks force alpha to 0xFF and compare colour only.
    DrawQuad(-1, -1, 0, 1, 0x80FF0000u);
    EXPECT_TRUE(NearColour(PixelAt(10, 20) | 0xFF000000u, 0xFF80007Fu));
    state_->SetRenderStateCached(kRsSrcBlend, kBlendOne);
    state_->SetRenderStateCached(kRsDestBlend, kBlendOne);
    DrawQuad(0, -1, 1, 1, 0xFF00FF00u);
    EXPECT_TRUE(NearColour(PixelAt(50, 20) | 0xFF000000u, 0xFF00FFFFu)) << "additive";
    // The factors stay at ONE and ONE; if switching blending off did not take effect, red would be
    // added to the cyan already there and give white.
    state_->SetRenderStateCached(kRsAlphaBlendEnable, 0);
    DrawQuad(0, -1, 1, 1, kRed);
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kRed));
}

TEST_F(VideoDrawTest, TheAlphaTestDropsPixelsOnTheFailingSide) {
    UseStages();
    state_->SetRenderStateCached(kRsAlphaTestEnable, 1);
    state_->SetRenderStateCached(kRsAlphaFunc, kCmpGreater);
    state_->SetRenderStateCached(kRsAlphaRef, 128);
    DrawQuad(-1, -1, 0, 1, 0x40FF0000u);  // alpha 64: fails
    DrawQuad(0, -1, 1, 1, 0xC000FF00u);   // alpha 192: passes
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kBlack));
    EXPECT_TRUE(NearColour(PixelAt(50, 20) | 0xFF000000u, kGreen));
    // With the reference lowered from 128 to 32, the same alpha of 64 that was dropped before now
    // passes GREATER.
    state_->SetRenderStateCached(kRsAlphaRef, 32);
    DrawQuad(-1, -1, 0, 1, 0x40FF0000u);
    EXPECT_TRUE(NearColour(PixelAt(10, 20) | 0xFF000000u, kRed));
    ClearFrame();
    state_->SetRenderStateCached(kRsAlphaTestEnable, 0);
    // A reference of 255 would fail the quad's alpha of 64 if the test still ran, so red on the
    // frame shows that the enable flag alone decides.
    state_->SetRenderStateCached(kRsAlphaRef, 255);
    DrawQuad(-1, -1, 0, 1, 0x40FF0000u);
    EXPECT_TRUE(NearColour(PixelAt(10, 20) | 0xFF000000u, kRed)) << "off: everything passes";
}

TEST_F(VideoDrawTest, TheStencilMasksLaterDraws) {
    UseStages();
    // The first draw passes everywhere and writes the reference value 1 into the stencil, with
    // colour writes off. The second then passes only where the stencil equals 1, so its
    // full-screen green must stay in the left half.
    state_->SetRenderStateCached(kRsStencilEnable, 1);
    state_->SetRenderStateCached(kRsStencilFunc, kCmpAlways);
    state_->SetRenderStateCached(kRsStencilPass, kStencilReplace);
    state_->SetRenderStateCached(kRsStencilRef, 1);
    state_->SetRenderStateCached(kRsColorWriteEnable, 0);
    DrawQuad(-1, -1, 0, 1, kRed);  // marks the left half, draws no colour
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kBlack));
    // The value 15 sets all four channel bits, switching red, green, blue and alpha writes back
    // on.
    state_->SetRenderStateCached(kRsColorWriteEnable, 15);
    state_->SetRenderStateCached(kRsStencilFunc, kCmpEqual);
    state_->SetRenderStateCached(kRsStencilPass, kStencilKeep);
    DrawQuad(-1, -1, 1, 1, kGreen);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kGreen));
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kBlack));
    // Clearing the stencil opens the whole frame again.
    device_->Clear(kClearStencil, ColorF{}, 1.0f, 1);
    // The function is still EQUAL with reference 1 and the stencil has just been cleared to 1, so
    // this draw passes on both halves, including the right one that was masked before.
    DrawQuad(-1, -1, 1, 1, kBlue);
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kBlue));
}

TEST_F(VideoDrawTest, TwoSidedStencilTreatsTheBackFacesApart) {
    UseStages();
    state_->SetRenderStateCached(kRsStencilEnable, 1);
    state_->SetRenderStateCached(kRsTwoSidedStencilMode, 1);
    state_->SetRenderStateCached(kRsStencilFunc, kCmpAlways);
    // Front faces count up and back faces count down, stopping at 0. Culling is off from SetUp, so
    // both kinds of face reach the stencil.
    state_->SetRenderStateCached(kRsStencilPass, kStencilIncr);
    state_->SetRenderStateCached(kRsCcwStencilFunc, kCmpAlways);
    state_->SetRenderStateCached(kRsCcwStencilPass, kStencilDecrSat);
    state_->SetRenderStateCached(kRsColorWriteEnable, 0);
    std::vector<TestVertex> back = Quad(-1, -1, 1, 1, kRed);
    std::swap(back[1], back[2]);
    std::swap(back[4], back[5]);
    Upload(back);
    // If back faces used the front operation, the stencil would be 1 everywhere after this draw
    // and 2 on the left after the next, and the final EQUAL 1 test would show green on the right
    // instead of the left.
    device_->Draw(ElementRange{0, 6}, kTriangleList);  // back faces: stencil stays 0
    DrawQuad(-1, -1, 0, 1, kRed);                      // front faces: 1 on the left
    state_->SetRenderStateCached(kRsTwoSidedStencilMode, 0);
    state_->SetRenderStateCached(kRsColorWriteEnable, 15);
    state_->SetRenderStateCached(kRsStencilFunc, kCmpEqual);
    state_->SetRenderStateCached(kRsStencilPass, kStencilKeep);
    // Only now does the reference matter: the marking draws used ALWAYS with counting operations,
    // which do not read it.
    state_->SetRenderStateCached(kRsStencilRef, 1);
    DrawQuad(-1, -1, 1, 1, kGreen);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kGreen));
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kBlack));
}

TEST_F(VideoDrawTest, TexturedQuadsSampleTheTopRowAtTheTop) {
    auto texture = MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
    // Without filtering each pixel takes one whole texel, so the four corners can be compared with
    // the pure colours. The texel list reads red, green for the top row and blue, white for the
    // bottom one.
    texture->SetFilter(false);
    UseStages(kTexturePixel);
    state_->SetTexture(0, texture.get());
    DrawQuad(-1, -1, 1, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(5, 5), kRed));
    EXPECT_TRUE(NearColour(PixelAt(60, 5), kGreen));
    EXPECT_TRUE(NearColour(PixelAt(5, 40), kBlue));
    EXPECT_TRUE(NearColour(PixelAt(60, 40), kWhite));
}

TEST_F(VideoDrawTest, IndexedDrawsUseStartIndexAndStartVertexInBothIndexWidths) {
    UseStages();
    // The second argument to CreateIndexBuffer is how many vertices the indices must reach, and it
    // picks the width: 4 fits 16 bits, while 70000 exceeds 0x10000 (65536) and needs 32.
    for (int32_t addressed : {4, 70000}) {
        ClearFrame();
        std::unique_ptr<IndexBuffer> indices(device_->CreateIndexBuffer(12, addressed, false, true));
        EXPECT_EQ(indices->Is16Bit(), addressed <= 0x10000);
        // Vertices 0..3 a decoy, 4..7 the red left half and 8..11 the green right half (corners
        // top left, top right, bottom right, bottom left).
        std::vector<TestVertex> v;
        for (const auto& q :
             {Quad(-1, -1, 1, 1, kBlue), Quad(-1, -1, 0, 1, kRed), Quad(0, -1, 1, 1, kGreen)}) {
            // Entries 0, 1, 2 and 5 of the six-vertex quad are its four distinct corners; the
            // index list 0, 1, 2, 0, 2, 3 rebuilds the two triangles from them.
            v.push_back(q[0]);
            v.push_back(q[1]);
            v.push_back(q[2]);
            v.push_back(q[5]);
        }
        Upload(v);
        void* p = indices->Lock(ElementRange{0, 12}, 0);
        ASSERT_NE(p, nullptr);
        const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
        // The first six indices are 99 to 102, beyond the twelve vertices, and only the last six
        // are usable. A draw that ignored the start index would read those instead. Writing
        // through GetIndex lets the same loop fill either index width.
        for (int i = 0; i < 12; ++i)
            *indices->GetIndex(i) = quad[i % 6] + (i < 6 ? 99 : 0);
        indices->Unlock();
        device_->SetIndexBuffer(indices.get());
        // Start vertex 4 is added to each index, so 0 to 3 reach vertices 4 to 7, the red quad.
        // Ignoring it would draw the blue decoy over the whole frame. The ranges given to
        // DrawIndexed count from these starts, not from the beginning of the buffers.
        vertices_->SetStartVertex(4);
        indices->SetStartIndex(6);
        device_->DrawIndexed(ElementRange{0, 6}, ElementRange{0, 4}, kTriangleList);
        EXPECT_TRUE(NearColour(PixelAt(10, 20), kRed)) << addressed;
        EXPECT_TRUE(NearColour(PixelAt(50, 20), kBlack)) << addressed;
        vertices_->SetStartVertex(8);
        device_->DrawIndexed(ElementRange{0, 6}, ElementRange{0, 4}, kTriangleList);
        EXPECT_TRUE(NearColour(PixelAt(50, 20), kGreen)) << addressed;
        // The vertex buffer is the fixture's and is used again in the next round, so its start
        // goes back to 0. The index buffer is taken off the device before it is destroyed.
        vertices_->SetStartVertex(0);
        device_->SetIndexBuffer(nullptr);
        indices.reset();
    }
}

TEST_F(VideoDrawTest, CountersFollowTheDrawsOfAScene) {
    UseStages();
    device_->BeginScene();
    Upload(Quad(-1, -1, 1, 1, kRed));
    device_->Draw(ElementRange{0, 6}, kTriangleList);
    device_->Draw(ElementRange{0, 7}, kTriangleList);   // 7 vertices: still 2 triangles
    device_->Draw(ElementRange{0, 2}, kTriangleStrip);  // nothing
    // The strip of two vertices makes no triangle and is not counted as a call. The other two
    // draws give 2 + 2 primitives, since 7 / 3 rounds down to 2, but 6 + 7 = 13 vertices: the
    // spare vertex is counted.
    EXPECT_EQ(device_->GetCounter(VideoDevice::kDrawCalls), 2);
    EXPECT_EQ(device_->GetCounter(VideoDevice::kPrimitives), 4);
    EXPECT_EQ(device_->GetCounter(VideoDevice::kVertices), 13);
    device_->EndScene();
}

TEST_F(VideoDrawTest, InstancedStreamsDrawOneCopyPerInstance) {
    const char* const offsetVertex = R"(
struct VS_IN { float4 Pos : POSITION; float4 Col : COLOR0; float2 Tex : TEXCOORD0; float2 Offset : TEXCOORD1; };
struct VS_OUT { float4 Pos : POSITION; float4 Col : COLOR0; float2 Tex : TEXCOORD0; };
VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = In.Pos + float4(In.Offset, 0, 0);
    Out.Col = In.Col;
    Out.Tex = In.Tex;
    return Out;
}
)";
    UseStages(kColourPixel, offsetVertex);
    std::vector<VertexElement> elements = TestVertexElements();
    // The extra element is read from stream 1 and carries usage index 1, matching the shader's
    // TEXCOORD1. The other elements still come from stream 0.
    elements.push_back(MakeVertexElement(0, kDeclFloat2, kUsageTexCoord, 1, 1));
    std::unique_ptr<VertexFormat> format(device_->CreateVertexFormat(elements));
    // Each instance takes 8 bytes, the two floats of one offset. The first copy stays where it is
    // and the second moves by 1 in clip-space x, half the width of the frame.
    std::unique_ptr<VertexBuffer> instances(device_->CreateVertexBuffer(8, 2, false, true));
    const float offsets[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    std::memcpy(instances->Lock(ElementRange{0, 2}, 0), offsets, sizeof offsets);
    instances->Unlock();
    Upload(Quad(-1, -1, 0, 0, kRed));  // the lower left quarter
    device_->SetVertexFormat(format.get());
    // Stream 0 is repeated for two instances, and stream 1 steps forward once per instance. The
    // stream's frequency is a flag bit joined with the count, as the check below reads it.
    vertices_->SetFrequency(kFrequencyIndexed, 2);
    instances->SetFrequency(kFrequencyInstance, 1);
    EXPECT_EQ(vertices_->GetFrequency(), kStreamIndexedData | 2u);
    device_->SetVertexStreams(0, vertices_.get());
    device_->SetVertexStreams(1, instances.get());
    std::unique_ptr<IndexBuffer> indices(device_->CreateIndexBuffer(6, 6, false, true));
    // A buffer that addresses six vertices has 16-bit indices, so the cast to uint16_t matches its
    // storage. The indices run 0 to 5 in order, because the quad was uploaded with all six
    // vertices.
    auto* idx = static_cast<uint16_t*>(indices->Lock(ElementRange{0, 6}, 0));
    for (uint16_t i = 0; i < 6; ++i)
        idx[i] = i;
    indices->Unlock();
    device_->SetIndexBuffer(indices.get());
    device_->DrawIndexed(ElementRange{0, 6}, ElementRange{0, 6}, kTriangleList);
    EXPECT_TRUE(NearColour(PixelAt(10, 40), kRed));
    EXPECT_TRUE(NearColour(PixelAt(50, 40), kRed)) << "the second instance, moved right";
    EXPECT_TRUE(NearColour(PixelAt(50, 10), kBlack));
    // The vertex buffer outlives this test body's locals, so its instancing setting is undone, and
    // the local instance and index buffers are unbound before they are destroyed.
    vertices_->SetFrequency(kFrequencyNone, 0);
    device_->SetVertexStreams(1, nullptr);
    device_->SetIndexBuffer(nullptr);
}

TEST_F(VideoDrawTest, ConstantsReachTheStagesThroughTheRegisters) {
    state_->SetVertexStage(Stage(kMatrixVertex, "vs_2_0"));
    state_->SetPixelStage(Stage(kTintPixel, "ps_2_0"));
    ShaderParams holder;
    const int32_t matrix = holder.AddParam(u"WorldViewProj", kParamMatrix, false, true);
    const int32_t tint = holder.AddParam(u"Tint", kParamVector);
    // The engine hands matrices to shaders transposed: this one moves everything half a screen
    // to the right.
    const Matrix4 move = Matrix4::Translation(Vector3{1.0f, 0.0f, 0.0f}).Transposed();
    holder.SetMatrix(matrix, &move);
    const float green[4] = {0, 1, 0, 1};
    holder.SetVector(tint, green);
    // The compiled stage reports its own constants, so the matrix goes to the register the
    // compiler chose. A 4 by 4 matrix takes four registers of four floats.
    const auto& vt = state_->GetVertexStage()->GetConstantTable();
    ASSERT_EQ(vt.size(), 1u);
    EXPECT_EQ(vt[0].name, "WorldViewProj");
    EXPECT_EQ(vt[0].registerCount, 4);
    state_->SetVertexShaderConstants(vt[0].registerIndex, 4, holder.FindParam(matrix));
    state_->SetPixelShaderConstants(0, 1, holder.FindParam(tint));
    // Setting constants only records them; the flush hands them to the draws. The quad is given as
    // the left half, and the matrix adds 1 to x, so it must appear on the right.
    state_->FlushShaderConstants();
    DrawQuad(-1, -1, 0, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kBlack));
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kGreen));
    // The same parameter with the same value is not copied again; an unflushed change is not
    // seen by the draws.
    const int32_t set = device_->GetCounter(VideoDevice::kShaderConstantsSet);
    state_->SetPixelShaderConstants(0, 1, holder.FindParam(tint));
    EXPECT_EQ(device_->GetCounter(VideoDevice::kShaderConstantsSet), set);
    const float red[4] = {1, 0, 0, 1};
    // Changing the value makes the same parameter due for copying again, and the counter goes up
    // by one. The next draw still shows green, because the copied value waits for a flush.
    holder.SetVector(tint, red);
    state_->SetPixelShaderConstants(0, 1, holder.FindParam(tint));
    EXPECT_EQ(device_->GetCounter(VideoDevice::kShaderConstantsSet), set + 1);
    DrawQuad(-1, -1, 0, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kGreen)) << "not flushed yet";
    state_->FlushShaderConstants();
    DrawQuad(-1, -1, 0, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kRed));
}

TEST_F(VideoDrawTest, TwoParametersTakingTurnsOnOneRegisterAreCopiedEveryTime) {
    ShaderParams holder;
    const int32_t a = holder.AddParam(u"TurnA", kParamVector);
    const int32_t b = holder.AddParam(u"TurnB", kParamVector);
    const float va[4] = {1, 0, 0, 1}, vb[4] = {0, 1, 0, 1};
    holder.SetVector(a, va);
    holder.SetVector(b, vb);
    device_->BeginScene();
    for (int i = 0; i < 3; ++i) {
        // Neither parameter changes during the loop, but register 5 holds the other one's value
        // each time, so all 2 * 3 = 6 calls must copy. Remembering only whether a parameter had
        // been sent before would leave the wrong value in the register.
        state_->SetPixelShaderConstants(5, 1, holder.FindParam(a));
        state_->SetPixelShaderConstants(5, 1, holder.FindParam(b));
    }
    EXPECT_EQ(device_->GetCounter(VideoDevice::kShaderConstantsSet), 6);
    // Here the register already holds this very parameter, so the call is skipped: the copies stay
    // at 6 and the skipped count becomes 1.
    state_->SetPixelShaderConstants(5, 1, holder.FindParam(b));
    EXPECT_EQ(device_->GetCounter(VideoDevice::kShaderConstantsSet), 6);
    EXPECT_EQ(device_->GetCounter(VideoDevice::kShaderConstantsSkipped), 1);
    device_->EndScene();
}

TEST_F(VideoDrawTest, RenderTargetsAreNotUpsideDown) {
    TextureDesc d;
    d.format = kFormatA8R8G8B8;
    d.imageWidth = d.allocWidth = 16;
    d.imageHeight = d.allocHeight = 16;
    d.renderTarget = 1;
    std::unique_ptr<Texture> target(device_->CreateTexture(d));
    ASSERT_NE(target, nullptr);
    UseStages();
    // Pushing a target also switches the viewport to its size, and popping brings back the
    // frame's, as the two width checks show. Without that, the quarter quad would be scaled to the
    // wrong area.
    device_->PushRenderTarget(target.get());
    EXPECT_EQ(device_->GetViewportWidth(), 16);
    device_->Clear(kClearTarget, ColorF{0, 0, 0, 1}, 1.0f, 0);
    DrawQuad(-1, 0, 0, 1, kRed);  // the upper left quarter
    EXPECT_EQ(device_->PopRenderTarget(), nullptr);
    EXPECT_EQ(device_->GetViewportWidth(), kWidth);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(target.get(), pixels));
    ASSERT_EQ(pixels.size(), 256u);
    // The read-back is 16 pixels a row from the top: index 0 is the top left, 15 the top right and
    // 15 * 16 = 240 the bottom left. Only the first lies in the drawn quarter.
    EXPECT_TRUE(NearColour(pixels[0], kRed));
    EXPECT_TRUE(NearColour(pixels[15], kBlack));
    EXPECT_TRUE(NearColour(pixels[15 * 16], kBlack));
    // Drawn onto the frame as a texture, it shows the same way up.
    UseStages(kTexturePixel);
    state_->SetTexture(0, target.get());
    DrawQuad(-1, -1, 1, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(5, 5), kRed));
    EXPECT_TRUE(NearColour(PixelAt(5, 40), kBlack));
    EXPECT_TRUE(NearColour(PixelAt(60, 5), kBlack));
}

TEST_F(VideoDrawTest, RenderTargetSurfacesAndTheirDepthSurfacesDraw) {
    TextureDesc d;
    d.format = kFormatX8R8G8B8;
    d.imageWidth = 32;
    d.imageHeight = 16;
    std::unique_ptr<Texture> target(device_->CreateRenderTarget(d, 0));
    // The depth surface has the same 32 by 16 size as the colour target it is made for.
    std::unique_ptr<Texture> depth(device_->CreateDepthStencil(32, 16, kFormatD24S8, false, target.get(), 0));
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(target->GetKind(), kTextureRenderTarget);
    EXPECT_EQ(depth->GetKind(), kTextureDepthStencil);
    EXPECT_EQ(depth->GetFormat(), kFormatD16) << "depth surfaces always answer D16";
    EXPECT_EQ(target->GetFormat(), 0);
    UseStages();
    device_->PushRenderTarget(target.get());
    device_->PushDepthStencil(depth.get());
    device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 1, 1}, 1.0f, 0);
    state_->SetRenderStateCached(kRsZEnable, 1);
    DrawQuad(-1, -1, 1, 1, kRed, 0.2f);
    // The green quad is farther away, 0.6 against 0.2, and is drawn last. It stays hidden only if
    // the pushed depth surface is really the one tested and written.
    DrawQuad(-1, -1, 1, 1, kGreen, 0.6f);
    state_->SetRenderStateCached(kRsZEnable, 0);
    device_->PopDepthStencil();
    device_->PopRenderTarget();
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(target.get(), pixels));
    ASSERT_EQ(pixels.size(), 32u * 16u);
    // Index 100 is row 3, column 4, since 100 = 3 * 32 + 4: a pixel inside the target, away from
    // its edges.
    EXPECT_TRUE(NearColour(pixels[100], kRed));
    LockedBits bits = target->Lock(nullptr, 0);
    ASSERT_NE(bits.bits, nullptr);
    EXPECT_EQ(bits.pitch, 32 * 4);
    // Byte 2 of the first pixel is its red channel, as the 32-bit pixel is stored with its lowest
    // byte, blue, first. The pitch of 128 bytes is 32 pixels of 4 bytes with no padding.
    EXPECT_EQ(static_cast<uint8_t*>(bits.bits)[2], 0xFF) << "bytes blue, green, red";
    target->Unlock(0);
}

TEST_F(VideoDrawTest, CubeFacesFaceTheRightWay) {
    const char* const cubePixel = R"(
samplerCUBE Cube : register(s0);
float4 Dir;
float4 main(float4 Col : COLOR0) : COLOR
{
    return texCUBE(Cube, Dir.xyz);
}
)";
    TextureDesc d;
    d.format = kFormatA8R8G8B8;
    d.type = kTextureTypeCube;
    d.imageWidth = 4;
    d.renderTarget = 1;
    std::unique_ptr<Texture> cube(device_->CreateTexture(d));
    ASSERT_NE(cube, nullptr);
    // The cast gives null if the device made another kind of texture for the cube type, and the
    // assertion stops the test before the faces are used.
    auto* faces = dynamic_cast<CubeTexture*>(cube.get());
    ASSERT_NE(faces, nullptr);
    // Faces are indexed +X, -X, +Y, -Y, +Z, -Z, one colour apiece, so a direction that reaches the
    // wrong face shows that face's colour.
    const uint32_t colours[6] = {kRed, kGreen, kBlue, kWhite, 0xFFFFFF00u, 0xFF00FFFFu};
    for (int f = 0; f < 6; ++f) {
        std::vector<uint32_t> texels(16, colours[f]);
        // +X gets a black top row, to see which way is up.
        if (f == 0)
            for (int x = 0; x < 4; ++x)
                texels[static_cast<size_t>(x)] = kBlack;
        ASSERT_TRUE(faces->GetFace(f)->LoadFromMemory(TextureRect{0, 0, 4, 4}, 0,
                                                      LockedBits{texels.data(), 16}, kFormatA8R8G8B8));
    }
    // +Z drawn into as a render target: its upper half turns black.
    UseStages();
    device_->PushRenderTarget(faces->GetFace(4));
    DrawQuad(-1, 0, 1, 1, kBlack);
    device_->PopRenderTarget();
    cube->SetFilter(false);
    UseStages(cubePixel);
    state_->SetTexture(0, cube.get());
    struct Case {
        float x, y, z;
        uint32_t colour;
    };
    // On +X the row follows -y: y = 0.9 gives (1 - 0.9) / 2 = 0.05, the black top row, and y =
    // -0.9 gives 0.95, the red bottom row. For +Z the directions lean up or down because straight
    // ahead would sample the border between its black and yellow halves.
    const Case cases[] = {
        {1, 0, 0, kRed},         {1, 0.9f, 0, kBlack}, {1, -0.9f, 0, kRed},        {-1, 0, 0, kGreen},
        {0, 1, 0, kBlue},        {0, -1, 0, kWhite},   {0, -0.9f, 1, 0xFFFFFF00u}, {0, 0.9f, 1, kBlack},
        {0, 0, -1, 0xFF00FFFFu},
    };
    ShaderParams holder;
    const int32_t dir = holder.AddParam(u"Dir", kParamVector, false, true);
    for (const Case& c : cases) {
        const float v[4] = {c.x, c.y, c.z, 0};
        // The 16 bytes are the four floats of one register. The parameter is set, copied and
        // flushed before each draw so that the draw sees this case's direction.
        holder.SetData(dir, v, 16);
        state_->SetPixelShaderConstants(0, 1, holder.FindParam(dir));
        state_->FlushShaderConstants();
        DrawQuad(-1, -1, 1, 1, kWhite);
        EXPECT_TRUE(NearColour(PixelAt(30, 20), c.colour)) << c.x << ", " << c.y << ", " << c.z;
    }
    std::vector<uint32_t> face;
    ASSERT_TRUE(device_->ReadRenderTarget(faces->GetFace(4), face));
    // Rows 0 and 1 of the face were drawn black and rows 2 and 3 keep the loaded yellow, so the
    // first and last of its 16 pixels tell whether the face reads back the right way up.
    EXPECT_TRUE(NearColour(face[0], kBlack));
    EXPECT_TRUE(NearColour(face[15], 0xFFFFFF00u));
}

TEST_F(VideoDrawTest, DrawsFromCallerMemoryUseTheTransformsWithoutALineShader) {
    // The triangle's x runs from -0.5 to 0.5 and the world matrix moves it to -1 to 0, so red at
    // the left edge shows that the transform was used.
    state_->SetTransform(kTransformWorld, Matrix4::Translation(Vector3{-0.5f, 0.0f, 0.0f}));
    device_->DrawTriangle(Vector3{-0.5f, 1, 0.5f}, Vector3{0.5f, 1, 0.5f}, Vector3{-0.5f, -1, 0.5f},
                          ColorF{1, 0, 0, 1});
    EXPECT_TRUE(NearColour(PixelAt(2, 2), kRed));
    EXPECT_TRUE(NearColour(PixelAt(60, 2), kBlack));
    const Vector3 square[4] = {{0, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {0, -1, 0.5f}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The square is already placed in the right half, from 0 to 1, so the earlier shift must be
    // undone or it would land in the middle.
    state_->SetTransform(kTransformWorld, Matrix4::Identity);
    device_->DrawIndexedUser(indices, ElementRange{0, 6}, square, ElementRange{0, 4}, ColorF{0, 0, 1, 1},
                             kTriangleList);
    EXPECT_TRUE(NearColour(PixelAt(60, 40), kBlue));
    // Index 9 lies outside the four vertices given. The draw is refused as a whole, and the blue
    // square must stay untouched.
    const uint16_t bad[3] = {0, 1, 9};
    device_->DrawIndexedUser(bad, ElementRange{0, 3}, square, ElementRange{0, 4}, ColorF{0, 1, 0, 1},
                             kTriangleList);
    EXPECT_TRUE(NearColour(PixelAt(60, 40), kBlue)) << "an index outside the vertices is refused";
    EXPECT_EQ(device_->GetCounter(VideoDevice::kDrawCalls), 0) << "these draws are not counted";
}

// A clear of the whole frame leaves its colour to be filled only where no draw covered it, before
// anything reads it: every sequence of draws ends in the picture an immediate clear gives, pixel for
// pixel, and the colour filled is the frame less what the opaque draws covered.
TEST_F(VideoDrawTest, AWaitingClearOfTheFrameEndsInThePictureOfAnImmediateOne) {
    UseStages();
    const uint32_t clearColour = 0xFF336699u;
    // Puts back the render states that the cases change, and takes the camera off the device. A
    // new case that changes another state must add it here, or the state would leak from the
    // immediate pass into the deferred one and the two pictures could differ for that reason
    // alone.
    auto baseline = [&] {
        state_->SetRenderStateCached(kRsZEnable, kZBufferFalse);
        state_->SetRenderStateCached(kRsZWriteEnable, 1);
        state_->SetRenderStateCached(kRsZFunc, kCmpLessEqual);
        state_->SetRenderStateCached(kRsAlphaBlendEnable, 0);
        state_->SetRenderStateCached(kRsSrcBlend, kBlendOne);
        state_->SetRenderStateCached(kRsDestBlend, kBlendZero);
        state_->SetRenderStateCached(kRsColorWriteEnable, 15);
        state_->SetRenderStateCached(kRsStencilEnable, 0);
        state_->SetRenderStateCached(kRsStencilFunc, kCmpAlways);
        state_->SetRenderStateCached(kRsStencilPass, kStencilKeep);
        state_->SetRenderStateCached(kRsStencilRef, 0);
        device_->SetCamera(nullptr);
    };
    auto blend = [&](uint32_t src, uint32_t dst) {
        state_->SetRenderStateCached(kRsAlphaBlendEnable, 1);
        state_->SetRenderStateCached(kRsSrcBlend, src);
        state_->SetRenderStateCached(kRsDestBlend, dst);
    };
    // A camera looking along z, and a box in front of it whose picture holds a clip-space quad.
    zrCamera camera;
    camera.SetPosition(Vector3(0, 0, 0));
    camera.SetFov(kPi / 2.0f);
    camera.SetAspect(static_cast<float>(kWidth) / kHeight);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(100.0f);
    camera.SetViewport(IntRect{0, 0, kWidth, kHeight});
    // The matrices are worked out from the values set above, so this comes after the setters and
    // before the projection below uses the camera.
    camera.UpdateMatrices();
    const BoundingBox box{Vector3(0, 0, 10), Vector3(3, 3, 1)};
    const RectF onScreen = camera.ProjectBoxToScreen(box);
    struct Case {
        const char* what;
        std::function<void()> draws;
        // True where opaque draws cover pixels before the waiting colour is needed, so that the
        // deferred fill must be strictly smaller than the frame.
        bool filledLess;  // opaque draws covered part of the frame before it was needed
    };
    const Case cases[] = {
        {"an opaque quad, then nothing", [&] { DrawQuad(-1, -1, 0, 1, kRed); }, true},
        {"a blended quad over nothing and over an opaque one",
         [&] {
             DrawQuad(-1, -1, 0, 1, kRed);
             blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
             DrawQuad(-0.5f, -0.5f, 1, 1, 0x80FFFF00u);
         },
         true},
        {"an added quad over nothing", [&] {
             // Adding needs the colour underneath, and no opaque draw comes before it, so nothing
             // can be saved for certain and the case is marked false.
             blend(kBlendOne, kBlendOne);
             DrawQuad(-0.5f, -1, 0.5f, 0, 0xFF00FF00u);
         },
         false},
        {"a quad that multiplies what is there",
         [&] {
             DrawQuad(0, 0, 1, 1, kWhite);
             // The destination factor is zero, yet the source is multiplied by what the frame
             // holds, so the clear colour is still needed under this quad. Looking at the
             // destination factor alone would take it for an opaque draw.
             blend(kBlendDestColor, kBlendZero);
             DrawQuad(-1, -1, 1, 1, 0xFF808080u);
         },
         true},
        {"red written alone over nothing and over an opaque quad",
         [&] {
             DrawQuad(0, -1, 1, 1, kGreen);
             // With only red written, green and blue must come from what was there. Such a quad
             // does not cover its pixels, and the clear colour has to be filled under it.
             state_->SetRenderStateCached(kRsColorWriteEnable, kWriteRed);
             DrawQuad(-1, -1, 1, 0, kRed);
         },
         true},
        {"a quad that writes nothing, then an opaque one",
         [&] {
             // Factors zero and one leave the frame as it was, so this full-screen quad must not
             // count as covering anything. Only the blue lower left quarter does.
             blend(kBlendZero, kBlendOne);
             DrawQuad(-1, -1, 1, 1, kRed);
             state_->SetRenderStateCached(kRsAlphaBlendEnable, 0);
             DrawQuad(-1, -1, 0, 0, kBlue);
         },
         true},
        {"draws that use the stencil",
         [&] {
             DrawQuad(0.5f, -1, 1, 1, kBlue);
             state_->SetRenderStateCached(kRsStencilEnable, 1);
             state_->SetRenderStateCached(kRsStencilFunc, kCmpAlways);
             state_->SetRenderStateCached(kRsStencilPass, kStencilReplace);
             state_->SetRenderStateCached(kRsStencilRef, 1);
             state_->SetRenderStateCached(kRsColorWriteEnable, 0);
             DrawQuad(-1, -1, 0, 1, kRed);
             state_->SetRenderStateCached(kRsColorWriteEnable, 15);
             state_->SetRenderStateCached(kRsStencilFunc, kCmpEqual);
             state_->SetRenderStateCached(kRsStencilPass, kStencilKeep);
             // The quad spans the frame but passes only on the left half, where the stencil is 1.
             // The strip from x = 0 to 0.5 is drawn by nothing and must end in the clear colour,
             // so pixels the stencil rejects may not count as covered.
             DrawQuad(-1, -1, 1, 1, kGreen);
         },
         true},
        {"a clear of the stencil between two quads",
         [&] {
             DrawQuad(-1, -1, 0, 0, kRed);
             // This clear touches the stencil alone; the waiting colour must survive it and still
             // appear in the two quarters no quad covers.
             device_->Clear(kClearStencil, ColorF{}, 1.0f, 0);
             DrawQuad(0, 0, 1, 1, kGreen);
         },
         true},
        {"a second clear of the whole frame",
         [&] {
             DrawQuad(-1, -1, 1, 1, kRed);
             // The red quad covers the whole frame and is then wiped, so the first clear colour is
             // never seen. The second is needed everywhere but under the green quarter, about
             // three quarters of a frame in all.
             ClearFrame(0xFF102030u);
             DrawQuad(-1, -1, 0, 0, kGreen);
         },
         true},
        {"a nearer quad hides part of a later one",
         [&] {
             state_->SetRenderStateCached(kRsZEnable, kZBufferTrue);
             DrawQuad(-1, -1, 0, 1, kRed, 0.2f);
             // The left half of this quad lies behind the red one and is rejected, while its right
             // half draws. The blended quad at 0.5 is then hidden by red at 0.2 but mixes with
             // green at 0.8 and with the bare clear colour.
             DrawQuad(-0.5f, -0.5f, 0.5f, 0.5f, kGreen, 0.8f);
             blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
             DrawQuad(-1, -1, 1, 1, 0x80FFFFFFu, 0.5f);
         },
         true},
        {"a blended quad inside the box the renderer gave for it",
         [&] {
             DrawQuad(-1, 0, 1, 1, kRed);
             device_->SetCamera(&camera);
             device_->SetObjectBounds(box.centre, box.halfExtents);
             blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
             // The quad is drawn 3 pixels inside the box's screen rectangle on each side, so the
             // bounds given to the device really do contain it. Rows count downwards, so the
             // bottom edge moves in by subtracting and the top by adding.
             const float x0 = ClipX(onScreen.left + 3.0f, kWidth), x1 = ClipX(onScreen.right - 3.0f, kWidth);
             const float y0 = ClipY(onScreen.bottom - 3.0f, kHeight), y1 = ClipY(onScreen.top + 3.0f, kHeight);
             DrawQuad(x0, y0, x1, y1, 0x80FFFF00u);
             // Then one without a box of its own.
             DrawQuad(-1, -1, -0.5f, -0.5f, 0x8000FFFFu);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> pictures[2];
        int64_t filled[2] = {0, 0};
        // Pass 0 clears at once and gives the reference picture; pass 1 lets the clear wait. Both
        // run the same draws from the same starting states.
        for (int deferred = 0; deferred < 2; ++deferred) {
            // What the frame held before: a colour no case draws.
            gl_->DeferFrameClears(false);
            // Deferral is off for this clear so that the magenta is really in the frame. Any pixel
            // the waiting clear forgets to fill then shows up as magenta in the comparison.
            ClearFrame(0xFFFF00FFu);
            gl_->DeferFrameClears(deferred == 1);
            baseline();
            // Counting starts before the clear and stops after the capture, because an immediate
            // fill happens at the first and a waiting one may happen as late as the second.
            gl_->CountFragments(true);
            ClearFrame(clearColour);
            EXPECT_EQ(gl_->IsFrameClearPending(), deferred == 1);
            c.draws();
            pictures[deferred] = Capture();
            EXPECT_FALSE(gl_->IsFrameClearPending()) << "a capture reads the whole colour";
            gl_->CountFragments(false);
            // Adds up the entries whose label begins with "clear"; rfind with position 0 matches
            // only at the start of the string. Fragments of the draws themselves are left out.
            for (const gl::FragmentCount& f : gl_->FragmentCounts())
                if (f.what.rfind("clear", 0) == 0) filled[deferred] += f.fragments;
        }
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        size_t differ = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i)
            if (pictures[0][i] != pictures[1][i]) ++differ;
        // The comparison is exact, with no colour tolerance, unlike the single-pixel checks
        // elsewhere.
        EXPECT_EQ(differ, 0u) << "pixels that differ from an immediate clear";
        // At least one whole frame, not exactly one: the case with a second clear fills the frame
        // twice when clears are immediate.
        EXPECT_GE(filled[0], static_cast<int64_t>(kWidth) * kHeight);
        // Covered cases must fill less than one frame in the deferred pass. The others only have
        // to fill no more than the immediate pass did.
        if (c.filledLess)
            EXPECT_LT(filled[1], static_cast<int64_t>(kWidth) * kHeight);
        else
            EXPECT_LE(filled[1], filled[0]);
    }
    gl_->DeferFrameClears(true);
    // Besides the render states, this takes the camera off the device before that local object
    // goes out of scope.
    baseline();
}

}  // namespace
}  // namespace zr::test
