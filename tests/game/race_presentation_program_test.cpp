// The demo race seen and heard: the program runs in this process as its entry runs it (the same
// subsystems, RunApplication, a copy of the run data, the headless display and SDL's disk sound
// driver) on a manual clock. The start-up makes a current menu (hidden) and starts RaceDemo; once
// the countdown is over the player's hands (a race driver acting at the input step) drive the human
// car. Screenshots 1 s and 4 s into the race show the car behind the chase camera, the sky and the
// HUD page, with the speed needle moved; the position item reads "n/4". When every car is in,
// Continue on the finish page opens the results page, which lists the four drivers in finishing
// order with their times (the winner's, then each one's time behind). The sound output's
// recording holds the human car's engine tone, at the pitch its engine speed gives in the
// countdown and in the race. The screenshots are copied next to the test binary for review.
//
// The second test hears a car's own sounds in the same recording: the human car of the demo race
// is sent into the track's wall and over the jump ramp by the bottom straight (its crash and jump
// sounds), then stands while the player holds the horn key and then the boost key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/subsystem.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/mixer_audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/mesh_optimizer.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/profile_menus.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "game/hud/hud.h"
#include "game/session_launcher.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_messages.h"
#include "gui/startup/gui_startup.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "platform/window/zr_window.h"
#include "tests/gui/gui_fixture.h"
#include "tests/game/race_program_run.h"
#include "tests/gui/program/program_harness.h"
#include "tests/gui/program/program_subsystems.h"
#include "tests/mission/race/player_hands.h"
#include "tests/support/demo_race_run.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/weapons/projectiles.h"
#include "world/effects/explosions.h"
#include "world/effects/world_effects.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// A frame of the race as the test saw it.
struct FrameRecord {
    size_t audioSamples = 0;  // written to the sound output's file so far
    float rpm = 0.0f;         // the human car's engine speed
    bool countdown = false;
    bool burnout = false;            // the car is fast enough for its burnout sound
    bool followed = false;           // the game camera (the listener) follows the car
    double tone = 0.0;               // the human car's engine tone by the pitch rule (Hz)
    std::vector<double> otherTones;  // the other cars' engine tones
};

// The tone of a demo car's engine file: the build writes 120 Hz for the Swift and 90 Hz for the
// Hauler (tools/CMakeLists.txt).
double EngineFileTone(const WString& car) {
    if (car == u"Swift") return 120.0;
    if (car == u"Hauler") return 90.0;
    return 0.0;
}

// A car's engine tone by the pitch rule: the file's tone raised by engine speed / pitch figure + 1.
double EngineTone(const zrCar& car) {
    const CarDescription* d = car.GetDescription();
    if (!d || !(d->accel1PitchRpm > 0.0f)) return 0.0;
    return EngineFileTone(d->name) * (car.engineRpm / d->accel1PitchRpm + 1.0);
}

// A list's Ref (its name among them) belongs to its embedded panel.
WString NameOf(zrGameMenuItem* item) {
    if (auto* list = dynamic_cast<zrMultiList*>(item); list && item->GetIntName().empty())
        return list->Panel().GetIntName();
    return item->GetIntName();
}

template <class T>
T* FindNamed(const std::vector<zrGameMenuItem*>& items, WStringView name) {
    for (zrGameMenuItem* item : items)
        if (NameOf(item) == name)
            if (T* t = dynamic_cast<T*>(item)) return t;
    return nullptr;
}

// The item of a page by its internal name.
template <class T>
T* FindItem(GameMenu* menu, WStringView name) {
    if (!menu) return nullptr;
    std::vector<zrGameMenuItem*> items;
    CollectItems(menu->GetRootItem(), &items);
    return FindNamed<T>(items, name);
}

template <class T>
T* FindHudItem(WStringView name) {
    zrHUD* hud = zrHUD::Current();
    if (!hud) return nullptr;
    for (const auto& page : hud->Menus())
        if (T* t = FindItem<T>(page.get(), name)) return t;
    return nullptr;
}

// An item of the pages open on a menu.
template <class T>
T* FindOpenItem(GameMenu* menu, WStringView name) {
    if (!menu) return nullptr;
    std::vector<zrGameMenuItem*> items;
    for (Entity* e : menu->GetOpenItems())
        CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
    return FindNamed<T>(items, name);
}

bool HasHudPage(WStringView file) {
    zrHUD* hud = zrHUD::Current();
    if (!hud) return false;
    for (const auto& page : hud->Menus())
        if (WideEqualsNoCase(page->GetFile(), file)) return true;
    return false;
}

template <class T>
std::vector<T*> All(GameMLP* game) {
    std::vector<T*> list;
    for (auto& kv : game->GetRegistry()->Entities())
        if (auto* t = dynamic_cast<T*>(kv.second)) list.push_back(t);
    std::sort(list.begin(), list.end(), [](T* a, T* b) { return a->GetId() < b->GetId(); });
    return list;
}

// The row texts of a results or standings list: place, name, status.
std::vector<std::vector<WString>> RowTexts(zrMultiList* list) {
    std::vector<std::vector<WString>> rows;
    if (!list) return rows;
    for (zrGameMenuItem* row : list->Rows()) {
        std::vector<zrGameMenuItem*> children;
        row->GetChildren(children, false);
        std::vector<WString> texts;
        for (zrGameMenuItem* c : children)
            if (auto* t = dynamic_cast<zrTextButton*>(c)) texts.push_back(t->QueryText());
        rows.push_back(texts);
    }
    return rows;
}

// The seconds of a race time as FormatRaceTime writes it ("m:ss.hh").
double RaceSeconds(const WString& text) {
    const std::string t = ToUtf8(text);
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return -1.0;
    return std::atof(t.substr(0, colon).c_str()) * 60.0 + std::atof(t.substr(colon + 1).c_str());
}


