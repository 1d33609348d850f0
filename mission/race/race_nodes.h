// The race's node classes in the program: their factories go to the node class registry's entries
// (zrCheckpoint, zrFinish, zrRushCreatePlayer, zrRushStart, zrRushEndGame).
#pragma once

#include <cstdint>

#include "core/engine/subsystem.h"
#include "net/allow_list.h"

namespace zr {

class GameMLP;

// On a server (not while a replay plays back): the message, framed for every connected client,
// addressed to the node of that id there. Nothing anywhere else.
void MirrorToClients(GameMLP* game, int32_t nodeId, int32_t messageId, const void* payload, int32_t size);

// The rows of the race's messages that a server sends its clients (none goes the other way: the
// server alone decides passes, laps and the end of a race; a client's zrEnterHighScores is dropped).
NetMessageRows RaceNetMessages();

// Gives the race's entries their factories (once; later calls do nothing) and sets the Rush start's
// driver maker.
void SetUpRaceNodes();

// The program's subsystem, listed after the mission logic's.
class RaceNodesSubsystem : public Subsystem {
public:
    const char* Name() const override { return "race nodes"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { SetUpRaceNodes(); }
};

}  // namespace zr
