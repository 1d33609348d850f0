/*
 * Holds what the menus and a running game share, and passes the screen between them. Starting a
 * mission or a service race clears the open pages off the menu, remembers them, activates the
 * in-game page and hides the menu; returning puts the remembered pages back, shows the menu and
 * may open one further page. The engine, launcher, state query and screen hook are set from
 * outside and kept in one global object. The rest are small menu functions and console commands
 * built on these: continue, exit, movies, scripts, options links, and menu refresh and listing.
 */
#include "frontend/menus/simple_functions.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "core/engine/mlp_factory.h"
#include "core/engine/process/console_command.h"
#include "core/engine/session_commands.h"
#include "frontend/options/option_items.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/dialog.h"

namespace zr {

namespace {

// The state behind all the free functions here. The page lists hold plain pointers and own
// nothing.
struct FrontEndGlobals {
    zrEngine* engine = nullptr;
    std::function<SessionLauncher*()> launcher;
    std::function<int()> gameState;
    // The pages the player left for the running mission (bottom first); empty: none to go back to.
    std::vector<zrGameMenuItem*> pagesBeforeMission;
    // The same for a race of the online service, and that race's in-game page (its menu path).
    std::vector<zrGameMenuItem*> pagesBeforeServiceRace;
    WString serviceRaceInGame;
    // Why the last mission that was to start cannot be played.
    WString missionProblem;
    // Hands the screen from a game that is over to the menus.
    std::function<void()> screenToMenus;
};

// Created at the first call, so the setters can be used at any point of the start-up.
FrontEndGlobals& G() {
    static FrontEndGlobals g;
    return g;
}

// With no query set the answer is -1, which is neither the 0 that enables zrContinueFunc nor the 1
// that greys it.
int GameState() {
    return G().gameState ? G().gameState() : -1;
}

const ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};

}  // namespace

// The options keep an engine pointer of their own, so both are set together and cannot differ
// through this call.
void SetFrontEndEngine(zrEngine* engine) {
    G().engine = engine;
    SetOptionsEngine(engine);
}
zrEngine* FrontEndEngine() {
    return G().engine;
}
void SetFrontEndLauncher(std::function<SessionLauncher*()> launcher) {
    G().launcher = std::move(launcher);
}
// The stored function is asked at each call, so the launcher is the one it returns at that moment;
// null when no function was set.
SessionLauncher* FrontEndLauncher() {
    return G().launcher ? G().launcher() : nullptr;
}
void SetGameMenuStateQuery(std::function<int()> query) {
    G().gameState = std::move(query);
}

// Builds a new menu with the page and puts it in place of the current one, so the pages that were
// open are not kept.
void ShowMenuPage(WStringView file) {
    auto menu = std::make_unique<GameMenu>(file, true);
    menu->SetEnabled(true);
    ReplaceCurrentMenu(std::move(menu));
}

// Returns the pages that were open, bottom first, for the caller to keep; without a menu nothing
// happens and the list is empty.
std::vector<zrGameMenuItem*> HandScreenToGame(WStringView inGamePage) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return {};
    // Collected before Clear() empties the menu's list of open items.
    std::vector<zrGameMenuItem*> left;
    for (Entity* e : menu->GetOpenItems())
        if (auto* page = dynamic_cast<zrGameMenuItem*>(e)) left.push_back(page);
    menu->Clear();
    // Enabled while the page activates (a page activates only on a shown menu), then hidden: the
    // game runs with its in-game page closed.
    menu->SetEnabled(true);
    if (zrGameMenuItem* page = LoadMenu(inGamePage, true)) {
        menu->GetOpenItems().push_back(page);
        page->Activate(&menu->GetOpenItems());
    } else {
        LogMessage("The in-game page %s is missing; the game starts without it", inGamePage);
    }
    menu->SetEnabled(false);
    return left;
}

namespace {

// The game takes the screen with its in-game page; the pages the player left are kept in `kept`.
void HandScreenKeepingPages(WStringView inGamePage, std::vector<zrGameMenuItem*>* kept) {
    // The in-game page of the last game is not a page to come back to.
    std::vector<zrGameMenuItem*> left = HandScreenToGame(inGamePage);
    // Dialogs report the file they were loaded from, so the page name must be resolved to its menu
    // path before the two can be compared.
    const WString inGame = ResolveMenuPath(inGamePage);
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](zrGameMenuItem* page) {
                                  // An item that is not a dialog has no source file to compare and
                                  // stays in the list.
                                  auto* dialog = dynamic_cast<zrDialog*>(page);
                                  return dialog && WideEqualsNoCase(dialog->GetSourceFile(), inGame);
                              }),
               left.end());
    // A game started from the in-game page of another goes back where that one would have.
    if (!left.empty() || kept->empty()) *kept = std::move(left);
}

}  // namespace

