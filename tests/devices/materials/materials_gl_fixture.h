// A real video device on a headless GL context, with the materials registered and a data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/identifiers.h"
#include "devices/video/gl/gl_video_factory.h"
#include "platform/gl/egl_context.h"
#include "tests/devices/materials/materials_fixture.h"

namespace zr::test {

// Gives tests a real video device of 64 by 48 pixels and reads its picture back. SetUp makes the
// GL context, then the device, and borrows the device state; TearDown releases everything in
// reverse. LoadShader, MakeTexture and Upload keep what they create in vectors, so the raw
// pointers they hand out stay valid until TearDown. A test loads and binds its resources, calls
// ClearFrame, draws, then passes pixels from Capture and At to NearRgb, which compares three
// channels with a tolerance and ignores the top byte.
inline ::testing::AssertionResult NearRgb(uint32_t got, uint32_t want, int tolerance = 3) {
    for (int c = 0; c < 3; ++c) {
        const int g = static_cast<int>((got >> (c * 8)) & 0xFF),
                  w = static_cast<int>((want >> (c * 8)) & 0xFF);
        if (std::abs(g - w) > tolerance) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "got %08X, want %08X (xxRRGGBB)", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr uint32_t kRedArgb = 0xFFFF0000u;
constexpr uint32_t kGreenArgb = 0xFF00FF00u;
constexpr uint32_t kBlueArgb = 0xFF0000FFu;

// A colour of four floats as 0xFFRRGGBB, each channel clamped and rounded.
inline uint32_t Rgb(float r, float g, float b) {
    auto c = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        // Adding a half before the cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, which is
        // 0x80.
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

inline VertexElement Element(uint16_t offset, uint8_t type, uint8_t usage, uint8_t index = 0) {
    VertexElement e;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    e.usageIndex = index;
    return e;
}

class MaterialsGlFixture : public ShaderDataFixture {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        ShaderDataFixture::SetUp();
        BeforeDevice();
        std::string error;
        // The device issues GL calls, so a current context has to exist before it is created and
        // has to outlive it.
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        state_ = device_->GetState();
        ASSERT_NE(state_, nullptr);
    }

    // Runs after the data folder is mounted and before the device is made.
    virtual void BeforeDevice() {}

    void TearDown() override {
        // What the device created goes first, then the device, then the context, because freeing
        // GL objects needs the context they belong to.
        shaders_.clear();
        textures_.clear();
        buffers_.clear();
        formats_.clear();
        device_.reset();
        context_.reset();
        ShaderDataFixture::TearDown();
    }

    MaterialShader* LoadShader(const char16_t* name) {
        shaders_.push_back(Make(*device_, name));
        return shaders_.back().get();
    }

    // A 2D texture of w x h texels given as 0xAARRGGBB, top row first, filtered by point.
    Texture* MakeTexture(int w, int h, const std::vector<uint32_t>& texels) {
        TextureDesc d;
        d.format = kFormatA8R8G8B8;
        d.imageWidth = d.allocWidth = w;
        d.imageHeight = d.allocHeight = h;
        d.levels = 1;
        std::unique_ptr<Texture> t(device_->CreateTexture(d));
        // The ASSERT macros need a function returning void, so this one uses EXPECT and leaves
        // with null by hand.
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        LockedBits bits = t->Lock(nullptr, 0);
        EXPECT_NE(bits.bits, nullptr);
        // Rows are copied one by one because the locked pitch may be larger than the w * 4 bytes
        // of a packed row.
        for (int y = 0; y < h && bits.bits; ++y)
            std::memcpy(static_cast<uint8_t*>(bits.bits) + y * bits.pitch,
                        &texels[static_cast<size_t>(y * w)], static_cast<size_t>(w) * 4);
        t->Unlock(0);
        // Without filtering a sample returns one exact texel, so tests can compare against the
        // colours they passed in.
        t->SetFilter(false);
        t->SetMipFilter(false);
        textures_.push_back(std::move(t));
        return textures_.back().get();
    }

    // Binds vertices of any layout at stream 0 with their format.
    template <class Vertex>
    void Upload(const std::vector<VertexElement>& elements, const std::vector<Vertex>& v) {
        formats_.emplace_back(device_->CreateVertexFormat(elements));
        buffers_.emplace_back(
            device_->CreateVertexBuffer(sizeof(Vertex), static_cast<int32_t>(v.size()), false, true));
        VertexBuffer* b = buffers_.back().get();
        void* p = b->Lock(ElementRange{0, static_cast<int32_t>(v.size())}, 0);
        // A failure here returns from Upload alone; the calling test goes on.
        ASSERT_NE(p, nullptr);
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        b->Unlock();
        device_->SetVertexStreams(0, b);
        device_->SetVertexFormat(formats_.back().get());
    }

    void ClearFrame() {
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
    }

    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        // Padding with zeros to 64 * 48 = 3072 entries keeps At in range even when the capture
        // failed and returned fewer pixels.
        pixels.resize(static_cast<size_t>(kWidth * kHeight));
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) {
        // Rows follow one another with the top row first: (48, 24) is entry 24 * 64 + 48 = 1584.
        return p[static_cast<size_t>(y * kWidth + x)];
    }

    // Members are destroyed from the last to the first, so this order also puts the device after
    // its resources and the context at the very end.
    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    // Borrowed from device_ and valid only as long as it lives.
    DeviceState* state_ = nullptr;
    std::vector<std::unique_ptr<MaterialShader>> shaders_;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<VertexBuffer>> buffers_;
    std::vector<std::unique_ptr<VertexFormat>> formats_;
};

}  // namespace zr::test
