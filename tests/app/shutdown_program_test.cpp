// The program's shut-down: every worker thread the program started has ended when its run returns,
// before the process's exit handlers run (a worker joined later, by a static's destructor, outlives
// the TLS library its HTTP client uses). The program runs its own start-up script on a copy of the
// demo data, whose online service settings give the racing lobby's connection its worker, on the
// headless display; the player closes the window.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/run_application.h"
#include "core/base/threads.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/subsystem.h"
#include "gui/menu/game_menu.h"
#include "tests/gui/program/program_subsystems.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"

namespace zr::test {
namespace {

// The names of this process's threads that the program named as its own workers ("zr...").
std::vector<std::string> ProgramWorkers() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("zr", 0) == 0) names.push_back(name);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& n : names)
        all += (all.empty() ? "" : ", ") + n;
    return all;
}

TEST(ShutDownProgramTest, ClosingTheWindowEndsEveryWorkerThreadBeforeTheRunReturns) {
    ASSERT_EQ(Joined(ProgramWorkers()), "") << "workers of an earlier test are still running";
    TempDir dir;
    CopyRunData(dir.Path());
    // The program runs in the data's folder; the test's own comes back at the end, however it ends.
    struct WorkingFolder {
        std::string old;
        WorkingFolder() {
            char cwd[4096];
            old = getcwd(cwd, sizeof cwd) ? cwd : ".";
        }
        ~WorkingFolder() { EXPECT_EQ(chdir(old.c_str()), 0); }
    } workingFolder;
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    ScopedEnvironment env;
    env.Set("ZR_HEADLESS", "1");
    env.Set("SDL_AUDIODRIVER", "disk");
    env.Set("SDL_DISKAUDIOFILE", dir.Path() + "/output.raw");
    // The shipped start-up script, with the test's steps in place of its closing BLOCK.
    std::string script = dir.Read("Autoexec.cfg");
    const size_t block = script.rfind("BLOCK");
    ASSERT_NE(block, std::string::npos);
    dir.Write("Program.cfg", script.substr(0, block) + "SLEEPTIME 0.04\r\nTESTSTEP\r\n");

    std::vector<std::string> duringRun;
    bool closed = false;
    {
        ManualClock clock;
        zrEngine engine(clock);
        ApplicationSettings settings;
        settings.configScript = u"Program.cfg";
        settings.windowed = true;
        TestStepSubsystem test(
            [&](int) {
                // Once the first page is up and the lobby's connection has its worker, the player
                // closes the window.
                duringRun = ProgramWorkers();
                const bool lobbyWorker =
                    std::find(duringRun.begin(), duringRun.end(), std::string("zrQLS")) != duringRun.end();
                if (!closed && GetCurrentMenu() && lobbyWorker) {
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    EXPECT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
                    closed = true;
                }
                return true;
            },
            2000);
        GameProgram program(engine);
        std::vector<Subsystem*> subsystems = program.Subsystems();
        subsystems.push_back(&test);
        EXPECT_EQ(RunApplication(engine, settings, GameProgram::Hooks(), subsystems), 0);
        EXPECT_FALSE(test.LimitReached()) << "the window was never closed; the program's workers: "
                                          << Joined(duringRun);
        EXPECT_TRUE(closed) << "the lobby's connection never had its worker";
        // The run has returned; the program object and the process's exit are still to come.
        EXPECT_EQ(Joined(ProgramWorkers()), "") << "still running after the run";
    }
}

}  // namespace
}  // namespace zr::test