void HandScreenToLaunchedMission() {
    HandScreenKeepingPages(kMissionInGamePage, &G().pagesBeforeMission);
}

void HandScreenToServiceRace(WStringView inGamePage) {
    const WString inGame = ResolveMenuPath(inGamePage);
    // Pages kept for a different in-game page are dropped, since HandScreenKeepingPages would
    // otherwise hold on to them when no page is open now. The comparison must come before the new
    // path is stored.
    if (!WideEqualsNoCase(inGame, G().serviceRaceInGame)) G().pagesBeforeServiceRace.clear();
    G().serviceRaceInGame = inGame;
    HandScreenKeepingPages(inGamePage, &G().pagesBeforeServiceRace);
}

// With both lists empty, ReturnFromMission has no pages to reopen and zrLeaveMission is disabled.
void ForgetPagesBeforeMission() {
    G().pagesBeforeMission.clear();
    G().pagesBeforeServiceRace.clear();
    G().serviceRaceInGame.clear();
}

void SetScreenToMenusHook(std::function<void()> hook) {
    G().screenToMenus = std::move(hook);
}

void GiveScreenToMenus() {
    if (G().screenToMenus) G().screenToMenus();
}

namespace {

// The page (its menu path) is open on the menu.
bool MenuHoldsPage(GameMenu& menu, WStringView path) {
    // The service race's path is empty until such a race has started; an empty path must not match
    // a dialog that has no source file.
    if (path.empty()) return false;
    for (Entity* e : menu.GetOpenItems())
        if (auto* dialog = dynamic_cast<zrDialog*>(e); dialog && WideEqualsNoCase(dialog->GetSourceFile(), path))
            return true;
    return false;
}

bool MenuHoldsMission(GameMenu& menu) {
    return MenuHoldsPage(menu, ResolveMenuPath(kMissionInGamePage));
}

}  // namespace

// Remembered pages alone are not enough: the race's in-game page must also still be open on the
// menu.
bool HasPagesBeforeServiceRace() {
    GameMenu* menu = GetCurrentMenu();
    return menu && !G().pagesBeforeServiceRace.empty() && MenuHoldsPage(*menu, G().serviceRaceInGame);
}

bool MenuHoldsLaunchedMission() {
    // Held until the function returns, so that fetching the menu and walking its items happen
    // under one lock.
    MenuStepLock lock;
    GameMenu* menu = GetCurrentMenu();
    return menu && MenuHoldsMission(*menu);
}

// Puts back the pages from before the mission, or else those from before the service race,
// depending on whose in-game page is open. If neither fits, the open pages stay, and the menu is
// still shown and the link still followed.
void ReturnFromMission(const TextNode* link) {
    {
        MenuStepLock lock;
        GameMenu* menu = GetCurrentMenu();
        if (!menu) return;
        if (MenuHoldsMission(*menu) && !G().pagesBeforeMission.empty()) {
            // A copy, because activating a page runs its handlers, and the loop in ReopenPages
            // should not depend on the stored list staying unchanged meanwhile.
            const std::vector<zrGameMenuItem*> pages = G().pagesBeforeMission;
            ReopenPages(*menu, pages);
        } else if (!G().pagesBeforeServiceRace.empty() && MenuHoldsPage(*menu, G().serviceRaceInGame)) {
            const std::vector<zrGameMenuItem*> pages = G().pagesBeforeServiceRace;
            ReopenPages(*menu, pages);
        }
        menu->SetEnabled(true);
        // Comes after the pages are reopened, since reopening clears the menu and would take the
        // linked page away again.
        if (link && !link->Find(u"Link").GetText().empty()) SwitchToMenuLink(*link, &menu->GetOpenItems());
    }
    // Called after the block has ended and its lock is released, so the hook does not run under
    // it.
    GiveScreenToMenus();
}

// Returns false and changes nothing when no launched mission's page is open. An empty end page is
// allowed: the earlier pages come back and no further one opens.
bool ReturnEndedMissionToMenus(const WString& endPage) {
    if (!MenuHoldsLaunchedMission()) return false;
    TextNode link;
    link.Set(u"Link", endPage);
    ReturnFromMission(&link);
    return true;
}

// ---- leaving a mission -------------------------------------------------------------------------------------

zrLeaveMission::zrLeaveMission() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrLeaveMission::Enabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    // Only pages kept for a launched mission count; those of a service race do not enable this
    // item.
    if (p && G().pagesBeforeMission.empty()) p->enabled = false;
}

