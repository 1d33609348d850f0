// The sky-loading node: its dump across the versions that added the rotation (41) and the rain
// settings (47), and what it does when triggered in a game without a video device.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zr::test
