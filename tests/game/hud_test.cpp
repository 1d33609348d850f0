// The HUD object's pages and the mini-map projection.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/file_system.h"
#include "core/objects/step_messages.h"
#include "game/hud/hud.h"
#include "gui/menu/game_menu.h"

namespace zr::test {
namespace {

TEST(HudTest, PagesAreRemovedNewestFirstAndAResetClearsThem) {
    Files().UnmountAll();
    zrHUD hud;
    EXPECT_EQ(zrHUD::Current(), &hud);
    hud.AddMenu(u"HUD\\A.zrMenu");
    hud.AddMenu(u"HUD\\B.zrMenu");
    hud.AddMenu(u"HUD\\A.zrMenu");
    ASSERT_EQ(hud.Menus().size(), 3u);
    const GameMenu* newestA = hud.Menus()[2].get();
    const GameMenu* oldestA = hud.Menus()[0].get();
    EXPECT_TRUE(newestA->IsEnabled());
    hud.RemoveMenu(u"hud\\a.ZRMENU");
    ASSERT_EQ(hud.Menus().size(), 2u);
    EXPECT_EQ(hud.Menus()[0].get(), oldestA);
    hud.RemoveMenu(u"HUD\\Missing.zrMenu");
    EXPECT_EQ(hud.Menus().size(), 2u);
    uint8_t zero = 0;
    hud.HandleMessage(msg::zrGameReset, &zero, 1, 0);
    EXPECT_TRUE(hud.Menus().empty());
}

// A page the player clicks is shown with the cursor, the others without; rebuilt by HUDREFRESH,
// each keeps its own.
TEST(HudTest, APageWithTheCursorKeepsItWhenThePagesAreRebuilt) {
    Files().UnmountAll();
    zrHUD hud;
    hud.AddMenu(u"HUD\\Gauges.zrMenu");
    hud.AddMenu(u"HUD\\Finish.zrMenu", true);
    for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
        SCOPED_TRACE(rebuilt ? "rebuilt" : "added");
        ASSERT_EQ(hud.Menus().size(), 2u);
        EXPECT_FALSE(hud.Menus()[0]->ShowsCursor());
        EXPECT_TRUE(hud.Menus()[1]->ShowsCursor());
        hud.Refresh();
    }
}

TEST(HudTest, MiniMapProjection) {
    MiniMapFrame f;
    f.anchorX = 700.0f;
    f.anchorY = 100.0f;
    f.mapWidth = 200.0f;
    f.mapHeight = 200.0f;
    f.halfX = 1000.0f;
    f.halfZ = 1000.0f;
    const Vector3 camera(100.0f, 5.0f, -50.0f);
    const Quaternion rotation;
    // The camera's own position is the anchor.
    const Vector2 own = WorldToMiniMap(f, camera, rotation, camera);
    EXPECT_NEAR(own.x, 700.0f, 1e-4f);
    EXPECT_NEAR(own.y, 100.0f, 1e-4f);
    // A point 500 units away lies 50 pixels from the anchor, whatever the heading.
    const Vector2 far = WorldToMiniMap(f, camera, rotation, Vector3(600.0f, 0.0f, -50.0f));
    EXPECT_NEAR(std::hypot(far.x - 700.0f, far.y - 100.0f), 50.0f, 1e-3f);
    // An empty road box gives the anchor.
    f.halfX = 0.0f;
    const Vector2 empty = WorldToMiniMap(f, camera, rotation, Vector3(600.0f, 0.0f, 0.0f));
    EXPECT_EQ(empty.x, 700.0f);
    EXPECT_EQ(empty.y, 100.0f);
}

}  // namespace
}  // namespace zr::test
