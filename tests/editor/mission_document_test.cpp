// The mission document: reading and writing mission files (the demo missions byte for byte), new
// missions, paths and the test run's file, what is refused without a root or after a partial read,
// and the edits of a selection: clicks, rubber bands, links, deleting, copying and pasting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_paths.h"
#include "core/objects/dump.h"
#include "editor/graph/graph_clipboard.h"
#include "editor/graph/graph_selection.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/mission_root_editor.h"
#include "editor/nodes/plain_editors.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/camera_node.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

class MissionDocumentTest : public ::testing::Test {
protected:
    MissionDocumentTest() {
        SetUpEditorNodeClasses();
        EditorPalette::Build();
        GraphClipboard::Instance().Clear();
    }
    ~MissionDocumentTest() override { GraphClipboard::Instance().Clear(); }

    // A node of the palette entry placed as the view places it.
    EditorNode* Place(MissionDocument& doc, int32_t entry, GraphPoint at) {
        EditorNode* node = EditorPalette::Entry(entry).factory->CreateWithContext(nullptr);
        const GraphSize size = node->GetSize();
        node->SetRect({at.x, at.y, at.x + size.width, at.y + size.height});
        doc.AddNode(node);
        return node;
    }
    static std::vector<WString> Titles(const MissionDocument& doc) {
        std::vector<WString> titles;
        for (EditorNode* n : doc.Nodes())
            titles.push_back(n->BoxTitle());
        return titles;
    }
    EditorNode* NodeTitled(const MissionDocument& doc, WStringView title, int nth = 0) {
        for (EditorNode* n : doc.Nodes())
            if (n->BoxTitle() == title && nth-- == 0) return n;
        return nullptr;
    }

    DemoDataFolder data;
    ScriptedEditorUi ui;
};

TEST_F(MissionDocumentTest, EveryDemoMissionInEveryFolderOpensAndSavesAsItsDataFile) {
    // The top folder's missions, the multiplayer tracks' and the demo races' laps.
    EXPECT_GE(ExpectEveryDemoMissionSavesBackAsItWasRead(data, nullptr), 20u);
    for (const std::string& name : DemoMissionFiles(data)) {
        if (name.rfind("Scripts/", 0) != 0) continue;
        SCOPED_TRACE(name);
        WString path = FromUtf8(name);
        std::replace(path.begin(), path.end(), u'/', u'\\');
        MissionDocument doc;
        ASSERT_TRUE(doc.Open(path, nullptr));
        ASSERT_NE(doc.Root(), nullptr);
        // A mission's root is its start node; a file that a script link reads in may begin with
        // any node (ShowcaseExtra's root is a text note).
        if (dynamic_cast<zrStartTrigger*>(doc.Root()->GetEntity()))
            EXPECT_EQ(doc.Root()->Role(), kRootRole);
        else
            EXPECT_EQ(name, "Scripts/ShowcaseExtra.zrScript");
    }
}

// A camera's record names world objects by id; the document's registry holds none of them.
TEST_F(MissionDocumentTest, ACamerasVisibilityRecordSavesBackAsItWasReadWithoutItsWorld) {
    CountingEntityRegistry world;
    auto* seen = new zrTimeTrigger;
    auto* alsoSeen = new zrTimeTrigger;
    ASSERT_TRUE(world.AddToScene(seen, 70001));
    ASSERT_TRUE(world.AddToScene(alsoSeen, 70002));
    MissionDocument doc;
    doc.NewMission(nullptr);
    EditorNode* node = Place(doc, EntryNamed("Create Camera"), {300, 100});
    doc.Root()->AddLink(*node, kNormalLink);
    auto* camera = dynamic_cast<zrCreateCamera*>(node->GetEntity());
    ASSERT_NE(camera, nullptr);
    VisRefData direct;
    direct.refId = 0;
    direct.objects = {seen, nullptr, alsoSeen};
    VisRefData reflection;
    reflection.refId = 70002;
    reflection.objects = {alsoSeen};
    camera->visibility.entries = {direct, reflection};
    camera->visibility.trafficNodes = {3, 9};
    camera->visibilityCount = 69990;
    WString why;
    ASSERT_TRUE(doc.SaveMission(u"Scripts\\Seen.zrScript", &why)) << ToUtf8(why);
    const std::string computed = data.Read("Scripts/Seen.zrScript");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MissionDocument opened;
        ASSERT_TRUE(opened.Open(round == 0 ? u"Scripts\\Seen.zrScript" : u"Scripts\\Again.zrScript", nullptr));
        ASSERT_TRUE(opened.SaveMission(u"Scripts\\Again.zrScript", &why));
        EXPECT_EQ(data.Read("Scripts/Again.zrScript"), computed);
    }
}

