// The game as a player starts it, in this process: the program's own subsystems and platform hooks
// (app/game_program.h, its real SDL input device among them) run the shipped start-up script
// of a fresh copy of the demo data, on the headless display and SDL's dummy sound driver, with
// frames of 40 ms on a manual clock. The test's step runs once a frame in place of the script's
// closing BLOCK; a PlayerPlan then plays the player's hands through SDL's event queue.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/subsystem.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/profile_menus.h"
#include "tests/gui/program/program_harness.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"

namespace zr::test {

class ShippedProgram {
public:
    // realTime (a benchmark's run): the system's clock, the frames the program paces itself, and its
    // window on the display DISPLAY names, instead of frames of 40 ms on a manual clock, headless.
    explicit ShippedProgram(bool realTime = false)
        : engine(realTime ? SystemClock() : static_cast<Clock&>(clock)), realTime_(realTime) {
        CopyRunData(dir.Path());
        if (dir.Read("Autoexec.cfg").empty()) ADD_FAILURE() << "the demo data is missing (ZR_TEST_DATA)";
        char cwd[4096];
        oldDir_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        EXPECT_EQ(chdir(dir.Path().c_str()), 0);
        env.Set("ZR_HEADLESS", realTime ? "0" : "1");
        env.Set("SDL_AUDIODRIVER", "dummy");
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
    }
    ~ShippedProgram() {
        DestroyCurrentCareer();
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }
    ShippedProgram(const ShippedProgram&) = delete;
    ShippedProgram& operator=(const ShippedProgram&) = delete;

    // The shipped start-up script up to its closing BLOCK, then frames of 40 ms (unless in real time)
    // and the test's step.
    std::string StartUpScript() {
        std::string script = dir.Read("Autoexec.cfg");
        const size_t block = script.rfind("BLOCK");
        EXPECT_NE(block, std::string::npos);
        return script.substr(0, block) + (realTime_ ? "" : "SLEEPTIME 0.04\r\n") + "TESTSTEP\r\n";
    }

    // Runs the program; step(frame) runs each frame until it returns false, then the program
    // exits. Past the frame limit it exits too (limitReached). Returns RunApplication's code.
    int Run(const std::function<bool(int frame)>& step, int frameLimit) {
        dir.Write("Program.cfg", StartUpScript());
        settings.configScript = u"Program.cfg";
        settings.windowed = !fullScreen;
        StepSubsystem test(step, frameLimit);
        GameProgram program(engine);
        std::vector<Subsystem*> subsystems = program.Subsystems();
        subsystems.push_back(&test);
        const int code = RunApplication(engine, settings, GameProgram::Hooks(), subsystems);
        limitReached = test.limitReached;
        return code;
    }

    std::string LogText() const { return log.Text(); }

    TempDir dir;
    LogCapture log{1};
    ScopedEnvironment env;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    // The game in full screen, as a player's desktop shows it, instead of in a window.
    bool fullScreen = false;
    bool limitReached = false;

private:
    // The test's part of the program: one step a frame, and a limit of frames.
    class StepSubsystem : public Subsystem {
    public:
        StepSubsystem(std::function<bool(int frame)> step, int frameLimit)
            : steps_(std::move(step), frameLimit) {}
        const char* Name() const override { return "program test"; }
        void RegisterFactories(zrEngine& engine) override { steps_.Register(engine); }
        void ReleaseDevices(zrEngine& engine) override {
            steps_.Release(engine);
            limitReached = steps_.limitReached;
        }
        bool limitReached = false;

    private:
        ScriptedSteps steps_;
    };

    std::string oldDir_;
    bool realTime_ = false;
};

}  // namespace zr::test
