// How the program wires the GUI into its run: the graphical console, CREATEMENU and MENUENABLED,
// and the hooks the menus run (the first menu's start-up, the per-frame ticks of the online
// clients, the load-script click). The program (app/) gives the engine the console and the GUI
// its hooks.
#pragma once

#include <functional>

#include "core/base/text_tree.h"
#include "core/engine/subsystem.h"
#include "gui/menu/menu_messages.h"

namespace zr {

class zrEngine;
class GraphicalConsole;
struct ApplicationSettings;

struct GuiHooks {
    // The first menu's start-up of the front-end (registers its menu functions, and the engine's
    // through RegisterEngineMenuFunctions). Empty: the engine's functions alone.
    std::function<void()> initFrontEnd;
    // Per-frame ticks of the online client and the racing client; empty: nothing.
    std::function<void(float)> tickOnlineClient;
    std::function<void(float)> tickRacingClient;
    std::function<void(float)> tickLobby;
    // zrLoadScriptFunc's click; empty: logged.
    std::function<void(const TextNode& arguments, OpenItemList* list)> loadScript;
};

// The engine's graphical console (the factory the program gives zrEngine::SetConsoleFactory): its
// end (the engine's shut-down, before the devices go) ends the GUI (ShutDownGui).
GraphicalConsole* MakeGuiConsole();

// Before the engine makes its devices: CREATEMENU makes the current menu, MENUENABLED switches it,
// and the menus run the hooks.
void SetUpGui(zrEngine& engine, ApplicationSettings& settings, const GuiHooks& hooks = GuiHooks());

// The program's subsystem: SetUpGui before the script runs.
class GuiSubsystem : public Subsystem {
public:
    explicit GuiSubsystem(GuiHooks hooks = GuiHooks()) : hooks_(std::move(hooks)) {}
    const char* Name() const override { return "GUI"; }
    void Prepare(zrEngine& engine, ApplicationSettings& settings) override { SetUpGui(engine, settings, hooks_); }

private:
    GuiHooks hooks_;
};

}  // namespace zr
