// The editor classes of the logic, actor, presentation, multiplayer and Rush node kinds: each kind's
// box (title, lines, colours), its links (which kinds, stored where, a second single link refused or
// replacing), placements from the game's view, and its page (set and OK gives the lines and fields,
// Cancel and an untouched OK change no byte of the node's record).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "editor/graph/graph_selection.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/node_kinds.h"
#include "editor/nodes/option_lists.h"
#include "editor/nodes/plain_editors.h"
#include "editor/nodes/race_links.h"
#include "editor/nodes/volume_editors.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/node_registry.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

// Runs the editor's node kinds the way an author meets them: nodes come from the palette's
// factories, links go through the graph selection, and settings pages are answered by a scripted
// user. The tests mostly walk tables of cases, placing a node, linking it or opening its page, and
// then comparing its box lines, stored fields and record bytes. A page is answered by the callback
// in ui.onDialog, which must be set before Settings is called. Members are built before the
// constructor's body runs, so the demo folder exists by the time the palette and the pedestrian
// names are set up.
class NodeKindsTest : public ::testing::Test {
protected:
    // The order matters. The editor classes are set up before the palette is built over them, and
    // NewMission runs before the selection is pointed at the document, so a test starts with a
    // mission that already has its root and with a selection that can link in it.
    NodeKindsTest() {
        EnsureOffscreenQt();
        SetUpEditorNodeClasses();
        ProvideEntityNodes();
        EditorPalette::Build();
        // As the editor does when it starts, over the demo data.
        CollectEditorPedestrianNames();
        doc.NewMission(nullptr);
        selection.SetDocument(&doc);
    }

    // Makes a node from the palette entry of that name, gives it a rectangle of its own size with
    // its top left corner at the given point, and hands it to doc. A node that is not of the asked
    // type comes back as null with a failure recorded, and the test goes on. Nodes placed without
    // a point all land on (300, 100), which suits tests that don't link; a link target needs a
    // spot of its own, because Link finds it by position.
    template <class Node = TriggerEditorNode>
    Node* Place(const char* entry, GraphPoint at = {300, 100}) {
        EditorNode* node = EditorPalette::Entry(EntryNamed(entry)).factory->CreateWithContext(nullptr);
        const GraphSize size = node->GetSize();
        node->SetRect({at.x, at.y, at.x + size.width, at.y + size.height});
        doc.AddNode(node);
        auto* typed = dynamic_cast<Node*>(node);
        EXPECT_NE(typed, nullptr) << entry;
        return typed;
    }
    // Links as the author does with the mouse: the source becomes the whole selection, then the
    // link is dropped on the centre of the target. ClearAll comes first because a node still
    // selected from an earlier call would count as a source too. Whatever lies at that centre
    // receives the link, so the boxes of a test must not cover one another there.
    GraphSelection::LinkOutcome Link(EditorNode* source, EditorNode* target, int32_t kind) {
        selection.ClearAll();
        selection.Select(source, true);
        return selection.LinkSelectedTo(target->GetCenter(), kind);
    }

    // Declared first, so it is built before the document and the selection and destroyed after
    // them.
    DemoDataFolder data;
    // The callback in onDialog stays set after a page has closed, so one callback can answer
    // several Settings calls in a row. Many callbacks capture locals by reference, so a new one
    // must be set before the next page opens once those locals have gone.
    ScriptedEditorUi ui;
    MissionDocument doc;
    GraphSelection selection;
};

// ---- boxes and links -----------------------------------------------------------------------------

struct BoxCase {
    // The palette name, which is also the title expected on the box. Other tests match rows by
    // this text, so it must be spelled exactly as in the palette.
    const char* entry;
    const char* editorClass;
    // The lines of a node nobody has edited. An empty string is a line that is there but blank, so
    // {""} expects one line and {"", ""} expects two.
    std::vector<std::string> lines;
    // Picks the expected colour pair: the logic colours when true, the action colours when false,
    // both for the plain body and for the selected one.
    bool logic;
    // Whether the kind may link to a target that would refuse it otherwise. Hurt Entity and Reset
    // Trigger have it and can link to a Near Event; End Game does not and is refused there.
    bool ignoresConsent;
    // Link kinds available on a new node: normal, subject, target, alternate.
    bool links[4];
    // Whether the settings command opens a page (else "No settings available").
    bool page;
};

const BoxCase kBoxes[] = {
    {"Time Trigger", "zrEditTimeTrigger", {"Time: 0.00"}, true, false, {1, 0, 0, 0}, true},
    {"Count Trigger", "zrEditCountTrigger", {"Operation: <", "Initial Count: 0", "Max Count: 0"}, true, false,
     {1, 0, 0, 0}, true},
    {"Random Trigger", "zrEditRandomTrigger", {"Count = 1"}, true, false, {1, 0, 0, 0}, true},
    {"Key Trigger", "zrEditKeyTrigger", {"Type: ToDo", "KeyCount: ToDo"}, true, false, {1, 0, 0, 0}, true},
    {"Dummy Trigger", "zrEditDummyTrigger", {""}, true, false, {1, 0, 0, 0}, false},
    {"Delay Trigger", "zrEditDelayTrigger", {""}, true, false, {1, 0, 0, 0}, false},
    {"Reset Trigger", "zrEditResetTrigger", {""}, false, true, {1, 0, 0, 0}, false},
    {"Enable Trigger", "zrEditEnableTrigger", {""}, false, true, {1, 0, 0, 0}, false},
    {"Disable Trigger", "zrEditDisableTrigger", {""}, false, true, {1, 0, 0, 0}, false},
    {"Script Clean", "zrEditScriptClean", {"CleanWorld = True"}, false, true, {1, 0, 0, 0}, true},
    {"Create Trigger Target", "zrEditTriggerTarget", {""}, false, false, {1, 1, 0, 0}, false},
    {"Create AI Driver", "zrEditCreateAIDriverTrigger",
     {"Random spawn: False", "Random respawn: False", "Follow path: False"}, false, false, {1, 1, 1, 0}, true},
    {"Create Human Driver", "zrEditCreateDriverTrigger", {""}, false, false, {1, 1, 0, 0}, false},
    {"Modify Ped", "zrEditModifyPed", {"Mode: Idle"}, false, true, {1, 1, 1, 0}, true},
    {"Create Sound", "zrEditCreateSound", {"", "Spatial = False", "Looped = False"}, false, false, {1, 1, 0, 0},
     true},
    {"Screen Image", "zrEditScreenImage", {"Image: ", "Wait: 10000.00"}, false, false, {1, 0, 0, 0}, true},
    {"Time Scalar", "zrEditTimeScalar", {"Scalar = 1.00", "Wait = 10.00"}, false, true, {1, 0, 0, 0}, true},
    {"Control Item", "zrEditControlItem", {"Weapon", "Start"}, false, true, {1, 1, 1, 0}, true},
    {"Give Item", "zrEditGiveItem", {"Nothing"}, false, true, {1, 1, 0, 0}, true},
    {"Create Text Message", "zrEditCreateTextMessage", {"Icon: ", "Key: 0", "Absolute: True"}, false, false,
     {1, 0, 0, 0}, true},
    {"Cutscene Bars", "zrEditCutSceneBars", {""}, false, true, {1, 0, 0, 0}, false},
    {"Entity Killed Event", "zrEditEntityKilledEvent", {"Refer killer = False"}, false, false, {1, 0, 0, 0}, true},
    {"Compare Trigger", "zrEditCompareTrigger", {"Operation: =="}, true, false, {1, 1, 1, 1}, true},
    {"Entity Cache", "zrEditEntityCache", {"", ""}, false, true, {1, 0, 0, 0}, true},
    {"Create AI Character", "zrEditCreateCharacterAI", {""}, false, true, {1, 0, 0, 0}, true},
    {"Modify Character", "zrEditModCharacter", {""}, false, true, {1, 0, 0, 0}, true},
    {"Destroy AI Driver", "zrEditDestroyAIDriver", {"Keep Car : False"}, false, false, {1, 0, 0, 0}, true},
    {"Destroy Entity", "zrEditDestroyEntity", {""}, false, true, {1, 0, 0, 0}, false},
    {"Hurt Entity", "zrEditHurtEntity", {"Damage = 0.00"}, false, true, {1, 1, 1, 0}, true},
    {"End Game", "zrEditEndGame", {"Silent : False", "Success : False"}, false, false, {1, 0, 0, 0}, true},
    {"Destroy Sound", "zrEditDestroySound", {""}, false, false, {1, 0, 0, 0}, false},
    {"Player-Car Trigger", "zrEditPlayerCarTrigger", {""}, false, false, {1, 0, 0, 0}, true},
    {"Spawn Traffic", "zrEditSpawnTraffic", {"Count = 64"}, false, false, {1, 0, 0, 0}, true},
    {"Play Music", "zrEditPlayMusic", {""}, false, false, {1, 0, 0, 0}, true},
    {"Show Model", "zrEditShowModel", {"Models\\Arrow.ZRM", "Collision = False"}, false, true, {1, 1, 0, 0}, true},
    {"HUD Link", "zrEditHUDLink", {"", "Map", "Increment"}, false, false, {1, 1, 0, 0}, true},
    {"Text Note", "zrEditTextNote", {"Text"}, true, false, {1, 0, 0, 0}, true},
    {"Create Rush player", "zrEditRushCreatePlayer", {"", ""}, false, true, {1, 0, 0, 0}, true},
    {"Rush end game", "zrEditRushEndGame", {"", ""}, false, true, {1, 0, 0, 0}, true},
    {"Rush start", "zrEditRushStart", {"", "", ""}, false, false, {1, 0, 1, 0}, true},
    {"Create Pedestrian", "zrEditCreatePed", {"Type: ", "Mode: Idle"}, false, false, {1, 0, 1, 0}, true},
    {"Spawn Pedestrians", "zrEditSpawnPedestrians", {"Count = 64"}, false, false, {1, 0, 0, 0}, true},
    {"Spawn Boss", "zrEditSpawnBoss", {"Chopper"}, false, false, {1, 1, 1, 0}, true},
    {"Script Parameter", "zrEditScriptParameter", {""}, false, false, {1, 0, 0, 0}, true},
    {"MP Create Car", "zrEditMPCreateCar", {"RandomLocations = False"}, false, false, {1, 1, 0, 0}, true},
    {"MP Action", "zrEditMPAction", {"Add score"}, false, true, {1, 1, 1, 0}, true},
    {"MP Score Menu", "zrEditMPScoreMenu", {""}, false, false, {1, 1, 0, 0}, false},
};