TEST(RacePresentationProgramTest, TheDemoRaceIsSeenAndHeardFromTheCountdownToTheResults) {
    DemoRaceRun run;
    TempDir& dir = run.dir;
    zrEngine& engine = run.engine;
    const std::string& audioFile = run.audioFile;
    ASSERT_FALSE(dir.Read("Menu/RacingHUD.zrMenu").empty()) << "the demo data is missing (ZR_TEST_DATA)";
    ASSERT_FALSE(dir.Read("Menu/Racing_End.zrMenu").empty()) << "the demo data is missing (ZR_TEST_DATA)";

    // What the run saw.
    int32_t humanCar = 0;
    float pitchRpm = 0.0f;
    WString bodyName;
    std::vector<FrameRecord> frames;
    int shots = 0;
    int shotAtOne = 0, shotAtFour = 0, shotOfResults = 0, shotOfCheckpoint = 0, shotOfFinalLap = 0;
    Vector2 markerAtFour(-1.0f, -1.0f);
    bool headLightsAtFour = false;
    float speedAtOne = -1.0f, speedAtFour = -1.0f;
    WString positionText, positionAnswer;
    int32_t expectedPlace = -1;
    bool hudPageShown = false;
    bool finishPageShown = false, enteredBeforeContinue = false;
    int continueFrame = 0;
    std::vector<std::vector<WString>> resultRows;
    std::vector<WString> expectedNames;
    std::vector<float> expectedTotals;
    bool resultsShown = false;
    int doneFrame = 0;

    auto step = [&](int frame) -> bool {
        (void)frame;
        GameMLP* game = GameMLP::Current();
        zrGameContext* root = CurrentGameRoot();
        if (!game || !root || !game->GetRegistry()) return true;
        std::vector<zrFinish*> finishes = All<zrFinish>(game);
        std::vector<zrRushStart*> starts = All<zrRushStart>(game);
        if (finishes.empty() || starts.empty()) return true;
        zrFinish* finish = finishes[0];
        zrRushStart* start = starts[0];
        auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
        if (!car) return true;
        FrameRecord record;
        record.audioSamples = run.AudioSamples();
        record.rpm = car->engineRpm;
        record.countdown = start->Countdown() > 0.0f;
        record.tone = EngineTone(*car);
        record.burnout =
            car->GetBody().GetLinearVelocity().Length() * 0.36f > car->GetDescription()->burnoutSpeed1 - 5.0f;
        record.followed = game->GetEntityCamera() && game->GetEntityCamera()->target == car->GetId();
        for (zrCar* other : All<zrCar>(game)) {
            if (other == car) continue;
            record.otherTones.push_back(EngineTone(*other));
            // A car of the same body idles at the human car's tone on the grid; the two voices add
            // or cancel by the phase their starts happened to give them (under load nearly
            // silence now and then). Its engine is silent for the countdown and sounds again
            // when the race starts.
            if (other->GetDescription() && other->GetDescription()->name == car->GetDescription()->name) {
                other->soundMuted = record.countdown ? 1 : 0;
                if (record.countdown)
                    for (int32_t slot : {zrCar::kEngine1Sound, zrCar::kEngine2Sound})
                        if (Sound* s = other->GetSound(slot)) s->SetVolume(0.0f);
            }
        }
        frames.push_back(record);
        if (record.countdown) return true;

        if (humanCar == 0) {
            humanCar = root->localPlayerCarId;
            pitchRpm = car->GetDescription()->accel1PitchRpm;
            bodyName = car->GetDescription()->name;
            PlayerHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race), true);
        }
        const RaceStandings& standings = finish->Standings();
        auto speed = [&] { return car->GetBody().GetLinearVelocity().Length(); };
        if (shotAtOne == 0 && standings.raceTime >= 1.0f) {
            engine.QueueConsoleLine(u"SCREENSHOT");
            shotAtOne = ++shots;
            speedAtOne = speed();
            hudPageShown = FindHudItem<zrTextButton>(u"RacePosition") != nullptr;
            if (zrTextButton* item = FindHudItem<zrTextButton>(u"RacePosition")) positionText = item->QueryText();
            MenuTextPayload p;
            if (Entity* f = MenuFunctionRegistry::Find(u"zrPlayerRacePos")) SendMenuMessage(f, msg::zrMenuText, p);
            positionAnswer = p.text;
            for (const StandingsEntry& e : standings.Entries())
                if (e.vehicleId == humanCar) expectedPlace = e.place;
        }
        if (shotAtFour == 0 && standings.raceTime >= 4.0f) {
            engine.QueueConsoleLine(u"SCREENSHOT");
            shotAtFour = ++shots;
            speedAtFour = speed();
            // Where the next checkpoint's marker stands on the screen (the car's head lights are on).
            auto* next = car->checkpointIds.empty() ? nullptr
                                                    : dynamic_cast<zrCheckpoint*>(game->GetRegistry()->FindById(
                                                          static_cast<uint32_t>(car->checkpointIds.front())));
            const zrCamera* camera = game->GetCamera();
            if (next && camera) {
                const Vector3 at = next->ModelMatrix().GetTranslation();
                const Matrix4& v = camera->GetView();
                const Vector3 looking(v.m[0][2], v.m[1][2], v.m[2][2]);
                if (Vector3::Dot(at - camera->GetPosition(), looking) > 0.0f)
                    markerAtFour = camera->ProjectToScreen(at);
                headLightsAtFour = car->GetHeadLight() != nullptr;
            }
        }
        // The next checkpoint close ahead: its model over the road.
        if (shotOfCheckpoint == 0 && shotAtFour != 0 && !car->checkpointIds.empty()) {
            auto* next = dynamic_cast<zrCheckpoint*>(
                game->GetRegistry()->FindById(static_cast<uint32_t>(car->checkpointIds.front())));
            if (next && (next->position - car->GetPosition()).Length() < 600.0f) {
                engine.QueueConsoleLine(u"SCREENSHOT");
                shotOfCheckpoint = ++shots;
            }
        }
        // After the first lap the finish node says that the last lap is on.
        if (shotOfFinalLap == 0 && humanCar != 0) {
            const int32_t entry = standings.FindEntry(humanCar);
            if (entry >= 0 && standings.Entries()[static_cast<size_t>(entry)].laps == 1 && finish->messageTimer < 0.85f &&
                finish->messageTimer > 0.75f) {
                engine.QueueConsoleLine(u"SCREENSHOT");
                shotOfFinalLap = ++shots;
            }
        }
        if (continueFrame == 0 && standings.finishedCount == static_cast<int32_t>(standings.Entries().size())) {
            // Every car is in: the finish page shows Continue, which opens the results.
            finishPageShown = HasHudPage(u"Racing_Finish.zrMenu");
            enteredBeforeContinue = standings.resultsEntered;
            zrTextButton* button = nullptr;
            if (zrHUD* hud = zrHUD::Current())
                for (const auto& page : hud->Menus())
                    if (WideEqualsNoCase(page->GetFile(), u"Racing_Finish.zrMenu"))
                        button = FindItem<zrTextButton>(page.get(), u"Continue");
            if (button) {
                MenuItemListPayload p;
                SendMenuMessage(button, msg::zrMenuClicked, p);
            }
            if (Entity* f = MenuFunctionRegistry::Find(u"zrRaceResultsContinue"); f && !standings.resultsEntered) {
                MenuItemListPayload p;
                SendMenuMessage(f, msg::zrMenuClicked, p);
            }
            // The drivers in finishing order with their times.
            std::vector<std::pair<int32_t, size_t>> order;
            for (size_t i = 0; i < standings.Entries().size(); ++i)
                order.push_back({standings.Entries()[i].place, i});
            std::sort(order.begin(), order.end());
            for (const auto& [place, i] : order) {
                auto* c = dynamic_cast<zrCar*>(
                    game->GetRegistry()->FindById(static_cast<uint32_t>(standings.Entries()[i].vehicleId)));
                expectedNames.push_back(c ? c->driverName : WString());
                expectedTotals.push_back(standings.TotalTime(static_cast<int32_t>(i)));
            }
            continueFrame = frame;
            return true;
        }
        if (continueFrame != 0 && shotOfResults == 0 && frame >= continueFrame + 30) {
            GameMenu* menu = GetCurrentMenu();
            resultsShown = menu && menu->IsEnabled();
            resultRows = RowTexts(FindOpenItem<zrMultiList>(menu, u"Results"));
            engine.QueueConsoleLine(u"SCREENSHOT");
            shotOfResults = ++shots;
            doneFrame = frame;
        }
        return doneFrame == 0 || frame < doneFrame + 3;
    };

    // The four racers alone: their order, their engines.
    StepWithoutTraffic test(step, 20000);
    const int code = run.Run(test);
    const std::string logText = run.LogText();
    EXPECT_EQ(code, 0) << logText;
    EXPECT_FALSE(test.LimitReached()) << "the race did not get to its results page\n" << logText;

    // The screenshots go next to the test binary for review.
    {
        std::error_code error;
        std::filesystem::create_directories(ZR_SHOTS_DIR, error);
        // With the sound output's recording (16-bit stereo, 44100 Hz).
        std::filesystem::copy_file(audioFile, std::string(ZR_SHOTS_DIR) + "/SoundOutput.raw",
                                   std::filesystem::copy_options::overwrite_existing, error);
    }
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "AfterOneSecond"}, {2, "AfterFourSeconds"}});
    KeepShots(dir, ZR_SHOTS_DIR, {{shotOfCheckpoint, "CheckpointAhead"}, {shotOfFinalLap, "FinalLap"}, {shotOfResults, "Results"}});

    // 1 s and 4 s into the race: the car behind the chase camera, the HUD page, the needle moved.
    ASSERT_NE(humanCar, 0) << "the countdown never ended\n" << logText;
    ASSERT_EQ(shotAtOne, 1) << logText;
    ASSERT_EQ(shotAtFour, 2) << logText;
    auto readShot = [&](int n) {
        Shot shot;
        EXPECT_TRUE(shot.Parse(dir.Read(ShotFileName(n)))) << ShotFileName(n);
        return shot;
    };
    const Shot one = readShot(shotAtOne), four = readShot(shotAtFour);
    ASSERT_EQ(one.width, 800);
    ASSERT_EQ(one.height, 600);
    ASSERT_EQ(four.width, 800);
    // The demo cars' bodies: the Swift red, the Hauler blue.
    const bool red = bodyName == u"Swift";
    auto body = [red](uint32_t p) {
        return red ? Red(p) > Green(p) + 50 && Red(p) > Blue(p) + 50 : Blue(p) > Red(p) + 50 && Blue(p) > Green(p) + 30;
    };
    for (const Shot* shot : {&one, &four}) {
        const int bodyPixels = shot->Count(280, 300, 520, 470, body);
        EXPECT_GT(bodyPixels, 400) << "the " << ToUtf8(bodyName) << " in the lower middle of shot "
                                   << (shot == &one ? 1 : 2);
        // The mission's sky above the track (between the mirror and the walls): blue, not the
        // black of a world without one.
        const int skyPixels =
            shot->Count(240, 70, 560, 200, [](uint32_t p) { return Blue(p) > 150 && Blue(p) > Red(p) + 40; });
        EXPECT_GT(skyPixels, 320 * 130 * 9 / 10) << "the sky in shot " << (shot == &one ? 1 : 2);
    }
    // The next checkpoint's marker, a yellow diamond over the road ahead, is drawn while the car's
    // head lights reach it (their view once took it out of the frame's main view, and nobody drew it).
    EXPECT_TRUE(headLightsAtFour) << "the car's head lights are on";
    ASSERT_GT(markerAtFour.x, 0.0f) << "the next checkpoint is ahead of the camera";
    {
        const int x = static_cast<int>(markerAtFour.x), y = static_cast<int>(markerAtFour.y);
        const int yellow = four.Count(std::max(x - 40, 0), std::max(y - 40, 0), std::min(x + 40, 800),
                                      std::min(y + 40, 600), [](uint32_t p) {
                                          // Yellow, not the brown of the ramp beside the road.
                                          return Red(p) > 110 && Blue(p) < 60 && Green(p) * 4 > Red(p) * 3;
                                      });
        EXPECT_GT(yellow, 12) << "the checkpoint's marker near (" << x << ", " << y << ") in shot 2";
    }
    EXPECT_TRUE(hudPageShown) << "the race HUD page is up";
    // The speed gauge's needle (about (340, 536), 50 long) moves as the car speeds up.
    EXPECT_GT(speedAtFour, speedAtOne + 5.0f);
    EXPECT_GT(one.CountChanged(four, 284, 480, 396, 552), 40) << "the speed needle's region";
    // The position item and its function's answer.
    ASSERT_GE(expectedPlace, 0);
    const WString place = FromUtf8(std::to_string(expectedPlace + 1) + "/4");
    EXPECT_EQ(positionText, place);
    EXPECT_EQ(positionAnswer, place);

    // Continue on the finish page opened the results page: the four drivers in finishing order
    // with their times, in the items and on the screen.
    EXPECT_TRUE(finishPageShown) << "the finish page (Continue) is up when the player is in";
    EXPECT_FALSE(enteredBeforeContinue) << "the results wait for Continue";
    EXPECT_TRUE(resultsShown) << "the current menu shows the results page";
    ASSERT_EQ(expectedNames.size(), 4u);
    ASSERT_EQ(resultRows.size(), 4u) << logText;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(resultRows[i].size(), 3u);
        EXPECT_EQ(resultRows[i][0], FromUtf8(std::to_string(i + 1)));
        EXPECT_FALSE(expectedNames[i].empty());
        EXPECT_EQ(resultRows[i][1], expectedNames[i]) << "row " << i;
        // The winner's time, the others' time behind the winner.
        const WString& status = resultRows[i][2];
        if (i == 0) {
            EXPECT_EQ(status, FormatRaceTime(expectedTotals[0]));
        } else {
            ASSERT_FALSE(status.empty());
            EXPECT_EQ(status[0], u'+') << ToUtf8(status);
            EXPECT_NEAR(RaceSeconds(status.substr(1)), expectedTotals[i] - expectedTotals[0], 0.015) << ToUtf8(status);
        }
    }
    // The checkpoint ahead shows its yellow marker in the race page's round mini-map window (its
    // centre 64 pixels in from the top right-hand corner; the square inside it leaves out the frame's
    // yellow mark ahead; the car's own HUD, which had a second mini-map, is not drawn under the race
    // page), and the final lap its message.
    ASSERT_GT(shotOfCheckpoint, 0) << "no checkpoint came close";
    const Shot checkpointShot = readShot(shotOfCheckpoint);
    EXPECT_GT(checkpointShot.Count(686, 14, 786, 114, [](uint32_t p) { return Red(p) > 150 && Green(p) > 110 && Blue(p) < 80; }),
              12)
        << "the checkpoint's marker on the mini-map";
    ASSERT_GT(shotOfFinalLap, 0) << "the final-lap message never showed";
    const Shot finalLap = readShot(shotOfFinalLap);
    EXPECT_GT(finalLap.Count(200, 80, 600, 300, [](uint32_t p) { return Red(p) > 220 && Green(p) > 220 && Blue(p) > 220; }),
              80)
        << "the final-lap message";
    ASSERT_GT(shotOfResults, 0);
    const Shot results = readShot(shotOfResults);
    ASSERT_EQ(results.width, 800);
    // The list's rows (at (170, 150) and below on the page) hold text: bright pixels on the panel.
    const int bright = results.Count(170, 150, 390, 350, [](uint32_t p) { return Red(p) > 180 && Green(p) > 180 && Blue(p) > 180; });
    EXPECT_GT(bright, 200) << "the results list is drawn";

    // The sound output: the human car's engine tone, heard from the chase camera that follows it
    // (the listener), follows the pitch rule within 5% at idle in the countdown and at a higher
    // engine speed in the race. A stretch of frames whose tone stays within 2% covers a window of
    // the recording (after the output's latency); the strongest frequency within 12% of the
    // expected tone is taken through a Hann window. The other cars' engines are in the mix too. On
    // the grid the other car of the same body is silent (see above) and the other body's tone
    // lies 25% below: the countdown's long
    // steady idle gives a long window, whose fine resolution keeps the Haulers' tone out. In the
    // race a stretch counts only while every other car's tone lies more than 15% away, and below
    // the speed at which the burnout sound (a tone of its own, near the engine's at high revs) sets
    // in.
    ASSERT_GT(pitchRpm, 0.0f);
    ASSERT_GT(EngineFileTone(bodyName), 0.0) << ToUtf8(bodyName);
    const std::vector<float> left = LeftChannel(audioFile);
    ASSERT_GT(left.size(), static_cast<size_t>(kDiskAudioRate)) << "the sound output's file holds too little";
    size_t raceFrom = 0;
    for (const FrameRecord& f : frames)
        if (!f.countdown) {
            raceFrom = f.audioSamples;
            break;
        }
    size_t heard = 0;
    for (size_t i = raceFrom; i < left.size(); ++i)
        if (left[i] != 0.0f) ++heard;
    EXPECT_GT(heard, static_cast<size_t>(kDiskAudioRate)) << "a second of sound at least during the race";

    constexpr size_t kLatency = 4096;
    struct Stretch {
        size_t from = 0;
        size_t length = 0;  // samples of steady tone after the latency
        double tone = 0.0;
        float rpm = 0.0f;
        std::vector<double> others;
    };
    // Every steady stretch (the longest from each start), of the countdown or of the race.
    auto findStretches = [&](bool countdown, size_t window) {
        std::vector<Stretch> found;
        for (size_t a = 0; a < frames.size(); ++a) {
            const FrameRecord& first = frames[a];
            if (first.countdown != countdown || !first.followed || first.audioSamples == 0 || first.tone <= 0.0 ||
                first.burnout)
                continue;
            double lo = first.tone, hi = first.tone, sum = 0.0;
            float rpmSum = 0.0f;
            std::vector<double> others;
            int n = 0;
            Stretch best;
            for (size_t b = a; b < frames.size(); ++b) {
                const FrameRecord& f = frames[b];
                if (f.countdown != countdown || !f.followed || f.burnout || f.audioSamples > left.size()) break;
                lo = std::min(lo, f.tone);
                hi = std::max(hi, f.tone);
                if (hi > lo * 1.02) break;
                sum += f.tone;
                rpmSum += f.rpm;
                others.insert(others.end(), f.otherTones.begin(), f.otherTones.end());
                ++n;
                const double mean = sum / n;
                const bool alone = countdown || std::all_of(others.begin(), others.end(), [mean](double t) {
                                       return std::fabs(t - mean) > 0.15 * mean;
                                   });
                if (!alone) break;
                if (f.audioSamples >= first.audioSamples + window + kLatency)
                    best = {first.audioSamples + kLatency, f.audioSamples - first.audioSamples - kLatency, mean,
                            rpmSum / static_cast<float>(n), first.otherTones};
            }
            if (best.length > 0) found.push_back(best);
        }
        return found;
    };
    const std::vector<Stretch> idles = findStretches(true, 32768);
    const std::vector<Stretch> races = findStretches(false, 8192);
    ASSERT_FALSE(idles.empty()) << "no steady stretch of the countdown in the sound output";
    ASSERT_FALSE(races.empty()) << "no steady stretch of the race with the human car's engine alone near its tone";
    const Stretch idle = *std::max_element(idles.begin(), idles.end(), [](const Stretch& x, const Stretch& y) {
        return x.length < y.length;
    });
    const Stretch racing = *std::max_element(races.begin(), races.end(), [](const Stretch& x, const Stretch& y) {
        return x.tone < y.tone || (x.tone == y.tone && x.length < y.length);
    });
    auto describe = [](const Stretch& s) {
        std::string text = std::to_string(s.rpm) + " rpm; the other cars' tones:";
        for (double t : s.others)
            text += " " + std::to_string(t);
        return text;
    };
    ASSERT_GT(racing.tone, idle.tone * 1.3) << "the race's stretch is not at a higher engine speed";
    const size_t idleWindow = std::min<size_t>(idle.length, 65536);
    const size_t racingWindow = std::min<size_t>(racing.length, 32768);
    const double heardIdle = StrongestNear(left, idle.from, idleWindow, idle.tone, 0.12, true);
    const double heardRacing = StrongestNear(left, racing.from, racingWindow, racing.tone, 0.12, true);
    EXPECT_NEAR(heardIdle / idle.tone, 1.0, 0.05) << heardIdle << " Hz at " << describe(idle);
    EXPECT_NEAR(heardRacing / racing.tone, 1.0, 0.05) << heardRacing << " Hz at " << describe(racing);
}


