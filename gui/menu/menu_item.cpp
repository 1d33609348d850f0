/*
 * Routes a widget's life cycle (init, activation, enabling, update, render set-up) to the menu
 * functions bound to it, and fills those bindings from page elements. Calls such as Activate or
 * QueryEnabled send a message to the item itself; the message map set up in the constructor leads
 * it to a handler, which passes it on through a binding. Bindings have to be filled, by
 * ReadElement or the accessors, before Init, because Init sends through them. The active flag is
 * shared by both activation handlers, so each acts only on a change of state.
 */
#include "gui/menu/menu_item.h"

#include "core/engine/process/engine_access.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_pages.h"

namespace zr {

// ---- bindings ------------------------------------------------------------------------------------

Entity* MenuFunctionBinding::Target() const {
    // A direct function wins over the name. The name is looked up on each call and no result is
    // kept, so a change in the registry shows at the next send.
    if (function) return function;
    if (name.empty()) return nullptr;
    return MenuFunctionRegistry::Find(name);
}

// ---- the item ----------------------------------------------------------------------------------------

zrGameMenuItem::zrGameMenuItem() {
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnActivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnDeactivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuBeginRender, BeginRender);
    ZR_HANDLE_MESSAGE(msg::zrMenuEndRender, EndRender);
}

zrGameMenuItem::~zrGameMenuItem() {
    // Every handle of the item shares this one cell, so a single write makes all their Get calls
    // answer null.
    if (handleCell_) *handleCell_ = nullptr;
}

MenuItemHandle::MenuItemHandle(zrGameMenuItem* item) {
    if (!item) return;
    // The cell is made for the first handle only; later handles reuse it, which is why comparing
    // cells compares items.
    if (!item->handleCell_) item->handleCell_ = std::make_shared<zrGameMenuItem*>(item);
    cell_ = item->handleCell_;
}

void zrGameMenuItem::Init() {
    MenuItemPayload p;
    p.item = this;
    activate_.Send(msg::zrMenuItemInit, p);
    // A second payload, so nothing the activate function wrote into the first reaches the
    // deactivate function.
    MenuItemPayload q;
    q.item = this;
    deactivate_.Send(msg::zrMenuItemInit, q);
}

void zrGameMenuItem::Activate(OpenItemList* list) {
    MenuItemListPayload p;
    p.list = list;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuActivate, p);
}

void zrGameMenuItem::Deactivate(OpenItemList* list) {
    MenuItemListPayload p;
    p.list = list;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuDeactivate, p);
}

RectF zrGameMenuItem::GetRect() {
    return RectF{};
}

void zrGameMenuItem::OnActivate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    // The flag is set before the function runs, so an activation sent again from inside it ends at
    // this test.
    if (!p || active_) return;
    active_ = true;
    // The copy takes the binding's arguments and leaves the sender's map as it was. Only list and
    // item carry over, not the pointer position.
    MenuItemListPayload copy;
    copy.list = p->list;
    copy.item = p->item;
    activate_.Send(msg::zrMenuActivate, copy);
    // Played even when the binding has no target, since the result of Send is not looked at.
    PlayMenuSound(activateSound_);
}

void zrGameMenuItem::OnDeactivate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    // An item that is not active neither tells its function nor plays a sound.
    if (!p || !active_) return;
    active_ = false;
    MenuItemListPayload copy;
    copy.list = p->list;
    copy.item = p->item;
    deactivate_.Send(msg::zrMenuDeactivate, copy);
    PlayMenuSound(deactivateSound_);
}

void zrGameMenuItem::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    if (!p) return;
    // The answer starts as yes, so an item without enabling functions, or whose functions are not
    // registered, is enabled.
    p->enabled = true;
    for (const MenuFunctionBinding& b : enabling_) {
        Entity* target = b.Target();
        if (target) {
            p->args = b.arguments;
            SendMenuMessage(target, msg::zrMenuEnabled, *p);
            // Each pass begins with enabled true, so "Not" inverts this function's answer alone:
            // with Not=1, a function that leaves the flag true makes it false, and one that clears
            // it makes it true. The activatable flag is never inverted.
            if (p->args.Find(u"Not").GetInt(0) == 1) p->enabled = !p->enabled;
        }
        // All functions must agree; the first no ends the loop and later functions are not asked.
        if (!p->enabled) break;
    }
}

void zrGameMenuItem::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    p->item = this;
    p->item2 = this;
    // Points at the binding's own map instead of copying it, unlike Send. SendMenuMessage ignores
    // a null target, so an unbound update does nothing.
    p->args = &update_.arguments;
    SendMenuMessage(update_.Target(), msg::zrGameMenuUpdate, *p);
    p->item = nullptr;
    p->item2 = nullptr;
}

