// The picture widget: one of two textures (image 0 normally, image 1 while active), each with its
// own sprite shader. Menu functions may hand it a texture (zrMenuImage) and crop it through four
// value functions (zrMenuValue): progress bars, gauges, pictures chosen at run time.
//
// Elements (besides the button's):
//   Image   Name0, Name1, Name (both); Func (image function, with the attributes up to it)
//   Shader  Name0, Name1, Name (both)
//   Offset  FuncX, FuncY, Func (both): the left and top crop
//   Size    FuncX, FuncY, Func (both): the visible width and height fractions
// An image with neither a file nor a texture from its function draws nothing and has no size.
#pragma once

#include <memory>

#include "gui/widgets/button.h"

namespace zr {

class Texture;
class Shader;

class zrImageButton : public zrButton {
    ZR_ENTITY_CLASS(zrImageButton, zrButton)
public:
    zrImageButton();
    ~zrImageButton() override;

    void Init() override;
    RectF GetRect() override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    virtual void Render(void* payload, int32_t size);

    // The texture of an image (the function's, when it gave one); null when there is none.
    Texture* GetTexture(int32_t index) const { return index == 0 || index == 1 ? textures_[index] : nullptr; }
    // The image shown now (imageIndex, or the active state when it is -1), asking the function.
    int32_t CurrentIndex() const { return imageIndex >= 0 ? imageIndex : (active_ ? 1 : 0); }

    WString shaderNames[2] = {u"zrSprite_Alpha.ZRS", u"zrSprite_Alpha.ZRS"};
    WString imageNames[2];
    int32_t imageIndex = -1;
    MenuFunctionBinding& ImageBinding() { return imageBinding_; }

private:
    // Asks the image function for the texture of an index and keeps a new one.
    Texture* QueryTexture(int32_t index);
    float QueryValue(MenuFunctionBinding& binding);
    Vector2 Position(Texture* texture);

    Shader* shaders_[2] = {nullptr, nullptr};
    std::unique_ptr<Texture> owned_[2];
    Texture* textures_[2] = {nullptr, nullptr};
    MenuFunctionBinding offsetX_, offsetY_, sizeX_, sizeY_;
    MenuFunctionBinding imageBinding_;
};

}  // namespace zr
