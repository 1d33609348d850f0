// The scroll bar: thumb size and place, arrows, track clicks and thumb drags.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

class ScrollBarTest : public WidgetTest {
protected:
    // A bar filling its rectangle (120 high), with "Up" and "Down" arrows 10 high at its ends; a
    // thumb with the given natural height. The page (100) leaves the Down arrow below the thumb's
    // travel.
    zrScrollBar* Bar(int naturalThumb = 0) {
        auto* s = Make<zrScrollBar>(
            std::string(R"(<zrScrollBar><Element CoordPercX1="1" CoordPercY1="1"/>
            <Element Name="Up" CoordPercX1="1" CoordY1="10"/>
            <Element Name="Down" CoordPercY0="1" CoordY0="-10" CoordPercX1="1" CoordPercY1="1"/>
            <Scroll_Element CoordPercX1="1" CoordPercY1="1" CoordY1=")") +
            std::to_string(naturalThumb) + R"("/></zrScrollBar>)");
        s->rect = RectF{0, 0, 10, 120};
        s->page.y = 100;
        s->range.y = 400;
        s->step.y = 10;
        return s;
    }
    void Press(zrScrollBar* s, float y) {
        engine.input.Press(kMenuMouseButton);
        InputAt(s, 5, y);
        engine.input.Release(kMenuMouseButton);
    }
};

TEST_F(ScrollBarTest, TheThumbReachesBothEndsOfItsTravel) {
    struct Case {
        int natural;
        float position;
        float top, bottom;
    } cases[] = {
        {0, 0, 0, 25},     {0, 300, 75, 100},   {0, 150, 37.5f, 62.5f},
        {40, 0, 0, 40},    {40, 300, 60, 100},  {40, 150, 30, 70},
    };
    for (const Case& c : cases) {
        zrScrollBar* s = Bar(c.natural);
        s->position.y = c.position;
        const RectF t = s->ThumbRect(s->Bar().BoundingBox(s->rect));
        EXPECT_FLOAT_EQ(t.top, c.top) << c.natural << " " << c.position;
        EXPECT_FLOAT_EQ(t.bottom, c.bottom) << c.natural << " " << c.position;
    }
    // Nothing to scroll: the thumb fills the track and cannot be dragged.
    zrScrollBar* full = Bar();
    full->range.y = 100;
    const RectF t = full->ThumbRect(full->Bar().BoundingBox(full->rect));
    EXPECT_FLOAT_EQ(t.top, 0.0f);
    EXPECT_FLOAT_EQ(t.bottom, 120.0f);
    Press(full, 50);
    InputAt(full, 5, 90);
    EXPECT_FALSE(full->IsDragging());
    EXPECT_FLOAT_EQ(full->position.y, 0.0f);
}

TEST_F(ScrollBarTest, APageOfNoHeightLeavesThePositionANumber) {
    // A list whose box has no height yet hands the bar a page of 0 (its rows are taller).
    zrScrollBar* s = Bar(20);
    s->page.y = 0;
    Press(s, 15);  // on the thumb
    InputAt(s, 5, 60);
    EXPECT_TRUE(std::isfinite(s->position.y));
    EXPECT_FLOAT_EQ(s->position.y, 0.0f);
    EXPECT_FALSE(s->IsDragging());
    Press(s, 80);  // the track below the thumb
    EXPECT_TRUE(std::isfinite(s->position.y));
    // Once the page has a height again the bar works from a number.
    s->page.y = 100;
    Press(s, 115);
    EXPECT_FLOAT_EQ(s->position.y, 10.0f);
}

TEST_F(ScrollBarTest, ArrowsAndTrackClicksStepAndStayInTheRange) {
    zrScrollBar* s = Bar();
    Press(s, 115);  // Down
    EXPECT_FLOAT_EQ(s->position.y, 10.0f);
    s->position.y = 300;
    Press(s, 115);
    EXPECT_FLOAT_EQ(s->position.y, 300.0f) << "Down at the end stays";
    s->position.y = 100;  // the thumb at 25..50
    Press(s, 5);
    EXPECT_FLOAT_EQ(s->position.y, 90.0f) << "Up";
    s->position.y = 4;
    s->step.y = 10;
    s->position.y = 104;
    Press(s, 5);
    Press(s, 5);
    Press(s, 5);
    EXPECT_FLOAT_EQ(s->position.y, 74.0f);
    s->position.y = 300;
    Press(s, 50);  // the track above the thumb (75..100 at the end)
    EXPECT_FLOAT_EQ(s->position.y, 250.0f) << "half a page up";
    s->position.y = 0;
    Press(s, 60);  // below the thumb (0..25)
    EXPECT_FLOAT_EQ(s->position.y, 50.0f);
    InputAt(s, 50, 50);
    EXPECT_FALSE(s->IsActive()) << "outside the bar";
}

TEST_F(ScrollBarTest, APressOnTheThumbStartsADragThatFollowsThePointerUntilARelease) {
    zrScrollBar* s = Bar();
    s->position.y = 0;
    engine.input.Press(kMenuMouseButton);
    InputAt(s, 5, 12);
    EXPECT_TRUE(s->IsDragging());
    EXPECT_FLOAT_EQ(s->position.y, 0.0f) << "no move on the press";
    InputAt(s, 5, 22);
    EXPECT_FLOAT_EQ(s->position.y, 40.0f) << "10 pixels of a 100 page over a 400 range";
    InputAt(s, 50, 32);  // outside the bar: the drag goes on
    EXPECT_FLOAT_EQ(s->position.y, 80.0f);
    InputAt(s, 5, 500);
    EXPECT_FLOAT_EQ(s->position.y, 300.0f) << "clamped to the range";
    engine.input.Release(kMenuMouseButton);
    InputAt(s, 60, 0);
    EXPECT_FALSE(s->IsDragging()) << "a release anywhere ends it";
    EXPECT_FLOAT_EQ(s->position.y, 300.0f);
    s->SetPosition(1.0f);
    EXPECT_FLOAT_EQ(s->position.y, 300.0f);
    s->SetPosition(0.5f);
    EXPECT_FLOAT_EQ(s->position.y, 150.0f);
}

TEST_F(ScrollBarTest, AThumbLongerThanItsShareMovesFurtherPerPixelWhenDragged) {
    zrScrollBar* s = Bar(40);  // excess 15 over the proportional 25
    engine.input.Press(kMenuMouseButton);
    InputAt(s, 5, 5);
    // 60 pixels: 240 by the page's share, and 240 x 15 / 300 more for the excess.
    InputAt(s, 5, 65);
    EXPECT_FLOAT_EQ(s->position.y, 252.0f);
    InputAt(s, 5, 100);
    EXPECT_FLOAT_EQ(s->position.y, 300.0f) << "the end of the range";
}

}  // namespace
}  // namespace zr::test