void zrGameMenuItem::BeginRender(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    if (p) renderSetup_.Send(msg::zrMenuBeginRender, *p);
}

void zrGameMenuItem::EndRender(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    if (p) renderSetup_.Send(msg::zrMenuEndRender, *p);
}

bool zrGameMenuItem::QueryEnabled() {
    MenuEnabledPayload p;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuEnabled, p);
    return p.enabled;
}

bool zrGameMenuItem::QueryActivatable() {
    MenuEnabledPayload p;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuEnabled, p);
    return p.enabled && p.activatable;
}

void zrGameMenuItem::SendBeginRender() {
    MenuItemPayload p;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuBeginRender, p);
}

void zrGameMenuItem::SendEndRender() {
    MenuItemPayload p;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuEndRender, p);
}

namespace {

// "Activate" and "Deactivate": each attribute enters the map first; Func, Link and Return then set
// the binding with a copy of the map as it stands.
void ReadActivation(const char** attributes, MenuFunctionBinding& binding, WString& sound) {
    // For Sound="click" Link="main" FadeSpeed="2", the function gets Sound and Link but not
    // FadeSpeed. Without Func, Link or Return the binding stays as it was, and of several the last
    // one wins.
    TextNode map;
    ForEachAttribute(attributes, [&](const MenuAttribute& a) {
        const WString value = a.Text();
        map.Set(WidenString(a.name), value);
        if (a.Is("Func"))
            binding = MenuFunctionBinding(nullptr, value, map);
        else if (a.Is("Link"))
            binding = MenuFunctionBinding(nullptr, u"zrPushLinkFunc", map);
        else if (a.Is("Return"))
            binding = MenuFunctionBinding(nullptr, u"zrPopLinkFunc", map);
        else if (a.Is("Sound"))
            sound = value;
    });
}

// "Func" names the binding; every other attribute is an argument.
void ReadFuncAndArguments(const char** attributes, MenuFunctionBinding& binding) {
    // Arguments are added to those already there, so a repeated element extends the binding
    // instead of replacing it.
    ForEachAttribute(attributes, [&](const MenuAttribute& a) {
        if (a.Is("Func"))
            binding.name = a.Text();
        else
            binding.arguments.Set(WidenString(a.name), a.Text());
    });
}

}  // namespace

bool zrGameMenuItem::ReadElement(MenuParseContext&, const char* name, const char** attributes) {
    if (ElementIs(name, "Ref")) {
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            if (a.Is("IntName"))
                intName_ = a.Text();
            else if (a.Is("Func"))
                main_.name = a.Text();
            else
                main_.arguments.Set(WidenString(a.name), a.Text());
        });
        return true;
    }
    if (ElementIs(name, "Enabled")) {
        // The entry is added even when "Func" is missing; IsEnabled then skips it for want of a
        // target. "Total" is one flag for the whole item, so the last element that gives it
        // decides.
        enabling_.emplace_back();
        MenuFunctionBinding& b = enabling_.back();
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            if (a.Is("Func"))
                b.name = a.Text();
            else if (a.Is("Total"))
                total_ = a.Int() != 0;
            else
                b.arguments.Set(WidenString(a.name), a.Text());
        });
        return true;
    }
    if (ElementIs(name, "Activate")) {
        ReadActivation(attributes, activate_, activateSound_);
        return true;
    }
    if (ElementIs(name, "Deactivate")) {
        ReadActivation(attributes, deactivate_, deactivateSound_);
        return true;
    }
    if (ElementIs(name, "Update")) {
        ReadFuncAndArguments(attributes, update_);
        return true;
    }
    if (ElementIs(name, "RenderSetup")) {
        ReadFuncAndArguments(attributes, renderSetup_);
        return true;
    }
    return false;
}

bool zrGameMenuItem::EndElement(MenuParseContext&, const char*) {
    return false;
}

int IndexOfMenuItem(const OpenItemList& list, const zrGameMenuItem* item) {
    // Without this test a null item would match a null entry.
    if (!item) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == static_cast<const Entity*>(item)) return static_cast<int>(i);
    return -1;
}

int IndexOfMenuItem(const MenuItemVector& rows, const zrGameMenuItem* item) {
    if (!item) return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == item) return static_cast<int>(i);
    return -1;
}

void PlayMenuSound(WStringView name) {
    if (name.empty()) return;
    EngineAccess* engine = CurrentEngine();
    AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr;
    if (!audio) return;
    // The group's volume is read for each sound, so a changed setting applies from the next one.
    audio->PlaySound(name, GameEffectsSoundGroup().GetVolume());
}

}  // namespace zr