// The tones of the demo data's car sounds (tools/CMakeLists.txt): the crashes of the six hit sizes,
// the jump's bonus, the Swift's horn (a square wave) and the boost.
constexpr double kCrashTones[zrCar::kCrashGroups] = {1500.0, 1600.0, 1700.0, 1800.0, 1900.0, 2000.0};
constexpr double kJumpTone = 2200.0;
constexpr double kHornTone = 420.0;
constexpr double kBoostTone = 3050.0;

// Where the mix stands in the recording. The sound output plays silence of its own while the mixer
// thread has nothing queued for it (a loaded machine), so a frame of the mix lies later in the
// recording than its number, by all such silence before it. The step notes every frame how many
// frames of the mix the output had taken and how long the recording was; a frame of the mix then
// lies between the gaps of the notes on either side of its taking.
class MixInRecording {
public:
    // The recording's length is read on both sides of the output's count, until it did not change
    // in between; a frame taken and not yet written (the output's buffer) or a block written
    // meanwhile leaves the gap up to kSlack too small.
    void Note(MixerAudioDevice& device, const std::function<size_t()>& recorded) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const size_t before = recorded();
            const int64_t taken = device.OutputTakenFrames();
            const size_t after = recorded();
            if (before == after || attempt == 7) {
                notes_.push_back({taken, static_cast<int64_t>(after)});
                return;
            }
        }
    }
    // The samples of the recording between which the mix's frame lies; false until a note has seen
    // it taken.
    bool Place(int64_t frame, int64_t* lo, int64_t* hi) const {
        int64_t gapBefore = 0;
        for (const Mark& n : notes_) {
            if (n.taken > frame) {
                *lo = frame + gapBefore;
                *hi = frame + (n.recorded - n.taken) + kSlack;
                return true;
            }
            gapBefore = n.recorded - n.taken;
        }
        return false;
    }
    static constexpr int64_t kSlack = 2048;

