// The small menu functions of the main and in-game menus (continue, exit, movie, the options
// links that fade by whether the options are open), the menu designers' console commands
// MENUREFRESH and PRINTMENUSTACK, the click of zrLoadScriptFunc, and the page switch the profile
// and career screens use.
#pragma once

#include <functional>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "gui/menu/menu_functions.h"

namespace zr {

class zrEngine;
class GameMenu;
class SessionLauncher;

// The engine the front-end works with (console commands, exit, movies); null in tests without one.
void SetFrontEndEngine(zrEngine* engine);
zrEngine* FrontEndEngine();
// The session launcher games start through (null: starting a game is logged and refused).
void SetFrontEndLauncher(std::function<SessionLauncher*()> launcher);
SessionLauncher* FrontEndLauncher();

// What zrContinueFunc asks of the running game: -1 no game, 0 a game that stands still behind the
// menu, 1 a game that keeps running under the menu.
void SetGameMenuStateQuery(std::function<int()> query);

// The current screen shows a page: a new menu of the page, enabled, replaces the current one (the
// old one goes between frames).
void ShowMenuPage(WStringView file);

// A game takes the screen and the keys: the current menu's open pages close (they are returned,
// bottom first) and the game's in-game page stays open under the hidden menu, so that Escape shows
// it. A page that does not load is logged and the game runs without one. Nothing without a current
// menu.
std::vector<zrGameMenuItem*> HandScreenToGame(WStringView inGamePage);

// The pages (bottom first) open again on the menu in place of what it showed, and the menu is shown.
void ReopenPages(GameMenu& menu, const std::vector<zrGameMenuItem*>& pages);

// What gives the screen from a game that is over for the player back to the menus (the front-end's
// menu process takes the engine); an empty function removes it.
void SetScreenToMenusHook(std::function<void()> hook);
// The menus take the screen from the game as on a fresh start: its world is neither drawn nor
// stepped behind their pages (a race's outcome, a mission left, ended or unplayable).
void GiveScreenToMenus();

// The in-game page of a mission that the console, a script or a script button started.
constexpr const char16_t* kMissionInGamePage = u"MissionIngame.zrMenu";
// Such a mission takes the screen (HandScreenToGame with kMissionInGamePage), and the pages the
// player left are kept for zrLeaveMission.
void HandScreenToLaunchedMission();
// A race of the online service takes the screen the same way with its own in-game page; the pages
// the player left are where the race returns (ReturnFromMission) when it ends for the player
// before it is run: the game server refused the join, cancelled the game, or was lost.
void HandScreenToServiceRace(WStringView inGamePage);
// Forgets those pages (the menus' shut-down).
// A race of the online service holds the pages it was started from (its in-game page is open).
bool HasPagesBeforeServiceRace();
void ForgetPagesBeforeMission();
// The current menu holds such a mission: its in-game page is open (hidden under the game, or shown).
bool MenuHoldsLaunchedMission();
// The mission is over for the player (left by the in-game page's Missions, ended by its own script,
// or unplayable): while the menu holds the mission's in-game page (or a service race's) the pages
// the player left for it open again in its place, the page of the link opens on top (none: null or
// an empty Link), and the menus take the screen (GiveScreenToMenus). Nothing without a current menu.
void ReturnFromMission(const TextNode* link);
// A mission the menu holds (MenuHoldsLaunchedMission) ended by itself: ReturnFromMission with its
// end page on top; true. Any other game's end leaves the menu as it is: false.
bool ReturnEndedMissionToMenus(const WString& endPage);

// The error page over the open pages, saying the language text; the menu is shown.
void ShowErrorPage(int32_t textKey);

// The page that says why a mission cannot be played (its text: zrMissionProblemText).
constexpr const char16_t* kMissionProblemPage = u"MissionProblem.zrMenu";
// A mission that was to start cannot be played: the menu shows again (a mission that had taken the
// screen gives it back to the pages the player left for it), with kMissionProblemPage on top
// saying why. Nothing without a current menu.
void ShowMissionProblem(const WString& problem);

// The text of the last mission that could not be played.
class zrMissionProblemText : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMissionProblemText)
public:
    zrMissionProblemText();
    void OnText(void* payload, int32_t size);
};

// MENUREFRESH and PRINTMENUSTACK.
void MenuRefresh();
void PrintMenuStack();
void RegisterMenuConsoleCommands(zrEngine& engine);

// zrLoadScriptFunc's click: a single-player game of "FileName", which must be a relative path
// inside "Scripts\" (anything else is refused with a log line). With the front-end's engine the
// game starts after the frame, through CREATESPGAME, so the file must be a mission (".zrScript");
// without one it starts at once.
void LoadScriptClicked(const TextNode& arguments, OpenItemList* list);
// The check of that path.
bool IsScriptPath(WStringView fileName);

// The in-game page's way back from a mission the console or a script button started: the pages the
// player left for it open again and take the screen from its world (ReturnFromMission). Enabled
// while there are such pages.
class zrLeaveMission : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrLeaveMission)
public:
    zrLeaveMission();
    void Enabled(void* payload, int32_t size);
    void Clicked(void* payload, int32_t size);
};

class zrContinueFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrContinueFunc)
public:
    zrContinueFunc();
    void Enabled(void* payload, int32_t size);
    void Clicked(void* payload, int32_t size);
    void Color(void* payload, int32_t size);
};

class zrExitFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrExitFunc)
public:
    zrExitFunc();
    void Clicked(void* payload, int32_t size);
};

class zrMovieFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMovieFunc)
public:
    zrMovieFunc();
    void Clicked(void* payload, int32_t size);
};

// Pushes its link with FadeStart -1.0 when the options are open, else 0.0, then marks the options
// open (zrOptionsOpenFunc) or closed (zrOptionsCloseFunc).
class zrOptionsOpenFunc : public zrPushLinkFunc {
    ZR_ENTITY_CLASS(zrOptionsOpenFunc, zrPushLinkFunc)
public:
    zrOptionsOpenFunc();
    void OnClicked(void* payload, int32_t size) override;
};

class zrOptionsCloseFunc : public zrPushLinkFunc {
    ZR_ENTITY_CLASS(zrOptionsCloseFunc, zrPushLinkFunc)
public:
    zrOptionsCloseFunc();
    void OnClicked(void* payload, int32_t size) override;
};

// Back to the page of its Link: when that page is open beneath, the entries above it close (told
// zrMenuDeactivate first, so a field typed in lets go of the keyboard) and it shows again alone;
// else the page opens as zrPushLinkFunc opens it.
class zrBackToLinkFunc : public zrPushLinkFunc {
    ZR_ENTITY_CLASS(zrBackToLinkFunc, zrPushLinkFunc)
public:
    zrBackToLinkFunc();
    void OnClicked(void* payload, int32_t size) override;
};

}  // namespace zr
