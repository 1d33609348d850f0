// The race's node classes in the program: their factories go to the node class registry's entries
// (zrCheckpoint, zrFinish, zrRushCreatePlayer, zrRushStart, zrRushEndGame).
#pragma once

#include "core/engine/subsystem.h"

namespace zr {

// Gives the race's entries their factories (once; later calls do nothing).
void SetUpRaceNodes();

// The program's subsystem, listed after the mission logic's.
class RaceNodesSubsystem : public Subsystem {
public:
    const char* Name() const override { return "race nodes"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { SetUpRaceNodes(); }
};

}  // namespace zr
