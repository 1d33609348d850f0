// The presentation of the GL video device (GLVideo::Presentation; what it holds and its contract
// are in gl_presentation.h): creation and reset, gamma and present, targets and viewport, reading
// back, the cursor.
#include "devices/video/gl/gl_presentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/window/window.h"
#include "devices/video/gl/gl_device_resources.h"
#include "devices/video/gl/gl_draw_submission.h"
#include "devices/video/gl/gl_occlusion_queries.h"
#include "devices/video/gl/gl_state_cache.h"
#include "platform/gl/gl_check.h"
#include "platform/shader/shader_cache.h"
#include "platform/window/app_window.h"

namespace zr::gl {

using platform::AppWindow;

namespace {

// The frame holds its top row in row 0; the window's row 0 is its bottom. The gamma ramp holds one
// row per channel, looked up unless the ramp is the identity. The pass writes opaque pixels. A
// window without alpha shows the identity ramp by a plain copy instead.
const char* const kPresentPixel = R"(#version 330
uniform sampler2D zr_Frame;
uniform sampler2D zr_Gamma;
uniform vec2 zr_WindowSize;
uniform vec2 zr_WindowOrigin;
uniform bool zr_Ramp;
out vec4 o_Colour;
void main()
{
    vec2 uv = (gl_FragCoord.xy - zr_WindowOrigin) / zr_WindowSize;
    uv.y = 1.0 - uv.y;
    vec3 c = clamp(texture(zr_Frame, uv).rgb, 0.0, 1.0);
    if (!zr_Ramp) {
        o_Colour = vec4(c, 1.0);
        return;
    }
    ivec3 i = ivec3(c * 255.0 + 0.5);
    o_Colour = vec4(texelFetch(zr_Gamma, ivec2(i.r, 0), 0).r, texelFetch(zr_Gamma, ivec2(i.g, 1), 0).r,
                    texelFetch(zr_Gamma, ivec2(i.b, 2), 0).r, 1.0);
}
)";

// "vs_2_0" from level 30: the major version at most 2, the minor as it is.
std::string ProfileName(const char* stage, int32_t level) {
    return std::string(stage) + "_" + std::to_string(std::min(level / 10, 2)) + "_" +
           std::to_string(level % 10);
}

bool HasCurrentContext() {
    return glGetString(GL_VERSION) != nullptr;
}

}  // namespace

// One triangle over the whole target.
const char* const GLVideo::Presentation::kTriangleVertex = R"(#version 330
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// ---- creation and reset --------------------------------------------------------------------------

bool GLVideo::Presentation::Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
                                  std::vector<Texture*>* backBuffers) {
    if (window) {
        device_.window_ = window;
    } else if (!device_.window_ && !device_.windowless_) {
        return false;
    }
    if (!device_.created_) {
        if (width <= 0 || height <= 0 || !CreateDevice(width, height, format)) {
            LogWarning("D3D9Video: Cannot create renderer.");
            return false;
        }
        LogDebug("D3D9Video: Created renderer.");
    } else {
        if (width <= 0 || height <= 0 || device_.lost_) return false;
        if (AppWindow* aw = device_.GetAppWindow()) aw->MakeGlContextCurrent();
        // The frame is made again: nothing of it waits any more.
        device_.draws_->deferredClear_.pending = false;
        device_.NotifyDeviceLost();
        device_.UnbindEverything();
        device_.resources_->ReleaseDefaultPool();
        // The device itself: the frame at the new size, and the window to match.
        if (AppWindow* aw = device_.GetAppWindow()) {
            if (aw->ClientWidth() != width || aw->ClientHeight() != height) aw->Resize(width, height);
        }
        const uint32_t bb = FormatFromCode(format);
        backBufferFormat_ = (bb == kDevA8R8G8B8) ? kDevA8R8G8B8 : kDevX8R8G8B8;
        if (!CreateFrame(width, height)) LogWarning("D3D9Video: Reset failed!");
        device_.queries_->Recreate();
        device_.backBufferWidth_ = width;
        device_.backBufferHeight_ = height;
        device_.resources_->RebuildDefaultPool();
        // The stored gamma ramp survives: it lives in a texture of the device's own, which the
        // present pass reads.
        device_.NotifyDeviceReset();
        ++device_.stats_.resets;
    }
    if (backBuffers && !backBuffers->empty()) {
        // The device has one frame: every handle stands for it.
        for (Texture*& t : *backBuffers)
            t = new RenderTargetTexture(&device_, static_cast<float>(width), static_cast<float>(height),
                                        backBufferFormat_, true, 0, true);
    }
    device_.created_ = true;
    SetViewport(nullptr, RectF{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)}, 0.0f,
                1.0f);
    device_.resources_->formatChecks_.clear();
    device_.state_->ResetStateCaches();
    FillDisplayModes();
    return true;
}

