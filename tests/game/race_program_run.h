// The race programs of the game's program tests: the program run in this process as its entry runs
// it (RunApplication with the program's drawing set-up and subsystems, the headless display, the
// sound output the environment names), with a step of the test's run once per frame.
#pragma once

#include <vector>

#include "app/run_application.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "tests/gui/program/program_subsystems.h"

namespace zr::test {

// Runs the program with the test's drawing and step first; answers RunApplication's code.
inline int RunRaceProgram(zrEngine& engine, ApplicationSettings& settings, TestStepSubsystem& test) {
    ProgramDrawingSubsystem drawing;
    ProgramGameSubsystems game(engine);
    std::vector<Subsystem*> subsystems = {&drawing, &test};
    for (Subsystem* s : game.List())
        subsystems.push_back(s);
    return RunApplication(engine, settings, ProgramTestHooks(), subsystems);
}

}  // namespace zr::test