// Takes a fresh node of each row through its box, its colours, its link kinds, a clone and its
// settings command. The node's values are never changed on the way, because the page is cancelled
// whenever one opens.
TEST_F(NodeKindsTest, EveryKindShowsItsTitleLinesColoursAndLinkKinds) {
    for (const BoxCase& c : kBoxes) {
        SCOPED_TRACE(c.entry);
        TriggerEditorNode* node = Place(c.entry);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(ToUtf8(node->GetEntity()->GetTypeName()), c.editorClass);
        EXPECT_EQ(ToUtf8(node->BoxTitle()), c.entry);
        EXPECT_EQ(Lines(*node), c.lines);
        EXPECT_EQ(node->SelectedBodyColour(), c.logic ? kLogicSelectedColour : kActionSelectedColour);
        EXPECT_EQ(node->BodyColour(), c.logic ? kLogicColour : kActionColour);
        EXPECT_EQ(node->IgnoresTargetConsent(), c.ignoresConsent);
        // The loop variable is the link kind itself, so the columns of the table must stay in the
        // order of the kind constants.
        for (int32_t kind = 0; kind < 4; ++kind)
            EXPECT_EQ(node->HasLink(kind), c.links[kind]) << "link kind " << kind;
        // A copy shows the same lines and has the same links available.
        EditorNode* copy = node->Clone();
        // The clone is checked for null before the cast below uses it.
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Lines(*static_cast<TriggerEditorNode*>(copy)), c.lines);
        for (int32_t kind = 0; kind < 4; ++kind)
            EXPECT_EQ(copy->HasLink(kind), c.links[kind]);
        // Equal records mean that the copy would be stored with the same bytes, which also covers
        // fields that no line of the box shows.
        EXPECT_EQ(Record(copy), Record(node));
        // The clone was never added to the document, so the test still owns it and has to free it.
        delete copy;

        // The settings command: a page, or the "No settings" box.
        ui.messages.clear();
        // Set from inside the callback, so it tells a page that was opened and cancelled from one
        // that never opened. Settings returns false in both cases.
        bool opened = false;
        // On these pages button 1 is OK and button 2 is Cancel; Press takes that number throughout
        // the tests.
        ui.onDialog = [&](QDialog& page) {
            opened = true;
            return Press(page, 2);
        };
        EXPECT_FALSE(node->Settings(nullptr));
        // The Rush start has page set in the table because it does not show the "No settings"
        // message, yet it opens nothing either. The exception is made here so that both checks
        // below hold for it. The name is wrapped in a std::string because comparing two character
        // pointers would compare addresses.
        const bool rushStart = std::string(c.entry) == "Rush start";
        EXPECT_EQ(opened, c.page && !rushStart);
        EXPECT_EQ(ui.Told("No settings available for this object."), !c.page);
    }
}

// Compares class ids in both directions: from the palette's factories to the game's registry, then
// from the registry's factories back to the palette.
TEST_F(NodeKindsTest, EveryEntryOfTheRegistryWithAClassHasItsEditorAndEveryFactoryAnEntry) {
    std::set<int32_t> registered;
    // Entries without a factory are collected too, so this set says which ids are known at all,
    // not which can be made.
    for (const NodeClassEntry& entry : NodeClassRegistry::Entries())
        registered.insert(entry.classId);
    for (int32_t i = 1; i < EditorPalette::kEntryCount; ++i) {
        const PaletteEntry& e = EditorPalette::Entry(i);
        // A palette entry without a factory makes no node and so has no class id to look up.
        if (!e.factory) continue;
        SCOPED_TRACE(ToUtf8(e.name));
        EXPECT_EQ(registered.count(e.factory->GetClassId()), 1u);
    }
    // The editor saves these three; the game now reads them.
    for (const char* name : {"zrNearEvent", "zrCreateCharacterAI", "zrModifyCharacter"}) {
        SCOPED_TRACE(name);
        // The lookup goes by the hash of the class name, the key under which a factory is found,
        // so a misspelt name here would fail as a missing factory.
        EXPECT_NE(NodeClassRegistry::FindFactory(IdentifierHash(name)), nullptr);
    }
    // Every entry whose class exists has a palette editor (the second spot-light name shares one).
    std::set<int32_t> edited;
    for (int32_t i = 1; i < EditorPalette::kEntryCount; ++i)
        if (EditorPalette::Entry(i).factory) edited.insert(EditorPalette::Entry(i).factory->GetClassId());
    for (const NodeClassEntry& entry : NodeClassRegistry::Entries()) {
        if (!entry.factory) continue;
        const std::string name = entry.registeredAs;
        // These three registered names are left out of the check. For the remaining names, a class
        // the game can make must have its id among the palette's factories.
        if (name == "zrCreateSpotLight" || name == "zrStartTrigger" || name == "zrVolumeTrigger") continue;
        EXPECT_EQ(edited.count(entry.classId), 1u) << name;
    }
}

// One link kind of one entry, with the outcome expected when a second target is linked. The same
// entry can have several rows, because the rule belongs to the kind of link and not to the node as
// a whole.
struct LinkCase {
    const char* entry;
    int32_t kind;
    // What a second link of the kind does: refused (the kind is no longer available), replaces the
    // first, or is added beside it.
    enum Second { kRefused, kReplaces, kAdded } second;
};

// Links two dummy nodes in turn to a node of each row and reads the stored ids back after each
// step. The second half checks which field of the game class holds each kind of link.
TEST_F(NodeKindsTest, SingleLinksAreRefusedOrReplacedAndListsTakeMany) {
    // Rows for one entry can differ: Hurt Entity replaces its subject but collects targets, while
    // Control Item refuses a second target but collects subjects.
    const LinkCase cases[] = {
        {"Create Trigger Target", kSubjectLink, LinkCase::kRefused},
        {"Create Sound", kSubjectLink, LinkCase::kRefused},
        {"Control Item", kTargetLink, LinkCase::kRefused},
        {"Modify Ped", kTargetLink, LinkCase::kReplaces},
        {"Hurt Entity", kSubjectLink, LinkCase::kReplaces},
        {"Hurt Entity", kTargetLink, LinkCase::kAdded},
        {"Control Item", kSubjectLink, LinkCase::kAdded},
        {"Compare Trigger", kAlternateLink, LinkCase::kAdded},
        {"Create AI Driver", kTargetLink, LinkCase::kAdded},
        {"Rush start", kTargetLink, LinkCase::kAdded},
        {"Create Pedestrian", kTargetLink, LinkCase::kRefused},
        {"Spawn Boss", kSubjectLink, LinkCase::kReplaces},
        {"Spawn Boss", kTargetLink, LinkCase::kAdded},
        {"MP Action", kTargetLink, LinkCase::kRefused},
        {"MP Action", kSubjectLink, LinkCase::kAdded},
        {"MP Create Car", kSubjectLink, LinkCase::kAdded},
        {"MP Score Menu", kSubjectLink, LinkCase::kAdded},
    };
    int32_t row = 0;
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " kind " + std::to_string(c.kind));
        // Gives each row its own band, 400 apart: row 0 lies at y 1000 with its second dummy at
        // 1200, and row 1 starts at 1400. Link finds targets by their centre, so bands that
        // overlapped could connect a dummy of another row.
        const int32_t y = 1000 + 400 * row++;
        TriggerEditorNode* node = Place(c.entry, {100, y});
        EditorNode* first = Place("Dummy Trigger", {400, y});
        EditorNode* second = Place("Dummy Trigger", {400, y + 200});
        // The second link means something only when the first one is in place, hence the ASSERT.
        ASSERT_EQ(Link(node, first, c.kind), GraphSelection::LinkOutcome::kAdded);
        EXPECT_EQ(node->LinkIds(c.kind), std::vector<int32_t>{first->EntityId()});
        const auto outcome = Link(node, second, c.kind);
        switch (c.second) {
            case LinkCase::kRefused:
                // A refusal must leave the stored link as it was, and the node must report that
                // the kind is full.
                EXPECT_EQ(outcome, GraphSelection::LinkOutcome::kRefused);
                EXPECT_TRUE(node->HoldsItsOneLink(c.kind));
                EXPECT_EQ(node->LinkIds(c.kind), std::vector<int32_t>{first->EntityId()});
                // Removed, the kind is available again.
                node->RemoveLink(*first, c.kind);
                // A kind that holds one link reads back as a list with a single 0 when it is
                // empty, not as an empty list. 0 stands for no node.
                EXPECT_EQ(node->LinkIds(c.kind), std::vector<int32_t>{0});
                EXPECT_EQ(Link(node, second, c.kind), GraphSelection::LinkOutcome::kAdded);
                EXPECT_EQ(node->LinkIds(c.kind), std::vector<int32_t>{second->EntityId()});
                break;
            case LinkCase::kReplaces:
                // Replacing reports kAdded, exactly as adding to a list does. Only the stored ids
                // tell the two apart: here the second id stands alone, while in a list both
                // remain.
                EXPECT_EQ(outcome, GraphSelection::LinkOutcome::kAdded);
                EXPECT_EQ(node->LinkIds(c.kind), std::vector<int32_t>{second->EntityId()});
                break;
            case LinkCase::kAdded:
                EXPECT_EQ(outcome, GraphSelection::LinkOutcome::kAdded);
                // The ids are compared as an ordered list, so links must be kept in the order in
                // which they were made.
                EXPECT_EQ(node->LinkIds(c.kind), (std::vector<int32_t>{first->EntityId(), second->EntityId()}));
                // The same node twice is stored once.
                EXPECT_EQ(Link(node, second, c.kind), GraphSelection::LinkOutcome::kLinkedAlready);
                break;
        }
    }
    // Where the links are stored.
    auto* hurt = Place<zrEditHurtEntity>("Hurt Entity", {100, 500});
    EditorNode* a = Place("Dummy Trigger", {400, 500});
    EditorNode* b = Place("Dummy Trigger", {600, 500});
    Link(hurt, a, kSubjectLink);
    Link(hurt, b, kTargetLink);
    EXPECT_EQ(hurt->sourceNode, a->EntityId());
    EXPECT_EQ(hurt->subjectNodes, std::vector<int32_t>{b->EntityId()});
    // Node a is linked twice here, as a subject and as an alternate. Both links are kept, because
    // a repeated node counts as already linked only within one kind.
    auto* compare = Place<zrEditCompareTrigger>("Compare Trigger", {100, 700});
    Link(compare, a, kSubjectLink);
    Link(compare, b, kTargetLink);
    Link(compare, a, kAlternateLink);
    EXPECT_EQ(compare->firstNodes, std::vector<int32_t>{a->EntityId()});
    EXPECT_EQ(compare->secondNodes, std::vector<int32_t>{b->EntityId()});
    EXPECT_EQ(compare->elseTargets, std::vector<int32_t>{a->EntityId()});
    auto* ped = Place<zrEditCreatePed>("Create Pedestrian", {100, 900});
    Link(ped, a, kTargetLink);
    EXPECT_EQ(ped->targetNode, a->EntityId());
    auto* boss = Place<zrEditSpawnBoss>("Spawn Boss", {100, 1100});
    Link(boss, a, kSubjectLink);
    Link(boss, b, kTargetLink);
    EXPECT_EQ(boss->linkedObject, a->EntityId());
    EXPECT_EQ(boss->bossTargets, std::vector<int32_t>{b->EntityId()});
    // As with Hurt Entity, the names cross over: subject links fill receivers, while the single
    // target link is stored in subjectNode.
    auto* action = Place<zrEditMPAction>("MP Action", {100, 1300});
    Link(action, a, kSubjectLink);
    Link(action, b, kTargetLink);
    EXPECT_EQ(action->receivers, std::vector<int32_t>{a->EntityId()});
    EXPECT_EQ(action->subjectNode, b->EntityId());
    auto* create = Place<zrEditMPCreateCar>("MP Create Car", {100, 1500});
    auto* menu = Place<zrEditMPScoreMenu>("MP Score Menu", {100, 1700});
    Link(create, a, kSubjectLink);
    // The car creator is the target of this link and at the same time the source of its own, so
    // the menu must store the creator's id and not that of the node the creator points to.
    Link(menu, create, kSubjectLink);
    EXPECT_EQ(create->spawnNodes, std::vector<int32_t>{a->EntityId()});
    EXPECT_EQ(menu->scoreNodes, std::vector<int32_t>{create->EntityId()});
}

