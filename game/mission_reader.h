// The hook through which a game reads its mission file. The mission logic registers one reader
// with zrGameContext::SetMissionReader; a game with none fails every load ("Failed loading %s").
//
// A load calls the reader twice with the same request:
//   kPreRead  before the world is chosen, under the level lock: the reader answers whether the
//             mission exists and can be read, and fills in what the mission's start node
//             publishes: the world file (preset to "Maps\World.ZRW") and the loading-screen
//             picture pattern. Nothing is kept in the session; game is null.
//   kRead     after the world is loaded (or the mission restarted in it): the reader reads the
//             mission's objects into the session registry (context->GetRegistry(), whose ids then
//             start at 0x10000) and lists the ids of the root objects, which the game then fires.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class GameMLP;
class zrGameContext;

struct MissionRead {
    enum Phase { kPreRead, kRead };

    Phase phase = kPreRead;
    zrGameContext* context = nullptr;
    // The game that owns the loaded world (kRead only).
    GameMLP* game = nullptr;
    // "Scripts\<name>.zrScript" and the like.
    WString missionFile;
    // kPreRead: filled by the reader.
    WString worldFile = u"Maps\\World.ZRW";
    WString picturePattern;
    // kRead: filled by the reader: the roots, and every object read (in reading order).
    std::vector<int32_t> roots;
    std::vector<int32_t> created;
    // When the phase failed: why, in words for the mission's maker ("the file ends inside the node
    // zrCreateCar (the 4th node of the file): it is cut short."); empty when the reader cannot say.
    WString problem;
};

// Answers whether the phase succeeded.
using MissionReader = std::function<bool(MissionRead& request)>;

}  // namespace zr
