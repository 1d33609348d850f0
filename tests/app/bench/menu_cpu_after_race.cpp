// How much of the processor the idle main page takes before any race and after a race left, in one
// run of the program.
//
//   xvfb-run -a menu_cpu_after_race [--seconds N] [--data FOLDER]
//
// The program runs in this process as it ships (its start-up script on a fresh copy of the demo data,
// the system's clock, its window on the display named by DISPLAY, SDL's dummy sound driver); a
// player's hands go into SDL's event queue. A new profile, then the main page at rest for N seconds
// (default 20); then the career's Sprint, driven a few seconds and left by Escape, Leave race and
// Escape, and the main page at rest again for N seconds. Each figure is the program's processor time
// (every thread, user and system) over the wall time of its N seconds, in cores.
// Goal: the page after the race within 1.2 times the page before it (the left race's last picture
// was drawn under the page every frame: seven times the page alone).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mission/race/rush_nodes.h"
#include "tests/app/shipped_program.h"
#include "tests/gui/program/player_plan.h"
#include "tests/support/game_lookups.h"

namespace zr::test {
namespace {

double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Steps of the plan that keep the page at rest for the seconds and measure the cores it took.
void MeasureRest(PlayerPlan& plan, const std::string& what, double seconds, double* cores) {
    struct Start {
        double processor = 0.0, wall = 0.0;
    };
    auto start = std::make_shared<Start>();
    plan.Add(what, 1 << 30, [start, seconds, cores](int frame) {
        const double now = WallSeconds();
        if (frame == 0) {
            *start = Start{ProcessorSeconds(), now};
            return false;
        }
        if (now - start->wall < seconds) return false;
        *cores = (ProcessorSeconds() - start->processor) / (now - start->wall);
        return true;
    });
}

int Run(double seconds) {
    ShippedProgram program(true);
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    double before = -1.0, after = -1.0;
    // Frames are counted at the display's rate (60 a second where unknown).
    constexpr int kSecond = 60;
    plan.WaitFor("the profile page", 60 * kSecond, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 10 * kSecond, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.MovePointer("the pointer beside the page", 620, 520);
    plan.Frames("the main page settles", 2 * kSecond);
    MeasureRest(plan, "the main page before any race", seconds, &before);
    plan.ClickOn(u"Career");
    plan.WaitFor("the race page", 10 * kSecond, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.Click("the Sprint", 100, 135);
    plan.Click("Start", 90, 485);
    plan.WaitFor("the countdown", 300 * kSecond, [] {
        zrRushStart* start = FirstInGame<zrRushStart>();
        return LocalCar() && start && start->Countdown() <= 0.0f;
    });
    plan.HoldPointer(true);
    plan.Hold(SDL_SCANCODE_UP);
    plan.Frames("the race driven", 5 * kSecond);
    plan.Release(SDL_SCANCODE_UP);
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the in-game menu", 10 * kSecond, [] { return FindOpenButton(u"Leave race") != nullptr; });
    plan.ClickBesideText(u"Leave race");
    plan.WaitFor("back on the race page", 10 * kSecond, [] { return TopOpenPageIs(u"Race.zrMenu"); });
    plan.HoldPointer(false);
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the main page after the race", 10 * kSecond, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.MovePointer("the pointer beside the page again", 620, 520);
    plan.Frames("the main page settles again", 2 * kSecond);
    MeasureRest(plan, "the main page after the race left", seconds, &after);

    const int code = program.Run([&](int) { return plan.Frame(); }, 1 << 30);
    if (code != 0 || !plan.Done()) {
        std::fprintf(stderr, "menu_cpu_after_race: the program ended with %d; the player got stuck at: %s\n%s\n",
                     code, plan.failed.c_str(), program.LogText().c_str());
        return 1;
    }
    std::printf("idle main page, %.0f s each, on DISPLAY %s\n", seconds, std::getenv("DISPLAY"));
    std::printf("  before any race:        %.3f cores\n", before);
    std::printf("  after a race left:      %.3f cores\n", after);
    const double ratio = before > 0.0 ? after / before : 0.0;
    std::printf("  ratio: %.2f  (goal: at most 1.20)\n", ratio);
    return ratio <= 1.2 ? 0 : 2;
}

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    double seconds = 20.0;
    std::string data = ZR_RUNDATA;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "menu_cpu_after_race: needs a display (run it under xvfb-run -a)\n");
        return 1;
    }
    setenv("ZR_TEST_DATA", data.c_str(), 1);
    return zr::test::Run(seconds);
}
