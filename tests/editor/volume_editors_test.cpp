// The volume node's and the event nodes' editors: their lines and colours, which links they make and
// take, their pages (305 and 218), placements from the game's view, copies, and the demo mission
// with a volume (VolumeDemo) opened, placed, edited and saved.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <cstring>

#include "editor/graph/graph_selection.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/mission_root_editor.h"
#include "editor/nodes/plain_editors.h"
#include "editor/nodes/volume_editors.h"
#include "game/mission_editor_link.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

// Checks editor nodes by driving them as the view would: the fixture builds them from palette
// entries into a mission document, and links go through a selection on that same document. A
// dialog is answered by a callback in the scripted UI, so a test sets ui.onDialog before it calls
// Settings and afterwards reads the node's fields and description lines. Beeps and nodes add up
// within one test, and gtest builds a new fixture for the next. The derived fixture works on a
// document opened from a mission file instead, and points at the volume found in it.
class VolumeEditorsTest : public ::testing::Test {
protected:
    // The members are already built when this body runs. Qt comes first because widgets need an
    // application object, and the node classes and the palette must be ready before Place asks an
    // entry for its factory.
    VolumeEditorsTest() {
        EnsureOffscreenQt();
        SetUpEditorNodeClasses();
        EditorPalette::Build();
        doc.NewMission(nullptr);
        selection.SetDocument(&doc);
    }

    // A node of the palette entry at the point, as the view places it.
    template <class Node = EditorNode>
    Node* Place(int32_t entry, GraphPoint at) {
        // The factory's node knows its own size, so the box is the point plus that size: a 150 x
        // 53 volume at (300, 100) gets the rect (300, 100, 450, 153).
        EditorNode* node = EditorPalette::Entry(entry).factory->CreateWithContext(nullptr);
        const GraphSize size = node->GetSize();
        node->SetRect({at.x, at.y, at.x + size.width, at.y + size.height});
        doc.AddNode(node);
        // Gives null when the entry makes another class than Node. The node is in the document by
        // then all the same, so callers that name a class check the result first.
        return dynamic_cast<Node*>(node);
    }
    // A link drawn from the source to the target with a link tool.
    GraphSelection::LinkOutcome Link(EditorNode* source, EditorNode* target, int32_t kind) {
        // The selection is emptied first so that the source is the only node the link starts from.
        // The target is passed just as a point, its box's centre, so the boxes in a linking test
        // must not cover each other.
        selection.ClearAll();
        selection.Select(source, true);
        return selection.LinkSelectedTo(target->GetCenter(), kind);
    }
    // A placement with a unit rotation about the y axis: 0.6 squared plus 0.8 squared is 1. Fields
    // not set here keep their defaults.
    static TriggerPlacement Placement(Vector3 at) {
        TriggerPlacement p;
        p.position = at;
        p.rotation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
        return p;
    }

    // Positions in the palette's table, not class ids. Moving entries there means changing these
    // numbers, and the bare 7 used for a dummy node further down.
    static constexpr int32_t kVolumeEntry = 13, kEnterEntry = 26, kLeaveEntry = 27, kNearEntry = 34,
                             kTimeEntry = 8;

    // Members are destroyed in reverse order: the selection, which holds a pointer to doc, goes
    // before doc, and the data folder goes last.
    DemoDataFolder data;
    ScriptedEditorUi ui;
    MissionDocument doc;
    GraphSelection selection;
};

TEST_F(VolumeEditorsTest, ThePaletteMakesTheVolumeAndEventEditors) {
    struct Case {
        int32_t entry;
        const char* editorClass;
        const char* title;
        int32_t classId;
    } cases[] = {
        {kVolumeEntry, "zrEditVolumeTrigger", "Volume Trigger", zrVolumeTrigger::ClassTypeId().Hash()},
        {kEnterEntry, "zrEditEnterEvent", "Enter Event", zrEnterEvent::ClassTypeId().Hash()},
        {kLeaveEntry, "zrEditLeaveEvent", "Leave Event", zrLeaveEvent::ClassTypeId().Hash()},
        {kNearEntry, "zrEditNearEvent", "Near Event", zrNearEvent::ClassTypeId().Hash()},
    };
    // The nodes all land on the same point, which does no harm here because no link looks a node
    // up by position.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editorClass);
        EditorNode* node = Place(c.entry, {300, 100});
        EXPECT_EQ(ToUtf8(node->GetEntity()->GetTypeName()), c.editorClass);
        // The entity goes by two identities: its type name is the editor class's, while its type
        // id is that of the game class it edits.
        EXPECT_EQ(node->GetEntity()->GetTypeId(), c.classId);
        EXPECT_EQ(ToUtf8(node->BoxTitle()), c.title);
    }
    // Without a factory the event editors have no title of their own.
    zrEditEnterEvent bare;
    // The palette's factory is where an event's title comes from, so one built directly has an
    // empty title. The volume answers with a title even without a factory.
    EXPECT_TRUE(bare.BoxTitle().empty());
    zrEditVolumeTrigger volume;
    EXPECT_EQ(volume.BoxTitle(), u"Volume Trigger");
}

