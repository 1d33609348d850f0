// The light pages in the program: a debugging run starts CarDemo (its spot-light node lights the
// world's "Floodlight" placements), MISSIONEDITOR opens it; a double-click on the spot light's box
// opens its live page, and what is typed reaches every live "Floodlight" light at once (letters in
// the aspect change nothing); a placement from the game moves them and logs it. The global
// lighting's page: its light 0 placed elsewhere draws one more shadow map, and the frames after it
// draw none while nothing changes; screenshots show the shadow map at the top left only while the
// page is open. On DriveDemo the car node draws its car in the game's view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/app/mission_editor.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/light_pages.h"
#include "editor/nodes/scene_kinds.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "tests/editor/editor_program.h"
#include "tests/gui/program/program_harness.h"
#include "world/lights/light_manager.h"
#include "world/lights/spot_light.h"

namespace zr::test {
namespace {

const std::string kScript = DebugRunScript("CarDemo");

std::vector<SpotLight*> Floodlights() {
    std::vector<SpotLight*> lights;
    if (zrLightManager* manager = zrLightManager::Current())
        manager->FindLightsByName(u"Floodlight", &lights);
    return lights;
}

template <class Node>
Node* FindNode(MissionDocument& doc) {
    for (EditorNode* n : doc.Nodes())
        if (auto* node = dynamic_cast<Node*>(n)) return node;
    return nullptr;
}

// A new camera node moved straight along the road: "Compute visibility" records a visible set in
// the running world; the mission saved with it and opened again saves the same bytes.
void ComputeVisibilityInTheRunningWorld(MissionDocument& doc, DemoDataFolder& data) {
    EditorNode* made = nullptr;
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
        if (EditorPalette::Entry(i).name == u"Create Camera")
            made = EditorPalette::Entry(i).factory->CreateWithContext(nullptr);
    ASSERT_NE(made, nullptr);
    made->SetRect({900, 900, 1050, 950});
    doc.AddNode(made);
    auto* camera = dynamic_cast<zrEditCreateCameraTrigger*>(made);
    ASSERT_NE(camera, nullptr);
    camera->startPosition = Vector3(-800, 100, -1030);
    camera->endPosition = Vector3(200, 100, -1030);
    int reported = 0;
    const CameraVisibility result = ComputeCameraVisibility(*camera, [&](int done, int all) {
        reported = done;
        EXPECT_LE(done, all);
        return true;
    });
    ASSERT_EQ(result, CameraVisibility::kComputed);
    EXPECT_EQ(static_cast<size_t>(reported), CameraVisibilitySamples(*camera).size());
    EXPECT_FALSE(camera->visibility.entries.empty());
    WString why;
    ASSERT_TRUE(doc.SaveMission(u"Scripts\\WithVisibility.zrScript", &why)) << ToUtf8(why);
    const std::string saved = data.Read("Scripts/WithVisibility.zrScript");
    MissionDocument again;
    ASSERT_TRUE(again.Open(u"Scripts\\WithVisibility.zrScript", nullptr));
    ASSERT_TRUE(again.SaveMission(u"Scripts\\WithVisibilityAgain.zrScript", &why)) << ToUtf8(why);
    EXPECT_EQ(data.Read("Scripts/WithVisibilityAgain.zrScript"), saved);
}

TEST(LightPagesProgramTest, TheFloodlightPageChangesTheRunningWorldAsItsFieldsChange) {
    EditorProgram program;
    enum Stage { kWaitGame, kWaitEditor, kFrames, kDone } stage = kWaitGame;
    zrEditGlobalLighting* global = nullptr;
    int drawsAfterPlacement = 0;
    int framesWaited = 0;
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
                if (!game || !game->IsLoaded() || Floodlights().empty()) return true;
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                stage = kWaitEditor;
                return true;
            }
            case kWaitEditor: {
                if (!view || !doc) return true;
                auto* spot = FindNode<zrEditSpotLight>(*doc);
                global = FindNode<zrEditGlobalLighting>(*doc);
                if (!spot || !global) {
                    ADD_FAILURE() << "CarDemo has no spot light or global lighting";
                    return false;
                }
                const std::vector<SpotLight*> lights = Floodlights();
                DoubleClick(view, spot->GetCenter());
                if (!spot->page) {
                    ADD_FAILURE() << "no page opened";
                    return false;
                }
                LightPage& page = *spot->page;
                TypeInto(page, 1108, QStringLiteral("0.5"));
                TypeInto(page, 1113, QStringLiteral("60"));
                for (SpotLight* light : lights) {
                    EXPECT_EQ(light->settings.diffuse[3], 0.5f);
                    EXPECT_EQ(light->settings.fov, spot->settings.fov);
                }
                EXPECT_FLOAT_EQ(spot->settings.fov, 60.0f * kRadiansPerDegree);
                const float aspect = lights.front()->settings.aspect;
                TypeInto(page, 1114, QStringLiteral("wide"));
                EXPECT_TRUE(page.Marked(1114));
                for (SpotLight* light : lights)
                    EXPECT_EQ(light->settings.aspect, aspect);

                // A placement moves the lights of the name and says how many of all.
                TriggerPlacement place;
                place.position = Vector3(-150, 220, -1250);
                spot->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &place, sizeof place,
                                                 0);
                const std::string expected = "Updating " + std::to_string(lights.size()) + "/" +
                                             std::to_string(zrLightManager::Current()->Lights().size()) +
                                             " lights";
                EXPECT_NE(p.LogText().find(expected), std::string::npos) << expected;
                for (SpotLight* light : lights)
                    EXPECT_EQ(light->position, place.position);
                page.close();
                QCoreApplication::processEvents();
                EXPECT_EQ(spot->page, nullptr);

