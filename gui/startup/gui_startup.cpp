/*
 * Connects the GUI to the program by filling in callbacks, which run later when the script, the
 * menus or the console's end call for them.
 */
#include "gui/startup/gui_startup.h"

#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "gui/console/gui_console.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/widgets/widget_factories.h"

namespace zr {

GraphicalConsole* MakeGuiConsole() {
    auto* console = new zrGUIConsole;
    console->SetDestroyHook(&ShutDownGui);
    return console;
}

void SetUpGui(zrEngine&, ApplicationSettings& settings, const GuiHooks& hooks) {
    settings.createMenu = [](const WString& file) { CreateCurrentMenu(file); };
    settings.setMenuEnabled = [](bool on) { SetCurrentMenuEnabled(on); };
    SetWidgetFactoryInit(&InitWidgetFactories);
    // Without a front-end hook the engine's functions are still registered; a hook that is given
    // replaces that step and must register them itself.
    SetFrontEndInit(hooks.initFrontEnd ? hooks.initFrontEnd : std::function<void()>(&RegisterEngineMenuFunctions));
    SetMenuTickHooks(hooks.tickOnlineClient, hooks.tickRacingClient, hooks.tickLobby);
    SetLoadScriptHandler(hooks.loadScript);
}

}  // namespace zr
