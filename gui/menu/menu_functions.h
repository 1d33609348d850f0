// Menu functions and their registry, and the engine's own menu functions.
//
// A menu function is any game object (an Entity) whose class answers menu messages through its
// message map. Widgets find functions by name: the registry keys a name by the identifier hash of
// its 8-bit form, so names match exactly, case included. The first registration under a key stays.
// The registry does not own what it holds.
//
// Registering functions (the front-end and the HUD register theirs the same way): make the object,
// then call MenuFunctionRegistry::Add (under its class name) or AddNamed (under a name of one's
// own), once at start-up, in one explicit list per subsystem:
//
//     void RegisterFrontEndMenuFunctions() {
//         AdoptMenuFunction(new zrOptionsMusicVolume);   // kept until ShutDownGui
//         MenuFunctionRegistry::Add(...);
//     }
//
// RegisterEngineMenuFunctions below is the engine's list.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "gui/menu/menu_messages.h"

namespace zr {

class MenuFunctionRegistry {
public:
    // Under the function's class type id; false when the key was taken.
    static bool Add(Entity* function);
    // Under the key of the name; false when the key was taken.
    static bool AddNamed(Entity* function, WStringView name);
    static Entity* Find(WStringView name);
    static Entity* FindKey(int32_t key);
    // Removes the entry under the function's class type id (when it holds that function).
    static void Remove(Entity* function);
    static void RemoveKey(int32_t key);
    // The key of a name: the identifier hash of its 8-bit form.
    static int32_t KeyOf(WStringView name);
    // Every entry in ascending key order.
    static const std::map<int32_t, Entity*>& Entries();
    // Empties the registry (shut-down, tests).
    static void Clear();
};

// Keeps a menu function alive until ShutDownGui (the registry does not own its entries).
void AdoptMenuFunction(Entity* function);
// Deletes every adopted function (ShutDownGui).
void DeleteAdoptedMenuFunctions();
// Makes a function of the class, adopts it and registers it under its class type id.
template <class T>
T* MakeMenuFunction() {
    T* f = new T;
    AdoptMenuFunction(f);
    MenuFunctionRegistry::Add(f);
    return f;
}

// Makes and registers the engine's menu functions, in this order: zrPushLinkFunc,
// zrPopLinkFunc, zrDialogFunc, zrLoadScriptFunc, zrCursorPos, zrTextKey, zrWebLink,
// zrActivateFunc, zrDeactivateFunc. Called by the front-end's start-up of the first menu.
void RegisterEngineMenuFunctions();

// Removes the top entry of an open-item list without telling it.
void PopMenuLink(OpenItemList* list);

// Reads "r, g, b, a" into colour; components after the last comma present keep their values.
void ParseColour(WStringView text, ColorF* colour);

// ---- web links -----------------------------------------------------------------------------------

// Opens a web address in the desktop's browser. Only http and https addresses without blanks or
// control characters are opened (others are refused with a log line); the address is handed to
// the launcher as one argument, never through a shell. True when the launcher started.
bool OpenWebLink(WStringView url);
// Starts a program with an argument vector (the default runs "xdg-open <url>" with posix_spawnp
// and reaps it later). Tests replace it.
using WebLinkLauncher = std::function<bool(const std::vector<std::string>& argv)>;
void SetWebLinkLauncher(WebLinkLauncher launcher);
// Reaps finished browser launchers (ShutDownGui calls it).
void ReapWebLinkLaunchers();
// The configuration key of zrWebLink's default address.
constexpr const char16_t* kDefaultWebAddressKey = u"WebSite";

// ---- hooks of the engine's functions ---------------------------------------------------------------

// zrLoadScriptFunc's click: starts a single-player game from the script named by "FileName" (the
// front-end provides it; until then a click is logged).
using LoadScriptHandler = std::function<void(const TextNode& arguments, OpenItemList* list)>;
void SetLoadScriptHandler(LoadScriptHandler handler);

// ---- the engine's menu functions ---------------------------------------------------------------------

// Opens the page of the argument "Link" on clicks, activations and deactivations; preloads it on
// zrMenuItemInit unless "PreCache" is 0. The online screens' link function derives from it.
class zrPushLinkFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPushLinkFunc)
public:
    zrPushLinkFunc();
    virtual void OnInit(void* payload, int32_t size);
    virtual void OnClicked(void* payload, int32_t size);
};

// Removes the top entry of the open-item list.
class zrPopLinkFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPopLinkFunc)
public:
    zrPopLinkFunc();
    void OnPop(void* payload, int32_t size);
};

// Logs "Activate" and "Deactivate".
class zrDialogFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDialogFunc)
public:
    zrDialogFunc();
    void OnActivate(void* payload, int32_t size);
    void OnDeactivate(void* payload, int32_t size);
};

class zrLoadScriptFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrLoadScriptFunc)
public:
    zrLoadScriptFunc();
    void OnClick(void* payload, int32_t size);
};

// Adds the cursor position to a position query.
class zrCursorPos : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrCursorPos)
public:
    zrCursorPos();
    void OnPos(void* payload, int32_t size);
};

// The language text of "TextKey", then forwarded to "TextFunc" when that names a function.
class zrTextKey : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTextKey)
public:
    zrTextKey();
    void OnText(void* payload, int32_t size);
};

// Opens "URL", or the configured default address.
class zrWebLink : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrWebLink)
public:
    zrWebLink();
    void OnClick(void* payload, int32_t size);
};

// Activates (deactivates) the clicked item.
class zrActivateFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrActivateFunc)
public:
    zrActivateFunc();
    void OnClick(void* payload, int32_t size);
};
class zrDeactivateFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDeactivateFunc)
public:
    zrDeactivateFunc();
    void OnClick(void* payload, int32_t size);
};

// Shows a text variable, else an integer variable as "%d" (the variables belong to the caller).
class zrTextHelper : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTextHelper)
public:
    explicit zrTextHelper(const WString* text);
    explicit zrTextHelper(const int32_t* number);
    void OnText(void* payload, int32_t size);

private:
    const WString* text_ = nullptr;
    const int32_t* number_ = nullptr;
};

}  // namespace zr