                // The global lighting: light 0 placed elsewhere draws the shadow map once.
                DoubleClick(view, global->GetCenter());
                EXPECT_EQ(global->pages.size(), 1u);
                EXPECT_EQ(global->lighting.showFrusta, 1);
                const int before = global->lighting.shadowMapDraws;
                TriggerPlacement sun;
                sun.position = Vector3(500, 3000, 200);
                sun.rotation = Quaternion(0.38268343f, 0.0f, 0.0f, 0.92387953f);
                global->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &sun, sizeof sun, 0);
                if (GameMLP::Current()->GetVideoDevice())
                    EXPECT_EQ(global->lighting.shadowMapDraws, before + 1);
                drawsAfterPlacement = global->lighting.shadowMapDraws;
                stage = kFrames;
                return true;
            }
            case kFrames:
                // Nothing changed since: the frames draw no new shadow map.
                if (++framesWaited < 20) return true;
                EXPECT_EQ(global->lighting.shadowMapDraws, drawsAfterPlacement);
                for (LightPage* page : std::vector<LightPage*>(global->pages))
                    page->close();
                QCoreApplication::processEvents();
                EXPECT_TRUE(global->pages.empty());
                EXPECT_EQ(global->lighting.showFrusta, 0);
                ComputeVisibilityInTheRunningWorld(*p.Editor()->ActiveDocument(), p.data);
                stage = kDone;
                return false;
            case kDone:
                return false;
        }
        return false;
    };
    EXPECT_EQ(program.Run(kScript, step), 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
}

