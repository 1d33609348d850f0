/*
 * Runs the menu screens by sending input, update and render messages to the last entry of a menu's
 * open-item list. One MenuState holds the current menu, the replaced ones and the start-up, tick
 * and shut-down hooks. A message handler may replace the very menu that is calling it, so replaced
 * menus wait in a retired list until the thread has no MenuStepLock left. The start-up hooks must
 * be set before the first GameMenu is built, because its constructor runs them.
 */
#include "gui/menu/game_menu.h"

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "devices/input/input_manager.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

namespace {

struct MenuState {
    std::unique_ptr<GameMenu> current;
    // Replaced menus whose steps may still be on the call stack; FlushRetiredMenus destroys them.
    std::vector<std::unique_ptr<GameMenu>> retired;
    // True once the start-up hooks have been run, not while they are still due.
    bool firstUse = false;
    std::function<void()> widgetFactoryInit;
    std::function<void()> frontEndInit;
    std::function<void(float)> tickOnline;
    std::function<void(float)> tickRacing;
    std::function<void(float)> tickLobby;
    std::vector<std::function<void()>> shutdownSteps;
};

MenuState& State() {
    static MenuState state;
    return state;
}

// Counted per thread, so a step running on another thread does not show here.
thread_local int32_t t_stepDepth = 0;

}  // namespace

SmartMutex& MenuMutex() {
    static SmartMutex mutex;
    return mutex;
}

// Locks nest: Reset holds one while Clear takes a second, which makes the depth 2. The count
// changes only while the mutex is held.
MenuStepLock::MenuStepLock() {
    MenuMutex().Lock();
    ++t_stepDepth;
}

MenuStepLock::~MenuStepLock() {
    --t_stepDepth;
    MenuMutex().Unlock();
}

int32_t MenuStepDepth() {
    return t_stepDepth;
}

// ---- the menu ---------------------------------------------------------------------------------------

GameMenu::GameMenu(WStringView file, bool showCursor) : file_(file) {
    // Comes before loading, since the hooks install the widget factories and menu functions a page
    // relies on.
    RunFirstMenuStartup();
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, file_, true, TextNode());
    // Only the first item becomes the root. A page without items leaves it null, and the steps
    // then send no messages.
    root_ = items.empty() ? nullptr : items.front();
    // Clear inside Reset switches the menu off, so a new menu is not drawn until something enables
    // it.
    Reset();
    if (showCursor) cursor_ = LoadMenuTexture(u"Mouse.ZRT");
    showCursor_ = showCursor;
    virtualWidth_ = ConfigStore().Find(u"VirtualRTx").GetInt(800);
    virtualHeight_ = ConfigStore().Find(u"VirtualRTy").GetInt(600);
}

GameMenu::~GameMenu() = default;

void GameMenu::Clear() {
    MenuStepLock lock;
    // The size is read again on each pass because handlers get the list itself and may change it:
    // zrPopLinkFunc, for one, pops an entry on deactivation.
    for (size_t i = 0; i < openItems_.size(); ++i) {
        MenuItemListPayload p;
        p.list = &openItems_;
        // Null when the open entry is not a zrGameMenuItem; the message is sent all the same.
        p.item = dynamic_cast<zrGameMenuItem*>(openItems_[i]);
        SendMenuMessage(openItems_[i], msg::zrMenuDeactivate, p);
    }
    openItems_.clear();
    enabled_ = false;
}

void GameMenu::Reset() {
    MenuStepLock lock;
    Clear();
    if (!root_) return;
    // The root goes in first so that whatever its activation opens lies above it and receives the
    // messages.
    openItems_.push_back(root_);
    root_->Activate(&openItems_);
}

void GameMenu::Input() {
    MenuStepLock lock;
    if (!root_ || openItems_.empty()) return;
    MenuInputPayload p;
    p.list = &openItems_;
    if (showCursor_) {
        if (InputManager* input = MenuInput()) {
            const CursorPosition c = input->GetCursorPosition();
            p.x = p.absX = static_cast<float>(c.x);
            p.y = p.absY = static_cast<float>(c.y);
        }
    }
    p.time = static_cast<float>(MenuRunningTime());
    p.pointerLevel = 1;
    SendMenuMessage(openItems_.back(), msg::zrGameMenuInput, p);
}

