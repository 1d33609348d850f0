// The editor classes of the scene kinds (sky, vehicles, characters and their AI, checkpoint, finish,
// script link, camera, post effect, building trigger) and the light kinds' live pages: boxes, links, placements,
// modal pages (set and OK, Cancel and an untouched OK change no byte) and the live pages' rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/pedestrians/pedestrian.h"
#include "core/base/file_system.h"
#include "core/math/matrix.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "editor/graph/graph_selection.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/light_pages.h"
#include "editor/nodes/plain_editors.h"
#include "editor/nodes/scene_kinds.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "tests/editor/editor_fixtures.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr::test {
namespace {

class SceneKindsTest : public ::testing::Test {
protected:
    SceneKindsTest() {
        EnsureOffscreenQt();
        SetUpEditorNodeClasses();
        ProvideEntityNodes();
        EditorPalette::Build();
        doc.NewMission(nullptr);
        selection.SetDocument(&doc);
    }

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
    GraphSelection::LinkOutcome Link(EditorNode* source, EditorNode* target, int32_t kind) {
        selection.ClearAll();
        selection.Select(source, true);
        return selection.LinkSelectedTo(target->GetCenter(), kind);
    }
    // Runs the node's page: the steps, then OK (true) or Cancel.
    bool RunPage(EditorNode* node, const std::function<void(QDialog&)>& steps, bool ok = true) {
        ui.onDialog = [&](QDialog& page) {
            caption = page.windowTitle().toStdString();
            steps(page);
            return ok ? QDialog::Accepted : QDialog::Rejected;
        };
        const bool result = node->Settings(nullptr);
        ui.onDialog = nullptr;
        return result;
    }

    DemoDataFolder data;
    ScriptedEditorUi ui;
    MissionDocument doc;
    GraphSelection selection;
    std::string caption;
};

// ---- boxes ---------------------------------------------------------------------------------------

struct BoxCase {
    const char* entry;
    const char* editorClass;
    std::vector<std::string> lines;
    Rgb selected;
    bool ignoresConsent;
    bool links[4];  // normal, subject, target, alternate
    bool modalPage;
};

const BoxCase kBoxes[] = {
    {"Load Sky", "zrEditLoadSky", {""}, kActionSelectedColour, false, {1, 0, 0, 0}, true},
    {"Create Car", "zrEditCreateCarTrigger", {"Type: "}, kActionSelectedColour, false, {1, 0, 0, 0}, true},
    {"Create Chopper", "zrEditCreateChopper", {""}, kActionSelectedColour, true, {1, 0, 0, 0}, true},
    {"Create Airplane", "zrEditCreateAirplane", {""}, kActionSelectedColour, true, {1, 0, 0, 0}, true},
    {"Create Ship", "zrEditCreateShip", {""}, kActionSelectedColour, true, {1, 0, 0, 0}, true},
    {"Create Character", "zrEditCreateCharacter", {""}, kActionSelectedColour, true, {1, 0, 0, 0}, true},
    {"Create AI", "zrEditCreateAI", {""}, kActionSelectedColour, true, {1, 1, 1, 0}, true},
    {"Create Chopper AI", "zrEditCreateChopperAI", {""}, kActionSelectedColour, true, {1, 1, 1, 0}, true},
    {"Checkpoint",
     "zrEditCheckpoint",
     {"AlwaysRender = False"},
     kActionSelectedColour,
     true,
     {1, 0, 0, 1},
     true},
    {"Finish", "zrEditFinish", {"", ""}, kActionSelectedColour, true, {1, 1, 1, 1}, true},
    {"Script Link", "zrEditScriptLink", {""}, kActionSelectedColour, true, {1, 0, 0, 0}, true},
    {"Create Camera",
     "zrEditCreateCameraTrigger",
     {"Mode: 13", "", ""},
     kActionSelectedColour,
     false,
     {1, 1, 0, 0},
     true},
    {"Post effect",
     "zrEditCreatePostEffect",
     {"Effect: Bloom"},
     Rgb{155, 155, 255},
     true,
     {1, 0, 0, 0},
     true},
    {"Building Trigger", "zrEditBuildingTrigger", {""}, kActionSelectedColour, true, {1, 0, 0, 0}, true},
    {"Spotlight",
     "zrEditSpotLight",
     {"SpotLight", "Shadow: True", ""},
     kActionSelectedColour,
     false,
     {1, 0, 0, 0},
     false},
    {"Fast Light", "zrEditFastLight", {"", "", ""}, kActionSelectedColour, false, {1, 0, 0, 0}, false},
    {"Global lighting",
     "zrEditGlobalLighting",
     {"", "", ""},
     kActionSelectedColour,
     false,
     {1, 0, 0, 0},
     false},
};

TEST_F(SceneKindsTest, EveryKindShowsItsTitleLinesColoursLinksAndPage) {
    for (const BoxCase& c : kBoxes) {
        SCOPED_TRACE(c.entry);
        TriggerEditorNode* node = Place(c.entry);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(ToUtf8(node->GetEntity()->GetTypeName()), c.editorClass);
        EXPECT_EQ(ToUtf8(node->BoxTitle()), c.entry);
        EXPECT_EQ(Lines(*node), c.lines);
        EXPECT_EQ(node->SelectedBodyColour(), c.selected);
        EXPECT_EQ(node->IgnoresTargetConsent(), c.ignoresConsent);
        for (int32_t kind = 0; kind < 4; ++kind)
            EXPECT_EQ(node->HasLink(kind), c.links[kind]) << "link kind " << kind;
        // A copy and its source are destroyed in either order; the copy saves the same record.
        EditorNode* copy = node->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Record(copy), Record(node));
        EXPECT_EQ(Lines(*static_cast<TriggerEditorNode*>(copy)), c.lines);
        EditorNode* second = copy->Clone();
        delete copy;
        delete second;

        ui.messages.clear();
        bool opened = false;
        ui.onDialog = [&](QDialog&) {
            opened = true;
            return QDialog::Rejected;
        };
        if (c.modalPage) {
            EXPECT_FALSE(node->Settings(nullptr));
            EXPECT_TRUE(opened);
        }
        ui.onDialog = nullptr;
    }
}

