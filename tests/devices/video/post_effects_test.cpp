// The post-effect chain and its effects on a device without GL: what is pushed, popped, cleared
// and drawn in a frame, with "PostFX" on and off.
#include <gtest/gtest.h>

#include "core/base/text_tree.h"
#include "devices/video/post_effects.h"
#include "tests/devices/video/sprite_fixtures.h"

namespace zr::test {
namespace {

using Events = std::vector<std::string>;

// The event text for a clear ends in the colour as red, green, blue and alpha; the wireframe test
// expects blue as 0 0 1 1.
const std::string kClearBlack = "clear 7 0 0 0 1";

// Tests run a chain on a device that logs its calls as text, then compare the log with the
// expected sequence. The registry owns the chain and the effects, and the setting is read from the
// global ConfigStore.
class PostEffectsTest : public ::testing::Test {
protected:
    // The bloom test expects its full-screen draws to end at this size.
    PostEffectsTest() : device_(320, 240), sprites_(device_) {}

    void SetUp() override {
        ConfigStore().Set(u"PostFX", u"1");
        chain_ = new zrPostEffects(device_, sprites_);
        registry_.AddToSceneNewId(chain_);
    }
    // The store outlives the fixture, so the setting is switched off again for the tests that
    // follow.
    void TearDown() override { ConfigStore().Set(u"PostFX", u"0"); }

    // Returns null for an unknown kind and adds nothing. Otherwise the registry takes the effect
    // over, and the pointer must not be deleted by the test.
    Entity* AddEffect(int32_t kind) {
        Entity* e = CreatePostEffect(kind, device_, sprites_);
        if (e) registry_.AddToSceneNewId(e);
        return e;
    }
    // The events of one frame: BeforeRender, the scene (a marker), AfterRender.
    Events Frame() {
        // Drops what was logged while targets were made or by an earlier frame, so the result
        // covers this frame alone.
        device_.events.clear();
        device_.draws.clear();
        chain_->BeforeRender();
        device_.events.push_back("scene");
        chain_->AfterRender();
        return device_.events;
    }

