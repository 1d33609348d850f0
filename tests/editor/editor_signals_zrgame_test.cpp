// zrgame itself on a real display (a virtual X server) with the mission editor, started as the
// README starts it (the shipped Editor.cfg: DriveDemo, then the editor on its graph), and ended by
// real signals sent to its process with kill(), or by the death of its X server:
// - the designer drags the red Mission box with the mouse; the terminal closes (SIGHUP), SIGQUIT
//   arrives, or the display goes (its X server dies, as a remote session's does when it drops):
//   the game ends by itself without a crash, the mission's file is as it was, and the drag is kept
//   in the recovery file, which the next start (on a display of its own) offers (Yes shows the box
//   where it was dragged);
// - a recovery offered and taken, declined or left unanswered, then the game killed outright
//   (SIGKILL) or stopped (SIGTERM, a service manager's stop, which waits for no answer): the
//   recovery file is still there.
#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/support/virtual_display.h"

namespace zr::test {
namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;
// The Mission box's body, as the editor draws it unselected and selected.
constexpr uint32_t kMissionBody = 0x800000, kMissionBodySelected = 0xFF0000;
// How far the designer drags it down, in pixels of the screen: into the empty column below it (the
// other boxes lie to its right, and a box drawn later covers an earlier one).
constexpr int kDragPixels = 200;
constexpr const char* kRecovery = "Scripts/DriveDemo.zrScript.recovery";

// Where a colour shows on the screen inside a rectangle: the bounding box of its pixels and their
// number.
struct Patch {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, pixels = 0;
    int CentreX() const { return (x0 + x1) / 2; }
    int CentreY() const { return (y0 + y1) / 2; }
};

Patch FindColour(const Shot& screen, const VirtualDisplay::TopWindow& in, uint32_t colour) {
    Patch patch;
    for (int y = std::max(0, in.y); y < std::min(screen.height, in.y + in.height); ++y)
        for (int x = std::max(0, in.x); x < std::min(screen.width, in.x + in.width); ++x)
            if (screen.At(x, y) == colour) {
                patch.x0 = std::min(patch.x0, x);
                patch.y0 = std::min(patch.y0, y);
                patch.x1 = std::max(patch.x1, x);
                patch.y1 = std::max(patch.y1, y);
                ++patch.pixels;
            }
    return patch;
}

std::string PatchText(const Patch& p) {
    return std::to_string(p.x0) + "," + std::to_string(p.y0) + " to " + std::to_string(p.x1) + "," + std::to_string(p.y1);
}

// The Mission box at 80 % holds about 120 x 18 body pixels; far fewer are something else.
bool IsMissionBox(const Patch& patch) {
    return patch.pixels > 500 && patch.x1 - patch.x0 > 60;
}

class EditorSignalsTest : public ::testing::Test {
protected:
    EditorSignalsTest() : display(kScreenWidth, kScreenHeight) {
        SetUpEditorNodeClasses();
        original = data.Read("Scripts/DriveDemo.zrScript");
    }

    // zrgame on the shipped Editor.cfg, on the virtual display.
    std::unique_ptr<ChildProcess> StartGame() { return StartGameOnDisplay(ZRGAME_PATH, display.Name(), data); }

    // Waits, reading the game's output, until the test holds; false when the game ended or the
    // time ran out first.
    template <class Test>
    bool Until(ChildProcess& game, Test test) {
        return UntilWhileRunning(game, test);
    }