bool GLVideo::Presentation::CreateDevice(int32_t width, int32_t height, int32_t format) {
    if (AppWindow* aw = device_.GetAppWindow()) {
        if (!aw->HasGlContext()) {
            std::string error;
            if (!aw->CreateGlContext(&error)) {
                LogWarning("D3D9Video: %s", WidenString(error));
                return false;
            }
            device_.ownsContext_ = true;
        }
        aw->MakeGlContextCurrent();
    } else if (device_.window_) {
        LogWarning("D3D9Video: the window has no platform window to draw into");
        return false;
    }
    if (!HasCurrentContext()) {
        LogWarning("D3D9Video: no GL context");
        return false;
    }
    device_.glCaps_ = platform::QueryGlCapabilities();
    if (!device_.glCaps_.AtLeast(3, 3)) {
        LogWarning("D3D9Video: GL %d.%d is older than 3.3", device_.glCaps_.major, device_.glCaps_.minor);
        return false;
    }
    device_.adapterDriver_ = WidenString(device_.glCaps_.vendor);
    platform::SetShaderCacheDriver(device_.glCaps_.vendor + "|" + device_.glCaps_.renderer + "|" +
                                   device_.glCaps_.version + "|" + device_.glCaps_.glslVersion);
    device_.adapterDescription_ = WidenString(device_.glCaps_.renderer);
    LogDebug("D3D9Video: %s", WidenString(platform::DescribeGlCapabilities(device_.glCaps_)));

    // What the shader compiler makes of the engine's shaders: model 3 in both stages, compiled by
    // default for the 2.0 profiles (the major version capped at 2).
    device_.caps_.vertexShaderLevel = 30;
    device_.caps_.pixelShaderLevel = 30;
    device_.caps_.vertexProfile = ProfileName("vs", device_.caps_.vertexShaderLevel);
    device_.caps_.pixelProfile = ProfileName("ps", device_.caps_.pixelShaderLevel);
    device_.caps_.vertexShaderConstantRegisters = device_.state_->vertexFile_.count;
    device_.caps_.pixelShaderConstantRegisters = device_.state_->pixelFile_.count;
    device_.caps_.maxTextureBlendStages = kTextureStageCount;
    device_.caps_.maxSimultaneousTextures =
        std::min(kTextureStageCount, std::max(1, device_.glCaps_.maxFragmentTextureUnits));
    device_.caps_.maxTextureSize = device_.glCaps_.maxTextureSize;
    device_.caps_.colorWriteEnable = true;
    device_.caps_.separateAlphaBlend = true;
    device_.caps_.twoSidedStencil = true;
    device_.caps_.instancing = device_.glCaps_.instancing;
    device_.caps_.blockCompression = device_.glCaps_.s3tc;
    device_.caps_.cubeMipMaps = true;
    device_.caps_.hardwareVertexProcessing = true;
    device_.caps_.maxAnisotropy = device_.glCaps_.maxAnisotropy;
    device_.pixelShaderLevel_ = device_.caps_.pixelShaderLevel;
    device_.vertexShaderLevel_ = device_.caps_.vertexShaderLevel;
    device_.flags_ |= kHardwareVertexProcessing | kHardwareTransform;
    LogDebug("D3D9Video: PixelShaderVersion = %s", WidenString(device_.caps_.pixelProfile));
    LogDebug("D3D9Video: VertexShaderVersion = %s", WidenString(device_.caps_.vertexProfile));

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glGenSamplers(static_cast<GLsizei>(device_.state_->samplers_.size()), device_.state_->samplers_.data());
    for (size_t unit = 0; unit < device_.state_->samplers_.size(); ++unit)
        glBindSampler(
            static_cast<GLuint>(unit < kPixelSamplerCount ? unit : 16 + (unit - kPixelSamplerCount)),
            device_.state_->samplers_[unit]);
    device_.draws_->vao_ = platform::GlVertexArray::Create();
    device_.draws_->userVao_ = platform::GlVertexArray::Create();
    emptyVao_ = platform::GlVertexArray::Create();
    device_.draws_->userVertices_ = platform::GlBuffer::Create();
    device_.draws_->userIndices_ = platform::GlBuffer::Create();
    fbo_ = platform::GlFramebuffer::Create();
    presentSource_ = platform::GlFramebuffer::Create();
    device_.draws_->SetUpUserVertices();
    const uint32_t bb = FormatFromCode(format);
    backBufferFormat_ = (bb == kDevA8R8G8B8) ? kDevA8R8G8B8 : kDevX8R8G8B8;
    if (!CreateFrame(width, height)) return false;
    device_.backBufferWidth_ = width;
    device_.backBufferHeight_ = height;
    device_.created_ = true;
    device_.state_->ResetStateCaches();
    // The driver prepares its copy the first time it copies; that is done here, with the rest of
    // the device's set-up, rather than in the first frame shown (a movie's first picture, say).
    if (AppWindow* aw = device_.GetAppWindow()) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, presentSource_.Get());
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameColour_.Get(),
                               0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        presentSourceDirty_ = false;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, 1, 1, 0, 1, 1, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        platform::ClearGlErrors();
        (void)aw;
    }

    device_.draws_->MakeLineFormatAndShader();
    device_.resources_->textureLod_ = 0;
    SetGamma(0.0f, 0.0f);
    return platform::CheckGlError("creating the device");
}

