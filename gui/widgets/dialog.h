// The top-level window of a menu page: a panel that stands as an entry of the screen's open-item
// list. It passes input, update and render steps down to the entry beneath it, fades out while an
// overlapping dialog covers it, activates itself when nothing covers it, and takes the fade
// settings of the page switch that opens it.
//
// Elements (besides the panel's): Overlapping (covers the entries beneath), Modal (keeps input
// from them), Fullscreen and NoAudioOverlap (stored).
#pragma once

#include "gui/widgets/panel.h"

namespace zr {

class zrDialog : public zrPanel {
    ZR_ENTITY_CLASS(zrDialog, zrPanel)
public:
    zrDialog();
    ~zrDialog() override;

    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    void Input(void* payload, int32_t size) override;
    void Render(void* payload, int32_t size) override;
    // zrMenuSwitchMessage: a not yet active dialog starts from FadeStart; the fade speed and end
    // are taken over; an overlapping dialog adds 1 to accepted.
    virtual void OnSwitch(void* payload, int32_t size);

    float fade = 0.0f;
    bool overlapping = false;
    bool modal = false;
    float fadeSpeed = 1.0f;
    float fadeEnd = 1.0f;
    bool fullScreen = false;
    float audioOverlap = 1.0f;
    const WString& GetSourceFile() const { return sourceFile_; }

private:
    // The entry just below this dialog's own in the list; null when none.
    Entity* Beneath(const OpenItemList* list) const;

    WString sourceFile_;
};

}  // namespace zr