TEST_F(MissionDocumentTest, ANodeOfAnUnknownClassIsDroppedAndNamedAndEveryNodeReadStays) {
    data.Dir().Write("Scripts/Odd.zrScript", WithAnUnknownNode(data.Read("Scripts/DriveDemo.zrScript")));
    MissionDocument doc;
    EXPECT_FALSE(doc.Open(u"Scripts\\Odd.zrScript", nullptr));
    EXPECT_TRUE(doc.ReadInPart());
    // The root and the nodes before the unknown one (in reading order) are there, whole.
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Root()->BoxTitle(), u"Mission");
    EXPECT_EQ(Titles(doc), (std::vector<WString>{u"Mission", u"Create Car", u"Create Human Driver", u"Create Car",
                                                 u"Create Car", u"Create Car", u"Create AI Driver",
                                                 u"Spawn Traffic"}));
    EXPECT_EQ(doc.Nodes()[1]->GetRect(), (GraphRect{200, 20, 350, 60}));
    const std::string problem = ToUtf8(doc.ReadProblem());
    EXPECT_NE(problem.find("class id " + std::to_string(kUnknownClassId)), std::string::npos) << problem;
    EXPECT_NE(problem.find("\"Mission\""), std::string::npos) << problem;
    // The root's links up to the dropped node are kept; the dropped one reads as no link.
    const std::vector<int32_t> links = doc.Root()->LinkIds(kNormalLink);
    ASSERT_GE(links.size(), 7u);
    EXPECT_EQ(links[0], doc.Nodes()[1]->EntityId());
    EXPECT_EQ(links[6], 0);
    // A node placed now is saved with the rest, under a new name.
    EXPECT_FALSE(doc.CanSaveInPlace());
    EditorNode* added = Place(doc, 8, {600, 600});
    doc.Root()->AddLink(*added, kNormalLink);
    WString why;
    ASSERT_TRUE(doc.SaveAs(u"Scripts\\Rescued.zrScript", &why)) << ToUtf8(why);
    MissionDocument rescued;
    ASSERT_TRUE(rescued.Open(u"Scripts\\Rescued.zrScript", nullptr));
    EXPECT_EQ(rescued.Nodes().size(), doc.Nodes().size());
    EXPECT_EQ(rescued.Nodes().back()->BoxTitle(), u"Time Trigger");
}

// Every node class of the demo missions copies its settings: a copy saves as its source does.
TEST_F(MissionDocumentTest, ACopyOfAnyDemoNodeSavesAsItsSource) {
    for (const char* name : {"CarDemo", "DriveDemo", "RaceDemo", "Menu", "Showcase", "ShowcaseExtra", "AirDemo",
                             "BoatDemo", "VolumeDemo"}) {
        SCOPED_TRACE(name);
        MissionDocument doc;
        ASSERT_TRUE(doc.Open(u"Scripts\\" + FromUtf8(name) + u".zrScript", nullptr));
        const std::vector<EditorNode*> originals = doc.Nodes();
        for (EditorNode* node : originals) {
            EditorNode* copy = node->Clone();
            ASSERT_NE(copy, nullptr) << ToUtf8(node->BoxTitle());
            EXPECT_EQ(copy->BoxTitle(), node->BoxTitle());
            doc.AddNode(copy);
            // The node's own record (its links as references to nothing written).
            auto record = [](EditorNode* n) {
                CountingEntityRegistry nothing;
                DumpWriter w;
                w.SetRegistry(&nothing);
                w.SetVersion(kMissionDumpVersion);
                n->GetEntity()->HandleMessage(msg::zrSerializeSave.Hash(), &w, static_cast<int32_t>(sizeof w), 0);
                return w.Bytes();
            };
            const std::vector<uint8_t> a = record(node), b = record(copy);
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << ToUtf8(node->GetEntity()->GetTypeName());
        }
    }
}

