// The mission reader the program uses until the mission logic registers its own: a mission file
// that exists loads the default world ("Maps\World.ZRW") and makes no objects of its own, except
// that a game that draws gets the sky "Skies\Demo" when the data has it. It stands in for the
// mission's start and sky nodes, so that CREATESPGAME shows the demo track.
#pragma once

#include "game/mission_reader.h"

namespace zr {

MissionReader StandInMissionReader();

}  // namespace zr
