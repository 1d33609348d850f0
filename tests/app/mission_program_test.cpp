// The demo missions as a player meets them, in the program itself (ShippedProgram: the program's
// subsystems, its real SDL input device and the shipped start-up script on a copy of the demo data):
//   - started by the console on the first page (the way the aircraft missions are announced), the
//     car, the helicopter, the airplane and the boat go where the player's keys, pressed through
//     SDL by scancode, send them, with the key bindings the start-up loaded (the controls page is
//     never shown); the mission takes the keys from the page it was started on;
//   - every demo mission is on the Missions page of the main menu and starts there by a click; the
//     in-game page of a mission leads back to that page, which then has the screen as on a fresh
//     start (the left mission's world neither drawn nor stepped behind it); so does a mission that
//     ends by itself, its end page on top;
//   - an aircraft's mission shows the aircraft's HUD, not the car's gauges;
//   - every control the car and its driver read has a row on the controls page and a default key,
//     and that key, pressed in the drive demo, does what the control is for.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actors/characters/character.h"
#include "actors/drivers/ai_driver.h"
#include "actors/pedestrians/pedestrian.h"
#include "core/math/orientation.h"
#include "devices/audio/audio_device.h"
#include "frontend/core/front_end.h"
#include "frontend/options/key_controls.h"
#include "frontend/menus/simple_functions.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_root.h"
#include "game/camera/entity_camera.h"
#include "game/hud/hud.h"
#include "game/race/race_standings.h"
#include "game/replay/replay_file.h"
#include "game/session_launcher.h"
#include "gui/console/gui_console.h"
#include "gui/menu/game_menu.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/music.h"
#include "mission/nodes/sound_nodes.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "tests/app/menus_screen_check.h"
#include "tests/app/shipped_program.h"
#include "tests/app/test_game_server.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/gui/program/player_plan.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/aircraft/ship.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/cardata/car_description.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "world/effects/fire.h"
#include "world/lights/ocean.h"
#include "world/effects/world_effects.h"

namespace zr::test {
namespace {

constexpr float kPi = 3.14159265f;

// The game that runs on the screen now (its loading over), or null.
GameMLP* RunningGame(zrEngine& engine) {
    GameMLP* game = GameMLP::Current();
    if (!game || !game->IsLoaded() || !game->GetRegistry() || engine.GetTopMLP() != game) return nullptr;
    return game;
}

// What the local player drives in the running game (car, helicopter, airplane or boat), or null.
Entity* LocalVehicle(zrEngine& engine) {
    zrGameContext* root = CurrentGameRoot();
    GameMLP* game = RunningGame(engine);
    if (!root || !game || root->GetGameProcess() != game || root->localPlayerCarId == 0) return nullptr;
    return game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId));
}

// The mission the running game plays is the named one ("AirDemo").
bool Plays(zrEngine& engine, const std::string& mission) {
    GameMLP* game = RunningGame(engine);
    if (!game) return false;
    const std::string name = ToUtf8(game->GetMissionName());
    const std::string want = "Scripts\\" + mission + ".zrScript";
    return name.size() == want.size() &&
           std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool MenuShown() {
    GameMenu* menu = GetCurrentMenu();
    return menu && menu->IsEnabled();
}

zrGUIConsole* Console(zrEngine& engine) {
    return dynamic_cast<zrGUIConsole*>(engine.GetConsole());
}

struct Pose {
    Vector3 position;
    Vector3 forward;  // the nose: the body's -z
    Vector3 right;    // the body's -x: its right in the world's coordinates
};

bool PoseOf(Entity* entity, Pose* out) {
    zrOrientation o;
    if (!entity || !entity->HandleMessage(msg::zrOrientation.Hash(), &o, static_cast<int32_t>(sizeof o), 0))
        return false;
    out->position = o.position;
    out->forward = o.rotation.Rotate(Vector3(0.0f, 0.0f, -1.0f));
    out->right = o.rotation.Rotate(Vector3(-1.0f, 0.0f, 0.0f));
    return true;
}

// What a manoeuvre did: the way along the nose it started with, the height won, the turn of the
// nose about the vertical and the bank (radians, positive to the right) and the whole way.
struct Moved {
    float along = 0.0f;
    float climbed = 0.0f;
    float turned = 0.0f;
    float banked = 0.0f;
    float distance = 0.0f;
};

Moved Between(const Pose& a, const Pose& b) {
    Moved m;
    const Vector3 d = b.position - a.position;
    m.along = Vector3::Dot(d, a.forward);
    m.climbed = d.y;
    m.distance = d.Length();
    // Headings about the vertical, growing as a vehicle that faces -z turns towards +x, which is its
    // left in the world's coordinates.
    const float from = std::atan2(a.forward.x, -a.forward.z), to = std::atan2(b.forward.x, -b.forward.z);
    float turn = from - to;
    while (turn > kPi)
        turn -= 2.0f * kPi;
    while (turn < -kPi)
        turn += 2.0f * kPi;
    m.turned = turn;
    // A bank to the right lowers the right side.
    m.banked = std::asin(std::clamp(a.right.y, -1.0f, 1.0f)) - std::asin(std::clamp(b.right.y, -1.0f, 1.0f));
    return m;
}

std::string Describe(const Moved& m) {
    char text[200];
    std::snprintf(text, sizeof text, "along %.1f, climbed %.1f, turned %.3f rad, banked %.3f rad, moved %.1f",
                  m.along, m.climbed, m.turned, m.banked, m.distance);
    return text;
}

// A manoeuvre: keys held (and the pointer, which the mission holds, moved right by so many pixels a
// frame) for so many frames, and what the vehicle must have done by then.
struct Manoeuvre {
    const char* what;
    std::vector<SDL_Scancode> keys;
    int pointerRight;
    int frames;
    std::function<bool(const Moved&)> expected;
    const char* expectation;
};

struct VehicleCase {
    const char* name;
    const char* mission;
    std::function<bool(Entity*)> isVehicle;
    std::vector<Manoeuvre> manoeuvres;
};

void PrintTo(const VehicleCase& c, std::ostream* os) {
    *os << c.name << " in " << c.mission;
}

// The player opens the console and starts the mission as the console's user does; the console
// closes again, and the mission's vehicle (the kind isVehicle takes) is the player's.
void StartByConsole(PlayerPlan& plan, ShippedProgram& program, const std::string& mission,
                    std::function<bool(Entity*)> isVehicle) {
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the console open", 40, [&program] {
        zrGUIConsole* console = Console(program.engine);
        return console && console->GetConsoleFade() >= 1.0f;
    });
    plan.Type("CREATESPGAME " + mission);
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor(mission + " running with the player's vehicle, the console closed", 3000,
                 [&program, mission, isVehicle] {
                     zrGUIConsole* console = Console(program.engine);
                     return Plays(program.engine, mission) && isVehicle(LocalVehicle(program.engine)) &&
                            console && console->GetConsoleFade() <= 0.0f;
                 });
    plan.Frames("the vehicle settles", 25);
}

void WaitForTheFirstPage(PlayerPlan& plan) {
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
}

// A new profile made on the first page, then the main page's Missions.
void OpenTheMissionsPageOfANewProfile(PlayerPlan& plan) {
    WaitForTheFirstPage(plan);
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
}

template <class T>
bool Is(Entity* e) {
    return dynamic_cast<T*>(e) != nullptr;
}

template <class T>
std::vector<T*> AllInGame() {
    std::vector<T*> list;
    GameMLP* game = GameMLP::Current();
    if (!game || !game->GetRegistry()) return list;
    for (auto& kv : game->GetRegistry()->Entities())
        if (auto* t = dynamic_cast<T*>(kv.second)) list.push_back(t);
    return list;
}

class VehicleKeysProgramTest : public ::testing::TestWithParam<VehicleCase> {};