TEST_F(MissionDocumentTest, OpeningGivesNewIdsInReadingOrderAndKeepsBoxesAndLinks) {
    MissionDocument doc;
    ASSERT_TRUE(doc.Open(u"Scripts\\DriveDemo.zrScript", nullptr));
    const std::vector<WString> expected = {
        u"Mission",           u"Create Car",   u"Create Human Driver", u"Create Car", u"Create Car",
        u"Create Car",        u"Create AI Driver", u"Spawn Traffic",   u"Time Trigger", u"Building Trigger",
        u"Dummy Trigger",
        u"Count Trigger",     u"Create Text Message", u"Cutscene Bars", u"Create Sound", u"Time Trigger",
        u"Reset Trigger",     u"Play Music"};
    EXPECT_EQ(Titles(doc), expected);
    int32_t previous = 0;
    for (EditorNode* node : doc.Nodes()) {
        EXPECT_GT(node->EntityId(), previous);
        previous = node->EntityId();
        EXPECT_EQ(node->Document(), &doc);
    }
    EXPECT_EQ(doc.Root(), doc.Nodes().front());
    EditorNode* humanCar = doc.Nodes()[1];
    EXPECT_EQ(humanCar->GetRect(), (GraphRect{200, 20, 350, 60}));
    EXPECT_EQ(humanCar->GetEntity()->GetTypeName(), u"zrEditCreateCarTrigger");
    EXPECT_EQ(doc.Root()->LinkIds(kNormalLink).size(), 8u);
    EXPECT_EQ(doc.Root()->LinkIds(kNormalLink)[0], humanCar->EntityId());
    EXPECT_EQ(doc.Path(), u"Scripts\\DriveDemo.zrScript");
    EXPECT_EQ(doc.Title(), u"DriveDemo.zrScript");
    EXPECT_EQ(MissionEditorRegistry(), &doc.Registry());
}

TEST_F(MissionDocumentTest, ANewMissionHasItsRootAndANodeNoLinkReachesIsNotSaved) {
    MissionDocument doc;
    doc.NewMission(nullptr);
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Root()->GetRect(), (GraphRect{100, 100, 220, 160}));
    EXPECT_EQ(static_cast<zrEditMission*>(doc.Root())->worldFile, u"Maps\\World.ZRW");
    EXPECT_EQ(doc.Title().substr(0, 7), u"Mission");
    EditorNode* linked = Place(doc, 8, {300, 100});
    EditorNode* unlinked = Place(doc, 7, {300, 200});  // never linked
    EXPECT_EQ(doc.NodesNotSaved(), (std::vector<EditorNode*>{linked, unlinked}));
    doc.Root()->AddLink(*linked, kNormalLink);
    // What a save leaves out is known before it is made.
    EXPECT_EQ(doc.NodesNotSaved(), std::vector<EditorNode*>{unlinked});
    WString why;
    ASSERT_TRUE(doc.SaveMission(u"Scripts\\Two.zrScript", &why));
    MissionDocument reopened;
    ASSERT_TRUE(reopened.Open(u"Scripts\\Two.zrScript", nullptr));
    EXPECT_EQ(Titles(reopened), (std::vector<WString>{u"Mission", u"Time Trigger"}));
    EXPECT_EQ(reopened.Nodes()[1]->GetRect(), linked->GetRect());
    // The file records the game's classes.
    const std::string bytes = data.Read("Scripts/Two.zrScript");
    auto has = [&](int32_t id) {
        const char* p = reinterpret_cast<const char*>(&id);
        return bytes.find(std::string(p, 4)) != std::string::npos;
    };
    EXPECT_TRUE(has(zrTimeTrigger::ClassTypeId().Hash()));
    EXPECT_TRUE(has(zrStartTrigger::ClassTypeId().Hash()));
    EXPECT_FALSE(has(IdentifierHash("zrEditTimeTrigger")));
    EXPECT_FALSE(has(zrDummyTrigger::ClassTypeId().Hash()));
}

