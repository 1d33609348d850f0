// The horizontal value control: a drag across the background picture gives a fraction 0..1,
// limited to a sub-range and snapped to a precision, turned into a value between a minimum and a
// maximum and reported to the main function. It draws as a fill bar (style 0) or as a knob.
//
// Elements (besides the item base's):
//   Image      Background, Slider (file names), Style
//   Pos        x, y
//   Range      Min, Max (the values at fractions 0 and 1)
//   PercRange  Min, Max (the part of 0..1 a drag may reach), Func (may narrow it per drag step)
//   Precision  Value (the fraction's step, 0 for none), Func (may change it per drag step)
// Equal Min and Max give the fraction 0.
#pragma once

#include <memory>

#include "core/math/vector.h"
#include "gui/menu/menu_item.h"

namespace zr {

class Texture;

class zrSlider : public zrGameMenuItem {
    ZR_ENTITY_CLASS(zrSlider, zrGameMenuItem)
public:
    zrSlider();
    ~zrSlider() override;

    void Init() override;
    RectF GetRect() override;
    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    virtual void Input(void* payload, int32_t size);
    virtual void Render(void* payload, int32_t size);
    virtual void OnClicked(void* payload, int32_t size);

    // fraction := (value - min) / (max - min); 0 when min equals max.
    void SetValue(float value);
    float FractionOf(float value) const;
    // The fraction of a cursor x over the rectangle, clamped to the range and snapped.
    static float DragFraction(float cursorX, const RectF& r, float percMin, float percMax, float precision);

    WString backgroundName = u"Slider_Background.ZRT";
    WString sliderName = u"Slider_Bar.ZRT";
    Vector2 pos;
    ColorF colour{1, 1, 1, 1};
    float rangeMin = 0.0f, rangeMax = 1.0f;
    float precision = 0.0f;
    float percMin = 0.0f, percMax = 1.0f;
    int32_t style = 0;
    float fraction = 1.0f;
    MenuFunctionBinding& PercRangeBinding() { return percRange_; }
    MenuFunctionBinding& PrecisionBinding() { return precisionBinding_; }

private:
    // Asks the main function for the value; false when no function answered.
    bool QueryValue(float* value);
    void TellValue(float value);

    std::unique_ptr<Texture> background_;
    std::unique_ptr<Texture> slider_;
    MenuFunctionBinding percRange_;
    MenuFunctionBinding precisionBinding_;
};

}  // namespace zr