void zrLeaveMission::Clicked(void*, int32_t) {
    if (!GetCurrentMenu() || G().pagesBeforeMission.empty()) return;
    ReturnFromMission(nullptr);
}

// Expects the pages bottom first. Each is pushed before it is activated, so it finds itself on top
// of the list with the pages below already in place.
void ReopenPages(GameMenu& menu, const std::vector<zrGameMenuItem*>& pages) {
    menu.Clear();
    OpenItemList& open = menu.GetOpenItems();
    for (zrGameMenuItem* page : pages) {
        open.push_back(page);
        page->Activate(&open);
    }
    menu.SetEnabled(true);
}

void ShowErrorPage(int32_t textKey) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return;
    TextNode link;
    link.Set(u"Link", u"Error.zrMenu");
    // The key travels as decimal text, since link arguments are text: 42 becomes "42".
    link.Set(u"TextKey", FormatString("%d", textKey));
    link.Set(u"NoCache", u"1");
    SwitchToMenuLink(link, &menu->GetOpenItems());
    // The menu may be hidden behind a running game, and the page would then be open but not
    // visible.
    menu->SetEnabled(true);
}

void ShowMissionProblem(const WString& problem) {
    // Stored before the page opens, because zrMissionProblemText reads the text from here when the
    // page asks for it.
    G().missionProblem = problem;
    TextNode link;
    link.Set(u"Link", kMissionProblemPage);
    link.Set(u"NoCache", u"1");
    ReturnFromMission(&link);
}

zrMissionProblemText::zrMissionProblemText() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnText);
}

void zrMissionProblemText::OnText(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = G().missionProblem;
}

// ---- console commands ----------------------------------------------------------------------------------

void MenuRefresh() {
    // Emptied before any page is loaded again; otherwise the pages could come back from the cache
    // unchanged.
    ClearMenuCache();
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return;
    // The file names are collected first and the new menu is built from them, bottom first. Open
    // items that are not dialogs have no file and do not return.
    std::vector<WString> files;
    for (Entity* e : menu->GetOpenItems())
        if (auto* dialog = dynamic_cast<zrDialog*>(e)) files.push_back(dialog->GetSourceFile());
    if (files.empty()) return;
    auto fresh = std::make_unique<GameMenu>(files.front(), true);
    fresh->SetEnabled(true);
    // The first file was opened by the menu's constructor, so loading starts at index 1. A page
    // that fails to load is left out and the rest keep their order.
    for (size_t i = 1; i < files.size(); ++i)
        if (zrGameMenuItem* root = LoadMenu(files[i], true)) fresh->GetOpenItems().push_back(root);
    ReplaceCurrentMenu(std::move(fresh));
}

void PrintMenuStack() {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return;
    for (Entity* e : menu->GetOpenItems()) {
        if (auto* dialog = dynamic_cast<zrDialog*>(e))
            LogMessage("%s", dialog->GetSourceFile());
        else if (e)
            LogMessage("Unknown element %s", e->GetTypeName());
    }
}

void RegisterMenuConsoleCommands(zrEngine& engine) {
    engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"MENUREFRESH", [](const WString&) { MenuRefresh(); }));
    engine.AddOwnedCommand(
        std::make_unique<FunctionCommand>(u"PRINTMENUSTACK", [](const WString&) { PrintMenuStack(); }));
}

// ---- load script ------------------------------------------------------------------------------------------

bool IsScriptPath(WStringView name) {
    // The prefix is 8 characters long, counting the backslash once, so a name of 8 or fewer has
    // nothing after the folder.
    if (!WideStartsWithNoCase(name, u"Scripts\\") || name.size() <= 8) return false;
    const WStringView rest = name.substr(8);
    size_t start = 0;
    // The bound includes the size itself so that a trailing separator is seen: for "A\" the second
    // pass starts at 2, finds an empty part and refuses the path.
    while (start <= rest.size()) {
        size_t end = rest.find_first_of(u"\\/", start);
        if (end == WStringView::npos) end = rest.size();
        const WStringView part = rest.substr(start, end - start);
        // Refusing "." and ".." keeps the path below the folder: "Scripts\Race\..\One" fails at
        // its second part. Empty parts from doubled separators fail too.
        if (part.empty() || part == u"." || part == u"..") return false;
        for (char16_t c : part)
            if (c < 32 || c == u':') return false;
        start = end + 1;
    }
    return true;
}