TEST_F(SceneKindsTest, TheCameraRefusesASecondSubjectUntilTheFirstIsRemoved) {
    auto* camera = Place<zrEditCreateCameraTrigger>("Create Camera");
    EditorNode* first = Place("Dummy Trigger", {700, 100});
    EditorNode* second = Place("Dummy Trigger", {700, 300});
    EXPECT_EQ(Link(camera, first, kSubjectLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(camera->targetNode, first->GetEntity()->GetId());
    EXPECT_FALSE(camera->HasLink(kSubjectLink));
    EXPECT_NE(Link(camera, second, kSubjectLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(camera->targetNode, first->GetEntity()->GetId());
    camera->RemoveLink(*first, kSubjectLink);
    EXPECT_EQ(camera->targetNode, 0);
    EXPECT_EQ(Link(camera, second, kSubjectLink), GraphSelection::LinkOutcome::kAdded);
    EXPECT_EQ(camera->targetNode, second->GetEntity()->GetId());
}

// ---- placements ----------------------------------------------------------------------------------

TEST_F(SceneKindsTest, PlacementsStoreWhatEachKindTakes) {
    TriggerPlacement p;
    p.position = Vector3(10, 20, 30);
    p.rotation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    const Quaternion conjugate(0.0f, -0.6f, 0.0f, 0.8f);
    auto send = [&](EditorNode* node) {
        return node->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &p, sizeof p, 0);
    };

    // The flying spawners take the pose as sent.
    for (const char* entry : {"Create Chopper", "Create Airplane", "Create Ship"}) {
        SCOPED_TRACE(entry);
        auto* spawner = Place(entry);
        EXPECT_EQ(send(spawner), 1);
        auto* game = dynamic_cast<zrCreateEntityBase*>(spawner->GetEntity());
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->parameters.position, p.position);
        EXPECT_EQ(game->parameters.rotation, p.rotation);
    }
    // What stands on the ground stands upright, facing the placement's heading (without a running
    // game its place stays): a turn about the vertical is kept, a tilted pose loses its tilt.
    auto* car = Place<zrEditCreateCarTrigger>("Create Car");
    auto* checkpoint = Place<zrEditCheckpoint>("Checkpoint");
    auto* character = Place("Create Character");
    auto* walker = dynamic_cast<zrCreateEntityBase*>(character->GetEntity());
    ASSERT_NE(walker, nullptr);
    struct Standing {
        const char* name;
        EditorNode* node;
        Vector3* position;
        Quaternion* rotation;
    };
    const Standing standing[] = {
        {"car", car, &car->position, &car->rotation},
        {"checkpoint", checkpoint, &checkpoint->position, &checkpoint->rotation},
        {"character", character, &walker->parameters.position, &walker->parameters.rotation}};
    // Tilted: the turn about the vertical, then a quarter of a right angle nose down.
    const Quaternion tilted = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.4f) * p.rotation;
    for (const Standing& s : standing) {
        SCOPED_TRACE(s.name);
        for (const Quaternion& sent : {p.rotation, tilted}) {
            TriggerPlacement q = p;
            q.rotation = sent;
            EXPECT_EQ(
                s.node->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &q, sizeof q, 0), 1);
            EXPECT_EQ(*s.position, p.position);
            EXPECT_NEAR(std::fabs(Quaternion::Dot(*s.rotation, p.rotation)), 1.0f, 1e-5f);
        }
    }

    // The AI kinds and the building trigger take it and change nothing.
    for (const char* entry : {"Create AI", "Create Chopper AI", "Building Trigger"}) {
        auto* ai = Place(entry);
        const std::vector<uint8_t> before = Record(ai);
        EXPECT_EQ(send(ai), 1);
        EXPECT_EQ(Record(ai), before);
    }

    // The camera: the start pose, or only the end pose while the end-pose flag is set.
    auto* camera = Place<zrEditCreateCameraTrigger>("Create Camera");
    send(camera);
    EXPECT_EQ(camera->startPosition, p.position);
    EXPECT_EQ(camera->startRotation, conjugate);
    EXPECT_EQ(camera->endPosition, Vector3(0, 0, 0));
    TriggerPlacement end = p;
    end.position = Vector3(1, 2, 3);
    end.endPose = 1;
    camera->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &end, sizeof end, 0);
    EXPECT_EQ(camera->endPosition, end.position);
    EXPECT_EQ(camera->endRotation, conjugate);
    EXPECT_EQ(camera->startPosition, p.position);

    // The lights keep the conjugate and answer the placement's rotation.
    auto* spot = Place<zrEditSpotLight>("Spotlight");
    auto* fast = Place<zrEditFastLight>("Fast Light");
    auto* global = Place<zrEditGlobalLighting>("Global lighting");
    for (EditorNode* light : std::vector<EditorNode*>{spot, fast, global}) {
        EXPECT_EQ(send(light), 1);
        TriggerOrientation answer;
        light->GetEntity()->HandleMessage(msg::zrTriggerOrientation.Hash(), &answer, sizeof answer, 0);
        EXPECT_EQ(answer.position, p.position);
        EXPECT_EQ(answer.rotation, p.rotation);
    }
    EXPECT_EQ(spot->rotation, conjugate);
    EXPECT_EQ(fast->light.rotation, conjugate);
    // The global lighting moves its selected light and points it along the third row.
    global->selectedLight = 2;
    send(global);
    EXPECT_EQ(global->lighting.lights[2].rotation, conjugate);
    const Vector3 row = RotationRows::FromQuaternion(p.rotation).Row(2);
    EXPECT_EQ(global->lighting.lights[2].direction, row);
    EXPECT_EQ(global->lighting.lights[1].position, Vector3(0, 0, 0));
}

