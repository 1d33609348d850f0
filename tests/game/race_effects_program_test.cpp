// The demo race with the effects of its cars, in the program run in this process on the GL device
// (the headless display, SDL's disk sound driver): the human car in scripted hands (lights on, full
// throttle, the handbrake pulled through the first bend, then the race driver's way). Every frame
// each car the frames sees gives the shadow one record; the head and brake halos show, smoke and
// sparks live on the card, skid runs lie behind the rear wheels and a trail follows the car above
// 400 units a second; for a second the camera looks back at the head lights. Paused ("INTPause"
// 1), a frame with the shadow in the scene and one without differ only inside each car's box on
// the screen, never lighter. The same race in a program without devices, with the same seed and the
// same hands, takes the same ids and finishes in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "actors/drivers/human_driver.h"
#include "core/base/random.h"
#include "core/base/text_tree.h"
#include "core/math/camera/camera.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/profile_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/game/race_program_run.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/program_harness.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"
#include "vehicles/car/car.h"
#include "world/effects/car_shadow.h"
#include "world/effects/fast_particles.h"
#include "world/effects/particle_group.h"
#include "world/effects/rain.h"
#include "world/effects/skid_marks.h"
#include "world/effects/speed_trail.h"
#include "world/effects/world_effects.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

constexpr uint32_t kSeed = 4711;


// What a race gave: the racers' ids and crossing times in standings order, the ids the race's
// entities had (below the effects' own range) and the next free id once every car was in.
struct RaceOutcome {
    std::vector<int32_t> cars;
    std::vector<std::vector<float>> crossings;
    std::map<uint32_t, WString> entities;
    uint32_t nextId = 0;
    bool finished = false;
    // Every car's place at each race time a frame saw (cars in id order): where two races part.
    std::map<float, std::vector<Vector3>> places;
};

void Trace(GameMLP* game, float raceTime, RaceOutcome* out) {
    if (out->places.count(raceTime)) return;
    std::vector<Vector3>& at = out->places[raceTime];
    std::map<uint32_t, Vector3> cars;
    for (const auto& kv : game->GetRegistry()->Entities())
        if (auto* car = dynamic_cast<zrCar*>(kv.second)) cars[kv.first] = car->GetPosition();
    for (const auto& kv : cars)
        at.push_back(kv.second);
}

// The first race time both races saw at which some car stands elsewhere (-1: none); seen counts the
// times both saw.
float FirstParting(const RaceOutcome& a, const RaceOutcome& b, int32_t* seen) {
    *seen = 0;
    for (const auto& [time, places] : a.places) {
        auto it = b.places.find(time);
        if (it == b.places.end()) continue;
        ++*seen;
        if (it->second.size() != places.size()) return time;
        for (size_t i = 0; i < places.size(); ++i)
            if (!(places[i] == it->second[i])) return time;
    }
    return -1.0f;
}

void Collect(GameMLP* game, zrFinish* finish, RaceOutcome* out) {
    for (const StandingsEntry& e : finish->Standings().Entries()) {
        out->cars.push_back(e.vehicleId);
        out->crossings.push_back(e.crossings);
    }
    for (const auto& kv : game->GetRegistry()->Entities())
        if (kv.first >= kMissionFirstId && kv.first < kEffectsFirstId) out->entities[kv.first] = kv.second->GetTypeName();
    out->nextId = game->GetRegistry()->GetNextId();
    out->finished = true;
}

template <class T>
std::vector<T*> AllOf(GameMLP* game) {
    std::vector<T*> list;
    for (auto& kv : game->GetRegistry()->Entities())
        if (auto* t = dynamic_cast<T*>(kv.second)) list.push_back(t);
    return list;
}

// The rectangle a car's shadow box covers on the screen (the ground under the car up to its roof),
// a few pixels wider each way.
RectF CarBoxOnScreen(const zrCar& car, const zrCamera& camera, float scaleX, float scaleY) {
    const CarDescription* d = car.GetDescription();
    const Vector3 half = d->boundsHalfExtents;
    Matrix4 body;
    body.SetRotation(car.GetRotation());
    body.SetTranslation(car.GetPosition());
    RectF r{1e9f, 1e9f, -1e9f, -1e9f};
    for (float x : {-half.x, half.x})
        for (float y : {-3.0f * half.y, 3.0f * half.y})
            for (float z : {-half.z, half.z}) {
                const Vector2 s = camera.ProjectToScreen(Vector3::TransformPoint(Vector3(x, y, z), body));
                r.left = std::min(r.left, s.x * scaleX);
                r.right = std::max(r.right, s.x * scaleX);
                r.top = std::min(r.top, s.y * scaleY);
                r.bottom = std::max(r.bottom, s.y * scaleY);
            }
    r.left -= 6.0f, r.top -= 6.0f, r.right += 6.0f, r.bottom += 6.0f;
    return r;
}

