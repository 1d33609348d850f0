// Widgets drawn on the real device (headless GL): image crops, text visibility and colours,
// slider drags, offsets and the editor's highlight.
#include <gtest/gtest.h>

#include "gui/widgets/image_button.h"
#include "gui/widgets/offset.h"
#include "gui/widgets/panel.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

// Answers value queries by the name of the asking binding's argument "Part".
class CropValues : public Entity {
    ZR_ENTITY_ROOT_CLASS(CropValues)
public:
    CropValues() { ZR_HANDLE_MESSAGE(msg::zrMenuValue, OnValue); }
    void OnValue(void* p, int32_t s) {
        // The answer goes back in the sender's payload. It is the same for every query, so one
        // object can serve the FuncX of both Offset and Size.
        if (auto* q = PayloadAs<MenuValuePayload>(p, s)) q->value = value;
    }
    float value = 1.0f;
};

// Notes the sprite renderer's drawing offset when told of a drawing.
class OffsetProbe : public Entity {
    ZR_ENTITY_ROOT_CLASS(OffsetProbe)
public:
    OffsetProbe() { ZR_HANDLE_MESSAGE(msg::zrMenuBeginRender, OnBegin); }
    // The offset is read while the panel is being drawn, because the offset widget takes it back
    // once its children are done.
    void OnBegin(void*, int32_t) { seen = GetSpriteRenderer()->GetDrawingOffset(); }
    // A start value that no drawing in the test produces, so a probe that was never told of a
    // drawing fails the comparison.
    Vector2 seen{-1, -1};
};

