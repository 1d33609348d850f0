/*
 * Groups widgets under one shift without drawing anything itself. Elements fill two parallel
 * vectors, the children and a flag telling whether each is owned, and a child must be added to
 * both or the destructor and GetChildren would read the wrong flag. Input shifts the cursor one
 * way and Render shifts the drawing offset the other, and each undoes its shift after the children
 * have run.
 */
#include "gui/widgets/offset.h"

#include "core/base/log.h"
#include "devices/video/sprite_renderer.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

zrOffset::zrOffset() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
}

zrOffset::~zrOffset() {
    for (size_t i = 0; i < children_.size(); ++i)
        if (owned_[i]) ReleaseMenuItem(children_[i]);
}

void zrOffset::GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (!ownedOnly || owned_[i]) out.push_back(children_[i]);
}

void zrOffset::Update(void* payload, int32_t size) {
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->HandleMessage(msg::zrGameMenuUpdate, payload, size, 0);
}

bool zrOffset::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (ElementIs(name, "Pos")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) pos.x = a.Float();
            if (a.Is("y")) pos.y = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "File")) {
        ForEachAttribute(attributes, [this, &context](const MenuAttribute& a) {
            if (!a.Is("Name")) return;
            std::vector<zrGameMenuItem*> items;
            LoadMenuItems(items, a.Text(), true, TextNode());
            for (zrGameMenuItem* item : items) {
                // A page that includes itself gets the widgets read so far; those still being read
                // enclose this offset and cannot also be its children.
                if (item == this || IsMenuItemOpen(item)) {
                    LogWarning("Menu: %s includes itself; the enclosing widgets are left out", context.path);
                    continue;
                }
                children_.push_back(item);
                // These widgets belong to the page cache and its other users, so the destructor
                // must not release them.
                owned_.push_back(false);
            }
        });
        return true;
    }
    zrGameMenuItem* child = CreateWidget(name);
    if (child) {
        children_.push_back(child);
        owned_.push_back(true);
        // The child takes this element's place on the stack, so that elements nested in it are
        // read by the child and not by this offset.
        if (!context.elementStack.empty()) context.elementStack.back() = child;
    }
    // A name that matches no widget class also counts as read.
    return true;
}

void zrOffset::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    // The children see the shared payload itself, changed in place. With pos (10, 20) a cursor at
    // (110, 70) reaches them as (100, 50); it is shifted back below because later receivers use
    // the same payload.
    p->x -= pos.x;
    p->y -= pos.y;
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->HandleMessage(msg::zrGameMenuInput, payload, size, 0);
    p->x += pos.x;
    p->y += pos.y;
}

void zrOffset::Render(void* payload, int32_t size) {
    if (!PayloadAs<MenuRenderPayload>(payload, size)) return;
    SpriteRenderer* sprites = MenuSprites();
    if (sprites) sprites->SetDrawingOffset(sprites->GetDrawingOffset() + pos);
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->HandleMessage(msg::zrGameMenuRender, payload, size, 0);
    // Subtracts pos from the current offset instead of restoring a saved one, so this relies on
    // the children leaving the offset as they found it.
    if (sprites) sprites->SetDrawingOffset(sprites->GetDrawingOffset() - pos);
}

}  // namespace zr
