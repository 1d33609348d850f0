// The editor's catalogue in the program: a debugging run starts EditorCatalogue (nothing of it
// fires), MISSIONEDITOR opens it; per kind a double-click on its box opens its page, set and OK
// give the box's lines and the node's fields (the document counts as modified), Cancel changes
// nothing; the mission saved by the editor is read by the game's own reader with the set fields.
// The program run twice in one process draws the aircraft nodes' previews in the second run with
// models made on the second run's video device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "editor/app/mission_editor.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/light_pages.h"
#include "editor/nodes/node_kinds.h"
#include "editor/nodes/scene_kinds.h"
#include "game/game_mlp.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/node_registry.h"
#include "tests/editor/editor_program.h"
#include "tests/gui/program/program_subsystems.h"
#include "vehicles/aircraft/vehicle_types.h"

namespace zr::test {
namespace {

const std::string kScript = DebugRunScript("EditorCatalogue");

// One kind: what is typed (control, text), ticked (control, state) and chosen (control, index) on
// its page, the lines after OK, and a check of the game's node read from the saved file.
struct Kind {
    const char* editorClass;
    std::vector<std::pair<int32_t, const char*>> typed;
    std::vector<std::pair<int32_t, bool>> ticked;
    std::vector<std::pair<int32_t, int>> chosen;
    std::vector<std::string> lines;
    std::function<void(Entity*)> fields;
    // A look at the page as it opens (before anything is set), when given.
    std::function<void(QDialog&)> opened;
};

template <class T>
T* As(Entity* e) {
    return dynamic_cast<T*>(e);
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"zrEditTimeTrigger", {{1011, "7.25"}}, {}, {}, {"Time: 7.25"},
         [](Entity* e) { EXPECT_EQ(As<zrTimeTrigger>(e)->duration, 7.25f); }},
        {"zrEditCountTrigger", {{1081, ">="}, {1013, "9"}}, {}, {}, {"Operation: >=", "Initial Count: 1", "Max Count: 9"},
         [](Entity* e) {
             EXPECT_EQ(As<zrCountTrigger>(e)->compareOp, 5);
             EXPECT_EQ(As<zrCountTrigger>(e)->targetValue, 9);
         }},
        {"zrEditCreateAIDriverTrigger", {{1105, "Ace"}}, {{1033, false}}, {},
         {"Random spawn: False", "Random respawn: True", "Follow path: True"},
         [](Entity* e) {
             EXPECT_EQ(As<zrCreateAIDriver>(e)->driverModel, u"Ace");
             EXPECT_EQ(As<zrCreateAIDriver>(e)->spawnNearTarget, 0);
             EXPECT_EQ(As<zrCreateAIDriver>(e)->weaponLevel, 2);
         }},
        {"zrEditHUDLink", {{1103, "128"}}, {}, {{1033, 1}}, {"Map_Car.ZRT", "Space 2", "Inc/Max"},
         [](Entity* e) {
             EXPECT_NEAR(As<zrHUDLink>(e)->colour[0], 0.50196f, 1e-5f);
             EXPECT_EQ(As<zrHUDLink>(e)->hudKind, 1);
         }},
        {"zrEditEndGame", {{1100, "Menu\\Lost.zrMenu"}}, {{1033, true}}, {}, {"Silent : True", "Success : True"},
         [](Entity* e) { EXPECT_EQ(As<zrEndGame>(e)->menuFile, u"Menu\\Lost.zrMenu"); }},
        {"zrEditSpawnTraffic", {{1103, "30"}}, {}, {}, {"Count = 30"},
         [](Entity* e) { EXPECT_EQ(As<zrSpawnTraffic>(e)->carCount, 30); }},
        {"zrEditRushEndGame", {{1101, "500"}}, {}, {}, {"", ""},
         [](Entity* e) {
             EXPECT_EQ(As<zrRushEndGame>(e)->money, 500);
             EXPECT_EQ(As<zrRushEndGame>(e)->earnCars.size(), 2u);
         }},
        {"zrEditGiveItem", {}, {}, {{1083, 4}}, {"Rock"}, [](Entity* e) { EXPECT_EQ(As<zrGiveItem>(e)->item, 4); }},
        {"zrEditTextNote", {}, {}, {}, {"Every kind of node the editor's pages edit, each set off its defaults"},
         [](Entity* e) { EXPECT_FALSE(As<zrTextNote>(e)->text.empty()); }},
        // The type list is the one the running editor collected from the demo data; a typed name is
        // stored as typed.
        {"zrEditCreatePed", {{1104, "Idle.ZRA"}, {1033, "civ"}}, {}, {{1101, 3}}, {"Type: civ", "Mode: Dead"},
         [](Entity* e) {
             EXPECT_EQ(As<zrCreatePed>(e)->typeName, u"civ");
             EXPECT_EQ(As<zrCreatePed>(e)->mode, 3);
             EXPECT_EQ(As<zrCreatePed>(e)->animationName, u"Idle.ZRA");
         },
         [](QDialog& page) {
             auto* types = PageControl<QComboBox>(page, 1033);
             ASSERT_NE(types, nullptr);
             EXPECT_EQ(types->findText(QStringLiteral("Civilian")), 0);
             EXPECT_EQ(types->currentText(), QStringLiteral("Civilian"));
         }},
        {"zrEditSpawnPedestrians", {{1103, "20"}}, {}, {}, {"Count = 20"},
         [](Entity* e) {
             EXPECT_EQ(As<zrSpawnPedestrians>(e)->count, 20);
             EXPECT_EQ(As<zrSpawnPedestrians>(e)->spawnIn, 2500.0f);
         }},
        {"zrEditSpawnBoss", {{1097, "Tank"}}, {}, {}, {"Tank"},
         [](Entity* e) { EXPECT_EQ(As<zrSpawnBoss>(e)->kind, u"Tank"); }},
        {"zrEditScriptParameter", {{1097, "Laps=4"}}, {}, {}, {"Laps=4"},
         [](Entity* e) { EXPECT_EQ(As<zrScriptParameter>(e)->text, u"Laps=4"); }},
        {"zrEditMPCreateCar", {{1097, "30"}}, {{1039, false}}, {}, {"RandomLocations = False"},
         [](Entity* e) {
             EXPECT_EQ(As<zrMPCreateCar>(e)->startVelocity, Vector3(0, 0, 30));
             EXPECT_EQ(As<zrMPCreateCar>(e)->randomLocations, 0);
             EXPECT_EQ(As<zrMPCreateCar>(e)->carMaxHp, 900.0f);
         }},
        {"zrEditMPAction", {{1101, "5"}}, {}, {{1033, 6}}, {"End game"},
         [](Entity* e) {
             EXPECT_EQ(As<zrMPAction>(e)->action, 6);
             EXPECT_EQ(As<zrMPAction>(e)->amount, 5);
         }},
        // The scene kinds.
        {"zrEditLoadSky", {{1097, "Dusk"}, {1098, "45"}}, {{1033, false}}, {}, {"Dusk"},
         [](Entity* e) {
             EXPECT_EQ(As<zrLoadSky>(e)->skyName, u"Dusk");
             EXPECT_EQ(As<zrLoadSky>(e)->rotation, 0.7853982f);
             EXPECT_EQ(As<zrLoadSky>(e)->weather, 0);
             EXPECT_EQ(As<zrLoadSky>(e)->spawnRate, 12000.0f);
         }},
        {"zrEditCreateChopper", {{1033, "Wasp"}, {1100, "420"}}, {}, {}, {"Wasp"},
         [](Entity* e) {
             EXPECT_EQ(As<zrCreateChopper>(e)->parameters.typeName, u"Wasp");
             EXPECT_EQ(As<zrCreateChopper>(e)->parameters.hitPoints, 420.0f);
             EXPECT_EQ(As<zrCreateChopper>(e)->parameters.maxHitPoints, 450.0f);
         }},
        {"zrEditCreateChopperAI", {{1140, "0.5"}}, {{1034, false}}, {}, {""},
         [](Entity* e) {
             EXPECT_EQ(As<zrCreateChopperAI>(e)->settings.cannon, 0);
             EXPECT_EQ(As<zrCreateChopperAI>(e)->settings.throttle, 0.5f);
             EXPECT_EQ(As<zrCreateChopperAI>(e)->controlledNodes.size(), 1u);
         }},
        {"zrEditCheckpoint", {{1120, "175"}}, {{1033, false}}, {}, {"AlwaysRender = False"},
         [](Entity* e) {
             EXPECT_EQ(As<zrCheckpoint>(e)->sizeSetting, 175.0f);
             EXPECT_EQ(As<zrCheckpoint>(e)->alwaysVisible, 0);
             EXPECT_EQ(As<zrCheckpoint>(e)->alternateTargets.size(), 1u);
         }},
        {"zrEditFinish", {{1119, "5"}}, {}, {}, {"", ""},
         [](Entity* e) {
             EXPECT_EQ(As<zrFinish>(e)->lapCount, 5);
             EXPECT_EQ(As<zrFinish>(e)->trackDirection, -1);
             EXPECT_EQ(As<zrFinish>(e)->racerSources.size(), 1u);
         }},
        {"zrEditScriptLink", {{1100, "Race"}}, {{1042, true}}, {}, {"Race"},
         [](Entity* e) {
             EXPECT_EQ(As<zrScriptLink>(e)->scriptName, u"Race");
             EXPECT_EQ(As<zrScriptLink>(e)->cleanOldScript, 1);
         }},
        {"zrEditCreateCameraTrigger", {{1101, "7"}, {1106, "90"}}, {}, {}, {"Mode: 7", "", ""},
         [](Entity* e) {
             EXPECT_EQ(As<zrCreateCamera>(e)->cameraMode, 7);
             EXPECT_EQ(As<zrCreateCamera>(e)->startFov, 1.5707964f);
             EXPECT_EQ(As<zrCreateCamera>(e)->endFov, 0.7853982f);
             EXPECT_NE(As<zrCreateCamera>(e)->targetNode, 0);
         }},
        {"zrEditCreatePostEffect", {}, {}, {{1100, 0}}, {"Effect: Bloom"},
         [](Entity* e) { EXPECT_EQ(As<zrCreatePostEffect>(e)->effectKind, 0); }},
        {"zrEditBuildingTrigger", {{1097, "Tower"}}, {}, {}, {""},
         [](Entity* e) { EXPECT_EQ(As<zrBuildingTrigger>(e)->name, u"Tower"); }},
    };
    return kinds;
}

