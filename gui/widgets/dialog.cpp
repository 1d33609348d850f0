/*
 * Runs the stack of open dialogs as a chain: a step handed to one entry is passed to the entry
 * beneath before the dialog handles it itself. Input goes down unless the dialog is modal. Update
 * carries a count of the overlapping dialogs above, from which each dialog sets its active state
 * and fade, and Render uses that fade.
 */
#include "gui/widgets/dialog.h"

#include <algorithm>

#include "gui/menu/menu_pages.h"

namespace zr {

zrDialog::zrDialog() {
    // The pointer must not switch a dialog on or off; Update does that from the covered count.
    hoverActivates_ = false;
    ZR_HANDLE_MESSAGE(msg::zrMenuSwitchMessage, OnSwitch);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
}

zrDialog::~zrDialog() = default;

Entity* zrDialog::Beneath(const OpenItemList* list) const {
    if (!list) return nullptr;
    const int i = IndexOfMenuItem(*list, this);
    return i > 0 ? (*list)[static_cast<size_t>(i - 1)] : nullptr;
}

void zrDialog::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    // The entry beneath gets the input first, and gets it even when this dialog is disabled.
    if (!modal)
        if (Entity* below = Beneath(p->list)) below->HandleMessage(msg::zrGameMenuInput, payload, size, 0);
    if (QueryEnabled()) zrPanel::Input(payload, size);
}

void zrDialog::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    if (Entity* below = Beneath(p->list)) {
        const int32_t add = overlapping ? 1 : 0;
        // Raised only for the call below and then restored, since the tests that follow need the
        // count of dialogs above this one.
        p->covered += add;
        below->HandleMessage(msg::zrGameMenuUpdate, payload, size, 0);
        p->covered -= add;
    }
    if (p->covered == 0)
        Activate(p->list);
    else
        Deactivate(p->list);
    // At fadeSpeed 1 and a frame time of 0.1 s, a covered dialog loses 0.5 per step and is gone
    // after two. Once uncovered it is back at 1 at once.
    if (p->covered != 0)
        fade = std::max(0.0f, fade - fadeSpeed * p->frameTime * 5.0f);
    else
        fade = 1.0f;
    // A covered dialog's panel stands still, though it is still drawn until its fade reaches 0.
    if (p->covered < 1) zrPanel::Update(payload, size);
}

void zrDialog::Render(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    if (!p) return;
    if (Entity* below = Beneath(p->list)) below->HandleMessage(msg::zrGameMenuRender, payload, size, 0);
    // Set after the entry beneath has drawn, because a dialog there writes its own fade into the
    // same payload.
    p->fade = std::clamp(fade, 0.0f, 1.0f);
    if (p->fade != 0.0f) zrPanel::Render(payload, size);
}

void zrDialog::OnSwitch(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSwitchPayload>(payload, size);
    if (!p) return;
    if (!active_) fade = p->fadeStart;
    fadeEnd = p->fadeEnd;
    fadeSpeed = p->fadeSpeed;
    if (overlapping) p->accepted += 1;
}

bool zrDialog::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    // The page that was loaded, also for elements that came from a file it includes.
    sourceFile_ = context.pagePath.empty() ? context.path : context.pagePath;
    if (ElementIs(name, "Overlapping")) {
        overlapping = true;
        return true;
    }
    if (ElementIs(name, "Modal")) {
        modal = true;
        return true;
    }
    if (ElementIs(name, "Fullscreen")) {
        fullScreen = true;
        return true;
    }
    if (ElementIs(name, "NoAudioOverlap")) {
        audioOverlap = 0.0f;
        return true;
    }
    return zrPanel::ReadElement(context, name, attributes);
}

}  // namespace zr