// Checks the item's FileName, then starts it by one of two ways: as a queued console line when
// there is an engine, or directly through the launcher when there is none.
void LoadScriptClicked(const TextNode& arguments, OpenItemList*) {
    const WString file = arguments.Find(u"FileName").GetText();
    if (!IsScriptPath(file)) {
        LogMessage("zrLoadScriptFunc: ^1%s^7 is not a script inside Scripts\\ and is not started", file);
        return;
    }
    // The click comes in the middle of the menus' input, which a game held by the menu runs: a
    // mission of another world replaces that game, so the mission starts after the frame, as
    // CREATESPGAME typed at the console does.
    constexpr WStringView kMissionEnd = u".zrScript";
    if (zrEngine* engine = FrontEndEngine()) {
        const WStringView name = WStringView(file).substr(8);
        // The size test refuses a name that is nothing but the ending, and also keeps the
        // subtraction in substr from wrapping around on a shorter one.
        if (name.size() <= kMissionEnd.size() ||
            !WideEqualsNoCase(name.substr(name.size() - kMissionEnd.size()), kMissionEnd)) {
            LogMessage("zrLoadScriptFunc: ^1%s^7 is not a mission file and is not started", file);
            return;
        }
        // The command gets the name without folder and ending: "Scripts\Race\One.zrScript" is
        // queued as "CREATESPGAME Race\One".
        engine->QueueConsoleLine(WString(u"CREATESPGAME ") + WString(name.substr(0, name.size() - kMissionEnd.size())));
        return;
    }
    SessionLauncher* launcher = FrontEndLauncher();
    if (!launcher) {
        LogMessage("zrLoadScriptFunc: no game session can start %s", file);
        return;
    }
    // The launcher takes the path as given, with its folder and ending, unlike the console
    // command.
    launcher->CreateSinglePlayerGame(file);
}

// ---- continue, exit, movie -----------------------------------------------------------------------------

zrContinueFunc::zrContinueFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

void zrContinueFunc::Enabled(void* payload, int32_t size) {
    // Without a game there is nothing to continue: disabled, in the normal colour.
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size)) p->enabled = GameState() == 0;
}

void zrContinueFunc::Clicked(void*, int32_t) {
    // Hiding the menu is all it takes; its pages stay open underneath.
    if (GameMenu* menu = GetCurrentMenu()) menu->SetEnabled(false);
}

void zrContinueFunc::Color(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && GameState() == 1) p->colour = kGrey;
}

zrExitFunc::zrExitFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrExitFunc::Clicked(void*, int32_t) {
    // The front end's own engine is asked first, and CurrentEngine() serves when none was set.
    if (zrEngine* engine = FrontEndEngine())
        engine->RequestStop();
    else if (EngineAccess* access = CurrentEngine())
        access->RequestStop();
}

zrMovieFunc::zrMovieFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrMovieFunc::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    zrEngine* engine = FrontEndEngine();
    if (!p || !engine) return;
    engine->GetFactories().Execute(WString(u"zrMovie ") + p->args.Find(u"FileName").GetText());
}

// ---- options links --------------------------------------------------------------------------------------

namespace {

void PushOptionsLink(void* payload, int32_t size, bool open) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // Reads the flag before it is updated below, so the fade depends on where the player comes
    // from: opening the options from outside gives 0.0, while a further link from inside them, or
    // closing them, gives -1.0.
    p->args.Set(u"FadeStart", DisplayState().optionsOpen ? u"-1.0" : u"0.0");
    if (p->list) SwitchToMenuLink(p->args, p->list);
    DisplayState().optionsOpen = open;
}

}  // namespace

zrOptionsOpenFunc::zrOptionsOpenFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

void zrOptionsOpenFunc::OnClicked(void* payload, int32_t size) {
    PushOptionsLink(payload, size, true);
}

zrOptionsCloseFunc::zrOptionsCloseFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

void zrOptionsCloseFunc::OnClicked(void* payload, int32_t size) {
    PushOptionsLink(payload, size, false);
}

zrBackToLinkFunc::zrBackToLinkFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

// Goes back to the linked page if it is already open by closing what lies above it; if it is not
// open, the link is pushed like an ordinary one.
void zrBackToLinkFunc::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p || !p->list) return;
    const int open = FindOpenMenuPage(*p->list, p->args.Find(u"Link").GetText());
    if (open < 0) {
        zrPushLinkFunc::OnClicked(payload, size);
        return;
    }
    // From the top down; an entry may take others with it.
    while (p->list->size() > static_cast<size_t>(open) + 1) {
        Entity* entry = p->list->back();
        MenuItemListPayload d;
        d.list = p->list;
        d.item = dynamic_cast<zrGameMenuItem*>(entry);
        SendMenuMessage(entry, msg::zrMenuDeactivate, d);
        // Deactivating may already have removed the entry from the list. It is popped only if it
        // is still on top, or the page below it would be lost as well.
        if (!p->list->empty() && p->list->back() == entry) p->list->pop_back();
    }
}

}  // namespace zr
