/*
 * Holds the table of functions that menu pages call by name, and the engine's own entries for it.
 * An entry is an entity found by an integer key; it works by handling a menu message, reading the
 * arguments in the payload and changing the payload or the open-item list it points to. The table
 * does not own its entities: those passed to AdoptMenuFunction are owned by a second list and die
 * in DeleteAdoptedMenuFunctions. Web links go through a replaceable launcher whose child processes
 * are collected later.
 */
#include "gui/menu/menu_functions.h"

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <mutex>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "devices/input/input_manager.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_services.h"

// POSIX leaves this declaration to the program; it hands the child this process's environment.
extern char** environ;

namespace zr {

namespace {

std::map<int32_t, Entity*>& Registry() {
    static std::map<int32_t, Entity*> map;
    return map;
}

std::vector<std::unique_ptr<Entity>>& Adopted() {
    static std::vector<std::unique_ptr<Entity>> list;
    return list;
}

LoadScriptHandler& LoadScript() {
    static LoadScriptHandler handler;
    return handler;
}

}  // namespace

// ---- registry --------------------------------------------------------------------------------------

int32_t MenuFunctionRegistry::KeyOf(WStringView name) {
    // Find by name reaches a function entered with Add only if its type id equals this hash of the
    // name. Names with the same hash share one entry.
    return IdentifierHash(ToNarrowString(name));
}

bool MenuFunctionRegistry::Add(Entity* function) {
    if (!function) return false;
    // emplace keeps an existing entry, so the first function under a key wins and a later one gets
    // false.
    return Registry().emplace(function->GetTypeId(), function).second;
}

bool MenuFunctionRegistry::AddNamed(Entity* function, WStringView name) {
    if (!function) return false;
    // The key comes from the name instead of the type id, so one entity can be listed under
    // several names.
    return Registry().emplace(KeyOf(name), function).second;
}

Entity* MenuFunctionRegistry::Find(WStringView name) {
    return FindKey(KeyOf(name));
}

Entity* MenuFunctionRegistry::FindKey(int32_t key) {
    auto it = Registry().find(key);
    return it == Registry().end() ? nullptr : it->second;
}

void MenuFunctionRegistry::Remove(Entity* function) {
    if (!function) return;
    auto it = Registry().find(function->GetTypeId());
    // The pointer is compared because another function may hold this type id, if it was added
    // first. Entries made with AddNamed under other keys are left alone.
    if (it != Registry().end() && it->second == function) Registry().erase(it);
}

void MenuFunctionRegistry::RemoveKey(int32_t key) {
    Registry().erase(key);
}

const std::map<int32_t, Entity*>& MenuFunctionRegistry::Entries() {
    return Registry();
}

void MenuFunctionRegistry::Clear() {
    Registry().clear();
}

// Takes ownership, so an entity must be adopted only once; a second time would delete it twice.
void AdoptMenuFunction(Entity* function) {
    if (function) Adopted().emplace_back(function);
}

void DeleteAdoptedMenuFunctions() {
    std::vector<std::unique_ptr<Entity>> list;
    // The swap empties the shared list at once, while the entities live on until the function
    // returns. Remove still needs them alive to ask for their type ids, and by the time they are
    // deleted no entry points at them.
    list.swap(Adopted());
    for (const auto& f : list) MenuFunctionRegistry::Remove(f.get());
    // Named entries that point at an adopted function go too.
    for (auto it = Registry().begin(); it != Registry().end();) {
        bool adopted = false;
        for (const auto& f : list)
            if (f.get() == it->second) adopted = true;
        it = adopted ? Registry().erase(it) : std::next(it);
    }
}

void RegisterEngineMenuFunctions() {
    Entity* functions[] = {new zrPushLinkFunc,  new zrPopLinkFunc,  new zrDialogFunc,
                           new zrLoadScriptFunc, new zrCursorPos,   new zrTextKey,
                           new zrWebLink,       new zrActivateFunc, new zrDeactivateFunc};
    for (Entity* f : functions) {
        // Adopted before it is added: if Add refuses because the key is taken, the entity still
        // has an owner.
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
}

void PopMenuLink(OpenItemList* list) {
    // Only takes the entry off the list; no deactivate message is sent to it.
    if (list && !list->empty()) list->pop_back();
}

// Reads up to four comma-separated parts and stops at the first one missing, leaving the remaining
// channels as the caller set them. For "1,0.5" r becomes 1 and g, read from index 2, becomes 0.5,
// while b and a keep their values.
void ParseColour(WStringView text, ColorF* colour) {
    if (!colour) return;
    float* parts[4] = {&colour->r, &colour->g, &colour->b, &colour->a};
    for (int i = 0; i < 4; ++i) {
        int start = 0;
        if (i > 0) {
            const int comma = WideFindChar(text, u',', i);
            if (comma >= static_cast<int>(text.size())) return;
            start = comma + 1;
        }
        *parts[i] = TextValue::ToFloat(text, start);
    }
}

void SetLoadScriptHandler(LoadScriptHandler handler) {
    LoadScript() = std::move(handler);
}

// ---- web links -------------------------------------------------------------------------------------

namespace {

std::mutex& LauncherMutex() {
    static std::mutex m;
    return m;
}
std::vector<pid_t>& Launched() {
    static std::vector<pid_t> pids;
    return pids;
}

// The argument pointers refer into argv, which must outlive the spawn call. True means that the
// process was started, not that the page opened.
bool SpawnLauncher(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // args always ends with a null, so a size below 2 means an empty command, and args[0] would be
    // null. The program is looked up on PATH and gets its arguments directly, without a shell.
    if (args.size() < 2 || posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    std::lock_guard<std::mutex> l(LauncherMutex());
    Launched().push_back(pid);
    return true;
}

WebLinkLauncher& Launcher() {
    static WebLinkLauncher launcher = SpawnLauncher;
    return launcher;
}

}  // namespace

void SetWebLinkLauncher(WebLinkLauncher launcher) {
    // An empty function restores the built-in launcher, so the launcher can be called without a
    // test.
    Launcher() = launcher ? std::move(launcher) : WebLinkLauncher(SpawnLauncher);
}

void ReapWebLinkLaunchers() {
    std::lock_guard<std::mutex> l(LauncherMutex());
    auto& pids = Launched();
    for (auto it = pids.begin(); it != pids.end();) {
        int status = 0;
        // With WNOHANG waitpid answers 0 while the child is still running, and only then is the
        // pid kept. A pid means the child has ended and is now collected, and -1 means there is
        // nothing to wait for; both leave the list.
        it = waitpid(*it, &status, WNOHANG) != 0 ? pids.erase(it) : std::next(it);
    }
}

bool OpenWebLink(WStringView url) {
    ReapWebLinkLaunchers();
    const bool web = WideStartsWithNoCase(url, u"http://") || WideStartsWithNoCase(url, u"https://");
    bool clean = url.size() > 8;
    for (char16_t c : url)
        if (c <= 32 || c == 127) clean = false;
    if (!web || !clean) {
        LogMessage("zrWebLink: ^1%s^7 is not a web address and is not opened", url);
        return false;
    }
    if (!Launcher()({"xdg-open", ToUtf8(url)})) {
        LogMessage("zrWebLink: the browser could not be started for %s", url);
        return false;
    }
    return true;
}

// ---- the engine's functions ---------------------------------------------------------------------------

zrPushLinkFunc::zrPushLinkFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInit, OnInit);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
    // Activation and deactivation share the click handler, so the switch happens on whichever of
    // these messages the function is sent.
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnClicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnClicked);
}

