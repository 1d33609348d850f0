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
#include <functional>
#include <map>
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

// Its code: creation, reset, gamma and present in gl_video.cpp, the state in gl_video_state.cpp,
// drawing in gl_video_draw.cpp, the cursor in gl_video_cursor.cpp, reading back in
// gl_video_capture.cpp; the occlusion queries are a class of their own (gl_occlusion_queries.h).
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
    void WatchColourTarget() override {
        watchingTarget_ = true;
        watchedTarget_ = colourTargets_[0];
    }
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
    void SetVertexStage(GpuShaderStage* stage) override { vertexStage_ = stage; }
    void SetPixelStage(GpuShaderStage* stage) override { pixelStage_ = stage; }
    GpuShaderStage* GetVertexStage() const override { return vertexStage_; }
    GpuShaderStage* GetPixelStage() const override { return pixelStage_; }
    void ForgetShaderStage(GpuShaderStage* stage) override;

    // ---- for the resources and tests ----
    const platform::GlCapabilities& GetGlCaps() const { return glCaps_; }
    const GLVideoStats& GetStats() const { return stats_; }
    const std::array<uint16_t, 256 * 3>& GetGammaRamp() const { return gamma_; }
    const std::string& GetPixelProfile() const { return caps_.pixelProfile; }
    const std::string& GetVertexProfile() const { return caps_.vertexProfile; }
    // The format check of the device (cached until the next reset).
    bool CheckFormat(uint32_t usage, int32_t resourceType, uint32_t format);
    // The first format of the chain that the device accepts, or 0.
    uint32_t ChooseTextureFormat(uint32_t usage, int32_t resourceType, uint32_t wanted);
    uint32_t ChooseDepthFormat(uint32_t renderTargetFormat, uint32_t wanted);
    uint32_t GetBackBufferFormat() const { return backBufferFormat_; }
    int32_t GetTextureLod() const { return textureLod_; }
    GLuint GetFrameTexture() const { return frameColour_.Get(); }
    // Whether frames may go straight into the window's back buffer (on by default); forced: also
    // into a window that nothing shows (for tests, which read its back buffer).
    void AllowFrameInWindow(bool allow, bool forced = false) {
        allowFrameInWindow_ = allow;
        forceFrameInWindow_ = forced;
    }
    // Whether the frame being drawn (or, after Present, the frame shown last) went straight into
    // the window.
    bool IsFrameInWindow() const { return frameChosen_ ? frameInWindow_ : lastFrameInWindow_; }
    // Fragment counting (a debugging figure; every draw waits for its count at Present): from now
    // on, each draw of the frame is counted by a sample query, under its shader, pass and target;
    // clears and the copy into the window count the pixels they fill. Off: counting stops and the
    // totals stay.
    void CountFragments(bool on);
    // The totals since counting started, largest first, with the frames presented meanwhile.
    std::vector<FragmentCount> FragmentCounts(int64_t* frames = nullptr);
    // A measuring aid (a benchmark's, never the program's): draws whose kind, as the fragment
    // counts name it, begins with one of these are not issued. Empty: every draw is.
    void SkipDraws(std::vector<std::string> kinds) { skippedDraws_ = std::move(kinds); }
    // A measuring aid as well: off, no draw drops fragments by their alpha (the render states' alpha
    // test is ignored), to compare pictures and counts with and without it. On by default.
    void AllowAlphaTests(bool on) { alphaTests_ = on; }
    // Whether a colour clear of the whole frame waits until something needs the colour (on by
    // default; tests and benchmarks turn it off to compare). See DeferredClear below.
    void DeferFrameClears(bool on);
    bool IsFrameClearPending() const { return deferredClear_.pending; }
    // Handles of the back buffer read the device's own frame: while one lives, frames are copied.
    void CountFrameAlias(int delta) {
        if (delta > 0 && deferredClear_.pending) FillDeferredClear(nullptr);
        frameAliases_ += delta;
    }
    // The next Present finds the device lost and resets it (as a driver reset would).
    void SimulateDeviceLoss() { lostPending_ = true; }
    // Lists, for the resources' own bookkeeping.
    std::vector<TextureResource*>& LoadedTextures() { return loadedTextures_; }
    std::vector<GLVertexBuffer*>& VertexBuffers() { return vertexBuffers_; }
    std::vector<GLIndexBuffer*>& IndexBuffers() { return indexBuffers_; }
    std::vector<VertexDeclaration*>& Declarations() { return declarations_; }
    std::vector<DepthStencilSurface*>& DepthSurfaces() { return depthSurfaces_; }
    std::vector<RenderTargetTexture*>& RenderTargetList() { return renderTargetList_; }
    // Binds a texture object on a spare unit for uploads, leaving the stages' bindings alone.
    void BindForUpload(GLenum target, GLuint texture);
    // A resource or target is going: nothing may stay bound to it.
    void ForgetTexture(const Texture* texture);
    void ForgetBuffer(const void* buffer);
    void ForgetVertexFormat(const VertexFormat* format);
    const VertexFormat* BoundVertexFormat() const { return vertexFormat_; }
    // Forgets a GL texture name that is being deleted (the units' bindings).
    void ForgetGlTexture(GLuint name);
    // The window's platform window, or null.
    platform::AppWindow* GetAppWindow() const;