private:
    struct Mark {
        int64_t taken;
        int64_t recorded;
    };
    std::vector<Mark> notes_;
};

// The frame of the mix at which the first sound of one of the files began at or after a frame of
// the mix; -1 when none has.
int64_t SoundStartAfter(MixerAudioDevice& device, std::initializer_list<WStringView> files, int64_t after) {
    for (const MixerAudioDevice::SoundStart& s : device.RecentStarts())
        if (s.frame >= after)
            for (WStringView file : files)
                if (WideEndsWithNoCase(s.name, file)) return s.frame;
    return -1;
}

// The sounds that began in the mix in the two seconds before a frame of the mix (their files and
// frames), from the device's last starts: what else a failing tone measurement may have heard.
std::string StartsBefore(const std::vector<MixerAudioDevice::SoundStart>& starts, int64_t frame) {
    std::string text = "sounds begun in the 2 s before frame " + std::to_string(frame) + " of the mix:";
    for (const MixerAudioDevice::SoundStart& s : starts)
        if (s.frame < frame && s.frame >= frame - 2 * kDiskAudioRate)
            text += " " + ToUtf8(s.name) + " at " + std::to_string(s.frame) + ";";
    return text;
}

// The frame of the mix at which a sound of the device last began, when that was at or after a frame
// of the mix; -1 otherwise.
int64_t VoiceStartAfter(Sound* sound, int64_t after) {
    auto* voice = dynamic_cast<MixerVoice*>(sound);
    if (!voice || voice->Channel().StartFrame() < after) return -1;
    return voice->Channel().StartFrame();
}