const char kScript[] =
    "APPNAME zrEngine Application\r\n"
    "VAR VideoMode 400x300@32\r\n"
    "FILE Config.cfg\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "SLEEPTIME 0.04\r\n"
    "CREATEMENU Profile.zrMenu\r\n"
    "MENUENABLED 0\r\n"
    "CREATESPGAME RaceDemo\r\n"
    "BLOCK\r\n"
    "TESTSTEP\r\n";

// One run of the program on the GL device in this process: a copy of the run data as the working
// folder, the headless display, SDL's disk sound driver, no profile, the mission started by the
// test's configuration script, and the simulation's random numbers seeded.
struct GlRaceRun {
    GlRaceRun(const char* mission, uint32_t seed) {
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
        SeedRandom15(seed);
        engine = std::make_unique<zrEngine>(clock);
        settings.configScript = u"Program.cfg";
        settings.windowed = true;
        std::string script = kScript;
        script.replace(script.find("RaceDemo"), 8, mission);
        dir.Write("Program.cfg", script);
    }
    ~GlRaceRun() { ConfigStore().Remove(u"INTPause"); }

    // RunRaceProgram's code; the working folder is the test's again afterwards.
    int Run(TestStepSubsystem& test) {
        const int code = RunRaceProgram(*engine, settings, test);
        ConfigStore().Remove(u"INTPause");
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        return code;
    }

    TempDir dir;
    LogCapture log{1};
    std::string oldDir;
    ScopedEnvironment env;
    ManualClock clock;
    std::unique_ptr<zrEngine> engine;
    ApplicationSettings settings;
};

