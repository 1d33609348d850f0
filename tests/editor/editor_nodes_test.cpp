// The editor's boxes: sizes, type identity, drawing, hit tests, dragging and resizing, links and their
// arrows, the factories and the palette.
#include <gtest/gtest.h>

#include <memory>

#include "core/base/format.h"
#include "core/objects/registry.h"
#include "editor/nodes/edit_node.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/mission_root_editor.h"
#include "editor/nodes/plain_editors.h"
#include "editor/nodes/volume_editors.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

// A box of the family without description lines.
ZR_PLAIN_EDITOR(zrEditPlainBox, zrLoadSky, "Load Sky");

// A kind with one description line and a single-id link, as a kind's own editor would have.
struct OneLineTraits : NodeTraits<zrTriggerTarget> {
    static constexpr const char* kTypeName = "zrEditOneLine";
    static constexpr const char* kTitle = "One Line";
    // One line adds 16 to the plain box's height: 21 becomes the 37 that the size test expects.
    static constexpr int32_t kLines = 1;
    static constexpr Rgb kSelectedColour = kLogicSelectedColour;
    static constexpr Rgb kColour = kLogicColour;
    static void Bind(LinkBinder<zrTriggerTarget>& links) {
        // List binds a vector of ids and Single one id field, where 0 means no target. Both are
        // then reached through the same link operations by kind.
        links.List(&zrTriggerTarget::targets, kNormalLink);
        links.Single(&zrTriggerTarget::attachedEntity, kSubjectLink);
    }
    template <class Node>
    static void Describe(Node& node) {
        // Two decimals, so a new node at position 0 shows "X: 0.00".
        node.Description().SetLine(FormatString("X: %.2f", node.position.x), 0);
    }
};
using OneLineNode = EditNode<zrTriggerTarget, OneLineTraits>;

// A kind whose normal link is bound to two lists and that keeps the base's link operations.
struct TwoListsTraits : NodeTraits<zrVolumeTrigger> {
    static constexpr const char* kTypeName = "zrEditTwoLists";
    static constexpr const char* kTitle = "Two Lists";
    static void Bind(LinkBinder<zrVolumeTrigger>& links) {
        // The order of these two calls matters: AddLink and RemoveLink work on the list bound
        // first, while LinkIds gives the ids of both in this order.
        links.List(&zrVolumeTrigger::enterTargets, kNormalLink);
        links.List(&zrVolumeTrigger::leaveTargets, kNormalLink);
        links.List(&zrVolumeTrigger::carrierNodes, kSubjectLink);
    }
};
using TwoListsNode = EditNode<zrVolumeTrigger, TwoListsTraits>;

// Owns the boxes of a test. Those placed in the registry are deleted by it, the rest by the
// destructor through loose. The members are destroyed in reverse order, so ui is still the
// editor's user interface while the registry deletes its boxes.
class EditorNodesTest : public ::testing::Test {
protected:
    EditorNodesTest() { SetUpEditorNodeClasses(); }
    ~EditorNodesTest() override {
        // The registry deletes what it holds; the others go here.
        for (EditorNode* n : loose)
            delete n;
    }

    // Makes a box whose owner is the fixture, so a test must not delete the result. A registered
    // box gets a new id, which links need to name it as their target; one left out of the registry
    // cannot be found through it.
    template <class Node>
    Node* Place(GraphRect box, bool registered = true) {
        auto* node = new Node;
        node->SetRect(box);
        if (registered)
            registry.AddToSceneNewId(node->GetEntity());
        else
            loose.push_back(node);
        return node;
    }

    ScriptedEditorUi ui;
    CountingEntityRegistry registry;
    std::vector<EditorNode*> loose;
};

