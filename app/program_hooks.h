// The hooks between the game's floors that a program with the GUI and the front-end fills: a lower
// floor declares the hook, a higher floor implements it, and the program (app/) hands the one to
// the other. docs/architecture.md lists every hook and who installs it.
//
// ProgramHooks, listed among the program's subsystems after the front-end's, installs before the
// configuration script runs (Prepare) and takes out again at the end (ReleaseDevices, Finish):
//   the game's menu            SetCurrentGameMenu              frontend FrontEndGameMenu
//   the graphical console      zrEngine::SetConsoleFactory     gui/startup MakeGuiConsole
//   a launched mission         SetLaunchedGameHook             frontend HandScreenToLaunchedMission
//   a launched mission's end  SetEndedGameHook                frontend ReturnEndedMissionToMenus
//   a mission that cannot play zrGameContext::SetLoadFailedHook frontend ShowMissionProblem
//   the menus take the screen  SetScreenToMenusHook            FrontEndSubsystem::TakeScreenForMenus
//   a game's mission read      zrGameContext::SetMissionReader mission ReadMissionForGame
//   the editor's nodes drawn   SetMissionEditorOverlay         mission DrawMissionEditorNodes
//   a game's world's hooks     InstallWorldHooks (app/world_hooks.h): explosions, race answers,
//                              trams, the driver's presentation
// and fills the endpoints' tables of network messages (ListNetMessages, app/net_message_table.h).
// At its making it makes the front-end's GuiHooks (MakeFrontEndHooks) for the GUI's subsystem;
// their menus' start-up is StartProgramFrontEnd, which installs the online service's hooks for as
// long as the menus run (and fills the network tables, as Prepare does, for a front-end started
// without it), and the player's keys once the front-end has made its key controls:
//   the client's screens       SetQlsScreenHooks               frontend QlsMenuScreenHooks
//   the finish node's online part SetOnlineRaceHooks           net/online QlsRaceHooks
//   the cars' keys             SetControlBindings              frontend FrontEndControlBindings
// Program tests that compose the program's subsystems themselves list ProgramHooks as the program
// does; tests that start the front-end without a program call StartProgramFrontEnd.
#pragma once

#include <functional>

#include "core/engine/subsystem.h"
#include "gui/startup/gui_startup.h"

namespace zr {

class FrontEndSubsystem;
class SessionLauncher;
class zrEngine;

// The front-end's menus as the program starts them (the first menu's start-up): the online
// service's hooks, InitFrontEnd, then the player's keys. The GUI's shut-down takes the hooks out
// again.
void StartProgramFrontEnd();

class ProgramHooks : public Subsystem {
public:
    // frontEnd: the program's front-end subsystem (it may be made after this); launcher: the
    // program's session launcher, asked when a game starts.
    ProgramHooks(zrEngine& engine, FrontEndSubsystem& frontEnd, std::function<SessionLauncher*()> launcher);
    const char* Name() const override { return "hooks"; }
    // What the GUI's subsystem runs of the front-end.
    const GuiHooks& Gui() const { return gui_; }
    void Prepare(zrEngine& engine, ApplicationSettings& settings) override;
    void ReleaseDevices(zrEngine& engine) override;
    void Finish() override;

private:
    zrEngine& engine_;
    FrontEndSubsystem& frontEnd_;
    GuiHooks gui_;
};

}  // namespace zr
