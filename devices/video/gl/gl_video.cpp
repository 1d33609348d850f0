#include "devices/video/gl/gl_video.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/camera/camera.h"
#include "core/window/window.h"
#include "devices/video/gl/gl_occlusion_queries.h"
#include "devices/video/gl/gl_state_cache.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/gl/surface_pool.h"
#include "platform/gl/gl_check.h"
#include "platform/shader/shader_cache.h"
#include "platform/window/app_window.h"

namespace zr::gl {

using platform::AppWindow;

namespace {

// Texture units the device keeps for itself: uploads, and the frame and gamma ramp of Present.
constexpr GLenum kUploadUnit = 28;
constexpr GLenum kFrameUnit = 29;
constexpr GLenum kGammaUnit = 30;

const char* const kPresentVertex = R"(#version 330
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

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

// The deferred clear's fill: one colour over the triangle of the present pass.
const char* const kClearFillPixel = R"(#version 330
uniform vec4 zr_ClearColour;
out vec4 o_Colour;
void main()
{
    o_Colour = zr_ClearColour;
}
)";

// Lines and triangles from caller memory when no line shader is loaded: the fixed-function
// transforms and one colour.
const char* const kLineVertex = R"(#version 330
layout(location = 0) in vec3 a_POSITION0;
layout(location = 5) in vec4 a_COLOR0;
uniform mat4 zr_WorldViewProj;
uniform vec4 zr_PositionFixup = vec4(1.0, 1.0, 0.0, 0.0);
out vec4 v_COLOR0;
void main()
{
    gl_Position = zr_WorldViewProj * vec4(a_POSITION0, 1.0);
    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
    gl_Position.xy = gl_Position.xy * zr_PositionFixup.xy + zr_PositionFixup.zw * gl_Position.w;
    v_COLOR0 = a_COLOR0;
}
)";

const char* const kLinePixel = R"(#version 330
in vec4 v_COLOR0;
layout(location = 0) out vec4 o_COLOR0;
void main()
{
    o_COLOR0 = v_COLOR0;
}
)";

WString FileNameOf(WStringView path) {
    const size_t slash = path.find_last_of(u"\\/");
    return WString(slash == WStringView::npos ? path : path.substr(slash + 1));
}

// "vs_2_0" from level 30: the major version at most 2, the minor as it is.
std::string ProfileName(const char* stage, int32_t level) {
    return std::string(stage) + "_" + std::to_string(std::min(level / 10, 2)) + "_" +
           std::to_string(level % 10);
}

bool HasCurrentContext() {
    return glGetString(GL_VERSION) != nullptr;
}

}  // namespace

GLVideo* AsGLVideo(VideoDevice* device) {
    return dynamic_cast<GLVideo*>(device);
}

GLVideo::GLVideo(bool windowless)
    : windowless_(windowless),
      state_(std::make_unique<StateCache>(*this)),
      queries_(std::make_unique<OcclusionQueries>(*this)) {
    state_->vertexFile_.Resize(256);
    state_->pixelFile_.Resize(224);
    for (size_t i = 0; i < 256; ++i) {
        gamma_[i] = gamma_[256 + i] = gamma_[512 + i] = static_cast<uint16_t>(i * 256);
    }
}