bool GLVideo::Presentation::CreateFrame(int32_t width, int32_t height) {
    if (width > device_.glCaps_.maxTextureSize || height > device_.glCaps_.maxTextureSize) {
        LogWarning("D3D9Video: a frame of %d x %d is larger than the GL allows", width, height);
        return false;
    }
    platform::ClearGlErrors();
    if (frameColour_) device_.ForgetGlTexture(frameColour_.Get());
    frameColour_ = platform::GlTexture::Create();
    device_.resources_->BindForUpload(GL_TEXTURE_2D, frameColour_.Get());
    const uint8_t* zeros = ZeroBytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, zeros);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    frameDepth_ = platform::GlRenderbuffer::Create();
    glBindRenderbuffer(GL_RENDERBUFFER, frameDepth_.Get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    fboDirty_ = true;
    presentSourceDirty_ = true;
    // The frame's way is decided again at its next draw, at the new size.
    frameChosen_ = false;
    frameInWindow_ = false;
    if (platform::ClearGlErrors() != 0) return false;
    // The new frame starts cleared.
    return true;
}

void GLVideo::Presentation::FillDisplayModes() {
    device_.displayModes_.clear();
    // The frame is always 32 bits a pixel, whatever the display's depth: the display's own sizes, and
    // the game's usual sizes that fit on it (shown full screen between bars where the display has
    // no such mode).
    auto add = [this](int32_t w, int32_t h) {
        for (const auto& m : device_.displayModes_)
            if (m.width == w && m.height == h) return;
        device_.displayModes_.push_back({w, h, 32});
    };
    int32_t widest = 0, tallest = 0;
    if (AppWindow* aw = device_.GetAppWindow()) {
        for (const platform::DisplayMode& m : aw->ListDisplayModes()) {
            add(m.width, m.height);
            widest = std::max(widest, static_cast<int32_t>(m.width));
            tallest = std::max(tallest, static_cast<int32_t>(m.height));
        }
    }
    static const int32_t kUsualSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}};
    for (const auto& size : kUsualSizes)
        if (size[0] <= widest && size[1] <= tallest) add(size[0], size[1]);
    if (device_.displayModes_.empty()) add(device_.backBufferWidth_, device_.backBufferHeight_);
}

void GLVideo::Presentation::Resize(int32_t width, int32_t height) {
    device_.NotifyDeviceLost();
    device_.backBufferWidth_ = width;
    device_.backBufferHeight_ = height;
    // The frame follows the size, so that the frame, the viewport of the back buffer and the
    // captured picture agree.
    if (device_.created_ && width > 0 && height > 0) {
        if (AppWindow* aw = device_.GetAppWindow()) aw->MakeGlContextCurrent();
        CreateFrame(width, height);
        if (!device_.renderTargets_.back().texture) SetRenderTarget(nullptr, 0);
    }
    device_.NotifyDeviceReset();
}