void zrPushLinkFunc::OnInit(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    // A missing PreCache counts as 1: pages are loaded ahead unless the arguments say 0.
    if (!p || p->args.Find(u"PreCache").GetInt(1) == 0) return;
    // The page is read into the cache ahead of use; its items see the switch on a list of their own.
    OpenItemList scratch;
    SwitchToMenuLink(p->args, &scratch);
}

void zrPushLinkFunc::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (p && p->list) SwitchToMenuLink(p->args, p->list);
}

zrPopLinkFunc::zrPopLinkFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnPop);
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnPop);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnPop);
}

void zrPopLinkFunc::OnPop(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (p) PopMenuLink(p->list);
}

zrDialogFunc::zrDialogFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnActivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnDeactivate);
}

void zrDialogFunc::OnActivate(void*, int32_t) {
    LogMessage("Activate");
}

void zrDialogFunc::OnDeactivate(void*, int32_t) {
    LogMessage("Deactivate");
}

zrLoadScriptFunc::zrLoadScriptFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClick);
}

void zrLoadScriptFunc::OnClick(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // Until a handler is set, a click only logs the file name it asked for.
    if (LoadScript())
        LoadScript()(p->args, p->list);
    else
        LogMessage("zrLoadScriptFunc: games cannot be started from menus yet (%s)",
                   p->args.Find(u"FileName").GetText());
}