    // Declared before the renderer and the registry, which makes it the last of the three to be
    // destroyed.
    SpriteTestDevice device_;
    SpriteRenderer sprites_;
    CountingEntityRegistry registry_;  // destroyed first: it deletes the chain and the effects
    zrPostEffects* chain_ = nullptr;
};

TEST_F(PostEffectsTest, WithThePostFxSettingOffTheFrameIsOnlyCleared) {
    AddEffect(0);
    // Zero, an empty value and text that is not a number all count as off, even with an effect
    // present.
    for (const char16_t* value : {u"0", u"", u"abc"}) {
        ConfigStore().Set(u"PostFX", value);
        EXPECT_EQ(Frame(), (Events{kClearBlack, "scene"})) << ToUtf8(value);
    }
    // A missing setting counts as off too.
    ConfigStore().Remove(u"PostFX");
    EXPECT_EQ(Frame(), (Events{kClearBlack, "scene"}));
    EXPECT_FALSE(chain_->IsPushed());
}

TEST_F(PostEffectsTest, WithoutAnEffectNothingIsPushedEvenWithPostFxOn) {
    EXPECT_EQ(Frame(), (Events{kClearBlack, "scene"}));
    // A depth of 1 is the screen alone.
    EXPECT_EQ(device_.RenderTargetDepth(), 1u);
}

// The scene goes to its own target, is copied to the screen, then reduced into a smaller target.
// One pair of blurs draws into PostBlurRT and a second pair draws from it to the screen. Each
// "bind screen" is a pop, so the three pushes are balanced and the depth ends at 1.
TEST_F(PostEffectsTest, ABloomDrawsItsPassesOverTheCopiedScene) {
    AddEffect(0);
    const Events want = {
        "bind PostSceneRT",
        kClearBlack,
        "scene",
        "bind screen",
        "draw zrSprite_Solid.ZRS PostSceneRT",
        "bind PostBloomSceneRT",
        "draw PostFX\\zrPostBloom.ZRS PostSceneRT",
        "bind screen",
        "bind PostBlurRT",
        kClearBlack,
        "draw PostFX\\zrPostBloomBlurH.ZRS PostBloomSceneRT",
        "draw PostFX\\zrPostBloomBlurV.ZRS PostBloomSceneRT",
        "bind screen",
        "draw PostFX\\zrPostBloomBlurH.ZRS PostBlurRT",
        "draw PostFX\\zrPostBloomBlurV.ZRS PostBlurRT",
    };
    EXPECT_EQ(Frame(), want);
    EXPECT_EQ(device_.RenderTargetDepth(), 1u);
    ASSERT_EQ(device_.draws.size(), 6u);
    // The copy is white; the blurs carry the packed colour (1, 0, 1, 1).
    EXPECT_EQ(device_.draws[0].vertexList[0].colour, 0xFFFFFFFFu);
    // Draws 2 to 5 are the two blur pairs. The packed value is alpha, red, green, blue, so
    // 0xFFFF00FF has green 0 and the rest 255.
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(device_.draws[i].vertexList[0].colour, 0xFFFF00FFu) << i;
    // The reduction fills the 256 x 256 target; the last two stretch the blur over the screen.
    EXPECT_FLOAT_EQ(device_.draws[1].vertexList[2].x, 256.0f);
    EXPECT_FLOAT_EQ(device_.draws[5].vertexList[2].x, 320.0f);
    EXPECT_FLOAT_EQ(device_.draws[5].vertexList[2].y, 240.0f);
}

TEST_F(PostEffectsTest, EffectsDrawInTheOrderTheyEnteredTheScene) {
    AddEffect(0);
    AddEffect(1);
    const Events events = Frame();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "draw PostFX\\zrPostCartoon.ZRS PostSceneRT")
        << "the cartoon reads the scene target";
    // The cartoon adds a single event, so the bloom's last blur is the one just before it.
    EXPECT_EQ(events[events.size() - 2], "draw PostFX\\zrPostBloomBlurV.ZRS PostBlurRT");
}

TEST_F(PostEffectsTest, OnlyTheFirstAfterRenderOfAFrameCopiesAndSends) {
    AddEffect(1);
    chain_->BeforeRender();
    // A render message of another pass does nothing; pass 20 runs AfterRender.
    struct {
        void* camera;
        int32_t pass;
    } render{nullptr, 19};
    // The chain is driven by this message in the engine's way; the struct above is its payload and
    // is passed with its size.
    TypeId renderMessage{"zrRender"};
    device_.events.clear();
    registry_.SendById(chain_->GetId(), renderMessage, &render, sizeof render, 0);
    EXPECT_TRUE(device_.events.empty());
    // With the right pass the message does the same work as a direct AfterRender, which is why the
    // direct call below finds nothing left to do.
    render.pass = kPostEffectsPass;
    registry_.SendById(chain_->GetId(), renderMessage, &render, sizeof render, 0);
    EXPECT_EQ(device_.events.size(), 3u) << "pop, copy, cartoon";
    device_.events.clear();
    chain_->AfterRender();
    EXPECT_TRUE(device_.events.empty());
    // AfterRender without BeforeRender does nothing either.
    chain_->AfterRender();
    EXPECT_TRUE(device_.events.empty());
}

// The pop depends on whether the target was pushed, not on the current setting. Otherwise the
// scene target would stay bound after this frame.
TEST_F(PostEffectsTest, TheSceneTargetIsPoppedWhenTheSettingGoesOffDuringTheFrame) {
    AddEffect(0);
    device_.events.clear();
    chain_->BeforeRender();
    EXPECT_EQ(device_.RenderTargetDepth(), 2u);
    ConfigStore().Set(u"PostFX", u"0");
    chain_->AfterRender();
    EXPECT_EQ(device_.RenderTargetDepth(), 1u);
    EXPECT_FALSE(chain_->IsPushed());
    EXPECT_EQ(device_.events, (Events{"bind PostSceneRT", kClearBlack, "bind screen"}))
        << "popped, nothing drawn";
}

// A second push would raise the depth to 3, and the single pop in AfterRender would leave it at 2.
TEST_F(PostEffectsTest, ASecondBeforeRenderDoesNotPushTwice) {
    AddEffect(0);
    chain_->BeforeRender();
    chain_->BeforeRender();
    EXPECT_EQ(device_.RenderTargetDepth(), 2u);
    chain_->AfterRender();
    EXPECT_EQ(device_.RenderTargetDepth(), 1u);
}

TEST_F(PostEffectsTest, WireframeClearsBlue) {
    device_.SetWireframe(true);
    EXPECT_EQ(Frame(), (Events{"clear 7 0 0 1 1", "scene"}));
}

TEST_F(PostEffectsTest, AResetMakesTheSceneTargetAtTheNewSize) {
    AddEffect(0);
    device_.events.clear();
    device_.Reset(nullptr, 640, 480, kFormatX8R8G8B8, nullptr);
    // One event means that just the scene target was made again.
    EXPECT_EQ(device_.events, (Events{"target 640x480"})) << "the bloom's targets stay 256 x 256";
    EXPECT_FLOAT_EQ(chain_->GetSceneTarget()->GetImageWidth(), 640.0f);
    EXPECT_EQ(chain_->GetSceneTarget()->GetName(), u"PostSceneRT");
}

TEST_F(PostEffectsTest, WithoutASceneTargetTheEffectsStayOff) {
    AddEffect(0);
    // Set before the reset, so that the chain fails to make its new target.
    device_.refuseTextures = true;
    device_.Reset(nullptr, 640, 480, kFormatX8R8G8B8, nullptr);
    EXPECT_EQ(chain_->GetSceneTarget(), nullptr);
    EXPECT_EQ(Frame(), (Events{kClearBlack, "scene"}));
}

TEST_F(PostEffectsTest, AGameResetDestroysTheEffectsAndTheChainStays) {
    AddEffect(0);
    AddEffect(1);
    EXPECT_EQ(chain_->GetEffects().Members().size(), 2u);
    TypeId reset{"zrGameReset"};
    registry_.Broadcast(reset, nullptr, 0, 0);
    // The one entity left is the chain.
    EXPECT_EQ(registry_.Count(), 1u);
    EXPECT_TRUE(chain_->GetEffects().Members().empty());
    EXPECT_EQ(Frame(), (Events{kClearBlack, "scene"}));
}

TEST_F(PostEffectsTest, EffectsAlreadyInTheSceneJoinAChainAddedLater) {
    // A separate registry, so the effect is in the scene before this chain arrives. It deletes
    // both at the end of the test.
    CountingEntityRegistry registry;
    registry.AddToSceneNewId(CreatePostEffect(1, device_, sprites_));
    auto* chain = new zrPostEffects(device_, sprites_);
    registry.AddToSceneNewId(chain);
    EXPECT_EQ(chain->GetEffects().Members().size(), 1u);
}

TEST_F(PostEffectsTest, TheCurrentChainIsTheNewestOneAlive) {
    EXPECT_EQ(CurrentPostEffects(), chain_);
    {
        zrPostEffects other(device_, sprites_);
        EXPECT_EQ(CurrentPostEffects(), &other);
    }
    // The result is null and not chain_, although chain_ is still alive at this point.
    EXPECT_EQ(CurrentPostEffects(), nullptr) << "a destroyed chain is not left behind";
    // Deletes the chain, so chain_ must not be used after this line.
    registry_.Destroy(chain_);
    EXPECT_EQ(CurrentPostEffects(), nullptr);
}

TEST(PostEffectKindsTest, KindsMakeTheirEffects) {
    SpriteTestDevice device(64, 64);
    SpriteRenderer sprites(device);
    struct Case {
        int32_t kind;
        const char* type;
        const char16_t* name;
    };
    // Kinds 2 and -1 make no effect, yet their name falls back to Bloom.
    const Case cases[] = {{0, "zrPostBloom", u"Bloom"},
                          {1, "zrPostCartoon", u"Cartoon"},
                          {2, nullptr, u"Bloom"},
                          {-1, nullptr, u"Bloom"}};
    for (const Case& c : cases) {
        // The effect does not enter a registry here, so the test has to delete it.
        std::unique_ptr<Entity> e(CreatePostEffect(c.kind, device, sprites));
        EXPECT_EQ(e != nullptr, c.type != nullptr) << c.kind;
        if (e) {
            EXPECT_EQ(ToUtf8(e->GetTypeName()), c.type);
        }
        EXPECT_EQ(WString(PostEffectKindName(c.kind)), c.name);
    }
}

}  // namespace
}  // namespace zr::test