GLVideo::~GLVideo() {
    if (created_) {
        if (AppWindow* aw = GetAppWindow()) aw->MakeGlContextCurrent();
        for (int32_t i = 0; i < 16; ++i)
            if (state_->stageTextures_[static_cast<size_t>(i)]) state_->SetTexture(i, nullptr);
        SetVertexStreams(0, nullptr);
        SetIndexBuffer(nullptr);
        SetVertexFormat(nullptr);
    }
    // The device's own objects first.
    delete lineShader_;
    lineShader_ = nullptr;
    delete lineFormat_;
    lineFormat_ = nullptr;
    std::vector<Shader*> shaders = shaders_;
    for (Shader* s : shaders)
        delete s;
    shaders_.clear();
    // Resources belong to their users: they lose their GL objects and their device, and may be
    // deleted safely afterwards.
    for (TextureResource* r : loadedTextures_) {
        r->OnDeviceLost();
        r->DetachDevice();
    }
    loadedTextures_.clear();
    for (GLVertexBuffer* b : vertexBuffers_) {
        b->OnDeviceLost();
        b->DetachDevice();
    }
    vertexBuffers_.clear();
    for (GLIndexBuffer* b : indexBuffers_) {
        b->OnDeviceLost();
        b->DetachDevice();
    }
    indexBuffers_.clear();
    for (VertexDeclaration* d : declarations_)
        d->DetachDevice();
    declarations_.clear();
    for (DepthStencilSurface* d : depthSurfaces_) {
        d->ReleaseSurface();
        d->DetachDevice();
    }
    depthSurfaces_.clear();
    for (RenderTargetTexture* t : renderTargetList_) {
        t->ReleaseSurface();
        t->DetachDevice();
    }
    renderTargetList_.clear();
    queries_->Release();
    for (const PendingCount& p : pendingCounts_)
        spareCountQueries_.push_back(p.query);
    pendingCounts_.clear();
    if (!spareCountQueries_.empty())
        glDeleteQueries(static_cast<GLsizei>(spareCountQueries_.size()), spareCountQueries_.data());
    spareCountQueries_.clear();
    // Stages made here tell the device when they go; the programs go with them. The stages that
    // stay with their users no longer have a device to tell.
    fixedStages_.clear();
    for (GpuShaderStage* s : madeStages_)
        s->SetOwner(nullptr);
    madeStages_.clear();
    programs_.clear();
    currentProgram_ = nullptr;
    if (state_->samplers_[0])
        glDeleteSamplers(static_cast<GLsizei>(state_->samplers_.size()), state_->samplers_.data());
    state_->samplers_.fill(0);
    frameColour_.Reset();
    frameDepth_.Reset();
    fbo_.Reset();
    vao_.Reset();
    userVao_.Reset();
    emptyVao_.Reset();
    userVertices_.Reset();
    userIndices_.Reset();
    lineProgram_.Reset();
    presentProgram_.Reset();
    clearProgram_.Reset();
    gammaTexture_.Reset();
    presentSource_.Reset();
    if (ownsContext_) {
        if (AppWindow* aw = GetAppWindow()) aw->DestroyGlContext();
    }
    // The writers of queued pictures finish and are joined.
    SurfacePool::Instance().Shutdown();
}

platform::AppWindow* GLVideo::GetAppWindow() const {
    return window_ ? window_->GetPlatformWindow() : nullptr;
}

// ---- creation and reset --------------------------------------------------------------------------

bool GLVideo::Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
                    std::vector<Texture*>* backBuffers) {
    if (window) {
        window_ = window;
    } else if (!window_ && !windowless_) {
        return false;
    }
    if (!created_) {
        if (width <= 0 || height <= 0 || !CreateDevice(width, height, format)) {
            LogWarning("D3D9Video: Cannot create renderer.");
            return false;
        }
        LogDebug("D3D9Video: Created renderer.");
    } else {
        if (width <= 0 || height <= 0 || lost_) return false;
        if (AppWindow* aw = GetAppWindow()) aw->MakeGlContextCurrent();
        // The frame is made again: nothing of it waits any more.
        deferredClear_.pending = false;
        NotifyDeviceLost();
        UnbindEverything();
        ReleaseDefaultPool();
        // The device itself: the frame at the new size, and the window to match.
        if (AppWindow* aw = GetAppWindow()) {
            if (aw->ClientWidth() != width || aw->ClientHeight() != height) aw->Resize(width, height);
        }
        const uint32_t bb = FormatFromCode(format);
        backBufferFormat_ = (bb == kDevA8R8G8B8) ? kDevA8R8G8B8 : kDevX8R8G8B8;
        if (!CreateFrame(width, height)) LogWarning("D3D9Video: Reset failed!");
        queries_->Recreate();
        backBufferWidth_ = width;
        backBufferHeight_ = height;
        RebuildDefaultPool();
        // The stored gamma ramp survives: it lives in a texture of the device's own, which the
        // present pass reads.
        NotifyDeviceReset();
        ++stats_.resets;
    }
    if (backBuffers && !backBuffers->empty()) {
        // The device has one frame: every handle stands for it.
        for (Texture*& t : *backBuffers)
            t = new RenderTargetTexture(this, static_cast<float>(width), static_cast<float>(height),
                                        backBufferFormat_, true, 0, true);
    }
    created_ = true;
    SetViewport(nullptr, RectF{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)}, 0.0f,
                1.0f);
    formatChecks_.clear();
    state_->ResetStateCaches();
    FillDisplayModes();
    return true;
}

