// The graph view and the tool window on Qt's offscreen platform: the zoom (typed, chosen, buttons,
// wheel, always 6 to 800), placing nodes with a palette tool, selecting, dragging, rubber bands,
// drawing links with the link tools, deleting, the property dialogs, pasting, and what is painted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "editor/app/tool_window.h"
#include "editor/graph/graph_clipboard.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

// The Qt application exists before the fixture's widgets are made.
struct OffscreenQt {
    OffscreenQt() { EnsureOffscreenQt(); }
};

// The tests give places in graph units, send real Qt mouse events to the view, and read the
// outcome from doc, view, tools and ui. OffscreenQt is a base because bases are built before
// members: tools is a widget, and Qt aborts when one is made without a QApplication, so a call in
// the constructor's body would come too late.
class GraphViewTest : public ::testing::Test, private OffscreenQt {
protected:
    // The clipboard and the pending paste click outlive a fixture, so they are reset here, or a
    // paste in one test would reach the next. The mission is made before the view that shows it,
    // and the events are processed last so that the size and the showing have taken effect before
    // a test converts positions.
    GraphViewTest() {
        SetUpEditorNodeClasses();
        GraphClipboard::Instance().Clear();
        PasteClickPending() = false;
        doc.NewMission(nullptr);
        view = std::make_unique<GraphView>(doc, tools);
        view->resize(800, 600);
        view->show();
        tools.SetView(view.get());
        QApplication::processEvents();
    }
    ~GraphViewTest() override {
        view.reset();
        GraphClipboard::Instance().Clear();
    }

