/*
 * Turns a horizontal drag into a fraction and reports the matching value through main_. Init loads
 * the pictures, asks for the value and reports it back once, so the names and the range must be
 * read before it. An answered Update overwrites fraction with the owner's value, so a drag lasts
 * only if the owner keeps what TellValue sent. Input follows the drag; Render only reads fraction.
 */
#include "gui/widgets/slider.h"

#include <algorithm>

#include "core/math/scalar.h"
#include "devices/input/input_manager.h"
#include "devices/video/sprite_renderer.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"

namespace zr {

zrSlider::zrSlider() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

zrSlider::~zrSlider() = default;

// The result is not limited to 0..1: over a range of 20 to 60, 30 gives 10 / 40 = 0.25 and 70
// gives 1.25.
float zrSlider::FractionOf(float value) const {
    if (rangeMax == rangeMin) return 0.0f;
    return (value - rangeMin) / (rangeMax - rangeMin);
}

void zrSlider::SetValue(float value) {
    fraction = FractionOf(value);
}

// With no answer *value becomes the 0 set here, so only the result tells that from a real 0.
bool zrSlider::QueryValue(float* value) {
    MenuValuePayload p;
    p.item = this;
    p.value = 0.0f;
    const bool answered = main_.Send(msg::zrMenuValue, p);
    *value = p.value;
    return answered;
}

void zrSlider::TellValue(float value) {
    MenuValueChangedPayload p;
    p.item = this;
    p.value = value;
    main_.Send(msg::zrMenuItemValueChanged, p);
}

void zrSlider::Init() {
    zrGameMenuItem::Init();
    background_ = LoadMenuTexture(backgroundName);
    slider_ = LoadMenuTexture(sliderName);
    float value = 0.0f;
    QueryValue(&value);
    fraction = FractionOf(value);
    TellValue(value);
}

RectF zrSlider::GetRect() {
    const float w = background_ ? background_->GetImageWidth() : 0.0f;
    const float h = background_ ? background_->GetImageHeight() : 0.0f;
    return RectF{pos.x, pos.y, pos.x + w, pos.y + h};
}

void zrSlider::Update(void* payload, int32_t size) {
    zrGameMenuItem::Update(payload, size);
    float value = 0.0f;
    // Without an answer the last fraction stands.
    if (QueryValue(&value)) fraction = FractionOf(value);
}

bool zrSlider::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (ElementIs(name, "Image")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Background")) backgroundName = a.Text();
            if (a.Is("Slider")) sliderName = a.Text();
            if (a.Is("Style")) style = a.Int();
        });
        return true;
    }
    if (ElementIs(name, "Pos")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) pos.x = a.Float();
            if (a.Is("y")) pos.y = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "Range")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Min")) rangeMin = a.Float();
            if (a.Is("Max")) rangeMax = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "PercRange")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Min")) percMin = a.Float();
            if (a.Is("Max")) percMax = a.Float();
            if (a.Is("Func")) percRange_.name = a.Text();
        });
        return true;
    }
    if (ElementIs(name, "Precision")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Value")) precision = a.Float();
            if (a.Is("Func")) precisionBinding_.name = a.Text();
        });
        return true;
    }
    return zrGameMenuItem::ReadElement(context, name, attributes);
}

float zrSlider::DragFraction(float cursorX, const RectF& r, float lo, float hi, float step) {
    const float w = r.right - r.left;
    float f = w != 0.0f ? (cursorX - r.left) / w : 0.0f;
    f = std::max(lo, std::min(f, hi));
    if (step != 0.0f) f = step * static_cast<float>(TruncateToInt((f + step * 0.5f) / step));
    return f;
}

void zrSlider::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    if (!QueryEnabled() || p->pointerLevel != 1) {
        Deactivate(p->list);
        return;
    }
    RectF r = GetRect();
    if (style == 1) {
        r.top -= 10.0f;
        r.bottom += 10.0f;
    }
    InputManager* input = MenuInput();
    // Only a press inside the rectangle starts a drag, and that message ends here. Later ones skip
    // the rectangle test, so the cursor may leave the picture while dragging.
    if (!active_) {
        if (input && r.Contains(Vector2(p->x, p->y)) && input->WasPressed(kMenuMouseButton)) Activate(p->list);
        return;
    }
    // Both payloads are filled afresh from the fields, so what a function changes holds for this
    // step only.
    MenuPercRangePayload range;
    range.item = this;
    range.minimum = percMin;
    range.maximum = percMax;
    percRange_.Send(msg::zrSliderPercRangeMessage, range);
    MenuPrecisionPayload step;
    step.item = this;
    step.precision = precision;
    precisionBinding_.Send(msg::zrSliderPrecisionMessage, step);
    fraction = DragFraction(p->x, r, range.minimum, range.maximum, step.precision);
    // Snapping can pass the end: a step of 0.6 turns 1.0 into 1.2. The clamp keeps the reported
    // value between rangeMin and rangeMax.
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    TellValue(rangeMin + (rangeMax - rangeMin) * f);
    // Tested after the report, so the position at release still counts.
    if (input && input->WasReleased(kMenuMouseButton)) Deactivate(p->list);
}

void zrSlider::OnClicked(void*, int32_t) {}

void zrSlider::Render(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    SpriteRenderer* sprites = MenuSprites();
    if (!p || !sprites) return;
    ColorF c = colour;
    c.a *= p->fade;
    const RectF r = GetRect();
    Shader* shader = GetMenuShader(u"zrSprite_Alpha.ZRS");
    // Inside the viewport the pictures are placed from its corner, not from pos.
    sprites->PushViewport(nullptr, r, 0.0f, 1.0f);
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    if (background_) {
        const TextureRectF full = Texture::GetFullRect(*background_);
        sprites->DrawImageAt(background_.get(), RectF{full.left, full.top, full.right, full.bottom}, Vector2(), c,
                             shader);
    }
    if (slider_) {
        const float sw = slider_->GetImageWidth(), sh = slider_->GetImageHeight();
        if (style == 0) {
            // Fills by cutting the picture: one 200 wide shows its left 50 at 0.25. At 0 nothing
            // is drawn.
            if (f * sw > 0.0f)
                sprites->DrawImageAt(slider_.get(), RectF{0, 0, f * sw, sh}, Vector2(), c, shader);
        } else {
            const float bw = background_ ? background_->GetImageWidth() : 0.0f;
            // Centres the knob on the fraction: 20 wide on a background of 200, it starts at -10
            // for 0 and at 190 for 1.
            sprites->DrawImageAt(slider_.get(), RectF{0, 0, sw, sh}, Vector2(bw * f - sw * 0.5f, 0.0f), c, shader);
        }
    }
    sprites->PopViewport();
}

}  // namespace zr