    // The editor's main window (its largest top-level window titled as the editor, not a dialog).
    bool FindEditor(VirtualDisplay::TopWindow* editor) {
        bool found = false;
        for (const VirtualDisplay::TopWindow& w : display.ShownWindows())
            if (w.title.rfind("RelationalEditor", 0) == 0 && !w.transient &&
                (!found || w.width * w.height > editor->width * editor->height)) {
                *editor = w;
                found = true;
            }
        return found;
    }
    // A question of the editor's is shown (a dialog of its main window).
    bool QuestionShown() {
        for (const VirtualDisplay::TopWindow& w : display.ShownWindows())
            if (w.transient && w.title.rfind("RelationalEditor", 0) == 0) return true;
        return false;
    }
    // The editor's question answered by a key, as a designer does: the pointer goes over the
    // question and clicks its margin first, so the key reaches it wherever the question opened
    // (without a window manager the keys go to the window under the pointer).
    bool AnswerQuestion(const std::string& key) {
        for (const VirtualDisplay::TopWindow& w : display.ShownWindows())
            if (w.transient && w.title.rfind("RelationalEditor", 0) == 0) {
                if (!display.MovePointer(w.x + 3, w.y + 3) || !display.Button(1, true) || !display.Button(1, false))
                    return false;
                return display.TapKey(key);
            }
        return false;
    }
    // The question answered by the key until it is gone: a question placed again after it showed (its
    // size known late on a busy machine) may have let the first answer's click and key miss it.
    // An answer is given a few seconds to take: a key that names a button presses it after a short
    // animation, which a second key restarts.
    bool AnswerQuestionUntilGone(ChildProcess& game, const std::string& key) {
        seen.clear();
        std::chrono::steady_clock::time_point answered{};
        return Until(game, [&] {
            seen = "the windows, bottom to top:";
            for (const VirtualDisplay::TopWindow& w : display.ShownWindows())
                seen += " \"" + w.title + "\"" + (w.transient ? " (dialog)" : "") + " at " + std::to_string(w.x) +
                        "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" + std::to_string(w.height);
            if (!QuestionShown()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now - answered > std::chrono::seconds(3)) {
                answered = now;
                AnswerQuestion(key);
            }
            return false;
        });
    }
    // The editor shows the Mission box in the colour, in the same place on two screens in a row (the
    // windows' places settled): where. What the screen showed last, when not.
    bool WaitForMissionBox(ChildProcess& game, uint32_t colour, Patch* box) {
        seen.clear();
        Patch last;
        return Until(game, [&] {
            VirtualDisplay::TopWindow editor;
            if (!FindEditor(&editor)) {
                seen = "no editor window among:";
                for (const VirtualDisplay::TopWindow& w : display.ShownWindows())
                    seen += " \"" + w.title + "\"" + (w.transient ? " (dialog)" : "");
                return false;
            }
            const Shot screen = display.Screen();
            *box = FindColour(screen, editor, colour);
            seen = "the editor at " + std::to_string(editor.x) + "," + std::to_string(editor.y) + " " +
                   std::to_string(editor.width) + "x" + std::to_string(editor.height) + " on a screen of " +
                   std::to_string(screen.width) + "x" + std::to_string(screen.height) + ": " +
                   std::to_string(box->pixels) + " pixels of the colour";
            const bool settled = box->x0 == last.x0 && box->y0 == last.y0 && box->x1 == last.x1 &&
                                 box->y1 == last.y1 && box->pixels == last.pixels;
            last = *box;
            return IsMissionBox(*box) && settled;
        });
    }

    // The Mission box of a recovery file, read as the editor reads it (an empty rectangle when it
    // cannot be read).
    GraphRect RecoveredMissionBox() {
        MissionDocument kept;
        if (!kept.Open(FromUtf8(kRecovery), nullptr) || !kept.Root()) return GraphRect{};
        return kept.Root()->GetRect();
    }

    DemoDataFolder data;
    VirtualDisplay display;
    std::string original;
    // What the last wait for the Mission box saw.
    std::string seen;
};

// The Mission box of DriveDemo as its file holds it.
const GraphRect kMissionBox{20, 20, 170, 60};

// How the first run ends: a signal sent to the game, or (no signal) the X server of its display
// killed; and the status the game then ends with by itself.
struct EndCase {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorEndSignalTest : public EditorSignalsTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EditorEndSignalTest, AnUnsavedDragIsKeptAndTheNextStartOffersIt) {
    const EndCase& c = GetParam();
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    Patch before, after;
    {
        std::unique_ptr<ChildProcess> game = StartGame();
        ASSERT_TRUE(game->Started());
        ASSERT_TRUE(WaitForMissionBox(*game, kMissionBody, &before)) << seen << "\n" << game->Output();
        const std::string seenBefore = seen;
        // The designer drags the Mission box down with the mouse.
        ASSERT_TRUE(display.Drag(before.CentreX(), before.CentreY(), before.CentreX(),
                                 before.CentreY() + kDragPixels));
        ASSERT_TRUE(WaitForMissionBox(*game, kMissionBodySelected, &after)) << seen << "\n" << game->Output();
        EXPECT_NEAR(after.y0 - before.y0, kDragPixels, 2) << seenBefore << " " << PatchText(before) << "\n" << seen << " " << PatchText(after) << "\n" << game->Output();
        EXPECT_EQ(after.x0, before.x0);
        // The terminal closes, SIGQUIT comes, or the X server dies under the game and the editor:
        // the game ends by itself (not by a signal: no crash, no core), keeping the drag.
        if (c.signal)
            ASSERT_EQ(kill(game->Pid(), c.signal), 0);
        else
            ASSERT_TRUE(display.KillServer());
        EXPECT_EQ(game->Wait(kEventTimeout), c.exitCode) << game->Output();
        EXPECT_NE(game->Output().find("are kept in"), std::string::npos) << game->Output();
    }
    // Nor a core file where the system's default pattern puts one.
    for (const auto& entry : std::filesystem::directory_iterator(data.Dir().Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name == "core" || name.rfind("core.", 0) == 0) << entry.path();
    }
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), original);
    const GraphRect kept = RecoveredMissionBox();
    // 200 pixels at 80 %: 250 units, give or take a pixel's.
    EXPECT_NEAR(kept.top - kMissionBox.top, 250, 3);
    EXPECT_EQ(kept.left, kMissionBox.left);
    EXPECT_EQ(kept.Height(), kMissionBox.Height());

    // The next start (on a display of its own when the first one died) offers it; Yes shows the box
    // where it was dragged.
    if (!c.signal) ASSERT_TRUE(display.Restart());
    std::unique_ptr<ChildProcess> game = StartGame();
    ASSERT_TRUE(game->WaitForOutput("has changes that were not saved", kEventTimeout)) << game->Output();
    ASSERT_TRUE(Until(*game, [&] { return QuestionShown(); })) << game->Output();
    ASSERT_TRUE(AnswerQuestionUntilGone(*game, "y")) << seen << "\n" << game->Output();
    Patch offered;
    ASSERT_TRUE(WaitForMissionBox(*game, kMissionBody, &offered)) << seen << "\n" << game->Output();
    EXPECT_NEAR(offered.y0 - before.y0, kDragPixels, 2);
    EXPECT_EQ(offered.x0, before.x0);
    // Taken but not saved, the changes stay in their file when the game is killed outright.
    game->Signal(SIGKILL);
    game->Wait(kEventTimeout);
    EXPECT_EQ(RecoveredMissionBox(), kept);
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), original);
}

