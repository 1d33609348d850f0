// The video device over OpenGL 3.3 core.
//
// A frame goes one of two ways. Straight: when the window shows it at its own size, with the
// identity gamma ramp, and nothing wants the frame after Present (KeepFrameCopy, a handle of the
// back buffer), the frame is drawn into the window's back buffer and Present only swaps. Copied:
// otherwise the frame is drawn into the device's own framebuffer (a colour texture and a
// depth-stencil buffer of the back-buffer size), Present copies it into the window (through the
// gamma ramp, between black bars when the shapes differ) and swaps, and CaptureScreen reads the
// frame itself (the window's buffer is undefined after a swap). Every target but the window is
// drawn with its top row in GL's row 0 (the vertex stages flip y, and the front-face winding
// follows), so pixels read back and render targets sampled as textures come the engine's way up;
// the window is drawn the GL way up (no flip; viewport and scissor rows counted from the bottom).
// A half-pixel shift in the same fix-up makes the engine's pixel-centred projections give the
// picture they always gave, either way.
//
// The GL context belongs to the main thread; all calls but the surface pool's image writing run
// there.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "devices/video/device_state.h"
#include "devices/video/gl/gl_formats.h"
#include "devices/video/gl/gl_resources.h"
#include "devices/video/video_device.h"
#include "platform/gl/gl_caps.h"
#include "platform/gl/gl_objects.h"
#include "platform/shader/gl_program.h"

namespace zr::platform {
class AppWindow;
}

namespace zr::gl {

// Fragments written by one kind of draw (a shader's pass into a target), for the overdraw figures.
struct FragmentCount {
    std::string what;
    int64_t fragments = 0;  // samples that passed the depth and stencil tests
    int64_t draws = 0;
};

// What the device counts for tests and statistics (never cleared by frames).
struct GLVideoStats {
    int64_t renderStatesSent = 0;     // cache changes with a value the device knows
    int64_t renderStatesRefused = 0;  // unknown states and values outside their range
    int64_t samplerStatesSent = 0;
    int64_t textureStageStatesSent = 0;
    int64_t textureBinds = 0;  // GL texture bindings made
    int64_t programLinks = 0;
    int64_t constantUploads = 0;      // constants uploaded to programs
    int64_t fixedFunctionStages = 0;  // stages asked of the provider
    int64_t draws = 0;                // GL draw calls
    int64_t resets = 0;               // device resets (not the creation)
};

// The device the engine sees. It owns its parts and forwards to them, each a class of its own:
// the state cache (gl_state_cache.h), the resources (gl_device_resources.h), the presentation
// with the context, frame, targets, reset, capture and cursor (gl_presentation.h), the draw
// submission (gl_draw_submission.h) and the occlusion queries (gl_occlusion_queries.h).
class GLVideo : public VideoDevice, public DeviceState {
public:
    // windowless: Reset without a window uses the GL context current on the calling thread.
    explicit GLVideo(bool windowless);
    ~GLVideo() override;