bool GLVideo::CreateDevice(int32_t width, int32_t height, int32_t format) {
    if (AppWindow* aw = GetAppWindow()) {
        if (!aw->HasGlContext()) {
            std::string error;
            if (!aw->CreateGlContext(&error)) {
                LogWarning("D3D9Video: %s", WidenString(error));
                return false;
            }
            ownsContext_ = true;
        }
        aw->MakeGlContextCurrent();
    } else if (window_) {
        LogWarning("D3D9Video: the window has no platform window to draw into");
        return false;
    }
    if (!HasCurrentContext()) {
        LogWarning("D3D9Video: no GL context");
        return false;
    }
    glCaps_ = platform::QueryGlCapabilities();
    if (!glCaps_.AtLeast(3, 3)) {
        LogWarning("D3D9Video: GL %d.%d is older than 3.3", glCaps_.major, glCaps_.minor);
        return false;
    }
    adapterDriver_ = WidenString(glCaps_.vendor);
    platform::SetShaderCacheDriver(glCaps_.vendor + "|" + glCaps_.renderer + "|" + glCaps_.version + "|" +
                                   glCaps_.glslVersion);
    adapterDescription_ = WidenString(glCaps_.renderer);
    LogDebug("D3D9Video: %s", WidenString(platform::DescribeGlCapabilities(glCaps_)));

    // What the shader compiler makes of the engine's shaders: model 3 in both stages, compiled by
    // default for the 2.0 profiles (the major version capped at 2).
    caps_.vertexShaderLevel = 30;
    caps_.pixelShaderLevel = 30;
    caps_.vertexProfile = ProfileName("vs", caps_.vertexShaderLevel);
    caps_.pixelProfile = ProfileName("ps", caps_.pixelShaderLevel);
    caps_.vertexShaderConstantRegisters = state_->vertexFile_.count;
    caps_.pixelShaderConstantRegisters = state_->pixelFile_.count;
    caps_.maxTextureBlendStages = kTextureStageCount;
    caps_.maxSimultaneousTextures =
        std::min(kTextureStageCount, std::max(1, glCaps_.maxFragmentTextureUnits));
    caps_.maxTextureSize = glCaps_.maxTextureSize;
    caps_.colorWriteEnable = true;
    caps_.separateAlphaBlend = true;
    caps_.twoSidedStencil = true;
    caps_.instancing = glCaps_.instancing;
    caps_.blockCompression = glCaps_.s3tc;
    caps_.cubeMipMaps = true;
    caps_.hardwareVertexProcessing = true;
    caps_.maxAnisotropy = glCaps_.maxAnisotropy;
    pixelShaderLevel_ = caps_.pixelShaderLevel;
    vertexShaderLevel_ = caps_.vertexShaderLevel;
    flags_ |= kHardwareVertexProcessing | kHardwareTransform;
    LogDebug("D3D9Video: PixelShaderVersion = %s", WidenString(caps_.pixelProfile));
    LogDebug("D3D9Video: VertexShaderVersion = %s", WidenString(caps_.vertexProfile));

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glGenSamplers(static_cast<GLsizei>(state_->samplers_.size()), state_->samplers_.data());
    for (size_t unit = 0; unit < state_->samplers_.size(); ++unit)
        glBindSampler(
            static_cast<GLuint>(unit < kPixelSamplerCount ? unit : 16 + (unit - kPixelSamplerCount)),
            state_->samplers_[unit]);
    vao_ = platform::GlVertexArray::Create();
    userVao_ = platform::GlVertexArray::Create();
    emptyVao_ = platform::GlVertexArray::Create();
    userVertices_ = platform::GlBuffer::Create();
    userIndices_ = platform::GlBuffer::Create();
    fbo_ = platform::GlFramebuffer::Create();
    presentSource_ = platform::GlFramebuffer::Create();
    SetUpUserVertices();
    const uint32_t bb = FormatFromCode(format);
    backBufferFormat_ = (bb == kDevA8R8G8B8) ? kDevA8R8G8B8 : kDevX8R8G8B8;
    if (!CreateFrame(width, height)) return false;
    backBufferWidth_ = width;
    backBufferHeight_ = height;
    created_ = true;
    state_->ResetStateCaches();
    // The driver prepares its copy the first time it copies; that is done here, with the rest of
    // the device's set-up, rather than in the first frame shown (a movie's first picture, say).
    if (AppWindow* aw = GetAppWindow()) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, presentSource_.Get());
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameColour_.Get(), 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        presentSourceDirty_ = false;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, 1, 1, 0, 1, 1, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        platform::ClearGlErrors();
        (void)aw;
    }

    // The line format and shader of the draws from caller memory.
    lineFormat_ = CreateVertexFormat(
        {MakeVertexElement(0, kDeclFloat3, kUsagePosition), MakeVertexElement(12, kDeclColor, kUsageColor)});
    lineShader_ = CreateShader(u"zrLine.ZRS");
    if (lineShader_ && lineShader_->GetName().empty()) {
        UnlistShader(lineShader_);
        delete lineShader_;
        lineShader_ = nullptr;
    }
    if (lineShader_) UnlistShader(lineShader_);  // the device's own, not a user's
    textureLod_ = 0;
    SetGamma(0.0f, 0.0f);
    return platform::CheckGlError("creating the device");
}