void GameMenu::Update(float frameTime, int32_t covered) {
    // Only the screen's menu ticks the program's clients: the pages a HUD or the console shows update
    // every frame too, and the clients must advance once a frame.
    const bool screenMenu = GetCurrentMenu() == this;
    {
        // The inner scope gives up the mutex before the clients tick. Whether this is the screen's
        // menu was settled earlier, so a handler that replaces it does not cost the clients this
        // frame's tick.
        MenuStepLock lock;
        if (root_ && !openItems_.empty()) {
            MenuUpdatePayload p;
            p.list = &openItems_;
            p.frameTime = frameTime;
            p.frame = frameCounter_++;
            p.covered = covered;
            SendMenuMessage(openItems_.back(), msg::zrGameMenuUpdate, p);
        }
    }
    if (screenMenu) TickMenuClients(frameTime);
}

void TickMenuClients(float frameTime) {
    MenuState& s = State();
    if (s.tickOnline) s.tickOnline(frameTime);
    if (s.tickRacing) s.tickRacing(frameTime);
    if (s.tickLobby) s.tickLobby(frameTime);
}

void GameMenu::Render(float user0, float user1) {
    MenuStepLock lock;
    SpriteRenderer* sprites = MenuSprites();
    if (!root_ || !sprites) return;
    const float vw = static_cast<float>(virtualWidth_), vh = static_cast<float>(virtualHeight_);
    sprites->ReplaceViewport(nullptr, RectF{0, 0, vw, vh}, 0.0f, 1.0f);
    sprites->SetVirtualResolution(vw, vh);
    if (enabled_ && !openItems_.empty()) {
        MenuRenderPayload p;
        p.list = &openItems_;
        p.fade = 1.0f;
        p.user0 = user0;
        p.user1 = user1;
        SendMenuMessage(openItems_.back(), msg::zrGameMenuRender, p);
    }
    // The page pass ends here. The viewport is then set to the whole back buffer even if the menu
    // is disabled, and the cursor is drawn last, on top of the page, again in virtual coordinates.
    sprites->ResetVirtualResolution();
    VideoDevice& device = sprites->GetDevice();
    sprites->ReplaceViewport(
        nullptr,
        RectF{0, 0, static_cast<float>(device.GetBackBufferWidth()), static_cast<float>(device.GetBackBufferHeight())},
        0.0f, 1.0f);
    sprites->ApplyViewport();
    sprites->SetVirtualResolution(vw, vh);
    if (enabled_ && showCursor_ && cursorDrawn_ && cursor_) {
        const CursorPosition c = MenuInput() ? MenuInput()->GetCursorPosition() : CursorPosition{};
        const TextureRectF full = Texture::GetFullRect(*cursor_);
        sprites->DrawImageAt(cursor_.get(), RectF{full.left, full.top, full.right, full.bottom},
                             Vector2(static_cast<float>(c.x), static_cast<float>(c.y)), ColorF{1, 1, 1, 1},
                             GetMenuShader(u"zrSprite_Alpha.ZRS"));
    }
    sprites->ResetVirtualResolution();
}

// Unlike Render it leaves the virtual-size viewport in place, so the caller must set its own
// before drawing anything else.
void GameMenu::RenderPlain(zrGameMenuItem* highlight) {
    MenuStepLock lock;
    SpriteRenderer* sprites = MenuSprites();
    if (!root_ || openItems_.empty() || !sprites) return;
    const float vw = static_cast<float>(virtualWidth_), vh = static_cast<float>(virtualHeight_);
    sprites->ReplaceViewport(nullptr, RectF{0, 0, vw, vh}, 0.0f, 1.0f);
    sprites->SetVirtualResolution(vw, vh);
    MenuRenderPayload p;
    p.list = &openItems_;
    p.fade = 1.0f;
    p.highlight = highlight;
    p.highlightColour = ColorF{1, 0, 0, 0.5f};
    SendMenuMessage(openItems_.back(), msg::zrGameMenuRender, p);
    sprites->ResetVirtualResolution();
}