// How much stronger a tone is in the recording once a sound has started than before it: the
// strongest window that begins where the sound's start lies in the recording, against a window that
// ended a window's length before it. Zero while the recording does not hold them.
struct Rose {
    double before = 0.0, after = 0.0;
    int64_t lo = 0, hi = 0;  // where the start lies in the recording
    // The strongest frequency within 10% of the tone in the strongest window: within 8 Hz of it
    // (one and a half of the window's steps) when the sound holds the tone, and not when the rise
    // comes from the car's engine sweeping by or another sound.
    double heard = 0.0;
    double Rise() const { return after / std::max(before, 1e-6); }
};
std::ostream& operator<<(std::ostream& out, const Rose& r) {
    return out << r.Rise() << " (" << r.after << " from the sound's start, " << r.before << " before it; the start at "
               << r.lo << "-" << r.hi << " in the recording; the strongest tone near it " << r.heard << " Hz)";
}
Rose Rise(const std::vector<float>& s, const MixInRecording& mix, int64_t start, double tone) {
    constexpr int64_t kWindow = 8192;
    Rose r;
    if (start < 0 || !mix.Place(start, &r.lo, &r.hi) || r.lo < 2 * kWindow ||
        r.hi + kWindow > static_cast<int64_t>(s.size()))
        return r;
    r.before = PowerAt(s, static_cast<size_t>(r.lo - 2 * kWindow), kWindow, tone, true);
    int64_t loudest = r.lo;
    for (int64_t at = r.lo; at <= r.hi; at += 512)
        if (const double p = PowerAt(s, static_cast<size_t>(at), kWindow, tone, true); p > r.after) {
            r.after = p;
            loudest = at;
        }
    r.heard = StrongestNear(s, static_cast<size_t>(loudest), kWindow, tone, 0.1, true);
    return r;
}

// A moment of the run: the frames the mixer had mixed by the frame before an event, and the
// recording's length at the event's frame.
struct Moment {
    int64_t mixed = 0;
    size_t to = 0;
};

// The car sound tests' runs take some 10 s alone and a few times that on a busy machine; the
// guard's limit lies far above that and below the tests' CTest limit.
constexpr double kRunLimitSeconds = 420.0;

// What a phased run is doing, for the guard's messages.
std::string RunNote(int frame, int phase, int phaseFrames, size_t samples) {
    return "frame " + std::to_string(frame) + ", phase " + std::to_string(phase) + " (" + std::to_string(phaseFrames) +
           " frames in it), " + std::to_string(samples) + " samples recorded";
}