bool GLVideo::CreateFrame(int32_t width, int32_t height) {
    if (width > glCaps_.maxTextureSize || height > glCaps_.maxTextureSize) {
        LogWarning("D3D9Video: a frame of %d x %d is larger than the GL allows", width, height);
        return false;
    }
    platform::ClearGlErrors();
    if (frameColour_) ForgetGlTexture(frameColour_.Get());
    frameColour_ = platform::GlTexture::Create();
    BindForUpload(GL_TEXTURE_2D, frameColour_.Get());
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

void GLVideo::SetUpUserVertices() {
    // The user-memory vertices: position and packed colour, 16 bytes.
    glBindVertexArray(userVao_.Get());
    glBindBuffer(GL_ARRAY_BUFFER, userVertices_.Get());
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(5);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, userIndices_.Get());
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool GLVideo::EnsureLineProgram() {
    if (lineProgram_ || lineProgramFailed_) return static_cast<bool>(lineProgram_);
    std::string log;
    lineProgram_ = platform::BuildGlslProgram(kLineVertex, kLinePixel, &log);
    if (!lineProgram_) {
        lineProgramFailed_ = true;
        LogWarning("D3D9Video: the line pass does not build: %s", WidenString(log));
        return false;
    }
    lineMatrix_ = glGetUniformLocation(lineProgram_.Get(), "zr_WorldViewProj");
    lineFixup_ = glGetUniformLocation(lineProgram_.Get(), "zr_PositionFixup");
    return true;
}

bool GLVideo::EnsurePresentProgram() {
    if (presentProgram_ || presentProgramFailed_) return static_cast<bool>(presentProgram_);
    std::string log;
    presentProgram_ = platform::BuildGlslProgram(kPresentVertex, kPresentPixel, &log);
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
    currentProgram_ = nullptr;
    gammaTexture_ = platform::GlTexture::Create();
    BindForUpload(GL_TEXTURE_2D, gammaTexture_.Get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16, 256, 3, 0, GL_RED, GL_UNSIGNED_SHORT, gamma_.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

bool GLVideo::EnsureClearProgram() {
    if (clearProgram_ || clearProgramFailed_) return static_cast<bool>(clearProgram_);
    std::string log;
    clearProgram_ = platform::BuildGlslProgram(kPresentVertex, kClearFillPixel, &log);
    if (!clearProgram_) {
        clearProgramFailed_ = true;
        LogWarning("D3D9Video: the clear fill does not build (frames are cleared at once): %s", WidenString(log));
        return false;
    }
    clearColourUniform_ = glGetUniformLocation(clearProgram_.Get(), "zr_ClearColour");
    return true;
}

void GLVideo::UnbindEverything() {
    for (int32_t i = 0; i < 16; ++i)
        if (state_->stageTextures_[static_cast<size_t>(i)]) state_->SetTexture(i, nullptr);
    for (int32_t i = 0; i < kVertexSamplerCount; ++i)
        if (state_->vertexTextures_[static_cast<size_t>(i)]) state_->SetTexture(kVertexSampler0 + i, nullptr);
    SetVertexStreams(0, nullptr);
    SetIndexBuffer(nullptr);
    SetVertexFormat(nullptr);
    SetShader(nullptr, 0, 0);
    vertexStage_ = pixelStage_ = nullptr;
    glUseProgram(0);
    currentProgram_ = nullptr;
}

void GLVideo::ReleaseDefaultPool() {
    for (TextureResource* r : loadedTextures_)
        if (r->GetPool() == kPoolDefault) r->OnDeviceLost();
    for (GLVertexBuffer* b : vertexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceLost();
    for (GLIndexBuffer* b : indexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceLost();
    for (DepthStencilSurface* d : depthSurfaces_)
        d->ReleaseSurface();
    for (RenderTargetTexture* t : renderTargetList_)
        t->ReleaseSurface();
    queries_->ReleaseObjects();
}

void GLVideo::RebuildDefaultPool() {
    for (TextureResource* r : loadedTextures_)
        if (r->GetPool() == kPoolDefault) r->OnDeviceReset();
    for (GLVertexBuffer* b : vertexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceReset();
    for (GLIndexBuffer* b : indexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceReset();
    for (DepthStencilSurface* d : depthSurfaces_)
        d->CreateSurface();
    for (RenderTargetTexture* t : renderTargetList_)
        t->CreateSurface();
    fboDirty_ = true;
}

void GLVideo::FillDisplayModes() {
    displayModes_.clear();
    // The frame is always 32 bits a pixel, whatever the display's depth: the display's own sizes, and
    // the game's usual sizes that fit on it (shown full screen between bars where the display has
    // no such mode).
    auto add = [this](int32_t w, int32_t h) {
        for (const auto& m : displayModes_)
            if (m.width == w && m.height == h) return;
        displayModes_.push_back({w, h, 32});
    };
    int32_t widest = 0, tallest = 0;
    if (AppWindow* aw = GetAppWindow()) {
        for (const platform::DisplayMode& m : aw->ListDisplayModes()) {
            add(m.width, m.height);
            widest = std::max(widest, static_cast<int32_t>(m.width));
            tallest = std::max(tallest, static_cast<int32_t>(m.height));
        }
    }
    static const int32_t kUsualSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}};
    for (const auto& size : kUsualSizes)
        if (size[0] <= widest && size[1] <= tallest) add(size[0], size[1]);
    if (displayModes_.empty()) add(backBufferWidth_, backBufferHeight_);
}

void GLVideo::Resize(int32_t width, int32_t height) {
    NotifyDeviceLost();
    backBufferWidth_ = width;
    backBufferHeight_ = height;
    // The frame follows the size, so that the frame, the viewport of the back buffer and the
    // captured picture agree.
    if (created_ && width > 0 && height > 0) {
        if (AppWindow* aw = GetAppWindow()) aw->MakeGlContextCurrent();
        CreateFrame(width, height);
        if (!renderTargets_.back().texture) SetRenderTarget(nullptr, 0);
    }
    NotifyDeviceReset();
}

// ---- gamma and present ----------------------------------------------------------------------------

void GLVideo::SetGamma(float blackLevel, float clip) {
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
    if (created_ && gammaTexture_) {
        BindForUpload(GL_TEXTURE_2D, gammaTexture_.Get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 3, GL_RED, GL_UNSIGNED_SHORT, gamma_.data());
    }
}

void GLVideo::Present() {
    if (created_) {
        if (lostPending_) {
            // The device needs a reset: the stored size, X8R8G8B8, no back-buffer handles.
            lostPending_ = false;
            Reset(nullptr, backBufferWidth_, backBufferHeight_, kFormatX8R8G8B8, nullptr);
        } else if (lost_) {
            LogDebug("D3D9Video: Device is lost");
        } else {
            // What nothing covered gets the colour of its clear before it is shown.
            if (deferredClear_.pending) FillDeferredClear(nullptr);
            AppWindow* aw = GetAppWindow();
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
                if (countingFragments_) CountFill("copy into the window", static_cast<int64_t>(dw) * dh);
                aw->SwapBuffers();
            }
            lastFrameInWindow_ = straight;
            if (countingFragments_) {
                ++countedFrames_;
                ResolveFragmentCounts();
            }
            PollQueries(false);
        }
    }
    frameChosen_ = false;
    frameInWindow_ = false;
    keepFrameCopy_ = false;
    VideoDevice::Present();
}

void GLVideo::KeepFrameCopy() {
    keepFrameCopy_ = true;
    if (frameChosen_ && frameInWindow_)
        LogDebug("D3D9Video: the frame is kept too late; it is already drawn into the window");
}

int GLVideo::WindowAlphaBits() {
    if (windowAlphaBits_ < 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                              &bits);
        windowAlphaBits_ = platform::ClearGlErrors() == 0 ? bits : 0;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Get());
    }
    return windowAlphaBits_;
}

int GLVideo::WindowStencilBits() {
    if (windowStencilBits_ < 0) {
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                              &bits);
        windowStencilBits_ = platform::ClearGlErrors() == 0 ? bits : 0;
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    }
    return windowStencilBits_;
}

void GLVideo::ChooseFrameTarget() {
    frameChosen_ = true;
    frameInWindow_ = false;
    // A ramp other than the identity, a capture after Present or a handle that reads the frame
    // need the device's own copy; so does a window of another size (the copy scales it).
    if (!allowFrameInWindow_ || keepFrameCopy_ || !gammaIdentity_ || frameAliases_ > 0 || lost_) return;
    AppWindow* aw = GetAppWindow();
    if (!aw || !aw->HasGlContext() || (aw->IsHeadless() && !forceFrameInWindow_)) return;
    int dw = 0, dh = 0;
    aw->GetDrawableSize(&dw, &dh);
    if (dw != backBufferWidth_ || dh != backBufferHeight_) return;
    // The window must show opaque pixels: a surface with alpha gets the copy, which writes them.
    if (WindowAlphaBits() != 0) return;
    frameInWindow_ = true;
}

void GLVideo::CopyFrameToWindow(int dw, int dh) {
    DrawFrameIntoWindow(dw, dh);
    // The copy leaves its own state behind.
    InvalidateGlState();
}

void GLVideo::DrawFrameIntoWindow(int dw, int dh) {
    const int32_t fw = backBufferWidth_, fh = backBufferHeight_;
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

// ---- resources -----------------------------------------------------------------------------------

bool GLVideo::CheckFormat(uint32_t usage, int32_t resourceType, uint32_t format) {
    const uint64_t key = static_cast<uint64_t>(format) << 32 | static_cast<uint64_t>(usage & 0xFFFFFF) << 4 |
                         static_cast<uint64_t>(resourceType & 15);
    auto it = formatChecks_.find(key);
    if (it != formatChecks_.end()) return it->second;
    const bool ok = IsFormatAccepted(format, usage, resourceType, glCaps_.s3tc);
    formatChecks_.emplace(key, ok);
    return ok;
}

uint32_t GLVideo::ChooseTextureFormat(uint32_t usage, int32_t resourceType, uint32_t wanted) {
    for (DevFormat f : FormatChain(wanted))
        if (CheckFormat(usage, resourceType, f)) return f;
    return 0;
}

uint32_t GLVideo::ChooseDepthFormat(uint32_t renderTargetFormat, uint32_t wanted) {
    // Every depth format GL has goes with every colour format.
    for (DevFormat f : DepthFormatChain(wanted))
        if (CheckFormat(kUsageDepthStencil, kResourceSurface, f)) return f;
    return 0;
}

Texture* GLVideo::CreateTexture(const TextureDesc& d) {
    WString reason;
    if (!ValidateTextureDesc(d, &reason)) {
        LogMessage("D3D9Video: Cannot create a texture: %s", reason);
        return nullptr;
    }
    if (!created_) return nullptr;
    const uint32_t wanted = FormatFromCode(d.format);
    uint32_t usage = 0;
    if (d.dynamic) usage |= kUsageDynamic;
    if (d.renderTarget) usage |= IsDepthFormat(d.format) ? kUsageDepthStencil : kUsageRenderTarget;
    if (d.autoGenMips) usage |= kUsageAutoGenMips;
    const int32_t pool = (d.renderTarget || d.dynamic) ? kPoolDefault : kPoolManaged;
    switch (d.type) {
        case kTextureType2D: {
            const uint32_t format = ChooseTextureFormat(usage, kResourceTexture, wanted);
            if (!format) {
                LogMessage("D3D9Video: no texture format for format code %d", d.format);
                return nullptr;
            }
            const int32_t w = d.allocWidth > 0 ? d.allocWidth : d.imageWidth;
            const int32_t h = d.allocHeight > 0 ? d.allocHeight : d.imageHeight;
            auto* r = new Texture2DResource(this, std::min(d.imageWidth, w), std::min(d.imageHeight, h), w, h,
                                            d.levels, format, usage, pool);
            if (pool == kPoolManaged) r->SetLod(textureLod_);
            return new GLTexture2D(r);
        }
        case kTextureTypeCube: {
            const uint32_t format = ChooseTextureFormat(usage, kResourceCube, wanted);
            if (!format) {
                LogMessage("D3D9Video: no cube texture format for format code %d", d.format);
                return nullptr;
            }
            auto* r = new CubeTextureResource(this, d.imageWidth, d.levels, format, usage, pool);
            r->SetLod(textureLod_);
            return new GLCubeTexture(r);
        }
        case kTextureTypeVolume: {
            const uint32_t format = ChooseTextureFormat(usage, kResourceVolume, wanted);
            auto* r = new VolumeTextureResource(this, d.imageWidth, d.imageHeight, d.allocWidth, d.levels,
                                                format, usage, pool);
            r->SetLod(textureLod_);
            return new GLVolumeTexture(r);
        }
        default:
            return nullptr;
    }
}

Texture* GLVideo::CreateRenderTarget(const TextureDesc& d, int32_t multisample) {
    if (!created_) return nullptr;
    return new RenderTargetTexture(this, static_cast<float>(d.imageWidth), static_cast<float>(d.imageHeight),
                                   FormatFromCode(d.format), d.dynamic != 0, multisample, false);
}

namespace {

// Usage and pool of a buffer from its two flags.
void BufferUsage(bool dynamic, bool hardware, uint32_t* usage, int32_t* pool) {
    constexpr uint32_t kWriteOnly = 0x8, kSoftware = 0x10;
    if (hardware) {
        *usage = dynamic ? (kUsageDynamic | kWriteOnly) : kWriteOnly;
        *pool = dynamic ? kPoolDefault : kPoolManaged;
    } else {
        *usage = (dynamic ? kUsageDynamic : 0u) | kWriteOnly | kSoftware;
        *pool = kPoolSystem;
    }
}

constexpr int64_t kMaxBufferBytes = int64_t{256} << 20;

}  // namespace

VertexBuffer* GLVideo::CreateVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool dynamic,
                                          bool hardware) {
    if (!created_) return nullptr;
    if (vertexSize <= 0 || vertexCount <= 0 || int64_t{vertexSize} * vertexCount > kMaxBufferBytes) {
        LogMessage("D3D9Video: a vertex buffer of %d vertices of %d bytes cannot be made", vertexCount,
                   vertexSize);
        vertexSize = vertexCount = 0;
    }
    uint32_t usage;
    int32_t pool;
    BufferUsage(dynamic, hardware, &usage, &pool);
    return new GLVertexBuffer(this, vertexSize, vertexCount, usage, pool);
}

IndexBuffer* GLVideo::CreateIndexBuffer(int32_t indexCount, int32_t verticesAddressed, bool dynamic,
                                        bool hardware) {
    if (!created_) return nullptr;
    const bool sixteen = verticesAddressed <= kMax16BitIndexedVertices;
    if (indexCount <= 0 || int64_t{indexCount} * (sixteen ? 2 : 4) > kMaxBufferBytes) {
        LogMessage("D3D9Video: an index buffer of %d indices cannot be made", indexCount);
        indexCount = 0;
    }
    uint32_t usage;
    int32_t pool;
    BufferUsage(dynamic, hardware, &usage, &pool);
    return new GLIndexBuffer(this, indexCount, sixteen, usage, pool);
}

VertexFormat* GLVideo::CreateVertexFormat(const std::vector<VertexElement>& elements) {
    std::vector<VertexElement> list;
    for (const VertexElement& e : elements) {
        if (IsVertexElementEnd(e)) break;
        list.push_back(e);
    }
    for (VertexDeclaration* d : declarations_)
        if (d->GetElements() == list) return new GLVertexFormat(d);
    return new GLVertexFormat(new VertexDeclaration(this, std::move(list)));
}

Texture* GLVideo::CreateDepthStencil(int32_t width, int32_t height, int32_t format, bool discard,
                                     Texture* renderTarget, int32_t multisample) {
    if (!created_) return nullptr;
    const uint32_t targetFormat =
        renderTarget ? FormatFromCode(renderTarget->GetFormat()) : backBufferFormat_;
    const uint32_t depth = ChooseDepthFormat(targetFormat, FormatFromCode(format));
    return new DepthStencilSurface(this, width, height, depth, discard, multisample);
}

void GLVideo::SetTextureLod(int32_t level) {
    textureLod_ = level;
    for (TextureResource* r : loadedTextures_)
        r->SetLod(level);
}

void GLVideo::DumpStats() {
    for (size_t i = 0; i < loadedTextures_.size(); ++i) {
        TextureResource* r = loadedTextures_[i];
        const WString name =
            FormatString("TexDump\\%d_%s.BMP", static_cast<int32_t>(i), FileNameOf(r->GetName()));
        r->DumpToFile(name);
    }
    LogMessage("Resource stats:");
    LogMessage("LoadedTextures = %d", static_cast<int32_t>(loadedTextures_.size()));
    LogMessage("LoadedVBs = %d", static_cast<int32_t>(vertexBuffers_.size()));
    for (GLVertexBuffer* b : vertexBuffers_)
        LogMessage("%s", b->GetName());
    LogMessage("LoadedIBs = %d", static_cast<int32_t>(indexBuffers_.size()));
    for (GLIndexBuffer* b : indexBuffers_)
        LogMessage("%s", b->GetName());
    LogMessage("LoadedVFs = %d", static_cast<int32_t>(declarations_.size()));
    LogMessage("LoadedShaders = %d", static_cast<int32_t>(shaders_.size()));
    LogMessage("LoadedDSs = %d", static_cast<int32_t>(depthSurfaces_.size()));
    LogMessage("LoadedRTs = %d", static_cast<int32_t>(renderTargetList_.size()));
    LogMessage("OcclusionTests = %d", static_cast<int32_t>(queries_->Count()));
    LogMessage("OccluderBuffer = %d", static_cast<int32_t>(queries_->KeptObjects()));
    LogMessage("Listeners = %d", static_cast<int32_t>(listeners_.size()));
}

// ---- state (gl_state_cache.h) ---------------------------------------------------------------------

void GLVideo::SetRenderStateCached(int32_t state, uint32_t value) {
    state_->SetRenderStateCached(state, value);
}

uint32_t GLVideo::GetRenderState(int32_t state) const {
    return state_->GetRenderState(state);
}

void GLVideo::SetSamplerStateCached(int32_t sampler, int32_t type, uint32_t value) {
    state_->SetSamplerStateCached(sampler, type, value);
}

uint32_t GLVideo::GetSamplerState(int32_t sampler, int32_t type) const {
    return state_->GetSamplerState(sampler, type);
}

void GLVideo::SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value) {
    state_->SetTextureStageStateCached(stage, type, value);
}