// The race on the GL device and without devices. Strict: the paused frames must show the shadow
// darkening the road, and every car's place at each race time both saw and the crossing times must
// match bit for bit; otherwise every other check holds.
void RunTheDemoRace(bool strict) {
    RaceOutcome drawn;
    // What the frames saw.
    int32_t framesSeen = 0, recordsChecked = 0, tooManyRecords = 0, tooFewRecords = 0;
    bool headHalos = false, brakeHalos = false, smoke = false, sparks = false, skidBehind = false, trail = false,
         fastEnough = false;
    int32_t pausedAt = 0, shotWith = 0, shotWithout = 0, shotWithAgain = 0;
    std::vector<RectF> boxes;
    {
        GlRaceRun run("RaceDemo", kSeed);
        TempDir& dir = run.dir;
        zrEngine& engine = *run.engine;
        ScriptedHands* hands = nullptr;
        FollowCamera* camera = nullptr;
        uint32_t shadowId = 0;
        int shots = 0;

        auto step = [&](int frame) -> bool {
            GameMLP* game = GameMLP::Current();
            zrGameContext* root = CurrentGameRoot();
            if (!game || !root || !game->GetRegistry()) return true;
            std::vector<zrFinish*> finishes = AllOf<zrFinish>(game);
            std::vector<zrRushStart*> starts = AllOf<zrRushStart>(game);
            auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
            if (finishes.empty() || starts.empty() || !car) return true;
            if (!hands)
                hands = ScriptedHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race),
                                                starts[0]);
            WorldEffects* effects = FindWorldEffects(game);
            if (!effects) return false;
            zrFinish* finish = finishes[0];
            const RaceStandings& standings = finish->Standings();
            if (standings.finishedCount == static_cast<int32_t>(standings.Entries().size())) {
                if (!drawn.finished) Collect(game, finish, &drawn);
                return false;
            }
            if (starts[0]->Countdown() > 0.0f) return true;
            if (pausedAt <= 0) Trace(game, standings.raceTime, &drawn);

            // The paused frames, once the camera has come to rest on the paused car (it eases on in
            // a paused game): twice with the shadow, then without it.
            if (pausedAt != 0) {
                constexpr int kSettle = 150;
                const int since = frame - pausedAt;
                zrCarShadow* shadow = effects->GetCarShadow();
                if (since == kSettle) {
                    boxes.clear();
                    zrCamera* camera = game->GetCamera();
                    for (zrCar* c : AllOf<zrCar>(game))
                        if (c->visibleToMainCamera && camera) boxes.push_back(CarBoxOnScreen(*c, *camera, 1.0f, 1.0f));
                    engine.QueueConsoleLine(u"SCREENSHOT");
                    shotWith = ++shots;
                } else if (since == kSettle + 3) {
                    engine.QueueConsoleLine(u"SCREENSHOT");
                    shotWithAgain = ++shots;
                } else if (since == kSettle + 4) {
                    if (shadow && shadow->GetOwner()) {
                        shadowId = static_cast<uint32_t>(shadow->GetId());
                        shadow->GetOwner()->RemoveFromScene(shadow);
                    }
                } else if (since == kSettle + 6) {
                    engine.QueueConsoleLine(u"SCREENSHOT");
                    shotWithout = ++shots;
                } else if (since == kSettle + 7) {
                    // Back under its own id (the race goes on drawing the same ids); its cars hand
                    // it their records again from the next step on.
                    if (shadow && !shadow->GetOwner()) game->GetRegistry()->AddToScene(shadow, shadowId);
                    ConfigStore().Remove(u"INTPause");
                    pausedAt = -1;
                }
                return true;
            }

            ++framesSeen;
            // For a second on the first straight the camera looks back at the car's head lights
            // (the driver's keys would set it back at every input step: it lets go of the camera
            // meanwhile).
            if (auto* human = dynamic_cast<zrHumanDriver*>(hands->OwnDriver())) {
                const bool back = standings.raceTime > 2.0f && standings.raceTime < 3.0f;
                if (back && human->followCamera) {
                    camera = human->followCamera;
                    human->followCamera = nullptr;
                    camera->SetLookBack(true);
                } else if (!back && camera) {
                    camera->SetLookBack(false);
                    human->followCamera = camera;
                    camera = nullptr;
                }
            }
            // Every car's shadow at most once, and every car the main camera sees.
            int32_t cars = 0, seen = 0;
            for (zrCar* c : AllOf<zrCar>(game)) {
                ++cars;
                if (c->visibleToMainCamera) ++seen;
            }
            if (zrCarShadow* shadow = effects->GetCarShadow(); shadow && shadow->drawnPasses > 0) {
                ++recordsChecked;
                if (shadow->lastDrawnRecords > cars) ++tooManyRecords;
                if (shadow->lastDrawnRecords < seen) ++tooFewRecords;
            }
            auto drawnIn = [&](int32_t group) {
                zrParticleGroupImpl* g = effects->GetHaloGroup(group);
                if (!g) return false;
                return std::any_of(g->Active().begin(), g->Active().end(),
                                   [](const ParticleEffect* e) { return (e->flags & kEffectDrawn) != 0; });
            };
            headHalos = headHalos || drawnIn(kHalo1);
            brakeHalos = brakeHalos || drawnIn(kHalo2);
            smoke = smoke || (effects->GetSmoke() && effects->GetSmoke()->LiveCount() > 0);
            sparks = sparks || (effects->GetSparks() && effects->GetSparks()->LiveCount() > 0);
            for (zrSkidMarks* marks : AllOf<zrSkidMarks>(game)) {
                if (marks->Runs().empty()) continue;
                for (int32_t w : {2, 3})
                    if ((marks->LastPoint() - car->GetWheel(w).sphere->GetPosition()).Length() < 12.0f) skidBehind = true;
            }
            // Trails go with every car the main camera sees above 400 units a second.
            for (zrCar* c : AllOf<zrCar>(game)) {
                const float speed = c->GetBody().GetLinearVelocity().Length();
                if (speed > 420.0f && c->visibleToMainCamera && !c->GetTrails().empty()) {
                    fastEnough = true;
                    for (CarSpeedTrail* t : c->GetTrails())
                        if (auto* instance = dynamic_cast<zrSpeedTrail*>(t); instance && !instance->Runs().empty())
                            trail = true;
                }
            }
            if (pausedAt == 0 && standings.raceTime > 4.0f && car->visibleToMainCamera) {
                ConfigStore().Set(u"INTPause", u"1");
                pausedAt = frame;
            }
            return true;
        };

        StepWithoutTraffic test(step, 30000);
        const int code = run.Run(test);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(test.LimitReached()) << "the race did not finish";
        KeepShots(dir, ZR_SHOTS_DIR, {{shotWith, "WithShadow"}, {shotWithout, "WithoutShadow"}});

        EXPECT_GT(framesSeen, 100);
        EXPECT_GT(recordsChecked, 100);
        EXPECT_EQ(tooManyRecords, 0) << "one shadow record per car and frame";
        EXPECT_EQ(tooFewRecords, 0) << "every car the frame sees has its shadow";
        EXPECT_TRUE(headHalos) << "head lights";
        EXPECT_TRUE(brakeHalos) << "brake and rear lights";
        EXPECT_TRUE(smoke) << "tyre smoke";
        EXPECT_TRUE(sparks) << "sparks";
        EXPECT_TRUE(skidBehind) << "skid marks behind the rear wheels";
        EXPECT_TRUE(fastEnough) << "the car went above 400 units a second";
        EXPECT_TRUE(trail) << "a speed trail above 400 units a second";

        // The paused frames: the shadow changes only what lies inside the cars' boxes, darker.
        ASSERT_GT(shotWithout, 0) << "the paused frames were not taken";
        Shot with, without, again;
        ASSERT_TRUE(with.Parse(dir.Read(ShotFileName(shotWith))));
        ASSERT_TRUE(without.Parse(dir.Read(ShotFileName(shotWithout))));
        ASSERT_TRUE(again.Parse(dir.Read(ShotFileName(shotWithAgain))));
        ASSERT_FALSE(boxes.empty()) << "a car on the screen";
        if (strict) {
            EXPECT_EQ(with.CountChanged(again, 0, 0, with.width, with.height), 0) << "the paused frames stand still";
        }
        int32_t outside = 0, darker = 0, lighter = 0;
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x) {
                const uint32_t a = with.At(x, y), b = without.At(x, y);
                if (a == b) continue;
                const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const RectF& r) {
                    return static_cast<float>(x) >= r.left && static_cast<float>(x) <= r.right &&
                           static_cast<float>(y) >= r.top && static_cast<float>(y) <= r.bottom;
                });
                if (!inside) {
                    ++outside;
                    continue;
                }
                const int da = Red(a) + Green(a) + Blue(a), db = Red(b) + Green(b) + Blue(b);
                if (da < db) ++darker;
                if (da > db) ++lighter;
            }
        // Strict: nothing but the shadow changes the paused frames.
        if (strict) {
            EXPECT_EQ(outside, 0) << "pixels outside every car's box changed with the shadow";
            EXPECT_GT(darker, 100) << "the shadow darkens the road under the cars";
            EXPECT_EQ(lighter, 0);
        }
    }
    ASSERT_TRUE(drawn.finished);

    // The same race without devices: the same ids, the same crossings, bit for bit.
    RaceOutcome plain;
    {
        TempDir dir;
        CopyRunData(dir.Path());
        SeedRandom15(kSeed);
        RaceProgram program(dir.Path());
        SetTrafficVisibility(&NoTrafficVisibility());
        program.Run("CREATESPGAME RaceDemo");
        ASSERT_NE(program.Game(), nullptr);
        ScriptedHands* hands = nullptr;
        for (int frame = 0; frame < 400 * 50 && !plain.finished; ++frame) {
            program.Frame();
            GameMLP* game = program.Game();
            zrFinish* finish = program.First<zrFinish>();
            zrRushStart* start = program.First<zrRushStart>();
            zrCar* car = program.Car(program.Root()->localPlayerCarId);
            if (!game || !finish || !start || !car) continue;
            if (!hands)
                hands = ScriptedHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race), start);
            const RaceStandings& standings = finish->Standings();
            if (start->Countdown() <= 0.0f) Trace(game, standings.raceTime, &plain);
            if (standings.finishedCount == static_cast<int32_t>(standings.Entries().size())) Collect(game, finish, &plain);
        }
    }
    ASSERT_TRUE(plain.finished);
    EXPECT_EQ(plain.cars, drawn.cars);
    EXPECT_EQ(plain.nextId, drawn.nextId) << "the race drew as many ids";
    for (const auto& [id, type] : plain.entities) {
        auto it = drawn.entities.find(id);
        ASSERT_NE(it, drawn.entities.end()) << "id " << id << " (" << ToUtf8(type) << ") is missing with video";
        EXPECT_EQ(it->second, type) << "id " << id;
    }
    ASSERT_EQ(plain.crossings.size(), drawn.crossings.size());
    if (!strict) return;
    int32_t seen = 0;
    const float parting = FirstParting(plain, drawn, &seen);
    EXPECT_GT(seen, 100) << "the races saw too few of the same race times";
    EXPECT_EQ(parting, -1.0f) << "the cars part at race time " << parting;
    for (size_t i = 0; i < plain.crossings.size(); ++i)
        EXPECT_EQ(plain.crossings[i], drawn.crossings[i]) << "car " << plain.cars[i];
}