protected:
    void DeviceBeginScene() override;
    void DeviceEndScene() override;

private:
    struct Upload {
        platform::ShaderStage stage;
        int constant = -1;  // index in the program
        int32_t registerIndex = 0;
        int32_t registerCount = 0;
        uint64_t uploaded = 0;  // generation uploaded last
    };

    // Constants of the fixed-function stages (and of any stage that declares them).
    struct FixedUniforms {
        int world = -1, view = -1, proj = -1, worldView = -1, worldViewProj = -1, texTransform = -1;
        int matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, ambient = -1;
        int lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1;
        int lightAttenuation = -1, lightSpot = -1, viewport = -1;
        int textureFactor = -1;
        bool any = false;
    };

    struct Program {
        platform::ShaderProgram program;
        uint64_t vertexId = 0, pixelId = 0;
        uint32_t vertexTable = 0, pixelTable = 0;
        std::vector<Upload> uploads;
        bool uploadedOnce = false;
        GLint alphaFunc = -1, alphaRef = -1, clipPlanes = -1, clipMask = -1;
        std::unique_ptr<FixedUniforms> fixed;
        float fixup[4] = {0, 0, 0, 0};
        bool failed = false;
    };

    struct Stream {
        GLVertexBuffer* buffer = nullptr;
        uint32_t frequency = 1;
    };

    // ---- creation and reset ----
    bool CreateDevice(int32_t width, int32_t height, int32_t format);
    bool CreateFrame(int32_t width, int32_t height);
    void ReleaseDefaultPool();
    void RebuildDefaultPool();
    void UnbindEverything();
    void FillDisplayModes();
    // The internal programs are built when first needed.
    bool EnsureLineProgram();
    bool EnsurePresentProgram();
    void SetUpUserVertices();
    void DrawFrameIntoWindow(int dw, int dh);

    // ---- state application ----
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

    // ---- framebuffer ----
    bool EnsureFramebuffer();
    // Decides, at the frame's first draw, whether it goes straight into the window.
    void ChooseFrameTarget();
    int WindowAlphaBits();
    // The stencil bits of the window's framebuffer (asked once; 0 when GL cannot say).
    int WindowStencilBits();
    // GL's row of the bottom of a rectangle of the bound target (rows from the top in the engine).
    int GlRow(float top, float height) const {
        return drawingToWindow_ ? backBufferHeight_ - static_cast<int>(top) - static_cast<int>(height)
                                : static_cast<int>(top);
    }
    void ApplyViewport();
    bool CurrentTargetHasStencil() const;

    // ---- drawing ----
    bool PrepareDraw(int32_t* instances);
    // The vertex stages' position fix-up (scale x, y; shift x, y) for the bound target.
    void PositionFixup(float fixup[4]) const;
    Program* GetProgram(GpuShaderStage* vs, GpuShaderStage* ps);
    GpuShaderStage* FixedVertexStage();
    GpuShaderStage* FixedPixelStage();
    GpuShaderStage* CachedFixedStage(const std::string& name, const char* kind,
                                     const std::function<bool(platform::CompiledShader*)>& make);
    void UploadConstants(Program& p);
    void UploadFixedFunction(Program& p);
    bool SetupVertexInput(int32_t* instances);
    // Counts the draw about to be issued in blendedDepthWrites when it is one.
    void NoteBlendedDepthWrite();

    // A colour clear of the whole frame (with its depth and stencil) is not filled at once: the
    // colour is filled, pixel by pixel, only where nothing drawn since has covered it, when
    // something is about to need it. Until then every draw into the frame that writes its colour
    // without reading it marks the pixels it writes in one stencil bit (kClearMark); a draw that
    // reads the colour under it (blending, a partial write mask) first has the clear colour filled
    // into the pixels not marked, inside the screen rectangle of its box when the renderer gave one
    // for it (SetDrawBounds), else everywhere; Present, a capture, a clear of the stencil, and a draw that
    // uses the stencil itself fill everywhere. Filling everywhere ends the wait and clears the bit
    // again, so that the stencil holds what the clear asked. The picture is the one an immediate
    // clear gives: a pixel keeps the clear colour unless a draw wrote it, and every draw that reads
    // a pixel finds there what it would have found.
    struct DeferredClear {
        bool pending = false;
        float colour[4] = {0, 0, 0, 0};
    };
    static constexpr GLuint kClearMark = 0x80;
    // Before a draw into whatever target is bound: fills what the draw needs; answers whether the
    // draw must mark the pixels it writes.
    bool PrepareDeferredClear();
    // Has the draw about to be issued (its states applied) set kClearMark where it writes.
    void MarkClearedPixels();
    // Fills the clear colour into the pixels not marked (inside area when given) and marks them;
    // everywhere: ends the wait.
    void FillDeferredClear(const IntRect* area);
    // The frame's pixels that the box of the draw about to be made covers (SetDrawBounds), when
    // the box is fresh and wholly in front of the camera.
    bool FreshBoundsOnFrame(IntRect* area) const;
    bool EnsureClearProgram();
    bool FrameIsBound() const {
        return !colourTargets_[0] && !colourTargets_[1] && !colourTargets_[2] && !colourTargets_[3] && !depthTarget_;
    }
    DeferredClear deferredClear_;
    bool deferFrameClears_ = true;
    platform::GlProgram clearProgram_;
    GLint clearColourUniform_ = -1;
    bool clearProgramFailed_ = false;
    bool watchingTarget_ = false;
    Texture* watchedTarget_ = nullptr;
    void IssueDraw(GLenum mode, int32_t first, int32_t count, bool indexed, int32_t indexFirst,
                   int32_t baseVertex, int32_t instances);
    void DrawWithShader(bool indexed, ElementRange indexRange, ElementRange vertexRange, int32_t kind);
    void DrawLineProgram(const void* vertices, int32_t vertexCount, const uint16_t* indices,
                         int32_t indexCount, int32_t kind);
    void ReportVideoSources();
    void InvalidateGlState();

    // ---- state ----
    bool windowless_;
    bool created_ = false;
    bool lost_ = false;
    bool lostPending_ = false;
    WindowBase* window_ = nullptr;
    bool ownsContext_ = false;
    platform::GlCapabilities glCaps_;
    DeviceCaps caps_;
    GLVideoStats stats_;
    uint32_t backBufferFormat_ = kDevX8R8G8B8;
    int32_t textureLod_ = 0;
    std::array<uint16_t, 256 * 3> gamma_{};
    std::map<uint64_t, bool> formatChecks_;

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

    std::vector<std::string> refusedLog_;  // what was refused and logged once

    // stages and programs
    GpuShaderStage* vertexStage_ = nullptr;
    GpuShaderStage* pixelStage_ = nullptr;
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<Program>> programs_;
    Program* currentProgram_ = nullptr;
    bool clipDistancesOn_ = false;
    std::map<std::string, std::unique_ptr<GpuShaderStage>> fixedStages_;
    std::vector<GpuShaderStage*> madeStages_;  // every stage this device made, still living
    bool warnedNoProvider_ = false;

    // bound geometry
    std::vector<Stream> streams_;
    GLIndexBuffer* indexBuffer_ = nullptr;
    GLVertexFormat* vertexFormat_ = nullptr;
    platform::GlVertexArray vao_;
    bool vertexInputDirty_ = true;
    std::vector<uint32_t> vertexInputKey_;

    // shader of the following draws
    Shader* shader_ = nullptr;
    int32_t pass_ = 0;
    int32_t styleIndex_ = 0;
    std::vector<VideoSource*> drawSources_;

    // internal programs: lines from user memory, and the copy of the frame into the window
    platform::GlProgram lineProgram_;
    GLint lineMatrix_ = -1, lineFixup_ = -1;
    platform::GlBuffer userVertices_;
    platform::GlBuffer userIndices_;
    platform::GlVertexArray userVao_;
    VertexFormat* lineFormat_ = nullptr;
    Shader* lineShader_ = nullptr;
    platform::GlProgram presentProgram_;
    GLint presentWindowSize_ = -1;
    GLint presentWindowOrigin_ = -1;
    GLint presentRamp_ = -1;
    platform::GlTexture gammaTexture_;
    platform::GlVertexArray emptyVao_;
    // The frame as the source of Present's copy; made with the frame.
    platform::GlFramebuffer presentSource_;
    bool presentSourceDirty_ = true;
    bool gammaIdentity_ = true;          // the ramp is k * 256: Present copies the frame as it is
    int windowAlphaBits_ = -1;           // of the window's framebuffer; -1 until asked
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

    // fragment counting
    struct PendingCount {
        GLuint query = 0;
        size_t index = 0;
    };
    size_t FragmentIndex(const std::string& what);
    void CountFill(const char* what, int64_t pixels);
    void ResolveFragmentCounts();
    bool countingFragments_ = false;
    std::vector<std::string> skippedDraws_;
    bool alphaTests_ = true;
    int64_t countedFrames_ = 0;
    std::vector<FragmentCount> fragmentCounts_;
    std::map<std::string, size_t> fragmentIndex_;
    std::vector<PendingCount> pendingCounts_;
    std::vector<GLuint> spareCountQueries_;
    bool presentProgramFailed_ = false;  // built once; a failure is logged once
    bool lineProgramFailed_ = false;

    // the parts (each in its own header)
    class StateCache;
    std::unique_ptr<StateCache> state_;
    class OcclusionQueries;
    std::unique_ptr<OcclusionQueries> queries_;

    // lists (not owning)
    std::vector<TextureResource*> loadedTextures_;
    std::vector<GLVertexBuffer*> vertexBuffers_;
    std::vector<GLIndexBuffer*> indexBuffers_;
    std::vector<VertexDeclaration*> declarations_;
    std::vector<DepthStencilSurface*> depthSurfaces_;
    std::vector<RenderTargetTexture*> renderTargetList_;
};

// The device that made a resource of this process, for the texture cache and the handles.
GLVideo* AsGLVideo(VideoDevice* device);

}  // namespace zr::gl
