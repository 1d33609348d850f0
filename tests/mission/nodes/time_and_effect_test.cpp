// The time-scale node (the blend in real time, its floor, reset and deletion), the post-effect node
// with and without a video device, and the script-clean node.
#include <gtest/gtest.h>

#include <limits>

#include "devices/video/post_effects.h"
#include "mission/nodes/post_effect_node.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/time_scale_node.h"
#include "tests/devices/video/sprite_fixtures.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

class TimeAndEffectTest : public NodeFixture {
protected:
    ~TimeAndEffectTest() override {
        // The nodes go while their game is still there.
        DestroyAll(registry);
    }
    zrTimeScalar* AddScalar(float scalar, float fadeIn, float wait, float fadeOut) {
        auto* node = Add(new zrTimeScalar);
        node->SetGame(tg.game.get());
        node->scalar = scalar;
        node->fadeIn = fadeIn;
        node->wait = wait;
        node->fadeOut = fadeOut;
        node->elapsed = node->Total();
        return node;
    }
    // One step of real time: the game time the game hands its nodes is the real time scaled.
    void RealStep(Entity* node, float real) { Update(node, real * tg.game->GetTimeScale()); }

    TestGame tg;
};

TEST_F(TimeAndEffectTest, TheScaleFallsHoldsAndRisesInRealTimeAndTheTargetsFireOnce) {
    zrTimeScalar* node = AddScalar(0.25f, 1.0f, 2.0f, 1.0f);
    Recorder* out = AddRecorder("out");
    node->targets = {out->GetId()};
    Trigger(node);
    EXPECT_EQ(tg.game->GetTimeScale(), 1.0f);  // the blend starts with the next update
    std::vector<float> scales;
    int firedAt = -1;
    for (int i = 1; i <= 45; ++i) {
        RealStep(node, 0.1f);
        scales.push_back(tg.game->GetTimeScale());
        if (firedAt < 0 && !journal.empty()) firedAt = i;
    }
    // Down over the first second, 0.25 for two, back up over the last.
    EXPECT_NEAR(scales[4], 1.0f - 0.75f * 0.5f, 1e-4f);
    EXPECT_NEAR(scales[9], 0.25f, 1e-4f);
    EXPECT_NEAR(scales[19], 0.25f, 1e-4f);
    EXPECT_NEAR(scales[34], 0.625f, 1e-3f);
    for (size_t i = 1; i < 10; ++i)
        EXPECT_LT(scales[i], scales[i - 1]) << i;
    // Fired once, on the update that reached 3 s (float sums of 0.1 may land just short of 30 steps).
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_GE(firedAt, 30);
    EXPECT_LE(firedAt, 31);
    // Past the end: exactly 1, and later updates change nothing.
    EXPECT_EQ(scales[40], 1.0f);
    EXPECT_FALSE(node->IsActive());
    tg.game->SetTimeScale(0.5f);
    RealStep(node, 0.1f);
    EXPECT_EQ(tg.game->GetTimeScale(), 0.5f);
}

TEST_F(TimeAndEffectTest, AScaleOfZeroIsHeldAtTheFloorSoTheGameGoesOn) {
    for (float scalar : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(scalar);
        tg.game->SetTimeScale(1.0f);
        zrTimeScalar* node = AddScalar(scalar, 0.5f, 1.0f, 0.5f);
        Trigger(node);
        for (int i = 0; i < 10; ++i)
            RealStep(node, 0.1f);
        const float held = tg.game->GetTimeScale();
        EXPECT_TRUE(held == kMinimumTimeScale || (scalar != scalar && held == 1.0f)) << held;
        // The real time still passes at the floor, so the node brings the game back.
        for (int i = 0; i < 20; ++i)
            RealStep(node, 0.1f);
        EXPECT_EQ(tg.game->GetTimeScale(), 1.0f);
        EXPECT_FALSE(node->IsActive());
    }
}

TEST_F(TimeAndEffectTest, DisabledIdleResetAndDeletedNodes) {
    zrTimeScalar* node = AddScalar(0.5f, 1.0f, 1.0f, 1.0f);
    Recorder* out = AddRecorder("out");
    node->targets = {out->GetId()};
    SendByte(node, msg::zrTriggerDisable);
    Trigger(node);
    RealStep(node, 0.5f);
    EXPECT_EQ(tg.game->GetTimeScale(), 1.0f);
    EXPECT_FALSE(node->IsActive());
    SendByte(node, msg::zrTriggerEnable);

    // A reset of an idle node starts its fade-out from the scalar back to 1.
    SendByte(node, msg::zrTriggerReset);
    EXPECT_TRUE(node->IsActive());
    RealStep(node, 0.25f);
    EXPECT_NEAR(tg.game->GetTimeScale(), 0.5f + 0.5f * 0.25f, 1e-5f);
    EXPECT_TRUE(journal.empty());

    // A reset of an active node sets 1 at once, then fades out.
    Trigger(node);
    RealStep(node, 1.5f);
    EXPECT_EQ(tg.game->GetTimeScale(), 0.5f);
    SendByte(node, msg::zrTriggerReset);
    EXPECT_EQ(tg.game->GetTimeScale(), 1.0f);

    // Deleting an active node gives the game its speed back.
    Trigger(node);
    RealStep(node, 1.0f);
    EXPECT_EQ(tg.game->GetTimeScale(), 0.5f);
    registry.Destroy(node);
    EXPECT_EQ(tg.game->GetTimeScale(), 1.0f);
    // An idle one leaves the scale alone.
    zrTimeScalar* idle = AddScalar(0.5f, 1.0f, 1.0f, 1.0f);
    tg.game->SetTimeScale(2.0f);
    registry.Destroy(idle);
    EXPECT_EQ(tg.game->GetTimeScale(), 2.0f);
}