// The Near Event refuses normal links unless the source ignores the target's consent. End Game and
// Volume Trigger are turned away; Hurt Entity and Reset Trigger get through.
TEST_F(NodeKindsTest, TheNearEventTakesANormalLinkOnlyFromANodeThatSkipsConsent) {
    EditorNode* near = Place("Near Event", {500, 100});
    EditorNode* endGame = Place("End Game", {100, 100});
    EditorNode* hurt = Place("Hurt Entity", {100, 300});
    EditorNode* reset = Place("Reset Trigger", {100, 500});
    EditorNode* volume = Place("Volume Trigger", {100, 700});
    EXPECT_EQ(Link(endGame, near, kNormalLink), GraphSelection::LinkOutcome::kRefused);
    EXPECT_EQ(Link(volume, near, kNormalLink), GraphSelection::LinkOutcome::kRefused);
    // One beep for each of the two refusals so far. The count starts with the fixture, so a link
    // made earlier in this test that was refused would shift it.
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(Link(hurt, near, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(Link(reset, near, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    // The entity cache has only its normal link.
    EditorNode* cache = Place("Entity Cache", {700, 100});
    // The cache ignores consent, so the Near Event cannot be what stops these links. They fail
    // because the source does not make these kinds.
    for (int32_t kind : {kSubjectLink, kTargetLink, kAlternateLink})
        EXPECT_EQ(Link(cache, near, kind), GraphSelection::LinkOutcome::kRefused);
}

// A refused link says why: the kinds the source makes, the one link a kind holds, or the target's
// refusal.
TEST_F(NodeKindsTest, ARefusedLinkSaysWhy) {
    EditorNode* player = Place("Create Rush player", {100, 100});
    EditorNode* car = Place("Create Car", {400, 100});
    EditorNode* ped = Place("Create Pedestrian", {100, 300});
    EditorNode* volume = Place("Volume Trigger", {100, 500});
    EditorNode* time = Place("Time Trigger", {400, 500});
    EditorNode* enter = Place("Enter Event", {700, 500});
    struct Case {
        EditorNode* source;
        EditorNode* target;
        int32_t kind;
        const char* why;
    };
    // Fills the pedestrian's one target link, which the second case needs in order to be refused
    // for that reason.
    ASSERT_EQ(Link(ped, car, kTargetLink), GraphSelection::LinkOutcome::kAdded);
    // The wording shows which end refused: "link to" names the target when the source's rule stops
    // the link, and "link from" names the source when the target's rule does.
    const Case cases[] = {
        {player, car, kTargetLink, "\"Create Rush player\" makes no target links, only normal links."},
        {ped, time, kTargetLink, "holds one target link, and has it: select that link and delete it first."},
        {volume, time, kNormalLink, "takes no normal link to \"Time Trigger\"."},
        {time, enter, kNormalLink, "takes no normal link from \"Time Trigger\"."},
    };
    // Starts from the present count, so the loop checks that each refusal adds exactly one beep,
    // whatever happened before.
    int beeps = ui.beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        selection.ClearAll();
        selection.Select(c.source, true);
        // A new string for each case, so that a reason left over from the case before cannot
        // satisfy the check.
        WString why;
        EXPECT_EQ(selection.LinkSelectedTo(c.target->GetCenter(), c.kind, &why), GraphSelection::LinkOutcome::kRefused);
        // Searches for a part of the message, so the full text may also name the node or add a
        // hint around it.
        EXPECT_NE(ToUtf8(why).find(c.why), std::string::npos) << ToUtf8(why);
        EXPECT_EQ(ui.beeps, ++beeps);
    }
    // The create-player node's link to its car is a normal one.
    EXPECT_EQ(Link(player, car, kNormalLink), GraphSelection::LinkOutcome::kAdded);
}

// What a race lacks, named at the node: each case is the guide's race with one link left out (or,
// for the plain car, a racer made without a create-player node).
TEST_F(NodeKindsTest, SaveNamesTheLinksARaceLacks) {
    // Each value but kNothing and kPlainCar stands for one link that the wiring below skips.
    // kPlainCar skips none and wires an extra car instead.
    enum Leave { kNothing, kCarToCheckpoint, kRushStartToPlayer, kPlayerToCar, kResetToFinish, kRacers, kLine,
                 kPlainCar };
    struct Case {
        const char* what;
        Leave leave;
        const char* lacking;  // the box that lacks it first (empty: none)
        const char* why;
        size_t count;  // how many links are named
    };
    // The count is usually 1, because one missing link should give one complaint. Without the link
    // from the player to its car it is 2: the player makes no car, and the car that still fires
    // the checkpoint has no driver.
    const Case cases[] = {
        {"the whole race", kNothing, "", "", 0},
        // (The line, which only the unarmed first checkpoint fires, is not named too.)
        {"no car fires the first checkpoint", kCarToCheckpoint, "Checkpoint", "no car's node fires it", 1},
        {"a Rush start without its players", kRushStartToPlayer, "Rush start", "it has no players", 1},
        // (Its car, which arms the checkpoint, is then a racer without a driver.)
        {"a create-player node without its car", kPlayerToCar, "Create Rush player", "it makes no car", 2},
        {"a finish nothing resets", kResetToFinish, "Finish", "no Reset Trigger resets it", 1},
        {"a finish without racers", kRacers, "Finish", "it has no racers", 1},
        {"a finish no checkpoint fires", kLine, "Finish", "no checkpoint fires it", 1},
        {"a racer made with a plain Create Car", kPlainCar, "Create Car", "has no driver", 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A document for each case keeps the nodes of one race out of the search for the next. It
        // lives for one turn of the loop, so the selection must let go of it before the turn ends.
        MissionDocument race;
        race.NewMission(nullptr);
        selection.SetDocument(&race);
        // Does what Place does, but into this case's document, in a row of its own. The boxes
        // stand 300 apart, so the centres used for linking do not coincide.
        auto place = [&](const char* entry, int x) {
            EditorNode* node = EditorPalette::Entry(EntryNamed(entry)).factory->CreateWithContext(nullptr);
            const GraphSize size = node->GetSize();
            node->SetRect({x, 100 + 200 * row, x + size.width, 100 + 200 * row + size.height});
            race.AddNode(node);
            return node;
        };
        EditorNode* root = race.Root();
        EditorNode* player = place("Create Rush player", 300);
        EditorNode* car = place("Create Car", 600);
        EditorNode* reset = place("Reset Trigger", 900);
        EditorNode* finish = place("Finish", 1200);
        EditorNode* start = place("Rush start", 1500);
        EditorNode* first = place("Checkpoint", 1800);
        EditorNode* line = place("Checkpoint", 2100);
        // Placed in every case but wired only for kPlainCar. The whole race names nothing although
        // this car stands unlinked, so a car that fires no checkpoint is not taken for a racer.
        EditorNode* aiCar = place("Create Car", 2400);
        // The lambda above reads row by reference, so it is raised only after the last box of this
        // race has been placed.
        ++row;
        // Unlike Link, this expects success each time: a link refused here would look like one of
        // the gaps the case is meant to test.
        auto link = [&](EditorNode* from, EditorNode* to, int32_t kind) {
            selection.ClearAll();
            selection.Select(from, true);
            EXPECT_EQ(selection.LinkSelectedTo(to->GetCenter(), kind), GraphSelection::LinkOutcome::kAdded);
        };
        // The complete race runs from the root through the player and its car to the first
        // checkpoint, then to the line and the finish. The root also fires the reset node, which
        // resets the finish, and the Rush start, which targets the player.
        link(root, player, kNormalLink);
        if (c.leave != kPlayerToCar) link(player, car, kNormalLink);
        if (c.leave != kCarToCheckpoint) link(car, first, kNormalLink);
        link(first, line, kNormalLink);
        if (c.leave != kLine) link(line, finish, kNormalLink);
        // The line fires the first checkpoint again, so the two checkpoints form a loop. The
        // search has to come to an end on such a circle.
        link(line, first, kNormalLink);
        link(root, reset, kNormalLink);
        if (c.leave != kResetToFinish) link(reset, finish, kNormalLink);
        // The finish finds its racers through its alternate links, which is why leaving this one
        // out is reported as a finish without racers.
        if (c.leave != kRacers) link(finish, player, kAlternateLink);
        link(root, start, kNormalLink);
        if (c.leave != kRushStartToPlayer) link(start, player, kTargetLink);
        if (c.leave == kPlainCar) {
            // A car fired straight from the root that still fires the checkpoint is a racer, but
            // no create-player node stands in front of it, so it has no driver.
            link(root, aiCar, kNormalLink);
            link(aiCar, first, kNormalLink);
        }
        const std::vector<MissingRaceLink> missing = FindMissingRaceLinks(race.Nodes());
        // Gathers all complaints as text, so that a failing count shows what was found and not
        // only how many.
        std::string seen;
        for (const MissingRaceLink& m : missing)
            seen += ToUtf8(m.node->BoxTitle()) + ": " + ToUtf8(m.what) + "\n";
        // Points the selection back at the fixture's document while the race still exists. This
        // comes before the checks because the continue and the ASSERT below both leave this turn
        // and destroy the race.
        selection.ClearAll();
        selection.SetDocument(&doc);
        if (!*c.lacking) {
            EXPECT_TRUE(missing.empty()) << seen;
            continue;
        }
        // Stops the test on a wrong count, so missing[0] below is read only when there is at least
        // one complaint.
        ASSERT_EQ(missing.size(), c.count) << seen;
        EXPECT_EQ(ToUtf8(missing[0].node->BoxTitle()), c.lacking) << seen;
        EXPECT_NE(ToUtf8(missing[0].what).find(c.why), std::string::npos) << seen;
    }
    // A mission without race nodes lacks nothing.
    EXPECT_TRUE(FindMissingRaceLinks(doc.Nodes()).empty());
}

// Sends the message that carries a pose chosen in the game's view to one node after another. Some
// kinds take the whole pose, some take part of it or turn it, some accept it without effect, and
// some do not handle the message.
TEST_F(NodeKindsTest, PlacementsFromTheGameViewMoveWhatEachKindTakes) {
    TriggerPlacement p;
    p.position = Vector3(10, 20, 30);
    // A unit quaternion (0.36 + 0.64 = 1) about the vertical axis, so it can be compared as it
    // stands, without being normalised first.
    p.rotation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    // Returns what the handler returns; 1 means that the message was taken. The size goes with the
    // pointer because the handler checks it before reading a pose.
    auto send = [&](EditorNode* node) {
        return node->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &p, sizeof p, 0);
    };
    auto* target = Place<zrEditTriggerTarget>("Create Trigger Target");
    EXPECT_EQ(send(target), 1);
    EXPECT_EQ(target->position, p.position);
    EXPECT_EQ(target->rotation, p.rotation);

    auto* sound = Place<zrEditCreateSound>("Create Sound");
    // The sound takes the position as its offset and ignores the rotation. None of its box lines
    // shows the offset, so they must stay the same.
    const std::vector<std::string> soundLines = Lines(*sound);
    EXPECT_EQ(send(sound), 1);
    EXPECT_EQ(sound->offset, p.position);
    EXPECT_EQ(Lines(*sound), soundLines);

    auto* model = Place<zrEditShowModel>("Show Model");
    EXPECT_EQ(send(model), 1);
    EXPECT_EQ(model->position, p.position);
    EXPECT_EQ(model->rotation, p.rotation);

    // The HUD link takes it and changes nothing; the reset node does not handle it.
    auto* hud = Place<zrEditHUDLink>("HUD Link");
    // The message reports success here as well, so only the unchanged record shows that nothing
    // was stored.
    const std::vector<uint8_t> before = Record(hud);
    EXPECT_EQ(send(hud), 1);
    EXPECT_EQ(Record(hud), before);
    auto* reset = Place("Reset Trigger");
    EXPECT_FALSE(reset->GetEntity()->HandlesMessage(msg::zrTriggerSendOrientation.Hash()));

    // The pedestrian creator turns the placed rotation half a turn about the vertical axis: from the
    // identity it faces (0, 1, 0, cos of a quarter turn as a float).
    auto* ped = Place<zrEditCreatePed>("Create Pedestrian");
    TriggerPlacement identity;
    identity.position = p.position;
    EXPECT_EQ(ped->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &identity, sizeof identity, 0), 1);
    EXPECT_EQ(ped->position, p.position);
    EXPECT_EQ(ped->rotation.x, 0.0f);
    EXPECT_EQ(ped->rotation.y, 1.0f);
    EXPECT_EQ(ped->rotation.z, 0.0f);
    // A turn by an angle has the cosine of half that angle as its w. The float nearest to pi is
    // slightly too large, so half of it lies just past a quarter turn and the cosine is about
    // -4.37e-8 instead of 0. The sign is checked on its own, since an exact 0 would mean that the
    // value was computed in another way.
    EXPECT_NEAR(ped->rotation.w, -4.37e-8f, 1e-9f);
    EXPECT_LT(ped->rotation.w, 0.0f);
    send(ped);
    const Quaternion halfTurn = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 3.14159274f);
    // With the placed rotation (0, 0.6, 0, 0.8) the half turn gives about (0, 0.8, 0, -0.6). The
    // expected value is computed with the same float operations, so the two can be compared
    // exactly.
    EXPECT_EQ(ped->rotation, halfTurn * p.rotation);

    // The boss takes the pose as it comes; its line stays.
    auto* boss = Place<zrEditSpawnBoss>("Spawn Boss");
    EXPECT_EQ(send(boss), 1);
    EXPECT_EQ(boss->position, p.position);
    EXPECT_EQ(boss->rotation, p.rotation);
    EXPECT_EQ(Lines(*boss), std::vector<std::string>{"Chopper"});

    // The spawners and the multiplayer nodes do not handle it.
    for (const char* entry : {"Spawn Pedestrians", "MP Create Car", "Script Parameter"})
        EXPECT_FALSE(Place(entry)->GetEntity()->HandlesMessage(msg::zrTriggerSendOrientation.Hash())) << entry;

    // A payload too short for a pose is ignored.
    auto* other = Place<zrEditTriggerTarget>("Create Trigger Target");
    // Twelve bytes have room for three floats, the position, but not for the rotation after them.
    // The message still counts as handled, yet the position stays at zero: a short pose is not
    // taken in part.
    EXPECT_EQ(other->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &p, 12, 0), 1);
    EXPECT_EQ(other->position, Vector3(0, 0, 0));
}

