// The program draws its frame counter in the default font: a screenshot of a run with FPS on
// shows the text inside the box its measured width gives at the statistics position, and nothing
// anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/gui/fonts/font_fixtures.h"
#include "tests/support/screen_shot.h"

namespace zr::test {
namespace {

class FontStatisticsProgramTest : public FontFolderFixture {};

TEST_F(FontStatisticsProgramTest, TheFrameCounterIsDrawnInTheDefaultFontAtItsPlace) {
    CopyRunData(dir_.Path());
    dir_.Write("Fps.cfg",
               "VAR VideoMode 320x240@32\r\n"
               "BLOCK\r\n"
               "FPS 1\r\n"
               "WAIT 1.3\r\n"
               "SCREENSHOT\r\n"
               "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Fps.cfg"}, dir_.Path(), {"ZR_HEADLESS=1"});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    ASSERT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    Shot shot;
    ASSERT_TRUE(shot.Parse(dir_.Read("Shot0001.TGA"))) << game.Output();
    ASSERT_EQ(shot.width, 320);

    // Without a process the frame is white: the text shows through its shadow.
    int minX = shot.width, maxX = -1, minY = shot.height, maxY = -1, ink = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) != 0xFFFFFFu) {
                ++ink;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    ASSERT_GT(ink, 30) << game.Output();

    // The same fonts measured here (from the cache files the program wrote).
    LoadFonts(nullptr);
    Font* font = GetDefaultFont();
    ASSERT_NE(font, nullptr);
    const Glyph* eight = font->FindGlyph(u'8');
    ASSERT_NE(eight, nullptr);
    // Right-aligned to the screen: 180 pixels left of its right edge, 20 down; the shadow lies 5
    // right and 2 down.
    const float left = 320.0f - 180.0f - font->GetOffsetX();
    const float top = 20.0f - font->GetOffsetY();
    EXPECT_GE(minX, left);
    EXPECT_GE(minY, top);
    EXPECT_LT(maxY, top + (eight->y1 - eight->y0) + 2.0f);
    // "%.4f" of the rate: some digits, a point and four digits, all digits equally wide.
    bool matched = false;
    for (int digits = 1; digits <= 7 && !matched; ++digits) {
        const WString text = WString(static_cast<size_t>(digits), u'8') + u".8888";
        const float right = left + font->GetTextWidth(text) + 5.0f;
        if (maxX < right && maxX >= right - eight->advance) matched = true;
    }
    EXPECT_TRUE(matched) << "ink from " << minX << " to " << maxX << "; a digit is " << eight->advance;
}

}  // namespace
}  // namespace zr::test