// The family's size is 150 by 21 plus the description lines; the root has a size of its own, 120
// by 60. The boxes live on the stack and are not registered, as neither size nor colours need an
// id.
TEST_F(EditorNodesTest, BoxesHaveTheFamilySizeOrTheirOwn) {
    zrEditPlainBox plain;
    OneLineNode oneLine;
    zrEditMission root;
    EXPECT_EQ(plain.GetSize(), (GraphSize{150, 21}));
    EXPECT_EQ(oneLine.GetSize(), (GraphSize{150, 37}));
    EXPECT_EQ(root.GetSize(), (GraphSize{120, 60}));
    EXPECT_EQ(oneLine.Description().Line(0), u"X: 0.00");
    EXPECT_EQ(plain.BoxTitle(), u"Load Sky");
    EXPECT_EQ(root.BoxTitle(), u"Mission");
    EXPECT_EQ(root.Role(), kRootRole);
    EXPECT_EQ(plain.Role(), 0);
    // Plain editors show the action colours, the root its reds.
    EXPECT_EQ(plain.SelectedBodyColour(), kActionSelectedColour);
    EXPECT_EQ(plain.BodyColour(), kActionColour);
    EXPECT_EQ(root.SelectedBodyColour(), Rgb(255, 0, 0));
    EXPECT_EQ(root.BodyColour(), Rgb(128, 0, 0));
    EXPECT_EQ(root.TextColour(), Rgb(255, 255, 255));
}

// An editor class has two identities. GetTypeId gives the game class's id and GetTypeName the
// editor's own name, while IsA accepts both as well as the game class's bases. A sibling such as
// zrCountTrigger is refused.
TEST_F(EditorNodesTest, AnEditorClassAnswersItsGameClassAndItsOwnName) {
    zrEditTimeTrigger node;
    EXPECT_EQ(node.GetTypeName(), u"zrEditTimeTrigger");
    EXPECT_EQ(node.GetTypeId(), zrTimeTrigger::ClassTypeId().Hash());
    EXPECT_TRUE(node.IsA(zrTimeTrigger::ClassTypeId().Hash()));
    EXPECT_TRUE(node.IsA(IdentifierHash("zrEditTimeTrigger")));
    EXPECT_TRUE(node.IsA(zrTrigger::ClassTypeId().Hash()));
    EXPECT_FALSE(node.IsA(zrCountTrigger::ClassTypeId().Hash()));
    zrEditMission root;
    // The mission root stands for the game's start trigger.
    EXPECT_EQ(root.GetTypeId(), zrStartTrigger::ClassTypeId().Hash());
    zrEditSpotLight light;
    // The spot light's own id comes from the name zrSpotLight, yet IsA also accepts the creation
    // class. Code that compares ids directly therefore gets another answer than code that asks
    // IsA.
    EXPECT_EQ(light.GetTypeId(), IdentifierHash("zrSpotLight"));
    EXPECT_TRUE(light.IsA(zrCreateSpotLight::ClassTypeId().Hash()));
    // A node answers its factory's class id.
    EditNodeFactory<zrEditSpotLight> byCreationId(zrCreateSpotLight::ClassTypeId().Hash());
    // The id given to the factory overrides the class's own, so one editor class can stand for two
    // ids. The caller owns the node that the factory makes.
    std::unique_ptr<EditorNode> read(byCreationId.CreateWithContext(nullptr));
    EXPECT_EQ(read->GetEntity()->GetTypeId(), zrCreateSpotLight::ClassTypeId().Hash());
}

TEST_F(EditorNodesTest, TheRegistryFindsTheBoxOfAnId) {
    auto* node = Place<zrEditDummyTrigger>({0, 0, 150, 21});
    EXPECT_EQ(FindEditorNode(&registry, node->EntityId()), node);
    // Id 0, an id that no box has and a missing registry all give null, so a caller can look up a
    // link's target without checking first.
    EXPECT_EQ(FindEditorNode(&registry, 0), nullptr);
    EXPECT_EQ(FindEditorNode(&registry, 999), nullptr);
    EXPECT_EQ(FindEditorNode(nullptr, node->EntityId()), nullptr);
}