class WidgetsGlTest : public MenuGlFixture {
protected:
    void SetUp() override {
        MenuGlFixture::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        MenuFunctionRegistry::AddNamed(&fn, u"Fn");
    }
    // Wraps the XML in an 800 by 600 dialog, opens it and returns its first child, or null if
    // there is none or it is not a W. Each call replaces menu and with it the previous GameMenu,
    // so a widget pointer from an earlier call must not be used after the next one.
    template <class W>
    W* Root(const std::string& xml) {
        // Every call writes its page under the same name, so a page cached by the previous call
        // must not be found again.
        ClearMenuCache();
        Page("Gl.zrMenu", "<zrDialog><Size x=\"800\" y=\"600\"/>" + xml + "</zrDialog>");
        menu = OpenMenu(u"Gl.zrMenu", false);
        auto* panel = dynamic_cast<zrPanel*>(menu->GetRootItem());
        EXPECT_NE(panel, nullptr);
        return panel && !panel->Items().empty() ? dynamic_cast<W*>(panel->Items()[0]) : nullptr;
    }
    // The columns of a row that are not black.
    static std::pair<int, int> InkColumns(const std::vector<uint32_t>& p, int y) {
        // The pair stays at -1, -1 for a row that is black throughout, which is how the tests
        // check that nothing was drawn.
        int first = -1, last = -1;
        for (int x = 0; x < kWidth; ++x)
            if (At(p, x, y) != 0) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    RecordingFunction fn;
    // Declared after fn, so it is destroyed first and fn outlives the widgets that refer to it.
    std::unique_ptr<GameMenu> menu;
};

TEST_F(WidgetsGlTest, ImageValueFunctionsCropThePictureInPlace) {
    CropValues quarter;
    quarter.value = 0.25f;
    MenuFunctionRegistry::AddNamed(&quarter, u"Quarter");
    // The picture is 200 wide and stands at x = 100. A size of a quarter leaves 50 columns, 100 to
    // 149. With the offset as well, the 50 columns begin at 250, three quarters of the way in, and
    // end at the picture's own right edge. The visible part keeps its place and is not stretched.
    struct Case {
        const char* elements;
        int first, last;
    } cases[] = {
        {"", 100, 299},
        {R"(<Size FuncX="Quarter"/>)", 100, 149},
        {R"(<Offset FuncX="Quarter"/><Size FuncX="Quarter"/>)", 250, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        Root<zrImageButton>(std::string(R"(<zrImageButton><Pos x="100" y="100"/><Image Name="Slider_Bar.ZRT"/>)") +
                            c.elements + "</zrImageButton>");
        const auto p = Draw(*menu);
        EXPECT_EQ(At(p, c.first + 10, 108), 0x3cb450u);
        EXPECT_EQ(InkColumns(p, 108), std::make_pair(c.first, c.last));
    }
}

TEST_F(WidgetsGlTest, ImagesAlignBySizeOfTheStatesPictureAndNothingDrawsWithoutOne) {
    // Align Max puts the right edge at x = 300, so the left edge depends on the picture of the
    // current state: 300 - 200 = 100 while inactive and 300 - 12 = 288 once active.
    auto* b = Root<zrImageButton>(R"(<zrImageButton><Pos x="300" y="100"/><Align x="Max"/>
        <Image Name0="Slider_Bar.ZRT" Name1="Mouse.ZRT"/><Clicked Func="Fn"/></zrImageButton>)");
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->GetRect().left, 100.0f) << "inactive: the 200 wide image 0";
    OpenItemList l;
    b->Activate(&l);
    EXPECT_FLOAT_EQ(b->GetRect().left, 288.0f) << "active: the 12 wide image 1";
    // A plain Name serves both states, while Name0 and Name1 above set them one by one.
    auto* same = Root<zrImageButton>(R"(<zrImageButton><Image Name="Mouse.ZRT"/></zrImageButton>)");
    EXPECT_EQ(same->GetTexture(0)->GetImageWidth(), same->GetTexture(1)->GetImageWidth());
    auto* none = Root<zrImageButton>(R"(<zrImageButton><Pos x="10" y="10"/></zrImageButton>)");
    const RectF r = none->GetRect();
    EXPECT_FLOAT_EQ(r.right - r.left, 0.0f);
    const auto p = Draw(*menu);
    EXPECT_EQ(InkColumns(p, 15).first, -1);
}

TEST_F(WidgetsGlTest, ATextFarOffScreenIsNotAskedForItsTextAndAnInvisibleColourDrawsNothing) {
    auto* far = Root<zrTextButton>(R"(<zrTextButton><Pos x="5000" y="5000"/><Size x="100" y="20"/>
        <Text Func="Fn"/></zrTextButton>)");
    ASSERT_NE(far, nullptr);
    // Loading the page may already have asked for the text; only queries made by drawing are to be
    // counted.
    fn.calls.clear();
    Draw(*menu);
    EXPECT_EQ(fn.Count("text"), 0);
    auto* near = Root<zrTextButton>(R"(<zrTextButton><Pos x="50" y="50"/><Size x="100" y="20"/>
        <Text Func="Fn"/></zrTextButton>)");
    fn.calls.clear();
    fn.text = u"Hello";
    auto shown = Draw(*menu);
    EXPECT_GT(fn.Count("text"), 0);
    EXPECT_NE(InkColumns(shown, 60).first, -1);
    // A colour function answering alpha 0: neither the text nor the editor's mark.
    class Clear : public Entity {
        ZR_ENTITY_ROOT_CLASS(Clear)
    public:
        Clear() { ZR_HANDLE_MESSAGE(msg::zrMenuColor, OnColor); }
        // Only alpha is changed, so it alone must be enough to hide the text and the mark.
        void OnColor(void* p, int32_t s) { PayloadAs<MenuColorPayload>(p, s)->colour.a = 0.0f; }
    } clear;
    MenuFunctionRegistry::AddNamed(&clear, u"Clear");
    auto* hidden = Root<zrTextButton>(R"(<zrTextButton><Pos x="50" y="50"/><Size x="100" y="20"/>
        <Color Func="Clear"/><Text Func="Fn"/></zrTextButton>)");
    // RenderPlain draws over what is already there, so the target is cleared by hand to leave the
    // picture of the Draw above out of the check.
    device_->Clear(kClearTarget, ColorF{0, 0, 0, 1}, 1.0f, 0);
    menu->RenderPlain(hidden);
    const auto p = Capture();
    // The box spans rows 50 to 70; the rows around it are checked too, so that a mark drawn
    // slightly outside would be noticed.
    for (int y = 40; y < 80; ++y) EXPECT_EQ(InkColumns(p, y).first, -1) << y;
    (void)near;
}

TEST_F(WidgetsGlTest, RenderPlainMarksTheItemEvenWhenTheMenuIsDisabled) {
    auto* panel = Root<zrPanel>(R"(<zrPanel><Pos x="100" y="100"/><Size x="50" y="50"/></zrPanel>)");
    ASSERT_NE(panel, nullptr);
    menu->SetEnabled(false);
    device_->Clear(kClearTarget, ColorF{0, 0, 0, 1}, 1.0f, 0);
    menu->Render(0, 0);
    EXPECT_EQ(At(Capture(), 120, 120), 0u) << "a disabled menu draws nothing";
    menu->RenderPlain(panel);
    const uint32_t marked = At(Capture(), 120, 120);
    // Pixels are 0xRRGGBB, so the shift picks out red: full red at half alpha over black gives
    // about 255 * 0.5 = 128. The mask below covers green and blue together.
    EXPECT_NEAR(static_cast<int>((marked >> 16) & 0xFF), 128, 2) << "red at half alpha";
    EXPECT_EQ(marked & 0xFFFF, 0u);
    EXPECT_EQ(At(Capture(), 90, 90), 0u);
}

TEST_F(WidgetsGlTest, ASliderFollowsADragFromItsTrackUntilTheRelease) {
    fn.value = 0.0f;
    auto* s = Root<zrSlider>(R"(<zrSlider><Pos x="100" y="100"/><Image Background="Slider_Background.ZRT" Slider="Slider_Bar.ZRT" Style="1"/>
        <Range Min="0" Max="10"/><Precision Value="0.25"/><Ref Func="Fn"/></zrSlider>)");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->fraction, 0.0f);
    OpenItemList& l = menu->GetOpenItems();
    // Each step updates the input device first and then sends the cursor straight to the slider,
    // so presses and releases made before the call are seen in it.
    auto input = [&](float x, float y) {
        engine.Step();
        MenuInputPayload p;
        p.list = &l;
        p.x = p.absX = x;
        p.y = p.absY = y;
        SendMenuMessage(s, msg::zrGameMenuInput, p);
    };
    engine.input.Press(kMenuMouseButton);
    input(150, 130);  // outside, even with style 1's 10 more pixels
    EXPECT_FALSE(s->IsActive());
    engine.input.Release(kMenuMouseButton);
    // A step over the track with the button up, so that the press after it begins on the slider.
    // The first press began outside and did not take hold.
    input(150, 125);
    engine.input.Press(kMenuMouseButton);
    input(150, 125);  // 9 pixels below the 16 high track: inside with style 1
    EXPECT_TRUE(s->IsActive());
    // The step that took hold of the slider may have reported a value too; only the moves after it
    // are compared.
    fn.calls.clear();
    input(220, 108);  // 0.6 of the width: 0.5 after the precision
    input(226, 500);  // 0.63 and far below: the drag goes on, 0.75
    engine.input.Release(kMenuMouseButton);
    input(0, 0);
    EXPECT_FALSE(s->IsActive());
    std::vector<float> values;
    for (const auto& c : fn.calls)
        if (c.message == "valueChanged") values.push_back(c.value);
    // Over the range 0 to 10, x = 220 is (220 - 100) / 200 = 0.6, rounded to 0.5 and reported as
    // 5; x = 226 is 0.63, rounded to 0.75 and reported as 7.5. The release at x = 0 would be -0.5
    // and is held at 0.
    EXPECT_EQ(values, (std::vector<float>{5.0f, 7.5f, 0.0f})) << "the release step reports where the pointer is";
}

TEST_F(WidgetsGlTest, SliderFractionsTheirLimitsAndSteps) {
    struct Case {
        float x, lo, hi, step, expected;
    } cases[] = {
        {0.6f, 0, 1, 0.25f, 0.5f}, {0.63f, 0, 1, 0.25f, 0.75f}, {0.9f, 0.2f, 0.8f, 0, 0.8f},
        {0.1f, 0.2f, 0.8f, 0, 0.2f}, {-3.0f, 0, 1, 0, 0.0f},     {0.37f, 0, 1, 0, 0.37f},
    };
    // The fraction is turned into a pointer position on a track from 100 to 300, so 0.6 becomes x
    // = 220. A step of 0 means no rounding, and the limits hold the result: 0.9 with an upper
    // limit of 0.8 gives 0.8.
    for (const Case& c : cases)
        EXPECT_NEAR(zrSlider::DragFraction(100 + c.x * 200, RectF{100, 0, 300, 16}, c.lo, c.hi, c.step), c.expected,
                    1e-5f)
            << c.x;
    zrSlider same;
    same.rangeMin = same.rangeMax = 3.0f;
    same.SetValue(3.0f);
    EXPECT_FLOAT_EQ(same.fraction, 0.0f) << "equal ends: no division by zero";
    // Without a main function the slider starts at 0; a PercRange function limits each drag step.
    auto* s = Root<zrSlider>(R"(<zrSlider><Pos x="100" y="100"/><PercRange Min="0" Max="1" Func="Fn"/></zrSlider>)");
    EXPECT_FLOAT_EQ(s->fraction, 0.0f);
    fn.percMin = 0.2f;
    fn.percMax = 0.4f;
    engine.input.Press(kMenuMouseButton);
    engine.Step();
    MenuInputPayload p;
    p.list = &menu->GetOpenItems();
    p.x = 150;
    p.y = 105;
    SendMenuMessage(s, msg::zrGameMenuInput, p);
    // No engine step lies between the two messages, so the button is still down and the drag goes
    // on. The far right is held at the 0.4 the function answers, not at the page's Max of 1.
    p.x = 290;
    SendMenuMessage(s, msg::zrGameMenuInput, p);
    EXPECT_FLOAT_EQ(s->fraction, 0.4f);
    EXPECT_FLOAT_EQ(s->percMax, 1.0f) << "the answer holds for that step only";
}

TEST_F(WidgetsGlTest, AnOffsetDrawsItsChildrenMovedByItsPosition) {
    OffsetProbe probe;
    MenuFunctionRegistry::AddNamed(&probe, u"Probe");
    auto* o = Root<zrOffset>(R"(<zrOffset><Pos x="100" y="50"/>
        <zrPanel><RenderSetup Func="Probe"/><Size x="10" y="10"/><Element Image="Border.ZRT" ImageSizeX="8" ImageSizeY="8" CoordPercX1="1" CoordPercY1="1"/></zrPanel></zrOffset>)");
    ASSERT_NE(o, nullptr);
    const auto p = Draw(*menu);
    EXPECT_FLOAT_EQ(probe.seen.x, 100.0f);
    EXPECT_FLOAT_EQ(probe.seen.y, 50.0f);
    // The child panel has no position of its own, so its 10 by 10 pixels land at (100, 50); this
    // point lies 5 pixels inside it. The check below finds its unmoved place still black.
    EXPECT_EQ(At(p, 105, 55), 0xc8c8d8u);
    EXPECT_EQ(At(p, 5, 5), 0u);
    EXPECT_FLOAT_EQ(GetSpriteRenderer()->GetDrawingOffset().x, 0.0f) << "taken back afterwards";
}

}  // namespace
}  // namespace zr::test