// The toolkit and the X library end the program with status 1 when its display goes.
INSTANTIATE_TEST_SUITE_P(Signals, EditorEndSignalTest,
                         ::testing::Values(EndCase{"SIGHUP", SIGHUP, 0}, EndCase{"SIGQUIT", SIGQUIT, 0},
                                           EndCase{"DisplayGone", 0, 1}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A recovery offered at the start and declined (Escape: No) or left unanswered, then the game ended
// by a signal: the recovery file stays. SIGTERM, which a service manager follows with SIGKILL, does
// not wait for the question: the game ends at once.
struct OfferCase {
    const char* name;
    const char* answer;  // the key pressed at the question, or none
    int signal;
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorOfferTest : public EditorSignalsTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(EditorOfferTest, TheRecoveryStaysUntilItsChangesAreSavedOrDeclinedForGood) {
    const OfferCase& c = GetParam();
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    // A recovery as an earlier end left it: the Mission box moved down.
    GraphRect moved;
    {
        MissionDocument changed;
        ASSERT_TRUE(changed.Open(u"Scripts\\DriveDemo.zrScript", nullptr));
        moved = changed.Root()->GetRect();
        moved.top += 250;
        moved.bottom += 250;
        changed.Root()->SetRect(moved);
        changed.SetModified(true);
        WString where, why;
        ASSERT_TRUE(changed.WriteRecovery(&where, &why)) << ToUtf8(why);
    }
    const std::string recovery = data.Read(kRecovery);
    ASSERT_FALSE(recovery.empty());
    std::unique_ptr<ChildProcess> game = StartGame();
    ASSERT_TRUE(game->WaitForOutput("has changes that were not saved", kEventTimeout)) << game->Output();
    ASSERT_TRUE(Until(*game, [&] { return QuestionShown(); })) << game->Output();
    if (c.answer) {
        ASSERT_TRUE(AnswerQuestionUntilGone(*game, c.answer)) << seen << "\n" << game->Output();
        // Declined: the saved mission shows, its box where the file has it.
        Patch box;
        ASSERT_TRUE(WaitForMissionBox(*game, kMissionBody, &box)) << seen << "\n" << game->Output();
        EXPECT_FALSE(QuestionShown());
    }
    ASSERT_EQ(kill(game->Pid(), c.signal), 0);
    const int code = game->Wait(kEventTimeout);
    if (c.signal == SIGKILL)
        EXPECT_EQ(code, 128 + SIGKILL);
    else
        EXPECT_EQ(code, 0) << game->Output();
    EXPECT_EQ(data.Read(kRecovery), recovery);
    EXPECT_EQ(RecoveredMissionBox(), moved);
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), original);
}

INSTANTIATE_TEST_SUITE_P(Offers, EditorOfferTest,
                         ::testing::Values(OfferCase{"DeclinedThenKilled", "Escape", SIGKILL},
                                           OfferCase{"UnansweredThenKilled", nullptr, SIGKILL},
                                           OfferCase{"UnansweredThenStopped", nullptr, SIGTERM}),
                         [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::test
