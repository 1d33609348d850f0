// The sky-loading node: its dump across the versions that added the rotation (41) and the rain
// settings (47), and what it does when triggered in a game without a video device. The
// global-lighting node: its dump before and after the depth settings (38), and which node is the
// current lighting.
#include <gtest/gtest.h>

#include "mission/nodes/global_lighting_node.h"
#include "mission/nodes/sky_node.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

class LightNodesTest : public NodeFixture {};

TEST_F(LightNodesTest, SkyNodeDumpVersions) {
    struct Case {
        int32_t version;
        bool rotation;
        bool weather;
    };
    for (const Case& c : {Case{36, false, false}, Case{40, false, false}, Case{41, true, false},
                          Case{46, true, false}, Case{47, true, true}, Case{50, true, true}}) {
        SCOPED_TRACE(c.version);
        const std::vector<uint8_t> bytes = RawDump("zrLoadSky", c.version, [&](DumpWriter& w) {
            w.WriteString(u"Dusk");
            if (c.rotation) w.WriteFloat(1.5f);
            if (c.weather) {
                w.WriteByte(1);
                w.WriteString(u"Drops");
                w.WriteString(u"zrDrops.ZRS");
                for (float f : {100.0f, 200.0f, 300.0f, 2.0f, 8.0f})
                    w.WriteFloat(f);
            }
            const EditorBox box{1, 2, 3, 4};
            w.WriteBytes(&box, sizeof(box));
            w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* sky = ReadOne<zrLoadSky>(r, bytes);
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->skyName, u"Dusk");
        EXPECT_EQ(sky->rotation, c.rotation ? 1.5f : 0.0f);
        EXPECT_EQ(sky->weather, c.weather ? 1 : 0);
        EXPECT_EQ(sky->rainTexture, c.weather ? u"Drops" : u"Rain");
        EXPECT_EQ(sky->rainShader, c.weather ? u"zrDrops.ZRS" : u"zrRain.ZRS");
        EXPECT_EQ(sky->spawnRate, c.weather ? 100.0f : 15000.0f);
        EXPECT_EQ(sky->fallSpeed, c.weather ? 200.0f : 1000.0f);
        EXPECT_EQ(sky->windSpeed, c.weather ? 300.0f : 500.0f);
        EXPECT_EQ(sky->width, c.weather ? 2.0f : 1.0f);
        EXPECT_EQ(sky->streakLength, c.weather ? 8.0f : 40.0f);
        EXPECT_EQ(sky->editorBox.right, 3);
        // Saving writes every field, whatever the version it was read from.
        if (c.version >= 47) ExpectSameAfterReadAndSave(bytes, c.version);
    }
}

TEST_F(LightNodesTest, SkyNodeWithoutAVideoDeviceTakesTheIdsAndFires) {
    TestGame game;
    auto* node = Add(new zrLoadSky);
    node->SetGame(game.game.get());
    node->skyName = u"Demo";
    Recorder* next = AddRecorder("next");
    node->targets = {next->GetId()};

    SendByte(node, msg::zrTriggerPreCache);
    EXPECT_EQ(node->GetSky(), nullptr);  // no device, no sky

    node->enabled = 0;
    uint32_t before = registry.NewId();
    Trigger(node);
    EXPECT_EQ(registry.NewId(), before + 1);  // a disabled node does nothing at all
    EXPECT_TRUE(journal.empty());

    node->enabled = 1;
    before = registry.NewId();
    Trigger(node);
    EXPECT_EQ(registry.NewId(), before + 3);  // the sky's and the flare's ids
    EXPECT_EQ(journal, (Journal{"next trigger " + std::to_string(node->GetId())}));
}

TEST_F(LightNodesTest, GlobalLightingDumpVersions) {
    for (int32_t version : {36, 37, 38, 50}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = RawDump("zrGlobalLighting", version, [&](DumpWriter& w) {
            for (float f : {0.5f, 0.6f, 0.7f, 0.8f})
                w.WriteFloat(f);
            for (int light = 0; light < 3; ++light)
                for (int i = 0; i < 14; ++i)
                    w.WriteFloat(static_cast<float>(light * 100 + i));
            w.WriteInt(2);
            w.WriteInt(1024);
            w.WriteInt(256);
            for (float f : {1.0f, 1.5f, 2.0f, 500.0f})
                w.WriteFloat(f);
            if (version >= 38) {
                w.WriteFloat(0.5f);
                w.WriteFloat(0.25f);
            }
            const EditorBox box{1, 2, 3, 4};
            w.WriteBytes(&box, sizeof(box));
            w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* node = ReadOne<zrGlobalLighting>(r, bytes);
        ASSERT_NE(node, nullptr);
        const GlobalLighting& l = node->lighting;
        EXPECT_EQ(l.ambient[3], 0.8f);
        EXPECT_EQ(l.lights[0].position, Vector3(0, 1, 2));
        EXPECT_EQ(l.lights[1].rotation.w, 106.0f);
        EXPECT_EQ(l.lights[2].colour[0], 207.0f);
        EXPECT_EQ(l.lights[2].direction, Vector3(211, 212, 213));
        EXPECT_EQ(l.shadowSetting, 2);
        EXPECT_EQ(l.shadowWidth, 1024);
        EXPECT_EQ(l.shadowHeight, 256);
        EXPECT_EQ(l.fov, 1.0f);
        EXPECT_EQ(l.farDistance, 500.0f);
        EXPECT_EQ(l.depthScale, version >= 38 ? 0.5f : 0.9999f);
        EXPECT_EQ(l.depthBias, version >= 38 ? 0.25f : 0.0f);
        EXPECT_EQ(node->editorBox.bottom, 4);
        if (version >= 38) ExpectSameAfterReadAndSave(bytes, version);
    }
}

TEST_F(LightNodesTest, TheLastTriggeredGlobalLightingIsCurrentUntilItGoes) {
    TestGame game;
    auto* first = Add(new zrGlobalLighting);
    auto* second = Add(new zrGlobalLighting);
    Recorder* next = AddRecorder("next");
    for (zrGlobalLighting* node : {first, second})
        node->SetGame(game.game.get());
    first->targets = {next->GetId()};

    Trigger(first);
    EXPECT_EQ(GlobalLighting::Current(), &first->lighting);
    EXPECT_EQ(journal, (Journal{"next trigger " + std::to_string(first->GetId())}));
    Trigger(second);
    EXPECT_EQ(GlobalLighting::Current(), &second->lighting);
    // Reset and trigger again: current again, never attached without a device.
    Send(first, msg::zrTriggerReset);
    Trigger(first);
    EXPECT_EQ(GlobalLighting::Current(), &first->lighting);
    EXPECT_EQ(first->lighting.listening, 0);
    // A node that goes leaves the current slot.
    first->RemoveObjectFromOwner();
    EXPECT_EQ(GlobalLighting::Current(), nullptr);
}

}  // namespace
}  // namespace zr::test