// ---- the current menu ---------------------------------------------------------------------------------

GameMenu* GetCurrentMenu() {
    return State().current.get();
}

void ReplaceCurrentMenu(std::unique_ptr<GameMenu> menu) {
    MenuState& s = State();
    // Moved aside rather than destroyed, as the call may come from a handler of this same menu.
    if (s.current) s.retired.push_back(std::move(s.current));
    s.current = std::move(menu);
}

void CreateCurrentMenu(WStringView file) {
    // A page that is not there opens as an empty menu; the script's author is told.
    const WString path = ResolveMenuPath(file);
    if (!Files().Exists(path)) LogMessage("CREATEMENU: the menu page ^1%s^7 is not found", path);
    // Does nothing when called from a menu handler, where the depth is above 0; the old menus then
    // wait for the next frame.
    FlushRetiredMenus();
    // The new menu is fully built first, so GetCurrentMenu still answers the old one while the
    // page loads and its root activates.
    ReplaceCurrentMenu(std::make_unique<GameMenu>(file, true));
}

void SetCurrentMenuEnabled(bool on) {
    if (GameMenu* m = GetCurrentMenu()) m->SetEnabled(on);
}

void RunCurrentMenuFrame(float frameTime) {
    FlushRetiredMenus();
    GameMenu* menu = GetCurrentMenu();
    if (!menu || !menu->IsEnabled()) return;
    // If a handler replaces the menu during Input, this pointer stays valid for the rest of the
    // frame, because the menu is kept in the retired list.
    menu->Input();
    menu->Update(frameTime, 0);
    menu->Render(0.0f, 0.0f);
}

void FlushRetiredMenus() {
    if (t_stepDepth > 0) return;
    State().retired.clear();
}

// Does not look at the step depth, so it must not be called from inside a menu step.
void DestroyAllMenus() {
    MenuState& s = State();
    s.retired.clear();
    s.current.reset();
}

// ---- start-up and shut-down ----------------------------------------------------------------------------

void SetWidgetFactoryInit(std::function<void()> init) {
    State().widgetFactoryInit = std::move(init);
}

void SetFrontEndInit(std::function<void()> init) {
    State().frontEndInit = std::move(init);
}

void RunFirstMenuStartup() {
    MenuState& s = State();
    if (s.firstUse) return;
    // Set before the hooks run, so that a hook which builds a GameMenu itself does not start them
    // again.
    s.firstUse = true;
    if (s.widgetFactoryInit) s.widgetFactoryInit();
    if (s.frontEndInit) s.frontEndInit();
}

bool FirstMenuStartupDone() {
    return State().firstUse;
}

// Replaces all three hooks at once: leaving out tickLobby removes a lobby tick set earlier.
void SetMenuTickHooks(std::function<void(float)> tickOnlineClient, std::function<void(float)> tickRacingClient,
                      std::function<void(float)> tickLobby) {
    State().tickLobby = std::move(tickLobby);
    State().tickOnline = std::move(tickOnlineClient);
    State().tickRacing = std::move(tickRacingClient);
}

void AddGuiShutdownStep(std::function<void()> step) {
    // Empty functions are dropped here because ShutDownGui calls each step without testing it.
    if (step) State().shutdownSteps.push_back(std::move(step));
}

void ShutDownGui() {
    MenuState& s = State();
    // Works on a copy so that a step may add further steps while the loop runs. The list itself is
    // kept, and a later shut-down runs it again.
    std::vector<std::function<void()>> steps = s.shutdownSteps;
    for (auto& step : steps) step();
    // Menus go before the page store, since they hold plain pointers to its items.
    DestroyAllMenus();
    ShutDownMenuPages();
    DeleteAdoptedMenuFunctions();
    MenuFunctionRegistry::Clear();
    ClearWidgetFactories();
    ReleaseMenuShaders();
    ReapWebLinkLaunchers();
    // The hooks stay stored, so the next GameMenu runs the start-up again.
    s.firstUse = false;
}

}  // namespace zr