    // ---- VideoDevice ----
    bool Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
               std::vector<Texture*>* backBuffers) override;
    void SetGamma(float blackLevel, float clip) override;
    // What Present does before the swap for a window that shows: copies the frame into the current
    // context's window back buffer (drawable size dw x dh), through the gamma ramp unless it is the
    // identity. A window that nothing shows gets no copy.
    void CopyFrameToWindow(int dw, int dh);
    Texture* CreateTexture(const TextureDesc& desc) override;
    Texture* CreateRenderTarget(const TextureDesc& desc, int32_t multisample) override;
    VertexBuffer* CreateVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool dynamic,
                                     bool hardware) override;
    IndexBuffer* CreateIndexBuffer(int32_t indexCount, int32_t verticesAddressed, bool dynamic,
                                   bool hardware) override;
    VertexFormat* CreateVertexFormat(const std::vector<VertexElement>& elements) override;
    Texture* CreateDepthStencil(int32_t width, int32_t height, int32_t format, bool discard,
                                Texture* renderTarget, int32_t multisample) override;
    void SetRenderTarget(Texture* target, int32_t index) override;
    Texture* GetRenderTarget() override { return renderTargets_.back().texture; }
    void SetDepthStencil(Texture* surface, int32_t level) override;
    Texture* GetDepthStencil() override { return depthStencils_.back().texture; }
    void SetViewport(ShaderParams* parameterSource, const RectF& rect, float minDepth,
                     float maxDepth) override;
    void SetVertexStreams(int32_t stream, VertexBuffer* buffer) override;
    void SetIndexBuffer(IndexBuffer* buffer) override;
    void SetVertexFormat(VertexFormat* format) override;
    void SetShader(Shader* shader, int32_t pass, int32_t styleHash) override;
    void SetTextureLod(int32_t level) override;
    void Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil) override;
    void Present() override;
    bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) override;
    void KeepFrameCopy() override;
    bool ReadRenderTarget(Texture* target, std::vector<uint32_t>& pixels) override;
    void AddOcclusionQuery(OcclusionQuery* query) override;
    void RemoveOcclusionQuery(OcclusionQuery* query) override;
    void BeginQuery(OcclusionQuery* query) override;
    void EndQuery(OcclusionQuery* query) override;
    void PollQueries(bool flush) override;
    void DrawIndexedUser(const uint16_t* indices, ElementRange indexRange, const Vector3* positions,
                         ElementRange vertexRange, const ColorF& colour, int32_t kind) override;
    void DrawUser(const Vector3* positions, ElementRange range, const ColorF& colour, int32_t kind) override;
    void DrawIndexed(ElementRange indexRange, ElementRange vertexRange, int32_t kind) override;
    void Draw(ElementRange range, int32_t kind) override;
    void DumpStats() override;
    void Resize(int32_t width, int32_t height) override;
    void ShowCursor(bool show) override;
    void SetCursorPosition(int32_t x, int32_t y) override;
    void SetCursorTexture(Texture* texture) override;
    DeviceState* GetState() override { return this; }

    // ---- DeviceState ----
    bool IsOperational() const override { return created_ && !lost_; }
    void WatchColourTarget() override;
    bool ValidateDevice() override;
    const DeviceCaps& GetCaps() const override { return caps_; }
    void SetRenderStateCached(int32_t state, uint32_t value) override;
    uint32_t GetRenderState(int32_t state) const override;
    void SetSamplerStateCached(int32_t sampler, int32_t type, uint32_t value) override;
    uint32_t GetSamplerState(int32_t sampler, int32_t type) const override;
    void SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value) override;
    uint32_t GetTextureStageState(int32_t stage, int32_t type) const override;
    void SetSoftwareVertexProcessing(bool on) override;
    void ConvertBoundBuffersToSoftware() override {}
    void SetTexture(int32_t stage, Texture* texture) override;
    Texture* GetTexture(int32_t stage) const override;
    void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetTransform(int32_t transform, const Matrix4& matrix) override;
    const Matrix4& GetTransform(int32_t transform) const override;
    void SetLight(int32_t index, const DeviceLight& light) override;
    void LightEnable(int32_t index, bool enable) override;
    bool IsLightEnabled(int32_t index) const override;
    void SetMaterial(const DeviceMaterial& material) override;
    void SetClipPlane(int32_t index, const float plane[4]) override;
    void SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param) override;
    void SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param) override;
    void SetVertexShaderConstantF(int32_t first, const float* data, int32_t count) override;
    void SetPixelShaderConstantF(int32_t first, const float* data, int32_t count) override;
    void FlushShaderConstants() override;
    std::unique_ptr<GpuShaderStage> CreateShaderStage(const platform::CompiledShader& compiled,
                                                      std::string* error) override;
    void SetVertexStage(GpuShaderStage* stage) override;
    void SetPixelStage(GpuShaderStage* stage) override;
    GpuShaderStage* GetVertexStage() const override;
    GpuShaderStage* GetPixelStage() const override;
    void ForgetShaderStage(GpuShaderStage* stage) override;

    // ---- for the resources and tests ----
    const platform::GlCapabilities& GetGlCaps() const { return glCaps_; }
    const GLVideoStats& GetStats() const { return stats_; }
    const std::array<uint16_t, 256 * 3>& GetGammaRamp() const;
    const std::string& GetPixelProfile() const { return caps_.pixelProfile; }
    const std::string& GetVertexProfile() const { return caps_.vertexProfile; }
    // The format check of the device (cached until the next reset).
    bool CheckFormat(uint32_t usage, int32_t resourceType, uint32_t format);
    // The first format of the chain that the device accepts, or 0.
    uint32_t ChooseTextureFormat(uint32_t usage, int32_t resourceType, uint32_t wanted);
    uint32_t ChooseDepthFormat(uint32_t renderTargetFormat, uint32_t wanted);
    uint32_t GetBackBufferFormat() const;
    int32_t GetTextureLod() const;
    GLuint GetFrameTexture() const;
    // Whether frames may go straight into the window's back buffer (on by default); forced: also
    // into a window that nothing shows (for tests, which read its back buffer).
    void AllowFrameInWindow(bool allow, bool forced = false);
    // Whether the frame being drawn (or, after Present, the frame shown last) went straight into
    // the window.
    bool IsFrameInWindow() const;
    // Fragment counting (a debugging figure; every draw waits for its count at Present): from now
    // on, each draw of the frame is counted by a sample query, under its shader, pass and target;
    // clears and the copy into the window count the pixels they fill. Off: counting stops and the
    // totals stay.
    void CountFragments(bool on);
    // The totals since counting started, largest first, with the frames presented meanwhile.
    std::vector<FragmentCount> FragmentCounts(int64_t* frames = nullptr);
    // A measuring aid (a benchmark's, never the program's): draws whose kind, as the fragment
    // counts name it, begins with one of these are not issued. Empty: every draw is.
    void SkipDraws(std::vector<std::string> kinds);
    // A measuring aid as well: off, no draw drops fragments by their alpha (the render states' alpha
    // test is ignored), to compare pictures and counts with and without it. On by default.
    void AllowAlphaTests(bool on);
    // Whether a colour clear of the whole frame waits until something needs the colour (on by
    // default; tests and benchmarks turn it off to compare). See gl_draw_submission.h.
    void DeferFrameClears(bool on);
    bool IsFrameClearPending() const;
    // Handles of the back buffer read the device's own frame: while one lives, frames are copied.
    void CountFrameAlias(int delta);
    // The next Present finds the device lost and resets it (as a driver reset would).
    void SimulateDeviceLoss() { lostPending_ = true; }
    // Lists, for the resources' own bookkeeping.
    std::vector<TextureResource*>& LoadedTextures();
    std::vector<GLVertexBuffer*>& VertexBuffers();
    std::vector<GLIndexBuffer*>& IndexBuffers();
    std::vector<VertexDeclaration*>& Declarations();
    std::vector<DepthStencilSurface*>& DepthSurfaces();
    std::vector<RenderTargetTexture*>& RenderTargetList();
    // Binds a texture object on a spare unit for uploads, leaving the stages' bindings alone.
    void BindForUpload(GLenum target, GLuint texture);
    // A resource or target is going: nothing may stay bound to it.
    void ForgetTexture(const Texture* texture);
    void ForgetBuffer(const void* buffer);
    void ForgetVertexFormat(const VertexFormat* format);
    const VertexFormat* BoundVertexFormat() const;
    // Forgets a GL texture name that is being deleted (the units' bindings).
    void ForgetGlTexture(GLuint name);
    // The window's platform window, or null.
    platform::AppWindow* GetAppWindow() const;