TEST_F(VolumeEditorsTest, NewNodesShowTheirLinesInTheirColours) {
    auto* volume = Place<zrEditVolumeTrigger>(kVolumeEntry, {300, 100});
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->Description().Count(), 2);
    EXPECT_EQ(volume->Description().Line(0), u"Radius: 10.00");
    EXPECT_EQ(volume->Description().Line(1), u"Auto destroy : True");
    EXPECT_EQ(volume->SelectedBodyColour(), kLogicSelectedColour);
    EXPECT_EQ(volume->BodyColour(), kLogicColour);
    // The height is 16 for each description line, 16 more and 5: two lines give 53. The event
    // nodes below have one line, hence their 37.
    EXPECT_EQ(volume->GetSize(), (GraphSize{150, 2 * 16 + 16 + 5}));
    volume->radius = 2.5f;
    volume->autoDestroy = 0;
    // The fields are written directly here, so the lines have to be rebuilt before they are read.
    // The radius is shown with two decimals, 2.5 as 2.50.
    volume->UpdateDescription();
    EXPECT_EQ(volume->Description().Line(0), u"Radius: 2.50");
    EXPECT_EQ(volume->Description().Line(1), u"Auto destroy : False");

    // The three event editors share the TriggerEditorNode base, so one loop can check them. They
    // wear the action colours where the volume wears the logic ones.
    for (int32_t entry : {kEnterEntry, kLeaveEntry, kNearEntry}) {
        auto* node = dynamic_cast<TriggerEditorNode*>(Place(entry, {500, 100}));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Description().Count(), 1);
        EXPECT_EQ(node->Description().Line(0), u"Refer target = False");
        EXPECT_EQ(node->SelectedBodyColour(), kActionSelectedColour);
        EXPECT_EQ(node->BodyColour(), kActionColour);
        EXPECT_EQ(node->GetSize(), (GraphSize{150, 37}));
    }
    // A mode that only a file gives shows as set.
    zrEditLeaveEvent leave;
    // The settings page writes only 0 or 1, so 7 shows that the line tests for non-zero and not
    // for 1.
    leave.mode = 7;
    leave.UpdateDescription();
    EXPECT_EQ(leave.Description().Line(0), u"Refer target = True");
}

