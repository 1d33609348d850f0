// The game as a player meets it: the program itself (its subsystems and hooks, app/
// game_program.h) runs its own start-up script on a copy of the demo data, on the headless display
// and SDL's disk sound driver, with a scripted input device for the player's hands and a manual
// clock. The player makes a profile on the first page, buys the Hauler, nitro and an engine
// upgrade in the shop, picks the Hauler's third skin in the garage and races the Sprint in it with
// the default keys: Pause stops the game's clock and shows its text, Escape opens the in-game menu
// that stops the race and Continue resumes it; after the finish the results show the money the
// race earned, the replay page's buttons act, and leaving it returns to the career, which keeps
// the nitro left in the car. A ghost race of the Sprint then saves the lap as the race's ghost,
// which the ghost race page shows, and the next career race's in-game menu stops it too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "actors/drivers/ghost_recording.h"
#include "app/game_program.h"
#include "app/run_application.h"
#include "app/service.h"
#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/process/mlp.h"
#include "core/engine/subsystem.h"
#include "devices/input/input_manager.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_pixels.h"
#include "frontend/career/career_data.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/menus/career_menu_support.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/results/post_game.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/camera/entity_camera.h"
#include "world/lights/global_lighting.h"
#include "world/objects/destructibles.h"
#include "world/visibility/racing_scene.h"
#include "world/world_loader.h"
#include "game/replay/replay_file.h"
#include "game/replay/replay_player.h"
#include "game/session_launcher.h"
#include "gui/console/gui_console.h"
#include "gui/fonts/font.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/panel.h"
#include "gui/widgets/text_button.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "actors/drivers/driver_services.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "core/math/matrix.h"
#include "world/road_network.h"
#include "tests/app/menus_screen_check.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/player_plan.h"
#include "tests/gui/program/program_harness.h"
#include "tests/gui/text_fit.h"
#include "tests/mission/race/player_hands.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/support/game_lookups.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/car/car_hud.h"
#include "world/road_network.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/vehicle_messages.h"

namespace zr::test {
namespace {

constexpr int32_t kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208, kKeyReturn = 28;
constexpr float kFrameTime = 0.04f;

// The local player's car is in the race and the race's countdown is over.
bool CountdownOver() {
    zrRushStart* start = FirstInGame<zrRushStart>();
    return LocalCar() && start && start->Countdown() <= 0.0f;
}

// The test's part of the program: one step a frame (after the frame's update), and a limit of frames.
class StepSubsystem : public Subsystem {
public:
    StepSubsystem(std::function<bool(int frame)> step, int frameLimit) : steps_(std::move(step), frameLimit) {}
    const char* Name() const override { return "career program test"; }
    void RegisterFactories(zrEngine& engine) override { steps_.Register(engine); }
    void ReleaseDevices(zrEngine& engine) override { steps_.Release(engine); }
    bool LimitReached() const { return steps_.limitReached; }

private:
    ScriptedSteps steps_;
};

// A list of steps the player takes, one after the other; each is asked every frame until it says
// it is done, and fails the run when it takes longer than its frames.
class Plan {
public:
    struct Step {
        std::string what;
        int maxFrames;
        std::function<bool(int frameInStep)> run;
    };
    void Add(std::string what, int maxFrames, std::function<bool(int)> run) {
        steps_.push_back({std::move(what), maxFrames, std::move(run)});
    }
    // False when the plan is over (done or failed).
    bool Frame() {
        if (current_ >= steps_.size()) return false;
        Step& s = steps_[current_];
        if (s.run(frameInStep_++)) {
            ++current_;
            frameInStep_ = 0;
        } else if (frameInStep_ > s.maxFrames) {
            failed = s.what + (describe ? " (" + describe() + ")" : std::string());
            return false;
        }
        return current_ < steps_.size();
    }
    bool Done() const { return current_ >= steps_.size() && failed.empty(); }
    std::string failed;
    // What the screen shows, for a failure's message.
    std::function<std::string()> describe;

private:
    std::vector<Step> steps_;
    size_t current_ = 0;
    int frameInStep_ = 0;
};

GameMenu* Menu() {
    return GetCurrentMenu();
}

// The page file of the top open dialog of the current menu (empty without one).
WString TopPage() {
    GameMenu* m = Menu();
    if (!m) return WString();
    const OpenItemList& open = m->GetOpenItems();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (auto* d = dynamic_cast<zrDialog*>(*it)) return d->GetSourceFile();
    return WString();
}

// The top page is the file (its name in the "Menu" folder).
bool TopPageIs(const char16_t* page) {
    return Menu() && Menu()->IsEnabled() && WideEqualsNoCase(TopPage(), WString(u"Menu\\") + page);
}

// The text buttons of the open pages.
std::vector<zrTextButton*> OpenTextButtons() {
    std::vector<zrTextButton*> buttons;
    GameMenu* m = Menu();
    if (!m) return buttons;
    std::vector<zrGameMenuItem*> items;
    for (Entity* e : m->GetOpenItems())
        CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
    for (zrGameMenuItem* item : items)
        if (auto* b = dynamic_cast<zrTextButton*>(item)) buttons.push_back(b);
    return buttons;
}

// The text button of the open pages whose internal name is given.
zrTextButton* OpenButton(WStringView name) {
    for (zrTextButton* b : OpenTextButtons())
        if (b->GetIntName() == name) return b;
    return nullptr;
}

// The texts the open pages show.
std::vector<std::string> ShownTexts() {
    std::vector<std::string> texts;
    for (zrTextButton* b : OpenTextButtons())
        texts.push_back(ToUtf8(b->QueryText()));
    return texts;
}

// The texts among them that show a raw format or a missing language key.
std::vector<std::string> RawTexts() {
    std::vector<std::string> raw;
    for (const std::string& t : ShownTexts())
        if (t.find('%') != std::string::npos || t.find("Undefined key") != std::string::npos) raw.push_back(t);
    return raw;
}

// The texts of the open pages cut off by their clipped boxes: one line wider than its box, or
// wrapped lines that run past its width or below it.
std::vector<std::string> CutTexts() {
    std::vector<std::string> cut;
    for (zrTextButton* b : OpenTextButtons())
        if (TextIsCut(*b)) cut.push_back(ToUtf8(b->QueryText()));
    return cut;
}

// The heading error of the car towards a point on the ground: positive when the point lies to the
// car's right.
float HeadingError(zrCar& car, const Vector3& target) {
    const Quaternion q = car.GetBody().GetOrientation();
    const Vector3 forward = q.Rotate(Vector3(0.0f, 0.0f, -1.0f));
    const Vector3 to = target - car.GetPosition();
    const float a = std::atan2(forward.x, -forward.z);
    const float b = std::atan2(to.x, -to.z);
    float d = b - a;
    while (d > 3.14159265f) d -= 6.2831853f;
    while (d < -3.14159265f) d += 6.2831853f;
    return d;
}

class CareerProgramTest : public ::testing::Test {
protected:
    CareerProgramTest() : engine(clock) {
        CopyRunData(dir.Path());
        char cwd[4096];
        oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        EXPECT_EQ(chdir(dir.Path().c_str()), 0);
        env.Set("ZR_HEADLESS", "1");
        env.Set("SDL_AUDIODRIVER", "disk");
        env.Set("SDL_DISKAUDIOFILE", dir.Path() + "/output.raw");
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
    }
    ~CareerProgramTest() override {
        DestroyCurrentCareer();
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
    }

    // The start-up script of the demo data as it stands, with frames of 40 ms on the test's clock
    // and the test's steps in place of its closing BLOCK.
    std::string StartUpScript() {
        std::string script = dir.Read("Autoexec.cfg");
        const size_t block = script.rfind("BLOCK");
        EXPECT_NE(block, std::string::npos);
        script = script.substr(0, block);
        return script + extraScript + "SLEEPTIME " + frameSeconds + "\r\nTESTSTEP\r\n";
    }
    // Lines the start-up script runs before the test's steps.
    std::string extraScript;
    // The length of a frame on the test's clock.
    std::string frameSeconds = "0.04";

    int Run(Plan& plan, int frameLimit) {
        dir.Write("Program.cfg", StartUpScript());
        settings.configScript = u"Program.cfg";
        settings.windowed = true;
        StepSubsystem test(
            [&](int) {
                if (Menu() && !shotNames.empty() && wantShot) {
                    wantShot = false;
                    engine.QueueConsoleLine(u"SCREENSHOT");
                }
                return plan.Frame();
            },
            frameLimit);
        GameProgram program(engine);
        std::vector<Subsystem*> subsystems = program.Subsystems();
        subsystems.push_back(&test);
        PlatformHooks hooks = GameProgram::Hooks();
        hooks.createInput = [this] {
            input = new ScriptedInputDevice;
            return input;
        };
        const int code = RunApplication(engine, settings, hooks, subsystems);
        limitReached = test.LimitReached();
        return code;
    }

public:
    // The hands, for helpers outside the fixture.
    void ClickOn(Plan& plan, const std::string& what, int x, int y) { Click(plan, what, x, y); }
    void WaitUntil(Plan& plan, const std::string& what, int maxFrames, std::function<bool()> condition) {
        WaitFor(plan, what, maxFrames, std::move(condition));
    }

protected:
    // The program with its own SDL input device: the player's plan pushes keys and clicks into SDL's
    // event queue.
    int RunPlayer(PlayerPlan& plan, int frameLimit) {
        dir.Write("Program.cfg", StartUpScript());
        settings.configScript = u"Program.cfg";
        settings.windowed = true;
        StepSubsystem test([&](int) { return plan.Frame(); }, frameLimit);
        GameProgram program(engine);
        std::vector<Subsystem*> subsystems = program.Subsystems();
        subsystems.push_back(&test);
        const int code = RunApplication(engine, settings, GameProgram::Hooks(), subsystems);
        limitReached = test.LimitReached();
        return code;
    }

    // ---- the player's hands ---------------------------------------------------------------------
    // Moves the mouse there, presses and releases its button over three frames.
    void Click(Plan& plan, const std::string& what, int x, int y) {
        plan.Add("click " + what, 3, [this, x, y](int f) {
            if (f == 0) input->SetCursorPosition(x, y);
            if (f == 1) input->Press(kMouseButtonFirst);
            if (f == 2) input->Release(kMouseButtonFirst);
            return f >= 2;
        });
    }
    void Tap(Plan& plan, const std::string& what, int32_t key) {
        plan.Add("tap " + what, 2, [this, key](int f) {
            if (f == 0) input->Press(key);
            if (f == 1) input->Release(key);
            return f >= 1;
        });
    }
    void Type(Plan& plan, const std::u16string& text) {
        plan.Add("type", 1, [this, text](int) {
            for (int i = 0; i < 20; ++i) input->OnChar(u'\b');
            for (char16_t c : text) input->OnChar(c);
            return true;
        });
    }
    void WaitFor(Plan& plan, const std::string& what, int maxFrames, std::function<bool()> condition) {
        plan.Add(what, maxFrames, [condition](int) { return condition(); });
    }
    void TakeShot(Plan& plan, const std::string& name) {
        plan.Add("screenshot " + name, 2, [this, name](int f) {
            if (f == 0) {
                shotNames.push_back(name);
                wantShot = true;
            }
            return f >= 1;
        });
    }
    void Frames(Plan& plan, const std::string& what, int n) {
        plan.Add(what, n + 1, [n](int f) { return f >= n; });
    }