// The recovery file keeps the whole graph: the nodes no link reaches follow the mission's root as
// roots of their own, and come back when it is read; what it holds is current until the next change,
// and it goes when dropped.
TEST_F(MissionDocumentTest, TheRecoveryFileKeepsTheNodesNoLinkReaches) {
    data.Dir().Write("Scripts/Kept.zrScript", data.Read("Scripts/DriveDemo.zrScript"));
    MissionDocument doc;
    ASSERT_TRUE(doc.Open(u"Scripts\\Kept.zrScript", nullptr));
    const size_t read = doc.Nodes().size();
    EditorNode* dummy = Place(doc, 7, {600, 300});
    EditorNode* time = Place(doc, 8, {600, 400});
    dummy->AddLink(*time, kNormalLink);
    doc.SetModified(true);
    EXPECT_FALSE(doc.RecoveryIsCurrent());
    EXPECT_TRUE(doc.RecoveryFile().empty());
    WString where, why;
    ASSERT_TRUE(doc.WriteRecovery(&where, &why)) << ToUtf8(why);
    EXPECT_EQ(where, u"Scripts\\Kept.zrScript.recovery");
    EXPECT_EQ(doc.RecoveryFile(), where);
    EXPECT_TRUE(doc.RecoveryIsCurrent());
    MissionDocument recovered;
    ASSERT_TRUE(recovered.OpenRecovery(u"Scripts\\Kept.zrScript", where, nullptr));
    EXPECT_EQ(recovered.Path(), u"Scripts\\Kept.zrScript");
    EXPECT_TRUE(recovered.IsModified());
    EXPECT_EQ(recovered.Root(), recovered.Nodes().front());
    ASSERT_EQ(recovered.Nodes().size(), read + 2);
    EditorNode* dummyAgain = nullptr;
    for (EditorNode* n : recovered.Nodes())
        if (n->GetRect() == dummy->GetRect()) dummyAgain = n;
    ASSERT_NE(dummyAgain, nullptr);
    EXPECT_EQ(dummyAgain->BoxTitle(), u"Dummy Trigger");
    // Its link too.
    ASSERT_EQ(dummyAgain->LinkIds(kNormalLink).size(), 1u);
    EditorNode* timeAgain = FindEditorNode(&recovered.Registry(), dummyAgain->LinkIds(kNormalLink)[0]);
    ASSERT_NE(timeAgain, nullptr);
    EXPECT_EQ(timeAgain->GetRect(), time->GetRect());
    // Read, the recovery is current; the next change is not in it, and the next write goes to it.
    EXPECT_TRUE(recovered.RecoveryIsCurrent());
    recovered.SetModified(true);
    EXPECT_FALSE(recovered.RecoveryIsCurrent());
    ASSERT_TRUE(recovered.WriteRecovery(&where, &why));
    EXPECT_EQ(where, u"Scripts\\Kept.zrScript.recovery");
    // The game's file as it was; the recovery goes when dropped.
    EXPECT_EQ(data.Read("Scripts/Kept.zrScript"), data.Read("Scripts/DriveDemo.zrScript"));
    recovered.DropRecovery();
    EXPECT_TRUE(recovered.RecoveryFile().empty());
    EXPECT_TRUE(data.Read("Scripts/Kept.zrScript.recovery").empty());
    EXPECT_FALSE(std::filesystem::exists(data.Dir().File("Scripts/Kept.zrScript.recovery")));
}

TEST_F(MissionDocumentTest, SpotLightsReadFromAFileKeepTheirClassAndTheOldEntrysName) {
    // CarDemo names the creation node's own class: it saves back under it.
    MissionDocument demo;
    ASSERT_TRUE(demo.Open(u"Scripts\\CarDemo.zrScript", nullptr));
    EditorNode* creation = nullptr;
    for (EditorNode* n : demo.Nodes())
        if (n->GetEntity()->GetTypeName() == u"zrEditSpotLight") creation = n;
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->GetEntity()->GetTypeId(), zrCreateSpotLight::ClassTypeId().Hash());
    EXPECT_EQ(creation->BoxTitle(), u"Spotlight");

    // Placed with the tool: "Spotlight", stored under zrSpotLight; read back it is still "Spotlight",
    // made by the tool's own factory (not the button-less entry of the same class).
    MissionDocument doc;
    doc.NewMission(nullptr);
    EditorNode* placed = Place(doc, 71, {300, 100});
    EXPECT_EQ(placed->BoxTitle(), u"Spotlight");
    EXPECT_EQ(placed->GetEntity()->GetTypeId(), IdentifierHash("zrSpotLight"));
    doc.Root()->AddLink(*placed, kNormalLink);
    std::unique_ptr<EditorNode> copy(placed->Clone());
    EXPECT_EQ(copy->BoxTitle(), u"Spotlight");
    EXPECT_EQ(copy->Factory(), EditorPalette::Entry(71).factory);
    WString why;
    ASSERT_TRUE(doc.SaveMission(u"Scripts\\Light.zrScript", &why));
    MissionDocument reopened;
    ASSERT_TRUE(reopened.Open(u"Scripts\\Light.zrScript", nullptr));
    ASSERT_EQ(reopened.Nodes().size(), 2u);
    EditorNode* read = reopened.Nodes()[1];
    EXPECT_EQ(read->BoxTitle(), u"Spotlight");
    EXPECT_EQ(read->Factory(), EditorPalette::Entry(71).factory);
    std::unique_ptr<EditorNode> readCopy(read->Clone());
    EXPECT_EQ(readCopy->BoxTitle(), u"Spotlight");
}