zrCursorPos::zrCursorPos() {
    ZR_HANDLE_MESSAGE(msg::zrMenuPos, OnPos);
}

void zrCursorPos::OnPos(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuPosPayload>(payload, size);
    InputManager* input = MenuInput();
    if (!p || !input) return;
    const CursorPosition c = input->GetCursorPosition();
    // Adds to the position instead of replacing it, so an offset in the payload survives: (10, 5)
    // with the cursor at (100, 50) gives (110, 55).
    p->x += static_cast<float>(c.x);
    p->y += static_cast<float>(c.y);
}

zrTextKey::zrTextKey() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnText);
}

void zrTextKey::OnText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    // Set before forwarding, so the function named in TextFunc receives this text in the payload
    // and can change it. Without a TextKey, key 0 is looked up.
    p->text = MenuLanguageText(p->args.Find(u"TextKey").GetInt(0));
    const TextValue& forward = p->args.Find(u"TextFunc");
    if (!forward.IsPresent()) return;
    Entity* target = MenuFunctionRegistry::Find(forward.GetText());
    // Excluding itself prevents endless recursion when TextFunc names this same function.
    if (target && target != this) SendMenuMessage(target, msg::zrMenuText, *p);
}

zrWebLink::zrWebLink() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClick);
}

void zrWebLink::OnClick(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // The page's own URL argument comes first, and the configured default address stands in when
    // it is absent.
    WString url = p->args.Find(u"URL").GetString(ConfigStore().Find(kDefaultWebAddressKey).GetText());
    if (url.empty()) {
        LogMessage("zrWebLink: no address (set %s)", kDefaultWebAddressKey);
        return;
    }
    OpenWebLink(url);
}

zrActivateFunc::zrActivateFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClick);
}

void zrActivateFunc::OnClick(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    // The item is activated on the list the click came from; a payload without an item does
    // nothing.
    if (p && p->item) p->item->Activate(p->list);
}

zrDeactivateFunc::zrDeactivateFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClick);
}

void zrDeactivateFunc::OnClick(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (p && p->item) p->item->Deactivate(p->list);
}

// Keeps the pointer, not a copy: the string must outlive the helper, and each request shows its
// value at that moment.
zrTextHelper::zrTextHelper(const WString* text) : text_(text) {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnText);
}

zrTextHelper::zrTextHelper(const int32_t* number) : number_(number) {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnText);
}

void zrTextHelper::OnText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    // The string takes precedence over the number; with neither set, the payload's text stays as
    // it came.
    if (text_)
        p->text = *text_;
    else if (number_)
        p->text = FormatString("%d", *number_);
}

}  // namespace zr
