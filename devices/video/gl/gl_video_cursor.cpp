// GLVideo's mouse cursor: the window's own, shown, moved and given a texture's picture.
#include <cstdint>
#include <vector>

#include "core/base/log.h"
#include "devices/video/gl/gl_video.h"
#include "platform/window/app_window.h"

namespace zr::gl {

using platform::AppWindow;

void GLVideo::ShowCursor(bool show) {
    // Without an application window the call does nothing and keeps no memory of the wish, so it
    // has to be made again once there is one.
    if (AppWindow* aw = GetAppWindow()) aw->ShowCursor(show);
}

void GLVideo::SetCursorPosition(int32_t x, int32_t y) {
    if (AppWindow* aw = GetAppWindow()) aw->SetCursorPosition(x, y);
}

void GLVideo::SetCursorTexture(Texture* texture) {
    // The cursor stays as it was when the texture is null or its current one is not a GLTexture2D,
    // when there is no window, or when the pixels can't be read.
    auto* handle = dynamic_cast<GLTexture2D*>(texture ? texture->GetCurrent() : nullptr);
    AppWindow* aw = GetAppWindow();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!handle || !aw || !handle->GetResource()->ReadImage(&pixels, &w, &h)) return;
    // The words are A8R8G8B8 and the window is given bytes in R, G, B, A order: 0x80FF4020 becomes
    // FF, 40, 20, 80.
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
        rgba[i * 4 + 3] = static_cast<uint8_t>(pixels[i] >> 24);
    }
    if (aw->SetCursorImage(rgba.data(), w, h, 0, 0)) LogMessage("Success");
}

}  // namespace zr::gl