TEST_F(MissionDocumentTest, WithoutARootNothingIsSavedOrRun) {
    MissionDocument doc;
    EXPECT_FALSE(doc.Open(u"Autoexec.cfg", nullptr));
    EXPECT_EQ(doc.Root(), nullptr);
    EXPECT_FALSE(doc.CanSaveInPlace());
    WString why;
    EXPECT_FALSE(doc.SaveMission(u"Scripts\\Out.zrScript", &why));
    EXPECT_NE(ToUtf8(why).find("no root"), std::string::npos) << ToUtf8(why);
    EXPECT_FALSE(data.Dir().Read("Scripts/Out.zrScript").size());
    EXPECT_FALSE(doc.RunMission(&why));
}

TEST_F(MissionDocumentTest, AFileReadInPartIsNeverSavedOverItsOriginal) {
    const std::string whole = data.Read("Scripts/DriveDemo.zrScript");
    const std::string half = whole.substr(0, whole.size() / 2);
    data.Dir().Write("Scripts/Cut.zrScript", half);
    MissionDocument doc;
    EXPECT_FALSE(doc.Open(u"Scripts\\Cut.zrScript", nullptr));
    EXPECT_TRUE(doc.ReadInPart());
    EXPECT_FALSE(doc.CanSaveInPlace());
    // What the first half holds: the root and its first nodes; the node the cut falls in is named.
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_GT(doc.Nodes().size(), 3u);
    EXPECT_LT(doc.Nodes().size(), 18u);
    EXPECT_NE(ToUtf8(doc.ReadProblem()).find("The file ends inside the node"), std::string::npos)
        << ToUtf8(doc.ReadProblem());
    // Save As to another file is allowed and makes the document whole again; the original stays.
    WString why;
    ASSERT_TRUE(doc.SaveAs(u"Scripts\\Rescued.zrScript", &why)) << ToUtf8(why);
    EXPECT_TRUE(doc.CanSaveInPlace());
    EXPECT_FALSE(doc.ReadInPart());
    EXPECT_EQ(doc.Path(), u"Scripts\\Rescued.zrScript");
    EXPECT_EQ(data.Read("Scripts/Cut.zrScript"), half);
    MissionDocument rescued;
    EXPECT_TRUE(rescued.Open(u"Scripts\\Rescued.zrScript", nullptr));
    EXPECT_EQ(rescued.Nodes().size(), doc.Nodes().size());
}

TEST_F(MissionDocumentTest, AFailedSaveSaysWhyAndLeavesTheOldFile) {
    const std::string old = data.Read("Scripts/DriveDemo.zrScript");
    MissionDocument doc;
    ASSERT_TRUE(doc.Open(u"Scripts\\DriveDemo.zrScript", nullptr));
    doc.Root()->SetRect({0, 0, 500, 500});  // so that a save that went through would show
    doc.SetModified(true);
    // The file being written beside the old one cannot be made: a folder is in its place.
    data.Dir().Write("Scripts/DriveDemo.zrScript.tmp/in the way", "");
    WString why;
    EXPECT_FALSE(doc.SaveMission(u"Scripts\\DriveDemo.zrScript", &why));
    EXPECT_NE(ToUtf8(why).find("could not be written"), std::string::npos) << ToUtf8(why);
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), old);
    why.clear();
    EXPECT_FALSE(doc.SaveAs(u"Scripts\\DriveDemo.zrScript", &why));
    EXPECT_NE(ToUtf8(why).find("could not be written"), std::string::npos) << ToUtf8(why);
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), old);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.Path(), u"Scripts\\DriveDemo.zrScript");
    // A folder on the way to a new file is a file: nothing is made there either.
    EXPECT_FALSE(doc.SaveAs(u"Autoexec.cfg\\Mission.zrScript", &why));
    EXPECT_EQ(doc.Path(), u"Scripts\\DriveDemo.zrScript");
}