uint32_t GLVideo::GetTextureStageState(int32_t stage, int32_t type) const {
    return state_->GetTextureStageState(stage, type);
}

void GLVideo::SetSoftwareVertexProcessing(bool on) {
    state_->softwareVertexProcessing_ = on;
}

void GLVideo::SetTexture(int32_t stage, Texture* texture) {
    state_->SetTexture(stage, texture);
}

Texture* GLVideo::GetTexture(int32_t stage) const {
    return state_->GetTexture(stage);
}

void GLVideo::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    state_->SetScissorRect(left, top, right, bottom);
}

void GLVideo::SetTransform(int32_t transform, const Matrix4& matrix) {
    state_->SetTransform(transform, matrix);
}

const Matrix4& GLVideo::GetTransform(int32_t transform) const {
    return state_->GetTransform(transform);
}

void GLVideo::SetLight(int32_t index, const DeviceLight& light) {
    state_->SetLight(index, light);
}

void GLVideo::LightEnable(int32_t index, bool enable) {
    state_->LightEnable(index, enable);
}

bool GLVideo::IsLightEnabled(int32_t index) const {
    return state_->IsLightEnabled(index);
}

void GLVideo::SetMaterial(const DeviceMaterial& material) {
    state_->material_ = material;
}

void GLVideo::SetClipPlane(int32_t index, const float plane[4]) {
    state_->SetClipPlane(index, plane);
}