// The lists are shared by all nodes and pages. If building a node added its names again, the sizes
// would grow with the five rounds below. The sizes also fix the meaning of stored indexes, so an
// entry added in the middle of a list would change what saved files show.
TEST_F(NodeKindsTest, OptionListsKeepTheirSizesHoweverManyNodesAreBuilt) {
    for (int i = 0; i < 5; ++i) {
        Place("Control Item");
        Place("Give Item");
        Place("HUD Link");
        Place("Modify Ped");
        Place("Create Pedestrian");
        Place("MP Action");
    }
    EXPECT_EQ(ControlItemNames().size(), 4u);
    EXPECT_EQ(ControlActionNames().size(), 2u);
    EXPECT_EQ(GiveItemNames().size(), 11u);
    EXPECT_EQ(HudKindNames().size(), 5u);
    EXPECT_EQ(CounterModeNames().size(), 3u);
    EXPECT_EQ(PedestrianModeNames().size(), 11u);
    EXPECT_EQ(ToUtf8(PedestrianModeNames()[10]), "AI Terrorist 1");
    EXPECT_EQ(ScoreOperationNames().size(), 7u);
    EXPECT_EQ(ToUtf8(ScoreOperationNames()[6]), "End game");
    // The pedestrian types of the demo data, sorted, as the editor found them when it started.
    ASSERT_FALSE(EditorPedestrianNames().empty());
    // The order ignores case, so a check with the plain less-than could fail on names that differ
    // in case.
    EXPECT_TRUE(std::is_sorted(EditorPedestrianNames().begin(), EditorPedestrianNames().end(), LessNoCase()));
    EXPECT_EQ(ToUtf8(EditorPedestrianNames()[0]), "Civilian");
    // An index outside its list shows as its number.
    auto* hud = Place<zrEditHUDLink>("HUD Link");
    hud->hudKind = 7;
    // The box shows stored text, not the field itself. After a field is written directly, the
    // lines stay old until this call.
    hud->UpdateDescription();
    EXPECT_EQ(ToUtf8(hud->Description().Line(1)), "7");
    auto* action = Place<zrEditMPAction>("MP Action");
    // One past the range would already do: the operations have 7 names, indexes 0 to 6, so 9 has
    // no name and the number is shown instead.
    action->action = 9;
    action->UpdateDescription();
    EXPECT_EQ(ToUtf8(action->Description().Line(0)), "9");
    auto* ped = Place<zrEditCreatePed>("Create Pedestrian");
    // A negative index must be caught as well, not only one past the end. Here the number follows
    // the usual "Mode: " label.
    ped->mode = -1;
    ped->UpdateDescription();
    EXPECT_EQ(ToUtf8(ped->Description().Line(1)), "Mode: -1");
}

// ---- pages ---------------------------------------------------------------------------------------

// One step on a page: type into a box, tick or untick, choose a combo entry, move a slider.
struct Step {
    enum Kind { kType, kTick, kUntick, kChoose, kSlide } kind;
    // The number by which the page's control is found. It has meaning within one page only: 1033
    // is a tick box on some pages and a combo box on others.
    int32_t control;
    const char* text = "";
    // The entry index for kChoose or the slider position for kSlide; the other steps leave it at
    // 0.
    int value = 0;
};
Step Type(int32_t control, const char* text) { return {Step::kType, control, text, 0}; }
Step TickOn(int32_t control) { return {Step::kTick, control, "", 0}; }
Step TickOff(int32_t control) { return {Step::kUntick, control, "", 0}; }
Step Choose(int32_t control, int index) { return {Step::kChoose, control, "", index}; }
Step Slide(int32_t control, int value) { return {Step::kSlide, control, "", value}; }

// Carries out one step on an open page. A combo or slider that is not there is reported with its
// number and ends this call only, so the remaining steps still run and the page still gets closed.
void Apply(QDialog& page, const Step& s) {
    switch (s.kind) {
        // The text is read as UTF-8, so a case can hold characters beyond ASCII by writing out
        // their bytes.
        case Step::kType: TypeInto(page, s.control, QString::fromUtf8(s.text)); break;
        case Step::kTick: Tick(page, s.control, true); break;
        case Step::kUntick: Tick(page, s.control, false); break;
        case Step::kChoose: {
            auto* combo = PageControl<QComboBox>(page, s.control);
            ASSERT_NE(combo, nullptr) << "no combo " << s.control;
            combo->setCurrentIndex(s.value);
            break;
        }
        case Step::kSlide: {
            auto* slider = PageControl<QSlider>(page, s.control);
            ASSERT_NE(slider, nullptr) << "no slider " << s.control;
            slider->setValue(s.value);
            break;
        }
    }
}

struct PageCase {
    const char* entry;
    // The exact window title. It need not match the palette name: several kinds have a page titled
    // "Dialog", and Spawn Pedestrians shows "Spawn Traffic".
    const char* caption;
    // May be empty for a page without anything to set. The page must then still open, and both
    // buttons must still work.
    std::vector<Step> steps;
    std::vector<std::string> lines;  // after OK
    // Called twice, on the edited node and on the node read back from the saved file. It may
    // therefore check only values that survive saving, or defaults that a freshly read node has
    // again.
    std::function<void(Entity*)> fields;
};

// Reads the fields through the game's class, from which the editor's class derives. The result of
// the cast is used unchecked, so a case must name the class that its entry really makes.
template <class Game>
Game& As(Entity* e) {
    return *dynamic_cast<Game*>(e);
}