TEST(RacePresentationProgramTest, ACarsCrashJumpHornAndBoostAreHeard) {
    // Nothing is looked at: a small screen is quicker to draw.
    DemoRaceRun run("320x240");
    ASSERT_FALSE(run.dir.Read("Audio/Crash2.WAV").empty()) << "the demo data is missing (ZR_TEST_DATA)";

    // The player's keys, held by the test.
    TestBindings keys;
    enum Phase { kCountdown, kToTheWall, kCrashed, kToTheRamp, kLanded, kHorn, kBoost, kDone };
    Phase phase = kCountdown;
    Moment crashAt, jumpAt, hornAt, boostAt;
    // Where each sound began in the mix; -1 until it has.
    int64_t crashStart = -1, jumpStart = -1, hornStart = -1, boostStart = -1;
    int64_t lastMixed = 0;
    MixInRecording mix;
    MixerAudioDevice* audio = nullptr;
    bool mixing = false;
    float crashLoss = 0.0f;
    bool hornOn = false, boostOn = false;
    // The device's last sound starts once the horn's windows were recorded.
    std::vector<MixerAudioDevice::SoundStart> startsByHorn;
    size_t boostParts = 0;
    int flamesShown = 0;
    float airBest = 0.0f;
    float hitPointsBefore = 0.0f;
    int32_t jumpsBefore = 0;
    int phaseFrames = 0;
    auto samples = [&run] { return run.AudioSamples(); };
    // The sound began after the moment (found by its file, or its voice for the sounds that every
    // car has: the other cars honk and boost as they pass) and the recording holds its windows; or
    // the recording went on for five seconds without it.
    auto heardEnough = [&](const Moment& m, const std::function<int64_t(int64_t)>& find, int64_t* start) -> bool {
        if (*start < 0) *start = find(m.mixed);
        int64_t lo = 0, hi = 0;
        if (*start >= 0 && mix.Place(*start, &lo, &hi)) return static_cast<int64_t>(samples()) >= hi + 8192 + 2048;
        return *start < 0 && samples() > m.to + 5 * kDiskAudioRate;
    };
    auto crashSound = [&](int64_t after) {
        return SoundStartAfter(*audio, {u"Crash0.WAV", u"Crash1.WAV", u"Crash2.WAV", u"Crash3.WAV", u"Crash4.WAV", u"Crash5.WAV"},
                               after);
    };
    auto jumpSound = [&](int64_t after) { return SoundStartAfter(*audio, {u"Bonus0.WAV"}, after); };
    zrCar* human = nullptr;
    auto hornSound = [&](int64_t after) {
        auto* horn = human ? dynamic_cast<zrCarHorn*>(human->GetHornAddOn()) : nullptr;
        return VoiceStartAfter(horn ? horn->GetSound() : nullptr, after);
    };
    auto boostSound = [&](int64_t after) {
        return VoiceStartAfter(human && human->GetBoost() ? human->GetBoost()->GetSound() : nullptr, after);
    };
    const Quaternion facingPlusX(0.0f, -0.70710678f, 0.0f, 0.70710678f);

    // A loaded machine may slow the run down many times over: past the guard's limit it ends with
    // what it was doing.
    HangGuard guard(kRunLimitSeconds);
    bool overTime = false;
    auto step = [&](int frame) -> bool {
        guard.Note(RunNote(frame, phase, phaseFrames, samples()));
        if (guard.Expired()) {
            overTime = true;
            return false;
        }
        audio = dynamic_cast<MixerAudioDevice*>(run.engine.GetAudioDevice());
        mixing = audio && audio->HasOutput();
        if (!mixing) return false;
        mix.Note(*audio, samples);
        GameMLP* game = GameMLP::Current();
        zrGameContext* root = CurrentGameRoot();
        if (!game || !root || !game->GetRegistry()) return true;
        std::vector<zrRushStart*> starts = All<zrRushStart>(game);
        auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
        if (starts.empty() || !car) return true;
        human = car;
        // The other cars' horns, sirens and boosts are silent: they have the same tones as the
        // car's own, and the computer cars honk at the car speeding past them and boost past it.
        // A car with police lights (the Hauler) sounds its Horn.wav as a siren, heard at full volume
        // up to 1000 units away, which switches on and off at every step while the car honks.
        for (zrCar* other : All<zrCar>(game)) {
            if (other == car) continue;
            if (auto* horn = dynamic_cast<zrCarHorn*>(other->GetHornAddOn()); horn && horn->GetSound())
                horn->GetSound()->SetVolume(0.0f);
            if (auto* cop = dynamic_cast<zrCarCop*>(other->GetHornAddOn()); cop && cop->GetSiren())
                cop->GetSiren()->SetVolume(0.0f);
            if (CarBoost* boost = other->GetBoost(); boost && boost->GetSound()) boost->GetSound()->SetVolume(0.0f);
        }
        // A phase that waits for the recording gives up after a while (no sound output).
        if (++phaseFrames > 3000) return false;
        const Moment now{lastMixed, samples()};
        lastMixed = audio->GetMixer().MixedFrames();
        auto next = [&](Phase p) {
            phase = p;
            phaseFrames = 0;
        };
        // Puts the car somewhere, moving along its heading at a speed.
        auto place = [&](const Vector3& at, const Quaternion& rotation, float speed) {
            car->PlaceAt(at, rotation);
            car->GetBody().SetLinearVelocity(rotation.Rotate(Vector3(0.0f, 0.0f, -speed)));
            car->GetBody().SetAngularVelocity(Vector3());
            car->GetBody().Enable();
        };
        switch (phase) {
            case kCountdown:
                if (starts[0]->Countdown() > 0.0f) return true;
                // The player's keys from here on; the car drives into the wall beside the grid.
                SetControlBindings(&keys);
                car->invulnerable = 0;
                place(Vector3(600.0f, 0.0f, -1000.0f), Quaternion::Identity, 400.0f);
                keys.values[u"ForwardKey"] = 1.0f;
                next(kToTheWall);
                return true;
            case kToTheWall: {
                if (phaseFrames == 1) hitPointsBefore = car->hitPoints;
                const float loss = hitPointsBefore - car->hitPoints;
                if (loss > 5.0f) {
                    crashLoss = loss;
                    crashAt = now;
                    keys.values.clear();
                    next(kCrashed);
                }
                return phaseFrames < 200;
            }
            case kCrashed:
                if (!heardEnough(crashAt, crashSound, &crashStart)) return true;
                // At speed onto the ramp, along the bottom straight.
                car->SetHitPoints(car->maxHitPoints);
                place(Vector3(100.0f, 0.0f, -937.5f), facingPlusX, 420.0f);
                keys.values[u"ForwardKey"] = 1.0f;
                airBest = 0.0f;
                next(kToTheRamp);
                return true;
            case kToTheRamp: {
                airBest = std::max(airBest, car->airTime);
                if (phaseFrames == 1) jumpsBefore = car->jumpCount;
                if (car->jumpCount > jumpsBefore) {
                    jumpAt = now;
                    keys.values.clear();
                    keys.values[u"ReverseKey"] = 1.0f;
                    next(kLanded);
                }
                return phaseFrames < 200;
            }
            case kLanded:
                if (!heardEnough(jumpAt, jumpSound, &jumpStart)) return true;
                // Standing still on the straight, the player holds the horn key.
                keys.values.clear();
                place(Vector3(-400.0f, 0.0f, -1000.0f), facingPlusX, 0.0f);
                next(kHorn);
                return true;
            case kHorn:
                if (phaseFrames == 10) {
                    keys.values[u"HornKey"] = 1.0f;
                    hornAt = now;
                }
                if (phaseFrames > 10) {
                    hornOn = hornOn || (car->GetHornAddOn() && car->GetHornAddOn()->on);
                    if (heardEnough(hornAt, hornSound, &hornStart)) {
                        startsByHorn = audio->RecentStarts();
                        keys.values.clear();
                        next(kBoost);
                    }
                }
                return true;
            case kBoost:
                if (phaseFrames == 10) {
                    keys.values[u"BoostKey"] = 1.0f;
                    boostAt = now;
                }
                if (phaseFrames > 10) {
                    if (CarBoost* boost = car->GetBoost(); boost && boost->IsActive()) {
                        boostOn = true;
                        // The body's boost flames show while it boosts.
                        boostParts = boost->parts.size();
                        for (MeshInstanceEntry* part : boost->parts)
                            if (!part->hidden) ++flamesShown;
                    }
                    if (heardEnough(boostAt, boostSound, &boostStart)) {
                        keys.values.clear();
                        next(kDone);
                    }
                }
                return true;
            case kDone:
                return phaseFrames < 5;
        }
        return true;
    };

    TestStepSubsystem test(step, 20000);
    const int code = run.Run(test);
    SetControlBindings(nullptr);
    const std::string logText = run.LogText();
    EXPECT_EQ(code, 0) << logText;
    ASSERT_FALSE(overTime) << "the run went on for more than " << guard.Limit() << " s; last: " << guard.LastNote()
                           << "\n" << logText;
    ASSERT_TRUE(mixing) << "the program's sound output (SDL's disk driver) did not open\n" << logText;
    ASSERT_EQ(phase, kDone) << "the run stopped in phase " << phase << "\n" << logText;
    EXPECT_GE(crashStart, 0) << "no crash sound started after the hit";
    EXPECT_GE(jumpStart, 0) << "the jump's bonus sound (Bonus0.WAV) never started";
    EXPECT_GE(hornStart, 0) << "the horn never started";
    EXPECT_GE(boostStart, 0) << "Boost.WAV never started";
    {
        std::error_code error;
        std::filesystem::create_directories(ZR_SHOTS_DIR, error);
        std::filesystem::copy_file(run.audioFile, std::string(ZR_SHOTS_DIR) + "/CarSounds.raw",
                                   std::filesystem::copy_options::overwrite_existing, error);
    }

    const std::vector<float> left = LeftChannel(run.audioFile);
    // The crash: the loudest rise among the six crash tones, and the group the hit's size gives.
    float shake = 0.0f;
    const int32_t group = zrCar::CrashGroup(crashLoss, &shake);
    ASSERT_GE(group, 0) << crashLoss;
    Rose crash;
    for (double tone : kCrashTones)
        if (const Rose r = Rise(left, mix, crashStart, tone); r.Rise() > crash.Rise()) crash = r;
    EXPECT_GT(crash.Rise(), 4.0) << "a crash sound after the hit of " << crashLoss << " (group " << group << "): " << crash;
    EXPECT_GT(airBest, 0.75f) << "the ramp threw the car for more than 0.75 s";
    const Rose jump = Rise(left, mix, jumpStart, kJumpTone);
    EXPECT_GT(jump.Rise(), 4.0) << "the jump's bonus sound (Bonus0.WAV): " << jump;
    EXPECT_NEAR(jump.heard, kJumpTone, 8.0) << jump;
    EXPECT_TRUE(hornOn);
    const Rose horn = Rise(left, mix, hornStart, kHornTone);
    EXPECT_GT(horn.Rise(), 4.0) << "the horn while its key is held: " << horn << "; "
                                << StartsBefore(startsByHorn, hornStart);
    // The horn, a 3D sound of the car, is heard from the chase camera, whose motion as it settles
    // behind the standing car shifts its pitch a little (under 3%).
    EXPECT_NEAR(horn.heard, kHornTone, 0.03 * kHornTone) << horn;
    EXPECT_TRUE(boostOn);
    EXPECT_EQ(boostParts, 4u) << "BOOST_L and BOOST_R of the Swift's whole and wrecked bodies";
    EXPECT_GT(flamesShown, 0);
    const Rose boost = Rise(left, mix, boostStart, kBoostTone);
    EXPECT_GT(boost.Rise(), 4.0) << "Boost.WAV when the boost key goes down: " << boost;
    // The boost pushes the car away from the camera: its pitch falls a little.
    EXPECT_NEAR(boost.heard, kBoostTone, 0.01 * kBoostTone) << boost;
}


