// The container widget of menu pages: a button that owns child widgets, draws a frame around them,
// clips and offsets them by margins, scrolls them vertically with its scroll bar and the mouse
// wheel, can shrink to its children's extent, fires keyboard shortcuts, and can pull in the
// elements of another page.
//
// Elements (besides the button's and the item base's):
//   ScrollBar_<element>  to the scroll bar (turns the scroll bar and the wheel on)
//   Element              a piece of the frame
//   AutoSize             x, y (non-zero: shrink that axis to the children)
//   AutoSizeOffset       x, y (added to the children's extent)
//   Size                 x, y
//   Offset               x0, y0, x1, y1 margins; x sets x0 and x1, y sets y0 and y1
//   Shortcut             Key (a ZRK_ name), Func (a key control function), Item (child index, -1
//                        the panel itself)
//   File                 Name: the named page's widgets become children here (each inclusion
//                        makes new ones)
//   <widget class>       a child widget
//
// The wheel scrolls half a page; moving it toward the user scrolls down.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/widgets/border.h"
#include "gui/widgets/button.h"
#include "gui/widgets/scroll_bar.h"

namespace zr {

// The key-control function of the front-end (a binding's control): a panel's shortcut that names
// such a function fires while its key is held. Registered functions of class "zrKeyControl"
// implement this.
class KeyControlFunction {
public:
    virtual ~KeyControlFunction() = default;
    virtual bool IsKeyDown() = 0;
};

struct PanelShortcut {
    int32_t key = -1;  // -1: no Key given; -2: a name the input manager does not know
    WString function;
    int32_t item = -1;
};

class zrPanel : public zrButton {
    ZR_ENTITY_CLASS(zrPanel, zrButton)
public:
    zrPanel();
    ~zrPanel() override;

    void Init() override;
    RectF GetRect() override;
    void OnDeactivate(void* payload, int32_t size) override;
    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    void Input(void* payload, int32_t size) override;
    virtual void Render(void* payload, int32_t size);
    virtual void GetText(void* payload, int32_t size);
    void GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const override;

    // The union of the children's rectangles (content coordinates); empty (+/- 999999995904)
    // without children.
    RectF ChildrenBounds();

    MenuItemVector& Items() { return items_; }
    zrScrollBar& ScrollBar() { return scrollBar_; }
    zrBorder& Border() { return border_; }
    bool HasScrollBar() const { return hasScrollBar_; }
    void SetHasScrollBar(bool on) { hasScrollBar_ = on; }
    const std::vector<PanelShortcut>& Shortcuts() const { return shortcuts_; }
    float offsetX0 = 0, offsetY0 = 0, offsetX1 = 0, offsetY1 = 0;
    float width = 0, height = 0;
    bool autoSizeX = false, autoSizeY = false;
    float autoSizeOffsetX = 0, autoSizeOffsetY = 0;

private:
    void FireShortcuts(MenuInputPayload& p);

    zrBorder border_;
    MenuItemVector items_;
    zrScrollBar scrollBar_;
    bool hasScrollBar_ = false;
    std::vector<PanelShortcut> shortcuts_;
};

}  // namespace zr