// The table is built on the first call and shared afterwards by the page test and the palette
// check. Besides the values set by the steps, many cases also check a field that was left alone,
// to show that a box writes to its own field and no other.
const std::vector<PageCase>& PageCases() {
    static const std::vector<PageCase> cases = {
        {"Time Trigger", "Time Trigger", {Type(1011, "2.5")}, {"Time: 2.50"},
         [](Entity* e) { EXPECT_EQ(As<zrTimeTrigger>(e).duration, 2.5f); }},
        {"Count Trigger", "Count Trigger", {Type(1081, "<="), Type(1012, "-3"), Type(1013, "7")},
         {"Operation: <=", "Initial Count: -3", "Max Count: 7"},
         [](Entity* e) {
             // Operators are stored as numbers: "<=" is 4 here, "!=" is 1 in the Compare Trigger
             // case, and "==" is 0.
             EXPECT_EQ(As<zrCountTrigger>(e).compareOp, 4);
             EXPECT_EQ(As<zrCountTrigger>(e).startValue, -3);
         }},
        {"Random Trigger", "Dialog", {Type(1006, "3")}, {"Count = 3"},
         [](Entity* e) { EXPECT_EQ(As<zrRandomTrigger>(e).numberToFire, 3); }},
        {"Key Trigger", "Dialog", {}, {"Type: ToDo", "KeyCount: ToDo"}, [](Entity*) {}},
        {"Script Clean", "Script Clean", {TickOff(1042)}, {"CleanWorld = False"},
         [](Entity* e) { EXPECT_EQ(As<zrScriptClean>(e).cleanWorld, 0); }},
        {"Create AI Driver",
         "Create AI Driver",
         {TickOn(1033), Type(1100, "2"), TickOn(1035), Type(1101, "Path 1"), Type(1102, "150"), TickOff(1040),
          Type(1105, "Racer"), Type(1104, "0.75"), TickOn(1042)},
         {"Random spawn: True", "Random respawn: False", "Follow path: True"},
         [](Entity* e) {
             auto& n = As<zrCreateAIDriver>(e);
             EXPECT_EQ(n.weaponLevel, 2);
             EXPECT_EQ(n.firstPathNode, u"Path 1");
             EXPECT_EQ(n.maxVelocity, 150.0f);
             EXPECT_EQ(n.allowWeaponControl, 0);
             EXPECT_EQ(n.driverModel, u"Racer");
             EXPECT_EQ(n.priority, 0.75f);
             EXPECT_EQ(n.crushTraffic, 1);
         }},
        {"Modify Ped",
         "Modify Ped",
         {TickOn(1033), Choose(1101, 2), TickOn(1035), Type(1100, "40"), Type(1104, "Anims\\Wave.ZRA")},
         {"Mode: Run"},
         [](Entity* e) {
             auto& n = As<zrModifyPed>(e);
             EXPECT_EQ(n.setMode, 1);
             EXPECT_EQ(n.mode, 2);
             EXPECT_EQ(n.setHp, 1);
             EXPECT_EQ(n.hp, 40.0f);
             EXPECT_EQ(n.animationName, u"Anims\\Wave.ZRA");
             // The animation's own tick was not set. Its name is stored all the same, with the
             // flag left at 0, so a name alone does not switch the animation on.
             EXPECT_EQ(n.setAnimation, 0);
         }},
        {"Create Sound",
         "Create Sound",
         {Type(1101, "Siren.WAV"), TickOn(1043), Type(1102, "5"), Type(1106, "-2.5"), TickOn(1044)},
         {"Siren.WAV", "Spatial = False", "Looped = True"},
         [](Entity* e) {
             auto& n = As<zrCreateSound>(e);
             EXPECT_EQ(n.minDistance, 5.0f);
             // The box typed into is the one for the third component, and the other two keep their
             // 0.
             EXPECT_EQ(n.offset, Vector3(0, 0, -2.5f));
             EXPECT_EQ(n.fullVolume, 1);
         }},
        {"Screen Image",
         "Screen Image",
         {Type(1101, "3"), Type(1103, "128"), Type(1111, "Images\\Title.ZRT"), TickOff(1033)},
         {"Image: Images\\Title.ZRT", "Wait: 3.00"},
         [](Entity* e) {
             auto& n = As<zrScreenImage>(e);
             // The page shows colours from 0 to 255 and stores them from 0 to 1. The typed 128
             // becomes 128 times 1/255, about 0.50196. The expected value uses the same
             // multiplication, because dividing 128 by 255 could round to a different last bit and
             // fail the exact comparison.
             EXPECT_EQ(n.colour[0], 128.0f * (1.0f / 255.0f));
             EXPECT_NEAR(n.colour[0], 0.50196f, 1e-5f);
             EXPECT_EQ(n.colour[1], 1.0f);
             EXPECT_EQ(n.linkFxVolume, 0);
         }},
        {"Time Scalar", "Time Scalar", {Type(1103, "0.25"), Type(1101, "4")}, {"Scalar = 0.25", "Wait = 4.00"},
         [](Entity* e) { EXPECT_EQ(As<zrTimeScalar>(e).scalar, 0.25f); }},
        {"Control Item", "Control Item", {Choose(1083, 0), Choose(1084, 0)}, {"Boost", "Stop"},
         [](Entity* e) {
             EXPECT_EQ(As<zrControlItem>(e).control, 0);
             EXPECT_EQ(As<zrControlItem>(e).state, 0);
         }},
        {"Give Item", "Give Item", {Choose(1083, 10)}, {"Rocket"},
         [](Entity* e) { EXPECT_EQ(As<zrGiveItem>(e).item, 10); }},
        {"Create Text Message", "Create Text Message", {Type(1100, "Icon.ZRT"), Type(1101, "3005"), TickOff(1033)},
         {"Icon: Icon.ZRT", "Key: 3005", "Absolute: False"},
         [](Entity* e) { EXPECT_EQ(As<zrCreateTextMessage>(e).textKey, 3005); }},
        {"Entity Killed Event", "Entity Killed Event", {TickOn(1101)}, {"Refer killer = False"},
         [](Entity* e) { EXPECT_EQ(As<zrEntityKilledEvent>(e).waitForAll, 1); }},
        {"Compare Trigger", "Compare Trigger", {Type(1081, "!=")}, {"Operation: !="},
         [](Entity* e) { EXPECT_EQ(As<zrCompareTrigger>(e).compareOp, 1); }},
        {"Entity Cache", "Dialog", {}, {"", ""}, [](Entity*) {}},
        {"Create AI Character", "Dialog", {}, {""}, [](Entity*) {}},
        {"Modify Character", "Dialog", {}, {""}, [](Entity*) {}},
        {"Destroy AI Driver", "Dialog", {TickOn(1033)}, {"Keep Car : True"},
         [](Entity* e) { EXPECT_EQ(As<zrDestroyAIDriver>(e).keepCar, 1); }},
        {"Hurt Entity", "Hurt Entity", {Type(1100, "12.5"), Choose(1033, 3)}, {"Damage = 12.50"},
         [](Entity* e) { EXPECT_EQ(As<zrHurtEntity>(e).damageType, 3); }},
        {"End Game", "Dialog", {TickOn(1034), Type(1100, "Menus\\Won.zrMenu")}, {"Silent : False", "Success : True"},
         [](Entity* e) { EXPECT_EQ(As<zrEndGame>(e).menuFile, u"Menus\\Won.zrMenu"); }},
        {"Player-Car Trigger", "Player-Car Trigger", {Type(1152, "90")}, {""},
         [](Entity* e) { EXPECT_EQ(As<zrPlayerCarTrigger>(e).minSpeed, 90.0f); }},
        {"Spawn Traffic",
         "Spawn Traffic",
         {Type(1103, "12"), TickOff(1036), Type(1033, "2")},
         {"Count = 12"},
         [](Entity* e) {
             auto& n = As<zrSpawnTraffic>(e);
             // Not touched by the steps: the page shows this distance but does not let it be
             // edited.
             EXPECT_EQ(n.outerRadius, 1500.0f);
             EXPECT_EQ(n.unusedInt, 2);
             EXPECT_EQ(n.unusedFlags[0], 1);
             EXPECT_EQ(n.unusedFlags[1], 0);
         }},
        {"Play Music", "Play Music", {Type(1097, "Music\\Rock"), Slide(1113, 40)}, {"Music\\Rock"},
         [](Entity* e) { EXPECT_EQ(As<zrPlayMusic>(e).volume, 40 * 0.01f); }},
        {"Show Model", "Show Model", {Type(1100, "Models\\Flag.ZRM"), TickOn(1033)},
         {"Models\\Flag.ZRM", "Collision = True"}, [](Entity* e) { EXPECT_EQ(As<zrShowModel>(e).collision, 1); }},
        {"HUD Link", "HUD Link", {Choose(1033, 4), Choose(1101, 2), Type(1106, "0"), Type(1111, "Hud\\Arrow.ZRT")},
         {"Hud\\Arrow.ZRT", "Arrow", "Inc/Max"},
         [](Entity* e) {
             // Alpha is the fourth colour value. The typed 0 must reach it alone, so the first
             // value is checked to be still 1.
             EXPECT_EQ(As<zrHUDLink>(e).colour[3], 0.0f);
             EXPECT_EQ(As<zrHUDLink>(e).colour[0], 1.0f);
         }},
        {"Text Note", "Text note:", {Type(1000, "First\nSecond")}, {"First\nSecond"},
         [](Entity* e) { EXPECT_EQ(As<zrTextNote>(e).text, u"First\nSecond"); }},
        {"Create Rush player", "Create Rush Player", {Type(1097, "Ann"), TickOff(1033), Type(1098, "4")}, {"", ""},
         [](Entity* e) {
             auto& n = As<zrRushCreatePlayer>(e);
             EXPECT_EQ(n.name, u"Ann");
             EXPECT_EQ(n.allowAi, 0);
             // Unticking the box for the AI must not clear the neighbouring choice, which is on by
             // default.
             EXPECT_EQ(n.allowCarSelect, 1);
             EXPECT_EQ(n.aiName, 4);
         }},
        {"Rush end game", "Rush end game", {Type(1100, "-5"), Type(1121, "Swift\nBoxer"), Type(1122, "Tank")},
         {"", ""},
         [](Entity* e) {
             auto& n = As<zrRushEndGame>(e);
             EXPECT_EQ(n.respect, -5);
             // The box holds one car name to a line, so "Swift\nBoxer" becomes two entries in the
             // order typed.
             EXPECT_EQ(n.earnCars, (std::vector<WString>{u"Swift", u"Boxer"}));
             EXPECT_EQ(n.loseCars, std::vector<WString>{u"Tank"});
         }},
        {"Create Pedestrian",
         "Create Pedestrian",
         {Choose(1033, 0), Choose(1101, 2), Type(1100, "40"), Type(1102, "60"), Type(1104, "Wave.ZRA"),
          Type(1105, "0.5")},
         {"Type: Civilian", "Mode: Run"},
         [](Entity* e) {
             auto& n = As<zrCreatePed>(e);
             // The type is stored by its name, not by the index chosen. A change in the sorted
             // list of types therefore does not alter saved nodes.
             EXPECT_EQ(n.typeName, u"Civilian");
             EXPECT_EQ(n.mode, 2);
             EXPECT_EQ(n.health, 40.0f);
             EXPECT_EQ(n.maxHealth, 60.0f);
             EXPECT_EQ(n.animationName, u"Wave.ZRA");
             EXPECT_EQ(n.priority, 0.5f);
         }},
        {"Spawn Pedestrians",
         "Spawn Traffic",
         {Type(1100, "2500"), Type(1102, "-1"), Type(1103, "12"), Type(1033, "3"), TickOff(1034)},
         {"Count = 12"},
         [](Entity* e) {
             auto& n = As<zrSpawnPedestrians>(e);
             EXPECT_EQ(n.spawnIn, 2500.0f);
             // Left at its default, while the distances before and after it were typed. The -1
             // shows that these boxes accept negative numbers.
             EXPECT_EQ(n.spawnOut, 1000.0f);
             EXPECT_EQ(n.remove, -1.0f);
             EXPECT_EQ(n.count, 12);
             EXPECT_EQ(n.type, 3);
             EXPECT_EQ(n.fullStart, 0);
             EXPECT_EQ(n.instantEmpty, 1);
         }},
        {"Spawn Boss", "Dialog", {Type(1097, "Tank")}, {"Tank"},
         [](Entity* e) { EXPECT_EQ(As<zrSpawnBoss>(e).kind, u"Tank"); }},
        {"Script Parameter", "Script Parameter", {Type(1097, "Laps=5")}, {"Laps=5"},
         [](Entity* e) { EXPECT_EQ(As<zrScriptParameter>(e).text, u"Laps=5"); }},
        {"MP Create Car",
         "MP Create Car",
         {Type(1097, "25"), Type(1100, "700"), TickOn(1036), Type(1103, "Racer"), Type(1104, "0.8"), TickOn(1039)},
         {"RandomLocations = True"},
         [](Entity* e) {
             auto& n = As<zrMPCreateCar>(e);
             // The velocity box sets the forward component only, so 25 is stored as (0, 0, 25).
             EXPECT_EQ(n.startVelocity, Vector3(0, 0, 25));
             EXPECT_EQ(n.carHp, 700.0f);
             EXPECT_EQ(n.carMaxHp, 1000.0f);
             EXPECT_EQ(n.hornOn, 1);
             EXPECT_EQ(n.lightsOn, 0);
             EXPECT_EQ(n.driverModel, u"Racer");
             EXPECT_EQ(n.priority, 0.8f);
             EXPECT_EQ(n.randomLocations, 1);
         }},
        {"MP Action", "MP Action", {Choose(1033, 6), Type(1101, "-3")}, {"End game"},
         [](Entity* e) {
             EXPECT_EQ(As<zrMPAction>(e).action, 6);
             EXPECT_EQ(As<zrMPAction>(e).amount, -3);
         }},
    };
    return cases;
}