// ---- modal pages ---------------------------------------------------------------------------------

TEST_F(SceneKindsTest, PagesSetTheirFieldsAndLines) {
    // The sky: degrees on the page, radians in the node.
    auto* sky = Place<zrEditLoadSky>("Load Sky");
    EXPECT_TRUE(RunPage(sky, [](QDialog& page) {
        TypeInto(page, 1097, QStringLiteral("Dusk"));
        TypeInto(page, 1098, QStringLiteral("90"));
        Tick(page, 1033, true);
    }));
    EXPECT_EQ(caption, "Load Sky");
    EXPECT_EQ(sky->rotation, 1.5707964f);
    EXPECT_EQ(sky->weather, 1);
    EXPECT_EQ(Lines(*sky), std::vector<std::string>{"Dusk"});
    QString shown;
    RunPage(
        sky, [&](QDialog& page) { shown = TextOf(page, 1098); }, false);
    EXPECT_EQ(shown, QStringLiteral("90"));

    // The car: the speed sets only its forward component; the colour shows one more.
    auto* car = Place<zrEditCreateCarTrigger>("Create Car");
    car->velocity = Vector3(4, 5, 6);
    QString colourShown;
    EXPECT_TRUE(RunPage(car, [&](QDialog& page) {
        colourShown = TextOf(page, 1137);
        TypeInto(page, 1099, QStringLiteral("Swift"));
        TypeInto(page, 1097, QStringLiteral("25"));
        TypeInto(page, 1137, QStringLiteral("3"));
        Tick(page, 1038, true);
    }));
    EXPECT_EQ(colourShown, QStringLiteral("1"));
    EXPECT_EQ(car->velocity, Vector3(0, 0, 25));
    EXPECT_EQ(car->colour, 2);
    EXPECT_EQ(car->lightsOn, 1);
    EXPECT_EQ(Lines(*car), std::vector<std::string>{"Type: Swift"});

    // A spawner confirmed with an empty type keeps an empty line.
    auto* chopper = Place<zrEditCreateChopper>("Create Chopper");
    EXPECT_TRUE(RunPage(chopper, [](QDialog& page) {
        TypeInto(page, 1033, QStringLiteral("Gunship"));
        TypeInto(page, 1100, QStringLiteral("300"));
    }));
    EXPECT_EQ(Lines(*chopper), std::vector<std::string>{"Gunship"});
    EXPECT_EQ(chopper->parameters.hitPoints, 300.0f);
    EXPECT_TRUE(RunPage(chopper, [](QDialog& page) { TypeInto(page, 1033, QString()); }));
    EXPECT_EQ(Lines(*chopper), std::vector<std::string>{""});

    auto* pilot = Place<zrEditCreateChopperAI>("Create Chopper AI");
    EXPECT_TRUE(RunPage(pilot, [](QDialog& page) {
        Tick(page, 1034, false);
        Tick(page, 1042, true);
        TypeInto(page, 1140, QStringLiteral("0.5"));
    }));
    EXPECT_EQ(pilot->settings.cannon, 0);
    EXPECT_EQ(pilot->settings.constraints[4], 1);
    EXPECT_EQ(pilot->settings.throttle, 0.5f);

    // The car, checkpoint and camera pages show their places and take typed ones (the camera: its
    // start, then its end).
    auto* placedCar = Place<zrEditCreateCarTrigger>("Create Car");
    auto* placedCheckpoint = Place<zrEditCheckpoint>("Checkpoint");
    auto* placedCamera = Place<zrEditCreateCameraTrigger>("Create Camera");
    struct Place3 {
        const char* name;
        EditorNode* node;
        Vector3* at;
        int32_t first;
    };
    const Place3 places[] = {{"car", placedCar, &placedCar->position, kPositionControl},
                             {"checkpoint", placedCheckpoint, &placedCheckpoint->position, kPositionControl},
                             {"camera start", placedCamera, &placedCamera->startPosition, kPositionControl},
                             {"camera end", placedCamera, &placedCamera->endPosition, kPositionControl + 3}};
    for (const Place3& place : places) {
        SCOPED_TRACE(place.name);
        *place.at = Vector3(-800, 0.5f, -1030);
        QStringList shownPlace;
        EXPECT_TRUE(RunPage(place.node, [&](QDialog& page) {
            for (int32_t i = 0; i < 3; ++i)
                shownPlace << TextOf(page, place.first + i);
            TypeInto(page, place.first, QStringLiteral("12.5"));
            TypeInto(page, place.first + 2, QStringLiteral("-40"));
        }));
        EXPECT_EQ(shownPlace, (QStringList{"-800", "0.5", "-1030"}));
        EXPECT_EQ(*place.at, Vector3(12.5f, 0.5f, -40));
    }

    auto* checkpoint = Place<zrEditCheckpoint>("Checkpoint");
    EXPECT_TRUE(RunPage(checkpoint, [](QDialog& page) {
        Tick(page, 1033, true);
        TypeInto(page, 1120, QStringLiteral("40"));
    }));
    EXPECT_EQ(checkpoint->sizeSetting, 40.0f);
    EXPECT_EQ(Lines(*checkpoint), std::vector<std::string>{"AlwaysRender = True"});

    // A new finish shows one lap and a look-ahead of one second.
    auto* finish = Place<zrEditFinish>("Finish");
    QString laps, lookAhead;
    EXPECT_TRUE(RunPage(finish, [&](QDialog& page) {
        laps = TextOf(page, 1119);
        lookAhead = TextOf(page, 1149);
        TypeInto(page, 1119, QStringLiteral("3"));
    }));
    EXPECT_EQ(laps, QStringLiteral("1"));
    EXPECT_EQ(lookAhead, QStringLiteral("1"));
    EXPECT_EQ(finish->lapCount, 3);

    auto* link = Place<zrEditScriptLink>("Script Link");
    EXPECT_TRUE(RunPage(link, [](QDialog& page) {
        TypeInto(page, 1100, QStringLiteral("Race2"));
        Tick(page, 1042, false);
    }));
    EXPECT_EQ(Lines(*link), std::vector<std::string>{"Race2"});
    EXPECT_EQ(link->cleanOldScript, 0);
    // A path is no script name: the page stays open and nothing changes.
    EXPECT_FALSE(RunPage(link, [](QDialog& page) { TypeInto(page, 1100, QStringLiteral("..\\Other")); }));
    EXPECT_EQ(link->scriptName, u"Race2");

    auto* camera = Place<zrEditCreateCameraTrigger>("Create Camera");
    EXPECT_TRUE(RunPage(camera, [](QDialog& page) {
        TypeInto(page, 1101, QStringLiteral("4"));
        TypeInto(page, 1108, QStringLiteral("90"));
        Tick(page, 1037, true);
    }));
    EXPECT_EQ(camera->endFov, 1.5707964f);
    EXPECT_EQ(camera->startFov, zrCreateCamera::kDefaultFov);
    EXPECT_EQ(camera->smoothEnd[1], 1);
    EXPECT_EQ(Lines(*camera), (std::vector<std::string>{"Mode: 4", "", ""}));

    // The post effect: "Cartoon" chosen; a stored kind that is neither shows and stays "Bloom".
    auto* effect = Place<zrEditCreatePostEffect>("Post effect");
    EXPECT_TRUE(
        RunPage(effect, [](QDialog& page) { PageControl<QComboBox>(page, 1100)->setCurrentIndex(1); }));
    EXPECT_EQ(effect->effectKind, 1);
    EXPECT_EQ(Lines(*effect), std::vector<std::string>{"Effect: Cartoon"});
    effect->effectKind = 7;
    effect->UpdateDescription();
    EXPECT_EQ(Lines(*effect), std::vector<std::string>{"Effect: Bloom"});
    QString chosen;
    EXPECT_TRUE(
        RunPage(effect, [&](QDialog& page) { chosen = PageControl<QComboBox>(page, 1100)->currentText(); }));
    EXPECT_EQ(chosen, QStringLiteral("Bloom"));
    EXPECT_EQ(effect->effectKind, 7);

    // The building trigger: the name's start is stored; its line stays empty whatever the name.
    auto* building = Place<zrEditBuildingTrigger>("Building Trigger");
    QString shownName = QStringLiteral("-");
    EXPECT_TRUE(RunPage(building, [&](QDialog& page) {
        shownName = PageControl<QLineEdit>(page, 1097)->text();
        TypeInto(page, 1097, QStringLiteral("Kiosk"));
    }));
    EXPECT_EQ(caption, "Building trigger");
    EXPECT_EQ(shownName, QString());
    EXPECT_EQ(building->name, u"Kiosk");
    EXPECT_EQ(Lines(*building), std::vector<std::string>{""});
    EXPECT_EQ(building->SelectedBodyColour(), kActionSelectedColour);
    // Reopened, the page shows the stored name; Cancel keeps it.
    EXPECT_FALSE(RunPage(
        building,
        [&](QDialog& page) {
            shownName = PageControl<QLineEdit>(page, 1097)->text();
            TypeInto(page, 1097, QStringLiteral("Tower"));
        },
        false));
    EXPECT_EQ(shownName, QStringLiteral("Kiosk"));
    EXPECT_EQ(building->name, u"Kiosk");
    // A copy keeps the name; its line stays empty.
    std::unique_ptr<EditorNode> copy(building->Clone());
    EXPECT_EQ(dynamic_cast<zrEditBuildingTrigger*>(copy.get())->name, u"Kiosk");
    EXPECT_EQ(Lines(*static_cast<TriggerEditorNode*>(copy.get())), std::vector<std::string>{""});
}