void GLVideo::SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param) {
    state_->SetVertexShaderConstants(first, count, param);
}

void GLVideo::SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param) {
    state_->SetPixelShaderConstants(first, count, param);
}

void GLVideo::SetVertexShaderConstantF(int32_t first, const float* data, int32_t count) {
    state_->SetVertexShaderConstantF(first, data, count);
}

void GLVideo::SetPixelShaderConstantF(int32_t first, const float* data, int32_t count) {
    state_->SetPixelShaderConstantF(first, data, count);
}

void GLVideo::FlushShaderConstants() {
    state_->FlushShaderConstants();
}

// ---- occlusion queries ---------------------------------------------------------------------------

void GLVideo::AddOcclusionQuery(OcclusionQuery* query) {
    if (!query || !created_) return;
    queries_->Add(query);
}

void GLVideo::RemoveOcclusionQuery(OcclusionQuery* query) {
    queries_->Remove(query);
}

void GLVideo::BeginQuery(OcclusionQuery* query) {
    queries_->Begin(query);
}

void GLVideo::EndQuery(OcclusionQuery* query) {
    queries_->End(query);
}

void GLVideo::PollQueries(bool flush) {
    queries_->Poll(flush);
}

// ---- bookkeeping ---------------------------------------------------------------------------------

void GLVideo::BindForUpload(GLenum target, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(target, texture);
}