    // The first page's new profile of the name, up to the main page.
    void NewProfile(Plan& plan, const std::u16string& name) {
        WaitFor(plan, "the profile page", 400, [] { return TopPageIs(u"Profile.zrMenu"); });
        Click(plan, "the name field", 400, 180);
        Type(plan, name);
        Click(plan, "Create", 410, 320);
        WaitFor(plan, "the main page", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    }
    // From the main page, the career's Sprint up to the end of its countdown.
    void RaceTheSprint(Plan& plan) {
        Click(plan, "Career", 100, 229);
        WaitFor(plan, "the race page", 100, [] { return TopPageIs(u"Race.zrMenu"); });
        Click(plan, "the Sprint", 100, 135);
        Click(plan, "Start", 90, 485);
        WaitFor(plan, "the countdown", 2400, CountdownOver);
    }

    // Drives the local car round the track with the arrow keys until it has finished.
    void DriveToTheFinish(Plan& plan, int maxFrames) {
        plan.Add("drive to the finish", maxFrames, [this](int) {
            zrCar* car = LocalCar();
            zrFinish* finish = FirstInGame<zrFinish>();
            if (!car || !finish) return false;
            const RaceStandings& s = finish->Standings();
            const int32_t entry = s.FindEntry(car->GetId());
            if (entry >= 0 && s.Entries()[static_cast<size_t>(entry)].finished) {
                LetGoOfTheKeys();
                return true;
            }
            SteerAlongTheRoute(*car);
            return false;
        });
    }
    // One frame of the player's hands on the arrow keys: they steer at the point of the car's route
    // a little ahead, hold the accelerator and let go in sharp turns.
    void SteerAlongTheRoute(zrCar& car) {
        const Vector3 at = car.GetPosition();
        const Vector3* target = nullptr;
        for (const Vector3* p : car.routePoints)
            if ((*p - at).Length() > 220.0f) {
                target = p;
                break;
            }
        const float speed = car.GetBody().GetLinearVelocity().Length();
        const float error = target ? HeadingError(car, *target) : 0.0f;
        Hold(kKeyLeft, error > 0.06f);
        Hold(kKeyRight, error < -0.06f);
        const bool sharp = std::fabs(error) > 0.5f;
        Hold(kKeyUp, !(sharp && speed > 250.0f));
        Hold(kKeyDown, sharp && speed > 450.0f);
    }
    void Hold(int32_t key, bool down) {
        if (down && !held[key]) input->Press(key);
        if (!down && held[key]) input->Release(key);
        held[key] = down;
    }
    void LetGoOfTheKeys() {
        for (int32_t key : {kKeyUp, kKeyLeft, kKeyRight, kKeyDown}) input->Release(key);
        held.clear();
    }

    TempDir dir;
    LogCapture log{1};
    ScopedEnvironment env;
    std::string oldDir;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    ScriptedInputDevice* input = nullptr;
    std::map<int32_t, bool> held;
    std::vector<std::string> shotNames;
    bool wantShot = false;
    bool limitReached = false;
};

std::string Text(WStringView s) {
    return ToUtf8(WString(s));
}

// A profile file of the player's name in the data copy's Misc folder, as a earlier run left it;
// with the Hauler when asked.
void MakeProfileFile(TempDir& dir, const std::u16string& name, bool withHauler, int32_t haulerSkin) {
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    {
        CareerData made(u"Misc\\" + name + u".QNS", dir.Path());
        made.playerName = name;
        if (withHauler) {
            OwnedCar owned;
            owned.car = made.FindCar(u"Hauler");
            ASSERT_NE(owned.car, nullptr);
            owned.setup.skin = haulerSkin;
            made.ownedCars.push_back(owned);
        }
        ASSERT_TRUE(made.Save());
    }
    Files().UnmountAll();
}

TEST_F(CareerProgramTest, ThePlayerGoesFromTheProfilePageThroughARaceAndBackToTheCareer) {
    Plan plan;
    plan.describe = [] {
        std::string pages;
        if (Menu())
            for (Entity* e : Menu()->GetOpenItems())
                if (auto* d = dynamic_cast<zrDialog*>(e)) pages += " " + ToUtf8(d->GetSourceFile());
        return "pages" + pages + (Menu() && Menu()->IsEnabled() ? ", shown" : "");
    };
    // What the run saw.
    WString carModel, results;
    int32_t carSkin = -1;
    Vector3 startAt;
    float movedBy = 0.0f, clockAtPause = -1.0f, clockAfterPause = -2.0f, clockAtMenu = -1.0f,
          clockAfterMenu = -2.0f, clockAfterContinue = -3.0f;
    bool pausedShown = false, menuStopped = false, secondMenuStopped = false;
    int32_t nitroBought = 0, engineBought = 0;
    float nitroAtFinish = -1.0f;
    // The race's outcome as the results showed it, and whether the session still held that very
    // record once the replay had been watched.
    std::shared_ptr<const RaceOutcome> raceOutcome;
    bool outcomeKeptThroughTheReplay = false;
    WString earned;
    bool replayPaused = false, replayFaster = false;
    WString ghostLapText;
    std::string fxVolume, musicVolume;
    std::vector<std::string> rawShopTexts, rawRaceTexts;
    size_t shopTexts = 0, raceTexts = 0;
    auto raceClock = [] {
        zrFinish* finish = FirstInGame<zrFinish>();
        return finish ? finish->Standings().raceTime : -100.0f;
    };

    // The profile page, a new profile, the main page.
    WaitFor(plan, "the profile page", 400, [] { return TopPageIs(u"Profile.zrMenu"); });
    TakeShot(plan, "ProfilePage");
    Click(plan, "the name field", 400, 180);
    Type(plan, u"Ann");
    Click(plan, "Create", 410, 320);
    WaitFor(plan, "the main page", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    // A new profile keeps the sound on: the volumes stored for it are the defaults.
    plan.Add("the stored volumes", 1, [&](int) {
        fxVolume = ToUtf8(ConfigStore().Find(u"FXVolume").GetString(u"(none)"));
        musicVolume = ToUtf8(ConfigStore().Find(u"MusicVolume").GetString(u"(none)"));
        return true;
    });
    // The shop: the Hauler, then an engine upgrade and nitro for it.
    Click(plan, "Shop", 100, 349);
    WaitFor(plan, "the shop", 100, [] { return TopPageIs(u"Shop.zrMenu"); });
    Frames(plan, "the shop drawn", 3);
    plan.Add("the shop's texts before a car is owned", 1, [&](int) {
        shopTexts = ShownTexts().size();
        rawShopTexts = RawTexts();
        return true;
    });
    TakeShot(plan, "Shop");
    // The second car of the list, whose rows stand 160 wide from x = 80.
    Click(plan, "the Hauler on sale", 320, 112);
    WaitFor(plan, "the Hauler picked", 50,
            [] { return CurrentCareer() && CurrentCareer()->shopCar && CurrentCareer()->shopCar->name == u"Hauler"; });
    Click(plan, "Buy", 110, 175);
    WaitFor(plan, "the Hauler bought", 50, [] {
        CareerData* c = CurrentCareer();
        return c && c->ActiveCar() && c->ActiveCar()->Model() == u"Hauler";
    });
    Click(plan, "the engine upgrade", 110, 325);
    WaitFor(plan, "the engine upgraded", 50, [&] {
        CareerData* c = CurrentCareer();
        engineBought = c && c->ActiveCar() ? c->ActiveCar()->setup.engineLevel : 0;
        return engineBought == 1;
    });
    Click(plan, "nitro", 110, 365);
    WaitFor(plan, "nitro bought", 50, [&] {
        CareerData* c = CurrentCareer();
        nitroBought = c && c->ActiveCar() ? static_cast<int32_t>(c->ActiveCar()->setup.nitroAmount) : 0;
        return nitroBought == 2;
    });
    TakeShot(plan, "ShopBought");
    // The garage: the Hauler's third skin.
    Click(plan, "Garage", 110, 515);
    WaitFor(plan, "the garage", 100, [] { return TopPageIs(u"Garage.zrMenu"); });
    Frames(plan, "the garage drawn", 3);
    TakeShot(plan, "Garage");
    // A click on a skin shows it on the car and keeps it.
    Click(plan, "the third skin", 246, 120);
    WaitFor(plan, "the third skin picked", 50, [] {
        CareerData* c = CurrentCareer();
        return c && c->ActiveCar() && c->ActiveCar()->setup.skin == 2;
    });
    // Back from the garage; the shop's Back lies under the garage's and may take the click too.
    Click(plan, "Back from the garage", 545, 512);
    for (int i = 0; i < 3; ++i)
        WaitFor(plan, "the shop or the main page", 100,
            [] { return TopPageIs(u"Shop.zrMenu") || TopPageIs(u"Main.zrMenu"); });
    plan.Add("Back from the shop", 3, [this](int f) {
        if (f == 0 && TopPageIs(u"Main.zrMenu")) return true;
        if (f == 0) input->SetCursorPosition(545, 512);
        if (f == 1) input->Press(kMouseButtonFirst);
        if (f == 2) input->Release(kMouseButtonFirst);
        return f >= 2;
    });
    WaitFor(plan, "the main page again", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    // The career: the Sprint.
    Click(plan, "Career", 100, 229);
    WaitFor(plan, "the race page", 100, [] { return TopPageIs(u"Race.zrMenu"); });
    Frames(plan, "the race page drawn", 3);
    plan.Add("the race page's texts before a race is picked", 1, [&](int) {
        raceTexts = ShownTexts().size();
        rawRaceTexts = RawTexts();
        return true;
    });
    Click(plan, "the Sprint", 100, 135);
    WaitFor(plan, "the Sprint picked", 50,
            [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Sprint"; });
    Click(plan, "Start", 90, 485);
    // The race: the car is the Hauler in its third skin.
    WaitFor(plan, "the race's car", 2000, [&] {
        zrCar* car = LocalCar();
        if (!car || !car->GetDescription()) return false;
        carModel = car->GetDescription()->name;
        carSkin = car->GetSkinIndex();
        return true;
    });
    WaitFor(plan, "the countdown", 400, [] {
        zrRushStart* start = FirstInGame<zrRushStart>();
        return start && start->Countdown() <= 0.0f;
    });
    // The default keys drive the car.
    plan.Add("the accelerator", 60, [&](int f) {
        zrCar* car = LocalCar();
        if (!car) return false;
        if (f == 0) {
            startAt = car->GetPosition();
            input->Press(kKeyUp);
        }
        if (f < 50) return false;
        input->Release(kKeyUp);
        movedBy = (car->GetPosition() - startAt).Length();
        return true;
    });
    // Pause: the game's clock stands still and the pause shows.
    Tap(plan, "Pause", kPauseKey);
    plan.Add("the pause", 40, [&](int f) {
        GameMLP* game = GameMLP::Current();
        if (f == 0) clockAtPause = raceClock();
        if (f < 30) return false;
        clockAfterPause = raceClock();
        pausedShown = game && game->IsPaused() && game->GetPauseFade() > 0.9f;
        return true;
    });
    TakeShot(plan, "Paused");
    Tap(plan, "Pause again", kPauseKey);
    Frames(plan, "the race goes on", 10);
    // Escape: the in-game menu stops the race; Continue resumes it.
    Tap(plan, "Escape", kKeyEscape);
    plan.Add("the in-game menu", 40, [&](int f) {
        if (f == 0) clockAtMenu = raceClock();
        if (f < 30) return false;
        clockAfterMenu = raceClock();
        menuStopped = TopPageIs(u"HUD\\SP_Ingame.zrMenu") || (Menu() && Menu()->IsEnabled());
        return true;
    });
    TakeShot(plan, "InGameMenu");
    Click(plan, "Continue", 300, 255);
    Frames(plan, "the race goes on again", 20);
    plan.Add("the race runs again", 2, [&](int) {
        clockAfterContinue = raceClock();
        return true;
    });
    DriveToTheFinish(plan, 4000);
    plan.Add("the nitro left", 1, [&](int) {
        if (zrCar* car = LocalCar(); car && car->GetBoost()) nitroAtFinish = car->GetBoost()->amount;
        return true;
    });
    // The finish page's Continue opens the results.
    Frames(plan, "the finish page", 20);
    TakeShot(plan, "FinishPage");
    Tap(plan, "Enter: Continue on the finish page", kKeyReturn);
    WaitFor(plan, "the results page", 200, [] { return TopPageIs(u"HUD\\SP_Racing_End.zrMenu"); });
    Frames(plan, "the results drawn", 5);
    plan.Add("the money earned", 1, [&](int) {
        if (zrTextButton* b = OpenButton(u"Earned")) earned = b->QueryText();
        if (zrGameContext* root = CurrentGameRoot()) raceOutcome = root->GetRaceOutcome();
        return true;
    });
    TakeShot(plan, "Results");
    // The replay: its buttons act.
    Click(plan, "Watch the replay", 180, 468);
    WaitFor(plan, "the replay page", 200, [] { return TopPageIs(u"Replay.zrMenu"); });
    Click(plan, "Pause the replay", 260, 528);
    plan.Add("the replay paused", 5, [&](int) {
        replayPaused = ConfigStore().Find(u"INTPause").GetInt(0) == 1;
        return replayPaused;
    });
    Click(plan, "Pause the replay again", 260, 528);
    Click(plan, "Faster", 460, 528);
    plan.Add("the replay faster", 5, [&](int) {
        replayFaster = ReplayTimeScale() == 2.0f;
        return replayFaster;
    });
    TakeShot(plan, "Replay");
    // The replay runs to its end: the whole race again, its finish included.
    Click(plan, "Faster still", 460, 528);
    WaitFor(plan, "the replay's end", 6000, [] {
        zrGameContext* root = CurrentGameRoot();
        const zrReplay* replay = root ? root->GetReplayPlayer() : nullptr;
        return replay && replay->GetEndTime() > 0.0f && replay->GetCurrentTime() >= replay->GetEndTime() - 0.25f;
    });
    plan.Add("the race's outcome after the replay", 1, [&](int) {
        zrGameContext* root = CurrentGameRoot();
        outcomeKeptThroughTheReplay = root && raceOutcome && root->GetRaceOutcome() == raceOutcome;
        return true;
    });
    Click(plan, "Exit the replay", 665, 528);
    WaitFor(plan, "back on the race page", 200, [] { return TopPageIs(u"Race.zrMenu"); });
    TakeShot(plan, "BackToTheCareer");

    // A ghost race of the Sprint: its lap becomes the race's ghost.
    Click(plan, "Back to the main page", 540, 485);
    WaitFor(plan, "the main page after the race", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    Click(plan, "Ghost race", 100, 389);
    WaitFor(plan, "the ghost race page", 100, [] { return TopPageIs(u"GhostRace.zrMenu"); });
    Click(plan, "the Sprint's ghost race", 100, 115);
    Click(plan, "Start the ghost race", 90, 515);
    WaitFor(plan, "the ghost race's car", 2000, [] { return LocalCar() != nullptr; });
    WaitFor(plan, "the ghost race's countdown", 400, [] {
        zrRushStart* start = FirstInGame<zrRushStart>();
        return start && start->Countdown() <= 0.0f;
    });
    DriveToTheFinish(plan, 4000);
    Frames(plan, "the ghost race's finish page", 20);
    Tap(plan, "Enter: Continue after the ghost race", kKeyReturn);
    WaitFor(plan, "the ghost race's results", 200, [] { return TopPageIs(u"HUD\\GR_Racing_End.zrMenu"); });
    Click(plan, "straight on", 400, 475);
    WaitFor(plan, "back on the ghost race page", 200, [] { return TopPageIs(u"GhostRace.zrMenu"); });
    Frames(plan, "the ghost race page drawn", 5);
    plan.Add("the ghost's lap time", 1, [&](int) {
        CareerData* c = CurrentCareer();
        if (c) {
            const RaceProgress& entry = c->FindAvailableRace(u"Sprint");
            ghostLapText = FormatRaceTime(entry.ghostLapTime);
        }
        return true;
    });
    TakeShot(plan, "GhostRacePage");

    // The next career race: its in-game menu stops it too.
    Click(plan, "Back from the ghost races", 540, 515);
    WaitFor(plan, "the main page once more", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    Click(plan, "Career again", 100, 229);
    WaitFor(plan, "the race page again", 100, [] { return TopPageIs(u"Race.zrMenu"); });
    Click(plan, "Start again", 90, 485);
    WaitFor(plan, "the second race's countdown", 2400, CountdownOver);
    Frames(plan, "the second race runs", 10);
    Tap(plan, "Escape in the second race", kKeyEscape);
    float secondClock = -1.0f;
    plan.Add("the second race's in-game menu", 40, [&](int f) {
        if (f == 0) secondClock = raceClock();
        if (f < 30) return false;
        secondMenuStopped = Menu() && Menu()->IsEnabled() && raceClock() == secondClock;
        return true;
    });

    const int code = Run(plan, 20000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_FALSE(limitReached) << "the run went past its frames at: " << plan.failed;
    EXPECT_EQ(plan.failed, "") << "the player got stuck\n" << logText;
    for (size_t i = 0; i < shotNames.size(); ++i)
        KeepShots(dir, ZR_SHOTS_DIR, {{static_cast<int>(i) + 1, shotNames[i].c_str()}});
    auto shotOf = [&](const std::string& name) {
        for (size_t i = 0; i < shotNames.size(); ++i)
            if (shotNames[i] == name) return ReadShotFile(dir, static_cast<int>(i) + 1);
        return zr::test::Shot();
    };

    // The new profile's volumes, and what the player heard: the races were not silent, and their
    // mix stays under full scale.
    EXPECT_GT(TextValue::ToFloat(FromUtf8(fxVolume)), 0.5f) << fxVolume;
    EXPECT_GT(TextValue::ToFloat(FromUtf8(musicVolume)), 0.5f) << musicVolume;
    {
        const std::vector<float> heard = LeftChannel(dir.File("output.raw"));
        ASSERT_GT(heard.size(), 44100u) << "the disk sound driver wrote no sound";
        double sum = 0.0;
        size_t clipped = 0;
        for (float v : heard) {
            sum += static_cast<double>(v) * v;
            if (v >= 32767.0f || v <= -32768.0f) ++clipped;
        }
        EXPECT_GT(std::sqrt(sum / heard.size()), 100.0) << "the game was silent";
        EXPECT_LT(static_cast<double>(clipped) / heard.size(), 0.001) << clipped << " clipped samples";
    }
    // Empty states show no raw formats and no missing keys.
    EXPECT_GT(shopTexts, 5u);
    EXPECT_EQ(rawShopTexts, std::vector<std::string>{});
    EXPECT_GT(raceTexts, 5u);
    EXPECT_EQ(rawRaceTexts, std::vector<std::string>{});
    // The shop and the garage.
    EXPECT_EQ(engineBought, 1);
    EXPECT_EQ(nitroBought, 2);
    // The race's car: the Hauler in its third skin, driven by the default keys.
    EXPECT_EQ(carModel, u"Hauler");
    EXPECT_EQ(carSkin, 2);
    EXPECT_GT(movedBy, 50.0f) << "the arrow keys drive the car";
    // Pause and the in-game menu stop the game; Continue resumes it.
    EXPECT_TRUE(pausedShown);
    EXPECT_EQ(clockAfterPause, clockAtPause) << "the game's clock stands still while paused";
    EXPECT_TRUE(menuStopped);
    EXPECT_EQ(clockAfterMenu, clockAtMenu) << "the race stands still under the in-game menu";
    EXPECT_GT(clockAfterContinue, clockAfterMenu) << "Continue resumes the race";
    const zr::test::Shot paused = shotOf("Paused");
    ASSERT_GT(paused.width, 0);
    // The pause text ("Paused", in white, above the screen's middle).
    EXPECT_GT(paused.Count(300, 200, 500, 300, [](uint32_t p) { return Red(p) > 200 && Green(p) > 200 && Blue(p) > 200; }),
              30);
    // The results: money earned.
    const std::string earnedText = Text(earned);
    const size_t digit = earnedText.find_first_of("0123456789");
    ASSERT_NE(digit, std::string::npos) << earnedText;
    EXPECT_GT(std::atoi(earnedText.c_str() + digit), 0) << earnedText;
    // The replay's buttons act.
    EXPECT_TRUE(replayPaused);
    EXPECT_TRUE(replayFaster);
    // The profile on disk keeps the nitro the car had left.
    {
        CareerData back(u"Misc\\Ann.QNS", dir.Path());
        ASSERT_EQ(back.ownedCars.size(), 1u);
        EXPECT_EQ(back.ownedCars[0].Model(), u"Hauler");
        EXPECT_EQ(back.ownedCars[0].setup.skin, 2);
        EXPECT_GT(back.ownedCars[0].setup.nitroAmount, 0.0f) << "the nitro bought is not lost";
        EXPECT_FLOAT_EQ(back.ownedCars[0].setup.nitroAmount, nitroAtFinish);
        // The Sprint, raced alone, is won; its best lap is kept.
        EXPECT_EQ(back.FindAvailableRace(u"Sprint").wins, 1);
        EXPECT_GT(back.FindAvailableRace(u"Sprint").bestLapTime, 0.0f);
        // What the career booked after the replay is the race's outcome, which the replay left
        // as it was.
        ASSERT_NE(raceOutcome, nullptr) << "the race wrote no outcome";
        EXPECT_TRUE(raceOutcome->won);
        EXPECT_TRUE(outcomeKeptThroughTheReplay) << "the replay changed the race's outcome";
        EXPECT_FLOAT_EQ(back.ownedCars[0].setup.nitroAmount, raceOutcome->nitro);
        EXPECT_FLOAT_EQ(back.ownedCars[0].setup.condition, raceOutcome->condition);
        EXPECT_FLOAT_EQ(back.FindAvailableRace(u"Sprint").bestTotalTime, raceOutcome->totalTime);
        EXPECT_FLOAT_EQ(back.FindAvailableRace(u"Sprint").bestLapTime, raceOutcome->bestLap);
    }
    // The ghost race saved the lap, and its page shows it.
    GhostRecording ghost;
    ASSERT_TRUE(ghost.LoadHeader(u"Scripts\\Sprint_-1.zrGhost")) << logText;
    EXPECT_GT(ghost.bestLap, 0.0f);
    EXPECT_NE(ghostLapText, u"0:00.00");
    // The second career race's in-game menu stops it too.
    EXPECT_TRUE(secondMenuStopped);
}

// The ghost race page's Start with no ghost recorded yet, whatever race the career page left
// picked (here the Circuit, not a ghost race and not yet open, which the race page's Start says
// it cannot start): the ghost race page opens on a race it can start, and Start races it alone.
TEST_F(CareerProgramTest, GhostRaceStartWithoutAGhostStartsARace) {
    Plan plan;
    plan.describe = [] { return "top page " + ToUtf8(TopPage()); };
    auto notice = [] {
        for (zrTextButton* b : OpenTextButtons())
            if (b->TextBinding().name == u"zrRaceStartNotice") return ToUtf8(b->QueryText());
        return std::string("(no notice on the page)");
    };
    std::string careerNotice, ghostNotice;
    WString ghostPick;
    // The race rows' descriptions, wrapped whole in their rows, and the notices.
    std::vector<std::string> cutOnRacePage{"(not seen)"}, cutOnGhostPage{"(not seen)"};
    size_t raceRows = 0;
    auto listedRaces = [] { return CurrentCareer() ? CurrentCareer()->listedRaces.size() : size_t{0}; };
    NewProfile(plan, u"Dee");
    Click(plan, "Career", 100, 229);
    WaitFor(plan, "the race page", 100, [] { return TopPageIs(u"Race.zrMenu"); });
    Click(plan, "the Circuit", 560, 135);
    WaitFor(plan, "the Circuit picked", 50,
            [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Circuit"; });
    Frames(plan, "the race page drawn", 2);
    plan.Add("what the race page says", 1, [&](int) {
        careerNotice = notice();
        raceRows = listedRaces();
        cutOnRacePage = CutTexts();
        return true;
    });
    Click(plan, "Back to the main page", 540, 485);
    WaitFor(plan, "the main page again", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    Click(plan, "Ghost race", 100, 389);
    WaitFor(plan, "the ghost race page", 100, [] { return TopPageIs(u"GhostRace.zrMenu"); });
    Frames(plan, "the ghost race page drawn", 3);
    plan.Add("what the ghost race page says", 1, [&](int) {
        ghostNotice = notice();
        cutOnGhostPage = CutTexts();
        ghostPick = CurrentCareer() ? CurrentCareer()->selectedRaceName : WString();
        return true;
    });
    Click(plan, "Start the ghost race", 90, 515);
    WaitFor(plan, "the ghost race's car", 2000, [] { return LocalCar() != nullptr; });
    int32_t kind = -2;
    size_t participants = 0;
    plan.Add("the race", 1, [&](int) {
        if (zrGameContext* root = CurrentGameRoot()) {
            kind = root->raceKind;
            participants = root->participants.size();
        }
        return true;
    });
    const int code = Run(plan, 4000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_EQ(plan.failed, "") << logText;
    EXPECT_EQ(careerNotice, "This race is not open yet.");
    EXPECT_EQ(raceRows, 3u);
    EXPECT_EQ(cutOnRacePage, std::vector<std::string>{});
    EXPECT_EQ(cutOnGhostPage, std::vector<std::string>{});
    EXPECT_EQ(ghostNotice, "");
    EXPECT_TRUE(ghostPick == u"Sprint" || ghostPick == u"Duel") << Text(ghostPick);
    EXPECT_EQ(kind, kRaceKindValueGhost);
    EXPECT_EQ(participants, 1u) << "the player alone: no ghost was recorded";
    EXPECT_NE(logText.find("the ghost race is raced alone"), std::string::npos) << logText;
}

// A profile that cannot be saved (its folder refuses the file) says so on the profile page and
// keeps the typed name; once the folder takes files, Create makes it and the notice goes.
TEST_F(CareerProgramTest, AProfileThatCannotBeSavedSaysSoOnScreen) {
    // The folder is read-only; a folder where the profile's temporary file would go refuses the
    // file for a run with every right too.
    ASSERT_EQ(mkdir(dir.File("Misc/Cyd.QNS.tmp").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.File("Misc").c_str(), 0555), 0);
    Plan plan;
    plan.describe = [] { return "top page " + ToUtf8(TopPage()); };
    auto notice = [] {
        for (zrTextButton* b : OpenTextButtons())
            if (b->TextBinding().name == u"zrProfileNotice") return ToUtf8(b->QueryText());
        return std::string("(no notice on the page)");
    };
    std::string refused, afterwards, typed;
    bool stayed = false;
    WaitFor(plan, "the profile page", 400, [] { return TopPageIs(u"Profile.zrMenu"); });
    Click(plan, "the name field", 400, 180);
    Type(plan, u"Cyd");
    Click(plan, "Create", 410, 320);
    Frames(plan, "the profile page drawn", 3);
    plan.Add("what the profile page says", 1, [&](int) {
        stayed = TopPageIs(u"Profile.zrMenu");
        refused = notice();
        typed = ProfileNameField() ? ToUtf8(ProfileNameField()->GetText()) : std::string();
        return true;
    });
    TakeShot(plan, "ProfileNotSaved");
    plan.Add("the folder takes files again", 1, [&](int) {
        chmod(dir.File("Misc").c_str(), 0755);
        rmdir(dir.File("Misc/Cyd.QNS.tmp").c_str());
        return true;
    });
    Click(plan, "Create again", 410, 320);
    WaitFor(plan, "the main page", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    Frames(plan, "the main page drawn", 3);
    plan.Add("what the main page says", 1, [&](int) {
        afterwards = notice();
        return true;
    });
    const int code = Run(plan, 2000);
    chmod(dir.File("Misc").c_str(), 0755);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_EQ(plan.failed, "") << logText;
    EXPECT_TRUE(stayed);
    EXPECT_EQ(refused, "The profile could not be saved: check that the game's Misc folder can be written.");
    EXPECT_EQ(typed, "Cyd") << "the typed name is kept for another try";
    EXPECT_EQ(afterwards, "");
    EXPECT_FALSE(dir.Read("Misc/Cyd.QNS").empty());
    for (size_t i = 0; i < shotNames.size(); ++i)
        KeepShots(dir, ZR_SHOTS_DIR, {{static_cast<int>(i) + 1, shotNames[i].c_str()}});
    // The notice is drawn: its reddish text below the Quit button.
    const Shot shot = ReadShotFile(dir, 1);
    ASSERT_GT(shot.width, 0);
    EXPECT_GT(shot.Count(120, 500, 680, 550, [](uint32_t p) { return Red(p) > 180 && Green(p) < 160 && Blue(p) < 140; }),
              50);
}

// A race the system stops (SIGTERM, as a shut-down or a service manager sends it) while the player
// drives: the replay left behind is either none or one whose recorded inputs drive the car.
TEST_F(CareerProgramTest, AKilledRaceLeavesNoReplayOrOneOfAMovingCar) {
    Plan plan;
    NewProfile(plan, u"Eve");
    RaceTheSprint(plan);
    int32_t carId = 0;
    Vector3 startAt;
    float movedBy = 0.0f;
    plan.Add("the accelerator held", 110, [&](int f) {
        zrCar* car = LocalCar();
        if (!car) return false;
        if (f == 0) {
            carId = car->GetId();
            startAt = car->GetPosition();
            input->Press(kKeyUp);
        }
        movedBy = (car->GetPosition() - startAt).Length();
        return f >= 100;
    });
    bool signalled = false;
    plan.Add("SIGTERM", 1, [&](int) {
        InstallStopSignalHandlers();
        kill(getpid(), SIGTERM);
        signalled = true;
        return true;
    });
    // The program stops before these frames are over.
    Frames(plan, "the stop", 100);
    const int code = Run(plan, 6000);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    const bool stopped = StopRequested().exchange(false);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_TRUE(signalled && stopped) << plan.failed << "\n" << logText;
    EXPECT_EQ(plan.failed, "") << logText;
    EXPECT_FALSE(plan.Done()) << "the signal did not stop the program";
    EXPECT_GT(movedBy, 50.0f) << "the car drove";

    std::vector<std::string> replays;
    std::error_code noFolder;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("Replays"), noFolder))
        replays.push_back(e.path().filename().string());
    ASSERT_LE(replays.size(), 1u) << testing::PrintToString(replays);
    if (replays.empty()) return;
    ASSERT_EQ(std::filesystem::path(replays[0]).extension(), ".zrReplay") << replays[0];
    ReplayFileData data;
    ASSERT_TRUE(ReplayFileReader::ReadFile(FromUtf8("Replays\\" + replays[0]), &data)) << logText;
    // The player's accelerator is in the file, and the file lasts while it is held.
    float firstThrottle = -1.0f;
    for (const ReplayEvent& e : data.events) {
        if (e.entityId != carId || e.messageId != static_cast<int32_t>(msg::zrCarInput.Hash())) continue;
        zrCarInput in;
        std::copy(e.payload.begin(), e.payload.end(), in.bytes);
        if (in.GetThrottle() > 0.5f) {
            firstThrottle = e.time;
            break;
        }
    }
    EXPECT_GE(firstThrottle, 0.0f) << data.events.size() << " events, none of the player's accelerator";
    EXPECT_GT(data.endTime, firstThrottle + 3.0f);
}

// A car that leaves the track and falls to the catch plane far below is put back on the road
// within the respawn's delay (two seconds), and the respawn key is bound from the first start.
TEST_F(CareerProgramTest, ACarThatFellOffTheTrackIsPutBackOnTheRoad) {
    Plan plan;
    NewProfile(plan, u"Bea");
    RaceTheSprint(plan);
    WString respawnKey;
    Vector3 dropAt, backAt;
    int framesToComeBack = -1;
    float lowest = 0.0f, countdownSeen = 0.0f, lastY = 0.0f;
    plan.Add("off the track, past the wall, just above the catch plane", 1, [&](int) {
        zrCar* car = LocalCar();
        if (!car) return false;
        respawnKey = ConfigStore().Find(u"Keyboard_Respawn0").GetString(u"");
        dropAt = car->GetPosition() + Vector3(600.0f, 0.0f, 0.0f);
        dropAt.y = -350.0f;
        car->GetBody().SetPosition(dropAt);
        car->GetBody().SetLinearVelocity(Vector3());
        return true;
    });
    plan.Add("back on the road", 150, [&](int f) {
        zrCar* car = LocalCar();
        if (!car) return false;
        lowest = std::min(lowest, car->GetPosition().y);
        countdownSeen = std::max(countdownSeen, car->respawnCountdown);
        lastY = car->GetPosition().y;
        if (car->GetPosition().y < -50.0f) return false;
        backAt = car->GetPosition();
        framesToComeBack = f;
        return true;
    });
    const int code = Run(plan, 6000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_EQ(plan.failed, "") << logText;
    EXPECT_LT(lowest, -340.0f) << "the car reached the catch plane";
    EXPECT_GT(countdownSeen, 0.0f) << "the catch plane asked for the respawn; the car stays at " << lastY;
    ASSERT_GE(framesToComeBack, 0);
    // Two seconds of delay and the fall onto the plane, at 40 ms a frame.
    EXPECT_LE(framesToComeBack * kFrameTime, 3.0f);
    EXPECT_GT((backAt - dropAt).Length(), 300.0f);
    EXPECT_EQ(respawnKey, u"ZRK_R");
}

// How the test puts the player's car where it cannot go on: at rest where it stands, in a pose made
// from the car's own forward direction on the ground and its rotation.
// A new player's first steps: a profile made on the first page, the career's Sprint started, the
// countdown over.
void StartTheFirstSprintOfANewProfile(PlayerPlan& plan) {
    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Career");
    plan.WaitFor("the race page", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.Click("the Sprint", 100, 135);
    plan.Click("Start", 90, 485);
    plan.WaitFor("the countdown", 2400, CountdownOver);
}

// The entities of the running game's world and its racing scene (no scene without a world).
struct WorldNow {
    GameMLP* game = nullptr;
    zrRacingScene* scene = nullptr;
    std::vector<Entity*> all;
    std::set<const Entity*> live;
    // How many entries of the list name no entity of the world.
    template <class List>
    int Stale(const List& list) const {
        return static_cast<int>(std::count_if(list.begin(), list.end(), [this](const Entity* e) { return !live.count(e); }));
    }
};
WorldNow LookAtTheWorld() {
    WorldNow now;
    now.game = GameMLP::Current();
    if (!now.game || !now.game->GetWorld() || !now.game->GetRegistry()) return now;
    now.scene = dynamic_cast<zrRacingScene*>(now.game->GetWorld()->GetRacingScene());
    now.game->GetRegistry()->CollectHandlers(now.all, 0);
    now.live.insert(now.all.begin(), now.all.end());
    return now;
}

// The wrecks of knocked objects seen in the world, and those of them gone since.
struct WreckWatch {
    std::set<int32_t> seen, gone;
    void Look(const WorldNow& now) {
        std::set<int32_t> wrecks;
        for (Entity* e : now.all)
            if (dynamic_cast<zrDamageObjectVis*>(e)) wrecks.insert(e->GetId());
        for (int32_t id : seen)
            if (!wrecks.count(id)) gone.insert(id);
        seen.insert(wrecks.begin(), wrecks.end());
    }
};

struct StrandedPose {
    const char* what;
    bool turnedOver;  // upside down, let fall from a little above the road; else turned round on it
    int framesBeforeR;
};

// The rotation whose first row is the car's right, second its up and third minus its forward.
Quaternion Pose(const Vector3& forward, const Vector3& up) {
    const Vector3 back = forward.Normalized() * -1.0f;
    const Vector3 right = Vector3::Cross(up, back).Normalized();
    RotationRows rows;
    rows.SetRow(0, right);
    rows.SetRow(1, Vector3::Cross(back, right));
    rows.SetRow(2, back);
    return Quaternion::FromMatrix(rows);
}

// The player whose car is turned round on the road, then turned over, presses R (the respawn key of
// the shipped key settings) through SDL's event queue, and the shipped human driver hands it to the
// car: nothing brings the car back before the key (the automatic returns wait for a car that is off
// its route or driven without progress), the return's countdown starts on the key, and after it the
// car stands upright by a node of the race's road, facing onward along the race.
TEST_F(CareerProgramTest, ThePlayersRKeyPutsACarTurnedRoundOrOverBackOnTheRoad) {
    const StrandedPose poses[] = {{"turned round on the road", false, 25}, {"turned over on the road", true, 10}};
    struct Seen {
        bool askedBeforeR = false, askedOnR = false, back = false;
        int framesToAsk = -1;
        float fromNode = -1.0f, alongRace = -2.0f, upright = -2.0f;
    };
    Seen seen[2];
    WString respawnKey;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    StartTheFirstSprintOfANewProfile(plan);
    plan.Do("the respawn key bound", [&] { respawnKey = ConfigStore().Find(u"Keyboard_Respawn0").GetString(u""); });
    for (size_t i = 0; i < 2; ++i) {
        const StrandedPose& pose = poses[i];
        Seen& s = seen[i];
        plan.Do(std::string("the car ") + pose.what, [&pose] {
            zrCar* car = LocalCar();
            if (!car) return;
            const RotationRows rows = RotationRows::FromQuaternion(car->GetRotation());
            Vector3 forward = rows.Row(2) * -1.0f;
            forward.y = 0.0f;
            Vector3 at = car->GetPosition();
            if (pose.turnedOver) {
                car->GetBody().SetOrientation(Pose(forward, Vector3(0.0f, -1.0f, 0.0f)));
                at.y += 10.0f;
            } else {
                car->GetBody().SetOrientation(Pose(forward * -1.0f, Vector3(0.0f, 1.0f, 0.0f)));
            }
            car->GetBody().SetPosition(at);
            car->GetBody().SetLinearVelocity(Vector3());
            car->GetBody().SetAngularVelocity(Vector3());
        });
        plan.Add(std::string("the car left ") + pose.what, pose.framesBeforeR, [&s, &pose](int f) {
            zrCar* car = LocalCar();
            if (car && car->respawnCountdown > 0.0f) s.askedBeforeR = true;
            return f >= pose.framesBeforeR;
        });
        plan.Tap(SDL_SCANCODE_R);
        plan.Add("the return asked for", 10, [&s](int f) {
            zrCar* car = LocalCar();
            if (!car || car->respawnCountdown <= 0.0f) return false;
            s.askedOnR = true;
            s.framesToAsk = f;
            return true;
        });
        plan.Add("back on the road", 75, [&s](int) {
            zrCar* car = LocalCar();
            GameMLP* game = GameMLP::Current();
            WorldRoadNetwork* race = game && game->GetRoadNetworks() ? game->GetRoadNetworks()->race : nullptr;
            if (!car || !race || car->respawnCountdown > 0.0f) return false;
            s.back = true;
            const RotationRows rows = RotationRows::FromQuaternion(car->GetRotation());
            Vector3 forward = rows.Row(2) * -1.0f;
            forward.y = 0.0f;
            forward = forward.Normalized();
            s.upright = rows.Row(1).y;
            // The node it stands by, and the best of the ways the race goes on from there.
            for (int32_t n = 0; n < race->GetNodeCount(); ++n) {
                Vector3 d = race->GetNodePosition(n) - car->GetPosition();
                d.y = 0.0f;
                if (s.fromNode >= 0.0f && d.Length() >= s.fromNode) continue;
                s.fromNode = d.Length();
                std::vector<int32_t> links;
                race->GetNodeLinks(n, &links);
                s.alongRace = -2.0f;
                for (int32_t link : links) {
                    Vector3 next = race->GetNodePosition(link) - race->GetNodePosition(n);
                    next.y = 0.0f;
                    s.alongRace = std::max(s.alongRace, Vector3::Dot(forward, next.Normalized()));
                }
            }
            return true;
        });
        plan.Frames("the car drives on", 25);
    }
    const int code = RunPlayer(plan, 6000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    EXPECT_FALSE(limitReached) << plan.failed;
    EXPECT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed;
    EXPECT_EQ(respawnKey, u"ZRK_R") << "the shipped respawn key";
    for (size_t i = 0; i < 2; ++i) {
        const Seen& s = seen[i];
        SCOPED_TRACE(poses[i].what);
        EXPECT_FALSE(s.askedBeforeR) << "the car was brought back before the key";
        EXPECT_TRUE(s.askedOnR) << "R asked for no return";
        EXPECT_LE(s.framesToAsk, 3) << "the return's countdown started on the key";
        EXPECT_TRUE(s.back) << "the car did not come back";
        EXPECT_GE(s.fromNode, 0.0f);
        EXPECT_LT(s.fromNode, 5.0f) << "it does not stand on the race's road";
        EXPECT_GT(s.alongRace, 0.95f) << "it faces away from the race's direction";
        EXPECT_GT(s.upright, 0.95f) << "it is not on its wheels";
    }
}


// The multiplayer lobby as a player meets it: the main page's Lobby, a LAN game hosted, the garage's
// second skin and the commit, the start, the race of the host's track driven to the finish over
// the lobby's own connection, and back on the lobby's game page with the lobby still hosting.
TEST_F(CareerProgramTest, AHostedLobbyRacesItsTrackAndReturnsToTheGamePage) {
    extraScript = "VAR LobbyPort " + std::to_string(FreeLocalPort()) + "\r\nVAR BroadcastAddress 127.255.255.255\r\n";
    Plan plan;
    plan.describe = [] {
        MpLobby* l = CurrentLobby();
        return "pages " + ToUtf8(TopPage()) + (l ? ", in the garage " + std::to_string(l->State().inGarage) : "");
    };
    auto lobby = [] { return CurrentLobby(); };
    int32_t skinRaced = -1, skinChosen = -1;
    size_t participants = 0;
    WString missionRaced, hudPrefix;
    bool raceRunning = false;
    NewProfile(plan, u"Host");
    Click(plan, "Lobby", 100, 462);
    WaitFor(plan, "the lobby page", 100, [] { return TopPageIs(u"Lobby.zrMenu"); });
    Click(plan, "Host LAN game", 300, 245);
    WaitFor(plan, "the game page with the host's entry", 200, [&] {
        MpLobby* l = lobby();
        return TopPageIs(u"MP_Game.zrMenu") && l && l->Hosting() && l->State().players.size() == 1;
    });
    Click(plan, "Garage", 330, 512);
    WaitFor(plan, "the garage", 100, [&] { return TopPageIs(u"Lobby_Garage.zrMenu") && lobby()->State().inGarage == 1; });
    Frames(plan, "the garage drawn", 3);
    Click(plan, "the second skin", 290, 134);
    WaitFor(plan, "the second skin chosen", 50, [&] {
        MpCarEntry* e = lobby()->State().SelectedCar();
        skinChosen = e ? e->setup.skin : -1;
        return skinChosen == 1;
    });
    Click(plan, "Done", 80, 533);
    WaitFor(plan, "the game page again", 100, [&] {
        MpLobby* l = lobby();
        return TopPageIs(u"MP_Game.zrMenu") && l->State().inGarage == 0 && !l->State().players.empty() &&
               l->State().players[0].record.state == 1 && l->State().players[0].record.setup.skin == 1;
    });
    Click(plan, "Start race", 90, 512);
    WaitFor(plan, "the countdown", 2400, [&] {
        zrRushStart* start = FirstInGame<zrRushStart>();
        return LocalCar() && start && start->Countdown() <= 0.0f;
    });
    plan.Add("the race", 1, [&](int) {
        raceRunning = lobby()->RaceRunning();
        if (const MpTrackRace* race = lobby()->State().CurrentRace()) missionRaced = race->missionFile;
        if (zrGameContext* root = CurrentGameRoot()) {
            participants = root->participants.size();
            if (!root->participants.empty()) skinRaced = root->participants[0].carSetup.skin;
            hudPrefix = root->hudPrefix;
        }
        return true;
    });
    DriveToTheFinish(plan, 6000);
    WaitFor(plan, "back on the game page", 600, [&] {
        MpLobby* l = lobby();
        return TopPageIs(u"MP_Game.zrMenu") && !l->RaceRunning() && l->Hosting();
    });
    const int code = Run(plan, 12000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_EQ(plan.failed, "") << logText;
    EXPECT_TRUE(raceRunning) << "over the lobby's sockets";
    EXPECT_EQ(participants, 1u);
    EXPECT_EQ(skinRaced, 1) << "the garage's skin";
    EXPECT_TRUE(WideEqualsNoCase(missionRaced, u"Scripts\\MP\\Track1\\City1.zrScript")) << Text(missionRaced);
    EXPECT_EQ(hudPrefix, u"HUD\\MP_");
    if (MpLobby* l = lobby()) l->Reset();
}

// The screen rectangle of the car's body box (800 x 600 screen).
RectF BodyOnScreen(const zrCar& car, const zrCamera& camera) {
    const CarDescription* d = car.GetDescription();
    const Vector3 half = d->boundsHalfExtents, centre = d->boundsCentre;
    Matrix4 body;
    body.SetRotation(car.GetRotation());
    body.SetTranslation(car.GetPosition());
    RectF r{1e9f, 1e9f, -1e9f, -1e9f};
    for (float x : {-half.x, half.x})
        for (float y : {-half.y, half.y})
            for (float z : {-half.z, half.z}) {
                const Vector2 s = camera.ProjectToScreen(Vector3::TransformPoint(centre + Vector3(x, y, z), body));
                r.left = std::min(r.left, s.x);
                r.right = std::max(r.right, s.x);
                r.top = std::min(r.top, s.y);
                r.bottom = std::max(r.bottom, s.y);
            }
    return r;
}

// What one look at the car gave: the camera mode, whether the mode shows the car's body, the pixels
// of the car's body box that the car itself paints (they change when the car leaves the scene and
// have the body's colour) and the box's area.
struct CarLook {
    int32_t mode = -1;
    bool showsBody = false;
    float speed = 0.0f;
    int32_t bodyPixels = 0;
    int32_t boxPixels = 0;
};

// The car as the player sees it while it drives: standing on the grid, and at speed in each camera
// mode the camera key (C) cycles through, the frame (paused with the Pause key) holds the car's
// body: the pixels of its box change when the car leaves the scene, in the body's own colour
// (the car's head lights reach its own body; a light's view that took the car over without a way
// to draw it left the car drawn by nobody).
TEST_F(CareerProgramTest, TheCarIsSeenWhileItDrivesInEveryCameraModeThatShowsIt) {
    constexpr int32_t kKeyC = 46;
    Plan plan;
    NewProfile(plan, u"Cam");
    RaceTheSprint(plan);
    std::vector<CarLook> looks;
    std::vector<RectF> boxes;
    int shots = 0;
    // Looks at the car once: paused, a frame with the car, one with the car out of the scene.
    auto look = [&](const std::string& what) {
        plan.Add("pause for " + what, 2, [this](int f) {
            if (f == 0) input->Press(kPauseKey);
            if (f == 1) input->Release(kPauseKey);
            return f >= 1;
        });
        Frames(plan, "paused", 3);
        plan.Add("look at the car: " + what, 6, [&](int f) {
            zrCar* car = LocalCar();
            GameMLP* game = GameMLP::Current();
            auto* camera = game ? dynamic_cast<zrEntityCamera*>(game->GetCamera()) : nullptr;
            auto* scene = game && game->GetWorld() ? dynamic_cast<zrRacingScene*>(game->GetWorld()->GetRacingScene()) : nullptr;
            if (!car || !camera || !scene) return false;
            if (f == 0) {
                CarLook l;
                l.mode = camera->mode;
                l.showsBody = camera->ShowsFollowedBody();
                l.speed = car->GetBody().GetLinearVelocity().Length();
                looks.push_back(l);
                boxes.push_back(BodyOnScreen(*car, *camera));
                engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
            }
            if (f == 1) scene->Withdraw(car);
            if (f == 2) {
                engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
            }
            if (f == 3) scene->Offer(car);
            if (f == 4) input->Press(kPauseKey);
            if (f == 5) input->Release(kPauseKey);
            return f >= 5;
        });
    };
    look("on the grid");
    // Four modes: the camera key cycles through them and back to the first.
    for (int m = 0; m < 4; ++m) {
        if (m > 0) Tap(plan, "the camera key", kKeyC);
        plan.Add("drive at speed", 1500, [this, since = 0](int) mutable {
            zrCar* car = LocalCar();
            if (!car) return false;
            SteerAlongTheRoute(*car);
            ++since;
            // On a straight, fast, the camera settled.
            const bool straight = !held[kKeyLeft] && !held[kKeyRight];
            return since > 40 && straight && car->GetBody().GetLinearVelocity().Length() > 250.0f;
        });
        look("mode " + std::to_string(m));
    }
    plan.Add("let go", 1, [this](int) {
        LetGoOfTheKeys();
        return true;
    });
    const int code = Run(plan, 8000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_EQ(plan.failed, "") << logText;
    ASSERT_EQ(looks.size(), 5u);
    // The body's colour: the commonest colour of the changed pixels on the grid.
    std::map<uint32_t, int> colours;
    auto quantised = [](uint32_t p) { return (p & 0xE0E0E0u); };
    for (size_t i = 0; i < looks.size(); ++i) {
        const Shot with = ReadShotFile(dir, static_cast<int>(2 * i + 1));
        const Shot without = ReadShotFile(dir, static_cast<int>(2 * i + 2));
        ASSERT_GT(with.width, 0);
        ASSERT_EQ(with.width, without.width);
        KeepShots(dir, ZR_SHOTS_DIR, {{static_cast<int>(2 * i + 1), ("CarSeen" + std::to_string(i)).c_str()}});
        const RectF& r = boxes[i];
        const int x0 = std::max(0, static_cast<int>(r.left)), x1 = std::min(with.width, static_cast<int>(r.right) + 1);
        const int y0 = std::max(0, static_cast<int>(r.top)), y1 = std::min(with.height, static_cast<int>(r.bottom) + 1);
        looks[i].boxPixels = std::max(0, x1 - x0) * std::max(0, y1 - y0);
        if (i == 0) {
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (with.At(x, y) != without.At(x, y)) ++colours[quantised(with.At(x, y))];
            continue;
        }
        uint32_t body = 0;
        int most = 0;
        for (const auto& [c, n] : colours)
            if (n > most) body = c, most = n;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (with.At(x, y) != without.At(x, y) && quantised(with.At(x, y)) == body) ++looks[i].bodyPixels;
    }
    ASSERT_FALSE(colours.empty()) << "the car is not seen on the grid";
    int modesShowingTheBody = 0;
    for (size_t i = 1; i < looks.size(); ++i) {
        const CarLook& l = looks[i];
        EXPECT_GT(l.speed, 250.0f);
        EXPECT_EQ(l.mode, static_cast<int32_t>(i - 1)) << "the camera key cycles the modes";
        if (!l.showsBody) continue;
        ++modesShowingTheBody;
        EXPECT_GT(l.bodyPixels * 10, l.boxPixels) << "mode " << l.mode << ": " << l.bodyPixels << " of the box's "
                                                  << l.boxPixels << " pixels are the car's";
    }
    EXPECT_GE(modesShowingTheBody, 2) << "the chase modes show the body";
}


// What the ghost race page says of a race picked on it.
struct GhostPageSeen {
    WString picked;
    std::string notice = "(not seen)";
    std::vector<std::string> texts;
};

// On the ghost race page (from the main page), each ghost race picked in turn.
void LookAtTheGhostRaces(CareerProgramTest& t, Plan& plan, std::vector<GhostPageSeen>* seen);

// Every race the page offers opens: Start can start it (no notice says otherwise), the panel says
// plainly that no ghost exists yet and how one is made, and it shows the player's best times once.
void ExpectTheGhostRacesOpen(const std::vector<GhostPageSeen>& seen) {
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].picked, u"Sprint");
    EXPECT_EQ(seen[1].picked, u"Duel");
    for (const GhostPageSeen& s : seen) {
        const std::string race = ToUtf8(s.picked);
        EXPECT_EQ(s.notice, "") << race << ": Start cannot start it";
        int bestTime = 0, noGhostHint = 0;
        for (const std::string& text : s.texts) {
            if (text.rfind("Best time", 0) == 0) ++bestTime;
            if (text.find("No ghost") != std::string::npos) ++noGhostHint;
        }
        EXPECT_EQ(bestTime, 1) << race << ": the best time row is shown once";
        EXPECT_EQ(noGhostHint, 1) << race << ": the page says that no ghost exists yet";
    }
}

// The ghost race page with a fresh profile that has bought a car.
TEST_F(CareerProgramTest, TheGhostRacePageOpensOnEveryGhostRaceOfAFreshProfile) {
    Plan plan;
    plan.describe = [] { return "top page " + ToUtf8(TopPage()); };
    std::vector<GhostPageSeen> seen;
    NewProfile(plan, u"Gus");
    Click(plan, "Shop", 100, 349);
    WaitFor(plan, "the shop", 100, [] { return TopPageIs(u"Shop.zrMenu"); });
    Click(plan, "the Hauler on sale", 320, 112);
    WaitFor(plan, "the Hauler picked", 50,
            [] { return CurrentCareer() && CurrentCareer()->shopCar && CurrentCareer()->shopCar->name == u"Hauler"; });
    Click(plan, "Buy", 110, 175);
    WaitFor(plan, "the Hauler bought", 50, [] {
        CareerData* c = CurrentCareer();
        return c && c->ActiveCar() && c->ActiveCar()->Model() == u"Hauler";
    });
    Click(plan, "Back from the shop", 545, 512);
    WaitFor(plan, "the main page", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    LookAtTheGhostRaces(*this, plan, &seen);
    const int code = Run(plan, 3000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_EQ(plan.failed, "") << logText;
    ExpectTheGhostRacesOpen(seen);
}

// The same page for a player who comes back: the profile with its bought car is read back from
// its file (which does not carry the races offered for ghost racing).
TEST_F(CareerProgramTest, TheGhostRacePageOpensOnEveryGhostRaceOfAProfileReadBackFromItsFile) {
    MakeProfileFile(dir, u"Hal", true, 0);
    Plan plan;
    plan.describe = [] { return "top page " + ToUtf8(TopPage()); };
    std::vector<GhostPageSeen> seen;
    WaitFor(plan, "the profile page", 400, [] { return TopPageIs(u"Profile.zrMenu"); });
    Frames(plan, "the profile list drawn", 3);
    // On the name: a row takes the clicks on its text.
    Click(plan, "Hal's profile", 135, 155);
    WaitFor(plan, "Hal's profile picked", 20,
            [] { return ProfileNameField() && ProfileNameField()->GetText() == u"Hal"; });
    Click(plan, "Load", 410, 370);
    WaitFor(plan, "the main page", 100, [] { return TopPageIs(u"Main.zrMenu"); });
    plan.Add("Hal's career", 1, [](int) {
        return CurrentCareer() && CurrentCareer()->playerName == u"Hal" && CurrentCareer()->ActiveCar();
    });
    LookAtTheGhostRaces(*this, plan, &seen);
    const int code = Run(plan, 3000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_EQ(plan.failed, "") << logText;
    ExpectTheGhostRacesOpen(seen);
}

// A player who picks a skin in the garage with one click, through SDL's event queue, races in it,
// and finds it again after a restart (the profile on disk, which the next start loads).
TEST_F(CareerProgramTest, TheSkinClickedOnceInTheGarageIsTheCarsInTheRaceAndInTheProfile) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    int32_t keptSkin = -1, raceSkin = -1;
    WString profilePath;
    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Shop");
    plan.WaitFor("the shop", 100, [] { return TopOpenPageIs(u"Shop.zrMenu"); });
    plan.Click("the Hauler on sale", 320, 112);
    plan.WaitFor("the Hauler picked", 50,
                 [] { return CurrentCareer() && CurrentCareer()->shopCar && CurrentCareer()->shopCar->name == u"Hauler"; });
    plan.Click("Buy", 110, 175);
    plan.WaitFor("the Hauler bought", 50, [] {
        CareerData* c = CurrentCareer();
        return c && c->ActiveCar() && c->ActiveCar()->Model() == u"Hauler";
    });
    plan.Click("Garage", 110, 515);
    plan.WaitFor("the garage", 100, [] { return TopOpenPageIs(u"Garage.zrMenu"); });
    plan.Frames("the garage drawn", 3);
    plan.Click("the third skin", 246, 120);
    plan.Frames("the click taken", 3);
    plan.Do("the skin kept", [&] { keptSkin = CurrentCareer()->ActiveCar()->setup.skin; });
    // Back to the main page, through the shop (whose Back lies under the garage's).
    plan.Add("back to the main page", 200, [](int f) {
        if (TopOpenPageIs(u"Main.zrMenu")) return true;
        int x = 0, y = 0;
        if (!FindOpenButtonMiddle(u"Back", &x, &y)) return false;
        if (f % 10 == 0) PushMotion(x, y, 0, 0);
        if (f % 10 == 1) PushMouseButton(SDL_BUTTON_LEFT, true, x, y);
        if (f % 10 == 2) PushMouseButton(SDL_BUTTON_LEFT, false, x, y);
        return false;
    });
    plan.ClickOn(u"Career");
    plan.WaitFor("the race page", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.Click("the Sprint", 100, 135);
    plan.WaitFor("the Sprint picked", 50, [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Sprint"; });
    plan.Click("Start", 90, 485);
    plan.WaitFor("the race's car", 2400, [&] {
        zrCar* car = LocalCar();
        if (!car || !car->GetDescription()) return false;
        raceSkin = car->GetSkinIndex();
        return true;
    });
    plan.Do("the profile", [&] { profilePath = CurrentProfilePath(); });

    const int code = RunPlayer(plan, 4000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed << "\n" << logText;
    EXPECT_EQ(keptSkin, 2) << "the garage keeps the skin clicked";
    EXPECT_EQ(raceSkin, 2) << "the race's car wears it";
    ASSERT_FALSE(profilePath.empty());
    CareerData back(profilePath, dir.Path());
    ASSERT_EQ(back.ownedCars.size(), 1u);
    EXPECT_EQ(back.ownedCars[0].setup.skin, 2) << "the profile the next start loads keeps it";
}

// A player who comes back to the game (a new start: nothing of the last run but the profile on disk,
// whose Hauler keeps its second skin) and loads the profile, through SDL's event queue: the shop's
// preview shows the car selected in its list, the garage's the Hauler in its second skin with that
// skin marked (and no other), and the shop's again its car when the garage closes.
TEST_F(CareerProgramTest, TheGarageOfALoadedProfileShowsItsCarInTheSkinItKeepsAndMarksIt) {
    MakeProfileFile(dir, u"Hal", true, 1);
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    GaragePreviewState shopFirst, garage, shopAgain;
    WString shopCar;
    std::vector<float> marks;
    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.Frames("the profile list drawn", 3);
    plan.ClickOn(u"Hal");
    plan.WaitFor("Hal picked", 20, [] { return ProfileNameField() && ProfileNameField()->GetText() == u"Hal"; });
    plan.ClickOn(u"Load");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Shop");
    plan.WaitFor("the shop", 100, [] { return TopOpenPageIs(u"Shop.zrMenu"); });
    plan.Frames("the shop drawn", 3);
    plan.Do("the shop's preview", [&] {
        shopFirst = GaragePreview();
        if (CurrentCareer() && CurrentCareer()->shopCar) shopCar = career_menu::FirstType(CurrentCareer()->shopCar);
    });
    plan.ClickOn(u"Garage");
    plan.WaitFor("the garage", 100, [] { return TopOpenPageIs(u"Garage.zrMenu"); });
    plan.Frames("the garage drawn", 3);
    plan.Do("the garage's preview and the skins' marks", [&] {
        garage = GaragePreview();
        GameMenu* menu = Menu();
        std::vector<zrGameMenuItem*> items;
        for (Entity* e : menu ? menu->GetOpenItems() : OpenItemList())
            CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
        for (zrGameMenuItem* item : items) {
            // The skin rows: panels named by their number, the mark their first item.
            auto* row = dynamic_cast<zrPanel*>(item);
            if (!row || row->GetIntName().empty() || row->Items().empty()) continue;
            const WString& name = row->GetIntName();
            if (!std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) continue;
            if (auto* mark = dynamic_cast<zrButton*>(row->Items().front()))
                marks.push_back(mark->QueryColour().a);
        }
    });
    plan.ClickOn(u"Back");
    plan.WaitFor("the shop again", 100, [] { return TopOpenPageIs(u"Shop.zrMenu"); });
    plan.Frames("the shop drawn again", 3);
    plan.Do("the shop's preview again", [&] { shopAgain = GaragePreview(); });

    const int code = RunPlayer(plan, 2000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed << "\n" << logText;
    EXPECT_FALSE(shopCar.empty());
    EXPECT_EQ(Text(shopFirst.model), Text(shopCar)) << "the shop's first preview shows the car selected in its list";
    EXPECT_EQ(Text(garage.model), "Hauler") << "the garage shows the profile's car";
    EXPECT_EQ(garage.skin, 1) << "in the skin the profile keeps";
    EXPECT_EQ(marks, (std::vector<float>{0.0f, 1.0f, 0.0f})) << "the kept skin, and only it, is marked";
    EXPECT_EQ(Text(shopAgain.model), Text(shopCar)) << "back in the shop, its car again";
}

// A player who comes back, through SDL's event queue, to the profile page with the profiles Ann and
// Bob in Misc. Load loads the profile picked in the list, whatever name is then typed in the field;
// with none picked, the profile of the typed name, and a typed name that no profile has is said on
// the page (the player stays there and can type another).
struct ProfileLoadCase {
    const char* what;
    bool pickAnn;                   // the row "Ann" picked before typing
    std::vector<std::string> typed; // names typed and loaded in turn; all but the last are unknown
};

void PrintTo(const ProfileLoadCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileLoadProgramTest : public CareerProgramTest, public ::testing::WithParamInterface<ProfileLoadCase> {};

TEST_P(ProfileLoadProgramTest, LoadTakesThePickedProfileElseTheTypedNameAndSaysWhenNoneHasIt) {
    const ProfileLoadCase& c = GetParam();
    MakeProfileFile(dir, u"Ann", false, 0);
    MakeProfileFile(dir, u"Bob", false, 0);
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText() + " field [" + (ProfileNameField() ? Text(ProfileNameField()->GetText()) : std::string("-")) + "]"; };
    std::vector<std::string> notices;
    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.Frames("the profile list drawn", 3);
    if (c.pickAnn) {
        plan.ClickOn(u"Ann");
        plan.WaitFor("Ann picked", 20, [] { return ProfileNameField() && ProfileNameField()->GetText() == u"Ann"; });
    }
    for (size_t i = 0; i < c.typed.size(); ++i) {
        // The click on the field selects its text; a click while typing puts the caret where it
        // clicked, so the old name is rubbed out from its end (the field takes no cursor key once
        // it is shorter than its three characters at least).
        plan.ClickOn(u"ProfileName");
        for (int k = 0; k < 8 && i > 0; ++k) plan.Tap(SDL_SCANCODE_RIGHT);
        for (int k = 0; k < 8 && i > 0; ++k) plan.Tap(SDL_SCANCODE_BACKSPACE);
        plan.Type(c.typed[i]);
        plan.WaitFor("the name typed", 20,
                     [name = FromUtf8(c.typed[i])] { return ProfileNameField() && ProfileNameField()->GetText() == name; });
        plan.ClickOn(u"Load");
        if (i + 1 == c.typed.size()) break;
        const std::string said = "No profile is named " + c.typed[i];
        plan.WaitFor("the page says so", 20, [said] {
            for (const std::string& text : OpenButtonTexts())
                if (text.rfind(said, 0) == 0) return true;
            return false;
        });
        plan.Frames("the page stays", 5);
        plan.Do("what the page says", [&notices] {
            if (TopOpenPageIs(u"Profile.zrMenu")) notices.push_back("on the profile page");
        });
    }
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    WString loaded;
    plan.Do("the career loaded", [&loaded] { loaded = CurrentCareer() ? CurrentCareer()->playerName : u"(none)"; });

    const int code = RunPlayer(plan, 2000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed << "\n" << logText;
    EXPECT_EQ(Text(loaded), "Ann");
    EXPECT_EQ(notices.size(), c.typed.size() - 1) << "each unknown name is said and the page stays";
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileLoadProgramTest,
    ::testing::Values(ProfileLoadCase{"PickedThenAnotherNameTyped", true, {"Bob"}},
                      ProfileLoadCase{"AnUnknownNameThenAKnownOneTyped", false, {"Zed", "ann"}}),
    [](const ::testing::TestParamInfo<ProfileLoadCase>& info) { return std::string(info.param.what); });

void LookAtTheGhostRaces(CareerProgramTest& t, Plan& plan, std::vector<GhostPageSeen>* seen) {
    t.ClickOn(plan, "Ghost race", 100, 389);
    t.WaitUntil(plan, "the ghost race page", 100, [] { return TopPageIs(u"GhostRace.zrMenu"); });
    struct Row {
        const char* name;
        int x;
    };
    for (const Row& row : {Row{"the Sprint", 100}, Row{"the Duel", 300}}) {
        t.ClickOn(plan, row.name, row.x, 115);
        t.WaitUntil(plan, "the page drawn", 10, [n = 0]() mutable { return ++n > 3; });
        plan.Add(std::string("what the page says of ") + row.name, 1, [seen](int) {
            GhostPageSeen s;
            s.picked = CurrentCareer() ? CurrentCareer()->selectedRaceName : WString();
            s.notice = "(no notice on the page)";
            for (zrTextButton* b : OpenTextButtons())
                if (b->TextBinding().name == u"zrRaceStartNotice") s.notice = ToUtf8(b->QueryText());
            s.texts = ShownTexts();
            seen->push_back(s);
            return true;
        });
    }
}

// Ten minutes of game time in a career race driven badly: the car follows the road, turns round
// with the handbrake, drives the wrong way into what it meets, is put back with R or comes back by
// itself, and the player switches cameras, pauses and opens the in-game menu again and again; a
// race that ends anyway goes through its results back to the career and starts again. The
// program lives through it (the sanitizer build runs the same test).
TEST_F(CareerProgramTest, TenMinutesOfCrashesTurnsReturnsCamerasPausesAndMenusLeaveTheGameRunning) {
    constexpr int32_t kKeyC = 46, kKeyR = 19, kKeySpace = 57;
    // Frames of 0.2 s (the game steps 15 times a frame), so that the sanitizer build gets through.
    constexpr float kFrame = 0.2f;
    constexpr float kSoakSeconds = 600.0f;
    frameSeconds = "0.2";
    Plan plan;
    plan.describe = [] { return "top page " + ToUtf8(TopPage()); };
    NewProfile(plan, u"Sam");
    Click(plan, "Career", 100, 229);
    WaitFor(plan, "the race page", 100, [] { return TopPageIs(u"Race.zrMenu"); });
    Click(plan, "the Duel", 360, 135);
    WaitFor(plan, "the Duel picked", 50, [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Duel"; });
    Click(plan, "Start", 90, 485);
    WaitFor(plan, "the countdown", 2400, CountdownOver);
    int32_t returns = 0, automaticReturns = 0, cameraChanges = 0, pauses = 0, menus = 0, turns = 0, races = 1;
    float lastCountdown = 0.0f;
    enum class Phase { Drive, Finished, Results, RacePage, Countdown } phase = Phase::Drive;
    int phaseFrame = 0, cycleFrame = 0;
    plan.Add("ten minutes of bad driving", static_cast<int>(kSoakSeconds / kFrame) + 100, [&, frame = 0](int) mutable {
        ++frame;
        ++phaseFrame;
        const float t = static_cast<float>(frame) * kFrame;
        auto next = [&](Phase p) {
            phase = p;
            phaseFrame = 0;
        };
        auto click = [this, &phaseFrame](int x, int y) {
            if (phaseFrame == 1) input->SetCursorPosition(x, y);
            if (phaseFrame == 2) input->Press(kMouseButtonFirst);
            if (phaseFrame == 3) input->Release(kMouseButtonFirst);
        };
        zrCar* car = LocalCar();
        zrFinish* finish = FirstInGame<zrFinish>();
        bool finished = false;
        if (car && finish) {
            const int32_t entry = finish->Standings().FindEntry(car->GetId());
            finished = entry >= 0 && finish->Standings().Entries()[static_cast<size_t>(entry)].finished;
        }
        switch (phase) {
            case Phase::Drive:
                if (!car || finished) {
                    LetGoOfTheKeys();
                    Hold(kKeySpace, false);
                    next(Phase::Finished);
                }
                break;
            case Phase::Finished:
                // The finish page's Continue, then the results' way back to the career.
                if (phaseFrame == 20) input->Press(kKeyReturn);
                if (phaseFrame == 21) input->Release(kKeyReturn);
                if (phaseFrame > 21 && TopPageIs(u"HUD\\SP_Racing_End.zrMenu")) next(Phase::Results);
                return t >= kSoakSeconds;
            case Phase::Results:
                click(400, 475);
                if (phaseFrame > 3 && TopPageIs(u"Race.zrMenu")) next(Phase::RacePage);
                return t >= kSoakSeconds;
            case Phase::RacePage:
                click(90, 485);
                if (phaseFrame > 3) next(Phase::Countdown);
                return t >= kSoakSeconds;
            case Phase::Countdown:
                if (zrRushStart* start = FirstInGame<zrRushStart>(); LocalCar() && !finished && start && start->Countdown() <= 0.0f) {
                    ++races;
                    cycleFrame = 0;
                    next(Phase::Drive);
                }
                return t >= kSoakSeconds;
        }
        if (phase != Phase::Drive) return t >= kSoakSeconds;
        // A cycle of 20 seconds (100 frames), each part at its own frame.
        const int i = cycleFrame++ % 100;
        auto tap = [this, i](int at, int32_t key) {
            if (i == at) input->Press(key);
            if (i == at + 1) input->Release(key);
        };
        if (car->respawnCountdown > 0.0f && lastCountdown <= 0.0f) {
            ++returns;
            // R goes down at frame 70 of the cycle: a return that starts in the frames after it is
            // the key's, any other the game's own.
            if (i < 71 || i > 73) ++automaticReturns;
        }
        lastCountdown = car->respawnCountdown;
        if (i < 40) {
            SteerAlongTheRoute(*car);
        } else if (i < 50) {
            // Round with the handbrake.
            if (i == 40) ++turns;
            Hold(kKeyUp, true);
            Hold(kKeyLeft, true);
            Hold(kKeyRight, false);
            Hold(kKeyDown, false);
            Hold(kKeySpace, i < 48);
        } else if (i < 70) {
            // The wrong way, flat out, into whatever stands there.
            Hold(kKeyLeft, false);
            Hold(kKeySpace, false);
            Hold(kKeyUp, true);
        } else {
            LetGoOfTheKeys();
            Hold(kKeySpace, false);
        }
        tap(70, kKeyR);
        tap(75, kKeyC);
        if (i == 75) ++cameraChanges;
        tap(80, kPauseKey);
        if (i == 80) ++pauses;
        tap(85, kPauseKey);
        tap(90, kKeyEscape);
        if (i == 90) ++menus;
        if (i == 95) input->SetCursorPosition(300, 255);
        if (i == 96) input->Press(kMouseButtonFirst);
        if (i == 97) input->Release(kMouseButtonFirst);
        return t >= kSoakSeconds;
    });
    plan.Add("the game still runs", 50, [](int) { return GameMLP::Current() != nullptr && LocalCar() != nullptr; });
    const int code = Run(plan, static_cast<int>(kSoakSeconds / kFrame) + 6000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_EQ(plan.failed, "") << logText;
    // Most of the time goes to driving; the races that end start again from the career.
    EXPECT_GE(turns, 15) << races << " race(s)";
    EXPECT_GE(cameraChanges, 15);
    EXPECT_GE(pauses, 15);
    EXPECT_GE(menus, 15);
    EXPECT_GE(returns, 10) << "the respawn key and the automatic return";
    // (34 returns, 11 of them automatic, in a run of this test.)
    EXPECT_GE(automaticReturns, 3) << "the automatic return (of " << returns << " returns)";
    printf("%d return(s), %d automatic\n", returns, automaticReturns);
}


// What a race driver would do with the car, for a player's hands: at each input step it decides
// the car's steering, throttle, brake and handbrake as the computer's race driver does, and keeps
// the decision (the car ignores it: the player's own driver and keys drive the car).
class RaceAdvice : public RecordedHands {
    ZR_ENTITY_CLASS(RaceAdvice, RecordedHands)
public:
    explicit RaceAdvice(WorldGame* g) : RecordedHands(g) {
        using ZrThisClass = RaceAdvice;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnAdvise);
    }
    void OnAdvise(void* payload, int32_t size) {
        zrCar* car = GetCar();
        if (!car) return;
        const uint8_t accepted = car->inputAccepted;
        const int32_t sent = car->lastSentInput;
        car->inputAccepted = 0;
        car->lastSentInput = kNoAdvice;
        OnRecordedInput(payload, size);
        if (car->lastSentInput != kNoAdvice) advice = car->lastSentInput;
        car->lastSentInput = sent;
        car->inputAccepted = accepted;
    }
    // Beside the car's own driver, which keeps the car and its player.
    static RaceAdvice* Beside(WorldGame* game, zrCar* car, zrCarNet* race) {
        const int32_t ownPlayer = car->playerId;
        auto* advice = Attach(new RaceAdvice(game), car, race);
        car->SetPlayerId(ownPlayer);
        advice->rampTarget = 1.0f;
        return advice;
    }
    static constexpr int32_t kNoAdvice = -0x7F7F7F7F;
    int32_t advice = 0;
};

// The keys a player holds for the race driver's decision.
struct KeysForAdvice {
    bool left, right, up, down, handbrake;
};
KeysForAdvice ToKeys(int32_t advice) {
    zrCarInput in;
    std::memcpy(in.bytes, &advice, sizeof advice);
    return {in.GetSteering() < -0.2f, in.GetSteering() > 0.2f, in.GetThrottle() > 0.3f,
            in.GetBrake() > 0.3f && in.GetThrottle() <= 0.3f, in.GetHandbrake() > 0.5f};
}

// The mini-map as a shot shows it: its round window in the top right-hand corner (centre 64 pixels
// in from each edge of the 800 x 600 HUD, 60 across to the frame, whose outer edge is at 64), the
// road of the world's map picture (grey 200, as the world's data tool paints it) and the player's
// marker (the racer's map icon, 255/64/64, in the first racer's green: 0/64/0, which the green
// engine-speed digits' edges come near but do not have). Sizes are in the HUD's pixels.
struct MiniMapSeen {
    int roadInside = 0;         // road pixels inside the window
    float roadOutside = 0.0f;   // the farthest from the window's centre the road inside runs on to
    int markerPixels = 0;       // the player's marker, anywhere on the screen
    float markerFromCentre = -1.0f;
    // From the marker's centre to the middle of the road that runs out from under it (the road
    // pixels of a ring round the marker); -1 when no road comes out from under it.
    float markerOffRoad = -1.0f;
    std::string Describe() const {
        std::ostringstream s;
        s << "road inside " << roadInside << ", the road reaches " << roadOutside << " from the centre; marker "
          << markerPixels << " pixels, " << markerFromCentre << " from the centre, " << markerOffRoad
          << " off the road";
        return s.str();
    }
};

MiniMapSeen LookAtMiniMap(const Shot& shot) {
    constexpr float kCentreX = kHudWidth - 64.0f, kCentreY = 64.0f, kWindow = 60.0f;
    const float sx = static_cast<float>(shot.width) / kHudWidth, sy = static_cast<float>(shot.height) / kHudHeight;
    auto hud = [&](int px, int py, float x, float y) {
        const float dx = (static_cast<float>(px) + 0.5f) / sx - x, dy = (static_cast<float>(py) + 0.5f) / sy - y;
        return std::sqrt(dx * dx + dy * dy);
    };
    auto road = [&](int px, int py) {
        const uint32_t p = shot.At(px, py);
        return std::abs(Red(p) - 200) <= 6 && std::abs(Green(p) - 200) <= 6 && std::abs(Blue(p) - 200) <= 6;
    };
    MiniMapSeen seen;
    // The road inside the window, and how far it runs on from there (through road pixels).
    std::vector<uint8_t> reached(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height), 0);
    std::vector<std::pair<int, int>> open;
    for (int py = 0; py < shot.height; ++py)
        for (int px = 0; px < shot.width; ++px)
            if (hud(px, py, kCentreX, kCentreY) < kWindow - 2.0f && road(px, py)) {
                ++seen.roadInside;
                reached[static_cast<size_t>(py) * static_cast<size_t>(shot.width) + static_cast<size_t>(px)] = 1;
                open.emplace_back(px, py);
            }
    while (!open.empty()) {
        const auto [px, py] = open.back();
        open.pop_back();
        seen.roadOutside = std::max(seen.roadOutside, hud(px, py, kCentreX, kCentreY));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = px + dx, y = py + dy;
                if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
                uint8_t& r = reached[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)];
                if (r || !road(x, y)) continue;
                r = 1;
                open.emplace_back(x, y);
            }
    }
    // The marker: its pixels' middle.
    double mx = 0.0, my = 0.0;
    for (int py = 0; py < shot.height; ++py)
        for (int px = 0; px < shot.width; ++px) {
            const uint32_t p = shot.At(px, py);
            if (Red(p) <= 8 && std::abs(Green(p) - 64) <= 4 && Blue(p) <= 8) {
                ++seen.markerPixels;
                mx += (px + 0.5) / sx;
                my += (py + 0.5) / sy;
            }
        }
    if (seen.markerPixels == 0) return seen;
    const float markerX = static_cast<float>(mx / seen.markerPixels), markerY = static_cast<float>(my / seen.markerPixels);
    seen.markerFromCentre = std::hypot(markerX - kCentreX, markerY - kCentreY);
    // The road in a ring just outside the 16-pixel marker: on the road, its pixels lie on both
    // sides, and their middle is the marker's.
    double rx = 0.0, ry = 0.0;
    int ring = 0;
    for (int py = 0; py < shot.height; ++py)
        for (int px = 0; px < shot.width; ++px) {
            const float d = hud(px, py, markerX, markerY);
            if (d < 12.0f || d > 18.0f || !road(px, py)) continue;
            ++ring;
            rx += (px + 0.5) / sx;
            ry += (py + 0.5) / sy;
        }
    if (ring >= 8)
        seen.markerOffRoad = std::hypot(static_cast<float>(rx / ring) - markerX, static_cast<float>(ry / ring) - markerY);
    return seen;
}

// A player's plan of the career's Sprint and its ghost race through SDL's event queue.
class PlayerRun {
public:
    explicit PlayerRun(PlayerPlan& plan) : plan_(plan) {}
    // Drives the local car to the finish with the keys the race driver's decisions call for.
    void DriveToTheFinish(const std::string& what) {
        plan_.Add(what, 4000, [this](int) {
            zrCar* car = LocalCar();
            zrFinish* finish = FirstInGame<zrFinish>();
            GameMLP* game = GameMLP::Current();
            if (!car || !finish || !game) return false;
            if (!advice_ || advice_->GetCar() != car) {
                advice_ = RaceAdvice::Beside(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race));
                return false;
            }
            const RaceStandings& s = finish->Standings();
            const int32_t entry = s.FindEntry(car->GetId());
            if (entry >= 0 && s.Entries()[static_cast<size_t>(entry)].finished) {
                for (SDL_Scancode key : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                                         SDL_SCANCODE_SPACE})
                    Key(key, false);
                advice_->Destroy();
                advice_ = nullptr;
                return true;
            }
            const KeysForAdvice k = ToKeys(advice_->advice);
            Key(SDL_SCANCODE_LEFT, k.left);
            Key(SDL_SCANCODE_RIGHT, k.right);
            Key(SDL_SCANCODE_UP, k.up);
            Key(SDL_SCANCODE_DOWN, k.down);
            Key(SDL_SCANCODE_SPACE, k.handbrake);
            return false;
        });
    }
    int keyEvents = 0;

private:
    void Key(SDL_Scancode key, bool down) {
        if (down == (held_.count(key) != 0)) return;
        PushKey(key, down);
        ++keyEvents;
        if (down)
            held_.insert(key);
        else
            held_.erase(key);
    }
    PlayerPlan& plan_;
    RaceAdvice* advice_ = nullptr;
    std::set<SDL_Scancode> held_;
};

// The player at the keyboard and mouse of the program as it ships (its start-up script, SDL's own
// input device fed through SDL's event queue): a new profile, the career's Sprint driven to the
// finish with the arrow keys as the race driver would steer, the finish banner's cursor and its
// Continue clicked right of its text (the race holds the pointer: relative motion from here to the
// end of the replay), the results with first place (the Sprint has no opponents) and the money paid
// into the profile, the replay page's buttons and its speed label (paused: "Play" and the speed
// shown as paused), back to the career, whose Sprint shows its best time and lap beside their labels,
// then the Sprint's ghost race to its end, which keeps the lap as the race's ghost. The finish
// banner says first place too, with no wrong-way sign under it, and the mini-map shows the track in
// its round window and nowhere else, with the player's marker on the track, in the race (the race
// page's map), after the finish and in the replay (the car's own HUD's).
TEST_F(CareerProgramTest, APlayerRacesTheSprintWithTheKeysThenItsGhostRace) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    plan.overPages = HudPages;
    PlayerRun run(plan);
    int32_t moneyBefore = -1, moneyAfter = -1;
    WString earned, resultsPlace, resultsRaceTime, resultsBestLap;
    std::string winPays = "(not shown)";
    std::string speedLabel, racePageSeen;
    std::vector<std::string> bestTimes, pausedTexts, playingTexts;
    bool replayPaused = false, replayFaster = false, ghostSaved = false, bannerCursor = false;
    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    // What runs the screen of the menus on a fresh start (the menus alone over a cleared screen).
    MenusScreenCheck screen(engine);
    screen.NoteFreshMenus(plan);
    plan.ClickOn(u"Career");
    plan.WaitFor("the race page", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.Click("the Sprint", 100, 135);
    plan.WaitFor("the Sprint picked", 50, [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Sprint"; });
    plan.Frames("the Sprint's panel drawn", 2);
    plan.Do("the money before and what a win pays", [&] {
        moneyBefore = CurrentCareer()->money;
        for (const std::string& t : OpenButtonTexts())
            if (t.rfind("A win pays", 0) == 0) winPays = t;
    });
    plan.Click("Start", 90, 485);
    plan.WaitFor("the countdown", 2400, CountdownOver);
    int shots = 0;
    auto shoot = [&](const std::string& what) {
        plan.Add("screenshot " + what, 2, [&](int f) {
            if (f == 0) {
                engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
            }
            return f >= 1;
        });
    };
    plan.HoldPointer(true);
    plan.Frames("the race under way", 30);
    shoot("racing");
    run.DriveToTheFinish("the Sprint to the finish");
    plan.Frames("the finish page", 20);
    // Under the finish banner the car stands past the line, its race over: from a second on, no
    // wrong-way sign (it stayed up, the route to the finish behind the car).
    float wrongWayUnderBanner = -1.0f;
    plan.Add("the finish banner a while", 101, [&](int f) {
        zrCar* car = LocalCar();
        if (car && f >= 25) wrongWayUnderBanner = std::max(wrongWayUnderBanner, car->wrongWayLevel);
        return f >= 100;
    });
    std::string bannerPlace = "(no finish page)";
    plan.Do("the finish banner's place and cursor", [&] {
        if (auto* b = dynamic_cast<zrTextButton*>(HudButton(u"Racing_Finish.zrMenu", u"Place")))
            bannerPlace = ToUtf8(b->QueryText());
        for (GameMenu* page : HudPages())
            if (WideEndsWithNoCase(page->GetFile(), u"Racing_Finish.zrMenu"))
                bannerCursor = page->ShowsCursor();
    });
    shoot("finished");
    // Continue, clicked right of its text with the pointer the race holds (the ghost race below
    // goes on with Enter).
    plan.ClickBesideText(u"Continue");
    plan.WaitFor("the results page", 200, [] { return TopOpenPageIs(u"HUD\\SP_Racing_End.zrMenu"); });
    plan.Frames("the results drawn", 5);
    plan.Do("the money earned", [&] {
        if (zrTextButton* b = FindOpenButton(u"Earned")) earned = b->QueryText();
        if (zrTextButton* b = FindOpenButton(u"Place")) resultsPlace = b->QueryText();
        if (zrTextButton* b = FindOpenButton(u"TotalTime")) resultsRaceTime = b->QueryText();
        if (zrTextButton* b = FindOpenButton(u"FastestLap")) resultsBestLap = b->QueryText();
    });
    // The results' buttons that follow another racer leave the page where it is.
    std::string afterCameraButtons;
    plan.ClickOn(u"PrevCar");
    plan.ClickOn(u"NextCar");
    plan.Frames("the clicks taken", 5);
    plan.Do("the page after the camera's buttons", [&] { afterCameraButtons = OpenPagesText(); });
    plan.Click("Watch the replay", 180, 468);
    plan.WaitFor("the replay page", 200, [] { return TopOpenPageIs(u"Replay.zrMenu"); });
    plan.Frames("the replay runs", 30);
    shoot("replay");
    plan.Click("Pause the replay", 260, 528);
    plan.WaitFor("the replay paused", 10, [&] { return replayPaused = ConfigStore().Find(u"INTPause").GetInt(0) == 1; });
    plan.Frames("the paused replay's page drawn", 2);
    plan.Do("the paused replay's texts", [&] { pausedTexts = OpenButtonTexts(); });
    plan.Click("Pause the replay again", 260, 528);
    plan.WaitFor("the replay playing", 10, [] { return ConfigStore().Find(u"INTPause").GetInt(0) == 0; });
    plan.Frames("the playing replay's page drawn", 2);
    plan.Do("the playing replay's texts", [&] { playingTexts = OpenButtonTexts(); });
    plan.Click("Faster", 460, 528);
    plan.WaitFor("the replay faster", 10, [&] { return replayFaster = ReplayTimeScale() == 2.0f; });
    plan.Frames("the replay's label drawn", 2);
    plan.Do("the replay's speed label", [&] {
        for (const std::string& t : OpenButtonTexts())
            if (t.find("speed") != std::string::npos) speedLabel = t;
    });
    plan.Click("Exit the replay", 665, 528);
    plan.WaitFor("back on the race page", 200, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.HoldPointer(false);
    plan.Do("the money after", [&] { moneyAfter = CurrentCareer()->money; });
    // The ended race's game is neither drawn nor stepped behind the pages.
    screen.NoteAfterGame(plan, "the Sprint");
    plan.Click("the Sprint again", 100, 135);
    plan.WaitFor("the Sprint picked again", 50,
                 [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Sprint"; });
    plan.Frames("the Sprint's panel drawn", 2);
    plan.Do("the won race's best times", [&] {
        racePageSeen = OpenPagesText() + ": " + ::testing::PrintToString(OpenButtonTexts());
        for (const std::string& t : OpenButtonTexts())
            if (t.rfind("Best time:", 0) == 0 || t.rfind("Best lap:", 0) == 0) bestTimes.push_back(t);
    });
    // The ghost race of the Sprint.
    plan.Click("Back to the main page", 540, 485);
    plan.WaitFor("the main page after the race", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Ghost race");
    plan.WaitFor("the ghost race page", 100, [] { return TopOpenPageIs(u"GhostRace.zrMenu"); });
    plan.Click("the Sprint's ghost race", 100, 115);
    plan.Click("Start the ghost race", 90, 515);
    plan.WaitFor("the ghost race's countdown", 2400, CountdownOver);
    run.DriveToTheFinish("the ghost race to the finish");
    plan.Frames("the ghost race's finish page", 20);
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.WaitFor("the ghost race's results", 200, [] { return TopOpenPageIs(u"HUD\\GR_Racing_End.zrMenu"); });
    plan.Do("the ghost kept", [&] {
        GhostRecording ghost;
        ghostSaved = ghost.LoadHeader(u"Scripts\\Sprint_-1.zrGhost") && ghost.bestLap > 0.0f;
    });
    const int code = RunPlayer(plan, 20000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    EXPECT_FALSE(limitReached) << plan.failed;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed << "\n" << logText;
    EXPECT_GT(run.keyEvents, 20) << "the keys drove the car";
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "MapRacing"}, {2, "MapFinished"}, {3, "MapReplay"}});
    const std::string earnedText = ToUtf8(earned);
    const size_t digit = earnedText.find_first_of("0123456789");
    ASSERT_NE(digit, std::string::npos) << earnedText;
    EXPECT_GT(std::atoi(earnedText.c_str() + digit), 0) << earnedText;
    EXPECT_GT(moneyAfter, moneyBefore) << "the race paid into the profile";
    // What was booked is what the pages showed: the race page's pay for a win (the Sprint is won)
    // and the results' earnings.
    const std::string booked = std::to_string(moneyAfter - moneyBefore);
    EXPECT_EQ(winPays, "A win pays " + booked);
    EXPECT_EQ(earnedText, "Earned: " + booked);
    // The Sprint has no opponents: the player who finished it won, and the banner and results say so.
    EXPECT_EQ(bannerPlace, "1st place") << "the finish banner";
    EXPECT_EQ(Text(resultsPlace), "1st place") << "the results";
    EXPECT_TRUE(bannerCursor) << "the finish banner shows the cursor";
    EXPECT_EQ(wrongWayUnderBanner, 0.0f) << "the wrong-way sign under the finish banner";
    // The results name the race's time and its best lap, each as the game writes times.
    const std::string time = " [0-9]+:[0-5][0-9]\\.[0-9][0-9]";
    EXPECT_TRUE(std::regex_match(Text(resultsRaceTime), std::regex("Race time:" + time))) << Text(resultsRaceTime);
    EXPECT_TRUE(std::regex_match(Text(resultsBestLap), std::regex("Best lap:" + time))) << Text(resultsBestLap);
    EXPECT_NE(afterCameraButtons.find("SP_Racing_End.zrMenu]"), std::string::npos) << afterCameraButtons;
    EXPECT_TRUE(replayPaused);
    // Paused, the replay's page says so: its button plays on and its label shows no speed.
    auto button = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    auto label = [](const std::vector<std::string>& texts, const std::string& part) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(button(pausedTexts, "Play")) << ::testing::PrintToString(pausedTexts);
    EXPECT_FALSE(button(pausedTexts, "Pause")) << ::testing::PrintToString(pausedTexts);
    EXPECT_TRUE(label(pausedTexts, "speed paused")) << ::testing::PrintToString(pausedTexts);
    EXPECT_FALSE(label(pausedTexts, "speed normal")) << ::testing::PrintToString(pausedTexts);
    EXPECT_TRUE(button(playingTexts, "Pause")) << ::testing::PrintToString(playingTexts);
    EXPECT_TRUE(label(playingTexts, "speed normal")) << ::testing::PrintToString(playingTexts);
    EXPECT_TRUE(replayFaster);
    EXPECT_NE(speedLabel.find("speed 2x"), std::string::npos) << "the replay's label follows Faster: " << speedLabel;
    // The race page keeps the labels of the player's best time and lap beside the times.
    EXPECT_EQ(bestTimes.size(), 2u) << racePageSeen;
    for (const std::string& t : bestTimes) EXPECT_NE(t.find_first_of("0123456789"), std::string::npos) << t;
    EXPECT_TRUE(ghostSaved) << "the ghost race kept its lap";
    // Back on the pages, the menus run the screen as they do on a fresh start.
    screen.Expect();
    // The mini-map in the race (the race page's), after the finish and in the replay (the car's own
    // HUD's): the track in its round window and nowhere else (the road in the window runs no further
    // than the window's edge), and the player's marker in the window, on the track.
    ASSERT_EQ(shots, 3);
    for (int shot = 1; shot <= 3; ++shot) {
        const char* when = shot == 1 ? "in the race" : shot == 2 ? "after the finish" : "in the replay";
        const Shot seen = ReadShotFile(dir, shot);
        ASSERT_GT(seen.width, 0) << when;
        const MiniMapSeen map = LookAtMiniMap(seen);
        EXPECT_GT(map.roadInside, 150) << when << ": the window shows the track; " << map.Describe();
        EXPECT_LT(map.roadOutside, 63.0f) << when << ": the track is drawn outside the window; " << map.Describe();
        EXPECT_GT(map.markerPixels, 50) << when << ": the player's marker; " << map.Describe();
        EXPECT_GE(map.markerFromCentre, 0.0f) << when << ": " << map.Describe();
        EXPECT_LT(map.markerFromCentre, 52.0f) << when << ": the marker lies in the window; " << map.Describe();
        EXPECT_GE(map.markerOffRoad, 0.0f) << when << ": the track runs out from under the marker; " << map.Describe();
        EXPECT_LE(map.markerOffRoad, 4.0f) << when << ": the marker lies on the track; " << map.Describe();
    }
}

// The first career race of a new profile, as a player who touches nothing after Start meets it: the
// rear-view mirror, the cars' lights and the default shadows are drawn while the traffic knocks the
// cones by the road over and their wrecks expire. The mirror and the car shadow draw from inside a
// step, long after the frame gathered the lit view; no view kept between gathers may then name an
// entity that has left the world (the freed wreck crashed the game there).
TEST_F(CareerProgramTest, TheFirstSprintOfANewProfileRunsWhileKnockedObjectsWrecksExpire) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    WreckWatch wrecks;
    int framesChecked = 0, staleEntries = 0, mirrorFrames = 0, litFrames = 0;
    bool litViewKept = false;
    StartTheFirstSprintOfANewProfile(plan);
    // Forty seconds of the race, the player's hands off the keys; every frame the kept views hold
    // only entities of the world.
    plan.Add("the race with the wrecks", 1000, [&](int f) {
        const WorldNow now = LookAtTheWorld();
        GameMLP* game = now.game;
        zrRacingScene* scene = now.scene;
        if (!scene) return false;
        wrecks.Look(now);
        staleEntries += now.Stale(scene->GetKeptViews().HeldEntities());
        if (GlobalLighting* lighting = GlobalLighting::Current()) {
            litViewKept = litViewKept || lighting->litView.GetKeeper() == &scene->GetKeptViews();
            if (!lighting->litView.visible.empty()) ++litFrames;
        }
        if (game->MirrorView().GetKeeper() == &scene->GetKeptViews()) ++mirrorFrames;
        ++framesChecked;
        return f >= 1000;
    });
    const int code = RunPlayer(plan, 5000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    EXPECT_FALSE(limitReached) << plan.failed;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed;
    EXPECT_GT(framesChecked, 900);
    EXPECT_FALSE(wrecks.gone.empty()) << "a knocked object's wreck expired in the race (" << wrecks.seen.size()
                                      << " wrecks seen)";
    EXPECT_TRUE(litViewKept) << "the lit view is one of the kept views";
    EXPECT_GT(litFrames, 0) << "the cars' lights lit something";
    EXPECT_GT(mirrorFrames, 0) << "the mirror was drawn";
    EXPECT_EQ(staleEntries, 0) << "entries of kept views that named entities no longer in the world";
}

// The human driver's presentation as the game has it, with a look at the world each time the mirror
// is about to be drawn, from inside a step.
class MirrorWatch : public DriverPresentation {
public:
    MirrorWatch(DriverPresentation* game, std::function<void()> look) : game_(game), look_(std::move(look)) {}
    WString GetHudPrefix() const override { return game_->GetHudPrefix(); }
    bool HasHud() const override { return game_->HasHud(); }
    void AddHudPage(WStringView file) override { game_->AddHudPage(file); }
    void RemoveHudPage(WStringView file) override { game_->RemoveHudPage(file); }
    void RenderMirror(const MirrorView& view, Texture* colour, Texture* depth) override {
        look_();
        game_->RenderMirror(view, colour, depth);
    }
    DriverPresentation* Game() const { return game_; }

private:
    DriverPresentation* game_;
    std::function<void()> look_;
};

// The first career race of a new profile again, while the mission destroys its traffic node's cars
// (a Destroy Entity node aimed at the traffic node, every 10 s that the node has cars on the road)
// and knocked objects' wrecks expire. The mirror and the car shadow draw from inside a step, with
// the lit view and the lights' views gathered at the frame's start. Each time the mirror is about
// to be drawn, everything the scene's kept views (lit, lights', car shadows', mirror, main) and its
// candidates (the vis objects, the tested and drawn entities) name, and every car the traffic node
// holds on the road, is an entity of the world; the traffic node goes on putting cars on the road.
TEST_F(CareerProgramTest, TheFirstSprintRunsWhileItsTrafficsCarsAreDestroyedAndWrecksExpire) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    WreckWatch wrecks;
    std::set<int32_t> destroyedCars, carsAfter;
    int looks = 0, looksAfterDestruction = 0, staleViewEntries = 0, staleCandidates = 0, staleTrafficCars = 0;
    int litLooks = 0, destructions = 0;
    std::unique_ptr<MirrorWatch> watch;
    auto look = [&] {
        const WorldNow now = LookAtTheWorld();
        zrRacingScene* scene = now.scene;
        if (!scene) return;
        staleViewEntries += now.Stale(scene->GetKeptViews().HeldEntities());
        for (const std::vector<Entity*>* list :
             {&scene->GetVisObjects(), &scene->GetTestedEntities(), &scene->GetDrawnEntities()})
            staleCandidates += now.Stale(*list);
        if (zrSpawnTraffic* traffic = FirstInGame<zrSpawnTraffic>())
            for (const zrSpawnTraffic::ActiveCar& a : traffic->activeCars)
                if (a.car && !now.live.count(a.car)) ++staleTrafficCars;
        if (GlobalLighting* lighting = GlobalLighting::Current(); lighting && !lighting->litView.visible.empty())
            ++litLooks;
        ++looks;
        if (destructions > 0) ++looksAfterDestruction;
    };
    StartTheFirstSprintOfANewProfile(plan);
    plan.Do("watch the mirror", [&] {
        watch = std::make_unique<MirrorWatch>(GetDriverPresentation(), look);
        SetDriverPresentation(watch.get());
    });
    // Forty seconds of the race, the player's hands off the keys.
    plan.Add("the race with the traffic destroyed", 1000, [&](int f) {
        const WorldNow now = LookAtTheWorld();
        GameMLP* game = now.game;
        EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
        zrSpawnTraffic* traffic = FirstInGame<zrSpawnTraffic>();
        if (!registry || !traffic) return false;
        wrecks.Look(now);
        if (f % 250 == 125 && !traffic->activeCars.empty()) {
            for (const zrSpawnTraffic::ActiveCar& a : traffic->activeCars)
                if (a.car) destroyedCars.insert(a.car->GetId());
            auto* destroy = new zrDestroyEntity();
            destroy->SetGame(game);
            destroy->targets = {traffic->GetId()};
            if (registry->AddToSceneNewId(destroy)) {
                int32_t sender = 0;
                destroy->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof sender, 0);
                destroy->DestroyEntity();
                ++destructions;
            } else {
                delete destroy;
            }
        }
        if (destructions > 0)
            for (const zrSpawnTraffic::ActiveCar& a : traffic->activeCars)
                if (a.car && !destroyedCars.count(a.car->GetId())) carsAfter.insert(a.car->GetId());
        return f >= 1000;
    });
    plan.Do("stop watching", [&] { SetDriverPresentation(watch->Game()); });
    const int code = RunPlayer(plan, 5000);
    if (watch && GetDriverPresentation() == watch.get()) SetDriverPresentation(watch->Game());
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    EXPECT_FALSE(limitReached) << plan.failed;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed;
    EXPECT_GE(destructions, 2) << "the traffic's cars were destroyed more than once";
    EXPECT_FALSE(destroyedCars.empty());
    EXPECT_FALSE(wrecks.gone.empty()) << "a knocked object's wreck expired in the race (" << wrecks.seen.size()
                                      << " wrecks seen)";
    EXPECT_GT(looksAfterDestruction, 100) << "the mirror was drawn after the cars were destroyed (" << looks
                                          << " mirror draws)";
    EXPECT_GT(litLooks, 0) << "the cars' lights lit something while the mirror drew";
    EXPECT_FALSE(carsAfter.empty()) << "the traffic node put cars on the road after its cars were destroyed";
    EXPECT_EQ(staleViewEntries, 0) << "entries of kept views that named entities no longer in the world";
    EXPECT_EQ(staleCandidates, 0) << "candidates of the scene that were no longer in the world";
    EXPECT_EQ(staleTrafficCars, 0) << "cars of the traffic node that were no longer in the world";
}

// Where a traffic car stands as the player sees it: the way along the player's nose, across it, and
// whether it is in front of the game camera and on its screen.
struct TrafficSighting {
    float ahead = 0.0f;
    float across = 0.0f;
    bool onScreen = false;
    bool oncoming = false;  // it drives towards the player
};

TrafficSighting Sight(zrCar& player, zrCar& traffic, const zrCamera& camera) {
    TrafficSighting s;
    const Vector3 forward = player.GetBody().GetOrientation().Rotate(Vector3(0.0f, 0.0f, -1.0f));
    const Vector3 right = player.GetBody().GetOrientation().Rotate(Vector3(-1.0f, 0.0f, 0.0f));
    const Vector3 d = traffic.GetPosition() - player.GetPosition();
    s.ahead = Vector3::Dot(d, forward);
    s.across = Vector3::Dot(d, right);
    const Vector3 itsForward = traffic.GetBody().GetOrientation().Rotate(Vector3(0.0f, 0.0f, -1.0f));
    s.oncoming = Vector3::Dot(itsForward, forward) < -0.5f;
    const IntRect& v = camera.GetViewport();
    const Vector2 at = camera.ProjectToScreen(traffic.GetPosition());
    s.onScreen = camera.GetFrustum().eyePlane.Distance(traffic.GetPosition()) > camera.GetNearPlane() && at.x >= 0.0f &&
                 at.y >= 0.0f && at.x <= static_cast<float>(v.right - v.left) &&
                 at.y <= static_cast<float>(v.bottom - v.top);
    return s;
}

// A new player races the career's Sprint, holding the accelerator and steering with the arrow keys
// (SDL events) along the race's route for 25 s: the traffic is met on the road ahead, not only seen
// in the mirror. Every traffic car that enters the road appears ahead of the player's car (traffic
// is slower than a racer: one put behind is never met), and at least three cars coming towards the
// player on the other lane are met ahead, on the screen.
TEST_F(CareerProgramTest, TrafficIsMetOnTheRoadAheadNotOnlyInTheMirror) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::map<SDL_Scancode, bool> keys;
    auto hold = [&keys](SDL_Scancode key, bool down) {
        if (keys[key] != down) PushKey(key, down);
        keys[key] = down;
    };
    std::set<int32_t> appeared, oncomingMet;
    std::vector<std::string> appearedBehind;
    StartTheFirstSprintOfANewProfile(plan);
    plan.Add("25 seconds of the race", 626, [&](int f) {
        zrCar* car = LocalCar();
        GameMLP* game = GameMLP::Current();
        zrSpawnTraffic* traffic = FirstInGame<zrSpawnTraffic>();
        zrCamera* camera = game ? game->GetCamera() : nullptr;
        if (!car || !traffic || !camera) return false;
        // The hands: the accelerator, and the arrows towards the route a little ahead.
        const Vector3 at = car->GetPosition();
        const Vector3* target = nullptr;
        for (const Vector3* p : car->routePoints)
            if ((*p - at).Length() > 220.0f) {
                target = p;
                break;
            }
        const float error = target ? HeadingError(*car, *target) : 0.0f;
        hold(SDL_SCANCODE_UP, true);
        hold(SDL_SCANCODE_LEFT, error > 0.06f);
        hold(SDL_SCANCODE_RIGHT, error < -0.06f);
        for (const zrSpawnTraffic::ActiveCar& a : traffic->activeCars) {
            if (!a.car) continue;
            const int32_t id = a.car->GetId();
            const TrafficSighting s = Sight(*car, *a.car, *camera);
            if (appeared.insert(id).second && s.ahead <= 0.0f) {
                char text[120];
                std::snprintf(text, sizeof text, "%.1f s: %.0f behind, %.0f across", f * 0.04, -s.ahead, s.across);
                appearedBehind.push_back(text);
            }
            if (s.oncoming && s.onScreen && s.ahead > 0.0f && s.ahead < 2000.0f) oncomingMet.insert(id);
        }
        return f >= 625;
    });
    plan.Do("let go", [&] {
        for (auto& [key, down] : keys)
            if (down) PushKey(key, false);
    });
    const int code = RunPlayer(plan, 5000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed;
    EXPECT_GE(appeared.size(), 6u) << "traffic on the road, coming and going";
    EXPECT_TRUE(appearedBehind.empty()) << "traffic cars that appeared behind the player: "
                                        << ::testing::PrintToString(appearedBehind);
    EXPECT_GE(oncomingMet.size(), 3u) << "oncoming traffic cars met ahead";
}

// Whether the menus' pointer picture (the run data's Mouse.ZRT) is drawn with its tip at (x, y) of
// the shot: nine in ten of its solid texels show there.
bool PointerDrawnAt(const TempDir& dir, const Shot& shot, int x, int y) {
    const std::string file = dir.Read("Menu/Images/Mouse.ZRT");
    TextureFileData data;
    WString why;
    if (!ReadTextureFile(std::vector<uint8_t>(file.begin(), file.end()), &data, &why) ||
        data.frames.empty() || data.frames[0].faces.empty() || data.frames[0].faces[0].empty()) {
        ADD_FAILURE() << "the pointer's picture: " << ToUtf8(why);
        return false;
    }
    const TextureFileFrame& f = data.frames[0];
    const TextureFileLevel& l = f.faces[0][0];
    platform::Image picture;
    if (!DecodeTexturePixels(f.desc.format, l.bytes.data(), l.bytes.size(), l.width, l.height, 0, &picture)) {
        ADD_FAILURE() << "the pointer's picture does not decode";
        return false;
    }
    int solid = 0, shown = 0;
    for (int py = 0; py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px) {
            const uint32_t t = picture.Pixel(px, py);
            if ((t >> 24) != 0xFF) continue;
            ++solid;
            if (x + px >= shot.width || y + py >= shot.height) continue;
            const uint32_t s = shot.At(x + px, y + py);
            const int r = static_cast<int>(t & 0xFF), g = static_cast<int>((t >> 8) & 0xFF),
                      b = static_cast<int>((t >> 16) & 0xFF);
            if (std::abs(Red(s) - r) <= 24 && std::abs(Green(s) - g) <= 24 && std::abs(Blue(s) - b) <= 24)
                ++shown;
        }
    return solid > 0 && shown * 10 >= solid * 9;
}

// The console used in a race, through SDL's event queue: its key opens it over the race with the
// pointer (the console's scroll bar takes the mouse), a line typed and run, its key again closes it.
// While it slides away and once it is gone, no pointer is drawn over the race (it stayed up over the
// race until the console had slid away).
TEST_F(CareerProgramTest, TheConsoleUsedInARaceLeavesNoPointerOverTheRace) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    auto console = [this] { return dynamic_cast<zrGUIConsole*>(engine.GetConsole()); };
    struct Seen {
        std::string when;
        int x = -1, y = -1;
        float fade = -1.0f;
    };
    std::vector<Seen> seen;
    auto shoot = [&](const std::string& when) {
        plan.Add("a shot " + when, 2, [&, when](int f) {
            if (f == 0) {
                Seen s{when};
                if (InputManager* in = MenuInput()) {
                    s.x = in->GetCursorPosition().x;
                    s.y = in->GetCursorPosition().y;
                }
                if (zrGUIConsole* c = console()) s.fade = c->GetConsoleFade();
                seen.push_back(s);
                engine.QueueConsoleLine(u"SCREENSHOT");
            }
            return f >= 1;
        });
    };
    StartTheFirstSprintOfANewProfile(plan);
    plan.MovePointer("the pointer over the race", 400, 180);
    plan.Frames("the race under way", 10);
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the console open", 50, [&] { return console() && console()->GetConsoleFade() >= 1.0f; });
    shoot("with the console open");
    plan.Type("VER");
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the console sliding away", 10, [&] {
        zrGUIConsole* c = console();
        return c && !c->IsOpen() && c->GetConsoleFade() < 1.0f;
    });
    shoot("while the console slides away");
    plan.Frames("the console further away", 8);
    shoot("with the console half gone");
    plan.WaitFor("the console gone", 100, [&] { return console() && console()->GetConsoleFade() == 0.0f; });
    shoot("after the console");
    const int code = RunPlayer(plan, 6000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed << "\n" << logText;
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const Seen& at = seen[i];
        SCOPED_TRACE(at.when + " (the pointer at " + std::to_string(at.x) + ", " + std::to_string(at.y) +
                     ", the console's fade " + std::to_string(at.fade) + ")");
        const Shot shot = ReadShotFile(dir, static_cast<int>(i) + 1);
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(PointerDrawnAt(dir, shot, at.x, at.y), i == 0) << "the pointer drawn";
    }
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "ConsoleOpenInARace"}, {2, "ConsoleSlidingAwayFromARace"}});
}

// A player who leaves races by the in-game menu, through SDL's event queue: Escape in the career's
// Sprint and then "Leave race", clicked right of its text with the pointer the race holds (relative
// motion), is back on the career's race page, the race standing still under it and nothing of it
// booked (the page's wins and losses as before, no start, win, best time or money, the profile on
// disk as before); the
// ghost race of the Sprint, started from its own page, is left the same way back to that page and
// keeps no ghost. Quit stays on the in-game menu. The pages after a race left are those of a fresh
// start: the menus run the screen, the left race is neither drawn nor stepped under them, and the
// main page looks as it did before any race (it showed over the race's last picture: mirror,
// gauges, standings).
TEST_F(CareerProgramTest, APlayerLeavesACareerRaceAndAGhostRaceForThePagesTheyWereStartedFrom) {
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    auto raceClock = [] {
        zrFinish* finish = FirstInGame<zrFinish>();
        return finish ? finish->Standings().raceTime : -100.0f;
    };
    auto countdownOver = [] {
        zrRushStart* start = FirstInGame<zrRushStart>();
        return LocalCar() && start && start->Countdown() <= 0.0f;
    };
    struct Seen {
        std::vector<std::string> menuTexts;
        bool leaveEnabled = false;
        float clockAtLeave = -1.0f, clockLater = -2.0f;
        int32_t moneyBefore = -1, moneyAfter = -2;
        // The race page's counts of the race ("Wins: 0", "Losses: 0") before the start and after.
        std::vector<std::string> countsBefore, countsAfter;
    };
    Seen career, ghost;
    struct Booked {
        RaceProgress sprint;
        int32_t money = -1;
    };
    Booked inGame;
    WString profilePath;
    // The texts of the open pages that count the selected race's wins and losses.
    auto shownCounts = [] {
        std::vector<std::string> counts;
        for (const std::string& text : OpenButtonTexts())
            if (text.rfind("Wins", 0) == 0 || text.rfind("Losses", 0) == 0) counts.push_back(text);
        return counts;
    };
    MenusScreenCheck screen(engine);
    // The main page's picture with the pointer beside the page (shots are numbered from 1).
    int shots = 0;
    auto shootTheMainPage = [&](const std::string& when) {
        plan.MovePointer("the pointer beside the main page " + when, 620, 520);
        plan.Frames("the main page drawn " + when, 3);
        plan.Add("a shot of the main page " + when, 2, [&](int f) {
            if (f == 0) {
                engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
            }
            return f >= 1;
        });
    };
    // Escape, then the in-game menu's texts and its Leave race, up to the page the race came from.
    auto leaveTheRace = [&](Seen& seen, const char16_t* page) {
        plan.HoldPointer(true);
        plan.Frames("the race runs", 25);
        plan.Tap(SDL_SCANCODE_ESCAPE);
        plan.WaitFor("the in-game menu", 50, [] { return FindOpenButton(u"Leave race") != nullptr; });
        plan.Do("the in-game menu's texts", [&seen] {
            seen.menuTexts = OpenButtonTexts();
            zrTextButton* leave = FindOpenButton(u"Leave race");
            seen.leaveEnabled = leave && leave->QueryEnabled();
        });
        // Right of its text, with the pointer the race holds.
        plan.ClickBesideText(u"Leave race");
        plan.WaitFor(std::string("back on ") + ToUtf8(WString(page)), 50, [page] { return TopOpenPageIs(page); });
        plan.HoldPointer(false);
        plan.Do("the race's clock", [&] { seen.clockAtLeave = raceClock(); });
        plan.Frames("the pages over the race", 25);
        plan.Do("the race's clock later", [&] {
            seen.clockLater = raceClock();
            seen.moneyAfter = CurrentCareer()->money;
            seen.countsAfter = shownCounts();
        });
        screen.NoteAfterGame(plan, std::string("the race left for ") + ToUtf8(WString(page)));
    };

    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    screen.NoteFreshMenus(plan);
    shootTheMainPage("before any race");
    plan.ClickOn(u"Career");
    plan.WaitFor("the race page", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.Click("the Sprint", 100, 135);
    plan.WaitFor("the Sprint picked", 50, [] { return CurrentCareer() && CurrentCareer()->selectedRaceName == u"Sprint"; });
    plan.Do("the money and counts before", [&] {
        career.moneyBefore = CurrentCareer()->money;
        career.countsBefore = shownCounts();
    });
    plan.Click("Start", 90, 485);
    plan.WaitFor("the countdown", 2400, countdownOver);
    plan.Hold(SDL_SCANCODE_UP);
    leaveTheRace(career, u"Race.zrMenu");
    plan.Release(SDL_SCANCODE_UP);

    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the main page after the race", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    shootTheMainPage("after the race left");
    plan.ClickOn(u"Ghost race");
    plan.WaitFor("the ghost race page", 100, [] { return TopOpenPageIs(u"GhostRace.zrMenu"); });
    plan.Click("the Sprint's ghost race", 100, 115);
    plan.Do("the money before the ghost race", [&] { ghost.moneyBefore = CurrentCareer()->money; });
    plan.Click("Start the ghost race", 90, 515);
    plan.WaitFor("the ghost race's countdown", 2400, countdownOver);
    plan.Hold(SDL_SCANCODE_UP);
    leaveTheRace(ghost, u"GhostRace.zrMenu");
    plan.Release(SDL_SCANCODE_UP);
    plan.Do("the career now", [&] {
        CareerData* c = CurrentCareer();
        inGame = Booked{c->FindAvailableRace(u"Sprint"), c->money};
        profilePath = CurrentProfilePath();
    });

    const int code = RunPlayer(plan, 8000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    ASSERT_EQ(code, 0) << logText;
    EXPECT_FALSE(limitReached) << plan.failed;
    ASSERT_TRUE(plan.Done()) << "the player got stuck at: " << plan.failed << "\n" << logText;
    for (const Seen* seen : {&career, &ghost}) {
        SCOPED_TRACE(seen == &career ? "the career race" : "the ghost race");
        // Continue, Leave race and Quit, in that order; Leave race can be clicked.
        std::vector<std::string> menu;
        for (const std::string& text : seen->menuTexts)
            if (text == "Continue" || text == "Leave race" || text == "Quit") menu.push_back(text);
        EXPECT_EQ(menu, (std::vector<std::string>{"Continue", "Leave race", "Quit"}));
        EXPECT_TRUE(seen->leaveEnabled);
        // The race had begun and stands still under the pages.
        EXPECT_GT(seen->clockAtLeave, 0.0f);
        EXPECT_EQ(seen->clockLater, seen->clockAtLeave);
        EXPECT_EQ(seen->moneyAfter, seen->moneyBefore) << "no money paid for a race left";
    }
    // The career's race page shows the Sprint's wins and losses as they were.
    EXPECT_EQ(career.countsBefore, (std::vector<std::string>{"Wins: 0", "Losses: 0"}));
    EXPECT_EQ(career.countsAfter, career.countsBefore) << "a race left is no loss";
    // Nothing of either race is booked, in the game or in the profile on disk.
    ASSERT_FALSE(profilePath.empty());
    CareerData onDisk(profilePath, dir.Path());
    const Booked onDiskBooked{onDisk.FindAvailableRace(u"Sprint"), onDisk.money};
    for (const Booked* booked : {static_cast<const Booked*>(&inGame), &onDiskBooked}) {
        SCOPED_TRACE(booked == &inGame ? "the career in the game" : "the profile on disk");
        ASSERT_NE(booked->sprint.race, nullptr);
        EXPECT_EQ(booked->sprint.wins, 0);
        EXPECT_EQ(booked->sprint.starts, 0);
        EXPECT_EQ(booked->sprint.bestTotalTime, 0.0f);
        EXPECT_EQ(booked->sprint.bestLapTime, 0.0f);
        EXPECT_EQ(booked->money, career.moneyBefore);
    }
    GhostRecording kept;
    EXPECT_FALSE(kept.LoadHeader(u"Scripts\\Sprint_-1.zrGhost")) << "a ghost race left keeps no ghost";
    // Back on the pages, the menus run the screen as on a fresh start, and the main page after the
    // race left is the picture it was before any race.
    screen.Expect();
    ASSERT_EQ(shots, 2);
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "MainBeforeARace"}, {2, "MainAfterARaceLeft"}});
    const Shot before = ReadShotFile(dir, 1), after = ReadShotFile(dir, 2);
    ASSERT_GT(before.width, 0);
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    const int changed = after.CountChanged(before, 0, 0, before.width, before.height);
    EXPECT_EQ(changed, 0) << "pixels of the main page that differ from its picture before any race";
}

// A player who plays badly with every key and page there is, through SDL's event queue: in the
// career's races (and their replays and results) the car is steered at traffic and at what stands by
// the road, turned round, put back with R (also while it is being put back), the cameras are
// changed, the game is paused and its in-game menu opened at any moment (also during a return and
// the countdown), and each race's end goes on to another page. The choices come from a generator
// with a fixed seed, so that a run is the same every time.
class BadPlayer {
public:
    struct Counts {
        // returns: every return of the car; automaticReturns: those no R of the player's asked for.
        int respawnKeys = 0, returns = 0, automaticReturns = 0, cameraChanges = 0, pauses = 0, menus = 0,
            menuWhileReturning = 0;
        int destructibleRuns = 0, trafficRuns = 0, turns = 0, races = 1, replays = 0, highscorePages = 0;
        int straightOn = 0, finishes = 0, brokenObjects = 0;
    };

    explicit BadPlayer(uint32_t seed) : random_(seed), trace_(getenv("ZR_SOAK_TRACE") != nullptr) {}

    // One frame of play; true once the game time reaches the end (seconds of the game's frames).
    bool Frame(float frameSeconds, float endSeconds) {
        time_ += frameSeconds;
        ++phaseFrame_;
        ++frame_;
        CountBrokenObjects();
        // No page or countdown holds the player for long: two minutes of game time at most.
        if (phase_ != Phase::Drive && phase_ != Phase::Paused && phaseFrame_ * frameSeconds > 120.0f) {
            stuck = "the player waited two minutes in " + Where();
            return true;
        }
        switch (phase_) {
            case Phase::Countdown: CountdownFrame(); break;
            case Phase::Drive: DriveFrame(); break;
            case Phase::Paused: PausedFrame(); break;
            case Phase::Menu: MenuFrame(); break;
            case Phase::Finished: FinishedFrame(); break;
            case Phase::Results: ResultsFrame(); break;
            case Phase::Replay: ReplayFrame(); break;
            case Phase::RacePage: RacePageFrame(); break;
        }
        // The play ends while the player drives: not on a page, nor before the start's count has
        // handed the car over (R would do nothing then).
        zrCar* car = LocalCar();
        const bool driving = car && car->GetDriver() && car->GetDriver()->IsEnabled();
        if (time_ < endSeconds || phase_ != Phase::Drive || !driving) return false;
        ReleaseTapped();
        LetGo();
        return true;
    }
    const Counts& counts() const { return counts_; }
    // Why the play ended before its time (a page or countdown that never went on); empty while none.
    std::string stuck;
    std::string Where() const { return std::string(PhaseName(phase_)) + ", " + OpenPagesText(); }

private:
    enum class Phase { Countdown, Drive, Paused, Menu, Finished, Results, Replay, RacePage };
    enum class Way { Route, Destructible, Traffic, UTurn, WrongWay, Reverse, Idle };
    static const char* PhaseName(Phase p) {
        static const char* const names[] = {"countdown", "drive", "paused", "in-game menu",
                                            "finished",  "results", "replay", "race page"};
        return names[static_cast<int>(p)];
    }

    uint32_t Next() {
        random_ = random_ * 1664525u + 1013904223u;
        return random_ >> 8;
    }
    // True one time in n.
    bool OneIn(uint32_t n) { return Next() % n == 0; }
    int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1)); }

    void To(Phase p) {
        if (trace_)
            printf("%.2f s: %s -> %s (%s)\n", time_, PhaseName(phase_), PhaseName(p), OpenPagesText().c_str());
        if (trace_) fflush(stdout);
        phase_ = p;
        phaseFrame_ = 0;
        step_ = 0;
    }
    void Key(SDL_Scancode key, bool down) {
        if (down == (held_.count(key) != 0)) return;
        PushKey(key, down);
        if (down)
            held_.insert(key);
        else
            held_.erase(key);
    }
    void LetGo() {
        for (SDL_Scancode key : std::set<SDL_Scancode>(held_)) Key(key, false);
    }
    // A key down this frame, up the next.
    void Tap(SDL_Scancode key) {
        Key(key, true);
        tapped_.push_back(key);
    }
    void ReleaseTapped() {
        for (SDL_Scancode key : tapped_) Key(key, false);
        tapped_.clear();
    }
    // Presses the button the open pages show with that text or internal name, over three frames;
    // true once it is let go (or when no page shows it).
    bool ClickOn(WStringView text) {
        int x = 0, y = 0;
        if (step_ == 0) {
            if (!FindOpenButtonMiddle(text, &x, &y)) return true;
            if (trace_) printf("DBG click %s at %d,%d\n", Text(WString(text)).c_str(), x, y);
            clickX_ = x;
            clickY_ = y;
            PointerTo(x, y);
        } else if (step_ == 1) {
            Press(true);
        } else {
            Press(false);
            step_ = 0;
            return true;
        }
        ++step_;
        return false;
    }
    // The pointer is held while a race runs under the pages (every phase but the race page): it
    // moves as SDL then reports it; on the race page it goes to its places at once.
    bool PointerHeld() const { return phase_ != Phase::RacePage; }
    void PointerTo(int x, int y) {
        if (PointerHeld()) {
            int w = 0, h = 0;
            ProgramWindowSize(&w, &h);
            pointer_.SetWindowSize(w, h);
            pointer_.MoveTo(x, y);
        } else {
            PushMotion(x, y, 0, 0);
        }
    }
    void Press(bool down) {
        if (PointerHeld())
            pointer_.Button(SDL_BUTTON_LEFT, down);
        else
            PushMouseButton(SDL_BUTTON_LEFT, down, clickX_, clickY_);
    }

    static bool Finished(zrCar* car) {
        zrFinish* finish = FirstInGame<zrFinish>();
        if (!car || !finish) return false;
        const int32_t entry = finish->Standings().FindEntry(car->GetId());
        return entry >= 0 && finish->Standings().Entries()[static_cast<size_t>(entry)].finished;
    }

    void CountBrokenObjects() {
        int broken = 0;
        if (GameMLP* game = GameMLP::Current(); game && game->GetRegistry())
            for (auto& kv : game->GetRegistry()->Entities()) {
                if (auto* d = dynamic_cast<zrDamageObjectBase*>(kv.second); d && d->IsDestroyed()) ++broken;
                if (auto* t = dynamic_cast<zrTree*>(kv.second); t && t->fallen) ++broken;
            }
        if (broken > lastBroken_) counts_.brokenObjects += broken - lastBroken_;
        lastBroken_ = broken;
    }

    // What the car is steered at this part of the drive, or null for the route.
    const Entity* Aim(zrCar& car, Vector3* at) {
        GameMLP* game = GameMLP::Current();
        if (!game || !game->GetRegistry()) return nullptr;
        const Entity* best = nullptr;
        float bestDistance = 0.0f;
        for (auto& kv : game->GetRegistry()->Entities()) {
            Vector3 p;
            if (way_ == Way::Destructible) {
                if (auto* d = dynamic_cast<zrDamageObjectBase*>(kv.second); d && d->hitPoints > 0.0f)
                    p = d->GetPosition();
                else if (auto* t = dynamic_cast<zrTree*>(kv.second); t && !t->fallen && t->hitPoints > 0.0f)
                    p = t->GetPosition();
                else
                    continue;
            } else if (way_ == Way::Traffic) {
                auto* other = dynamic_cast<zrCar*>(kv.second);
                if (!other || !other->trafficCar) continue;
                p = other->GetPosition();
            } else {
                return nullptr;
            }
            const float d = (p - car.GetPosition()).Length();
            if (!best || d < bestDistance) {
                best = kv.second;
                bestDistance = d;
                *at = p;
            }
        }
        return best;
    }

    void Steer(zrCar& car) {
        Vector3 at;
        const Entity* target = (way_ == Way::Destructible || way_ == Way::Traffic) ? Aim(car, &at) : nullptr;
        if (!target && (way_ == Way::Destructible || way_ == Way::Traffic)) way_ = Way::Route;
        switch (way_) {
            case Way::Route:
            case Way::Destructible:
            case Way::Traffic: {
                if (way_ == Way::Route) {
                    const Vector3* next = nullptr;
                    for (const Vector3* p : car.routePoints)
                        if ((*p - car.GetPosition()).Length() > 220.0f) {
                            next = p;
                            break;
                        }
                    if (!next) {
                        Key(SDL_SCANCODE_UP, true);
                        break;
                    }
                    at = *next;
                }
                const float error = HeadingError(car, at);
                const float speed = car.GetBody().GetLinearVelocity().Length();
                const bool sharp = std::fabs(error) > 0.5f;
                Key(SDL_SCANCODE_LEFT, error > 0.06f);
                Key(SDL_SCANCODE_RIGHT, error < -0.06f);
                Key(SDL_SCANCODE_UP, !(sharp && speed > 250.0f));
                Key(SDL_SCANCODE_DOWN, sharp && speed > 450.0f);
                break;
            }
            case Way::UTurn:
                Key(SDL_SCANCODE_UP, true);
                Key(SDL_SCANCODE_LEFT, true);
                Key(SDL_SCANCODE_RIGHT, false);
                Key(SDL_SCANCODE_SPACE, wayFrame_ < wayFrames_ * 3 / 4);
                break;
            case Way::WrongWay:
                Key(SDL_SCANCODE_LEFT, false);
                Key(SDL_SCANCODE_RIGHT, false);
                Key(SDL_SCANCODE_SPACE, false);
                Key(SDL_SCANCODE_UP, true);
                break;
            case Way::Reverse:
                Key(SDL_SCANCODE_UP, false);
                Key(SDL_SCANCODE_DOWN, true);
                Key(SDL_SCANCODE_RIGHT, true);
                break;
            case Way::Idle:
                LetGo();
                break;
        }
    }

    void NewWay() {
        LetGo();
        // Spells of about a minute each of bad play and of play for the finish, which keeps to the
        // road but for a slip now and then (the results come only at the finish).
        if (OneIn(15)) racing_ = !racing_;
        const int pick = racing_ && !OneIn(8) ? 0 : Between(0, 9);
        way_ = pick < 2 ? Way::Route
               : pick < 4 ? Way::Destructible
               : pick < 6 ? Way::Traffic
               : pick == 6 ? Way::UTurn
               : pick == 7 ? Way::WrongWay
               : pick == 8 ? Way::Reverse
                           : Way::Idle;
        if (way_ == Way::Destructible) ++counts_.destructibleRuns;
        if (way_ == Way::Traffic) ++counts_.trafficRuns;
        if (way_ == Way::UTurn) ++counts_.turns;
        wayFrame_ = 0;
        wayFrames_ = Between(20, 200);
    }

    // The keys any moment of a race may see, the return of the car among them.
    void RandomKeys(zrCar& car) {
        const bool returning = car.respawnCountdown > 0.0f;
        if (returning && !wasReturning_) {
            ++counts_.returns;
            // A return that starts within a few frames of an R is the key's; any other is the
            // game's own (a car stuck, off the road or out of the world).
            if (frame_ - lastRespawnKeyFrame_ > kKeyReturnFrames) ++counts_.automaticReturns;
        }
        wasReturning_ = returning;
        if (OneIn(returning ? 15 : racing_ ? 1500 : 250)) {
            Tap(SDL_SCANCODE_R);
            ++counts_.respawnKeys;
            lastRespawnKeyFrame_ = frame_;
        }
        if (OneIn(returning ? 10 : 60)) {
            Tap(SDL_SCANCODE_C);
            ++counts_.cameraChanges;
        }
        if (OneIn(150)) Tap(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + Between(0, 3)));
        if (OneIn(200)) Key(SDL_SCANCODE_LSHIFT, !held_.count(SDL_SCANCODE_LSHIFT));
        if (OneIn(300)) Tap(SDL_SCANCODE_RETURN);
        const uint32_t stops = returning ? 20 : racing_ ? 600 : 250;
        if (OneIn(stops)) {
            Tap(SDL_SCANCODE_PAUSE);
            ++counts_.pauses;
            pauseFrames_ = Between(1, 40);
            To(Phase::Paused);
            return;
        }
        if (OneIn(stops)) {
            Tap(SDL_SCANCODE_ESCAPE);
            ++counts_.menus;
            if (returning) ++counts_.menuWhileReturning;
            menuFrames_ = Between(1, 30);
            To(Phase::Menu);
        }
    }

    void CountdownFrame() {
        ReleaseTapped();
        zrRushStart* start = FirstInGame<zrRushStart>();
        zrCar* car = LocalCar();
        if (car && start && start->Countdown() <= 0.0f && !Finished(car)) {
            NewWay();
            To(Phase::Drive);
            return;
        }
        // A race that is not open yet leaves the race page up: another pick.
        if (phaseFrame_ > 50 && TopOpenPageIs(u"Race.zrMenu")) {
            To(Phase::RacePage);
            return;
        }
        // Keys during the countdown.
        if (car && OneIn(40)) Tap(OneIn(2) ? SDL_SCANCODE_R : SDL_SCANCODE_C);
        if (car && OneIn(80)) {
            Tap(SDL_SCANCODE_ESCAPE);
            ++counts_.menus;
            menuFrames_ = Between(1, 10);
            To(Phase::Menu);
        }
    }

    void DriveFrame() {
        ReleaseTapped();
        zrCar* car = LocalCar();
        if (!car || Finished(car)) {
            LetGo();
            ++counts_.finishes;
            To(Phase::Finished);
            return;
        }
        if (++wayFrame_ > wayFrames_) NewWay();
        Steer(*car);
        RandomKeys(*car);
    }

    void PausedFrame() {
        ReleaseTapped();
        // While paused: a key or two that do nothing, then the pause again.
        if (OneIn(10)) Tap(OneIn(2) ? SDL_SCANCODE_R : SDL_SCANCODE_C);
        if (phaseFrame_ >= pauseFrames_) {
            Tap(SDL_SCANCODE_PAUSE);
            To(Phase::Drive);
        }
    }

    void MenuFrame() {
        ReleaseTapped();
        if (step_ == 0 && phaseFrame_ < menuFrames_) {
            if (OneIn(8)) Tap(OneIn(2) ? SDL_SCANCODE_R : SDL_SCANCODE_C);
            return;
        }
        // Continue, unless the menu never opened (the race ended meanwhile).
        if (!(Menu() && Menu()->IsEnabled())) {
            To(LocalCar() && FirstInGame<zrRushStart>() && FirstInGame<zrRushStart>()->Countdown() > 0.0f
                   ? Phase::Countdown
                   : Phase::Drive);
            return;
        }
        if (ClickOn(u"Continue")) To(Phase::Drive);
    }

    // After the finish: the finish page goes on with Enter to the results, which go on as the
    // player picks (or the race page shows at once).
    void FinishedFrame() {
        ReleaseTapped();
        if (phaseFrame_ > 21 && TopOpenPageIs(u"HUD\\SP_Racing_End.zrMenu")) {
            // The first results go on to the replay, later ones as the player picks.
            resultsChoice_ = counts_.finishes == 1 ? 0 : Between(0, 3);
            To(Phase::Results);
            return;
        }
        if (phaseFrame_ > 21 && TopOpenPageIs(u"Race.zrMenu")) {
            To(Phase::RacePage);
            return;
        }
        // Enter (again when the first was lost).
        if (phaseFrame_ % 100 == 20) Tap(SDL_SCANCODE_RETURN);
    }

    void ResultsFrame() {
        ReleaseTapped();
        // The results' buttons that stay on the page first, then the way on.
        if (phaseFrame_ < 10) return;
        if (!resultsButtonsDone_) {
            if (ClickOn(OneIn(2) ? u"PrevCar" : u"NextCar")) resultsButtonsDone_ = true;
            return;
        }
        // The best times' page over the results has the same ways on, under texts of its own (the
        // results' buttons below it are covered).
        const bool bestTimes = TopOpenPageIs(u"Highscores.zrMenu");
        switch (resultsChoice_) {
            case 0:
                if (ClickOn(bestTimes ? u"Watch the replay" : u"Replay")) {
                    ++counts_.replays;
                    To(Phase::Replay);
                    replayClicks_ = Between(3, 10);
                }
                break;
            case 1:
                if (bestTimes) {
                    resultsChoice_ = OneIn(2) ? 0 : 2;
                    return;
                }
                if (ClickOn(u"BestTimes")) ++counts_.highscorePages;
                break;
            default:
                if (ClickOn(bestTimes ? u"Continue" : u"Exit")) {
                    ++counts_.straightOn;
                    resultsButtonsDone_ = false;
                    To(Phase::RacePage);
                }
                break;
        }
    }

    void ReplayFrame() {
        ReleaseTapped();
        if (!TopOpenPageIs(u"Replay.zrMenu")) return;
        if (replayClicks_ > 0) {
            if (step_ == 0 && phaseFrame_ % 15 != 0) return;
            static const char16_t* const kButtons[] = {u"Pause", u"Slower", u"Faster", u"Restart", u"0", u"1"};
            const size_t pick = Next() % 6;
            int x = 0, y = 0;
            // The replay's buttons are picked by their place when they show no text of their own.
            const std::pair<int, int> places[] = {{260, 528}, {360, 528}, {460, 528}, {560, 528}, {100, 450}, {100, 470}};
            if (step_ == 0) {
                if (!FindOpenButtonMiddle(kButtons[pick], &x, &y)) {
                    x = places[pick].first;
                    y = places[pick].second;
                }
                clickX_ = x;
                clickY_ = y;
                PointerTo(x, y);
                ++step_;
                return;
            }
            if (step_ == 1) {
                Press(true);
                ++step_;
                return;
            }
            Press(false);
            step_ = 0;
            --replayClicks_;
            return;
        }
        if (ClickOn(u"Exit")) {
            resultsButtonsDone_ = false;
            To(Phase::RacePage);
        }
    }

    void RacePageFrame() {
        ReleaseTapped();
        if (!TopOpenPageIs(u"Race.zrMenu")) return;
        if (phaseFrame_ < 5) return;
        if (step_ == 0 && !racePicked_) {
            // Another race now and then: the Sprint, the Duel, or the Circuit once it is open.
            const int pick = Between(0, 2);
            const int xs[] = {100, 260, 420};
            PushMotion(xs[pick], 135, 0, 0);
            step_ = 10;
            return;
        }
        if (step_ == 10) {
            PushMouseButton(SDL_BUTTON_LEFT, true, clickX_ = 0, clickY_ = 0);
            step_ = 11;
            return;
        }
        if (step_ == 11) {
            PushMouseButton(SDL_BUTTON_LEFT, false, 0, 0);
            racePicked_ = true;
            step_ = 0;
            return;
        }
        if (ClickOn(u"Start") || !TopOpenPageIs(u"Race.zrMenu")) {
            racePicked_ = false;
            ++counts_.races;
            To(Phase::Countdown);
        }
    }

    uint32_t random_;
    // ZR_SOAK_TRACE set: each change of phase is printed.
    bool trace_;
    Phase phase_ = Phase::Countdown;
    Way way_ = Way::Route;
    int phaseFrame_ = 0, step_ = 0, wayFrame_ = 0, wayFrames_ = 0, pauseFrames_ = 0, menuFrames_ = 0;
    int resultsChoice_ = 0, replayClicks_ = 0, clickX_ = 0, clickY_ = 0, lastBroken_ = 0;
    // The frames after an R within which a return that starts is the key's.
    static constexpr int64_t kKeyReturnFrames = 3;
    int64_t frame_ = 0, lastRespawnKeyFrame_ = -1000;
    bool resultsButtonsDone_ = false, racePicked_ = false, wasReturning_ = false, racing_ = false;
    float time_ = 0.0f;
    std::set<SDL_Scancode> held_;
    std::vector<SDL_Scancode> tapped_;
    HeldPointer pointer_{800, 600};
    Counts counts_;
};

// The bad player above in the career for four minutes of game time, from a new profile's first
// race on, with a fixed seed: the program lives through it (the sanitizer build runs the same test)
// and the play reached what it is meant to reach (the traffic it meets ahead on the road holds its
// first race up: three minutes ended it only just, before the traffic came towards the player). A longer or other soak is run by hand with
// ZR_SOAK_SECONDS (game seconds), ZR_SOAK_SEED, ZR_SOAK_FRAME (seconds a frame, 0.04 by default)
// and ZR_SOAK_RACE=Duel (the first race; the Sprint by default), e.g.
//   ZR_TEST_DATA=build/rundata ZR_SOAK_SECONDS=1800 ZR_SOAK_SEED=5
//       build/tests/app/career_program_tests --gtest_filter='*ABadPlayer*'
TEST_F(CareerProgramTest, ABadPlayerThroughTheCareersRacesMenusAndReplaysLeavesTheGameRunning) {
    const char* frameText = getenv("ZR_SOAK_FRAME");
    const char* secondsText = getenv("ZR_SOAK_SECONDS");
    const char* seedText = getenv("ZR_SOAK_SEED");
    const char* race = getenv("ZR_SOAK_RACE");
    const float frame = frameText ? std::stof(frameText) : 0.04f;
    const float seconds = secondsText ? std::stof(secondsText) : 240.0f;
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::stoul(seedText)) : 62u;
    frameSeconds = frameText ? frameText : "0.04";
    BadPlayer player(seed);
    PlayerPlan plan;
    plan.describe = [&] { return player.Where(); };
    plan.WaitFor("the profile page", 400, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Career");
    plan.WaitFor("the race page", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    const bool duel = race && std::string(race) == "Duel";
    plan.Click("the race", duel ? 360 : 100, 135);
    plan.ClickOn(u"Start");
    // Each frame of play ends a frame of the plan; the bad player's own guard ends a wait that
    // never ends.
    const int playFrames = static_cast<int>(seconds / frame) * 4 + 10000;
    plan.Add("bad play", playFrames, [&](int) { return player.Frame(frame, seconds); });
    // The end: R, and while the car is being put back the in-game menu's Quit ends the program.
    plan.WaitFor("the game still runs", 50, [] { return GameMLP::Current() != nullptr && LocalCar() != nullptr; });
    plan.Tap(SDL_SCANCODE_R);
    plan.WaitFor("the return", 25, [] { return LocalCar() && LocalCar()->respawnCountdown > 0.0f; });
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the in-game menu", 25, [] { return Menu() && Menu()->IsEnabled(); });
    plan.ClickOn(u"Quit");
    const int code = RunPlayer(plan, playFrames + 2000);
    std::string logText;
    for (const std::string& line : log.Lines()) logText += line + "\n";
    const std::string logTail = logText.substr(logText.size() > 20000 ? logText.size() - 20000 : 0);
    const BadPlayer::Counts& c = player.counts();
    const std::string counts =
        "seed " + std::to_string(seed) + ": " + std::to_string(c.races) + " race(s), " +
        std::to_string(c.finishes) + " ended, " +
        std::to_string(c.respawnKeys) + " R, " + std::to_string(c.returns) + " return(s) (" +
        std::to_string(c.automaticReturns) + " automatic), " +
        std::to_string(c.cameraChanges) + " camera(s), " + std::to_string(c.pauses) + " pause(s), " +
        std::to_string(c.menus) + " menu(s) (" + std::to_string(c.menuWhileReturning) + " while returning), " +
        std::to_string(c.turns) + " turn(s), " + std::to_string(c.destructibleRuns) + " run(s) at objects (" +
        std::to_string(c.brokenObjects) + " broken), " + std::to_string(c.trafficRuns) + " at traffic, " +
        std::to_string(c.replays) + " replay(s), " + std::to_string(c.highscorePages) + " best-times page(s)";
    printf("%s\n", counts.c_str());
    EXPECT_EQ(code, 0) << logTail;
    EXPECT_EQ(player.stuck, "") << counts << "\n" << logTail;
    EXPECT_EQ(plan.failed, "") << counts << "\n" << logTail;
    EXPECT_TRUE(plan.Done() && !limitReached) << "the program ended before the play or never did\n" << counts;
    // The play went where it is meant to go (with the default seed and length).
    if (!secondsText && !seedText && !frameText) {
        EXPECT_GE(c.returns, 10) << counts;
        EXPECT_GE(c.automaticReturns, 1) << counts << ": the game put no car back by itself";
        EXPECT_GE(c.menuWhileReturning, 3) << counts;
        EXPECT_GE(c.cameraChanges, 10) << counts;
        EXPECT_GE(c.pauses, 5) << counts;
        EXPECT_GE(c.races, 2) << counts;
        EXPECT_GE(c.replays, 1) << counts;
        EXPECT_GE(c.trafficRuns + c.destructibleRuns, 10) << counts;
    }
}


}  // namespace
}  // namespace zr::test