// The spawners' one page, on each kind that has it: the type and the hit points reach the node;
// the AI creator's page has no box and confirms as it is.
TEST_F(SceneKindsTest, EverySpawnerPageSetsItsTypeAndHitPoints) {
    for (const char* entry : {"Create Chopper", "Create Airplane", "Create Ship", "Create Character"}) {
        SCOPED_TRACE(entry);
        TriggerEditorNode* node = Place(entry);
        ASSERT_NE(node, nullptr);
        auto* spawner = dynamic_cast<zrCreateEntityBase*>(node->GetEntity());
        ASSERT_NE(spawner, nullptr);
        EXPECT_TRUE(RunPage(node, [](QDialog& page) {
            TypeInto(page, 1033, QStringLiteral("Thing"));
            TypeInto(page, 1100, QStringLiteral("300"));
            TypeInto(page, 1102, QStringLiteral("450"));
        }));
        EXPECT_EQ(caption, entry);
        EXPECT_EQ(spawner->parameters.typeName, u"Thing");
        EXPECT_EQ(spawner->parameters.hitPoints, 300.0f);
        EXPECT_EQ(spawner->parameters.maxHitPoints, 450.0f);
    }
    TriggerEditorNode* ai = Place("Create AI");
    ASSERT_NE(ai, nullptr);
    EXPECT_TRUE(RunPage(ai, [](QDialog&) {}));
    EXPECT_EQ(caption, "Create AI");
}

