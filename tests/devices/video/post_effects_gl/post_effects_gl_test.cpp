// The bloom and cartoon effects of the demo data, drawn by the real device (headless GL) over a
// scene of one bright square on black.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/post_effects.h"
#include "platform/gl/egl_context.h"

namespace zr::test {
namespace {

// The bloom's 256 x 256 targets share the frame's depth buffer, so the frame is at least as large.
constexpr int kWidth = 320;
constexpr int kHeight = 256;

int Channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}

class PostEffectsGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::path data = std::getenv("ZR_TEST_DATA") ? std::getenv("ZR_TEST_DATA") : "";
        ASSERT_TRUE(std::filesystem::is_directory(data / "Shaders" / "PostFX")) << data;
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(data.string()));
        ShaderFactory().ClearFolders();
        for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(folder);
        RegisterMaterials();
        std::string error;
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        sprites_ = std::make_unique<SpriteRenderer>(*device_);
        registry_ = std::make_unique<CountingEntityRegistry>();
        chain_ = new zrPostEffects(*device_, *sprites_);
        registry_->AddToSceneNewId(chain_);
        ConfigStore().Set(u"PostFX", u"1");
    }
    void TearDown() override {
        ConfigStore().Set(u"PostFX", u"0");
        registry_.reset();
        sprites_.reset();
        device_.reset();
        context_.reset();
        ShaderFactory().ClearFolders();
        Files().UnmountAll();
    }

    // One frame: the square (144, 112)-(176, 144) in the colour, through the chain.
    std::vector<uint32_t> Frame(const ColorF& colour) {
        chain_->BeforeRender();
        sprites_->FillRect(RectF{144, 112, 176, 144}, colour, sprites_->GetSolidShader());
        chain_->AfterRender();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        pixels.resize(static_cast<size_t>(kWidth * kHeight));
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) {
        return p[static_cast<size_t>(y * kWidth + x)];
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    std::unique_ptr<SpriteRenderer> sprites_;
    std::unique_ptr<CountingEntityRegistry> registry_;
    zrPostEffects* chain_ = nullptr;
};

TEST_F(PostEffectsGlTest, TheBloomGlowsAroundBrightPartsOfTheScene) {
    registry_->AddToSceneNewId(CreatePostEffect(0, *device_, *sprites_));
    const std::vector<uint32_t> p = Frame(ColorF{1, 1, 1, 1});
    EXPECT_EQ(device_->RenderTargetDepth(), 1u);
    EXPECT_GT(Channel(At(p, 160, 128), 16), 250) << "the copied scene";
    EXPECT_GT(Channel(At(p, 142, 128), 16), 20) << "glow just left of the square";
    EXPECT_GT(Channel(At(p, 160, 146), 8), 20) << "glow just below it";
    EXPECT_LT(Channel(At(p, 5, 5), 16), 5) << "dark far away";

    // With the setting off the scene is drawn as it is.
    ConfigStore().Set(u"PostFX", u"0");
    const std::vector<uint32_t> plain = Frame(ColorF{1, 1, 1, 1});
    EXPECT_GT(Channel(At(plain, 160, 128), 16), 250);
    EXPECT_LT(Channel(At(plain, 142, 128), 16), 5) << "no glow";
}

TEST_F(PostEffectsGlTest, TheCartoonFlattensShadesAndDarkensEdges) {
    registry_->AddToSceneNewId(CreatePostEffect(1, *device_, *sprites_));
    const std::vector<uint32_t> p = Frame(ColorF{0.3f, 0.6f, 0.9f, 1});
    // Brightness 0.9 falls to the step 0.875; the hue stays.
    const uint32_t inside = At(p, 160, 128);
    EXPECT_NEAR(Channel(inside, 0), 223, 6);
    EXPECT_NEAR(Channel(inside, 8), 149, 6);
    EXPECT_NEAR(Channel(inside, 16), 74, 6);
    // The square's border becomes a dark line.
    EXPECT_LT(Channel(At(p, 144, 128), 0), 120);
}

}  // namespace
}  // namespace zr::test