void GLVideo::ForgetGlTexture(GLuint name) {
    for (size_t u = 0; u < state_->unitBindings_.size(); ++u)
        if (state_->unitBindings_[u] == name) state_->unitBindings_[u] = 0;
}

void GLVideo::ForgetTexture(const Texture* texture) {
    if (!texture) return;
    for (Texture*& t : state_->stageTextures_)
        if (t == texture) t = nullptr;
    for (Texture*& t : state_->vertexTextures_)
        if (t == texture) t = nullptr;
    bool target = false;
    for (Texture*& t : colourTargets_)
        if (t == texture) {
            t = nullptr;
            target = true;
        }
    for (StackEntry& e : renderTargets_)
        if (e.texture == texture) e.texture = nullptr;
    for (StackEntry& e : depthStencils_)
        if (e.texture == texture) e.texture = nullptr;
    if (depthTarget_ == texture) {
        depthTarget_ = nullptr;
        target = true;
    }
    if (target) fboDirty_ = true;
}

void GLVideo::ForgetVertexFormat(const VertexFormat* format) {
    if (vertexFormat_ == format) {
        vertexFormat_ = nullptr;
        vertexInputDirty_ = true;
    }
}

void GLVideo::ForgetBuffer(const void* buffer) {
    bool changed = false;
    for (Stream& s : streams_)
        if (s.buffer == buffer) {
            s.buffer = nullptr;
            changed = true;
        }
    if (indexBuffer_ == buffer) {
        indexBuffer_ = nullptr;
        changed = true;
    }
    if (changed) vertexInputDirty_ = true;
}

// ---- factory -------------------------------------------------------------------------------------

}  // namespace zr::gl

namespace zr {

VideoDevice* CreateVideoDevice() {
    auto* device = new gl::GLVideo(false);
    RunVideoDeviceSetups(*device);
    return device;
}

VideoDevice* CreateWindowlessVideoDevice() {
    auto* device = new gl::GLVideo(true);
    RunVideoDeviceSetups(*device);
    return device;
}

}  // namespace zr