TEST_F(SceneKindsTest, CancelAndAnUntouchedOkChangeNoByte) {
    const std::vector<const char*> entries = {
        "Load Sky",         "Create Car",    "Create Chopper",    "Create Airplane", "Create Ship",
        "Create Character", "Create AI",     "Create Chopper AI", "Checkpoint",      "Finish",
        "Script Link",      "Create Camera", "Post effect",       "Building Trigger"};
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        TriggerEditorNode* node = Place(entry);
        // Values a file may hold that the page shows rounded.
        if (auto* camera = dynamic_cast<zrCreateCamera*>(node->GetEntity())) camera->startFov = 1.2345678f;
        if (auto* sky = dynamic_cast<zrLoadSky*>(node->GetEntity())) sky->rotation = 0.1234567f;
        const std::vector<uint8_t> before = Record(node);
        EXPECT_TRUE(RunPage(node, [](QDialog&) {}));
        EXPECT_EQ(Record(node), before);
        EXPECT_FALSE(RunPage(
            node,
            [](QDialog& page) {
                for (QLineEdit* edit : page.findChildren<QLineEdit*>())
                    edit->setText(QStringLiteral("7"));
            },
            false));
        EXPECT_EQ(Record(node), before);
    }
}

TEST_F(SceneKindsTest, TheCarTypesAreTheVehicleFilesWithoutExtensionSortedIgnoringCase) {
    const std::vector<WString> names = CarTypeNames();
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), WString(u"Swift")), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), LessNoCase()));
    for (const WString& name : names)
        EXPECT_EQ(name.find(u'.'), WString::npos) << ToUtf8(name);
}

// ---- the camera's visibility --------------------------------------------------------------------

TEST_F(SceneKindsTest, VisibilityIsRecordedAtTheFirstPoseEveryQuarterThousandUnitsAndTheEnd) {
    auto* camera = Place<zrEditCreateCameraTrigger>("Create Camera");
    camera->endPosition = Vector3(1000, 0, 0);
    const std::vector<zrCreateCamera::Motion> straight = CameraVisibilitySamples(*camera);
    ASSERT_GE(straight.size(), 3u);
    EXPECT_EQ(straight.front().position, Vector3(0, 0, 0));
    EXPECT_TRUE(straight.back().complete);
    EXPECT_EQ(straight.back().position, Vector3(1000, 0, 0));
    for (size_t i = 1; i + 1 < straight.size(); ++i) {
        EXPECT_GT((straight[i].position - straight[i - 1].position).Length(), 250.0f) << i;
        // The step before was not yet far enough: each one is recorded as soon as it is.
        EXPECT_LE((straight[i].position - straight[i - 1].position).Length(), 250.0f + 1000.0f / 50.0f) << i;
    }

    // Equal poses and fields of view: the first sample and the last.
    camera->endPosition = camera->startPosition;
    EXPECT_EQ(CameraVisibilitySamples(*camera).size(), 2u);

    // A move that does not end within 6,000 steps records nothing, and a computation without a
    // running scene leaves the record as it was.
    camera->blendTime[0] = 1e9f;
    EXPECT_TRUE(CameraVisibilitySamples(*camera).empty());
    camera->visibilityCount = 5;
    EXPECT_EQ(ComputeCameraVisibility(*camera, {}), CameraVisibility::kNoScene);
    EXPECT_EQ(camera->visibilityCount, 5);

    // The page's button says so.
    EXPECT_FALSE(RunPage(
        camera, [](QDialog& page) { Press(page, 3); }, false));
    EXPECT_TRUE(ui.Told("Visibility needs the running world of the mission."));
}

// ---- the car preview ----------------------------------------------------------------------------

// A drawing that notes each model drawn (the car's own instances) and runs their draws.
class InstanceRecorder : public MissionDebugDrawing {
public:
    void DrawLine(const Vector3&, const Vector3&, const ColorF&) override {}
    void DrawModel(WStringView, const Matrix4&, uint32_t) override {}
    void DrawInstance(MeshInstance& instance, uint32_t layerBit,
                      const std::function<void(int32_t pass)>&) override {
        drawn.push_back(&instance);
        layers.push_back(layerBit);
    }
    std::vector<MeshInstance*> drawn;
    std::vector<uint32_t> layers;
};