// The saved file read by the game's own reader: each kind's node with the set fields.
void ReadBackAsTheGame() {
    CountingEntityRegistry registry;
    DumpReader reader;
    reader.SetRegistry(&registry);
    NodeClassRegistry::RegisterWith(reader);
    std::vector<int32_t> roots;
    ASSERT_TRUE(reader.Read(u"Scripts\\CatalogueSet.zrScript", roots, true));
    EXPECT_FALSE(reader.Stopped());
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.editorClass);
        // The game's class of the editor's: its name without "Edit".
        std::string name = k.editorClass;
        name.erase(2, 4);
        if (name == "zrCreateAIDriverTrigger") name = "zrCreateAIDriver";
        if (name == "zrCreateCameraTrigger") name = "zrCreateCamera";
        int found = 0;
        for (const auto& entry : registry.Entities()) {
            if (ToUtf8(entry.second->GetTypeName()) != name) continue;
            ++found;
            k.fields(entry.second);
        }
        EXPECT_EQ(found, 1) << registry.Entities().size() << " entities read";
    }
}

TEST(CatalogueProgramTest, EveryPageSetInTheRunningEditorIsWhatTheGameReadsBack) {
    EditorProgram program;
    enum Stage { kWaitGame, kWaitEditor, kDone } stage = kWaitGame;
    bool edited = false, nothingFired = false;
    auto step = [&](EditorProgram& p) -> bool {
        if (p.Passes() > 4000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        MissionEditor* editor = p.Editor();
        GraphView* view = editor ? editor->ActiveView() : nullptr;
        MissionDocument* doc = editor ? editor->ActiveDocument() : nullptr;
        switch (stage) {
            case kWaitGame: {
                GameMLP* game = GameMLP::Current();
                if (!game || !game->IsLoaded()) return true;
                // The relay of the catalogue was disabled before it could fire: no car was made.
                int cars = 0;
                for (const auto& entry : game->GetRegistry()->Entities())
                    if (auto* node = dynamic_cast<zrCreateCar*>(entry.second)) cars += static_cast<int>(node->createdCars.size());
                nothingFired = cars == 0;
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                stage = kWaitEditor;
                return true;
            }
            case kWaitEditor: {
                if (!view || !doc) return true;
                EXPECT_EQ(doc->Path(), u"Scripts\\EditorCatalogue.zrScript");
                for (const Kind& k : Kinds()) {
                    SCOPED_TRACE(k.editorClass);
                    TriggerEditorNode* node = nullptr;
                    for (EditorNode* n : doc->Nodes())
                        if (ToUtf8(n->GetEntity()->GetTypeName()) == k.editorClass)
                            node = static_cast<TriggerEditorNode*>(n);
                    if (!node) {
                        ADD_FAILURE() << "no node";
                        continue;
                    }
                    const std::vector<std::string> before = Lines(*node);
                    // Cancel: nothing changes.
                    doc->SetModified(false);
                    p.ui.onDialog = [&](QDialog& page) {
                        if (k.opened) k.opened(page);
                        for (const auto& [control, text] : k.typed)
                            TypeInto(page, control, QString::fromUtf8(text));
                        return Press(page, 2);
                    };
                    DoubleClick(view, node->GetCenter());
                    EXPECT_EQ(Lines(*node), before);
                    EXPECT_FALSE(doc->IsModified());
                    // Set and OK.
                    p.ui.onDialog = [&](QDialog& page) {
                        for (const auto& [control, text] : k.typed)
                            TypeInto(page, control, QString::fromUtf8(text));
                        for (const auto& [control, on] : k.ticked)
                            Tick(page, control, on);
                        for (const auto& [control, index] : k.chosen)
                            PageControl<QComboBox>(page, control)->setCurrentIndex(index);
                        return Press(page, 1);
                    };
                    DoubleClick(view, node->GetCenter());
                    EXPECT_EQ(Lines(*node), k.lines);
                    EXPECT_TRUE(doc->IsModified());
                    k.fields(node->GetEntity());
                }
                // The light kinds open their live pages (windows of their own); closed untouched,
                // the node keeps every byte. Opening a live page counts as a change of the document
                // (what is typed on it lands in the nodes without a further notice).
                for (const char* light : {"zrEditSpotLight", "zrEditFastLight", "zrEditGlobalLighting"}) {
                    SCOPED_TRACE(light);
                    TriggerEditorNode* node = nullptr;
                    for (EditorNode* n : doc->Nodes())
                        if (ToUtf8(n->GetEntity()->GetTypeName()) == light) node = static_cast<TriggerEditorNode*>(n);
                    if (!node) {
                        ADD_FAILURE() << "no node";
                        continue;
                    }
                    const std::vector<uint8_t> before = Record(node);
                    doc->SetModified(false);
                    DoubleClick(view, node->GetCenter());
                    std::vector<LightPage*> pages;
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* page = dynamic_cast<LightPage*>(w); page && page->isVisible()) pages.push_back(page);
                    EXPECT_EQ(pages.size(), 1u);
                    if (pages.empty()) continue;
                    EXPECT_EQ(pages[0]->Nodes(), std::vector<TriggerEditorNode*>{node});
                    pages[0]->close();
                    QCoreApplication::processEvents();
                    EXPECT_EQ(Record(node), before);
                    EXPECT_TRUE(doc->IsModified());
                }
                p.ui.saveFiles = {u"Scripts\\CatalogueSet.zrScript"};
                editor->Action(MissionEditor::kSaveAs)->trigger();
                edited = doc->Path() == u"Scripts\\CatalogueSet.zrScript";
                ReadBackAsTheGame();
                stage = kDone;
                return false;
            }
            case kDone: return false;
        }
        return false;
    };
    EXPECT_EQ(program.Run(kScript, step), 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
    EXPECT_TRUE(nothingFired);
    EXPECT_TRUE(edited);
    EXPECT_EQ(program.LogText().find("Unknown ClassID"), std::string::npos);
}

// Two runs of the program in one process, each with a video device of its own: the editor draws
// the helicopter, airplane and ship nodes' previews in the second run with models made on the
// second device (the first device's shaders and buffers went with it), and the shared model list
// hands out the second device's model.
TEST(CatalogueProgramTest, ASecondRunInTheSameProcessDrawsTheAircraftPreviewsWithItsOwnModels) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EditorProgram program;
        int openedAt = -1;
        bool checked = false;
        auto step = [&](EditorProgram& p) -> bool {
            if (p.Passes() > 4000) {
                ADD_FAILURE() << "the editor did not open";
                return false;
            }
            GameMLP* game = GameMLP::Current();
            if (!game || !game->IsLoaded()) return true;
            MissionEditor* editor = p.Editor();
            if (!editor || !editor->ActiveView()) {
                if (openedAt == -1) {
                    p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                    openedAt = -2;
                }
                return true;
            }
            if (openedAt < 0) openedAt = p.engine.GetFrameNumber();
            // The nodes' previews are drawn with the game's frames while the editor is open.
            if (p.engine.GetFrameNumber() < openedAt + 20) return true;
            VideoDevice* device = p.engine.GetVideoDevice();
            EXPECT_NE(device, nullptr);
            for (const auto& [kind, name] : {std::pair{VehicleKind::kChopper, u"Wasp"},
                                             std::pair{VehicleKind::kAirplane, u""},
                                             std::pair{VehicleKind::kShip, u""}}) {
                SCOPED_TRACE(static_cast<int>(kind));
                const VehicleType* type = GlobalTypeList(kind).Find(name);
                if (!type || !type->model) {
                    ADD_FAILURE() << "no type with a model";
                    continue;
                }
                EXPECT_TRUE(type->model->GetMesh()->MadeOn(device));
                const MeshInstance shared(type->ModelFile());
                EXPECT_EQ(shared.GetMesh(), type->model->GetMesh());
            }
            checked = true;
            return false;
        };
        EXPECT_EQ(program.Run(kScript, step), 0);
        EXPECT_TRUE(checked) << program.LogText();
    }
}

}  // namespace
}  // namespace zr::test
