// Dialogs in the open-item list: covering, fading, activation and modality.
#include <gtest/gtest.h>

#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

// Builds dialogs from XML, places them in the open-item list that stands in for the screen, and
// checks how the entries affect each other. The back of the list is the top. A test sends an
// update or an input to the top dialog only, and the effect on the dialog beneath shows that the
// message is passed down the list. Calls of bound functions are counted in fn, so a test can tell
// whether a covered child was still reached.
class DialogTest : public WidgetTest {
protected:
    zrDialog* Dialog(const std::string& inner) { return Make<zrDialog>("<zrDialog>" + inner + "</zrDialog>"); }
};

TEST_F(DialogTest, ADialogAloneIsNeverCovered) {
    zrDialog* d = Dialog("");
    list = {d};
    for (int i = 0; i < 3; ++i) UpdateOf(d);
    EXPECT_TRUE(d->IsActive());
    EXPECT_FLOAT_EQ(d->fade, 1.0f);
}

TEST_F(DialogTest, ACoveredDialogFadesAtItsOwnSpeedAndStopsUpdatingItsChildren) {
    zrDialog* below = Dialog(R"(<zrPanel><Update Func="Fn"/></zrPanel>)");
    zrDialog* above = Dialog("<Overlapping/>");
    MenuSwitchPayload s;
    s.fadeSpeed = 2.0f;
    // At fade speed 2 each update below takes 0.5 off the opacity: 1, 0.5, 0, and then it stays at
    // 0.
    SendMenuMessage(below, msg::zrMenuSwitchMessage, s);
    list = {below};
    UpdateOf(below);
    EXPECT_EQ(fn.Count("update"), 1);
    list = {below, above};
    std::vector<float> fades;
    for (int i = 0; i < 3; ++i) {
        UpdateOf(above);
        fades.push_back(below->fade);
    }
    EXPECT_EQ(fades, (std::vector<float>{0.5f, 0.0f, 0.0f}));
    EXPECT_FALSE(below->IsActive());
    // The one call left over is from the update sent while the dialog was alone in the list.
    EXPECT_EQ(fn.Count("update"), 1) << "covered: no child updates";
    EXPECT_TRUE(above->IsActive());
    // Uncovered again: active and opaque at once.
    list = {below};
    UpdateOf(below);
    EXPECT_TRUE(below->IsActive());
    EXPECT_FLOAT_EQ(below->fade, 1.0f);
}

TEST_F(DialogTest, UnderANonOverlappingDialogTheDialogStaysActiveAndUpdates) {
    zrDialog* below = Dialog(R"(<zrPanel><Update Func="Fn"/></zrPanel>)");
    zrDialog* above = Dialog("");
    list = {below, above};
    UpdateOf(above);
    UpdateOf(above);
    EXPECT_TRUE(below->IsActive());
    EXPECT_FLOAT_EQ(below->fade, 1.0f);
    EXPECT_EQ(fn.Count("update"), 2);
}

TEST_F(DialogTest, AModalDialogKeepsInputFromTheEntriesBeneath) {
    const std::string hot = R"(<Size x="800" y="600"/><zrPanel><Size x="100" y="100"/><Activate Func="Fn"/></zrPanel>)";
    zrDialog* below = Dialog(hot);
    zrDialog* modal = Dialog("<Modal/>" + hot);
    list = {below, modal};
    // The point lies inside both 100 by 100 panels, so only Modal can explain why the lower one
    // stays inactive.
    InputAt(modal, 50, 50);
    EXPECT_FALSE(below->Items()[0]->IsActive());
    EXPECT_TRUE(modal->Items()[0]->IsActive());
    // Without Modal the entry beneath sees the input first.
    zrDialog* plain = Dialog(hot);
    list = {below, plain};
    fn.calls.clear();
    InputAt(plain, 50, 50);
    ASSERT_EQ(fn.Count("activate"), 2);
    EXPECT_EQ(fn.calls[0].item, below->Items()[0]);
    EXPECT_EQ(fn.calls[1].item, plain->Items()[0]);
}

TEST_F(DialogTest, FullscreenAndNoAudioOverlapAreReadAndChangeNothingVisible) {
    zrDialog* d = Dialog("<Fullscreen/><NoAudioOverlap/><Overlapping/>");
    EXPECT_TRUE(d->fullScreen);
    EXPECT_FLOAT_EQ(d->audioOverlap, 0.0f);
    EXPECT_TRUE(d->overlapping);
    EXPECT_EQ(d->GetSourceFile(), u"Menu\\Widget.zrMenu");
    list = {d};
    UpdateOf(d);
    EXPECT_TRUE(d->IsActive());
}

}  // namespace
}  // namespace zr::test
