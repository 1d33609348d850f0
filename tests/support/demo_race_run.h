// One run of the game program in this process on a demo race, for the program tests that see a
// race through (they link the program's libraries): the program's subsystems as its entry runs them
// (or the program itself), on a copy of the run data, headless, with the test's step run once per
// frame.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/game_program.h"
#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/base/threads.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/profile_menus.h"
#include "tests/gui/program/program_subsystems.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"

namespace zr::test {

// The test's configuration script in a screen size for a single-player race, with the test's own
// settings (script lines) after the options file's. Every frame sleeps 40 ms on the test's clock:
// the frame time.
inline std::string DemoRaceScript(const std::string& videoMode, const std::string& race,
                                  const std::string& settings = std::string()) {
    std::string start = kProgramStartScript;
    const std::string standard = "800x600";
    start.replace(start.find(standard), standard.size(), videoMode);
    return start + settings +
           "SLEEPTIME 0.04\r\n"
           "CREATEMENU Profile.zrMenu\r\n"
           "MENUENABLED 0\r\n"
           "CREATESPGAME " + race + "\r\n"
           "BLOCK\r\n"
           "TESTSTEP\r\n";
}

// One run of the program on a demo race (RaceDemo unless named): a copy of the run data as the
// working folder, the headless display, SDL's disk sound driver writing to output.raw there, no
// profile, and the test's configuration script for a screen of the size given.
struct DemoRaceRun {
    explicit DemoRaceRun(const char* videoMode = "800x600", const char* race = "RaceDemo") {
        CopyRunData(dir.Path());
        char cwd[4096];
        oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        EXPECT_EQ(chdir(dir.Path().c_str()), 0);
        env.Set("ZR_HEADLESS", "1");
        env.Set("SDL_AUDIODRIVER", "disk");
        env.Set("SDL_DISKAUDIOFILE", audioFile);
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        settings.configScript = u"Program.cfg";
        settings.windowed = true;
        dir.Write("Program.cfg", DemoRaceScript(videoMode, race));
    }
    ~DemoRaceRun() {
        if (!oldDir.empty()) {
            EXPECT_EQ(chdir(oldDir.c_str()), 0);
        }
    }

    // The program's subsystems in its order, the test's drawing and step first; returns
    // RunApplication's code.
    int Run(TestStepSubsystem& test) {
        int code = 0;
        {
            ProgramDrawingSubsystem drawing;
            ProgramGameSubsystems game(engine);
            std::vector<Subsystem*> subsystems = {&drawing, &test};
            for (Subsystem* s : game.List())
                subsystems.push_back(s);
            code = RunApplication(engine, settings, ProgramTestHooks(), subsystems);
        }
        Files().UnmountAll();
        return code;
    }

    // The program itself (app/game_program.h: all its subsystems and the hooks between its
    // layers, such as the race's end reaching the front end) with the test's step last, on the
    // test's devices; returns RunApplication's code. Only for tests that link the program.
    int RunGameProgram(TestStepSubsystem& test, const PlatformHooks& hooks = ProgramTestHooks()) {
        int code = 0;
        {
            GameProgram program(engine);
            std::vector<Subsystem*> subsystems = program.Subsystems();
            subsystems.push_back(&test);
            code = RunApplication(engine, settings, hooks, subsystems);
        }
        Files().UnmountAll();
        return code;
    }

    // The samples the sound output has written so far.
    size_t AudioSamples() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(audioFile, error);
        return error ? 0 : static_cast<size_t>(size / 4);
    }

    std::string LogText() const {
        std::string text;
        for (const std::string& line : log.Lines())
            text += line + "\n";
        return text;
    }

    TempDir dir;
    LogCapture log{1};
    std::string oldDir;
    const std::string audioFile = dir.Path() + "/output.raw";
    ScopedEnvironment env;
    ManualClock clock;
    zrEngine engine{clock};
    ApplicationSettings settings;
};

}  // namespace zr::test