// The box is 21 high: the title bar takes 18 of it (20 to 38) and the body the last 3 (38 to 41).
// The title starts one unit in from the top left corner, at (11, 21).
TEST_F(EditorNodesTest, ABoxDrawsItsTitleBarBodyTitleAndGripsOnlyWhenSelected) {
    auto* node = Place<zrEditPlainBox>({10, 20, 160, 41});
    RecordingPainter plain;
    node->Draw(plain);
    const auto rects = plain.Of(RecordingPainter::Op::kOutlined);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, (GraphRect{10, 20, 160, 38}));
    EXPECT_EQ(rects[0].colour, node->TitleBarColour());
    EXPECT_EQ(rects[1].rect, (GraphRect{10, 38, 160, 41}));
    EXPECT_EQ(rects[1].colour, kActionColour);
    const auto texts = plain.Of(RecordingPainter::Op::kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"Load Sky");
    EXPECT_EQ(texts[0].from, (GraphPoint{11, 21}));
    EXPECT_TRUE(plain.Of(RecordingPainter::Op::kFill).empty());

    node->SetSelected(true);
    RecordingPainter selected;
    node->Draw(selected);
    // The title bar is drawn before the body, so index 0 is the bar and index 1 the body.
    EXPECT_EQ(selected.Of(RecordingPainter::Op::kOutlined)[0].colour, node->SelectedTitleBarColour());
    EXPECT_EQ(selected.Of(RecordingPainter::Op::kOutlined)[1].colour, kActionSelectedColour);
    const auto grips = selected.Of(RecordingPainter::Op::kFill);
    ASSERT_EQ(grips.size(), 4u);
    // Each grip checked is a square of 6 units that touches the box at a corner from outside. For
    // the corner (10, 20) it covers 4 to 10 across and 14 to 20 down; for (160, 41) it covers 160
    // to 166 and 41 to 47.
    EXPECT_EQ(grips[0].rect, (GraphRect{4, 14, 10, 20}));
    EXPECT_EQ(grips[3].rect, (GraphRect{160, 41, 166, 47}));
}

TEST_F(EditorNodesTest, GripsAnswerClicksOnlyWhileSelected) {
    auto* node = Place<zrEditTimeTrigger>({10, 20, 160, 41});
    // This point lies in the top left grip and outside the box, so it is hit just while the grips
    // are there.
    const GraphPoint grip{7, 17};
    EXPECT_FALSE(node->HitTest(grip));
    EXPECT_TRUE(node->HitTest({10, 20}));
    EXPECT_FALSE(node->HitTest({160, 30}));  // the right edge lies outside
    node->SetSelected(true);
    EXPECT_TRUE(node->HitTest(grip));
}

TEST_F(EditorNodesTest, DragsMoveTheBoxAndGripsResizeItWithCrossedEdgesSwapped) {
    auto* node = Place<zrEditTimeTrigger>({100, 100, 250, 121});
    node->SetSelected(true);
    // The drag starts inside the box, so the whole box moves by the difference (10, -5): left 100
    // becomes 110, top 100 becomes 95, and the size stays 150 by 21.
    node->MoveOrResize({120, 110}, {130, 105});
    EXPECT_EQ(node->GetRect(), (GraphRect{110, 95, 260, 116}));
    // The top-left grip dragged past the bottom-right corner.
    node->MoveOrResize({107, 92}, {307, 142});
    // The start (107, 92) lies in the top left grip, so left and top move by (200, 50) to 310 and
    // 145. They are now past right 260 and bottom 116, and each pair is swapped, which keeps left
    // below right and top below bottom.
    EXPECT_EQ(node->GetRect(), (GraphRect{260, 116, 310, 145}));
    EXPECT_LT(node->GetRect().left, node->GetRect().right);
    EXPECT_LT(node->GetRect().top, node->GetRect().bottom);
}