TEST_F(TimeAndEffectTest, TimeScaleDumpsLeaveTheNodeIdle) {
    const std::vector<uint8_t> bytes = RawDump("zrTimeScalar", 50, [](DumpWriter& w) {
        for (float f : {0.3f, 0.5f, 2.0f, 0.75f})
            w.WriteFloat(f);
        WriteEmptyBaseBlock(w);
    });
    auto* node = ReadOne<zrTimeScalar>(registry, bytes);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->scalar, 0.3f);
    EXPECT_FLOAT_EQ(node->fadeOut, 0.75f);
    EXPECT_FLOAT_EQ(node->elapsed, 3.25f);
    EXPECT_FALSE(node->IsActive());
    ExpectSameAfterReadAndSave(bytes);
}

TEST_F(TimeAndEffectTest, PostEffectsReplicateWithoutADeviceAndResetToBloom) {
    TestServices services;
    SetMissionServices(&services);
    tg.context.server = true;
    for (int32_t kind : {0, 1, 7}) {
        SCOPED_TRACE(kind);
        services.sent.clear();
        auto* node = Add(new zrCreatePostEffect);
        node->SetGame(tg.game.get());
        node->effectKind = kind;
        Recorder* out = AddRecorder("out");
        node->targets = {out->GetId()};
        // Disabled or not, the node acts; it never fires its targets.
        SendByte(node, msg::zrTriggerDisable);
        const size_t before = registry.Count();
        Trigger(node, 12);
        EXPECT_EQ(registry.Count(), before);  // no video device: no effect
        ASSERT_EQ(services.sent.size(), 1u);
        EXPECT_EQ(services.sent[0].destination, node->GetId());
        EXPECT_EQ(services.sent[0].sender, 12);
        EXPECT_TRUE(journal.empty());
        SendByte(node, msg::zrTriggerReset);
        EXPECT_EQ(node->effectKind, 0);
    }

    const std::vector<uint8_t> bytes = RawDump("zrCreatePostEffect", 50, [](DumpWriter& w) {
        w.WriteInt(1);
        WriteEmptyBaseBlock(w);
    });
    auto* read = ReadOne<zrCreatePostEffect>(registry, bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->effectKind, 1);
    ExpectSameAfterReadAndSave(bytes);
}

template <class T>
int32_t CountOf(EntityRegistry& registry) {
    int32_t n = 0;
    for (const auto& [id, e] : registry.Entities())
        if (dynamic_cast<T*>(e)) ++n;
    return n;
}

TEST_F(TimeAndEffectTest, WithAVideoDeviceEachTriggerAddsAnEffectOfTheKindDisabledOrNot) {
    SpriteTestDevice device(320, 240);
    SpriteRenderer sprites(device);
    SetSpriteRenderer(&sprites);
    TestContext context;
    auto game = std::make_unique<DeviceGame>(&context, &device);
    auto* node = Add(new zrCreatePostEffect);
    node->SetGame(game.get());
    node->effectKind = 1;
    SendByte(node, msg::zrTriggerDisable);
    Trigger(node);
    Trigger(node);
    EXPECT_EQ(CountOf<zrPostCartoon>(registry), 2);
    // Kind 7 makes nothing; after a reset the node makes bloom.
    node->effectKind = 7;
    Trigger(node);
    EXPECT_EQ(CountOf<zrPostCartoon>(registry) + CountOf<zrPostBloom>(registry), 2);
    SendByte(node, msg::zrTriggerReset);
    Trigger(node);
    EXPECT_EQ(CountOf<zrPostBloom>(registry), 1);
    // The effects go before the device, the node before its game.
    DestroyAll(registry);
    SetSpriteRenderer(nullptr);
    context.StartNetwork();
    game.reset();
}

TEST_F(TimeAndEffectTest, ScriptCleanPassesTriggersOnAndKeepsItsFlagBytes) {
    const std::vector<uint8_t> bytes = RawDump("zrScriptClean", 50, [](DumpWriter& w) {
        w.WriteByte(0);
        w.WriteByte(0xA5);
        WriteEmptyBaseBlock(w);
    });
    auto* clean = ReadOne<zrScriptClean>(registry, bytes);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->cleanWorld, 0);
    EXPECT_EQ(clean->secondFlag, 0xA5);
    ExpectSameAfterReadAndSave(bytes);

    auto* fresh = Add(new zrScriptClean);
    EXPECT_EQ(fresh->cleanWorld, 1);
    EXPECT_EQ(fresh->secondFlag, 1);
    Recorder* out = AddRecorder("out");
    fresh->targets = {out->GetId()};
    Trigger(fresh, 5);
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(fresh->GetId())});
    SendByte(fresh, msg::zrTriggerDisable);
    Trigger(fresh, 5);
    EXPECT_EQ(journal.size(), 1u);
}

}  // namespace
}  // namespace zr::test