TEST_P(VehicleKeysProgramTest, TheMissionsVehicleGoesWhereThePlayersKeysSendIt) {
    const VehicleCase& c = GetParam();
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    bool controlsShown = false, menuOverGame = false;
    std::vector<Moved> moved(c.manoeuvres.size());
    Pose before;
    WaitForTheFirstPage(plan);
    StartByConsole(plan, program, c.mission, c.isVehicle);
    plan.HoldPointer(true);
    plan.Do("the screen over the game", [&] { menuOverGame = MenuShown(); });
    for (size_t i = 0; i < c.manoeuvres.size(); ++i) {
        const Manoeuvre& m = c.manoeuvres[i];
        plan.Do(std::string("before ") + m.what, [&] { PoseOf(LocalVehicle(program.engine), &before); });
        for (SDL_Scancode key : m.keys)
            plan.Hold(key);
        plan.Add(m.what, m.frames + 1, [&, i](int f) {
            const Manoeuvre& n = c.manoeuvres[i];
            if (n.pointerRight != 0) plan.MoveHeldPointerBy(n.pointerRight, 0);
            if (MenuShown()) menuOverGame = true;
            if (f < n.frames) return false;
            Pose after;
            if (PoseOf(LocalVehicle(program.engine), &after)) moved[i] = Between(before, after);
            return true;
        });
        for (SDL_Scancode key : m.keys)
            plan.Release(key);
        plan.Frames("the keys up", 3);
    }
    const int code = program.Run(
        [&](int) {
            if (TopOpenPageIs(kControlsPage)) controlsShown = true;
            return plan.Frame();
        },
        6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    EXPECT_FALSE(program.limitReached);
    EXPECT_FALSE(controlsShown) << "the controls page was never shown";
    EXPECT_FALSE(menuOverGame) << "the page the mission was started on is not left over the game";
    for (size_t i = 0; i < c.manoeuvres.size(); ++i)
        EXPECT_TRUE(c.manoeuvres[i].expected(moved[i]))
            << c.manoeuvres[i].what << ": expected " << c.manoeuvres[i].expectation << "; "
            << Describe(moved[i]);
}

// The car stands on the grid by the track's right-hand wall: it turns left first, away from it.
const VehicleCase kVehicleCases[] = {
    {"car",
     "DriveDemo",
     Is<zrCar>,
     {{"accelerating",
       {SDL_SCANCODE_UP},
       0,
       25,
       [](const Moved& m) { return m.along > 20.0f; },
       "20 units along its nose"},
      {"turning left",
       {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT},
       0,
       10,
       [](const Moved& m) { return m.turned < -0.2f; },
       "a turn to the left"},
      {"turning right",
       {SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT},
       0,
       10,
       [](const Moved& m) { return m.turned > 0.2f; },
       "a turn to the right"}}},
    {"helicopter",
     "AirDemo",
     Is<zrChopper>,
     {{"flying forward",
       {SDL_SCANCODE_UP},
       0,
       50,
       [](const Moved& m) { return m.along > 20.0f; },
       "20 units along its nose"},
      {"climbing",
       {SDL_SCANCODE_KP_1},
       0,
       50,
       [](const Moved& m) { return m.climbed > 10.0f; },
       "10 units up"},
      {"turning with the mouse",
       {},
       30,
       30,
       [](const Moved& m) { return std::fabs(m.turned) > 0.2f; },
       "a turn"}}},
    {"airplane",
     "PlaneDemo",
     Is<zrAirplane>,
     {{"full throttle",
       {SDL_SCANCODE_0},
       0,
       30,
       [](const Moved& m) { return m.along > 100.0f; },
       "100 units along its nose"},
      {"yawing right",
       {SDL_SCANCODE_PERIOD},
       0,
       30,
       [](const Moved& m) { return m.turned > 0.1f; },
       "a turn to the right"},
      {"pulling up",
       {SDL_SCANCODE_DOWN},
       0,
       20,
       [](const Moved& m) { return m.climbed > 20.0f; },
       "20 units up"},
      {"rolling right",
       {SDL_SCANCODE_RIGHT},
       0,
       15,
       [](const Moved& m) { return m.banked > 0.2f; },
       "a bank to the right"}}},
    {"boat",
     "BoatDemo",
     Is<zrShip>,
     // The boat starts in the middle of its pond, 150 units from the shore ahead.
     {{"ahead for 1.6 s",
       {SDL_SCANCODE_UP},
       0,
       40,
       [](const Moved& m) { return m.along > 80.0f; },
       "80 units along its nose"},
      {"turning right",
       {SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT},
       0,
       80,
       [](const Moved& m) { return m.turned > 0.15f; },
       "a turn to the right"},
      {"turning left",
       {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT},
       0,
       80,
       [](const Moved& m) { return m.turned < -0.15f; },
       "a turn to the left"}}},
};

INSTANTIATE_TEST_SUITE_P(DemoVehicles, VehicleKeysProgramTest, ::testing::ValuesIn(kVehicleCases),
                         [](const ::testing::TestParamInfo<VehicleCase>& info) {
                             return std::string(info.param.mission);
                         });

// The race HUD's two dials stand at the bottom of the screen, centred on these points: a dark blue
// face inside a light grey-blue bezel. Water may be as dark and a runway as grey, but not both in
// those rings.
constexpr int kDialCentreY = 536;
constexpr int kDialCentresX[] = {340, 460};

struct DialLook {
    float face = 0.0f;   // the share of the face's ring (12 to 38 from the centre) in the face's colour
    float bezel = 0.0f;  // the share of the bezel's ring (55.5 to 58.5) in the bezel's colour
    bool Drawn() const { return face > 0.5f && bezel > 0.4f; }
};

DialLook LookAtDial(const Shot& shot, int cx) {
    int face = 0, faceAll = 0, bezel = 0, bezelAll = 0;
    for (int y = kDialCentreY - 60; y <= kDialCentreY + 60; ++y)
        for (int x = cx - 60; x <= cx + 60; ++x) {
            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
            const uint32_t p = shot.At(x, y);
            const float d = std::hypot(static_cast<float>(x - cx), static_cast<float>(y - kDialCentreY));
            if (d >= 12.0f && d <= 38.0f) {
                ++faceAll;
                if (Red(p) < 50 && Green(p) < 60 && Blue(p) < 90 && Blue(p) >= Red(p) + 8) ++face;
            } else if (d >= 55.5f && d <= 58.5f) {
                ++bezelAll;
                if (Red(p) >= 80 && Blue(p) >= Red(p) + 10) ++bezel;
            }
        }
    DialLook look;
    look.face = faceAll ? static_cast<float>(face) / static_cast<float>(faceAll) : 0.0f;
    look.bezel = bezelAll ? static_cast<float>(bezel) / static_cast<float>(bezelAll) : 0.0f;
    return look;
}

// The car's mission shows the race HUD's speed and engine dials; the helicopter's, the airplane's
// and the boat's missions, started after it in the same world, show none of the car's gauges.
TEST(MissionHudProgramTest, NoCarGaugeIsDrawnOverTheAircraftAndTheBoat) {
    struct Step {
        const char* mission;
        std::function<bool(Entity*)> isVehicle;
        bool carGauges;
    };
    const Step steps[] = {{"DriveDemo", Is<zrCar>, true},
                          {"AirDemo", Is<zrChopper>, false},
                          {"PlaneDemo", Is<zrAirplane>, false},
                          {"BoatDemo", Is<zrShip>, false}};
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    WaitForTheFirstPage(plan);
    for (const Step& step : steps) {
        StartByConsole(plan, program, step.mission, step.isVehicle);
        plan.Do("a screenshot", [&program] { program.engine.QueueConsoleLine(u"SCREENSHOT"); });
        plan.Frames("the screenshot taken", 2);
    }
    const int code = program.Run([&](int) { return plan.Frame(); }, 8000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    KeepShots(program.dir, ZR_SHOTS_DIR,
              {{1, "DriveDemo"}, {2, "AirDemo"}, {3, "PlaneDemo"}, {4, "BoatDemo"}});
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Shot shot = ReadShotFile(program.dir, static_cast<int>(i) + 1);
        ASSERT_EQ(shot.width, 800) << steps[i].mission;
        for (int cx : kDialCentresX) {
            const DialLook look = LookAtDial(shot, cx);
            EXPECT_EQ(look.Drawn(), steps[i].carGauges) << steps[i].mission << ", the dial at " << cx
                                                        << ": face " << look.face << ", bezel " << look.bezel;
        }
    }
}

// A demo mission on the Missions page: its button's text, what the player then drives and the key
// that moves it (the airplane's throttle, the others' forward).
struct ListedMission {
    const char* mission;
    const char16_t* button;
    std::function<bool(Entity*)> isVehicle;
    SDL_Scancode forward;
};

TEST(MissionsPageProgramTest, EveryDemoMissionStartsFromTheMissionsPageAndLeadsBackToIt) {
    const ListedMission missions[] = {
        {"CharacterDemo", u"Fighters", Is<zrCharacter>, SDL_SCANCODE_UP},
        {"AirDemo", u"Helicopter", Is<zrChopper>, SDL_SCANCODE_UP},
        {"PlaneDemo", u"Airplane", Is<zrAirplane>, SDL_SCANCODE_0},
        {"BoatDemo", u"Boat", Is<zrShip>, SDL_SCANCODE_UP},
        {"DriveDemo", u"Drive", Is<zrCar>, SDL_SCANCODE_UP},
        // The player gets the Swift when the fly-by is over.
        {"Showcase", u"Showcase", Is<zrCar>, SDL_SCANCODE_UP},
        {"EntityDemo", u"Entities", Is<zrCar>, SDL_SCANCODE_UP},
        {"ChaseDemo", u"Chase", Is<zrCar>, SDL_SCANCODE_UP},
    };
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    struct Seen {
        bool menuHidden = false, moved = false, inGamePage = false;
    };
    std::vector<Seen> seen(std::size(missions));
    Pose before;

    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    // What runs the screen of the menus on a fresh start (the menus alone over a cleared screen).
    MenusScreenCheck screen(program.engine);
    screen.NoteFreshMenus(plan);
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    for (size_t i = 0; i < std::size(missions); ++i) {
        const ListedMission& m = missions[i];
        Seen& s = seen[i];
        plan.ClickOn(m.button);
        plan.WaitFor(std::string(m.mission) + " running with the player's vehicle", 3000, [&program, &m] {
            return Plays(program.engine, m.mission) && m.isVehicle(LocalVehicle(program.engine));
        });
        plan.Frames("the mission under way", 10);
        plan.Do("the player's pose", [&program, &s, &before] {
            s.menuHidden = !MenuShown();
            PoseOf(LocalVehicle(program.engine), &before);
        });
        // The keys are the mission's: forward moves what the player drives.
        plan.Hold(m.forward);
        plan.Frames("forward", 25);
        plan.Release(m.forward);
        plan.Do("how far it went", [&program, &s, &before] {
            Pose after;
            s.moved = PoseOf(LocalVehicle(program.engine), &after) && Between(before, after).distance > 1.0f;
        });
        plan.Tap(SDL_SCANCODE_ESCAPE);
        plan.WaitFor("the mission's in-game page", 50, [&s] {
            s.inGamePage = TopOpenPageIs(kMissionInGamePage);
            return s.inGamePage;
        });
        plan.ClickOn(u"Missions");
        plan.WaitFor("the Missions page again", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
        // The mission left, its world is neither drawn nor stepped behind the pages.
        screen.NoteAfterGame(plan, m.mission);
    }
    const int code = program.Run([&](int) { return plan.Frame(); }, 20000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_FALSE(program.limitReached);
    for (size_t i = 0; i < std::size(missions); ++i) {
        SCOPED_TRACE(missions[i].mission);
        EXPECT_TRUE(seen[i].menuHidden) << "no page over the mission";
        EXPECT_TRUE(seen[i].moved) << "the forward key moves it";
        EXPECT_TRUE(seen[i].inGamePage) << "Escape shows the mission's in-game page";
    }
    // Back on the Missions page, the menus run the screen as they do on a fresh start.
    screen.Expect();
}

// A mission that ends by itself, as a player meets it: the Missions page's Drive starts a drive
// demo whose end node (3 s in, its end page the main page) ends it; the page the player left, the
// Missions page, comes back under the end page, and the menus have the screen as on a fresh start:
// the ended mission's world is neither drawn nor stepped behind them.
// The Missions page's Drive, the car steered with the arrow keys across the road and round, and run
// nose first into the wall beside the start, where it stands pushing on the throttle: the chase
// camera stays behind the car, on the road, and the player sees the car. Its look-at point, 25 units
// before the nose, then lies behind the wall; the camera was pulled there, looking out of the world,
// and all but the HUD went black until the car moved away (the map turned with the camera).
TEST(MissionCameraProgramTest, TheDriveCarPushingAgainstAWallStaysInViewOfTheCamera) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    auto car = [&program] { return dynamic_cast<zrCar*>(LocalVehicle(program.engine)); };
    // The road beside the start runs along x between its walls at z = -1080 and z = -920.
    constexpr float kNearWall = -1080.0f, kFarWall = -920.0f;
    struct Seen {
        Vector3 stood, camera;
        int frames = 0, carSeen = 0, cameraOnRoad = 0;
    };
    Seen seen;
    // The player's hands: the arrow keys steer towards a heading, the throttle keeps the car slow.
    std::map<SDL_Scancode, bool> down;
    auto key = [&down](SDL_Scancode k, bool on) {
        if (down[k] != on) PushKey(k, on);
        down[k] = on;
    };
    auto drive = [&](const Vector3& heading, float speed) {
        Pose p;
        zrCar* c = car();
        if (!c || !PoseOf(c, &p)) return;
        const float side = Vector3::Dot(p.right, heading);
        const bool behind = Vector3::Dot(p.forward, heading) < 0.0f;
        key(SDL_SCANCODE_RIGHT, side > 0.05f || (behind && side >= 0.0f));
        key(SDL_SCANCODE_LEFT, side < -0.05f || (behind && side < 0.0f));
        key(SDL_SCANCODE_UP, c->GetLinearVelocity().Length() < speed);
    };
    OpenTheMissionsPageOfANewProfile(plan);
    plan.ClickOn(u"Drive");
    plan.WaitFor("the drive running with the player's car", 3000,
                 [&] { return Plays(program.engine, "DriveDemo") && car() != nullptr; });
    plan.Add("across the road to its far side", 500, [&](int) {
        drive(Vector3(0.0f, 0.0f, 1.0f), 80.0f);
        return car() && car()->GetPosition().z > kFarWall - 40.0f;
    });
    int still = 0;
    plan.Add("round and nose first into the near wall", 1000, [&](int) {
        drive(Vector3(0.0f, 0.0f, -1.0f), 80.0f);
        zrCar* c = car();
        const bool atWall = c && c->GetPosition().z < kNearWall + 40.0f;
        still = atWall && c->GetLinearVelocity().Length() < 10.0f ? still + 1 : 0;
        return still >= 25;
    });
    plan.Add("the car pushing against the wall", 75, [&](int f) {
        drive(Vector3(0.0f, 0.0f, -1.0f), 1000.0f);
        zrCar* c = car();
        GameMLP* game = RunningGame(program.engine);
        zrCamera* camera = game ? game->GetCamera() : nullptr;
        if (!c || !camera) return false;
        seen.stood = c->GetPosition();
        seen.camera = camera->GetPosition();
        ++seen.frames;
        seen.carSeen += c->visibleToMainCamera ? 1 : 0;
        seen.cameraOnRoad += seen.camera.z > kNearWall ? 1 : 0;
        return f >= 74;
    });
    plan.Do("the keys let go", [&] {
        for (SDL_Scancode k : {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT})
            key(k, false);
    });
    const int code = program.Run([&](int) { return plan.Frame(); }, 8000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    const std::string where = "the car stood at (" + std::to_string(seen.stood.x) + ", " +
                              std::to_string(seen.stood.z) + "), the camera at (" +
                              std::to_string(seen.camera.x) + ", " + std::to_string(seen.camera.y) + ", " +
                              std::to_string(seen.camera.z) + ")";
    EXPECT_EQ(seen.frames, 75);
    EXPECT_EQ(seen.carSeen, seen.frames) << "frames the player saw the car; " << where;
    EXPECT_EQ(seen.cameraOnRoad, seen.frames) << "frames the camera stood on the road; " << where;
}

TEST(MissionEndProgramTest, AMissionThatEndsByItselfGivesTheScreenToTheMenusWithItsEndPage) {
    ShippedProgram program;
    std::string source = program.dir.Read("Scripts/src/DriveDemo.txt");
    const std::string startLinks = "refs HumanCar AICar1 AICar2 TrafficCar Traffic Time BarsTime Music";
    const size_t links = source.find(startLinks);
    ASSERT_NE(links, std::string::npos) << "the drive demo's source is missing or changed";
    source.insert(links + startLinks.size(), " EndTime");
    source +=
        "\nnode EndTime zrTimeTrigger\n  float 3\n  box 20 700 170 740\n  refs End\n"
        "\nnode End zrEndGame\n  byte 1\n  byte 0\n  string \"Menu\\Main.zrMenu\"\n  box 200 700 350 740\n  refs\n";
    program.dir.Write("DriveEnds.txt", source);
    {
        ChildProcess tool(ZRDATA_PATH, {"mission", "DriveEnds.txt", "Scripts/DriveDemo.zrScript"}, program.dir.Path());
        ASSERT_TRUE(tool.Started());
        tool.CloseInput();
        ASSERT_EQ(tool.Wait(kEventTimeout), 0) << tool.Output();
    }
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    MenusScreenCheck screen(program.engine);
    std::string pagesAfter;
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    screen.NoteFreshMenus(plan);
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    plan.ClickOn(u"Drive");
    plan.WaitFor("the drive running with the player's car", 3000,
                 [&program] { return Plays(program.engine, "DriveDemo") && Is<zrCar>(LocalVehicle(program.engine)); });
    plan.WaitFor("the mission's end page", 400, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.Do("the pages after the end", [&] { pagesAfter = OpenPagesText(); });
    screen.NoteAfterGame(plan, "the ended drive");
    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(pagesAfter, "pages [Menu\\Missions.zrMenu Menu\\Main.zrMenu], shown")
        << "the page left for the mission under its end page, its in-game page gone";
    screen.Expect();
}

// The rows the HUD's standings list shows now, one text a row (place, name and status).
std::vector<std::string> HudStandingsRows() {
    std::vector<std::string> rows;
    zrHUD* hud = zrHUD::Current();
    if (!hud) return rows;
    std::function<void(zrGameMenuItem*)> visit = [&](zrGameMenuItem* item) {
        if (!item) return;
        std::vector<zrGameMenuItem*> children;
        item->GetChildren(children, false);
        // A list's Ref (its name among them) belongs to its embedded panel.
        auto* list = dynamic_cast<zrMultiList*>(item);
        if (list && (WideEqualsNoCase(item->GetIntName(), u"Standings") ||
                     WideEqualsNoCase(list->Panel().GetIntName(), u"Standings"))) {
            for (zrGameMenuItem* row : list->Rows()) {
                std::string text;
                std::vector<zrGameMenuItem*> cells;
                row->GetChildren(cells, false);
                for (zrGameMenuItem* cell : cells)
                    if (auto* t = dynamic_cast<zrTextButton*>(cell)) text += ToUtf8(t->QueryText()) + " ";
                rows.push_back(text);
            }
            return;
        }
        for (zrGameMenuItem* child : children) visit(child);
    };
    for (const auto& menu : hud->Menus()) visit(menu->GetRootItem());
    return rows;
}

// A career race left as a player leaves it: Escape, Leave race (the race holds the pointer), back
// on the career's page, then Back to the main page.
void LeaveTheRaceForTheMainPage(PlayerPlan& plan) {
    plan.HoldPointer(true);
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.ClickOn(u"Leave race");
    plan.WaitFor("the career's page again", 400, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.HoldPointer(false);
    plan.ClickOn(u"Back");
    plan.WaitFor("the main page again", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
}

// A player who raced the career's Sprint, left it (Escape, Leave race) and then starts the
// Entities mission from the Missions page: the mission is no race, and its HUD lists no standings,
// none of the Sprint's among them.
TEST(MissionStandingsProgramTest, AMissionAfterARaceShowsNoneOfTheRacesStandings) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [&program] {
        GameMLP* game = RunningGame(program.engine);
        return OpenPagesText() + ", game " + (game ? ToUtf8(game->GetMissionName()) : std::string("none")) +
               ", HUD standings " + std::to_string(HudStandingsRows().size());
    };
    std::vector<std::string> inTheSprint, inTheMission;
    WaitForTheFirstPage(plan);
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Career");
    plan.WaitFor("the career's races", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.Click("the Sprint's row", 100, 135);
    plan.ClickOn(u"Start");
    plan.WaitFor("the Sprint under way (its clock running), its standings on the HUD", 3000, [&] {
        GameMLP* game = RunningGame(program.engine);
        if (!game || !Is<zrCar>(LocalVehicle(program.engine)) || game->LiveFinishNodes().empty() ||
            !(game->LiveFinishNodes().back()->Standings().raceTime > 0.0f))
            return false;
        inTheSprint = HudStandingsRows();
        return !inTheSprint.empty();
    });
    LeaveTheRaceForTheMainPage(plan);
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    plan.ClickOn(u"Entities");
    plan.WaitFor("the Entities mission with the player's car", 3000, [&program] {
        return Plays(program.engine, "EntityDemo") && Is<zrCar>(LocalVehicle(program.engine));
    });
    plan.Frames("the mission under way", 25);
    plan.Do("the mission's HUD", [&] {
        inTheMission = HudStandingsRows();
        program.engine.QueueConsoleLine(u"SCREENSHOT");
    });
    plan.Frames("the screenshot taken", 2);
    const int code = program.Run([&](int) { return plan.Frame(); }, 8000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "EntitiesAfterTheSprint"}});
    EXPECT_FALSE(inTheSprint.empty()) << "the Sprint's standings were on its HUD";
    EXPECT_TRUE(inTheMission.empty()) << "the Entities mission shows standings: "
                                      << ::testing::PrintToString(inTheMission);
}

// The replays in a folder of the player's data (its .zrReplay files, and with withUnfinished the
// recordings still in the making, .tmp), by name.
std::vector<std::string> ReplaysIn(const std::string& folder, bool withUnfinished = false) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        const bool replay = e.path().extension() == ".zrReplay";
        const bool making = withUnfinished && e.path().extension() == ".tmp";
        if (e.is_regular_file(ec) && (replay || making)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An evening of play: a race finished earlier (its replay in Replays, an hour old), then more races
// left (Escape, Leave race) and more missions played from the Missions page and left for it than
// replays are kept (ReplayKeep 2 here; the shipped 10 is the same with more games). The finished
// race's replay is still there, as it was: a left race keeps no replay, and the missions' replays
// are kept apart, in Replays\Missions, the newest two of them.
TEST(ReplayShelfProgramTest, AFinishedRacesReplaySurvivesAnEveningOfLeftRacesAndMissions) {
    ShippedProgram program;
    program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + "\r\nVAR ReplayKeep 2\r\n");
    const std::string finishedName = "2026-12-20 19-30-5-120.zrReplay";
    const std::string finishedPath = program.dir.File("Replays/" + finishedName);
    {
        ReplayFileWriter writer(FromUtf8("Replays\\" + finishedName), u"Scripts\\Sprint.zrScript", false,
                                program.dir.Path());
        ParticipantRecord player;
        player.name = u"Ada";
        writer.WriteSessionHeader(1, -1, {player});
        ASSERT_TRUE(writer.Finish(95.5f));
    }
    const std::string finishedBytes = program.dir.Read("Replays/" + finishedName);
    ASSERT_FALSE(finishedBytes.empty());
    std::filesystem::last_write_time(finishedPath,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    constexpr int kGames = 3;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    WaitForTheFirstPage(plan);
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    for (int i = 0; i < kGames; ++i) {
        plan.ClickOn(u"Career");
        plan.WaitFor("the career's races", 100, [] { return TopOpenPageIs(u"Race.zrMenu"); });
        plan.Click("the Sprint's row", 100, 135);
        plan.ClickOn(u"Start");
        plan.WaitFor("the Sprint under way", 3000, [&program] {
            GameMLP* game = RunningGame(program.engine);
            return game && !game->LiveFinishNodes().empty() &&
                   game->LiveFinishNodes().back()->Standings().raceTime > 0.0f;
        });
        LeaveTheRaceForTheMainPage(plan);
    }
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    for (int i = 0; i < kGames; ++i) {
        plan.ClickOn(u"Entities");
        plan.WaitFor("the Entities mission", 3000, [&program] { return Plays(program.engine, "EntityDemo"); });
        plan.Frames("the mission under way", 25);
        plan.HoldPointer(true);
        plan.Tap(SDL_SCANCODE_ESCAPE);
        plan.ClickOn(u"Missions");
        plan.WaitFor("the Missions page again", 400, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
        plan.HoldPointer(false);
    }
    std::vector<std::string> racesShelf, missionsShelf;
    plan.Do("the replays kept while the last mission stands", [&] {
        racesShelf = ReplaysIn(program.dir.File("Replays"), true);
        missionsShelf = ReplaysIn(program.dir.File("Replays/Missions"), true);
    });
    const int code = program.Run([&](int) { return plan.Frame(); }, 20000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(racesShelf, std::vector<std::string>{finishedName}) << "the left races keep no replay";
    EXPECT_EQ(ReplaysIn(program.dir.File("Replays")), std::vector<std::string>{finishedName});
    EXPECT_EQ(program.dir.Read("Replays/" + finishedName), finishedBytes) << "the finished race's replay as it was";
    // While the last mission stands under the page, its recording is in the making beside the one
    // mission replay kept with it; at the program's end it is finished too.
    EXPECT_EQ(missionsShelf.size(), 2u) << ::testing::PrintToString(missionsShelf);
    const std::vector<std::string> missions = ReplaysIn(program.dir.File("Replays/Missions"));
    EXPECT_EQ(missions.size(), 2u) << ::testing::PrintToString(missions);
    for (const std::string& name : missions)
        EXPECT_NE(program.dir.Read("Replays/Missions/" + name).find("EntityDemo"), std::string::npos) << name;
    EXPECT_NE(program.LogText().find("Replay: the game was left"), std::string::npos);
}

// The pond of the demo world the boat floats on (its water object's box, seen from above) and its
// surface's height.
struct PondSeen {
    bool found = false;
    float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f, height = 0.0f;
};

PondSeen ThePond() {
    PondSeen pond;
    for (zrOcean* ocean : AllInGame<zrOcean>()) {
        pond.found = true;
        const Vector3 low = ocean->worldBox.Min(), high = ocean->worldBox.Max();
        pond.minX = low.x;
        pond.maxX = high.x;
        pond.minZ = low.z;
        pond.maxZ = high.z;
        pond.height = ocean->worldBox.centre.y;
    }
    return pond;
}

// A new player takes the boat from the Missions page and holds Up for ten seconds, then Up and
// Right for five: the boat gets under way, reaches the pond's shore and goes along it, and in
// every frame it floats on the pond (over its water, at its surface), never over dry land.
TEST(BoatProgramTest, TheBoatStaysOnItsPond) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    PondSeen pond;
    Pose start;
    int frames = 0, offThePond = 0;
    std::string firstOff;
    float farthest = 0.0f;
    auto watch = [&](int) {
        Pose now;
        if (!PoseOf(LocalVehicle(program.engine), &now)) return;
        ++frames;
        const Vector3& p = now.position;
        farthest = std::max(farthest, (p - start.position).Length());
        const bool onThePond = p.x >= pond.minX && p.x <= pond.maxX && p.z >= pond.minZ && p.z <= pond.maxZ &&
                               std::fabs(p.y - pond.height) < 0.01f;
        if (!onThePond && offThePond++ == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "frame %d at %.1f %.1f %.1f", frames, p.x, p.y, p.z);
            firstOff = text;
        }
    };
    WaitForTheFirstPage(plan);
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    plan.ClickOn(u"Boat");
    plan.WaitFor("the boat mission with the player's boat", 3000, [&program] {
        return Plays(program.engine, "BoatDemo") && Is<zrShip>(LocalVehicle(program.engine));
    });
    plan.Do("the pond and the boat's start", [&] {
        pond = ThePond();
        PoseOf(LocalVehicle(program.engine), &start);
    });
    plan.Hold(SDL_SCANCODE_UP);
    plan.Add("ahead for ten seconds", 251, [&](int f) {
        watch(f);
        return f >= 250;
    });
    plan.Do("a screenshot at the shore", [&program] { program.engine.QueueConsoleLine(u"SCREENSHOT"); });
    plan.Hold(SDL_SCANCODE_RIGHT);
    plan.Add("ahead and right for five seconds", 126, [&](int f) {
        watch(f);
        return f >= 125;
    });
    plan.Release(SDL_SCANCODE_RIGHT);
    plan.Release(SDL_SCANCODE_UP);
    plan.Do("a screenshot after the turn", [&program] { program.engine.QueueConsoleLine(u"SCREENSHOT"); });
    plan.Frames("the screenshot taken", 2);
    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "BoatAtTheShore"}, {2, "BoatAfterTheTurn"}});
    ASSERT_TRUE(pond.found) << "the demo world's pond";
    EXPECT_GT(frames, 370);
    EXPECT_GT(farthest, 100.0f) << "the boat got under way";
    EXPECT_EQ(offThePond, 0) << "frames with the boat off its pond; the first " << firstOff << " (the pond "
                             << pond.minX << ".." << pond.maxX << " x " << pond.minZ << ".." << pond.maxZ
                             << " at height " << pond.height << ")";
}

// Where a world point stands in the game camera's view this frame: in front of the eye and inside
// the viewport, or not.
struct InView {
    bool inFront = false;
    Vector2 screen;
    bool OnScreen(const IntRect& viewport) const {
        return inFront && screen.x >= 0.0f && screen.y >= 0.0f &&
               screen.x <= static_cast<float>(viewport.right - viewport.left) &&
               screen.y <= static_cast<float>(viewport.bottom - viewport.top);
    }
};

InView Sees(const zrCamera& camera, const Vector3& point) {
    InView v;
    v.inFront = camera.GetFrustum().eyePlane.Distance(point) > camera.GetNearPlane();
    v.screen = camera.ProjectToScreen(point);
    return v;
}

// A new player flies the airplane from the Missions page: full throttle, then the climb key (Down
// pulls the nose up) held for six seconds, through the vertical and over the top. In every frame of
// the climb the chase camera keeps the airplane in front of it and on the screen, and at its end a
// screenshot shows it.
TEST(AirplaneCameraProgramTest, TheChaseCameraKeepsTheAirplaneInViewThroughAClimb) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    int climbFrames = 0, outOfView = 0, firstOut = -1;
    std::string firstOutWhere;
    float steepest = 0.0f, climbed = 0.0f;
    Pose start;
    OpenTheMissionsPageOfANewProfile(plan);
    plan.ClickOn(u"Airplane");
    plan.WaitFor("the airplane mission with the player's airplane", 3000, [&program] {
        return Plays(program.engine, "PlaneDemo") && Is<zrAirplane>(LocalVehicle(program.engine));
    });
    plan.Hold(SDL_SCANCODE_0);
    plan.Frames("full throttle", 40);
    plan.Release(SDL_SCANCODE_0);
    plan.Do("the climb's start", [&] { PoseOf(LocalVehicle(program.engine), &start); });
    plan.Hold(SDL_SCANCODE_DOWN);
    plan.Add("the climb", 151, [&](int f) {
        GameMLP* game = RunningGame(program.engine);
        Pose now;
        zrCamera* camera = game ? game->GetCamera() : nullptr;
        if (!camera || !PoseOf(LocalVehicle(program.engine), &now)) return false;
        ++climbFrames;
        steepest = std::max(steepest, now.forward.y);
        climbed = std::max(climbed, now.position.y - start.position.y);
        const InView v = Sees(*camera, now.position);
        // Pictures at the vertical and at the top of the loop, upside down.
        if (f == 48 || f == 85) program.engine.QueueConsoleLine(u"SCREENSHOT");
        if (!v.OnScreen(camera->GetViewport())) {
            if (firstOut < 0) {
                firstOut = f;
                char text[200];
                std::snprintf(text, sizeof text, "frame %d: in front %d, screen %.0f %.0f, nose up %.2f", f,
                              v.inFront ? 1 : 0, v.screen.x, v.screen.y, now.forward.y);
                firstOutWhere = text;
            }
            ++outOfView;
        }
        return f >= 150;
    });
    plan.Do("a screenshot at the climb's end", [&program] { program.engine.QueueConsoleLine(u"SCREENSHOT"); });
    plan.Frames("the screenshot taken", 2);
    plan.Release(SDL_SCANCODE_DOWN);
    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "PlaneClimbVertical"}, {2, "PlaneClimbTop"}, {3, "PlaneClimbEnd"}});
    EXPECT_GT(steepest, 0.9f) << "the climb went through the vertical";
    EXPECT_GT(climbed, 100.0f);
    EXPECT_EQ(climbFrames, 151);
    EXPECT_EQ(outOfView, 0) << "frames of the climb without the airplane in view; the first at " << firstOutWhere;
}