TEST_F(VolumeEditorsTest, TheVolumesLinksGoToTheListOfTheirKind) {
    // Columns at x 100, 400 and 700 keep the 150 wide boxes apart, so the centre of each target
    // finds that node and no other.
    auto* volume = Place<zrEditVolumeTrigger>(kVolumeEntry, {100, 300});
    EditorNode* enter = Place(kEnterEntry, {400, 100});
    EditorNode* leave = Place(kLeaveEntry, {400, 300});
    EditorNode* near = Place(kNearEntry, {400, 500});
    EditorNode* time = Place(kTimeEntry, {700, 300});
    EditorNode* carrier = Place(kTimeEntry, {100, 600});
    EditorNode* watched = Place(kTimeEntry, {700, 600});
    ASSERT_NE(volume, nullptr);

    // HasLink tells which kinds this node can be the source of. The missing alternate kind is why
    // that link is refused further down.
    EXPECT_TRUE(volume->HasLink(kNormalLink));
    EXPECT_TRUE(volume->HasLink(kSubjectLink));
    EXPECT_TRUE(volume->HasLink(kTargetLink));
    EXPECT_FALSE(volume->HasLink(kAlternateLink));

    // Both links are of the same kind; the class of the target decides whether its id goes to
    // enterTargets or leaveTargets.
    EXPECT_EQ(Link(volume, enter, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(Link(volume, leave, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(volume->enterTargets, std::vector<int32_t>{enter->EntityId()});
    EXPECT_EQ(volume->leaveTargets, std::vector<int32_t>{leave->EntityId()});
    // Normal links only to enter and leave events: a time trigger and a near event refuse, with a
    // beep; an alternate link is no kind of the volume's: refused too.
    EXPECT_EQ(Link(volume, time, kNormalLink), GraphSelection::LinkOutcome::kRefused);
    EXPECT_EQ(Link(volume, near, kNormalLink), GraphSelection::LinkOutcome::kRefused);
    // The count runs on through the test: the two added links made no beep, the two refusals one
    // each, and the alternate link makes it 3.
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(Link(volume, time, kAlternateLink), GraphSelection::LinkOutcome::kRefused);
    EXPECT_EQ(ui.beeps, 3);
    // Subject links carry the volume, target links name what it watches (any node).
    EXPECT_EQ(Link(volume, carrier, kSubjectLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(Link(volume, watched, kTargetLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(volume->carrierNodes, std::vector<int32_t>{carrier->EntityId()});
    EXPECT_EQ(volume->watchedNodes, std::vector<int32_t>{watched->EntityId()});
    // The volume reports both event lists as one for the normal kind, the enter ids before the
    // leave ids.
    EXPECT_EQ(volume->LinkIds(kNormalLink), (std::vector<int32_t>{enter->EntityId(), leave->EntityId()}));
    // A second link to the same event is not made again.
    EXPECT_EQ(Link(volume, leave, kNormalLink), GraphSelection::LinkOutcome::kLinkedAlready);

    // Removing takes the id out of the list its kind chooses.
    volume->AddLink(*leave, kNormalLink);
    // AddLink called directly does not look for duplicates, so the list held the leave id twice.
    // RemoveLink takes out one occurrence, which leaves one; the enter list is untouched.
    volume->RemoveLink(*leave, kNormalLink);
    EXPECT_EQ(volume->leaveTargets, std::vector<int32_t>{leave->EntityId()});
    EXPECT_EQ(volume->enterTargets, std::vector<int32_t>{enter->EntityId()});
    volume->RemoveLink(*enter, kNormalLink);
    EXPECT_TRUE(volume->enterTargets.empty());
    volume->RemoveLink(*carrier, kSubjectLink);
    volume->RemoveLink(*watched, kTargetLink);
    EXPECT_TRUE(volume->carrierNodes.empty());
    EXPECT_TRUE(volume->watchedNodes.empty());
    // A node of another kind added directly is recorded nowhere.
    volume->AddLink(*time, kNormalLink);
    volume->AddLink(*time, kAlternateLink);
    // Direct calls go past the checks made when a link is drawn, so here the volume itself has to
    // drop what fits no list. Only the leave event is left, since the enter event was removed
    // above.
    EXPECT_EQ(volume->LinkIds(kNormalLink), std::vector<int32_t>{leave->EntityId()});
}

TEST_F(VolumeEditorsTest, EventNodesTakeNormalLinksOnlyFromAVolumeUnlessTheSourceIgnoresConsent) {
    EditorNode* volume = Place(kVolumeEntry, {100, 100});
    EditorNode* time = Place(kTimeEntry, {100, 300});
    EditorNode* enter = Place(kEnterEntry, {400, 100});
    EditorNode* leave = Place(kLeaveEntry, {400, 300});
    EditorNode* near = Place(kNearEntry, {400, 500});
    EditorNode* dummy = Place(7, {700, 100});
    for (EditorNode* event : {enter, leave, near}) {
        // Here it is the target that is asked. Its consent depends on the source's class for
        // normal links only: the time trigger is turned down for a normal link but accepted for a
        // target link.
        EXPECT_TRUE(event->AcceptsLinkFrom(*volume, kNormalLink));
        EXPECT_FALSE(event->AcceptsLinkFrom(*time, kNormalLink));
        EXPECT_TRUE(event->AcceptsLinkFrom(*time, kTargetLink));
    }
    EXPECT_EQ(Link(time, enter, kNormalLink), GraphSelection::LinkOutcome::kRefused);
    EXPECT_EQ(ui.beeps, 1);
    // A refusal must leave the source as it was, with no id recorded.
    EXPECT_TRUE(time->LinkIds(kNormalLink).empty());
    // A source that ignores the target's consent links all the same.
    time->SetIgnoreTargetConsent(true);
    // The same link that was refused above now goes through; nothing but the flag on the source
    // has changed.
    EXPECT_EQ(Link(time, enter, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(Link(time, near, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(time->LinkIds(kNormalLink), (std::vector<int32_t>{enter->EntityId(), near->EntityId()}));
    // The events' own normal links go to their targets, to any node.
    EXPECT_EQ(Link(leave, dummy, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    // The cast is sound because kLeaveEntry makes a zrEditLeaveEvent, as the palette test checks.
    EXPECT_EQ(static_cast<zrEditLeaveEvent*>(leave)->targets, std::vector<int32_t>{dummy->EntityId()});
    EXPECT_FALSE(leave->HasLink(kSubjectLink));
}

TEST_F(VolumeEditorsTest, APlacementMovesTheVolumeAndLeavesEverythingElse) {
    auto* volume = Place<zrEditVolumeTrigger>(kVolumeEntry, {100, 100});
    volume->radius = 42.0f;
    volume->UpdateDescription();
    // The box and the lines are kept as copies, so the checks after the message compare against
    // the state before it.
    const GraphRect box = volume->GetRect();
    const TextList lines = volume->Description();
    TriggerPlacement p = Placement(Vector3(10.5f, -2.0f, 300.25f));
    p.endPose = 1;
    // Returns 1 when the node has taken the message; the enter event below returns 0 for the same
    // one.
    EXPECT_EQ(volume->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &p, sizeof p, 0), 1);
    EXPECT_EQ(volume->position, Vector3(10.5f, -2.0f, 300.25f));
    EXPECT_EQ(volume->radius, 42.0f);
    EXPECT_EQ(volume->GetRect(), box);
    EXPECT_EQ(volume->Description().Line(0), lines.Line(0));
    EXPECT_EQ(volume->Description().Line(1), lines.Line(1));
    // A payload of another size is no placement.
    const float three[3] = {1, 2, 3};
    // The three floats are 12 bytes, too few for a placement, which holds a rotation besides its
    // position. The size passed is what tells the two apart, so the position must stay.
    volume->HandleMessage(msg::zrTriggerSendOrientation.Hash(), const_cast<float*>(three), sizeof three, 0);
    EXPECT_EQ(volume->position, Vector3(10.5f, -2.0f, 300.25f));
    // The event nodes take no placement.
    EditorNode* enter = Place(kEnterEntry, {300, 100});
    EXPECT_EQ(enter->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &p, sizeof p, 0), 0);
    // A copy keeps the fields and lists and takes placements too.
    volume->AddLink(*enter, kNormalLink);
    // The clone belongs to no document until AddNode. Its lists hold the same event ids as the
    // original's, so both volumes then point at one enter event.
    EditorNode* copy = volume->Clone();
    ASSERT_NE(copy, nullptr);
    doc.AddNode(copy);
    auto* copied = dynamic_cast<zrEditVolumeTrigger*>(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->enterTargets, volume->enterTargets);
    EXPECT_EQ(copied->LinkIds(kNormalLink), volume->LinkIds(kNormalLink));
    EXPECT_EQ(copied->Description().Line(0), u"Radius: 42.00");
    TriggerPlacement q = Placement(Vector3(1, 1, 1));
    // Moving the copy must not move the original, which proves that the two share no state for the
    // position.
    copied->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &q, sizeof q, 0);
    EXPECT_EQ(copied->position, Vector3(1, 1, 1));
    EXPECT_EQ(volume->position, Vector3(10.5f, -2.0f, 300.25f));
}

TEST_F(VolumeEditorsTest, TheVolumePageEditsPositionRadiusAndFlag) {
    auto* volume = Place<zrEditVolumeTrigger>(kVolumeEntry, {100, 100});
    // Chosen so that the page cannot show it in full: 1234.5678 appears as 1234.57. The second
    // half of the test relies on that loss.
    volume->position = Vector3(1234.5678f, 0.1f, -7.0f);
    // Cancel: nothing changes, whatever was typed.
    ui.onDialog = [&](QDialog& page) {
        // Runs while Settings has the page open. The numbers are control ids: 1104 and 1106 are
        // the position's x and z, 1107 the radius and 1033 the flag; button 2 is Cancel and button
        // 1 is OK.
        EXPECT_EQ(page.windowTitle(), QStringLiteral("Volume Trigger"));
        EXPECT_EQ(TextOf(page, 1104), QStringLiteral("1234.57"));
        EXPECT_EQ(TextOf(page, 1107), QStringLiteral("10"));
        EXPECT_TRUE(PageControl<QCheckBox>(page, 1033)->isChecked());
        TypeInto(page, 1107, QStringLiteral("99"));
        Tick(page, 1033, false);
        return Press(page, 2);
    };
    EXPECT_FALSE(volume->Settings(nullptr));
    EXPECT_EQ(volume->radius, 10.0f);
    EXPECT_EQ(volume->autoDestroy, 1);

    // A radius that is no number keeps the page open with a message naming it; fixed, OK writes
    // only what was changed: the position's untouched x keeps every bit.
    const Vector3 before = volume->position;
    ui.onDialog = [&](QDialog& page) {
        // The last character is the letter O, not a zero, so the text does not parse as a number.
        TypeInto(page, 1107, QStringLiteral("12O"));
        Tick(page, 1033, false);
        // Rejected here means that OK did not close the page. The radius and the flag are both
        // still old, so a valid change is not written either while another field is wrong.
        EXPECT_EQ(Press(page, 1), QDialog::Rejected);
        EXPECT_TRUE(ui.Told("\"Radius\" needs a number"));
        EXPECT_EQ(volume->radius, 10.0f);
        EXPECT_EQ(volume->autoDestroy, 1);
        // Spaces around a number are allowed: this reads as 120.
        TypeInto(page, 1107, QStringLiteral(" 120 "));
        TypeInto(page, 1106, QStringLiteral("-7.5"));
        return Press(page, 1);
    };
    EXPECT_TRUE(volume->Settings(nullptr));
    EXPECT_EQ(volume->radius, 120.0f);
    EXPECT_EQ(volume->autoDestroy, 0);
    // Compares the bytes, not the value. Had OK read the field's text back, x would have become
    // 1234.57 instead of 1234.5678.
    EXPECT_EQ(std::memcmp(&volume->position.x, &before.x, sizeof(float)), 0);
    EXPECT_EQ(volume->position.y, before.y);
    EXPECT_EQ(volume->position.z, -7.5f);
    EXPECT_EQ(volume->Description().Line(0), u"Radius: 120.00");
    EXPECT_EQ(volume->Description().Line(1), u"Auto destroy : False");
}

TEST_F(VolumeEditorsTest, TheEventPageSetsTheModeFromReferToTarget) {
    for (int32_t entry : {kEnterEntry, kLeaveEntry, kNearEntry}) {
        auto* node = dynamic_cast<TriggerEditorNode*>(Place(entry, {100, 100}));
        ASSERT_NE(node, nullptr);
        // The mode is reached through the entity, as the base class that the three events share,
        // so the loop needs no cast for each class.
        auto* event = dynamic_cast<zrVolumeEventNode*>(node->GetEntity());
        ASSERT_NE(event, nullptr);
        ui.onDialog = [&](QDialog& page) {
            EXPECT_EQ(page.windowTitle(), QStringLiteral("Enter/Leave Event"));
            auto* box = PageControl<QCheckBox>(page, 1101);
            // The ASSERT macros return without a value, which a lambda returning the result of
            // Press cannot do. So the check is an EXPECT, and the if below guards the use of the
            // pointer.
            EXPECT_NE(box, nullptr);
            if (box) {
                EXPECT_EQ(box->text(), QStringLiteral("Refer to Target"));
            }
            Tick(page, 1101, true);
            return Press(page, 2);
        };
        // The box was ticked before Cancel, so a mode still 0 shows that the tick alone writes
        // nothing.
        EXPECT_FALSE(node->Settings(nullptr));
        EXPECT_EQ(event->mode, 0);
        ui.onDialog = [&](QDialog& page) {
            Tick(page, 1101, true);
            return Press(page, 1);
        };
        EXPECT_TRUE(node->Settings(nullptr));
        EXPECT_EQ(event->mode, 1);
        EXPECT_EQ(node->Description().Line(0), u"Refer target = True");
        ui.onDialog = [&](QDialog& page) {
            Tick(page, 1101, false);
            return Press(page, 1);
        };
        // Clearing the box takes the mode back to 0, so the page works in both directions, and the
        // line follows.
        EXPECT_TRUE(node->Settings(nullptr));
        EXPECT_EQ(event->mode, 0);
        EXPECT_EQ(node->Description().Line(0), u"Refer target = False");
    }
}

// ---- the demo mission -----------------------------------------------------------------------------

class VolumeDemoTest : public VolumeEditorsTest {
protected:
    // Returns void because the ASSERT macros need it. If a mission held several volumes, the last
    // one would be kept.
    void Open(MissionDocument& d, const WString& path) {
        ASSERT_TRUE(d.Open(path, nullptr));
        for (EditorNode* n : d.Nodes())
            if (auto* v = dynamic_cast<zrEditVolumeTrigger*>(n)) volume = v;
        ASSERT_NE(volume, nullptr);
    }
    // Borrowed from the document last opened, which owns the node; use it only while that document
    // lives.
    zrEditVolumeTrigger* volume = nullptr;
};

TEST_F(VolumeDemoTest, TheDemoVolumeShowsItsSettingsAndItsEvents) {
    MissionDocument demo;
    Open(demo, u"Scripts\\VolumeDemo.zrScript");
    EXPECT_EQ(volume->Description().Line(0), u"Radius: 300.00");
    EXPECT_EQ(volume->Description().Line(1), u"Auto destroy : True");
    EXPECT_EQ(volume->BodyColour(), kLogicColour);
    ASSERT_EQ(volume->enterTargets.size(), 1u);
    ASSERT_EQ(volume->leaveTargets.size(), 1u);
    // The lists hold ids, not pointers, and an id means something only in the registry of the
    // document it came from, so demo's is used and not that of the fixture's doc.
    EditorNode* enter = FindEditorNode(&demo.Registry(), volume->enterTargets[0]);
    EditorNode* leave = FindEditorNode(&demo.Registry(), volume->leaveTargets[0]);
    ASSERT_NE(enter, nullptr);
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(enter->GetEntity()->GetTypeName(), u"zrEditEnterEvent");
    EXPECT_EQ(leave->GetEntity()->GetTypeName(), u"zrEditLeaveEvent");
    EXPECT_EQ(enter->BoxTitle(), u"Enter Event");
    EXPECT_EQ(static_cast<TriggerEditorNode*>(enter)->Description().Line(0), u"Refer target = False");
    // The arrows to both events are drawn.
    RecordingPainter painter;
    volume->DrawLinks(&demo.Registry(), {}, painter);
    // Nine lines in all: three links with three lines each.
    EXPECT_EQ(painter.Of(RecordingPainter::Op::kLine).size(), 3u * 3u);  // two events and the watched car
}

TEST_F(VolumeDemoTest, SavedUntouchedItIsTheDataFileAndARadiusOf120IsReadBack) {
    MissionDocument demo;
    Open(demo, u"Scripts\\VolumeDemo.zrScript");
    WString why;
    // Saved under another name, so that the demo file stays as it was for the byte comparison.
    ASSERT_TRUE(demo.SaveMission(u"Scripts\\Same.zrScript", &why)) << ToUtf8(why);
    EXPECT_EQ(data.Read("Scripts/Same.zrScript"), data.Read("Scripts/VolumeDemo.zrScript"));

    // OK without typing anything changes no byte either.
    ui.onDialog = [&](QDialog& page) { return Press(page, 1); };
    // OK returns true even when nothing was edited, so true does not mean that a field changed.
    EXPECT_TRUE(volume->Settings(nullptr));
    ASSERT_TRUE(demo.SaveMission(u"Scripts\\Same.zrScript", &why));
    EXPECT_EQ(data.Read("Scripts/Same.zrScript"), data.Read("Scripts/VolumeDemo.zrScript"));

    ui.onDialog = [&](QDialog& page) {
        TypeInto(page, 1107, QStringLiteral("120"));
        return Press(page, 1);
    };
    EXPECT_TRUE(volume->Settings(nullptr));
    // A placement moves the sphere; its lines stay.
    TriggerPlacement p = Placement(Vector3(200, 5, -990));
    // The message goes to the volume after the page has closed, so the saved file must hold both
    // edits: the typed radius and the sent position.
    volume->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &p, sizeof p, 0);
    EXPECT_EQ(volume->Description().Line(0), u"Radius: 120.00");
    ASSERT_TRUE(demo.SaveMission(u"Scripts\\Moved.zrScript", &why));

    MissionDocument reopened;
    // Cleared so that Open's null check proves a volume was found in the reopened file. The old
    // pointer into demo would pass that check by itself.
    volume = nullptr;
    Open(reopened, u"Scripts\\Moved.zrScript");
    EXPECT_EQ(volume->radius, 120.0f);
    EXPECT_EQ(volume->position, Vector3(200, 5, -990));
    EXPECT_EQ(volume->Description().Line(0), u"Radius: 120.00");
    // The flag and the enter link were not edited, and they must come through the save and the
    // load as well.
    EXPECT_EQ(volume->autoDestroy, 1);
    EXPECT_EQ(volume->enterTargets.size(), 1u);
}

}  // namespace
}  // namespace zr::test