TEST_F(MissionDocumentTest, BoxesFarOutsideTheGraphAreBroughtToItsEdgeWhenRead) {
    struct Case {
        GraphRect saved, read;
    };
    const int32_t edge = kGraphCoordinateLimit;
    const Case cases[] = {
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {-edge, -edge, edge, edge}},
        {{2000000000, 5, 2000000100, 45}, {edge, 5, edge, 45}},
        {{-300, -40, -150, 0}, {-300, -40, -150, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>{c.saved.left, c.saved.top, c.saved.right, c.saved.bottom}));
        MissionDocument doc;
        doc.NewMission(nullptr);
        EditorNode* node = Place(doc, 8, {0, 0});
        node->SetRect(c.saved);
        doc.Root()->AddLink(*node, kNormalLink);
        WString why;
        ASSERT_TRUE(doc.SaveMission(u"Scripts\\Far.zrScript", &why));
        MissionDocument opened;
        ASSERT_TRUE(opened.Open(u"Scripts\\Far.zrScript", nullptr));
        ASSERT_EQ(opened.Nodes().size(), 2u);
        EditorNode* read = opened.Nodes()[1];
        EXPECT_EQ(read->GetRect(), c.read);
        // Sizes, centres, grips and drags of what was read stay within the graph.
        const GraphRect r = read->GetRect();
        EXPECT_GE(r.Width(), 0);
        EXPECT_EQ(read->GetCenter().x, static_cast<int32_t>((static_cast<int64_t>(r.left) + r.right) / 2));
        read->SetSelected(true);
        EXPECT_EQ(read->GetGripRect(3).right, r.right + 6);
        read->MoveOrResize({r.left + 1, r.top + 1}, {r.left + 1 + edge, r.top + 1 + edge});
        EXPECT_LE(read->GetRect().right, edge);
        EXPECT_LE(read->GetRect().bottom, edge);
        EXPECT_GE(read->GetRect().left, -edge);
    }
}

TEST_F(MissionDocumentTest, PathsAndTheTestRunsFile) {
    EXPECT_EQ(TempMissionPath(u""), u"Temp.zrScript");
    EXPECT_EQ(TempMissionPath(u"Scripts\\Race.zrScript"), u"Scripts\\Temp.zrScript");
    EXPECT_EQ(TempMissionPath(u"/home/me/Race.zrScript"), u"/home/me/Temp.zrScript");
    EXPECT_EQ(TempMissionPath(u"Race.zrScript"), u"Temp.zrScript");
    EXPECT_EQ(MissionPathOf(u"Scripts/My.zrScript"), u"Scripts\\My.zrScript");
    EXPECT_EQ(MissionPathOf(FromUtf8(CurrentFolder() + "/Scripts/My.zrScript")), u"Scripts\\My.zrScript");
    EXPECT_EQ(MissionPathOf(u"/elsewhere/My.zrScript"), u"/elsewhere/My.zrScript");
    // Save As of "Scripts\\X" typed while the dialog shows the Scripts folder (or any other).
    EXPECT_EQ(MissionPathOf(FromUtf8(CurrentFolder() + "/Scripts/Scripts\\X.zrScript")),
              u"Scripts\\X.zrScript");
    EXPECT_EQ(MissionPathOf(u"/elsewhere/Scripts\\X.zrScript"), u"Scripts\\X.zrScript");
    // A typed path that would leave the data folder stays a path on disk.
    EXPECT_EQ(MissionPathOf(u"/elsewhere/..\\X.zrScript"), u"/elsewhere/..\\X.zrScript");
    EXPECT_EQ(MissionFileTitle(u"Scripts\\My.zrScript"), u"My.zrScript");
    // A document on disk elsewhere opens from there and keeps its disk path.
    TempDir elsewhere;
    std::filesystem::copy_file(data.Dir().File("Scripts/DriveDemo.zrScript"), elsewhere.File("Far.zrScript"));
    MissionDocument doc;
    ASSERT_TRUE(doc.Open(FromUtf8(elsewhere.File("Far.zrScript")), nullptr));
    EXPECT_EQ(doc.Path(), FromUtf8(elsewhere.File("Far.zrScript")));
    EXPECT_EQ(doc.Nodes().size(), 18u);
    // Without a game nothing runs.
    WString why;
    EXPECT_FALSE(doc.RunMission(&why));
    EXPECT_NE(ToUtf8(why).find("No game"), std::string::npos);
}

// ---- the selection's edits ------------------------------------------------------------------------

class GraphSelectionTest : public MissionDocumentTest {
protected:
    GraphSelectionTest() {
        doc.NewMission(nullptr);
        root = doc.Root();
        a = Place(doc, 51, {300, 100});  // Load Sky (150 x 37)
        b = Place(doc, 17, {300, 300});  // Create Car (one line too)
        c = Place(doc, 9, {600, 300});   // Count Trigger
    }
    MissionDocument doc;
    GraphSelection selection{&doc};
    EditorNode* root = nullptr;
    EditorNode* a = nullptr;
    EditorNode* b = nullptr;
    EditorNode* c = nullptr;
};