// The chase's cars: the police Hauler and the crashed Swift by the road ahead of the grid (the
// player drives the other Swift).
zrCar* TheHauler() {
    for (zrCar* car : AllInGame<zrCar>())
        if (car->GetDescription() && car->GetDescription()->name == u"Hauler") return car;
    return nullptr;
}

zrCar* TheCrashedSwift(int32_t playerCar) {
    for (zrCar* car : AllInGame<zrCar>())
        if (car->GetId() != playerCar && car->GetDescription() && car->GetDescription()->name == u"Swift") return car;
    return nullptr;
}

// Pixels of flame colour (orange to yellow: bright red, some green, little blue) in the box of the
// screenshot around a point.
int FlamePixels(const Shot& shot, const Vector2& at, int half) {
    int n = 0;
    for (int y = static_cast<int>(at.y) - half; y <= static_cast<int>(at.y) + half; ++y)
        for (int x = static_cast<int>(at.x) - half; x <= static_cast<int>(at.x) + half; ++x) {
            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
            const uint32_t p = shot.At(x, y);
            if (Red(p) > 200 && Green(p) > 90 && Blue(p) < 120 && Red(p) > Blue(p) + 120) ++n;
        }
    return n;
}

// The chase as the player meets it on the Missions page, seen from its start: a crashed car burns
// on the road ahead, in front of the player's camera on the grid (its flames on the screenshot
// around it) and still ahead and on the screen after two seconds of driving towards it. (The
// police car's own wreck burns behind the fleeing player, where the player does not look.)
TEST(ChaseProgramTest, ABurningWreckIsSeenOnTheRoadAheadFromTheStart) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    int32_t playerCar = 0;
    zrCar* wreck = nullptr;
    struct Look {
        bool wrecked = false, inFront = false, onScreen = false;
        size_t flames = 0;
        Vector2 screen;
        float ahead = 0.0f;
    };
    Look looks[2];
    auto look = [&](Look* l) {
        GameMLP* game = RunningGame(program.engine);
        zrCamera* camera = game ? game->GetCamera() : nullptr;
        Pose player;
        if (!camera || !wreck || !PoseOf(LocalVehicle(program.engine), &player)) return;
        l->wrecked = wreck->killTold != 0;
        const InView v = Sees(*camera, wreck->GetPosition());
        l->inFront = v.inFront;
        l->onScreen = v.OnScreen(camera->GetViewport());
        l->screen = v.screen;
        l->ahead = Vector3::Dot(wreck->GetPosition() - player.position, player.forward);
        WorldEffects* effects = FindWorldEffects(game);
        l->flames = effects && effects->GetFireMaker() ? effects->GetFireMaker()->Active().size() : 0;
    };
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Missions");
    plan.ClickOn(u"Chase");
    plan.WaitFor("the chase with the player's car and the crashed car", 3000, [&] {
        if (!Plays(program.engine, "ChaseDemo") || !Is<zrCar>(LocalVehicle(program.engine))) return false;
        playerCar = LocalVehicle(program.engine)->GetId();
        wreck = TheCrashedSwift(playerCar);
        return wreck != nullptr;
    });
    plan.WaitFor("the wreck burning", 50, [&] {
        look(&looks[0]);
        return looks[0].wrecked && looks[0].flames > 0;
    });
    plan.Frames("the fire grows", 10);
    plan.Do("the look from the grid", [&] {
        look(&looks[0]);
        program.engine.QueueConsoleLine(u"SCREENSHOT");
    });
    plan.Frames("the screenshot taken", 2);
    plan.Hold(SDL_SCANCODE_UP);
    plan.Frames("driving towards it", 50);
    plan.Do("the look on the road", [&] {
        look(&looks[1]);
        program.engine.QueueConsoleLine(u"SCREENSHOT");
    });
    plan.Frames("the screenshot taken", 2);
    plan.Release(SDL_SCANCODE_UP);
    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "ChaseWreckFromTheGrid"}, {2, "ChaseWreckOnTheRoad"}});
    const char* where[] = {"from the grid", "on the road"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(where[i]);
        const Look& l = looks[i];
        EXPECT_TRUE(l.wrecked);
        EXPECT_GT(l.flames, 0u) << "the wreck burns";
        EXPECT_GT(l.ahead, 100.0f) << "the wreck is ahead of the player's car";
        EXPECT_TRUE(l.inFront && l.onScreen) << "the wreck is on the screen at " << l.screen.x << " " << l.screen.y;
        const Shot shot = ReadShotFile(program.dir, i + 1);
        ASSERT_EQ(shot.width, 800);
        const int flamePixels = FlamePixels(shot, l.screen, 60);
        EXPECT_GT(flamePixels, 20) << "flames drawn around the wreck at " << l.screen.x << " " << l.screen.y;
    }
}

