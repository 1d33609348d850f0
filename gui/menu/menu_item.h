// The base of every widget of a menu page: its bound menu functions (enabling, activation,
// deactivation, update, render set-up and the main function), its sounds and internal name, its
// active state, and the reader of the page elements every widget shares.
//
// Elements read here (names ignore case; attributes are taken in document order):
//   Ref          IntName, Func (the main function), others are the main function's arguments
//   Enabled      Func (one more enabling function per element), Total, others its arguments
//   Activate     Func, Link (zrPushLinkFunc), Return (zrPopLinkFunc), Sound, others: arguments;
//                each attribute enters the argument map first, and Func/Link/Return take a copy
//                of the map as it stands then (later attributes do not reach that function)
//   Deactivate   the same for deactivation
//   Update       Func, others its arguments
//   RenderSetup  Func, others its arguments
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/geometry.h"
#include "gui/menu/menu_messages.h"

namespace zr {

struct MenuParseContext;
class zrGameMenuItem;

// A reference to a widget that the widget's destruction clears: for holders that outlive what
// they point at (the menu editor keeps widgets of a page whose lists replace their rows).
class MenuItemHandle {
public:
    MenuItemHandle() = default;
    MenuItemHandle(zrGameMenuItem* item);  // NOLINT: a widget converts to its handle
    // The widget, or null once it is gone.
    zrGameMenuItem* Get() const { return cell_ ? *cell_ : nullptr; }
    bool operator==(const MenuItemHandle& other) const { return cell_ == other.cell_; }
    bool operator!=(const MenuItemHandle& other) const { return cell_ != other.cell_; }

private:
    std::shared_ptr<zrGameMenuItem*> cell_;
};

class zrGameMenuItem : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrGameMenuItem)
public:
    zrGameMenuItem();
    ~zrGameMenuItem() override;
    zrGameMenuItem(const zrGameMenuItem&) = delete;
    zrGameMenuItem& operator=(const zrGameMenuItem&) = delete;

    // Runs when the item's page element closes: zrMenuItemInit through the activate binding, then
    // through the deactivate binding.
    virtual void Init();
    // zrMenuActivate (zrMenuDeactivate) with the list, sent to the item itself.
    virtual void Activate(OpenItemList* list);
    virtual void Deactivate(OpenItemList* list);
    // The item's rectangle (left, top, right, bottom); the base answers zeros.
    virtual RectF GetRect();

    // Handlers (the message map calls them, so subclasses override them).
    virtual void OnActivate(void* payload, int32_t size);
    virtual void OnDeactivate(void* payload, int32_t size);
    virtual void IsEnabled(void* payload, int32_t size);
    virtual void Update(void* payload, int32_t size);
    virtual void BeginRender(void* payload, int32_t size);
    virtual void EndRender(void* payload, int32_t size);

    // Reads one nested element; true when recognised.
    virtual bool ReadElement(MenuParseContext& context, const char* name, const char** attributes);
    virtual bool EndElement(MenuParseContext& context, const char* name);

    // The child widgets in order (containers); with ownedOnly, only those the item deletes.
    virtual void GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const {}

    bool QueryEnabled();
    bool QueryActivatable();
    void SendBeginRender();
    void SendEndRender();

    bool IsActive() const { return active_; }
    bool GetTotal() const { return total_; }
    const WString& GetIntName() const { return intName_; }
    void SetIntName(WStringView name) { intName_ = WString(name); }
    // The widget of another page this item stands for in the menu editor (null once it is gone).
    zrGameMenuItem* GetEditorReference() const { return editorReference_.Get(); }
    void SetEditorReference(zrGameMenuItem* item) { editorReference_ = item; }

    std::vector<MenuFunctionBinding>& EnablingBindings() { return enabling_; }
    MenuFunctionBinding& ActivateBinding() { return activate_; }
    MenuFunctionBinding& DeactivateBinding() { return deactivate_; }
    MenuFunctionBinding& UpdateBinding() { return update_; }
    MenuFunctionBinding& RenderSetupBinding() { return renderSetup_; }
    MenuFunctionBinding& MainBinding() { return main_; }
    const WString& GetActivateSound() const { return activateSound_; }
    const WString& GetDeactivateSound() const { return deactivateSound_; }

    // Sets the active flag directly, without telling anyone (a list box shows its head so).
    void SetActiveState(bool active) { active_ = active; }

protected:

    std::vector<MenuFunctionBinding> enabling_;
    bool total_ = true;
    MenuFunctionBinding activate_;
    MenuFunctionBinding deactivate_;
    MenuFunctionBinding update_;
    MenuFunctionBinding renderSetup_;
    WString activateSound_;
    WString deactivateSound_;
    WString intName_;
    MenuFunctionBinding main_;
    MenuItemHandle editorReference_;
    bool active_ = false;

private:
    friend class MenuItemHandle;
    // Shared with the handles of the item; cleared when the item goes.
    std::shared_ptr<zrGameMenuItem*> handleCell_;
};

// The position of the item's message receiver in a vector of receivers; -1 when absent or empty.
int IndexOfMenuItem(const OpenItemList& list, const zrGameMenuItem* item);
int IndexOfMenuItem(const MenuItemVector& rows, const zrGameMenuItem* item);

// Plays a menu sound once, without position, at the volume of the effects sound group (nothing
// without an audio device or for an empty name).
void PlayMenuSound(WStringView name);

}  // namespace zr
