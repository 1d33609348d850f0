// The presentation of the GL video device: the GL context and the device's creation and reset,
// the frame (a colour texture and a depth-stencil buffer of the back-buffer size) and the
// framebuffer of the bound targets, the viewport, the gamma ramp, Present's copy into the window
// and the swap, reading back (a capture of the screen, a texture or render target's pixels as
// A8R8G8B8 words with the top row first), and the window's mouse cursor.
//
// Its contract: the way of a frame (straight into the window, or copied: see gl_video.h) is
// decided at its first draw and holds until Present; EnsureFramebuffer binds what the next draw
// or clear writes into, and answers whether GL can draw there. A reset keeps every resource's
// handle: the default pool's GL objects are made again, the stored gamma ramp survives. A capture
// reads the frame itself, or the window's back buffer before Present when the frame went there.
//
// A part of GLVideo, made and owned by it; its members are open to the device's other parts (the
// class is private to the device). Main thread (the GL context's) only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devices/video/gl/gl_video.h"

namespace zr::gl {

class GLVideo::Presentation {
public:
    explicit Presentation(GLVideo& device) : device_(device) {}

    // One triangle over the whole target, for the passes of the device's own (the copy into the
    // window, the deferred clear's fill).
    static const char* const kTriangleVertex;

    bool Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
               std::vector<Texture*>* backBuffers);
    void Resize(int32_t width, int32_t height);
    void SetGamma(float blackLevel, float clip);
    void Present();
    void KeepFrameCopy();
    // What Present does before the swap for a window that shows (see GLVideo::CopyFrameToWindow).
    void CopyFrameToWindow(int dw, int dh);
    bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height);
    bool ReadRenderTarget(Texture* target, std::vector<uint32_t>& pixels);
    void ShowCursor(bool show);
    void SetCursorPosition(int32_t x, int32_t y);
    void SetCursorTexture(Texture* texture);

    void SetRenderTarget(Texture* target, int32_t index);
    void SetDepthStencil(Texture* surface, int32_t level);
    void SetViewport(ShaderParams* parameterSource, const RectF& rect, float minDepth, float maxDepth);
    // Binds the framebuffer of the targets set (the frame's way decided first); false: GL cannot
    // draw into them.
    bool EnsureFramebuffer();
    void ApplyViewport();
    bool CurrentTargetHasStencil() const;
    // The stencil bits of the window's framebuffer (asked once; 0 when GL cannot say).
    int WindowStencilBits();
    // GL's row of the bottom of a rectangle of the bound target (rows from the top in the engine).
    int GlRow(float top, float height) const {
        return drawingToWindow_ ? device_.backBufferHeight_ - static_cast<int>(top) - static_cast<int>(height)
                                : static_cast<int>(top);
    }
    // No target of the engine's is bound: draws go into the frame.
    bool FrameIsBound() const {
        return !colourTargets_[0] && !colourTargets_[1] && !colourTargets_[2] && !colourTargets_[3] &&
               !depthTarget_;
    }
    // Whether the frame being drawn (or, after Present, the frame shown last) went straight into
    // the window.
    bool IsFrameInWindow() const { return frameChosen_ ? frameInWindow_ : lastFrameInWindow_; }
    // A texture is going: it is no target any more.
    void ForgetTarget(const Texture* texture);

    uint32_t backBufferFormat_ = kDevX8R8G8B8;
    std::array<uint16_t, 256 * 3> gamma_{};

    // frame and framebuffers
    platform::GlTexture frameColour_;
    platform::GlRenderbuffer frameDepth_;
    platform::GlFramebuffer fbo_;
    bool fboDirty_ = true;
    bool fboComplete_ = false;
    std::array<Texture*, 4> colourTargets_{};
    Texture* depthTarget_ = nullptr;
    int32_t depthLevel_ = 0;
    float minDepth_ = 0.0f, maxDepth_ = 1.0f;
    bool viewportDirty_ = true;

    // the copy of the frame into the window
    platform::GlProgram presentProgram_;
    GLint presentWindowSize_ = -1;
    GLint presentWindowOrigin_ = -1;
    GLint presentRamp_ = -1;
    bool presentProgramFailed_ = false;  // built once; a failure is logged once
    platform::GlTexture gammaTexture_;
    platform::GlVertexArray emptyVao_;
    // The frame as the source of Present's copy; made with the frame.
    platform::GlFramebuffer presentSource_;
    bool presentSourceDirty_ = true;
    bool gammaIdentity_ = true;  // the ramp is k * 256: Present copies the frame as it is
    int windowAlphaBits_ = -1;   // of the window's framebuffer; -1 until asked
    int windowStencilBits_ = -1;
    // straight frames
    bool allowFrameInWindow_ = true;
    bool forceFrameInWindow_ = false;
    bool keepFrameCopy_ = false;      // asked for the frame being drawn
    bool frameChosen_ = false;        // the way of the frame being drawn is decided
    bool frameInWindow_ = false;      // ... and it goes straight into the window
    bool lastFrameInWindow_ = false;  // the frame shown last went straight
    bool drawingToWindow_ = false;    // the bound target is the window's back buffer
    int frameAliases_ = 0;

private:
    bool CreateDevice(int32_t width, int32_t height, int32_t format);
    bool CreateFrame(int32_t width, int32_t height);
    void FillDisplayModes();
    // Decides, at the frame's first draw, whether it goes straight into the window.
    void ChooseFrameTarget();
    int WindowAlphaBits();
    // The copy's pass is built when first needed.
    bool EnsurePresentProgram();
    void DrawFrameIntoWindow(int dw, int dh);

    GLVideo& device_;
};

}  // namespace zr::gl