// The chase as the player meets it on the Missions page: its police car's hostile computer driver
// hunts the player's car with its siren looping and its mark on the mini-map, the bystander runs,
// and when the chase is called off the driver and the siren go and the wreck burns.
TEST(ChaseProgramTest, ThePoliceHuntThePlayerAndTheCalledOffChaseEndsInABurningWreck) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    zrCar* police = nullptr;
    int32_t playerCar = 0;
    Vector3 policeAtStart;
    struct During {
        bool hunted = false;    // a hostile driver (no road) with the player's car as its target
        float closedIn = 0.0f;  // how far the police car went
        bool sirenLooping = false;
        bool marked = false;  // the mini-map link shows the police car's node
        bool bystanderRuns = false;
    } during;
    struct After {
        bool driverGone = false, sirenGone = false;
        size_t flames = 0;
    } after;

    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Missions");
    plan.ClickOn(u"Chase");
    plan.WaitFor("the chase with the player's car", 3000, [&] {
        if (!Plays(program.engine, "ChaseDemo") || !Is<zrCar>(LocalVehicle(program.engine))) return false;
        playerCar = LocalVehicle(program.engine)->GetId();
        police = TheHauler();
        if (police) policeAtStart = police->GetPosition();
        return police != nullptr;
    });
    // The player drives off; 5 s into the chase the police car is after it.
    plan.Hold(SDL_SCANCODE_UP);
    plan.Frames("the chase under way", 125);
    plan.Do("the chase", [&] {
        auto* driver = dynamic_cast<zrAIDriver*>(police->GetDriver());
        during.hunted = driver && driver->currentTarget == playerCar;
        during.closedIn = (police->GetPosition() - policeAtStart).Length();
        for (zrCreateSound* sound : AllInGame<zrCreateSound>())
            during.sirenLooping = during.sirenLooping || sound->GetLoopSound() != nullptr;
        for (zrHUDLink* link : AllInGame<zrHUDLink>())
            during.marked = during.marked || (link->linkShown && !link->shownNodes.empty());
        for (zrModifyPed* modify : AllInGame<zrModifyPed>())
            for (int32_t id : modify->modifiedPeds)
                if (auto* ped = dynamic_cast<zrScriptPed*>(GameMLP::Current()->GetRegistry()->FindById(id)))
                    during.bystanderRuns = during.bystanderRuns || ped->mode == 2;
    });
    plan.Release(SDL_SCANCODE_UP);
    plan.WaitFor("the chase called off", 800, [&] { return police->GetDriver() == nullptr; });
    plan.Do("the chase over", [&] {
        after.driverGone = police->GetDriver() == nullptr;
        after.sirenGone = true;
        for (zrCreateSound* sound : AllInGame<zrCreateSound>())
            after.sirenGone = after.sirenGone && sound->GetLoopSound() == nullptr;
    });
    plan.WaitFor("the wreck burning", 200, [&] {
        WorldEffects* effects = FindWorldEffects(GameMLP::Current());
        after.flames = effects && effects->GetFireMaker() ? effects->GetFireMaker()->Active().size() : 0;
        return police->killTold && after.flames > 0;
    });
    plan.Frames("the fire grows", 10);
    plan.Do("a screenshot of the wreck", [&program] { program.engine.QueueConsoleLine(u"SCREENSHOT"); });
    plan.Frames("the screenshot taken", 2);
    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "ChaseWreck"}});
    EXPECT_TRUE(during.hunted) << "the police car's driver hunts the player's car";
    EXPECT_GT(during.closedIn, 100.0f) << "the police car gave chase";
    EXPECT_TRUE(during.sirenLooping);
    EXPECT_TRUE(during.marked) << "the police car's mark on the mini-map";
    EXPECT_TRUE(during.bystanderRuns);
    EXPECT_TRUE(after.driverGone);
    EXPECT_TRUE(after.sirenGone) << "the siren stopped with the chase";
    EXPECT_GT(after.flames, 0u) << "the wreck burns";
}