// ---- gamma and present ----------------------------------------------------------------------------

bool GLVideo::Presentation::EnsurePresentProgram() {
    if (presentProgram_ || presentProgramFailed_) return static_cast<bool>(presentProgram_);
    std::string log;
    presentProgram_ = platform::BuildGlslProgram(kTriangleVertex, kPresentPixel, &log);
    if (!presentProgram_) {
        presentProgramFailed_ = true;
        LogWarning("D3D9Video: the present pass does not build: %s", WidenString(log));
        return false;
    }
    glUseProgram(presentProgram_.Get());
    glUniform1i(glGetUniformLocation(presentProgram_.Get(), "zr_Frame"), kFrameUnit);
    glUniform1i(glGetUniformLocation(presentProgram_.Get(), "zr_Gamma"), kGammaUnit);
    presentWindowSize_ = glGetUniformLocation(presentProgram_.Get(), "zr_WindowSize");
    presentWindowOrigin_ = glGetUniformLocation(presentProgram_.Get(), "zr_WindowOrigin");
    presentRamp_ = glGetUniformLocation(presentProgram_.Get(), "zr_Ramp");
    device_.draws_->currentProgram_ = nullptr;
    gammaTexture_ = platform::GlTexture::Create();
    device_.resources_->BindForUpload(GL_TEXTURE_2D, gammaTexture_.Get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16, 256, 3, 0, GL_RED, GL_UNSIGNED_SHORT, gamma_.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

void GLVideo::Presentation::SetGamma(float blackLevel, float clip) {
    blackLevel = std::clamp(std::isfinite(blackLevel) ? blackLevel : 0.0f, 0.0f, 1.0f);
    clip = std::clamp(std::isfinite(clip) ? clip : 0.0f, 0.0f, 0.5f);
    const int32_t c = static_cast<int32_t>(blackLevel * 65535.0f);
    const int32_t i = static_cast<int32_t>(clip * 256.0f);
    std::array<uint16_t, 256> ramp{};
    for (int32_t k = 0; k < i && k < 256; ++k)
        ramp[static_cast<size_t>(k)] = static_cast<uint16_t>(c);
    if (i < 256 - i) {
        const int32_t d = 256 - 2 * i;
        for (int32_t k = 0; k < d; ++k) {
            const int32_t v = c + (k * 65536) / d;
            ramp[static_cast<size_t>(i + k)] = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
        }
    }
    for (int32_t k = std::max(256 - i, 0); k < 256; ++k)
        ramp[static_cast<size_t>(k)] = 0xFFFF;
    gammaIdentity_ = true;
    for (size_t k = 0; k < 256; ++k) {
        gamma_[k] = gamma_[256 + k] = gamma_[512 + k] = ramp[k];
        if (ramp[k] != k * 256) gammaIdentity_ = false;
    }
    if (device_.created_ && gammaTexture_) {
        device_.resources_->BindForUpload(GL_TEXTURE_2D, gammaTexture_.Get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 3, GL_RED, GL_UNSIGNED_SHORT, gamma_.data());
    }
}

void GLVideo::Presentation::Present() {
    if (device_.created_) {
        if (device_.lostPending_) {
            // The device needs a reset: the stored size, X8R8G8B8, no back-buffer handles.
            device_.lostPending_ = false;
            Reset(nullptr, device_.backBufferWidth_, device_.backBufferHeight_, kFormatX8R8G8B8, nullptr);
        } else if (device_.lost_) {
            LogDebug("D3D9Video: Device is lost");
        } else {
            // What nothing covered gets the colour of its clear before it is shown.
            if (device_.draws_->deferredClear_.pending) device_.draws_->FillDeferredClear(nullptr);
            AppWindow* aw = device_.GetAppWindow();
            const bool straight = frameChosen_ && frameInWindow_;
            if (aw && aw->HasGlContext() && (aw->IsHeadless() || straight)) {
                // A frame drawn straight into the window is there already. Nothing shows a window
                // without a display: the frame stays in the device's own buffer (where captures
                // read it), and the swap only keeps the pace.
                aw->SwapBuffers();
            } else if (aw && aw->HasGlContext()) {
                int dw = 0, dh = 0;
                aw->GetDrawableSize(&dw, &dh);
                CopyFrameToWindow(dw, dh);
                if (device_.draws_->countingFragments_)
                    device_.draws_->CountFill("copy into the window", static_cast<int64_t>(dw) * dh);
                aw->SwapBuffers();
            }
            lastFrameInWindow_ = straight;
            if (device_.draws_->countingFragments_) {
                ++device_.draws_->countedFrames_;
                device_.draws_->ResolveFragmentCounts();
            }
            device_.PollQueries(false);
        }
    }
    frameChosen_ = false;
    frameInWindow_ = false;
    keepFrameCopy_ = false;
}

void GLVideo::Presentation::KeepFrameCopy() {
    keepFrameCopy_ = true;
    if (frameChosen_ && frameInWindow_)
        LogDebug("D3D9Video: the frame is kept too late; it is already drawn into the window");
}

int GLVideo::Presentation::WindowAlphaBits() {
    if (windowAlphaBits_ < 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                              GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &bits);
        windowAlphaBits_ = platform::ClearGlErrors() == 0 ? bits : 0;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Get());
    }
    return windowAlphaBits_;
}

