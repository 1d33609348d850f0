// How much of the processor the game takes while it waits on its first page, with its frame rate
// cap and without.
//
//   xvfb-run -a idle_cpu [--seconds N] [--program PATH] [--data FOLDER]
//
// The game runs on the display named by DISPLAY (a shown window, not the headless driver), on a
// fresh copy of the demo data, showing the profile page and doing nothing else. After the page is
// up (a marker line) the bench measures the program's processor time (user and system, all its
// threads) over N seconds of wall time. Three runs:
// "FrameRateCap" unset (the display's refresh rate, 60 where unknown), as the game runs: the page
// at rest is not drawn again; "DrawUnchangedFrames 1": the same cap, every frame drawn; and both
// "FrameRateCap 0" (none) and "DrawUnchangedFrames 1".
// Goal: the capped run under 0.3 of a core at 60 pictures a second on the software renderer.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// User plus system time of the process in seconds.
double ProcessorSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name: state is 3, utime 14, stime 15 (counting from 1 at the pid).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Cores used on average.
double Measure(const std::string& program, const std::string& data, const std::string& capLine, double seconds) {
    zr::test::TempDir dir;
    std::error_code ec;
    fs::copy(data, dir.Path(), fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "idle_cpu: cannot copy %s: %s\n", data.c_str(), ec.message().c_str());
        std::exit(1);
    }
    dir.Write("Idle.cfg", "APPNAME zrEngine Application\r\nVAR VideoMode 800x600@32\r\nVAR InputDevice Keyboard\r\n"
                          "FILE Misc\\DefaultInput.cfg\r\nFILE Config.cfg\r\n" +
                              capLine + "LANGUAGE English\r\nBLOCK\r\nCREATEMENU Profile.zrMenu\r\nMENUENABLED 1\r\n"
                                        "WAIT 2\r\nVER\r\nWAIT 100000\r\n");
    zr::test::ChildProcess game(program, {"Idle.cfg"}, dir.Path(), {"SDL_AUDIODRIVER=dummy"});
    if (!game.WaitForOutput("zrEngine [Build", zr::test::kEventTimeout)) {
        std::fprintf(stderr, "idle_cpu: the game did not show its page:\n%s\n", game.Output().c_str());
        std::exit(1);
    }
    const double before = ProcessorSeconds(game.Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = ProcessorSeconds(game.Pid()) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    game.Signal(SIGTERM);
    game.Wait(zr::test::kEventTimeout);
    return used / wall;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    std::string program = ZRGAME_PATH, data = ZR_RUNDATA;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
        if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "idle_cpu: needs a display (run it under xvfb-run -a)\n");
        return 1;
    }
    const double capped = Measure(program, data, "", seconds);
    const double everyFrame = Measure(program, data, "VAR DrawUnchangedFrames 1\r\n", seconds);
    const double uncapped = Measure(program, data, "VAR FrameRateCap 0\r\nVAR DrawUnchangedFrames 1\r\n", seconds);
    std::printf("idle profile page, %.0f s each, on DISPLAY %s\n", seconds, std::getenv("DISPLAY"));
    std::printf("  capped (display refresh, 60 where unknown): %.2f cores  (goal: under 0.30)\n", capped);
    std::printf("  capped, every frame drawn:                  %.2f cores\n", everyFrame);
    std::printf("  uncapped, every frame drawn:                %.2f cores\n", uncapped);
    std::printf("  ratio: %.2f of the capped processor time with every frame drawn, %.2f of the uncapped\n",
                everyFrame > 0.0 ? capped / everyFrame : 0.0, uncapped > 0.0 ? capped / uncapped : 0.0);
    return capped < 0.3 ? 0 : 2;
}