TEST(RaceEffectsProgramTest, TheDemoRaceShowsItsCarsEffectsAndTakesTheSameIdsAsWithoutVideo) { RunTheDemoRace(false); }

TEST(RaceEffectsProgramTest, ThePausedShadowDarkensTheRoadAndTheRaceCrossesAsWithoutVideo) {
    RunTheDemoRace(true);
}


// The Circuit rains: on the GL device, two seconds into the race, the paused frame with the rain and
// the same frame without its entity differ over a wide part of the screen; drops and splashes were
// drawn. The frame is kept for review as CircuitRain.
TEST(RaceEffectsProgramTest, TheCircuitRainsAndItsDropsSplash) {
    GlRaceRun run("Circuit", kSeed);
    TempDir& dir = run.dir;
    zrEngine& engine = *run.engine;
    int32_t pausedAt = 0, shots = 0, shotRain = 0, shotDry = 0, drops = 0, splashes = 0, weathers = 0;
    uint32_t rainId = 0;
    zrWeather* rain = nullptr;
    auto step = [&](int frame) -> bool {
        GameMLP* game = GameMLP::Current();
        if (!game || !game->GetRegistry()) return true;
        std::vector<zrRushStart*> starts = AllOf<zrRushStart>(game);
        std::vector<zrFinish*> finishes = AllOf<zrFinish>(game);
        if (starts.empty() || finishes.empty() || starts[0]->Countdown() > 0.0f) return true;
        if (pausedAt == 0) {
            if (finishes[0]->Standings().raceTime < 2.0f) return true;
            std::vector<zrWeather*> all = AllOf<zrWeather>(game);
            weathers = static_cast<int32_t>(all.size());
            if (all.empty()) return false;
            rain = all[0];
            ConfigStore().Set(u"INTPause", u"1");
            pausedAt = frame;
            return true;
        }
        // Once the camera has come to rest on the paused car.
        constexpr int kSettle = 150;
        const int since = frame - pausedAt;
        if (since == kSettle) {
            drops = rain->DropsDrawn();
            splashes = rain->SplashesDrawn();
            engine.QueueConsoleLine(u"SCREENSHOT");
            shotRain = ++shots;
        } else if (since == kSettle + 1) {
            rainId = static_cast<uint32_t>(rain->GetId());
            rain->GetOwner()->RemoveFromScene(rain);
        } else if (since == kSettle + 3) {
            engine.QueueConsoleLine(u"SCREENSHOT");
            shotDry = ++shots;
        } else if (since == kSettle + 4) {
            game->GetRegistry()->AddToScene(rain, rainId);
            ConfigStore().Remove(u"INTPause");
        } else if (since > kSettle + 6) {
            return false;
        }
        return true;
    };
    StepWithoutTraffic test(step, 20000);
    const int code = run.Run(test);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(weathers, 1) << "the Circuit's sky node makes its rain";
    ASSERT_GT(shotDry, 0) << "the paused frames were not taken";
    KeepShots(dir, ZR_SHOTS_DIR, {{shotRain, "CircuitRain"}});
    EXPECT_GT(drops, 1000) << "drops drawn";
    EXPECT_GT(splashes, 100) << "splashes drawn";
    Shot wet, dry;
    ASSERT_TRUE(wet.Parse(dir.Read(ShotFileName(shotRain))));
    ASSERT_TRUE(dry.Parse(dir.Read(ShotFileName(shotDry))));
    EXPECT_GT(wet.CountChanged(dry, 0, 0, wet.width, wet.height), wet.width * wet.height / 20)
        << "the rain shows over a twentieth of the screen";
}

}  // namespace
}  // namespace zr::test
