// The rendering world without a video device: the ids Init hands out, and the demo world read
// through every loading stage with the render sections.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/world/world_fixtures.h"
#include "world/lights/light_manager.h"
#include "world/render/deco_objects.h"
#include "world/render/render_world_loader.h"
#include "world/render/world_render.h"
#include "world/visibility/racing_scene.h"

namespace zr::test {
namespace {

class RenderWorldLoaderTest : public WorldFixture {};

TEST_F(RenderWorldLoaderTest, InitKeepsTheOrderAndIdsOneThousandToOneThousandSeventeen) {
    WriteWorld(WorldFileBytes());
    RenderWorldLoader* w = MakeWorld<RenderWorldLoader>();
    EntityRegistry* registry = game.GetRegistry();
    ASSERT_NE(registry, nullptr);
    struct Slot {
        uint32_t id;
        Entity* entity;
    };
    // 1000 the script manager, 1003 to 1011 the effects, 1014 the post effects (no device), 1016
    // the fast sparks and 1017 the HUD (none here) only draw their ids.
    for (const Slot& s : {Slot{1001, w->GetScene()}, Slot{1002, w->GetWorldRender()}, Slot{1015, w->GetLightManager()}}) {
        ASSERT_NE(s.entity, nullptr) << s.id;
        EXPECT_EQ(s.entity->GetId(), s.id);
        EXPECT_EQ(registry->FindById(s.id), s.entity);
    }
    for (uint32_t id : {1000u, 1003u, 1011u, 1014u, 1016u, 1017u})
        EXPECT_EQ(registry->FindById(id), nullptr) << id;
    ASSERT_NE(registry->FindById(1012), nullptr);
    ASSERT_NE(registry->FindById(1013), nullptr);
    EXPECT_EQ(registry->GetNextId(), 1018u);
}

TEST_F(RenderWorldLoaderTest, TheDemoWorldLoadsItsRenderSectionsWhole) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::filesystem::create_directories(dir.File("Maps"));
    std::filesystem::copy_file(std::string(data) + "/Maps/World.ZRW", dir.File("Maps/World.ZRW"));
    RenderWorldLoader* w = MakeWorld<RenderWorldLoader>();
    const std::vector<float> progress = LoadAll();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_FALSE(log.Contains("damaged")) << ::testing::PrintToString(log.Lines());
    // (Without a device the meshes are not made, so their parts are left out; the game makes this
    // world only when it has one.)
    // The blimp's route network: four nodes in a one-way ring.
    ASSERT_NE(w->GetDecoNet(), nullptr);
    EXPECT_EQ(w->GetDecoNet()->NodeCount(), 4);
    for (const ConnectionRecord& n : w->GetDecoNet()->Nodes())
        EXPECT_EQ(n.neighbours.size(), 1u);
    EXPECT_TRUE(w->GetTramTracks().empty());
    EXPECT_EQ(w->GetVisFile(), u"Maps\\World.ZRV");
    // The floodlight's placement reached the light manager.
    ASSERT_NE(w->GetLightManager(), nullptr);
    ASSERT_EQ(w->GetLightManager()->Placements().size(), 1u);
    EXPECT_EQ(w->GetLightManager()->Placements()[0].name, u"Floodlight");
}

}  // namespace
}  // namespace zr::test