    QWidget* Port() const { return view->viewport(); }
    // Converted anew for each event, since the widget position of a graph point changes with the
    // zoom and the scrolling.
    QPoint At(GraphPoint g) const { return view->ToWidget(g); }
    // As Qt has it, button is the one that changed and buttons are those held after the event: a
    // left press passes left for both, a release left and none, a move none and left. sendEvent
    // delivers at once, so a test can check the result on the next line.
    void Send(QEvent::Type type, GraphPoint g, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF local(At(g));
        QMouseEvent event(type, local, Port()->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(Port(), &event);
    }
    void Click(GraphPoint g, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Send(QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton, modifiers);
        Send(QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // The move goes by way of the midpoint, so the view sees the pointer travel with the button
    // held: from 310,210 to 360,260 it passes 335,235.
    void Drag(GraphPoint from, GraphPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        Send(QEvent::MouseMove, GraphPoint{(from.x + to.x) / 2, (from.y + to.y) / 2}, Qt::NoButton, Qt::LeftButton,
             modifiers);
        Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
        Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // A node tool stays current after placing, so the select tool is put back, or the test's next
    // click would place another node. The new node is the last in the document's list.
    EditorNode* PlaceWithTool(int32_t entry, GraphPoint at) {
        tools.SelectTool(entry);
        Click(at);
        tools.SelectTool(EditorPalette::kSelectTool);
        return doc.Nodes().back();
    }

    // Declared first and so destroyed last: the scripted answers, beeps and messages are there for
    // as long as the document and the windows are.
    ScriptedEditorUi ui;
    MissionDocument doc;
    ToolWindow tools;
    std::unique_ptr<GraphView> view;
};

// The view follows the text after each key: "1" is refused and leaves 80, "15" is taken, and "150"
// replaces it.
TEST_F(GraphViewTest, TypedZoomDigitsArriveOneByOneAndOnlyTheRangeIsTaken) {
    EXPECT_EQ(view->Zoom(), 80);
    QLineEdit* edit = tools.ZoomBox()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_1);
    EXPECT_EQ(view->Zoom(), 80);  // 1 lies below the range
    QTest::keyClick(edit, Qt::Key_5);
    EXPECT_EQ(view->Zoom(), 15);
    QTest::keyClick(edit, Qt::Key_0);
    EXPECT_EQ(view->Zoom(), 150);
    tools.ZoomBox()->setEditText(QStringLiteral("abc"));  // no digits: 0, ignored
    EXPECT_EQ(view->Zoom(), 150);
    // Every entry of the list is taken, up to 800.
    for (int i = 0; i < tools.ZoomBox()->count(); ++i) {
        tools.ZoomBox()->setCurrentIndex(i);
        EXPECT_EQ(view->Zoom(), tools.ZoomBox()->itemText(i).toInt()) << i;
    }
    tools.ZoomBox()->setEditText(QStringLiteral("900%"));
    EXPECT_EQ(view->Zoom(), 800);
    // Digits count only from the start of the text, up to the first other character. Text that
    // starts otherwise gives 0, which lies below the range and so changes nothing.
    EXPECT_EQ(LeadingNumber(u"42 percent"), 42);
    EXPECT_EQ(LeadingNumber(u"x42"), 0);
}

TEST_F(GraphViewTest, ZoomButtonsAndTheWheelStayBetweenSixAndEightHundred) {
    // A button's step is 25, cut off at the ends of the range: 780 + 25 would be 805, so the view
    // stops at 800.
    ASSERT_TRUE(view->SetZoom(780));
    QTest::mouseClick(tools.ZoomMoreButton(), Qt::LeftButton);
    EXPECT_EQ(view->Zoom(), 800);
    QTest::mouseClick(tools.ZoomMoreButton(), Qt::LeftButton);
    EXPECT_EQ(view->Zoom(), 800);
    EXPECT_FALSE(tools.ZoomMoreButton()->isChecked());
    // 56 lies two whole steps above the lower end: 56, 31, 6. ZoomOut then has nowhere to go and
    // returns false.
    ASSERT_TRUE(view->SetZoom(56));
    QTest::mouseClick(tools.ZoomLessButton(), Qt::LeftButton);
    EXPECT_EQ(view->Zoom(), 31);
    QTest::mouseClick(tools.ZoomLessButton(), Qt::LeftButton);
    EXPECT_EQ(view->Zoom(), 6);  // not 6 below the range
    EXPECT_FALSE(view->ZoomOut());
    EXPECT_EQ(view->Zoom(), 6);
    // SetZoom itself refuses a value outside the range and does not bring it to the nearest end.
    EXPECT_FALSE(view->SetZoom(5));
    EXPECT_FALSE(view->SetZoom(801));
    // The wheel: a tenth of the delta.
    ASSERT_TRUE(view->SetZoom(100));
    const QPointF centre(100, 100);
    QWheelEvent up(centre, Port()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(Port(), &up);
    EXPECT_EQ(view->Zoom(), 112);
    // Unlike the buttons, the wheel does not stop at the end: 795 + 12 is 807, out of range, so
    // the whole step is dropped and 795 stays.
    ASSERT_TRUE(view->SetZoom(795));
    QApplication::sendEvent(Port(), &up);
    EXPECT_EQ(view->Zoom(), 795);
    // The scroll range follows the zoom and stays finite.
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

TEST_F(GraphViewTest, ANodeToolPlacesNodesAtThePressAndStaysCurrent) {
    tools.SelectTool(51);  // Load Sky (a box of one line)
    Click({300, 200});
    ASSERT_EQ(doc.Nodes().size(), 2u);
    EditorNode* node = doc.Nodes().back();
    EXPECT_EQ(node->BoxTitle(), u"Load Sky");
    // The press gives the top left corner; the box is 150 wide and 37 high.
    EXPECT_EQ(node->GetRect(), (GraphRect{300, 200, 450, 237}));
    // Links name their target by this id, as LinkIds shows.
    EXPECT_NE(node->EntityId(), 0);
    EXPECT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{node});
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(tools.GetTool(), 51);
    Click({300, 400});
    EXPECT_EQ(doc.Nodes().size(), 3u);
    // A right-button press returns to the select tool.
    Send(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(tools.GetTool(), EditorPalette::kSelectTool);
    EXPECT_TRUE(tools.PaletteButton(1)->isChecked());
    EXPECT_FALSE(tools.PaletteButton(51)->isChecked());
}

TEST_F(GraphViewTest, DraggingMovesTheSelectedBoxesAndAGripResizesOne) {
    EditorNode* node = PlaceWithTool(51, {300, 200});
    // Placing the node already marked the document, so the mark is cleared to show that the drag
    // sets it.
    doc.SetModified(false);
    Click({110, 110});  // the root alone
    ASSERT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{doc.Root()});
    Click({310, 210}, Qt::ControlModifier);
    ASSERT_EQ(view->Selection().Nodes().size(), 2u);
    // Pressing a box that is already selected keeps the whole selection, so both boxes move by
    // 50,50: the root from 100,100 to 150,150, the node from 300,200 to 350,250.
    Drag({310, 210}, {360, 260});
    EXPECT_EQ(doc.Root()->GetRect(), (GraphRect{150, 150, 270, 210}));
    EXPECT_EQ(node->GetRect(), (GraphRect{350, 250, 500, 287}));
    EXPECT_TRUE(doc.IsModified());
    // The bottom-right grip of the one selected box.
    Click({700, 500});
    // The press on the empty spot before this dropped the pair, so this click selects the node
    // alone.
    Click({360, 260});
    // The grip is taken 2 units outside the corner at 500,287. Only that corner follows the drag
    // of 50,30, to 550,317.
    Drag({502, 289}, {552, 319});
    EXPECT_EQ(node->GetRect(), (GraphRect{350, 250, 550, 317}));
}

TEST_F(GraphViewTest, ARubberBandSelectsBoxesInsideItAndControlKeepsWhatWasSelected) {
    EditorNode* a = PlaceWithTool(51, {300, 100});
    EditorNode* b = PlaceWithTool(17, {300, 300});
    Click({310, 105});
    // The band must start on empty ground, as a press on a box would drag the box. Without Control
    // it replaces the selection of a by b.
    Drag({290, 290}, {460, 345});
    EXPECT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{b});
    EXPECT_FALSE(view->RubberBandActive());
    Click({310, 105});
    Drag({290, 290}, {460, 345}, Qt::ControlModifier);
    EXPECT_EQ(view->Selection().Nodes(), (std::vector<EditorNode*>{a, b}));
}

TEST_F(GraphViewTest, LinkToolsLinkThePressedBoxToTheReleasedOne) {
    EditorNode* a = PlaceWithTool(51, {300, 100});
    EditorNode* b = PlaceWithTool(7, {300, 300});
    doc.SetModified(false);
    tools.SelectTool(2);  // Make Normal Link
    // A link has a direction: the pressed box keeps it, under the id of the box the button is
    // released on.
    Drag({110, 110}, {310, 305});
    EXPECT_EQ(doc.Root()->LinkIds(kNormalLink), std::vector<int32_t>{b->EntityId()});
    EXPECT_TRUE(doc.IsModified());
    // The mission node has no target link: refused with a beep; twice the same: one link, no beep.
    tools.SelectTool(3);
    Drag({110, 110}, {310, 105});
    EXPECT_TRUE(doc.Root()->LinkIds(kTargetLink).empty());
    EXPECT_EQ(ui.beeps, 1);
    tools.SelectTool(2);
    Drag({110, 110}, {310, 305});
    EXPECT_EQ(doc.Root()->LinkIds(kNormalLink).size(), 1u);
    EXPECT_EQ(ui.beeps, 1);
    (void)a;
}

TEST_F(GraphViewTest, DeleteRemovesTheSelectionButTheRoot) {
    EditorNode* a = PlaceWithTool(51, {300, 100});
    // The link makes the deleted node one that another node still refers to.
    doc.Root()->AddLink(*a, kNormalLink);
    Click({110, 110});
    Click({310, 105}, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(doc.Nodes(), std::vector<EditorNode*>{doc.Root()});
    EXPECT_TRUE(ui.Told("Root mission node cannot be deleted"));
    // The root stays in the document but leaves the selection too.
    EXPECT_TRUE(view->Selection().Nodes().empty());
}

TEST_F(GraphViewTest, ADoubleClickOpensThePropertyDialogsOfTheSelection) {
    PlaceWithTool(51, {300, 100});
    std::vector<QString> pages;
    ui.onDialog = [&](QDialog& page) {
        pages.push_back(page.windowTitle());
        return QDialog::Rejected;
    };
    Click({310, 105});
    // A double click as Qt reports it: press, release, double click in place of the second press,
    // release.
    Send(QEvent::MouseButtonPress, {310, 105}, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, {310, 105}, Qt::LeftButton, Qt::NoButton);
    Send(QEvent::MouseButtonDblClick, {310, 105}, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, {310, 105}, Qt::LeftButton, Qt::NoButton);
    // The handler writes to pages, a local that goes before ui does, so it is taken off before the
    // test ends.
    ui.onDialog = nullptr;
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(pages, std::vector<QString>{QStringLiteral("Load Sky")});
}

TEST_F(GraphViewTest, APasteSelectsTheCopiesAndTheNextPressLeavesThemSelected) {
    EditorNode* a = PlaceWithTool(51, {300, 100});
    Click({310, 105});
    view->Copy();
    view->Paste();
    ASSERT_EQ(doc.Nodes().size(), 3u);
    EditorNode* copy = doc.Nodes().back();
    EXPECT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{copy});
    // The copy lies exactly on its original, so a press at 310,105 hits both boxes.
    EXPECT_EQ(copy->GetRect(), a->GetRect());
    // The next press does not pick the original under the copy; a drag then moves the copy off.
    Drag({310, 105}, {310, 205});
    EXPECT_EQ(a->GetRect(), (GraphRect{300, 100, 450, 137}));
    EXPECT_EQ(copy->GetRect(), (GraphRect{300, 200, 450, 237}));
}

TEST_F(GraphViewTest, TheViewPaintsBoxesAtItsZoom) {
    ASSERT_TRUE(view->SetZoom(100));
    QApplication::processEvents();
    const QImage image = Port()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The root's title bar (0, 0, 100) at (100, 100) .. (220, 118), its body dark red below.
    const QPoint title = At({212, 112});
    const QPoint body = At({150, 140});
    // The picture is of the viewport alone, so the positions from At index it directly.
    EXPECT_EQ(image.pixelColor(title), QColor(0, 0, 100));
    EXPECT_EQ(image.pixelColor(body), QColor(128, 0, 0));
}

TEST_F(GraphViewTest, TheToolWindowHasAButtonPerEntryAndOneIsChecked) {
    int buttons = 0;
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i) {
        QPushButton* button = tools.PaletteButton(i);
        const PaletteEntry& entry = EditorPalette::Entry(i);
        // An entry without a button gives a null pointer, which is why the count of checked
        // buttons below tests for it first.
        if (!entry.HasButton()) {
            EXPECT_EQ(button, nullptr) << i;
            continue;
        }
        ASSERT_NE(button, nullptr) << i;
        ++buttons;
        EXPECT_EQ(button->text().toStdU16String(), entry.name);
        EXPECT_EQ(button->toolTip().toStdU16String(), entry.name);
        // A node entry that has no factory could make nothing, so its button is shown disabled;
        // the other tools need no factory.
        EXPECT_EQ(button->isEnabled(), entry.role != PaletteRole::kNode || entry.factory != nullptr) << i;
    }
    EXPECT_EQ(buttons, 73);  // all but entry 0 and "OLD Spotlight"
    EXPECT_TRUE(tools.PaletteButton(29)->isEnabled());   // Create Pedestrian
    EXPECT_TRUE(tools.PaletteButton(55)->isEnabled());   // MP Create Car
    QTest::mouseClick(tools.PaletteButton(9), Qt::LeftButton);
    EXPECT_EQ(tools.GetTool(), 9);
    int checked = 0;
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
        if (tools.PaletteButton(i) && tools.PaletteButton(i)->isChecked()) ++checked;
    EXPECT_EQ(checked, 1);
    // The window's own buttons select no tool.
    QTest::mouseClick(tools.NothingButton(), Qt::LeftButton);
    EXPECT_FALSE(tools.NothingButton()->isChecked());
    // Tool 0 is the entry without a palette button.
    EXPECT_EQ(tools.GetTool(), 0);
    EXPECT_EQ(tools.windowTitle(), QStringLiteral("Mission editor"));
}

}  // namespace
}  // namespace zr::test