// The global lighting's page in screenshots of the game's view: a shot before the page opens, one
// while it is open and one after it closed. The top left 128 x 128 pixels show the shadow map only
// while the page is open; the shots before and after agree there.
TEST(LightPagesProgramTest, TheGlobalLightingPageShowsTheShadowMapAtTheTopLeftOnlyWhileItIsOpen) {
    EditorProgram program;
    enum Stage { kWaitGame, kWaitEditor, kShoot, kDone } stage = kWaitGame;
    zrEditGlobalLighting* global = nullptr;
    MissionEditor* editor = nullptr;
    int shots = 0;
    int frameMark = 0;
    bool hadVideo = false;
    // What each shot is taken with: the page closed, open, closed again.
    const bool pageOpen[3] = {false, true, false};
    auto step = [&](EditorProgram& p) -> bool {
        if (p.Passes() > 6000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        editor = p.Editor();
        GraphView* view = editor ? editor->ActiveView() : nullptr;
        MissionDocument* doc = editor ? editor->ActiveDocument() : nullptr;
        switch (stage) {
            case kWaitGame: {
                GameMLP* game = GameMLP::Current();
                if (!game || !game->IsLoaded()) return true;
                hadVideo = game->GetVideoDevice() != nullptr;
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                stage = kWaitEditor;
                return true;
            }
            case kWaitEditor:
                if (!view || !doc) return true;
                global = FindNode<zrEditGlobalLighting>(*doc);
                if (!global) {
                    ADD_FAILURE() << "CarDemo has no global lighting";
                    return false;
                }
                // The game's frames run while its window is in front.
                p.SetGameWindowFocus(true);
                frameMark = p.engine.GetFrameNumber();
                stage = kShoot;
                return true;
            case kShoot: {
                // A few frames with the page as the next shot wants it, then the shot.
                if (p.engine.GetFrameNumber() < frameMark + 10) return true;
                if (shots > 0 && !std::filesystem::exists(p.data.Dir().File(ShotFileName(shots)))) return true;
                if (shots == 3) {
                    stage = kDone;
                    return false;
                }
                const bool open = !global->pages.empty();
                if (open != pageOpen[shots]) {
                    if (pageOpen[shots]) {
                        DoubleClick(view, global->GetCenter());
                        EXPECT_EQ(global->pages.size(), 1u);
                    } else {
                        for (LightPage* page : std::vector<LightPage*>(global->pages))
                            page->close();
                        QCoreApplication::processEvents();
                        EXPECT_TRUE(global->pages.empty());
                    }
                    p.SetGameWindowFocus(true);
                    frameMark = p.engine.GetFrameNumber();
                    return true;
                }
                p.engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
                frameMark = p.engine.GetFrameNumber();
                return true;
            }
            case kDone:
                return false;
        }
        return false;
    };
    EXPECT_EQ(program.Run(kScript, step), 0);
    ASSERT_EQ(stage, kDone) << program.LogText();
    ASSERT_TRUE(hadVideo) << "the program has no video device";
    const Shot before = ReadShotFile(program.data.Dir(), 1);
    const Shot open = ReadShotFile(program.data.Dir(), 2);
    const Shot after = ReadShotFile(program.data.Dir(), 3);
    ASSERT_GT(before.width, 128);
    ASSERT_GT(before.height, 128);
    ASSERT_EQ(open.width, before.width);
    ASSERT_EQ(after.width, before.width);
    // Most of the corner is the shadow map's picture while the page is open...
    EXPECT_GT(open.CountChanged(before, 0, 0, 128, 128), 128 * 128 / 2);
    // ... and nothing of it before or after.
    EXPECT_EQ(after.CountChanged(before, 0, 0, 128, 128), 0);
}

const std::string kDriveScript = std::string("DEBUG 1\r\n") + kProgramStartScript +
                                 "SLEEPTIME 0.04\r\n"
                                 "CREATEMENU Profile.zrMenu\r\n"
                                 "MENUENABLED 0\r\n"
                                 "CREATESPGAME DriveDemo\r\n"
                                 "BLOCK\r\n"
                                 "TESTSTEP\r\n";

// The car node draws its car in the game's view: the HumanCar node's Swift, once per car and skin.
TEST(LightPagesProgramTest, TheCarNodeDrawsItsCarInTheGameViewOncePerCarAndSkin) {
    EditorProgram program;
    enum Stage { kWaitGame, kWaitEditor, kWaitFirst, kWaitSecond, kDone } stage = kWaitGame;
    zrEditCreateCarTrigger* car = nullptr;
    int frameMark = 0;
    auto step = [&](EditorProgram& p) -> bool {
        if (p.Passes() > 4000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        MissionEditor* editor = p.Editor();
        MissionDocument* doc = editor ? editor->ActiveDocument() : nullptr;
        switch (stage) {
            case kWaitGame: {
                GameMLP* game = GameMLP::Current();
                if (!game || !game->IsLoaded()) return true;
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                stage = kWaitEditor;
                return true;
            }
            case kWaitEditor:
                if (!doc) return true;
                for (EditorNode* n : doc->Nodes())
                    if (auto* c = dynamic_cast<zrEditCreateCarTrigger*>(n); c && c->carType == u"Swift")
                        car = c;
                if (!car) {
                    ADD_FAILURE() << "DriveDemo has no Swift node";
                    return false;
                }
                p.SetGameWindowFocus(true);
                stage = kWaitFirst;
                return true;
            case kWaitFirst:
                if (car->PreviewCache().empty()) return true;
                EXPECT_EQ(car->PreviewCache().size(), 1u);
                EXPECT_NE(car->PreviewCache()[0].model, nullptr);
                EXPECT_EQ(car->PreviewCache()[0].skin, 0);
                // Another colour: one more model, drawn from then on.
                car->colour = 1;
                frameMark = p.engine.GetFrameNumber();
                stage = kWaitSecond;
                return true;
            case kWaitSecond:
                if (p.engine.GetFrameNumber() < frameMark + 100) return true;
                EXPECT_EQ(car->PreviewCache().size(), 2u);
                EXPECT_EQ(car->PreviewCache().back().skin, 1);
                stage = kDone;
                return false;
            case kDone:
                return false;
        }
        return false;
    };
    EXPECT_EQ(program.Run(kDriveScript, step), 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
}

// On DriveDemo, whose cars' head lights are all registered, a new spot light node from the palette
// has a name of its own: placed from the game, it moves none of the head lights (with the head
// lights' name as its default it logged "Updating 8/8 lights"). A node of an older mission that
// stored "SpotLight_1", the old default, keeps that name and takes no head light either.
TEST(LightPagesProgramTest, ANewSpotLightNodeOnDriveDemoTakesNoCarsHeadLight) {
    EditorProgram program;
    enum Stage { kWaitGame, kWaitEditor, kDone } stage = kWaitGame;
    size_t lightCount = 0;
    WString newName;
    auto step = [&](EditorProgram& p) -> bool {
        if (p.Passes() > 4000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        MissionEditor* editor = p.Editor();
        MissionDocument* doc = editor ? editor->ActiveDocument() : nullptr;
        zrLightManager* manager = zrLightManager::Current();
        switch (stage) {
            case kWaitGame: {
                GameMLP* game = GameMLP::Current();
                if (!game || !game->IsLoaded() || !manager || manager->Lights().empty()) return true;
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                stage = kWaitEditor;
                return true;
            }
            case kWaitEditor: {
                if (!doc) return true;
                EditorNode* made = nullptr;
                for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
                    if (EditorPalette::Entry(i).name == u"Spotlight")
                        made = EditorPalette::Entry(i).factory->CreateWithContext(nullptr);
                auto* spot = dynamic_cast<zrEditSpotLight*>(made);
                if (!spot) {
                    ADD_FAILURE() << "the palette has no Spotlight";
                    delete made;
                    return false;
                }
                made->SetRect({900, 900, 1050, 950});
                doc->AddNode(made);
                newName = spot->lightName;
                lightCount = manager->Lights().size();
                for (SpotLight* light : manager->Lights())
                    EXPECT_EQ(light->name, kHeadLightName) << "DriveDemo's lights are its cars' head lights";
                for (const WString& name : {newName, WString(u"SpotLight_1")}) {
                    spot->lightName = name;
                    std::vector<Vector3> where;
                    for (SpotLight* light : manager->Lights())
                        where.push_back(light->position);
                    TriggerPlacement place;
                    place.position = Vector3(-150, 220, -1250);
                    spot->GetEntity()->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &place, sizeof place, 0);
                    for (size_t i = 0; i < where.size(); ++i)
                        EXPECT_EQ(manager->Lights()[i]->position, where[i]) << ToUtf8(name) << " moved a head light";
                }
                stage = kDone;
                return false;
            }
            case kDone:
                return false;
        }
        return false;
    };
    EXPECT_EQ(program.Run(kDriveScript, step), 0);
    ASSERT_EQ(stage, kDone) << program.LogText();
    EXPECT_GT(lightCount, 0u);
    EXPECT_NE(newName, WString(u"SpotLight_1"));
    EXPECT_NE(newName, WString(kHeadLightName));
    // Both placements found none of the lights.
    const std::string text = program.LogText();
    const std::string none = "Updating 0/" + std::to_string(lightCount) + " lights";
    size_t found = 0;
    for (size_t at = text.find(none); at != std::string::npos; at = text.find(none, at + 1))
        ++found;
    EXPECT_EQ(found, 2u) << text;
}

}  // namespace
}  // namespace zr::test