// The sound of a building's explosion (Building_Explosion1.WAV: a 40 Hz saw of 1.8 s that fades in
// and out over 0.4 s; tools/effects_data.cmake).
constexpr double kBuildingExplosionTone = 40.0;
constexpr int64_t kBuildingExplosionSamples = 18 * kDiskAudioRate / 10;
constexpr int64_t kBuildingExplosionFade = 4 * kDiskAudioRate / 10;

// How much louder a tone is while a sound plays than in the output beside it, where the same cars'
// engines run and the sound is silent. The sound's place in the recording comes from the device:
// the frame of the mix at which its voice began, placed in the recording by the notes of the mix.
// While it plays at full volume (between its fades) every window holds its tone, and the weakest
// of them counts; the quiet stretches end before its start and begin after its end, and the
// strongest of their windows counts. The windows are long (0.37 s) so that a steady tone stands out
// of the engines' changing sound.
constexpr int64_t kBracketWindow = 16384, kBracketHop = 4096, kQuietWindows = 3;
// The quiet stretch on either side of the sound. The one after it begins once the output's
// limiter, which held the mix down while the loud sound played, has come back to full (half a
// second): its gain rising under the engines' tones spreads them.
constexpr int64_t kQuietStretch = kBracketWindow + (kQuietWindows - 1) * kBracketHop;
constexpr int64_t kLimiterRecovery = kDiskAudioRate / 2;
struct Bracketed {
    double before = 0.0, after = 0.0;
    double during = 0.0;  // the weakest window while the sound plays at full volume
    // Each window's strongest frequency near the tone, while the sound plays at full volume.
    std::vector<double> heardTones;
    int64_t startLo = 0, startHi = 0, endLo = 0, endHi = 0;  // the sound's ends in the recording
    // Zero when the recording does not hold the sound and both quiet stretches.
    double Rise() const { return during / std::max(std::max(before, after), 1e-6); }
};
Bracketed BracketedRise(const std::vector<float>& s, const MixInRecording& mix, int64_t startFrame,
                        int64_t soundSamples, int64_t fade, double tone) {
    Bracketed b;
    if (!mix.Place(startFrame, &b.startLo, &b.startHi) || !mix.Place(startFrame + soundSamples, &b.endLo, &b.endHi))
        return b;
    const int64_t quietBefore = b.startLo - kQuietStretch;
    const int64_t quietAfter = b.endHi + kLimiterRecovery;
    const int64_t loudFrom = b.startHi + fade, loudTo = b.endLo - fade;
    if (quietBefore < 0 || quietAfter + kQuietStretch > static_cast<int64_t>(s.size()) ||
        loudTo - loudFrom < kBracketWindow)
        return b;
    b.during = -1.0;
    for (int64_t at = loudFrom; at + kBracketWindow <= loudTo; at += kBracketHop) {
        const double p = PowerAt(s, static_cast<size_t>(at), kBracketWindow, tone, true);
        b.during = b.during < 0.0 ? p : std::min(b.during, p);
        b.heardTones.push_back(StrongestNear(s, static_cast<size_t>(at), kBracketWindow, tone, 0.25, true));
    }
    for (int64_t k = 0; k < kQuietWindows; ++k) {
        b.before = std::max(b.before, PowerAt(s, static_cast<size_t>(quietBefore + k * kBracketHop), kBracketWindow, tone, true));
        b.after = std::max(b.after, PowerAt(s, static_cast<size_t>(quietAfter + k * kBracketHop), kBracketWindow, tone, true));
    }
    return b;
}