// The palette's kinds whose boxes and pages the tests of other files check: each with the test that
// sets its page's boxes (or opens its page, for a page without a box). A kind of this file has its
// line in kBoxes and, when its settings open a page, its case in PageCases.
struct CheckedElsewhere {
    const char* entry;
    const char* test;  // "Suite.Name" in tests/editor
};
// A kind may stand here or in kBoxes but not in both; the palette check reports a kind that is
// listed twice.
const CheckedElsewhere kKindsCheckedElsewhere[] = {
    {"Load Sky", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Create Car", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Create Chopper", "SceneKindsTest.EverySpawnerPageSetsItsTypeAndHitPoints"},
    {"Create Airplane", "SceneKindsTest.EverySpawnerPageSetsItsTypeAndHitPoints"},
    {"Create Ship", "SceneKindsTest.EverySpawnerPageSetsItsTypeAndHitPoints"},
    {"Create Character", "SceneKindsTest.EverySpawnerPageSetsItsTypeAndHitPoints"},
    {"Create AI", "SceneKindsTest.EverySpawnerPageSetsItsTypeAndHitPoints"},
    {"Create Chopper AI", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Checkpoint", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Finish", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Script Link", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Create Camera", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Post effect", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Building Trigger", "SceneKindsTest.PagesSetTheirFieldsAndLines"},
    {"Spotlight", "SceneKindsTest.ClosingAPageReadsWhatWasTypedAndEscapeClosesItToo"},
    {"Fast Light", "SceneKindsTest.FastLightPagesEditEveryNodeAndKeepAnUnknownType"},
    {"Global lighting", "SceneKindsTest.GlobalLightingPagesShareTheNodeAndCloseWithIt"},
    {"Volume Trigger", "VolumeEditorsTest.TheVolumePageEditsPositionRadiusAndFlag"},
    {"Enter Event", "VolumeEditorsTest.TheEventPageSetsTheModeFromReferToTarget"},
    {"Leave Event", "VolumeEditorsTest.TheEventPageSetsTheModeFromReferToTarget"},
    {"Near Event", "VolumeEditorsTest.TheEventPageSetsTheModeFromReferToTarget"},
};

// Whether a test of that name ("Suite.Name") is in tests/editor.
bool EditorTestExists(const std::string& name) {
    const size_t dot = name.find('.');
    // Turns "Suite.Name" into "(Suite, Name)", the form in which a test's head is written. The
    // match is exact, so the head must stand on one line with a single space after the comma.
    const std::string head = "(" + name.substr(0, dot) + ", " + name.substr(dot + 1) + ")";
    // Goes through the files directly in tests/editor and does not go down into folders below it.
    for (const std::filesystem::directory_entry& e :
         std::filesystem::directory_iterator(std::filesystem::path(ZR_SOURCE_DIR) / "tests" / "editor")) {
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("TEST_F" + head) != std::string::npos || text.find("TEST" + head) != std::string::npos)
            return true;
    }
    return false;
}

// Every kind of the palette has its box checked, and its page's boxes set by a test: a new kind
// without its case fails here by name.
TEST_F(NodeKindsTest, EveryPaletteKindHasItsBoxAndItsPageCheckedByATest) {
    size_t kinds = 0;
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i) {
        const PaletteEntry& e = EditorPalette::Entry(i);
        // Only nodes the author can place from a button are meant; the palette also has entries
        // with other roles, and ones that make nothing.
        if (e.role != PaletteRole::kNode || !e.factory || !e.HasButton()) continue;
        ++kinds;
        const std::string name = ToUtf8(e.name);
        const BoxCase* box = nullptr;
        for (const BoxCase& c : kBoxes)
            if (name == c.entry) box = &c;
        const CheckedElsewhere* elsewhere = nullptr;
        for (const CheckedElsewhere& c : kKindsCheckedElsewhere)
            if (name == c.entry) elsewhere = &c;
        if (elsewhere) {
            // A double entry is reported so that a kind moved to another file's tests does not
            // leave its old row behind.
            EXPECT_EQ(box, nullptr) << name << " is checked here and elsewhere";
            EXPECT_TRUE(EditorTestExists(elsewhere->test)) << name << ": no test " << elsewhere->test;
            continue;
        }
        if (!box) {
            ADD_FAILURE() << name << " has no box case (kBoxes) and no line in kKindsCheckedElsewhere";
            continue;
        }
        // A page that opens nothing (the Rush start's) has no box to set.
        if (!box->page || name == "Rush start") continue;
        bool paged = false;
        for (const PageCase& c : PageCases())
            paged = paged || name == c.entry;
        EXPECT_TRUE(paged) << name << "'s page has no case in PageCases that sets its boxes";
    }
    // Guards against a test that passes because nothing got through the filter above, for instance
    // with an empty palette.
    EXPECT_GT(kinds, 60u);
}

// Opens the page of one node three times: cancelled after the steps, confirmed untouched, and
// confirmed after the steps. The order matters, since the first two rounds compare with the record
// of the fresh node and the last one changes it. Saving and reopening then shows that the file
// carries the same values.
TEST_F(NodeKindsTest, EveryPageSetAndConfirmedGivesItsLinesAndFieldsAndCancelChangesNothing) {
    for (const PageCase& c : PageCases()) {
        SCOPED_TRACE(c.entry);
        TriggerEditorNode* node = Place(c.entry);
        ASSERT_NE(node, nullptr);
        // Taken before any page opens. The record catches changes in fields that have no line on
        // the box.
        const std::vector<uint8_t> fresh = Record(node);
        const std::vector<std::string> freshLines = Lines(*node);

        // Cancel after every step: nothing changes.
        ui.onDialog = [&](QDialog& page) {
            EXPECT_EQ(page.windowTitle().toStdString(), c.caption);
            // Settings was given no parent window, and the page must not find one for itself.
            EXPECT_EQ(page.parent(), nullptr);
            for (const Step& s : c.steps)
                Apply(page, s);
            return Press(page, 2);
        };
        EXPECT_FALSE(node->Settings(nullptr));
        EXPECT_EQ(Record(node), fresh);
        EXPECT_EQ(Lines(*node), freshLines);

        // OK without a change: not one byte changes.
        ui.onDialog = [&](QDialog& page) { return Press(page, 1); };
        // An untouched OK still returns true: the result says how the page was closed, not whether
        // anything changed.
        EXPECT_TRUE(node->Settings(nullptr));
        EXPECT_EQ(Record(node), fresh);

        // The steps and OK.
        ui.messages.clear();
        ui.onDialog = [&](QDialog& page) {
            for (const Step& s : c.steps)
                Apply(page, s);
            return Press(page, 1);
        };
        EXPECT_TRUE(node->Settings(nullptr));
        // The steps hold valid values only, so a message here would mean that the page refused one
        // of them.
        EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ToUtf8(ui.messages[0].text));
        EXPECT_EQ(Lines(*node), c.lines);
        c.fields(node->GetEntity());

        // The game's reader finds the fields in the saved file.
        WString why;
        // Each case writes the same file over the last one, with the node as its single root.
        ASSERT_TRUE(doc.SaveRoots(u"Scripts\\Kind.zrScript", {node->EntityId()}, &why)) << ToUtf8(why);
        MissionDocument reopened;
        ASSERT_TRUE(reopened.Open(u"Scripts\\Kind.zrScript", nullptr));
        TriggerEditorNode* back = nullptr;
        // The node is found by its type name, as the reopened document has its own objects.
        for (EditorNode* n : reopened.Nodes())
            if (n->GetEntity()->GetTypeName() == node->GetEntity()->GetTypeName()) back = static_cast<TriggerEditorNode*>(n);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Lines(*back), c.lines);
        c.fields(back->GetEntity());
    }
}

// Covers values whose shown form differs from the stored one: colours, volumes, list entries and
// operators. It also covers values that the page cannot show exactly.
TEST_F(NodeKindsTest, PagesShowTheirValuesAsTheAuthorReadsThem) {
    auto* image = Place<zrEditScreenImage>("Screen Image");
    image->colour[0] = 128.0f * (1.0f / 255.0f);
    auto* music = Place<zrEditPlayMusic>("Play Music");
    auto* hurt = Place<zrEditHurtEntity>("Hurt Entity");
    auto* rush = Place<zrEditRushCreatePlayer>("Create Rush player");
    auto* count = Place<zrEditCountTrigger>("Count Trigger");
    auto* traffic = Place<zrEditSpawnTraffic>("Spawn Traffic");
    QString shown;
    ui.onDialog = [&](QDialog& page) {
        shown.clear();
        for (int32_t control : {1103, 1104, 1105, 1106})
            shown += TextOf(page, control) + QLatin1Char(' ');
        return Press(page, 2);
    };
    image->Settings(nullptr);
    // Each box is followed by a space, including the last one, hence the space at the end.
    EXPECT_EQ(shown, QStringLiteral("128 255 255 255 "));

    // Starts at a value the bar never has, so a callback that did not run could not pass for a
    // reading.
    int slider = -1;
    ui.onDialog = [&](QDialog& page) {
        slider = PageControl<QSlider>(page, 1113)->value();
        return Press(page, 2);
    };
    music->Settings(nullptr);
    EXPECT_EQ(slider, 100);
    // A volume above 1 shows at the end of the bar and stays unless the bar is moved.
    music->volume = 1.5f;
    music->Settings(nullptr);
    EXPECT_EQ(slider, 100);
    ui.onDialog = [&](QDialog& page) { return Press(page, 1); };
    EXPECT_TRUE(music->Settings(nullptr));
    // The bar ends at 100, which stands for a volume of 1. If OK always wrote the bar's position
    // back, 1.5 would be cut to 1; the page must store the volume only when the bar was moved.
    EXPECT_EQ(music->volume, 1.5f);

    ui.onDialog = [&](QDialog& page) {
        shown = PageControl<QComboBox>(page, 1033)->currentText();
        return Press(page, 2);
    };
    hurt->Settings(nullptr);
    EXPECT_EQ(shown, QStringLiteral("Explosion"));

    ui.onDialog = [&](QDialog& page) {
        shown = TextOf(page, 1097) + QLatin1Char(' ') + TextOf(page, 1098);
        EXPECT_TRUE(PageControl<QCheckBox>(page, 1033)->isChecked());
        EXPECT_TRUE(PageControl<QCheckBox>(page, 1034)->isChecked());
        return Press(page, 2);
    };
    rush->Settings(nullptr);
    // Two boxes joined by a space: the name "Player 1" and the number "0".
    EXPECT_EQ(shown, QStringLiteral("Player 1 0"));

    // Any other operator text stores "==".
    ui.onDialog = [&](QDialog& page) {
        EXPECT_EQ(TextOf(page, 1081), QStringLiteral("<"));
        TypeInto(page, 1081, QStringLiteral("about"));
        return Press(page, 1);
    };
    EXPECT_TRUE(count->Settings(nullptr));
    // The node started with "<", so the 0 was written by this OK and is not a default left in
    // place.
    EXPECT_EQ(count->compareOp, 0);
    EXPECT_EQ(ToUtf8(count->Description().Line(0)), "Operation: ==");

    // The spawner's own distances, shown but not editable (its file keeps none of them).
    ui.onDialog = [&](QDialog& page) {
        EXPECT_EQ(page.windowTitle(), QStringLiteral("Spawn Traffic"));
        EXPECT_EQ(TextOf(page, 1100), QStringLiteral("1500"));
        EXPECT_EQ(TextOf(page, 1101), QStringLiteral("1000"));
        EXPECT_EQ(TextOf(page, 1102), QStringLiteral("2000"));
        // The distances are shown but locked, while the count beside them stays open for editing.
        EXPECT_FALSE(PageControl<QLineEdit>(page, 1100)->isEnabled());
        EXPECT_TRUE(PageControl<QLineEdit>(page, 1103)->isEnabled());
        return Press(page, 2);
    };
    traffic->Settings(nullptr);
}

