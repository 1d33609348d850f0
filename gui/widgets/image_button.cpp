/*
 * Draws one of two pictures, chosen by imageIndex or the active state, cropped by value functions
 * and tinted with the button's colour. Init loads the named files, and QueryTexture may later
 * replace what is shown by the image function's answer. GetRect and Render share QueryTexture and
 * Position, so the area that takes the pointer agrees with the uncropped picture.
 */
#include "gui/widgets/image_button.h"

#include "core/math/scalar.h"
#include "devices/video/sprite_renderer.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

zrImageButton::zrImageButton() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
}

zrImageButton::~zrImageButton() = default;

void zrImageButton::Init() {
    zrButton::Init();
    for (int i = 0; i < 2; ++i) {
        if (!imageNames[i].empty()) {
            owned_[i] = LoadMenuTexture(imageNames[i]);
            // owned_ keeps the loaded file alive, while textures_ is what gets drawn and may later
            // point to a texture the image function owns.
            textures_[i] = owned_[i].get();
        }
        shaders_[i] = GetMenuShader(shaderNames[i]);
    }
}

bool zrImageButton::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (ElementIs(name, "Image")) {
        TextNode args;
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            const WString v = a.Text();
            args.Set(WidenString(a.name), v);
            if (a.Is("Name0")) imageNames[0] = v;
            if (a.Is("Name1")) imageNames[1] = v;
            // The tests run in attribute order, so a Name placed after Name0 overrides it.
            if (a.Is("Name")) imageNames[0] = imageNames[1] = v;
            if (a.Is("Func")) imageBinding_ = MenuFunctionBinding(nullptr, v, args);
        });
        return true;
    }
    if (ElementIs(name, "Shader")) {
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            if (a.Is("Name0")) shaderNames[0] = a.Text();
            if (a.Is("Name1")) shaderNames[1] = a.Text();
            if (a.Is("Name")) shaderNames[0] = shaderNames[1] = a.Text();
        });
        return true;
    }
    if (ElementIs(name, "Offset") || ElementIs(name, "Size")) {
        const bool offset = ElementIs(name, "Offset");
        MenuFunctionBinding& bx = offset ? offsetX_ : sizeX_;
        MenuFunctionBinding& by = offset ? offsetY_ : sizeY_;
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            if (a.Is("FuncX")) bx.name = a.Text();
            if (a.Is("FuncY")) by.name = a.Text();
            if (a.Is("Func")) bx.name = by.name = a.Text();
        });
        return true;
    }
    return zrButton::ReadElement(context, name, attributes);
}

Texture* zrImageButton::QueryTexture(int32_t index) {
    if (index < 0 || index > 1) return nullptr;
    if (imageBinding_.IsSet()) {
        MenuImagePayload p;
        p.item = this;
        p.index = index;
        imageBinding_.Send(msg::zrMenuImage, p);
        // A null answer keeps the texture known so far. A new one is held as a bare pointer, so it
        // has to stay alive for as long as the button may draw it.
        if (p.texture && p.texture != textures_[index]) textures_[index] = p.texture;
    }
    return textures_[index];
}

float zrImageButton::QueryValue(MenuFunctionBinding& binding) {
    MenuValuePayload p;
    p.item = this;
    // The answer when no function is bound. It makes the offsets 1 - 1 = 0 and the sizes 1, which
    // shows the whole image.
    p.value = 1.0f;
    binding.Send(msg::zrMenuValue, p);
    return p.value;
}

Vector2 zrImageButton::Position(Texture* texture) {
    const Vector2 at = QueryPosition();
    float x = at.x, y = at.y;
    // Aligned by the size of the image of the current state.
    Texture* aligned = textures_[active_ ? 1 : 0];
    // When the current state has no image, the texture about to be drawn gives the size; with
    // neither, the size is 0 and alignment moves nothing.
    if (!aligned) aligned = texture;
    const float w = aligned ? aligned->GetImageWidth() : 0.0f, h = aligned ? aligned->GetImageHeight() : 0.0f;
    ApplyAlignment(&x, &y, w, h);
    return Vector2(static_cast<float>(TruncateToInt(x)), static_cast<float>(TruncateToInt(y)));
}

RectF zrImageButton::GetRect() {
    Texture* t = QueryTexture(CurrentIndex());
    const Vector2 at = Position(t);
    // Without a texture the rectangle is empty but still sits at the button's position.
    if (!t) return RectF{at.x, at.y, at.x, at.y};
    return RectF{at.x, at.y, at.x + t->GetImageWidth(), at.y + t->GetImageHeight()};
}

void zrImageButton::Render(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    SpriteRenderer* sprites = MenuSprites();
    if (!p || !sprites) return;
    ColorF colour = QueryColour();
    const int32_t index = CurrentIndex();
    Texture* t = QueryTexture(index);
    colour.a *= p->fade;
    // QueryTexture gives null for an index above 1, so leaving here also keeps such an imageIndex
    // away from the two-entry shader array below.
    if (colour.a == 0.0f || !t) return;
    // Offset functions give 1 minus the crop. With an x offset value of 0.75, an x size value of
    // 0.5 and a 200 pixel wide image, left is 0.25 and right 0.75: source pixels 50 to 150 are
    // drawn 50 pixels right of the button's corner, just where they lie in the full picture.
    const float left = 1.0f - QueryValue(offsetX_), top = 1.0f - QueryValue(offsetY_);
    const float right = left + QueryValue(sizeX_), bottom = top + QueryValue(sizeY_);
    const float w = t->GetImageWidth(), h = t->GetImageHeight();
    const RectF source{left * w, top * h, right * w, bottom * h};
    SendBeginRender();
    const Vector2 at = Position(t);
    const Vector2 dest(at.x + static_cast<float>(TruncateToInt(left * w)), at.y + static_cast<float>(TruncateToInt(top * h)));
    // Fetched here if there is none yet, then kept for later frames.
    if (!shaders_[index]) shaders_[index] = GetMenuShader(shaderNames[index]);
    sprites->DrawImageAt(t, source, dest, colour, shaders_[index]);
    // The highlight covers the full image rectangle, not just the cropped part.
    if (p->highlight == this) sprites->FillRect(GetRect(), p->highlightColour, GetMenuShader(u"zrSprite_Alpha.ZRS"));
    SendEndRender();
}

}  // namespace zr