TEST_F(SceneKindsTest, TheCarPreviewKeepsOneModelPerCarAndSkinDrawn) {
    auto* car = Place<zrEditCreateCarTrigger>("Create Car");
    car->carType = u"Swift";
    const int32_t swift = GlobalCarList().FindIndex(u"Swift", false);
    ASSERT_GE(swift, 0);
    const CarDescription* description = GlobalCarList().Get(swift);
    const int32_t skins = static_cast<int32_t>(description->skins.size());
    ASSERT_GE(skins, 1);

    InstanceRecorder drawing;
    auto frames = [&](int count) {
        TriggerRender render;
        render.drawing = &drawing;
        for (int i = 0; i < count; ++i)
            car->GetEntity()->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0);
    };
    frames(100);
    ASSERT_EQ(car->PreviewCache().size(), 1u);
    EXPECT_EQ(car->PreviewCache()[0].car, swift);
    EXPECT_EQ(car->PreviewCache()[0].skin, 0);
    ASSERT_EQ(drawing.drawn.size(), 100u);
    EXPECT_EQ(drawing.drawn.front(), drawing.drawn.back());

    // A colour past the last skin shows the last; a negative one the first.
    car->colour = 7;
    frames(100);
    EXPECT_EQ(car->PreviewCache().back().skin, skins - 1);
    EXPECT_EQ(car->PreviewCache().size(), skins > 1 ? 2u : 1u);
    car->colour = -1;
    frames(10);
    EXPECT_EQ(drawing.drawn.back(), car->PreviewCache()[0].model.get());
    const size_t pairs = car->PreviewCache().size();

    // An unknown type shows one car throughout.
    car->carType = u"NoSuchCar";
    drawing.drawn.clear();
    frames(100);
    EXPECT_LE(car->PreviewCache().size(), pairs + 1);
    for (MeshInstance* m : drawing.drawn)
        EXPECT_EQ(m, drawing.drawn.front());

    // No drawing: nothing; a copy starts with an empty cache.
    TriggerRender none;
    const size_t kept = car->PreviewCache().size();
    car->GetEntity()->HandleMessage(msg::zrTriggerRender.Hash(), &none, sizeof none, 0);
    EXPECT_EQ(car->PreviewCache().size(), kept);
    std::unique_ptr<EditorNode> copy(car->Clone());
    EXPECT_TRUE(static_cast<zrEditCreateCarTrigger*>(copy.get())->PreviewCache().empty());
}

TEST_F(SceneKindsTest, ThePedestrianPreviewStandsWhereALivePedestrianStandsAndKeepsOneBodyPerType) {
    auto* ped = Place<zrEditCreatePed>("Create Pedestrian");
    ped->typeName = u"Civilian";
    ped->position = Vector3(10.0f, 2.0f, -30.0f);
    ped->rotation = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
    const PedestrianType* civilian = PedestrianTypeList::Find(u"Civilian");
    ASSERT_NE(civilian, nullptr) << "the demo data's civilian is missing";

    InstanceRecorder drawing;
    auto frames = [&](int count) {
        TriggerRender render;
        render.drawing = &drawing;
        render.layerBit = 4;
        for (int i = 0; i < count; ++i)
            ped->GetEntity()->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0);
    };
    frames(50);
    ASSERT_EQ(ped->PreviewCache().size(), 1u);
    EXPECT_EQ(ped->PreviewCache()[0].type, civilian);
    ASSERT_NE(ped->PreviewCache()[0].skeleton, nullptr);
    ASSERT_EQ(drawing.drawn.size(), 50u);
    EXPECT_EQ(drawing.drawn.front(), ped->PreviewCache()[0].body.get());
    EXPECT_EQ(drawing.drawn.front(), drawing.drawn.back());
    EXPECT_EQ(drawing.layers.back(), 4u);
    // The live pedestrian's body stands 10 x its scale above its place, scaled by it.
    const Matrix4 body = PedestrianBodyMatrix(ped->position, ped->rotation);
    const Vector3 origin = Vector3::TransformPoint(Vector3(), body);
    EXPECT_NEAR(origin.y, 2.0f + 10.0f * kPedestrianScale, 1e-4f);
    EXPECT_NEAR(Vector3::TransformNormal(Vector3(1.0f, 0.0f, 0.0f), body).Length(), kPedestrianScale, 1e-4f);

    // A name that starts no type's draws the first type; the body is the one kept.
    ped->typeName = u"NoSuchPerson";
    frames(5);
    EXPECT_EQ(ped->PreviewCache().size(), 1u);
    EXPECT_EQ(drawing.drawn.back(), ped->PreviewCache()[0].body.get());

    // No drawing: nothing; a copy starts with an empty cache.
    TriggerRender none;
    const size_t drawn = drawing.drawn.size();
    ped->GetEntity()->HandleMessage(msg::zrTriggerRender.Hash(), &none, sizeof none, 0);
    EXPECT_EQ(drawing.drawn.size(), drawn);
    std::unique_ptr<EditorNode> copy(ped->Clone());
    EXPECT_TRUE(static_cast<zrEditCreatePed*>(copy.get())->PreviewCache().empty());
}

// ---- the demo missions --------------------------------------------------------------------------