// The test looks at the box's corners: with whole set all four must lie in the band, without it
// one is enough. A band 140 high holds the two corners at y 100 but not those at y 150, so its
// answer depends on whole.
TEST_F(EditorNodesTest, ARectangleSelectsByCornersWholeOrAny) {
    auto* node = Place<zrEditTimeTrigger>({100, 100, 200, 150});
    struct Case {
        GraphRect band;
        bool whole, expected;
    } cases[] = {
        {{0, 0, 300, 300}, true, true},
        {{300, 300, 0, 0}, true, true},        // crossed edges are normalised
        {{0, 0, 300, 140}, true, false},       // two corners inside
        {{0, 0, 300, 140}, false, true},
        {{120, 0, 180, 300}, false, false},    // crosses the box without holding a corner
        {{0, 0, 300, 151}, true, true},
        {{0, 0, 200, 151}, true, false},       // the right corners lie on its right edge: outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(node->IntersectsRect(c.band, c.whole), c.expected)
            << c.band.left << "," << c.band.top << "," << c.band.right << "," << c.band.bottom << " whole " << c.whole;
}

TEST_F(EditorNodesTest, AddLinkWritesTheFirstBoundListWhileDrawingShowsAll) {
    auto* volume = Place<TwoListsNode>({0, 0, 150, 21});
    auto* a = Place<zrEditEnterEvent>({300, 0, 450, 21});
    auto* b = Place<zrEditLeaveEvent>({0, 300, 150, 321});
    EXPECT_TRUE(volume->HasLink(kNormalLink));
    EXPECT_TRUE(volume->HasLink(kSubjectLink));
    EXPECT_FALSE(volume->HasLink(kAlternateLink));
    volume->AddLink(*a, kNormalLink);
    // Written directly, because AddLink would put the id into enterTargets.
    volume->leaveTargets.push_back(b->EntityId());
    EXPECT_EQ(volume->enterTargets, std::vector<int32_t>{a->EntityId()});
    EXPECT_EQ(volume->LinkIds(kNormalLink), (std::vector<int32_t>{a->EntityId(), b->EntityId()}));
    // The question covers both lists: b is found although it stands in the second one.
    EXPECT_FALSE(volume->IsNotLinked(*b, kNormalLink));
    RecordingPainter painter;
    volume->DrawLinks(&registry, {}, painter);
    EXPECT_EQ(painter.Of(RecordingPainter::Op::kLine).size(), 6u);  // two arrows of three lines
    // b stands in leaveTargets, so this call finds nothing to remove and the list keeps its one
    // id.
    volume->RemoveLink(*b, kNormalLink);  // only the first list is edited
    EXPECT_EQ(volume->leaveTargets.size(), 1u);
    volume->RemoveLink(*a, kNormalLink);
    EXPECT_TRUE(volume->enterTargets.empty());
}

// For a link held as a single id, adding stores the target's id and removing puts back 0. The
// alternate kind is not bound here, so adding and removing it do nothing and its ids are an empty
// list.
TEST_F(EditorNodesTest, ASingleIdLinkIsSetAndClearedAndAKindWithoutBindingsIgnoresLinks) {
    auto* node = Place<OneLineNode>({0, 0, 150, 37});
    auto* other = Place<zrEditDummyTrigger>({0, 100, 150, 121});
    EXPECT_TRUE(node->HasLink(kSubjectLink));
    node->AddLink(*other, kSubjectLink);
    EXPECT_EQ(node->attachedEntity, other->EntityId());
    EXPECT_FALSE(node->IsNotLinked(*other, kSubjectLink));
    node->RemoveLink(*other, kSubjectLink);
    EXPECT_EQ(node->attachedEntity, 0);
    node->AddLink(*other, kAlternateLink);
    node->RemoveLink(*other, kAlternateLink);
    EXPECT_TRUE(node->LinkIds(kAlternateLink).empty());
}

// With y growing downwards, the first barb lies to the left of the direction of travel: above an
// arrow to the right, at x 4 for one pointing down and at x -4 for one pointing up. Exact equality
// in the table also fixes which of the two results is which.
TEST_F(EditorNodesTest, ArrowBarbsLieBehindTheTipWhateverTheDirection) {
    struct Case {
        GraphPoint to, first, second;
    } cases[] = {
        {{100, 0}, {80, -4}, {80, 4}},      // right: 20 left of the tip, 4 above and below
        {{0, 100}, {4, 80}, {-4, 80}},      // down: 20 above the tip, 4 to either side
        {{0, -100}, {-4, -80}, {4, -80}},   // up: 20 below the tip
    };
    for (const Case& c : cases) {
        GraphPoint first, second;
        ArrowBarbs({0, 0}, c.to, c.to, &first, &second);
        EXPECT_EQ(first, c.first) << c.to.x << "," << c.to.y;
        EXPECT_EQ(second, c.second) << c.to.x << "," << c.to.y;
    }
}

TEST_F(EditorNodesTest, ALinkRunsFromBorderToBorderWithItsKindsColour) {
    auto* a = Place<zrEditTimeTrigger>({0, 0, 100, 20});
    auto* b = Place<zrEditDummyTrigger>({300, 0, 400, 20});
    a->AddLink(*b, kNormalLink);
    RecordingPainter painter;
    a->DrawLinks(&registry, {}, painter);
    const auto lines = painter.Of(RecordingPainter::Op::kLine);
    ASSERT_EQ(lines.size(), 3u);
    // The centres are (50, 10) and (350, 10), but the line is drawn between the facing borders,
    // from x 100 to x 300. Drawn from centre to centre, its arrow would end inside the target box.
    EXPECT_EQ(lines[0].from, (GraphPoint{100, 10}));
    EXPECT_EQ(lines[0].to, (GraphPoint{300, 10}));
    EXPECT_EQ(lines[0].colour, LinkColour(kNormalLink));
    EXPECT_EQ(lines[0].width, 1);
    // The barbs start 20 before the tip and 4 to either side, at (280, 6) and (280, 14). The
    // second line runs into the tip and the third ends on the other barb.
    EXPECT_EQ(lines[1].from, (GraphPoint{280, 6}));
    EXPECT_EQ(lines[1].to, (GraphPoint{300, 10}));
    EXPECT_EQ(lines[2].to, (GraphPoint{280, 14}));
    // Selected, it is red and two wide.
    RecordingPainter selected;
    // A selected link is named by its source, its target and its kind together, as two boxes may
    // be joined by links of several kinds.
    a->DrawLinks(&registry, {SelectedLink{a->EntityId(), b->EntityId(), kNormalLink}}, selected);
    EXPECT_EQ(selected.Of(RecordingPainter::Op::kLine)[0].colour, kSelectedLinkColour);
    EXPECT_EQ(selected.Of(RecordingPainter::Op::kLine)[0].width, 2);
    // The line between the centres is hit; a level line only on its row.
    EXPECT_TRUE(a->HitTestLinks(&registry, {200, 10}).hit);
    EXPECT_EQ(a->HitTestLinks(&registry, {200, 10}).target, b->EntityId());
    EXPECT_EQ(a->HitTestLinks(&registry, {200, 10}).kind, kNormalLink);
    EXPECT_FALSE(a->HitTestLinks(&registry, {200, 11}).hit);
    // A steep line is hit within two units across.
    auto* c = Place<zrEditDummyTrigger>({40, 300, 140, 320});  // centres (50, 10) to (90, 310)
    a->AddLink(*c, kNormalLink);
    // At y 160, halfway between the centres, the line stands at x 70. The point at 71 is one unit
    // away and hits; the one at 74 is four away and misses.
    EXPECT_TRUE(a->HitTestLinks(&registry, {71, 160}).hit);
    EXPECT_FALSE(a->HitTestLinks(&registry, {74, 160}).hit);
    // A target the registry does not hold is neither drawn nor hit: two arrows for three ids.
    a->targets.push_back(12345);
    RecordingPainter missing;
    a->DrawLinks(&registry, {}, missing);
    EXPECT_EQ(missing.Of(RecordingPainter::Op::kLine).size(), 6u);
}

// Both centres are (50, 10), so the link has no length and no direction to set an arrow by.
// Drawing and hit testing leave it out, and the border point falls back to the centre itself.
TEST_F(EditorNodesTest, BoxesOnOneCentreHaveNoLineArrowOrHit) {
    auto* a = Place<zrEditTimeTrigger>({0, 0, 100, 20});
    auto* b = Place<zrEditDummyTrigger>({25, 5, 75, 15});
    a->AddLink(*b, kNormalLink);
    RecordingPainter painter;
    a->DrawLinks(&registry, {}, painter);
    EXPECT_TRUE(painter.Of(RecordingPainter::Op::kLine).empty());
    EXPECT_FALSE(a->HitTestLinks(&registry, a->GetCenter()).hit);
    EXPECT_FALSE(IsOnLinkLine(*a, *b, a->GetCenter()));
    EXPECT_EQ(BoxBorderPoint(a->GetRect(), a->GetCenter()), a->GetCenter());
}

TEST_F(EditorNodesTest, BorderPointsLeaveThroughTheNearerSide) {
    const GraphRect box{0, 0, 100, 50};  // centre (50, 25)
    EXPECT_EQ(BoxBorderPoint(box, {500, 25}), (GraphPoint{100, 25}));
    EXPECT_EQ(BoxBorderPoint(box, {-500, 25}), (GraphPoint{0, 25}));
    EXPECT_EQ(BoxBorderPoint(box, {50, 500}), (GraphPoint{50, 50}));
    EXPECT_EQ(BoxBorderPoint(box, {50, -500}), (GraphPoint{50, 0}));
    // The way from the centre (50, 25) goes down and right in equal steps. The bottom is 25 away
    // and the right side 50, so the bottom is reached first, at (50 + 25, 25 + 25) = (75, 50).
    EXPECT_EQ(BoxBorderPoint(box, {150, 125}), (GraphPoint{75, 50}));
}

TEST_F(EditorNodesTest, WithoutSettingsANodeSaysSoAndChangesNothing) {
    auto* node = Place<zrEditDummyTrigger>({0, 0, 150, 21});
    auto* other = Place<zrEditDummyTrigger>({0, 50, 150, 71});
    // The node stands in the list twice to show that one call takes out one entry and leaves the
    // other, as well as the other box's entry.
    std::vector<EditorNode*> pending = {other, node, node};
    EXPECT_FALSE(node->OpenSettings(nullptr, pending));
    EXPECT_EQ(pending, (std::vector<EditorNode*>{other, node}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, u"No settings available for this object.");
    EXPECT_EQ(ui.messages[0].caption, u"Settings");
}

TEST_F(EditorNodesTest, FactoriesNameTheirNodesAndCopiesKeepTheFactoryAndLinkIntoThemselves) {
    // The palette must be built before its entries' factories are used.
    EditorPalette::Build();
    EditorNodeFactory* factory = EditorPalette::Entry(8).factory;
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->Name(), u"Time Trigger");
    // A made-up address that is stored and compared but must not be followed. It shows that the
    // game pointer reaches the copies unchanged.
    auto* fakeGame = reinterpret_cast<GameMLP*>(uintptr_t{0x1000});
    EditorNode* node = factory->CreateWithContext(fakeGame);
    node->SetRect({10, 10, 160, 31});
    registry.AddToSceneNewId(node->GetEntity());
    auto* target = Place<zrEditDummyTrigger>({300, 10, 450, 31});
    node->AddLink(*target, kNormalLink);
    node->SetSelected(true);
    node->SetFillColor(Rgb(1, 2, 3));

    // A copy is not put in the registry: its id is 0 and the caller owns it. Adding it to the
    // registry as well would give it two owners.
    std::unique_ptr<EditorNode> copy(node->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Factory(), factory);
    EXPECT_EQ(copy->BoxTitle(), u"Time Trigger");
    // Selection and the fill colour set above stay with the source; the rectangle, the game, the
    // factory and the links' ids are carried over.
    EXPECT_FALSE(copy->IsSelected());
    EXPECT_EQ(copy->SelectedBodyColour(), kLogicSelectedColour);
    EXPECT_EQ(copy->GetRect(), node->GetRect());
    EXPECT_EQ(copy->EntityId(), 0);
    EXPECT_EQ(copy->GetNodeGame(), fakeGame);
    // The copy's link holds the same target id as the source's, so both boxes point at one target.
    EXPECT_EQ(copy->LinkIds(kNormalLink), std::vector<int32_t>{target->EntityId()});
    // Its links are its own: a link added to the copy is not the source's.
    auto* more = Place<zrEditDummyTrigger>({300, 100, 450, 121});
    copy->AddLink(*more, kNormalLink);
    EXPECT_EQ(node->LinkIds(kNormalLink).size(), 1u);
    EXPECT_EQ(copy->LinkIds(kNormalLink).size(), 2u);
    // A copy of a copy keeps the first factory and the game.
    std::unique_ptr<EditorNode> again(copy->Clone());
    EXPECT_EQ(again->Factory(), factory);
    EXPECT_EQ(again->GetNodeGame(), fakeGame);

    // A root's copy is an ordinary node (role 0) with the class's title (the root's factory has no
    // name).
    zrEditMission root;
    root.SetFactory(&EditorPalette::RootFactory());
    std::unique_ptr<EditorNode> rootCopy(root.Clone());
    EXPECT_EQ(rootCopy->Role(), 0);
    EXPECT_EQ(rootCopy->BoxTitle(), u"Mission");
}

// Building again must keep the factories where they are, because nodes hold pointers to them.
// Hence the pointers are noted after the first build and compared after the second.
TEST_F(EditorNodesTest, ThePaletteHasSeventyFiveEntriesBuiltOnce) {
    EditorPalette::Build();
    std::vector<EditorNodeFactory*> before;
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
        before.push_back(EditorPalette::Entry(i).factory);
    EditorPalette::Build();
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i) {
        const PaletteEntry& e = EditorPalette::Entry(i);
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(e.factory, before[static_cast<size_t>(i)]);
        // Entries without a factory, such as None, have no name to compare.
        if (e.factory) EXPECT_EQ(e.factory->Name(), e.name);
    }
    const PaletteEntry& none = EditorPalette::Entry(0);
    EXPECT_EQ(none.name, u"None");
    EXPECT_FALSE(none.HasButton());
    EXPECT_EQ(none.factory, nullptr);
    EXPECT_EQ(EditorPalette::Entry(1).name, u"Edit/Select arrow");
    EXPECT_EQ(EditorPalette::Entry(1).role, PaletteRole::kSelect);
    // The link tools' kinds do not follow their order.
    EXPECT_EQ(EditorPalette::Entry(2).linkKind, kNormalLink);
    // The target link comes before the subject link among the tools, so a kind must be read from
    // the entry and not worked out from its index.
    EXPECT_EQ(EditorPalette::Entry(3).linkKind, kTargetLink);
    EXPECT_EQ(EditorPalette::Entry(4).linkKind, kSubjectLink);
    EXPECT_EQ(EditorPalette::Entry(5).linkKind, kAlternateLink);
    // Two spot-light factories of one class and id; the old one has no button.
    const PaletteEntry& old = EditorPalette::Entry(70);
    const PaletteEntry& spot = EditorPalette::Entry(71);
    ASSERT_NE(old.factory, nullptr);
    ASSERT_NE(spot.factory, nullptr);
    EXPECT_NE(old.factory, spot.factory);
    // Both factories answer the same class id, so a search by id alone cannot tell the two entries
    // apart; their pointers and names can.
    EXPECT_EQ(old.factory->GetClassId(), spot.factory->GetClassId());
    EXPECT_EQ(old.factory->GetClassId(), IdentifierHash("zrSpotLight"));
    EXPECT_EQ(old.name, u"OLD Spotlight");
    EXPECT_EQ(spot.name, u"Spotlight");
    EXPECT_FALSE(old.HasButton());
    EXPECT_TRUE(spot.HasButton());
    // The multiplayer car creation has its plain editor in its place.
    EXPECT_EQ(EditorPalette::Entry(55).name, u"MP Create Car");
    EXPECT_EQ(EditorPalette::Entry(55).editorClass, u"zrEditMPCreateCar");
    // ASSERT stops the test here, since the next line follows the pointer.
    ASSERT_NE(EditorPalette::Entry(55).factory, nullptr);
    EXPECT_EQ(EditorPalette::Entry(55).factory->GetClassId(), IdentifierHash("zrMPCreateCar"));
    EXPECT_EQ(EditorPalette::Entry(55).role, PaletteRole::kNode);
    // The pedestrian creation node has its plain editor.
    EXPECT_EQ(EditorPalette::Entry(29).name, u"Create Pedestrian");
    ASSERT_NE(EditorPalette::Entry(29).factory, nullptr);
    EXPECT_EQ(EditorPalette::Entry(29).factory->GetClassId(), zrCreatePed::ClassTypeId().Hash());
    // Every factory's class id is its editor class's: the game class's.
    EXPECT_EQ(EditorPalette::Entry(17).factory->GetClassId(), zrCreateCar::ClassTypeId().Hash());
    EXPECT_EQ(EditorPalette::Entry(17).factory->EditorClassName(), u"zrEditCreateCarTrigger");
}

}  // namespace
}  // namespace zr::test
