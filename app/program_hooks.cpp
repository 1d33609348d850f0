#include "app/program_hooks.h"

#include "app/net_message_table.h"
#include "app/world_hooks.h"
#include "core/engine/engine.h"
#include "frontend/core/front_end.h"
#include "frontend/core/race_end_pages.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/online/qls_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "mission/nodes/editor_drawing.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/finish.h"
#include "net/online/qls_client.h"
#include "vehicles/control_bindings.h"

namespace zr {

void StartProgramFrontEnd() {
    // Once per process: the GUI keeps its shut-down steps, and the hooks go before the front-end
    // lets go of the objects they reach.
    static bool removalAdded = false;
    if (!removalAdded) {
        removalAdded = true;
        AddGuiShutdownStep([] {
            SetQlsScreenHooks(QlsScreenHooks());
            SetOnlineRaceHooks(OnlineRaceHooks());
            if (GetControlBindings() == FrontEndControlBindings()) SetControlBindings(nullptr);
        });
    }
    // The lobbies the menus host and join take what the tables list (the program filled them at
    // Prepare already; a front-end started without it fills them here).
    ListNetMessages();
    // Before the front-end's start-up, which starts the online client (and loads its profile).
    SetQlsScreenHooks(QlsMenuScreenHooks());
    SetOnlineRaceHooks(QlsRaceHooks());
    InitFrontEnd();
    // The cars read the player's keys through the key controls the front-end's start-up made.
    SetControlBindings(FrontEndControlBindings());
}

ProgramHooks::ProgramHooks(zrEngine& engine, FrontEndSubsystem& frontEnd, std::function<SessionLauncher*()> launcher)
    : engine_(engine), frontEnd_(frontEnd) {
    // The front-end's GuiHooks, its menus started as the program starts them.
    GuiHooks gui = MakeFrontEndHooks(engine, std::move(launcher));
    gui.initFrontEnd = &StartProgramFrontEnd;
    gui_ = std::move(gui);
}

void ProgramHooks::Prepare(zrEngine& engine, ApplicationSettings&) {
    // The current menu is the one running games drive and that holds them.
    SetCurrentGameMenu(&FrontEndGameMenu());
    // The console is made with the devices.
    engine.SetConsoleFactory(&MakeGuiConsole);
    // A mission the console, a script or a script button starts takes the screen and the keys from
    // the page the player was on.
    SetLaunchedGameHook(&HandScreenToLaunchedMission);
    // Such a mission that ends by itself gives the screen back to that page, its end page on top.
    SetEndedGameHook(&ReturnEndedMissionToMenus);
    // A mission that cannot be played: the menus take the screen back and say why.
    zrGameContext::SetLoadFailedHook([](const WString&, const WString& problem) { ShowMissionProblem(problem); });
    // A game that is over for the player (a race's outcome, a mission left, ended or unplayable)
    // leaves its world: the menus run over a cleared screen, as on a fresh start.
    FrontEndSubsystem& frontEnd = frontEnd_;
    SetScreenToMenusHook([&frontEnd] { frontEnd.TakeScreenForMenus(); });
    // Leave race in a network race that another serves: the server is told, and the player goes
    // back to the page the race was started from.
    SetNetworkRaceLeave({&CanLeaveNetworkRace, &LeaveNetworkRace});
    // A game reads its mission's nodes.
    zrGameContext::SetMissionReader(&ReadMissionForGame);
    // The mission editor's nodes drawn in the game's world.
    SetMissionEditorOverlay(&DrawMissionEditorNodes);
    // The game's explosions, race answers, trams and driver presentation in every world, the
    // dedicated server's too.
    InstallWorldHooks();
    // What every endpoint takes from its peers, the dedicated server's listening socket's too.
    ListNetMessages();
}

void ProgramHooks::ReleaseDevices(zrEngine&) {
    zrGameContext::SetLoadFailedHook(nullptr);
    SetScreenToMenusHook(nullptr);
}

void ProgramHooks::Finish() {
    SetCurrentGameMenu(nullptr);
    SetMissionEditorOverlay(nullptr);
    SetLaunchedGameHook(nullptr);
    SetEndedGameHook(nullptr);
    SetNetworkRaceLeave({});
    engine_.SetConsoleFactory(nullptr);
    RemoveWorldHooks();
}

}  // namespace zr