TEST_F(SceneKindsTest, EveryDemoMissionWithEveryPageConfirmedUntouchedSavesByteForByte) {
    const auto missions = Files().ListFiles(u"Scripts\\*.zrScript");
    ASSERT_FALSE(missions.Empty());
    for (const WString& name : missions) {
        SCOPED_TRACE(ToUtf8(name));
        const std::string file = "Scripts/" + ToUtf8(name);
        const std::string original = data.Read(file);
        MissionDocument mission;
        ASSERT_TRUE(mission.Open(u"Scripts\\" + name, nullptr));
        int pages = 0;
        ui.onDialog = [&](QDialog& page) {
            ++pages;
            return Press(page, 1);
        };
        for (EditorNode* node : std::vector<EditorNode*>(mission.Nodes())) {
            std::vector<EditorNode*> pending = {node};
            node->OpenSettings(nullptr, pending);
        }
        ui.onDialog = nullptr;
        // The light pages opened on the way close untouched.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* page = dynamic_cast<LightPage*>(w); page && page->isVisible()) {
                ++pages;
                page->close();
            }
        QCoreApplication::processEvents();
        EXPECT_GT(pages, 0);
        WString why;
        ASSERT_TRUE(mission.SaveMission(u"Scripts\\Same.zrScript", &why)) << ToUtf8(why);
        EXPECT_EQ(data.Read("Scripts/Same.zrScript"), original);
    }
}

// ---- live light pages ----------------------------------------------------------------------------

TEST_F(SceneKindsTest, TwoPendingSpotLightsShareOnePageAndAPendingCheckpointGetsNone) {
    auto* a = Place<zrEditSpotLight>("Spotlight");
    auto* b = Place<zrEditSpotLight>("Spotlight", {300, 300});
    EditorNode* checkpoint = Place("Checkpoint", {300, 500});
    std::vector<EditorNode*> pending = {a, b, checkpoint};
    EXPECT_TRUE(a->OpenSettings(nullptr, pending));
    EXPECT_TRUE(pending.empty());
    ASSERT_NE(a->page, nullptr);
    EXPECT_EQ(a->page, b->page);
    EXPECT_EQ(a->page->Nodes().size(), 2u);

    // Already attached: refused with the message; the page stays as it was.
    std::vector<EditorNode*> again = {b};
    EXPECT_TRUE(b->OpenSettings(nullptr, again));
    EXPECT_TRUE(ui.Told("Spotlight is already attached to a dialog"));
    LightPage* page = a->page;

    // A field of view typed reaches both nodes; the name is not edited with two nodes. The default
    // shows as 90; 90 typed again after 60 is stored as 1.5707964.
    EXPECT_FALSE(page->Control(1097)->isEnabled());
    EXPECT_EQ(TextOf(*page, 1113), QStringLiteral("90"));
    TypeInto(*page, 1113, QStringLiteral("60"));
    EXPECT_FLOAT_EQ(b->settings.fov, 60.0f * kRadiansPerDegree);
    TypeInto(*page, 1113, QStringLiteral("90"));
    EXPECT_EQ(a->settings.fov, 1.5707964f);
    EXPECT_EQ(b->settings.fov, 1.5707964f);

    // Letters in the aspect, a zero aspect, a far distance below the near one: marked, not written.
    for (const char* bad : {"abc", "0", "-1", "inf"}) {
        TypeInto(*page, 1114, QString::fromLatin1(bad));
        EXPECT_TRUE(page->Marked(1114)) << bad;
        EXPECT_EQ(a->settings.aspect, 1.0f) << bad;
    }
    TypeInto(*page, 1114, QStringLiteral("2"));
    EXPECT_FALSE(page->Marked(1114));
    EXPECT_EQ(b->settings.aspect, 2.0f);
    TypeInto(*page, 1157, QStringLiteral("0.5"));
    EXPECT_TRUE(page->Marked(1157));
    EXPECT_EQ(a->settings.farDistance, 1000.0f);
    TypeInto(*page, 1113, QStringLiteral("181"));
    EXPECT_EQ(a->settings.fov, 1.5707964f);

    // A resolution applies only when its box is left, within 1 to 4096.
    TypeInto(*page, 1111, QStringLiteral("51"));
    EXPECT_EQ(a->settings.shadowWidth, 512);
    auto* width = PageControl<QLineEdit>(*page, 1111);
    Q_EMIT width->editingFinished();
    EXPECT_EQ(a->settings.shadowWidth, 51);
    EXPECT_EQ(b->settings.shadowWidth, 51);
    TypeInto(*page, 1111, QStringLiteral("5000"));
    Q_EMIT width->editingFinished();
    EXPECT_EQ(a->settings.shadowWidth, 51);

    // The ticks.
    Tick(*page, 1156, false);
    EXPECT_EQ(a->settings.dynamicShadows, 0);
    EXPECT_EQ(Lines(*b)[1], "Shadow: False");

    // A colour: the chooser starts at the first node's colour clamped to 0..1, and every node takes
    // the first node's whole colour.
    a->settings.diffuse[0] = 2.0f;
    a->settings.diffuse[1] = -1.0f;
    a->settings.diffuse[3] = 0.3f;
    ui.colours.push_back({255, 0, 51});
    PageControl<QPushButton>(*page, 1154)->click();
    ASSERT_EQ(ui.colourStarts.size(), 1u);
    EXPECT_EQ(ui.colourStarts[0], (std::array<int, 3>{255, 0, 255}));
    EXPECT_EQ(b->settings.diffuse[2], 51.0f * (1.0f / 255.0f));
    EXPECT_EQ(b->settings.diffuse[3], 0.3f);

    // Closing detaches both; they can be opened again at once, one alone edits its name.
    page->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(a->page, nullptr);
    EXPECT_EQ(b->page, nullptr);
    std::vector<EditorNode*> one = {a};
    a->OpenSettings(nullptr, one);
    ASSERT_NE(a->page, nullptr);
    EXPECT_TRUE(a->page->Control(1097)->isEnabled());
    TypeInto(*a->page, 1097, QStringLiteral("Floodlight"));
    EXPECT_EQ(a->lightName, u"SpotLight");  // taken at the next change
    TypeInto(*a->page, 1103, QStringLiteral("0.5"));
    EXPECT_EQ(a->lightName, u"Floodlight");
    EXPECT_EQ(a->settings.ambient[3], 0.5f);
    // The node destroyed with its page open: the page closes.
    EXPECT_TRUE(doc.DestroyNode(a));
    QCoreApplication::processEvents();
}

