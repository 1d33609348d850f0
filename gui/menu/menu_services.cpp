/*
 * Gives the menus input, video, time, text, shaders, textures and fonts. Each engine query looks
 * up the current engine at the time of the call, so no engine pointer is kept here. Shaders are
 * the only shared state: a cache by file name, tied to the sprite renderer it was filled for.
 */
#include "gui/menu/menu_services.h"

#include <map>

#include "core/base/language.h"
#include "core/engine/process/engine_access.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font_table.h"

namespace zr {

namespace {

struct ShaderCache {
    // The renderer the cached shaders were made for; it is compared before the map is used.
    SpriteRenderer* owner = nullptr;
    std::map<WString, Shader*, LessNoCase> shaders;
};

ShaderCache& Shaders() {
    static ShaderCache cache;
    return cache;
}

}  // namespace

InputManager* MenuInput() {
    EngineAccess* e = CurrentEngine();
    return e ? e->GetInputDevice() : nullptr;
}

VideoDevice* MenuVideo() {
    EngineAccess* e = CurrentEngine();
    return e ? e->GetVideoDevice() : nullptr;
}

SpriteRenderer* MenuSprites() {
    return GetSpriteRenderer();
}

double MenuRunningTime() {
    EngineAccess* e = CurrentEngine();
    return e ? e->GetRunningTime() : 0.0;
}

WString MenuLanguageText(int32_t key) {
    EngineAccess* e = CurrentEngine();
    return e ? e->GetLanguage().GetText(key) : WString();
}

Shader* GetMenuShader(WStringView fileName) {
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!sprites) return nullptr;
    // An empty name means the alpha shader. The renderer's own three shaders return before the
    // cache, so ReleaseMenuShaders does not delete them.
    if (WideEqualsNoCase(fileName, u"zrSprite_Alpha.ZRS") || fileName.empty()) return sprites->GetAlphaShader();
    if (WideEqualsNoCase(fileName, u"zrSprite_Add.ZRS")) return sprites->GetAdditiveShader();
    if (WideEqualsNoCase(fileName, u"zrSprite_Solid.ZRS")) return sprites->GetSolidShader();
    ShaderCache& cache = Shaders();
    if (cache.owner != sprites) {
        // A new renderer (a new device): the shaders made for the old one are not used again.
        cache.shaders.clear();
        cache.owner = sprites;
    }
    auto it = cache.shaders.find(fileName);
    if (it != cache.shaders.end()) return it->second;
    Shader* shader = sprites->GetDevice().CreateShader(fileName);
    if (shader) shader->SetParent(sprites);
    // A null result is stored too, so a file that gave no shader is not tried again until the
    // cache is emptied.
    cache.shaders.emplace(WString(fileName), shader);
    return shader;
}

void ReleaseMenuShaders() {
    ShaderCache& cache = Shaders();
    SpriteRenderer* sprites = GetSpriteRenderer();
    // The shaders are deleted only while the renderer that owns the cache is current and its
    // device is alive; otherwise the pointers are just forgotten.
    if (sprites && cache.owner == sprites && VideoDevice::IsAlive(&sprites->GetDevice()))
        for (auto& s : cache.shaders) delete s.second;
    cache.shaders.clear();
    cache.owner = nullptr;
}

std::unique_ptr<Texture> LoadMenuTexture(WStringView fileName) {
    VideoDevice* video = MenuVideo();
    if (!video || fileName.empty()) return nullptr;
    return std::unique_ptr<Texture>(video->LoadResource(fileName));
}

Font* GetMenuFont(WStringView name) {
    return GetFont(name);
}

}  // namespace zr