TEST(RacePresentationProgramTest, AnExplosionBesideTheCarIsSeenAndHeard) {
    DemoRaceRun run("320x240");
    ASSERT_FALSE(run.dir.Read("Audio/Building_Explosion1.WAV").empty()) << "the demo data is missing (ZR_TEST_DATA)";
    enum Phase { kCountdown, kExploding, kDone };
    Phase phase = kCountdown;
    size_t explodedAt = 0, raceFrom = 0;
    int phaseFrames = 0;
    bool shown = false, backInThePool = false, mixing = false;
    int64_t soundStart = -1;
    MixInRecording mix;
    auto samples = [&run] { return run.AudioSamples(); };

    HangGuard guard(kRunLimitSeconds);
    bool overTime = false;
    auto step = [&](int frame) -> bool {
        guard.Note(RunNote(frame, phase, phaseFrames, samples()));
        if (guard.Expired()) {
            overTime = true;
            return false;
        }
        auto* audio = dynamic_cast<MixerAudioDevice*>(run.engine.GetAudioDevice());
        mixing = audio && audio->HasOutput();
        if (!mixing) return false;
        mix.Note(*audio, samples);
        GameMLP* game = GameMLP::Current();
        zrGameContext* root = CurrentGameRoot();
        if (!game || !root || !game->GetRegistry()) return true;
        std::vector<zrRushStart*> starts = All<zrRushStart>(game);
        auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
        WorldEffects* effects = FindWorldEffects(game);
        if (starts.empty() || !car || !effects || !effects->GetExplosionMaker()) return true;
        if (++phaseFrames > 3000) return false;
        const zrExplosionMaker* maker = effects->GetExplosionMaker();
        switch (phase) {
            case kCountdown:
                // Once the countdown is over and the race's sound has run for two seconds (the other
                // cars' start, loud all over, is over), a building's explosion (kind 4) beside the
                // waiting car.
                if (starts[0]->Countdown() > 0.0f) return true;
                if (raceFrom == 0) raceFrom = samples();
                if (phaseFrames < 20 || samples() < raceFrom + 2 * kDiskAudioRate) return true;
                SpawnExplosion(game, car->GetPosition() + Vector3(0.0f, 0.0f, -40.0f), 0, 0, 4, 0.0f);
                explodedAt = samples();
                phase = kExploding;
                phaseFrames = 0;
                return true;
            case kExploding: {
                if (!maker->Active().empty()) shown = true;
                if (shown && maker->Active().empty()) backInThePool = true;
                if (soundStart < 0) soundStart = SoundStartAfter(*audio, {u"Building_Explosion1.WAV"}, 0);
                // The recording holds the sound and the quiet stretch after it.
                int64_t endLo = 0, endHi = 0;
                const bool heardOut = soundStart >= 0 && mix.Place(soundStart + kBuildingExplosionSamples, &endLo, &endHi) &&
                                      static_cast<int64_t>(samples()) >= endHi + kLimiterRecovery + kQuietStretch + 2048;
                // A sound that never starts: the recording went on for a good while without it.
                const bool neverStarted = soundStart < 0 && samples() > explodedAt + 10 * kDiskAudioRate;
                if ((heardOut && backInThePool) || neverStarted) {
                    phase = kDone;
                    phaseFrames = 0;
                }
                return true;
            }
            case kDone:
                return phaseFrames < 5;
        }
        return true;
    };

    TestStepSubsystem test(step, 20000);
    const int code = run.Run(test);
    const std::string logText = run.LogText();
    EXPECT_EQ(code, 0) << logText;
    ASSERT_TRUE(mixing) << "the program's sound output (SDL's disk driver) did not open\n" << logText;
    ASSERT_FALSE(overTime) << "the run went on for more than " << guard.Limit() << " s; last: " << guard.LastNote()
                           << "\n" << logText;
    ASSERT_EQ(phase, kDone) << "the run stopped in phase " << phase << "\n" << logText;
    EXPECT_TRUE(shown) << "the explosion's sprite";
    EXPECT_TRUE(backInThePool) << "its effect went back to the pool when its sequence ended";
    ASSERT_GE(soundStart, 0) << "the explosion's sound (Building_Explosion1.WAV) never started in the mix";
    const std::vector<float> left = LeftChannel(run.audioFile);
    // While the sound plays at full volume its 40 Hz stands some 300 to 15,000 times above the
    // engines' output beside it (whose 40 Hz, spread there by the other cars' tyres and the
    // limiter, comes up to 1e12 now and then, against some 1e14 of the explosion's; under
    // AddressSanitizer and load, with the frames late, it came within 50 times of it once), while
    // without the sound the weakest window of the stretch lies no higher than the quiet ones
    // around it (a rise of 1 or less): ten times is far from both. And it is the
    // strongest tone near 40 Hz within the windows' resolution (2.7 Hz; a stretch of silence that the
    // output put in under load shifts the tone's phase within a window). The other explosions'
    // tones lie 5 Hz and more away. A tone the sound does not hold (60 Hz) rises far less, so that a
    // loud sound of another kind would not pass for it.
    const Bracketed heard = BracketedRise(left, mix, soundStart, kBuildingExplosionSamples, kBuildingExplosionFade,
                                          kBuildingExplosionTone);
    const Bracketed other =
        BracketedRise(left, mix, soundStart, kBuildingExplosionSamples, kBuildingExplosionFade, 60.0);
    EXPECT_GT(heard.Rise(), 10.0) << "the building explosion's sound in the sound output: its tone's power "
                                   << heard.during << " while it plays, " << heard.before << " before it, "
                                   << heard.after << " after it; it lies between samples " << heard.startLo << "-"
                                   << heard.startHi << " and " << heard.endLo << "-" << heard.endHi
                                   << " of the recording (" << left.size() << " samples; the explosion's frame at "
                                   << explodedAt << ")";
    EXPECT_FALSE(heard.heardTones.empty());
    for (double tone : heard.heardTones)
        EXPECT_NEAR(tone, kBuildingExplosionTone, 2.5) << "the strongest tone near 40 Hz while the sound plays";
    EXPECT_GT(heard.Rise(), 30.0 * other.Rise()) << "60 Hz rose " << other.Rise() << " times";
}

}  // namespace
}  // namespace zr::test
