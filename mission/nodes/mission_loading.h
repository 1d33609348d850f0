// Reading missions: the probe that learns a mission's start settings without building it, the
// game's mission reader (both phases of a level load), and the mission logic's part of the
// program's start-up.
//
// The program lists MissionSubsystem among its subsystems, after the game session's; tests that run
// an engine of their own call SetUpMissions once and install the mission reader themselves.
#pragma once

#include "core/base/strings.h"
#include "core/engine/subsystem.h"
#include "core/objects/dump.h"
#include "game/mission_reader.h"
#include "mission/nodes/start_trigger.h"

namespace zr {

class zrEngine;

// The probe read: reads the mission's roots into a registry of its own (no game, start nodes
// without their targets), triggers them, so that a start node publishes its settings, and deletes
// them again. settings (when given) receives what the mission's start node published. False, with
// the settings untouched, when the file is missing, is not a serialisation dump, or is damaged;
// problem (when given) then receives why, in words for the mission's maker (MissionReadProblem).
bool LoadMission(WStringView missionFile, GameStartSettings* settings = nullptr, WString* problem = nullptr);

// Why a read of a mission stopped, for its maker: the node it stopped in (by class and number in
// the file) and what was wrong there, after a read that did not reach the end; found: the file
// exists at all.
WString MissionReadProblem(const DumpReader& reader, bool found);

// The mission reader of the game (see game/mission_reader.h): the pre-read probes the mission for
// its world and loading picture; the read reads every node into the session's registry with the game
// as the nodes' game and answers the roots (none when the mission is damaged).
bool ReadMissionForGame(MissionRead& request);

// Registers the trigger messages and fills the node class registry. ReadMissionForGame is the game's
// mission reader (zrGameContext::SetMissionReader) and the drawing of the mission editor's nodes
// (DrawMissionEditorNodes, editor_drawing.h) its overlay, which the program installs.
void SetUpMissions();

// The program's subsystem: the mission logic is set up before the script runs; the music player
// stops, and its track goes, while the audio device still exists, and so do the models the
// editor's drawing kept.
class MissionSubsystem : public Subsystem {
public:
    const char* Name() const override { return "missions"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { SetUpMissions(); }
    void ReleaseDevices(zrEngine& engine) override;
};

}  // namespace zr
