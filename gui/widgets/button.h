// The clickable widget: a position with alignment, a normal and a selected colour, functions told
// of clicks and double clicks, a click sound, and the mouse handling that activates the button
// while the pointer is over it and turns left-button presses into zrMenuClicked. Text buttons,
// image buttons, scroll bars and panels (and through them dialogs) derive from it.
//
// Elements (names ignore case; numbers are floats):
//   Pos            x, y; Func (position function); every attribute is also an argument
//   Clicked        Func (one more click function), Sound; every attribute is an argument
//   DoubleClicked  Func (one more double-click function); every attribute is an argument
//   Align          x, y: Min, Center or Max
//   PanelAlign     x, y: stored only
//   Color          r, g, b, a; Func (colour function); other attributes are its arguments
//   SelectedColor  r, g, b, a; Func (colour function); other attributes are ignored
// In Pos, Clicked and DoubleClicked a Func takes a copy of the attributes before it and itself.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "gui/menu/menu_item.h"

namespace zr {

enum class Align : int32_t { Min = 0, Center = 1, Max = 2 };

// The left mouse button's key code.
constexpr int32_t kMenuMouseButton = 255;
// Two presses closer than this are a double click.
constexpr float kDoubleClickSeconds = 0.5f;

class zrButton : public zrGameMenuItem {
    ZR_ENTITY_CLASS(zrButton, zrGameMenuItem)
public:
    zrButton();
    ~zrButton() override;

    void Init() override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;

    virtual void Input(void* payload, int32_t size);
    virtual void AddMenuFunc(void* payload, int32_t size);
    virtual void DelMenuFunc(void* payload, int32_t size);
    virtual void OnClicked(void* payload, int32_t size);
    virtual void GetColour(void* payload, int32_t size);
    // Where the pointer hovers and clicks it: its rectangle.
    virtual RectF HitRect() { return GetRect(); }

    // The colour its colour function gives (selected or normal as the state says).
    ColorF QueryColour();
    // The position after the position function (pos when there is none); width and height go in
    // and may come back changed.
    Vector2 QueryPosition(float* width = nullptr, float* height = nullptr);
    // Moves a rectangle's corner by the alignment: Center by half the size, Max by the whole.
    void ApplyAlignment(float* x, float* y, float width, float height) const;

    Vector2 GetPos() const { return pos_; }
    void SetPos(Vector2 p) { pos_ = p; }
    Align GetAlignX() const { return alignX_; }
    Align GetAlignY() const { return alignY_; }
    const ColorF& GetColourValue() const { return colour_; }
    const ColorF& GetSelectedColour() const { return selectedColour_; }
    void SetColourValue(const ColorF& c) { colour_ = c; }
    bool HoverActivates() const { return hoverActivates_; }
    float GetLastClickTime() const { return lastClickTime_; }
    MenuFunctionBinding& ColourBinding() { return colourBinding_; }
    MenuFunctionBinding& PosBinding() { return posBinding_; }
    std::vector<MenuFunctionBinding>& ClickedBindings() { return clicked_; }
    std::vector<MenuFunctionBinding>& DoubleClickedBindings() { return doubleClicked_; }
    const WString& GetClickSound() const { return clickSound_; }

protected:
    float lastClickTime_ = -1.0f;
    bool hoverActivates_ = true;
    Align alignX_ = Align::Min, alignY_ = Align::Min;
    Align panelAlignX_ = Align::Min, panelAlignY_ = Align::Min;
    Vector2 pos_;
    ColorF colour_{1, 1, 1, 1};
    ColorF selectedColour_{0.95f, 0.55f, 0.0f, 1.0f};
    MenuFunctionBinding colourBinding_;
    MenuFunctionBinding posBinding_;
    std::vector<MenuFunctionBinding> clicked_;
    std::vector<MenuFunctionBinding> doubleClicked_;
    WString clickSound_;
};

}  // namespace zr