int GLVideo::Presentation::WindowStencilBits() {
    if (windowStencilBits_ < 0) {
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL,
                                              GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &bits);
        windowStencilBits_ = platform::ClearGlErrors() == 0 ? bits : 0;
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    }
    return windowStencilBits_;
}

void GLVideo::Presentation::ChooseFrameTarget() {
    frameChosen_ = true;
    frameInWindow_ = false;
    // A ramp other than the identity, a capture after Present or a handle that reads the frame
    // need the device's own copy; so does a window of another size (the copy scales it).
    if (!allowFrameInWindow_ || keepFrameCopy_ || !gammaIdentity_ || frameAliases_ > 0 || device_.lost_)
        return;
    AppWindow* aw = device_.GetAppWindow();
    if (!aw || !aw->HasGlContext() || (aw->IsHeadless() && !forceFrameInWindow_)) return;
    int dw = 0, dh = 0;
    aw->GetDrawableSize(&dw, &dh);
    if (dw != device_.backBufferWidth_ || dh != device_.backBufferHeight_) return;
    // The window must show opaque pixels: a surface with alpha gets the copy, which writes them.
    if (WindowAlphaBits() != 0) return;
    frameInWindow_ = true;
}

void GLVideo::Presentation::CopyFrameToWindow(int dw, int dh) {
    DrawFrameIntoWindow(dw, dh);
    // The copy leaves its own state behind.
    device_.InvalidateGlState();
}