TEST_F(GraphSelectionTest, ClicksSelectBoxesAndLinksAndPublishTheSelection) {
    EXPECT_TRUE(selection.ClickSelect({310, 105}, true));
    EXPECT_EQ(selection.Nodes(), std::vector<EditorNode*>{a});
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(PublishedMissionEditorSelection().ids, std::vector<int32_t>{a->EntityId()});
    EXPECT_EQ(PublishedMissionEditorSelection().registry, &doc.Registry());
    // With Control another box joins; without it, a press on a selected box keeps the selection.
    selection.ClickSelect({310, 305}, false);
    EXPECT_EQ(selection.Nodes(), (std::vector<EditorNode*>{a, b}));
    selection.ClickSelect({310, 105}, true);
    EXPECT_EQ(selection.Nodes(), (std::vector<EditorNode*>{a, b}));
    EXPECT_EQ(PublishedMissionEditorSelection().ids, (std::vector<int32_t>{a->EntityId(), b->EntityId()}));
    // A click on a link selects only the link, also with Control.
    a->AddLink(*b, kNormalLink);  // from (375, 110) to (375, 310)
    EXPECT_TRUE(selection.ClickSelect({375, 200}, false));
    EXPECT_TRUE(selection.Nodes().empty());
    EXPECT_FALSE(a->IsSelected());
    ASSERT_EQ(selection.Links().size(), 1u);
    EXPECT_EQ(selection.Links()[0], (SelectedLink{a->EntityId(), b->EntityId(), kNormalLink}));
    // A click on nothing clears everything.
    EXPECT_FALSE(selection.ClickSelect({1000, 1000}, false));
    EXPECT_TRUE(selection.Links().empty());
}

TEST_F(GraphSelectionTest, ARubberBandSelectsTheBoxesWhollyInsideIt) {
    selection.Select(c, true);
    selection.RubberBandSelect({290, 90}, {460, 345}, false);  // a and b inside, c outside
    EXPECT_EQ(selection.Nodes(), (std::vector<EditorNode*>{c, a, b}));
    selection.RubberBandSelect({460, 345}, {290, 120}, true);  // only b wholly inside
    EXPECT_EQ(selection.Nodes(), std::vector<EditorNode*>{b});
}