// A control of the car or its driver as the controls page shows it: its binding name, the IntName of
// its primary button there and the input code of its default key.
struct ListedControl {
    const char16_t* binding;
    const char16_t* button;
    int32_t defaultCode;
};

// The car's horn add-on is on and its sound plays.
bool HornSounds(zrCar& car) {
    auto* horn = dynamic_cast<zrCarHorn*>(car.GetHornAddOn());
    return horn && horn->on && horn->GetSound() && horn->GetSound()->IsPlaying();
}

// A key the player presses in the drive demo and what the car, its camera or the music must show
// afterwards (waited for, within a few frames).
struct ControlPress {
    const char* what;
    SDL_Scancode key;
    enum Kind { kTap, kHold, kRelease } kind;
    std::function<bool(zrCar&, GameMLP&)> effect;
};

// A new player: the controls page lists every control the car and its driver read, each with a
// default key, and switches to manual gears; in the drive demo, started from the Missions page,
// each of those keys pressed through SDL does what it is for: the horn sounds while H is held, L
// switches the head lights, B held looks back, with the clutch (left Ctrl) held 2 and 0 take the
// second and the reverse gear, E and Q shift up and down, Page Down and Page Up step through the
// music's tracks.
TEST(ControlsProgramTest, EveryControlHasARowADefaultKeyAndItsEffectInTheGame) {
    const ListedControl controls[] = {
        {u"ForwardKey", u"Forward0", 200},     {u"ReverseKey", u"Reverse0", 208},
        {u"LeftKey", u"Left0", 203},           {u"RightKey", u"Right0", 205},
        {u"HandBrakeKey", u"HandBrake0", 57},  {u"BoostKey", u"Boost0", 42},
        {u"ChangeCameraKey", u"Camera0", 46},  {u"LookBackKey", u"LookBack0", 48},
        {u"RespawnKey", u"Respawn0", 19},      {u"HornKey", u"Horn0", 35},
        {u"ToggleLightsKey", u"Lights0", 38},  {u"PrevTrackKey", u"PrevTrack0", 201},
        {u"NextTrackKey", u"NextTrack0", 209}, {u"ShiftUpKey", u"ShiftUp0", 18},
        {u"ShiftDownKey", u"ShiftDown0", 16},  {u"Clutch", u"Clutch0", 29},
        {u"GearKeys[0]", u"Gear1_0", 2},       {u"GearKeys[1]", u"Gear2_0", 3},
        {u"GearKeys[2]", u"Gear3_0", 4},       {u"GearKeys[3]", u"Gear4_0", 5},
        {u"GearKeys[4]", u"Gear5_0", 6},       {u"GearKeys[5]", u"Gear6_0", 7},
        {u"GearKeys[6]", u"GearR_0", 11},
    };
    bool lightsBefore = true;
    int32_t trackBefore = -1;
    auto track = [] { return MusicPlayer::Instance().GetTrackIndex(); };
    const ControlPress presses[] = {
        {"H held sounds the horn", SDL_SCANCODE_H, ControlPress::kHold, [](zrCar& c, GameMLP&) { return HornSounds(c); }},
        {"H let go stops the horn", SDL_SCANCODE_H, ControlPress::kRelease,
         [](zrCar& c, GameMLP&) { return !HornSounds(c); }},
        {"L switches the head lights", SDL_SCANCODE_L, ControlPress::kTap,
         [&](zrCar& c, GameMLP&) { return (c.lightsOn != 0) != lightsBefore; }},
        {"L switches them back", SDL_SCANCODE_L, ControlPress::kTap,
         [&](zrCar& c, GameMLP&) { return (c.lightsOn != 0) == lightsBefore; }},
        {"B held looks back", SDL_SCANCODE_B, ControlPress::kHold,
         [](zrCar&, GameMLP& g) { return g.GetEntityCamera() && g.GetEntityCamera()->lookBack != 0; }},
        {"B let go looks ahead", SDL_SCANCODE_B, ControlPress::kRelease,
         [](zrCar&, GameMLP& g) { return g.GetEntityCamera() && g.GetEntityCamera()->lookBack == 0; }},
        {"the clutch held", SDL_SCANCODE_LCTRL, ControlPress::kHold, [](zrCar&, GameMLP&) { return true; }},
        {"2 takes the second gear", SDL_SCANCODE_2, ControlPress::kTap, [](zrCar& c, GameMLP&) { return c.gear == 2; }},
        {"4 takes the fourth gear", SDL_SCANCODE_4, ControlPress::kTap, [](zrCar& c, GameMLP&) { return c.gear == 4; }},
        {"0 takes the reverse gear", SDL_SCANCODE_0, ControlPress::kTap, [](zrCar& c, GameMLP&) { return c.gear == -1; }},
        {"the clutch let go", SDL_SCANCODE_LCTRL, ControlPress::kRelease, [](zrCar&, GameMLP&) { return true; }},
        {"E shifts up to neutral", SDL_SCANCODE_E, ControlPress::kTap, [](zrCar& c, GameMLP&) { return c.gear == 0; }},
        {"E shifts up to the first gear", SDL_SCANCODE_E, ControlPress::kTap,
         [](zrCar& c, GameMLP&) { return c.gear == 1; }},
        {"Q shifts down to neutral", SDL_SCANCODE_Q, ControlPress::kTap, [](zrCar& c, GameMLP&) { return c.gear == 0; }},
        {"Page Down plays the next track", SDL_SCANCODE_PAGEDOWN, ControlPress::kTap,
         [&](zrCar&, GameMLP&) { return track() == (trackBefore + 1) % 2; }},
        {"Page Up plays the previous track again", SDL_SCANCODE_PAGEUP, ControlPress::kTap,
         [&](zrCar&, GameMLP&) { return track() == trackBefore; }},
    };

    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [&program] {
        auto* car = dynamic_cast<zrCar*>(LocalVehicle(program.engine));
        std::string what = OpenPagesText();
        if (!car) return what + ", no car";
        zrCarSpecialImpl* special = car->GetHornAddOn();
        auto* horn = dynamic_cast<zrCarHorn*>(special);
        return what + ", special " + (special ? ToUtf8(special->GetTypeName()) : std::string("none")) + " on " +
               std::to_string(special ? special->on : -1) + " sound " +
               std::to_string(horn && horn->GetSound() ? horn->GetSound()->IsPlaying() : -1) + ", gear " +
               std::to_string(car->gear) + ", lights " + std::to_string(car->lightsOn) + ", track " +
               std::to_string(MusicPlayer::Instance().GetTrackIndex());
    };
    std::vector<std::string> rowsMissing;
    size_t playlist = 0;
    WaitForTheFirstPage(plan);
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Controls");
    plan.WaitFor("the controls page", 100, [] { return TopOpenPageIs(u"Controls.zrMenu"); });
    plan.Frames("the controls page drawn", 2);
    plan.Do("the controls' rows", [&] {
        for (const ListedControl& c : controls) {
            zrTextButton* button = FindOpenButton(c.button);
            zrKeyControl* control = FindKeyControl(c.binding);
            const std::string name = ToUtf8(WString(c.binding));
            if (!button || button->QueryText().empty())
                rowsMissing.push_back(name + ": no button showing its key");
            else if (!control || control->Code(0) != c.defaultCode)
                rowsMissing.push_back(name + ": bound to " + std::to_string(control ? control->Code(0) : -2) +
                                      ", not its default key " + std::to_string(c.defaultCode));
        }
    });
    plan.ClickOn(u"Gears: automatic");
    plan.WaitFor("manual gears chosen", 20, [] { return FindOpenButton(u"Gears: manual") != nullptr; });
    plan.ClickOn(u"Back");
    plan.WaitFor("the main page again", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    plan.ClickOn(u"Drive");
    plan.WaitFor("the drive demo running with the player's car", 3000,
                 [&program] { return Plays(program.engine, "DriveDemo") && Is<zrCar>(LocalVehicle(program.engine)); });
    plan.WaitFor("the music playing", 200, [] { return MusicPlayer::Instance().GetCurrentTrack() != nullptr; });
    plan.Do("the state before the keys", [&] {
        auto* car = dynamic_cast<zrCar*>(LocalVehicle(program.engine));
        lightsBefore = car && car->lightsOn != 0;
        trackBefore = track();
        playlist = MusicPlayer::Instance().GetPlaylist().size();
    });
    for (const ControlPress& p : presses) {
        if (p.kind == ControlPress::kTap) plan.Tap(p.key);
        if (p.kind == ControlPress::kHold) plan.Hold(p.key);
        if (p.kind == ControlPress::kRelease) plan.Release(p.key);
        plan.WaitFor(p.what, 10, [&program, &p] {
            auto* car = dynamic_cast<zrCar*>(LocalVehicle(program.engine));
            GameMLP* game = RunningGame(program.engine);
            return car && game && p.effect(*car, *game);
        });
    }
    const int code = program.Run([&](int) { return plan.Frame(); }, 8000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_FALSE(program.limitReached);
    EXPECT_TRUE(rowsMissing.empty()) << ::testing::PrintToString(rowsMissing);
    EXPECT_EQ(playlist, 2u) << "the demo music's two tracks";
}

// A mission cut short (half of the drive demo, as a failed copy leaves it), started by the console:
// the world loads, the mission's read stops, and the player is back on the page he typed on with a
// page on top that says which node the file ends in; no game runs behind it. OK (Escape) closes it.
TEST(MissionProblemProgramTest, ACutMissionStartedByTheConsoleSaysWhyAndReturnsToTheMenus) {
    ShippedProgram program;
    const std::string whole = program.dir.Read("Scripts/DriveDemo.zrScript");
    ASSERT_GT(whole.size(), 400u) << "the demo data is missing";
    program.dir.Write("Scripts/Half.zrScript", whole.substr(0, whole.size() / 2));
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::string shown;
    bool gameLeft = true;
    WaitForTheFirstPage(plan);
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the console open", 40, [&program] {
        zrGUIConsole* console = Console(program.engine);
        return console && console->GetConsoleFade() >= 1.0f;
    });
    plan.Type("CREATESPGAME Half");
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the mission's problem shown over the menus", 3000, [&] {
        if (!TopOpenPageIs(kMissionProblemPage)) return false;
        zrGameContext* root = CurrentGameRoot();
        gameLeft = root && root->GetGameProcess() != nullptr;
        return !gameLeft;
    });
    plan.Do("what the page says", [&] {
        for (const std::string& text : OpenButtonTexts()) shown += text + "\n";
    });
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the page the player typed on", 100, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    const int code = program.Run([&](int) { return plan.Frame(); }, 4000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    EXPECT_FALSE(gameLeft) << "no game runs behind the menus";
    EXPECT_NE(shown.find("Scripts\\Half.zrScript cannot be played: the file ends inside the node zr"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("cut short"), std::string::npos) << shown;
    EXPECT_NE(program.LogText().find("Failed loading Scripts\\Half.zrScript: the file ends inside"), std::string::npos);
}