void GLVideo::Presentation::DrawFrameIntoWindow(int dw, int dh) {
    const int32_t fw = device_.backBufferWidth_, fh = device_.backBufferHeight_;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A window of another shape than the frame (a full screen whose mode differs from the game's)
    // shows the whole frame, as large as fits, between black bars.
    const platform::WindowRect area = platform::FitFrameInWindow(fw, fh, dw, dh);
    const bool bars = area.Width() != dw || area.Height() != dh;
    // The area in the window's own rows (row 0 at its bottom).
    const int areaBottom = dh - area.bottom, areaTop = dh - area.top;
    if (bars) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // What the window shows has no alpha: a surface that keeps one gets it opaque.
    WindowAlphaBits();
    // The identity ramp on a surface without alpha is a plain copy. Otherwise the frame goes through
    // the present pass, which writes opaque pixels in the same pass (a software renderer would pay a
    // second full-window pass for a clear of the alpha alone).
    const bool copy = gammaIdentity_ && (windowAlphaBits_ == 0 || !EnsurePresentProgram());
    if (copy) {
        // A copy, turned upside down on the way (the window's row 0 is its bottom).
        glBindFramebuffer(GL_READ_FRAMEBUFFER, presentSource_.Get());
        if (presentSourceDirty_) {
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   frameColour_.Get(), 0);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            presentSourceDirty_ = false;
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, fw, fh, area.left, areaTop, area.right, areaBottom, GL_COLOR_BUFFER_BIT,
                          fw == area.Width() && fh == area.Height() ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (windowAlphaBits_ > 0) {
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        return;
    }
    if (!EnsurePresentProgram()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(area.left, areaBottom, area.Width(), area.Height());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (int i = 0; i < kMaxClipPlanes; ++i)
        glDisable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + i));
    glUseProgram(presentProgram_.Get());
    glUniform2f(presentWindowSize_, static_cast<float>(area.Width()), static_cast<float>(area.Height()));
    glUniform2f(presentWindowOrigin_, static_cast<float>(area.left), static_cast<float>(areaBottom));
    glUniform1i(presentRamp_, gammaIdentity_ ? 0 : 1);
    glActiveTexture(GL_TEXTURE0 + kFrameUnit);
    glBindTexture(GL_TEXTURE_2D, frameColour_.Get());
    glActiveTexture(GL_TEXTURE0 + kGammaUnit);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_.Get());
    glBindVertexArray(emptyVao_.Get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// ---- targets and viewport -------------------------------------------------------------------------

void GLVideo::Presentation::SetRenderTarget(Texture* target, int32_t index) {
    if (index < 0 || index >= 4) {
        LogWarning("D3D9Video: render target %d is not one of 0 to 3", index);
        return;
    }
    device_.renderTargets_.back() = {target, 0};
    // Nothing may read a texture while it is drawn into.
    for (int32_t i = 0; i < 16; ++i)
        if (device_.state_->stageTextures_[static_cast<size_t>(i)]) device_.state_->SetTexture(i, nullptr);
    float w = static_cast<float>(device_.backBufferWidth_), h = static_cast<float>(device_.backBufferHeight_);
    if (target) {
        const TextureSize s = target->GetImageSize();
        w = s.width;
        h = s.height;
    }
    colourTargets_[static_cast<size_t>(index)] = target;
    fboDirty_ = true;
    SetViewport(nullptr, RectF{0.0f, 0.0f, w, h}, 0.0f, 1.0f);
}

void GLVideo::Presentation::SetDepthStencil(Texture* surface, int32_t level) {
    device_.depthStencils_.back() = {surface, 0};
    depthTarget_ = surface;
    depthLevel_ = level;
    fboDirty_ = true;
}

void GLVideo::Presentation::SetViewport(ShaderParams* parameterSource, const RectF& rect, float minDepth,
                                        float maxDepth) {
    if (parameterSource && device_.draws_->lineShader_)
        device_.draws_->lineShader_->SetParent(parameterSource);
    device_.viewportRect_ = rect;
    device_.viewportWidth_ = static_cast<int32_t>(rect.right - rect.left);
    device_.viewportHeight_ = static_cast<int32_t>(rect.bottom - rect.top);
    minDepth_ = minDepth;
    maxDepth_ = maxDepth;
    viewportDirty_ = true;
}

void GLVideo::Presentation::ApplyViewport() {
    viewportDirty_ = false;
    // Rows run from the top in every target but the window, so the rectangle goes to GL as it is.
    glViewport(static_cast<GLint>(device_.viewportRect_.left),
               GlRow(device_.viewportRect_.top, static_cast<float>(std::max(0, device_.viewportHeight_))),
               std::max(0, device_.viewportWidth_), std::max(0, device_.viewportHeight_));
    glDepthRange(minDepth_, maxDepth_);
}

bool GLVideo::Presentation::EnsureFramebuffer() {
    if (!device_.created_) return false;
    const bool frame =
        !colourTargets_[0] && !colourTargets_[1] && !colourTargets_[2] && !colourTargets_[3] && !depthTarget_;
    if (frame && !frameChosen_) ChooseFrameTarget();
    const bool toWindow = frame && frameInWindow_;
    if (toWindow != drawingToWindow_) {
        // Rows and windings turn with the target.
        drawingToWindow_ = toWindow;
        viewportDirty_ = true;
        device_.state_->dirtyGroups_ |= kGroupCull | kGroupScissor;
    }
    if (toWindow) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Get());
    if (!fboDirty_) return fboComplete_;
    fboDirty_ = false;
    GLenum drawBuffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (GLuint slot = 0; slot < 4; ++slot) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + slot;
        Texture* t = colourTargets_[slot];
        GLenum target = GL_TEXTURE_2D;
        GLuint name = 0;
        if (!t) {
            if (slot == 0) name = frameColour_.Get();
        } else if (auto* t2 = dynamic_cast<GLTexture2D*>(t)) {
            const GlFormatInfo* info = GetGlFormatInfo(t2->GetResource()->GetFormat());
            if (info && !info->depth) name = t2->GetResource()->GetGlTexture();
        } else if (auto* face = dynamic_cast<CubeFaceTexture*>(t)) {
            if (face->GetOwner()) {
                name = face->GetOwner()->GetGlTexture();
                target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face->GetFace());
            }
        } else if (auto* rt = dynamic_cast<RenderTargetTexture*>(t)) {
            name = rt->GetSurface();
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, name, 0);
        if (name) drawBuffers[slot] = attachment;
    }
    glDrawBuffers(4, drawBuffers);
    glReadBuffer(drawBuffers[0] != GL_NONE ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    // Depth and stencil: clear both points, then attach.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (!depthTarget_) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  frameDepth_.Get());
    } else if (auto* ds = dynamic_cast<DepthStencilSurface*>(depthTarget_)) {
        const GlFormatInfo* info = GetGlFormatInfo(ds->GetDeviceFormat());
        const GLenum point = info && info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, ds->GetSurface());
    } else if (auto* t2 = dynamic_cast<GLTexture2D*>(depthTarget_)) {
        const GlFormatInfo* info = GetGlFormatInfo(t2->GetResource()->GetFormat());
        if (info && info->depth) {
            const GLenum point = info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, t2->GetResource()->GetGlTexture(),
                                   std::clamp(depthLevel_, 0, t2->GetLevelCount() - 1));
        }
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    fboComplete_ = status == GL_FRAMEBUFFER_COMPLETE;
    if (!fboComplete_) {
        const std::string key = "fbo " + std::to_string(status);
        if (std::find(device_.refusedLog_.begin(), device_.refusedLog_.end(), key) ==
            device_.refusedLog_.end()) {
            device_.refusedLog_.push_back(key);
            LogWarning("D3D9Video: the render target cannot be drawn into (framebuffer status 0x%x)",
                       static_cast<int32_t>(status));
        }
    }
    return fboComplete_;
}

