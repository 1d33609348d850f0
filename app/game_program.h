// The game program as its entry runs it: the subsystems in start-up order, the hooks between the
// game's layers that the program installs (the race's end and the Rush end here, handed to the
// front-end's frontend/core/race_end_pages.h; the rest by ProgramHooks, app/program_hooks.h) and
// the platform hooks (window, input, audio and video devices). The entry hands them to
// RunApplication; program tests run the same program with devices of their own (a scripted input
// device) and a subsystem of their own after the program's.
//
// The subsystems, in start-up order:
//   MaterialsSubsystem  shader objects and fixed-function programs, before any video device exists
//   MovieSubsystem      the "zrMovie" process factory
//   ModelsSubsystem     the mesh optimiser, the shared unit meshes, the "zrCubeMapper" factory
//   OnlineServiceSubsystem  the dedicated server's link to the online service; the service's
//                       clients end when the run is over
//   ServerSubsystem     the "zrServerMLP" factory (the dedicated server); its servers stop with
//                       the devices, before any subsystem finishes
//   TextSubsystem       the fonts, the sprite renderer and the statistics lines
//   GameSessionSubsystem  the world objects' kinds, the step messages, the session launcher
//   MissionSubsystem    the trigger messages, the node classes, the game's mission reader; the
//                       music player stops before the devices go
//   DriverNodesSubsystem  the create-car, driver creation and traffic nodes' factories, the traffic's
//                       visibility source
//   EntityNodesSubsystem  the helicopter, ship, airplane and character spawners' factories
//   CharactersSubsystem the function that makes the character spawner's characters
//   RaceNodesSubsystem  the factories of the race's nodes (checkpoint, finish, Rush)
//   GuiSubsystem        CREATEMENU and MENUENABLED, the menus' start-up (StartProgramFrontEnd)
//                       and hooks
//   FrontEndSubsystem   the menu process that drives the menus while no game runs
//   ProgramHooks        the hooks between the floors: the graphical console, a launched mission,
//                       a mission that cannot be played, the editor's nodes in the world
//   MissionEditorSubsystem  MISSIONEDITOR's opener: loads the editor's module at its first use
#pragma once

#include <memory>
#include <vector>

#include "app/run_application.h"

namespace zr {

class LogSink;
class Subsystem;
class zrEngine;

class GameProgram {
public:
    // Makes the subsystems for the engine and installs the program's hooks between the layers.
    explicit GameProgram(zrEngine& engine);
    // Takes the hooks out again.
    ~GameProgram();
    GameProgram(const GameProgram&) = delete;
    GameProgram& operator=(const GameProgram&) = delete;

    const std::vector<Subsystem*>& Subsystems() const { return list_; }
    // The platform's window and devices (the standard-error sink for a program without a screen).
    static PlatformHooks Hooks(LogSink* stderrSink = nullptr);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::vector<Subsystem*> list_;
};

}  // namespace zr