// Types one unacceptable value into each page and presses OK. The page must say why and stay open,
// and the node must keep its record. The ranges are tested just outside their ends: 1025 and -1
// for a count from 0 to 1024, and 257 for one that ends at 256.
TEST_F(NodeKindsTest, PagesRefuseWhatTheFileOrTheGameCannotTake) {
    struct Case {
        const char* entry;
        int32_t control;
        const char* text;
        // The expected message or a part of it. The rows about characters leave out the name of
        // the box.
        const char* told;
    } cases[] = {
        {"Spawn Traffic", 1103, "1025", "\"Count\" takes numbers from 0 to 1024."},
        {"Spawn Traffic", 1103, "-1", "\"Count\" takes numbers from 0 to 1024."},
        {"Create Sound", 1101, "..\\..\\etc\\passwd", "\"Sound file\" must name a file inside the game's folder."},
        {"Play Music", 1097, "/home", "\"Music folder\" must name a file inside the game's folder."},
        {"Create Text Message", 1100, "\xE2\x82\xAC", "holds characters that the file cannot store"},
        {"Text Note", 1000, "Price: \xE2\x82\xAC", "holds characters that the file cannot store"},
        {"Rush end game", 1121, "Swift\nCaf\xC3\xA9 \xE2\x82\xAC", "holds characters that the file cannot store"},
        {"Time Trigger", 1011, "soon", "\"Time in seconds\" needs a number."},
        {"Random Trigger", 1006, "2.5", "\"Count\" needs a whole number."},
        {"Spawn Pedestrians", 1103, "257", "\"Count\" takes numbers from 0 to 256."},
        {"Create Pedestrian", 1104, "..\\Cop\\Wave.ZRA",
         "\"Animation\" must name a file in the pedestrian type's folder."},
        {"Create Pedestrian", 1033, "Caf\xC3\xA9 \xE2\x82\xAC", "holds characters that the file cannot store"},
        {"Create Pedestrian", 1105, "high", "\"Priority\" needs a number."},
        {"MP Create Car", 1097, "fast", "\"Velocity\" needs a number."},
        {"MP Action", 1101, "1.5", "\"Amount\" needs a whole number."},
        {"Spawn Boss", 1097, "\xE2\x82\xAC", "holds characters that the file cannot store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.text);
        TriggerEditorNode* node = Place(c.entry);
        const std::vector<uint8_t> before = Record(node);
        // Messages pile up over the cases, and one from an earlier case could otherwise satisfy
        // the check below.
        ui.messages.clear();
        ui.onDialog = [&](QDialog& page) {
            TypeInto(page, c.control, QString::fromUtf8(c.text));
            // The page stays open.
            EXPECT_EQ(Press(page, 1), QDialog::Rejected);
            EXPECT_TRUE(ui.Told(c.told));
            // The refused OK left the page open, so it still has to be cancelled for Settings to
            // return.
            return Press(page, 2);
        };
        EXPECT_FALSE(node->Settings(nullptr));
        EXPECT_EQ(Record(node), before);
    }
}

// A list of any length must go through the text box and come back whole, and an emptied box must
// give an empty list.
TEST_F(NodeKindsTest, TheRushEndGameKeepsItsWholeCarListsAndRushStartOpensNothing) {
    auto* end = Place<zrEditRushEndGame>("Rush end game");
    end->earnCars = {u"A", u"B", u"C"};
    ui.onDialog = [&](QDialog& page) {
        EXPECT_EQ(TextOf(page, 1121), QStringLiteral("A\nB\nC"));
        return Press(page, 1);
    };
    EXPECT_TRUE(end->Settings(nullptr));
    EXPECT_EQ(end->earnCars.size(), 3u);
    ui.onDialog = [&](QDialog& page) {
        // The cleared text must give no entries at all, not a single car with an empty name.
        TypeInto(page, 1121, QString());
        return Press(page, 1);
    };
    EXPECT_TRUE(end->Settings(nullptr));
    EXPECT_TRUE(end->earnCars.empty());

    auto* start = Place<zrEditRushStart>("Rush start");
    bool opened = false;
    ui.onDialog = [&](QDialog& page) {
        opened = true;
        return Press(page, 1);
    };
    // False, no page and no message: this kind ignores the settings command in silence, unlike the
    // kinds that answer with the "No settings" box.
    EXPECT_FALSE(start->Settings(nullptr));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// Saves nodes made with the editor's classes and reads the file with the game's classes alone.
TEST_F(NodeKindsTest, TheGameReadsASavedMissionWithTheNodesOnlyTheEditorUsedToWrite) {
    // A root that links without consent, then the three, then a time node read after them.
    EditorNode* root = Place("Reset Trigger", {100, 100});
    int32_t y = 100;
    std::vector<EditorNode*> linked;
    // The Time Trigger comes last on purpose. If the reader took too many or too few bytes for one
    // of the three before it, this node would come out wrong.
    for (const char* entry : {"Near Event", "Create AI Character", "Modify Character", "Time Trigger"}) {
        EditorNode* node = Place(entry, {400, y});
        y += 100;
        ASSERT_EQ(Link(root, node, kNormalLink), GraphSelection::LinkOutcome::kAdded) << entry;
        linked.push_back(node);
    }
    // The last node linked is the Time Trigger. A value other than its default makes it plain that
    // the field was really read.
    static_cast<zrEditTimeTrigger*>(linked.back())->duration = 4.5f;
    WString why;
    ASSERT_TRUE(doc.SaveRoots(u"Scripts\\Three.zrScript", {root->EntityId()}, &why)) << ToUtf8(why);

    // The game's own reader, with the game's classes only.
    NodeClassRegistry::Fill();
    CountingEntityRegistry registry;
    DumpReader reader;
    reader.SetRegistry(&registry);
    NodeClassRegistry::RegisterWith(reader);
    std::vector<int32_t> roots;
    ASSERT_TRUE(reader.Read(u"Scripts\\Three.zrScript", roots, false));
    EXPECT_FALSE(reader.Stopped());
    ASSERT_EQ(roots.size(), 1u);
    // Roots and links are ids, which the registry turns into objects. The registry takes them
    // unsigned, hence the casts.
    auto* reset = dynamic_cast<zrResetTrigger*>(registry.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(reset, nullptr);
    ASSERT_EQ(reset->targets.size(), 4u);
    const char* classes[] = {"zrNearEvent", "zrCreateCharacterAI", "zrModifyCharacter", "zrTimeTrigger"};
    // The links are read in the order in which they were made, so the class names can be compared
    // by position.
    for (size_t i = 0; i < 4; ++i) {
        Entity* e = registry.FindById(static_cast<uint32_t>(reset->targets[i]));
        ASSERT_NE(e, nullptr) << classes[i];
        EXPECT_EQ(ToUtf8(e->GetTypeName()), classes[i]);
    }
    auto* time = dynamic_cast<zrTimeTrigger*>(registry.FindById(static_cast<uint32_t>(reset->targets[3])));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->duration, 4.5f);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// Opens the stored catalogue, checks some of its nodes, and saves it again after each treatment.
// The bytes must match the original file each time: after a plain load, after confirming all pages
// untouched, and after typing into all pages and cancelling them.
TEST_F(NodeKindsTest, TheCatalogueOpensWithEveryKindAndEveryPageConfirmedUntouchedSavesItByteForByte) {
    MissionDocument catalogue;
    ASSERT_TRUE(catalogue.Open(u"Scripts\\EditorCatalogue.zrScript", nullptr));
    // One node of every kind of the table, read with its editor and its lines.
    std::set<std::string> kinds;
    for (EditorNode* node : catalogue.Nodes())
        kinds.insert(ToUtf8(node->GetEntity()->GetTypeName()));
    for (const BoxCase& c : kBoxes)
        EXPECT_EQ(kinds.count(c.editorClass), 1u) << c.editorClass;
    // The Near Event has no row in kBoxes, so it is asked for separately.
    EXPECT_EQ(kinds.count("zrEditNearEvent"), 1u);
    // Gives the first node of the class, or null when there is none.
    auto find = [&](const char* editorClass) -> TriggerEditorNode* {
        for (EditorNode* node : catalogue.Nodes())
            if (ToUtf8(node->GetEntity()->GetTypeName()) == editorClass) return static_cast<TriggerEditorNode*>(node);
        return nullptr;
    };
    ASSERT_NE(find("zrEditCompareTrigger"), nullptr);
    EXPECT_EQ(ToUtf8(find("zrEditCompareTrigger")->Description().Line(0)), "Operation: !=");
    EXPECT_EQ(find("zrEditCompareTrigger")->LinkIds(kAlternateLink).size(), 1u);
    EXPECT_EQ(Lines(*find("zrEditHUDLink")), (std::vector<std::string>{"Map_Car.ZRT", "Arrow", "Inc/Max"}));
    EXPECT_EQ(Lines(*find("zrEditSpawnTraffic")), std::vector<std::string>{"Count = 12"});
    EXPECT_EQ(Lines(*find("zrEditEndGame")), (std::vector<std::string>{"Silent : False", "Success : True"}));

    WString why;
    ASSERT_TRUE(catalogue.SaveMission(u"Scripts\\Same.zrScript", &why)) << ToUtf8(why);
    // Read once and kept as the reference for all three comparisons.
    const std::string built = data.Read("Scripts/EditorCatalogue.zrScript");
    EXPECT_EQ(data.Read("Scripts/Same.zrScript"), built);

    // Every page confirmed untouched, then every page cancelled after typing: the same bytes.
    for (int pass = 0; pass < 2; ++pass) {
        for (EditorNode* node : catalogue.Nodes()) {
            ui.onDialog = [&](QDialog& page) {
                // The second pass fills every text line with "7" and flips every tick box, so a
                // page that wrote to its node before OK would change the file.
                if (pass == 1) {
                    for (QLineEdit* edit : page.findChildren<QLineEdit*>())
                        edit->setText(QStringLiteral("7"));
                    for (QCheckBox* box : page.findChildren<QCheckBox*>())
                        box->setChecked(!box->isChecked());
                }
                return Press(page, pass == 0 ? 1 : 2);
            };
            // The result is not used: it is false for cancelled pages and for kinds without a
            // page, and the file comparison below is the real check.
            node->Settings(nullptr);
        }
        ASSERT_TRUE(catalogue.SaveMission(u"Scripts\\Same.zrScript", &why)) << ToUtf8(why);
        EXPECT_EQ(data.Read("Scripts/Same.zrScript"), built) << "pass " << pass;
    }
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// The type box is a combo box that also takes free text, so what it shows can differ from what is
// stored. These steps check that OK writes the type or the mode only when the author changed it.
TEST_F(NodeKindsTest, ThePedestrianTypeBoxOpensOnTheFirstTypeStartingWithTheNameAndKeepsWhatWasStored) {
    auto* ped = Place<zrEditCreatePed>("Create Pedestrian");
    // The indexes start at -2, since a combo box reports -1 when no entry is chosen. A look that
    // never ran is thus not mistaken for an empty box.
    struct Shown {
        int index = -2;
        QString text;
        int mode = -2;
        int entries = 0;
    } shown;
    auto look = [&](QDialog& page) {
        auto* type = PageControl<QComboBox>(page, 1033);
        auto* mode = PageControl<QComboBox>(page, 1101);
        EXPECT_NE(type, nullptr);
        EXPECT_NE(mode, nullptr);
        // The checks above do not stop the callback, so it leaves here before a missing box would
        // be used.
        if (!type || !mode) return;
        EXPECT_TRUE(type->isEditable());
        shown = {type->currentIndex(), type->currentText(), mode->currentIndex(), type->count()};
    };
    // A new node: no type, "Idle".
    ui.onDialog = [&](QDialog& page) {
        look(page);
        return Press(page, 2);
    };
    ped->Settings(nullptr);
    EXPECT_EQ(shown.index, -1);
    EXPECT_EQ(shown.text, QString());
    EXPECT_EQ(shown.mode, 0);
    // As many entries as there are types, so the list has no extra blank entry for a node without
    // a type.
    EXPECT_EQ(shown.entries, static_cast<int>(EditorPedestrianNames().size()));

    // A stored beginning of a type, in any case, opens on that type; an untouched OK keeps it as stored.
    ped->typeName = u"cIV";
    ped->UpdateDescription();
    ui.onDialog = [&](QDialog& page) {
        look(page);
        return Press(page, 1);
    };
    EXPECT_TRUE(ped->Settings(nullptr));
    EXPECT_EQ(shown.index, 0);
    EXPECT_EQ(shown.text, QStringLiteral("Civilian"));
    // The box showed "Civilian", but the author did not choose it, so the stored "cIV" stays.
    EXPECT_EQ(ped->typeName, u"cIV");
    EXPECT_EQ(ToUtf8(ped->Description().Line(0)), "Type: cIV");

    // A name that no type starts with shows as stored, with no entry chosen.
    ped->typeName = u"Robot";
    // The callback set for the previous step answers this page too: it looks and presses OK.
    EXPECT_TRUE(ped->Settings(nullptr));
    EXPECT_EQ(shown.index, -1);
    EXPECT_EQ(shown.text, QStringLiteral("Robot"));
    EXPECT_EQ(ped->typeName, u"Robot");

    // A typed name that is no entry is stored as typed.
    ui.onDialog = [&](QDialog& page) {
        TypeInto(page, 1033, QStringLiteral("Astronaut"));
        return Press(page, 1);
    };
    EXPECT_TRUE(ped->Settings(nullptr));
    EXPECT_EQ(ped->typeName, u"Astronaut");
    EXPECT_EQ(ToUtf8(ped->Description().Line(0)), "Type: Astronaut");

    // A mode outside the list shows no entry and stays unless one is chosen.
    ped->mode = 14;
    ui.onDialog = [&](QDialog& page) {
        look(page);
        return Press(page, 1);
    };
    EXPECT_TRUE(ped->Settings(nullptr));
    EXPECT_EQ(shown.mode, -1);
    EXPECT_EQ(ped->mode, 14);
}

// The page has one box for a velocity of three components. The two that it cannot edit are named
// in a note beside it and must survive OK.
TEST_F(NodeKindsTest, TheCarVelocityBoxEditsTheForwardSpeedAndKeepsTheOtherComponents) {
    auto* car = Place<zrEditMPCreateCar>("MP Create Car");
    QString text, kept;
    // Starts as true, so the first check for a hidden note passes only if the page was really
    // looked at.
    bool keptShown = true;
    auto look = [&](QDialog& page) {
        text = TextOf(page, 1097);
        auto* label = page.findChild<QLabel*>(QStringLiteral("1097kept"));
        EXPECT_NE(label, nullptr);
        if (!label) return;
        kept = label->text();
        // isHidden asks whether the note itself was hidden. isVisible would also depend on whether
        // the page around it is on the screen.
        keptShown = !label->isHidden();
    };
    // A new node: 0 and no note.
    ui.onDialog = [&](QDialog& page) {
        look(page);
        return Press(page, 2);
    };
    car->Settings(nullptr);
    EXPECT_EQ(text, QStringLiteral("0"));
    EXPECT_FALSE(keptShown);

    // A loaded velocity 3, 4, 5 shows 5 and names the other two; Cancel and an untouched OK keep it.
    car->startVelocity = Vector3(3, 4, 5);
    // Taken after the velocity is set, as the state that Cancel and an untouched OK must both
    // keep.
    const std::vector<uint8_t> loaded = Record(car);
    car->Settings(nullptr);
    EXPECT_EQ(text, QStringLiteral("5"));
    EXPECT_TRUE(keptShown);
    EXPECT_EQ(kept, QStringLiteral("(x 3, y 4 kept)"));
    EXPECT_EQ(car->startVelocity, Vector3(3, 4, 5));
    ui.onDialog = [&](QDialog& page) { return Press(page, 1); };
    EXPECT_TRUE(car->Settings(nullptr));
    EXPECT_EQ(Record(car), loaded);

    // A typed speed changes the third component only.
    ui.onDialog = [&](QDialog& page) {
        TypeInto(page, 1097, QStringLiteral("-7.5"));
        return Press(page, 1);
    };
    EXPECT_TRUE(car->Settings(nullptr));
    // The typed speed replaces the 5 while 3 and 4 stay. A negative speed is accepted.
    EXPECT_EQ(car->startVelocity, Vector3(3, 4, -7.5f));
}

// The two kinds share a title and the defaults checked at the end, but differ in their distances
// and in whether these can be edited.
TEST_F(NodeKindsTest, BothSpawnerPagesAreSpawnTrafficWithTheirOwnDefaults) {
    struct Case {
        const char* entry;
        const char* distances[3];
        bool editable;
    } cases[] = {
        {"Spawn Pedestrians", {"3000", "1000", "3500"}, true},
        {"Spawn Traffic", {"1500", "1000", "2000"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TriggerEditorNode* node = Place(c.entry);
        ui.onDialog = [&](QDialog& page) {
            EXPECT_EQ(page.windowTitle(), QStringLiteral("Spawn Traffic"));
            for (int i = 0; i < 3; ++i) {
                // The three distances have consecutive controls, 1100 to 1102, in the order of the
                // table.
                EXPECT_EQ(TextOf(page, 1100 + i), QString::fromLatin1(c.distances[i]));
                EXPECT_EQ(PageControl<QLineEdit>(page, 1100 + i)->isEnabled(), c.editable);
            }
            EXPECT_EQ(TextOf(page, 1103), QStringLiteral("64"));
            EXPECT_EQ(TextOf(page, 1033), QStringLiteral("0"));
            EXPECT_TRUE(PageControl<QCheckBox>(page, 1034)->isChecked());
            EXPECT_TRUE(PageControl<QCheckBox>(page, 1036)->isChecked());
            return Press(page, 2);
        };
        EXPECT_FALSE(node->Settings(nullptr));
    }
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// The palette's rows, the editor classes' traits and the game's node class table agree as shipped;
// the check Build runs names each kind of slip a new kind can make.
TEST(NodeKindFactsTest, ThePaletteTheEditorClassesAndTheGameTableAgree) {
    EXPECT_EQ(EditorPalette::Disagreements(), std::vector<std::string>());
    // The number of rows is also kept as a constant, so adding or removing a class means changing
    // both.
    EXPECT_EQ(NodeClassRegistry::Entries().size(), static_cast<size_t>(NodeClassRegistry::kEntryCount));
}

// Runs the check on small invented tables, so its messages can be tested without breaking the real
// ones. Each slip spoils one thing in tables that agree.
TEST(NodeKindFactsTest, EachSlipBetweenTheTablesIsNamed) {
    // The factories are null because the check compares names and ids and makes no nodes. Class id
    // 3 is passed below as the root, which needs no editor class and so is not reported.
    const std::vector<NodeClassEntry> game = {{"zrA", 1, nullptr}, {"zrB", 2, nullptr}, {"zrRoot", 3, nullptr}};
    const std::vector<PaletteKindFacts> agreeing = {{6, "A node", "zrEditA", "zrEditA", 1, 1, 1001},
                                                    {7, "B node", "zrEditB", "zrEditB", 2, 2, 1002}};
    // The untouched tables must give no complaint, so whatever appears later comes from the slip.
    ASSERT_EQ(NodeKindDisagreements(agreeing, game, 3), std::vector<std::string>());

    struct Slip {
        const char* what;
        // Edits the copies it is given: the palette's rows first, the game's table second.
        std::function<void(std::vector<PaletteKindFacts>&, std::vector<NodeClassEntry>&)> make;
        std::vector<std::string> lines;
    };
    // One slip can lead to two lines: a row without an editor class also leaves its game class
    // with nothing to read it. Changing just one of a row's two class ids gives a single line,
    // since the game class is still reached through the other. For a shared control, the later
    // entry is reported and the earlier one is named as the holder.
    const Slip slips[] = {
        {"the row names another class", [](auto& p, auto&) { p[1].rowClass = "zrEditC"; },
         {"entry 7 \"B node\" names zrEditC, its editor class is zrEditB"}},
        {"the row has no editor class", [](auto& p, auto&) { p[0].typeName = ""; },
         {"entry 6 \"A node\" has no editor class (its row names zrEditA)",
          "game class zrA has no editor class to read it"}},
        {"the class reads an id the game lacks", [](auto& p, auto&) { p[0].classId = 9; },
         {"entry 6 \"A node\" (zrEditA) reads class id 9, which the game's node class table lacks"}},
        {"the class is made over a game class the game lacks", [](auto& p, auto&) { p[1].gameClassId = 8; },
         {"entry 7 \"B node\" (zrEditB) is made over game class id 8, which the game's node class table lacks"}},
        {"two entries share a control", [](auto& p, auto&) { p[1].controlId = 1001; },
         {"entry 7 \"B node\" has control 1001, as entry 6 has"}},
        {"a game class has no editor", [](auto&, auto& g) { g.push_back({"zrD", 4, nullptr}); },
         {"game class zrD has no editor class to read it"}},
        {"a palette row is missing", [](auto& p, auto&) { p.pop_back(); },
         {"game class zrB has no editor class to read it"}},
    };
    for (const Slip& slip : slips) {
        SCOPED_TRACE(slip.what);
        // New copies for each slip, so that one slip does not carry over into the next.
        std::vector<PaletteKindFacts> palette = agreeing;
        std::vector<NodeClassEntry> table = game;
        slip.make(palette, table);
        // Compares the whole list, so a missing line, an extra one or a different order fails.
        EXPECT_EQ(NodeKindDisagreements(palette, table, 3), slip.lines);
    }
}

}  // namespace
}  // namespace zr::test