bool GLVideo::Presentation::CurrentTargetHasStencil() const {
    if (!depthTarget_) return true;  // the frame's depth buffer has a stencil
    uint32_t format = kDevUnknown;
    if (auto* ds = dynamic_cast<const DepthStencilSurface*>(depthTarget_))
        format = ds->GetDeviceFormat();
    else
        format = FormatFromCode(depthTarget_->GetFormat());
    return format != kDevD32 && format != kDevD16;
}

// ---- reading back ---------------------------------------------------------------------------------

bool GLVideo::Presentation::CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) {
    if (!device_.created_ || !frameColour_) return false;
    if (device_.draws_->deferredClear_.pending) device_.draws_->FillDeferredClear(nullptr);
    const int32_t w = device_.backBufferWidth_, h = device_.backBufferHeight_;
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
        device_.resources_->BindForUpload(GL_TEXTURE_2D, frameColour_.Get());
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

bool GLVideo::Presentation::ReadRenderTarget(Texture* target, std::vector<uint32_t>& pixels) {
    if (!target || !device_.created_) return false;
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

// ---- the cursor -----------------------------------------------------------------------------------

void GLVideo::Presentation::ShowCursor(bool show) {
    if (AppWindow* aw = device_.GetAppWindow()) aw->ShowCursor(show);
}

void GLVideo::Presentation::SetCursorPosition(int32_t x, int32_t y) {
    if (AppWindow* aw = device_.GetAppWindow()) aw->SetCursorPosition(x, y);
}

void GLVideo::Presentation::SetCursorTexture(Texture* texture) {
    auto* handle = dynamic_cast<GLTexture2D*>(texture ? texture->GetCurrent() : nullptr);
    AppWindow* aw = device_.GetAppWindow();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!handle || !aw || !handle->GetResource()->ReadImage(&pixels, &w, &h)) return;
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
        rgba[i * 4 + 3] = static_cast<uint8_t>(pixels[i] >> 24);
    }
    if (aw->SetCursorImage(rgba.data(), w, h, 0, 0)) LogMessage("Success");
}

// ---- forgetting -----------------------------------------------------------------------------------

void GLVideo::Presentation::ForgetTarget(const Texture* texture) {
    bool target = false;
    for (Texture*& t : colourTargets_)
        if (t == texture) {
            t = nullptr;
            target = true;
        }
    for (StackEntry& e : device_.renderTargets_)
        if (e.texture == texture) e.texture = nullptr;
    for (StackEntry& e : device_.depthStencils_)
        if (e.texture == texture) e.texture = nullptr;
    if (depthTarget_ == texture) {
        depthTarget_ = nullptr;
        target = true;
    }
    if (target) fboDirty_ = true;
}

}  // namespace zr::gl