TEST_F(GraphSelectionTest, LinksAreMadeOnceAndRefusalsBeep) {
    // Linking needs exactly one selected source.
    EXPECT_EQ(selection.LinkSelectedTo({310, 305}, kNormalLink), GraphSelection::LinkOutcome::kNothing);
    selection.Select(a, true);
    selection.Select(b, false);
    EXPECT_EQ(selection.LinkSelectedTo({610, 305}, kNormalLink), GraphSelection::LinkOutcome::kNothing);
    // To itself: nothing.
    auto only = [&](EditorNode* node) {
        selection.ClearAll();
        selection.Select(node, true);
    };
    only(a);
    EXPECT_EQ(selection.LinkSelectedTo({310, 105}, kNormalLink), GraphSelection::LinkOutcome::kNothing);
    // A kind the source lacks: refused with a beep, saying which kinds it makes.
    only(a);
    WString why;
    EXPECT_EQ(selection.LinkSelectedTo({310, 305}, kAlternateLink, &why), GraphSelection::LinkOutcome::kRefused);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_NE(ToUtf8(why).find("makes no alternate links, only normal links"), std::string::npos) << ToUtf8(why);
    ui.beeps = 0;
    // Made once, the second time without a beep.
    only(a);
    EXPECT_EQ(selection.LinkSelectedTo({310, 305}, kNormalLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(selection.Nodes(), std::vector<EditorNode*>{b});  // the target is the selection now
    only(a);
    EXPECT_EQ(selection.LinkSelectedTo({310, 305}, kNormalLink), GraphSelection::LinkOutcome::kLinkedAlready);
    EXPECT_EQ(a->LinkIds(kNormalLink), std::vector<int32_t>{b->EntityId()});
    // The mission node links only to ordinary nodes: a second root refuses with a beep, a root's
    // copy (role 0) is linked.
    auto* otherRoot = new zrEditMission;
    otherRoot->SetRect({900, 100, 1020, 160});
    doc.AddNode(otherRoot);
    only(root);
    EXPECT_EQ(selection.LinkSelectedTo({910, 110}, kNormalLink), GraphSelection::LinkOutcome::kRefused);
    EXPECT_EQ(ui.beeps, 1);
    EditorNode* rootCopy = root->Clone();
    ASSERT_NE(rootCopy, nullptr);
    rootCopy->SetRect({900, 400, 1020, 460});
    doc.AddNode(rootCopy);
    only(root);
    EXPECT_EQ(selection.LinkSelectedTo({910, 410}, kNormalLink), GraphSelection::LinkOutcome::kAdded);
}

TEST_F(GraphSelectionTest, DeletingASelectionWithTheMissionNodeKeepsOnlyTheRoot) {
    root->AddLink(*a, kNormalLink);
    a->AddLink(*b, kNormalLink);
    selection.Select(root, true);
    selection.Select(a, false);
    selection.Select(b, false);
    EXPECT_TRUE(selection.DeleteKey());
    EXPECT_EQ(doc.Nodes(), (std::vector<EditorNode*>{root, c}));
    EXPECT_TRUE(selection.Nodes().empty());
    EXPECT_FALSE(root->IsSelected());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, u"Root mission node cannot be deleted");
    EXPECT_EQ(ui.messages[0].caption, u"Error: There must always be a mission node");
    // The root's link to the deleted node stays in its list, drawn as nothing and saved as an empty
    // reference.
    EXPECT_EQ(root->LinkIds(kNormalLink).size(), 1u);
    WString why;
    ASSERT_TRUE(doc.SaveMission(u"Scripts\\Kept.zrScript", &why));
    MissionDocument reopened;
    ASSERT_TRUE(reopened.Open(u"Scripts\\Kept.zrScript", nullptr));
    EXPECT_EQ(reopened.Nodes().size(), 1u);
}

TEST_F(GraphSelectionTest, SelectedLinksAreRemovedFromTheirSource) {
    a->AddLink(*b, kNormalLink);
    a->AddLink(*c, kNormalLink);
    ASSERT_TRUE(selection.SelectLinkAt({375, 200}, true));
    EXPECT_TRUE(selection.DeleteKey());
    EXPECT_EQ(a->LinkIds(kNormalLink), std::vector<int32_t>{c->EntityId()});
    EXPECT_EQ(doc.Nodes().size(), 4u);
}

TEST_F(GraphSelectionTest, ANodeDeletedInOneViewLeavesEveryOtherViewsSelection) {
    GraphSelection other(&doc);
    other.Select(a, true);
    other.Select(b, false);
    selection.Select(a, true);
    EXPECT_TRUE(selection.DeleteSelected());
    EXPECT_EQ(other.Nodes(), std::vector<EditorNode*>{b});
    // The other view can go on deleting safely.
    EXPECT_TRUE(other.DeleteSelected());
    EXPECT_EQ(doc.Nodes(), (std::vector<EditorNode*>{root, c}));
}

TEST_F(GraphSelectionTest, APasteLinksTheCopiesAmongThemselvesAndPastesOnce) {
    root->AddLink(*a, kNormalLink);
    a->AddLink(*b, kNormalLink);
    a->AddLink(*c, kNormalLink);  // c is not copied
    selection.Select(a, true);
    selection.Select(b, false);
    GraphClipboard::Instance().Copy(selection);
    ASSERT_EQ(GraphClipboard::Instance().Count(), 2u);
    ASSERT_TRUE(GraphClipboard::Instance().Paste(selection));
    ASSERT_EQ(doc.Nodes().size(), 6u);
    EditorNode* a2 = doc.Nodes()[4];
    EditorNode* b2 = doc.Nodes()[5];
    EXPECT_EQ(selection.Nodes(), (std::vector<EditorNode*>{a2, b2}));
    EXPECT_EQ(a2->GetRect(), a->GetRect());
    EXPECT_NE(a2->EntityId(), a->EntityId());
    // The copy of a links to the copy of b, and still to c (outside the copied set).
    EXPECT_EQ(a2->LinkIds(kNormalLink), (std::vector<int32_t>{b2->EntityId(), c->EntityId()}));
    EXPECT_EQ(a->LinkIds(kNormalLink), (std::vector<int32_t>{b->EntityId(), c->EntityId()}));
    // A second paste of the same copy does nothing.
    EXPECT_FALSE(GraphClipboard::Instance().Paste(selection));
    EXPECT_EQ(doc.Nodes().size(), 6u);
}

TEST_F(GraphSelectionTest, PastedIntoAnotherDocumentLinksToOutsideNodesGo) {
    a->AddLink(*b, kNormalLink);
    a->AddLink(*c, kNormalLink);
    selection.Select(a, true);
    selection.Select(b, false);
    GraphClipboard::Instance().Copy(selection);
    MissionDocument other;
    other.NewMission(nullptr);
    GraphSelection otherSelection(&other);
    ASSERT_TRUE(GraphClipboard::Instance().Paste(otherSelection));
    ASSERT_EQ(other.Nodes().size(), 3u);
    EXPECT_EQ(other.Nodes()[1]->LinkIds(kNormalLink), std::vector<int32_t>{other.Nodes()[2]->EntityId()});
}

}  // namespace
}  // namespace zr::test