protected:
    void DeviceBeginScene() override;
    void DeviceEndScene() override;

private:
    // The groups of render states sent together (the state cache marks them, draws send them).
    enum StateGroup : uint32_t {
        kGroupDepth = 1,
        kGroupBlend = 2,
        kGroupStencil = 4,
        kGroupCull = 8,
        kGroupFill = 16,
        kGroupColorMask = 32,
        kGroupDepthBias = 64,
        kGroupScissor = 128,
        kGroupPoint = 256,
        kGroupAll = 511,
    };
    // Texture units the device keeps for itself: uploads, and the frame and gamma ramp of Present.
    static constexpr GLenum kUploadUnit = 28;
    static constexpr GLenum kFrameUnit = 29;
    static constexpr GLenum kGammaUnit = 30;

    // Nothing stays bound: textures, streams, format, shader and stages.
    void UnbindEverything();
    // GL state was changed behind the caches (Present's copy): everything is sent again.
    void InvalidateGlState();

    // ---- the device ----
    bool windowless_;
    bool created_ = false;
    bool lost_ = false;
    bool lostPending_ = false;
    WindowBase* window_ = nullptr;
    bool ownsContext_ = false;
    platform::GlCapabilities glCaps_;
    DeviceCaps caps_;
    GLVideoStats stats_;
    std::vector<std::string> refusedLog_;  // what was refused and logged once

    // ---- the parts (each in its own header) ----
    class StateCache;
    class Resources;
    class Presentation;
    class DrawSubmission;
    class OcclusionQueries;
    std::unique_ptr<StateCache> state_;
    std::unique_ptr<Resources> resources_;
    std::unique_ptr<Presentation> presentation_;
    std::unique_ptr<DrawSubmission> draws_;
    std::unique_ptr<OcclusionQueries> queries_;
};

// The device that made a resource of this process, for the texture cache and the handles.
GLVideo* AsGLVideo(VideoDevice* device);

}  // namespace zr::gl
