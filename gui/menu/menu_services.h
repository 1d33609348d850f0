// What the menus use of the engine and the devices, reached through the engine's access
// interface; every function answers null (or does nothing) while the engine or the device is
// missing, so menus run without a video or audio device.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"

namespace zr {

class InputManager;
class VideoDevice;
class SpriteRenderer;
class Shader;
class Texture;
class Font;

InputManager* MenuInput();
VideoDevice* MenuVideo();
SpriteRenderer* MenuSprites();
double MenuRunningTime();
// The language text of a key ("" without an engine).
WString MenuLanguageText(int32_t key);

// The sprite shader of a ".ZRS" file: the sprite renderer's own for "zrSprite_Alpha.ZRS",
// "zrSprite_Add.ZRS" and "zrSprite_Solid.ZRS", else one made once through the video device with
// the renderer as its parameter parent and kept until ReleaseMenuShaders. Null without a sprite
// renderer (or when the file gives no shader).
Shader* GetMenuShader(WStringView fileName);
void ReleaseMenuShaders();

// A texture handle through the video device's resource cache (a missing file gives the
// placeholder); null without a video device. The caller owns the handle.
std::unique_ptr<Texture> LoadMenuTexture(WStringView fileName);

// The font of a name (the default font for an unknown name); null when there are no fonts.
Font* GetMenuFont(WStringView name);

}  // namespace zr
