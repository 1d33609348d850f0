// The front-end's start-up: builds and registers every menu function of the game in a fixed order
// the first time a menu screen is built, and the hooks the program hands the GUI.
//
// InitFrontEnd, in this order:
//   1. the console commands MENUREFRESH and PRINTMENUSTACK (with an engine);
//   2. zrContinueFunc, zrExitFunc, zrOptionsOpenFunc, zrOptionsCloseFunc;
//   3. the option items zrVideoDevice, zrVideoPreset, zrVideoMode, zrShaderQuality,
//      zrTextureQuality, zrShadowQuality, zrReflectionQuality, zrMotionBlur, zrLightingQuality,
//      zrCarLighting; 4. zrBrightness, zrContrast;
//   5. zrPostFX, zrFXVolume, zrMusicVolume, zrMusicPreference, zrInputDevice, zrInputType,
//      zrFFLevel, zrGearbox, zrDefaultInput; 6. zrMovieFunc, zrLeaveMission;
//   7. the zrKeyControls under their binding names (KeyControlNames); 8. the menu keys marked;
//   9. the engine's functions (RegisterEngineMenuFunctions), the results menus, the profile menus,
//      the garage's 3D preview (zrQLSGarageRender, which the career's preview then shows its cars
//      with), the race HUD's functions (InitRaceHudMenus), then the racing module's set-up (career,
//      garage, shop and race-selection functions);
//  10. the later registrations (AddFrontEndInitStep);
//  11. the controls page (kControlsPage) built and kept in the page cache: its binding buttons name
//      the controls' slots (and so their options keys), and building them loads every binding from
//      the options the start-up script stored (the defaults and "Config.cfg"), so the keys work
//      from the first start, whatever page the player sees first.
// Every function is made anew at each start-up and lives until ShutDownGui.
#pragma once

#include <functional>
#include <memory>

#include "gui/startup/gui_startup.h"

namespace zr {

class zrEngine;
class SessionLauncher;
class MLP;
class GameMenuHook;
class ControlBindings;

// The page whose buttons show and capture the key bindings.
constexpr const char16_t* kControlsPage = u"Controls.zrMenu";

void InitFrontEnd();

// The player's keys as the cars read them: the key controls InitFrontEnd makes, by name. The
// program installs them (SetControlBindings) once the front-end has started.
ControlBindings* FrontEndControlBindings();

// Registrations that come after the front-end's own (the racing module's set-up and tests).
void AddFrontEndInitStep(std::function<void()> step);

// The GUI hooks of the program: InitFrontEnd as the menus' start-up, the load-script click, the
// engine and the session launcher (asked when a game starts) for the front-end's functions. The
// program (app/) hands them to the GUI.
GuiHooks MakeFrontEndHooks(zrEngine& engine, std::function<SessionLauncher*()> launcher);

// The current menu as running games drive it (input, update, render) and as it holds them: the
// game's menu (SetCurrentGameMenu, game/game_mlp.h), which the program installs.
GameMenuHook& FrontEndGameMenu();

// The program's subsystem after the GUI's: when CREATEMENU makes a menu while no process runs, the
// front-end's menu process drives the current menu (input, update, render over a cleared screen)
// until a game takes the screen, which then drives the menu itself. A run without menus keeps the
// engine's own empty frames.
class FrontEndSubsystem : public Subsystem {
public:
    FrontEndSubsystem();
    ~FrontEndSubsystem() override;
    const char* Name() const override { return "front-end"; }
    void Prepare(zrEngine& engine, ApplicationSettings& settings) override;
    void ReleaseDevices(zrEngine& engine) override;
    // A game that is over for the player left its world (the menus' screen hook, which the program
    // sets): the front-end's menu process runs the current menu over a cleared screen, as on a
    // fresh start. Nothing without a current menu or before Prepare.
    void TakeScreenForMenus();

private:
    zrEngine* engine_ = nullptr;
    std::unique_ptr<MLP> process_;
};

}  // namespace zr