TEST_F(SceneKindsTest, OpeningAndClosingALightPageUntouchedChangesNoByte) {
    for (const char* entry : {"Spotlight", "Fast Light", "Global lighting"}) {
        SCOPED_TRACE(entry);
        TriggerEditorNode* node = Place(entry);
        if (auto* spot = dynamic_cast<zrCreateSpotLight*>(node->GetEntity())) spot->settings.fov = 1.2345678f;
        if (auto* fast = dynamic_cast<zrCreateFastLight*>(node->GetEntity())) fast->light.kind = 7;
        const std::vector<uint8_t> before = Record(node);
        std::vector<EditorNode*> pending = {node};
        node->OpenSettings(nullptr, pending);
        QDialog* page = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<LightPage*>(w); p && p->isVisible()) page = p;
        ASSERT_NE(page, nullptr);
        page->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(Record(node), before);
    }
}

TEST_F(SceneKindsTest, ClosingAPageReadsWhatWasTypedAndEscapeClosesItToo) {
    auto* spot = Place<zrEditSpotLight>("Spotlight");
    std::vector<EditorNode*> pending = {spot};
    spot->OpenSettings(nullptr, pending);
    ASSERT_NE(spot->page, nullptr);
    // A resolution still being typed applies when the page closes.
    TypeInto(*spot->page, 1112, QStringLiteral("256"));
    EXPECT_EQ(spot->settings.shadowHeight, 512);
    Press(*spot->page, 1081);
    QCoreApplication::processEvents();
    EXPECT_EQ(spot->settings.shadowHeight, 256);
    EXPECT_EQ(spot->page, nullptr);
    // Escape rejects the window: it detaches as well.
    pending = {spot};
    spot->OpenSettings(nullptr, pending);
    ASSERT_NE(spot->page, nullptr);
    spot->page->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(spot->page, nullptr);
}

TEST_F(SceneKindsTest, GlobalLightingPagesShareTheNodeAndCloseWithIt) {
    auto* global = Place<zrEditGlobalLighting>("Global lighting");
    std::vector<EditorNode*> pending = {global};
    global->OpenSettings(nullptr, pending);
    pending = {global};
    global->OpenSettings(nullptr, pending);
    ASSERT_EQ(global->pages.size(), 2u);
    EXPECT_EQ(global->lighting.showFrusta, 1);
    TypeInto(*global->pages[1], 1113, QStringLiteral("60"));
    EXPECT_FLOAT_EQ(global->lighting.fov, 60.0f * kRadiansPerDegree);
    // The selected light follows the list.
    PageControl<QComboBox>(*global->pages[0], 1143)->setCurrentIndex(1);
    EXPECT_EQ(global->selectedLight, 1);
    // One page closed: the other keeps the frusta shown.
    global->pages[0]->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(global->pages.size(), 1u);
    EXPECT_EQ(global->lighting.showFrusta, 1);
    // The node destroyed: its page goes with it.
    EXPECT_TRUE(doc.DestroyNode(global));
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<LightPage*>(w), nullptr);
}

TEST_F(SceneKindsTest, FastLightPagesEditEveryNodeAndKeepAnUnknownType) {
    auto* a = Place<zrEditFastLight>("Fast Light");
    auto* b = Place<zrEditFastLight>("Fast Light", {300, 300});
    b->light.kind = 7;
    std::vector<EditorNode*> pending = {a, b};
    a->OpenSettings(nullptr, pending);
    ASSERT_NE(a->page, nullptr);
    LightPage& page = *a->page;
    // The fields show the last node: its type is no entry.
    EXPECT_EQ(PageControl<QComboBox>(page, 1084)->currentIndex(), -1);
    TypeInto(page, 1118, QStringLiteral("5"));
    EXPECT_EQ(a->light.nearDistance, 5.0f);
    EXPECT_EQ(b->light.nearDistance, 5.0f);
    EXPECT_EQ(b->light.kind, 7);
    PageControl<QComboBox>(page, 1084)->setCurrentIndex(2);
    EXPECT_EQ(a->light.kind, 2);
    EXPECT_EQ(b->light.kind, 2);
    // A node destroyed leaves the page; the last one closes it.
    EXPECT_TRUE(doc.DestroyNode(a));
    EXPECT_EQ(page.Nodes().size(), 1u);
    std::vector<EditorNode*> again = {b};
    b->OpenSettings(nullptr, again);
    EXPECT_TRUE(ui.Told("Fastlight is already attached to a dialog"));
    EXPECT_TRUE(doc.DestroyNode(b));
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace zr::test