class ServerEndProgramTest : public ::testing::TestWithParam<ServerEndCase> {};

// A player who joins a game server by the console (JOINMPGAME, the server's address in the
// player's Config.cfg) and whom the server refuses (the connection, or the join for a reason it
// names), leaves waiting, drops mid-race or stops answering mid-race (its process halted, the
// connection open) is back on the page he typed on, a page on top saying why in the words of that
// case alone; no game runs behind it, the connection is closed.
TEST_P(ServerEndProgramTest, ThePlayerSeesWhyAndIsBackOnTheMenus) {
    const ServerEndCase& c = GetParam();
    ShippedProgram program;
    TestGameServer server;
    server.admit = c.admit;
    server.refusal = c.refusal;
    server.sayReady = c.sayReady;
    program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + "\r\nVAR ConnectIP 127.0.0.1\r\nVAR ConnectPort " +
                                        std::to_string(server.socket.GetPort()) + "\r\nVAR LoadTimeout 2\r\n");
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::string shown;
    std::string expected;
    bool gameLeft = true;
    WaitForTheFirstPage(plan);
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the console open", 40, [&program] {
        zrGUIConsole* console = Console(program.engine);
        return console && console->GetConsoleFade() >= 1.0f;
    });
    plan.Type("JOINMPGAME Circuit");
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.Tap(SDL_SCANCODE_GRAVE);
    if (c.sayReady) {
        plan.WaitFor("the race running", 3000, [&program] { return RunningGame(program.engine) != nullptr; });
        plan.Do("the server ends the player's race", [&server, &c] {
            if (c.stops)
                server.stopped = true;
            else
                server.EndTheRace(c.goodbye);
        });
    }
    // A stopped server is given up after its silence limit of the game's clock (frames of 40 ms).
    const int frames = c.stops ? static_cast<int>(kServerSilenceLimit / 0.04f) + 200 : 3000;
    plan.WaitFor("why, shown over the menus", frames, [&] {
        if (!TopOpenPageIs(kMissionProblemPage)) return false;
        zrGameContext* root = CurrentGameRoot();
        gameLeft = root && root->GetGameProcess() != nullptr;
        return !gameLeft;
    });
    plan.Do("what the page says", [&] {
        for (const std::string& text : OpenButtonTexts()) shown += text + "\n";
        expected = ToUtf8(program.engine.GetLanguage().GetText(c.text));
        zrGameContext* root = CurrentGameRoot();
        EXPECT_TRUE(root && root->GetClientSocket() && !root->GetClientSocket()->IsConnected())
            << "the connection is closed";
    });
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the page the player typed on", 100, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    const int code = program.Run(
        [&](int) {
            server.Poll();
            return plan.Frame();
        },
        6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    EXPECT_FALSE(gameLeft) << "no game runs behind the menus";
    EXPECT_EQ(server.saidReady, c.sayReady);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected.find("Undefined key"), std::string::npos) << expected;
    EXPECT_NE(expected.find(c.says), std::string::npos) << expected;
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    EXPECT_NE(program.LogText().find(c.logLine), std::string::npos);
    EXPECT_EQ(program.LogText().find("the game starts without it"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ends, ServerEndProgramTest, ::testing::ValuesIn(kServerEndCases),
                         [](const ::testing::TestParamInfo<ServerEndCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zr::test
