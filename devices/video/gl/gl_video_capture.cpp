// GLVideo's reading back: the frame (a capture of the screen) and a texture or render target's
// pixels, as A8R8G8B8 words with the top row first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/log.h"
#include "devices/video/gl/gl_formats.h"
#include "devices/video/gl/gl_video.h"
#include "platform/gl/gl_check.h"

namespace zr::gl {

bool GLVideo::CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) {
    if (!created_ || !frameColour_) return false;
    if (deferredClear_.pending) FillDeferredClear(nullptr);
    const int32_t w = backBufferWidth_, h = backBufferHeight_;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    platform::ClearGlErrors();
    if (IsFrameInWindow()) {
        // The frame went straight into the window: its back buffer holds it until Present, and
        // nothing does after (the caller keeps a frame with KeepFrameCopy). Rows come from the
        // bottom there.
        if (!frameChosen_) {
            LogDetail("D3D9Video: the frame shown last went straight into the window and is gone");
            return false;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, drawingToWindow_ ? 0 : fbo_.Get());
        for (int32_t y = 0; y < h / 2; ++y)
            std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(y) * w,
                             pixels.begin() + static_cast<ptrdiff_t>(y + 1) * w,
                             pixels.begin() + static_cast<ptrdiff_t>(h - 1 - y) * w);
    } else {
        BindForUpload(GL_TEXTURE_2D, frameColour_.Get());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    if (!platform::CheckGlError("capturing the frame")) return false;
    // What the screen shows has no alpha.
    for (uint32_t& p : pixels)
        p |= 0xFF000000u;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool GLVideo::ReadRenderTarget(Texture* target, std::vector<uint32_t>& pixels) {
    if (!target || !created_) return false;
    // Drawing into the texture through the frame buffer may still be under way in the driver; a
    // texture read does not always wait for it.
    glFinish();
    int32_t w = 0, h = 0;
    switch (target->GetKind()) {
        case kTexture2D:
            if (auto* t = dynamic_cast<GLTexture2D*>(target))
                return t->GetResource()->ReadImage(&pixels, &w, &h);
            return false;
        case kTextureCubeFace:
            if (auto* f = dynamic_cast<CubeFaceTexture*>(target))
                return f->GetOwner() && f->GetOwner()->ReadFace(f->GetFace(), &pixels);
            return false;
        case kTextureRenderTarget: {
            auto* rt = dynamic_cast<RenderTargetTexture*>(target);
            if (!rt) return false;
            w = static_cast<int32_t>(rt->GetImageWidth());
            h = static_cast<int32_t>(rt->GetImageHeight());
            const LockedBits bits = rt->Lock(nullptr, 0);
            if (!bits.bits) return false;
            const uint32_t format = rt->IsFrameAlias() ? kDevA8R8G8B8 : rt->GetDeviceFormat();
            FloatImage image;
            const bool ok =
                DecodePixels(format, static_cast<const uint8_t*>(bits.bits), bits.pitch, 0, 0, w, h, &image);
            rt->Unlock(0);
            if (!ok) return false;
            pixels.resize(image.pixels.size());
            auto byte = [](float v) {
                return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            for (size_t i = 0; i < pixels.size(); ++i) {
                const Rgba& c = image.pixels[i];
                pixels[i] = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zr::gl
