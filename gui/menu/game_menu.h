// The menu manager of one screen: a page's root item, the screen's open-item list, and one input,
// update and render step per frame for the top entry of that list, drawn at the menu's virtual
// resolution ("VirtualRTx" by "VirtualRTy", default 800 by 600) with an optional cursor.
//
// Every step runs under the one menu mutex, taken without a time-out. The mutex is re-entrant;
// other threads that must reach the menus take it the same way (MenuMutex).
//
// The game keeps one current menu: CREATEMENU makes it (through CreateCurrentMenu), MENUENABLED
// switches it on and off, and the game's process drives it every frame:
//
//     if (GameMenu* menu = GetCurrentMenu(); menu && menu->IsEnabled()) {
//         menu->Input();
//         menu->Update(frameTime, 0);
//         menu->Render(0.0f, 0.0f);
//     }
//
// (RunCurrentMenuFrame does exactly this.) A current menu that CREATEMENU replaces is destroyed
// between frames, when no menu step is running; its widgets stay with the page store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/base/threads.h"
#include "gui/menu/menu_messages.h"

namespace zr {

class zrGameMenuItem;
class Texture;

class GameMenu {
public:
    GameMenu(WStringView file, bool showCursor);
    // Frees the list and the cursor handle; the items stay with the page store.
    ~GameMenu();
    GameMenu(const GameMenu&) = delete;
    GameMenu& operator=(const GameMenu&) = delete;

    // Deactivates every open entry, empties the list and disables the menu.
    void Clear();
    // Clear, then opens the root item again.
    void Reset();
    void Input();
    // The top entry's update; the current menu's then ticks the program's clients (SetMenuTickHooks).
    void Update(float frameTime, int32_t covered);
    void Render(float user0, float user1);
    // Draws without the cursor, at the virtual resolution, whether enabled or not, marking the
    // item (the menu editor's preview).
    void RenderPlain(zrGameMenuItem* highlight);

    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }
    zrGameMenuItem* GetRootItem() const { return root_; }
    OpenItemList& GetOpenItems() { return openItems_; }
    const WString& GetFile() const { return file_; }
    int32_t GetFrameCounter() const { return frameCounter_; }
    int32_t GetVirtualWidth() const { return virtualWidth_; }
    int32_t GetVirtualHeight() const { return virtualHeight_; }
    void SetVirtualResolution(int32_t width, int32_t height) {
        virtualWidth_ = width;
        virtualHeight_ = height;
    }
    bool ShowsCursor() const { return showCursor_; }
    // Whether the cursor of a menu that shows one is drawn now (the console draws none while it
    // slides away over the game).
    void SetCursorDrawn(bool drawn) { cursorDrawn_ = drawn; }
    bool CursorDrawn() const { return cursorDrawn_; }

private:
    std::unique_ptr<Texture> cursor_;
    int32_t frameCounter_ = 0;
    int32_t virtualWidth_ = 800;
    int32_t virtualHeight_ = 600;
    WString file_;
    zrGameMenuItem* root_ = nullptr;
    OpenItemList openItems_;
    bool enabled_ = false;
    bool showCursor_ = false;
    bool cursorDrawn_ = true;
};

// The one menu mutex.
SmartMutex& MenuMutex();
// Holds the menu mutex for a scope and counts the menu steps running (see FlushRetiredMenus).
class MenuStepLock {
public:
    MenuStepLock();
    ~MenuStepLock();
    MenuStepLock(const MenuStepLock&) = delete;
    MenuStepLock& operator=(const MenuStepLock&) = delete;
};
// How many menu steps are running on this thread now.
int32_t MenuStepDepth();

// ---- the current menu ---------------------------------------------------------------------------

GameMenu* GetCurrentMenu();
// CREATEMENU: a new menu of the file with the cursor shown becomes current; the previous one is
// retired and destroyed between frames.
void CreateCurrentMenu(WStringView file);
// MENUENABLED: nothing without a current menu.
void SetCurrentMenuEnabled(bool on);
// Makes a menu current (taking ownership), retiring the previous one; null retires it only.
void ReplaceCurrentMenu(std::unique_ptr<GameMenu> menu);
// Input, Update (frame time, covered 0) and Render of the current menu when it exists and is
// enabled, after destroying retired menus.
void RunCurrentMenuFrame(float frameTime);
// Destroys retired menus unless a menu step is running.
void FlushRetiredMenus();
// Destroys the current and the retired menus (ShutDownGui).
void DestroyAllMenus();

// ---- start-up hooks -------------------------------------------------------------------------------

// What the first GameMenu ever built runs, in this order: the widget factories, then the
// front-end's start-up (which registers the front-end's menu functions and the engine's through
// RegisterEngineMenuFunctions).
void SetWidgetFactoryInit(std::function<void()> init);
void SetFrontEndInit(std::function<void()> init);
// Runs both hooks once (the first GameMenu calls it; tests may call it themselves).
void RunFirstMenuStartup();
// Whether the start-up has run.
bool FirstMenuStartupDone();

// The per-frame ticks the current menu's Update runs at its end with the frame time: the online
// client's, the racing client's, then the multiplayer lobby's. Empty until those exist. Other menus
// (the HUD's pages, the console's) tick nothing: the clients advance once a frame.
void SetMenuTickHooks(std::function<void(float)> tickOnlineClient, std::function<void(float)> tickRacingClient,
                      std::function<void(float)> tickLobby = nullptr);
// Runs those ticks once with the frame time. A running game whose menu is closed calls it each
// frame: the clients must not wait for a page to be open (an online race's results come while the
// race is on screen).
void TickMenuClients(float frameTime);

// Frees everything of the menu system: menus, the live menu editor, widgets, functions, shaders,
// caches and hooks' state; the next GameMenu starts from scratch. Called before the video device
// goes away.
void ShutDownGui();
// Extra work for ShutDownGui from the higher GUI libraries (the editor ends its entity), run first.
void AddGuiShutdownStep(std::function<void()> step);

}  // namespace zr
