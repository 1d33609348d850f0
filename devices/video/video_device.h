// The video device: everything the engine draws goes through it.
//
// One device exists per process, made by CreateVideoDevice at start-up and reset to the configured
// video mode. It creates textures, render targets, depth-stencil surfaces, shaders, buffers and
// vertex formats, binds them and draws. Besides its virtual operations the interface keeps a stack
// of render targets and one of depth-stencil surfaces, the texture cache that shares loaded textures
// by file checksum, the listeners told about device resets, and the frame counters.
//
// Conventions: colours are four floats from 0 to 1; depth runs from 0 (near) to 1 (far); screen
// rows are counted from the top; render targets hold their top row first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/vector.h"
#include "devices/video/device_state.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/vertex_format.h"

namespace zr {

class WindowBase;
class VideoDevice;
class zrCamera;
class MeshOptimizer;

// A colour as four floats from 0 to 1.
struct ColorF {
    float r = 0, g = 0, b = 0, a = 1;
};

// Packs a colour to A8R8G8B8: each channel times 255, truncated (values outside 0..1 are clamped).
uint32_t PackColor(const ColorF& c);
// The four channels of an A8R8G8B8 value as floats.
ColorF UnpackColor(uint32_t argb);

enum ClearFlags : int32_t { kClearTarget = 1, kClearDepth = 2, kClearStencil = 4 };

enum PrimitiveKind : int32_t {
    kPointList = 1,
    kLineList = 2,
    kLineStrip = 3,
    kTriangleList = 4,
    kTriangleStrip = 5,
    kTriangleFan = 6,
};
// Primitives drawn from n vertices (or indices): n for points, n / 2 for a line list, n - 1 for a
// strip of lines, n / 3 for a triangle list, n - 2 for a strip or fan; 0 for any other kind and
// never below 0.
int32_t PrimitiveCount(int32_t kind, int32_t count);

// ---- listeners, queries, stream buffers ----------------------------------------------------------

// Objects that must react to the loss and reset of the device. Each listener hears OnDeviceLost
// before and OnDeviceReset after every reset (and every Resize), in the order they were added.
class DeviceListener {
public:
    DeviceListener() = default;
    // Removes itself from its device.
    virtual ~DeviceListener();
    DeviceListener(const DeviceListener&) = delete;
    DeviceListener& operator=(const DeviceListener&) = delete;

    // Release what does not survive a reset.
    virtual void OnDeviceLost(VideoDevice& device) = 0;
    // Make it again.
    virtual void OnDeviceReset(VideoDevice& device) = 0;

    VideoDevice* GetDevice() const { return device_; }

private:
    friend class VideoDevice;
    VideoDevice* device_ = nullptr;
};

// A hardware occlusion test owned by its user.
class OcclusionQuery {
public:
    OcclusionQuery() = default;
    // Removes itself from its device.
    virtual ~OcclusionQuery();
    OcclusionQuery(const OcclusionQuery&) = delete;
    OcclusionQuery& operator=(const OcclusionQuery&) = delete;

    // The number of pixels that passed.
    virtual void OnResult(int32_t visiblePixels) {}
    // true when no pixel was visible.
    virtual void OnVisibility(bool hidden) {}

    void Begin();
    void End();

    VideoDevice* GetDevice() const { return device_; }
    // The device query (0 while none is assigned: the query is inactive).
    uint32_t GetDeviceQuery() const { return deviceQuery_; }
    bool IsPending() const { return pending_; }
    // Lowered by one at every poll, never below 0; free for the user.
    int32_t countdown = 0;

private:
    friend class VideoDevice;
    VideoDevice* device_ = nullptr;
    uint32_t deviceQuery_ = 0;
    bool pending_ = false;
};

// A vertex or index buffer refilled every frame, with the next free element.
template <class Buffer>
struct StreamBuffer {
    std::unique_ptr<Buffer> buffer;
    int32_t nextFree = 0;

    // Locks count elements: at the next free element without overwriting what the device may still
    // read when they fit before the end; else from element 0, discarding the old contents (next free
    // becomes 0). Does not advance next free (the caller does after drawing). Null when count is
    // not positive or larger than the buffer.
    void* Lock(int32_t count);
    int32_t Capacity() const;
};
using StreamVertexBuffer = StreamBuffer<VertexBuffer>;
using StreamIndexBuffer = StreamBuffer<IndexBuffer>;

// ---- the device ----------------------------------------------------------------------------------

class VideoDevice {
public:
    // Frame counters, cleared by the outermost BeginScene.
    enum Counter {
        kShaderConstantsSet,
        kShaderConstantsSkipped,
        kShaderConstantsSkipped2,
        kDrawCalls,
        kPrimitives,
        kVertices,
        kTextureSwitches,
        kCounterCount
    };
    enum Flag : uint32_t { kHardwareVertexProcessing = 1, kHardwareTransform = 2, kWireframe = 4 };

    struct DisplayMode {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitsPerPixel = 0;
    };

    // An entry of the texture cache: the path of the first load and every handle handed out.
    struct CacheEntry {
        WString path;
        std::vector<Texture*> instances;
    };

    VideoDevice();
    // Releases everything the device made (render targets and listeners belong to their owners).
    virtual ~VideoDevice();
    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

    // The device's number in the process: 1 for the first device made, then counting up, never
    // given twice. What was made with a device keeps its number, so that it tells the device it
    // was made with from a later one at the same address.
    uint64_t GetSerial() const { return serial_; }

    // ---- the operations -------------------------------------------------------------------------------
    // What a device does not override does nothing (and makes nothing), so stand-ins in tests
    // override only what they watch.

    // Creates the device on the first call, resets it afterwards. window: the application window
    // (null: keep the current one). format: the back buffer's format code. backBuffers: when not
    // null and not empty, its length is the back-buffer count and it receives one render-target
    // handle per back buffer (owned by the caller). False when nothing could be made or reset.
    virtual bool Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
                       std::vector<Texture*>* backBuffers) = 0;
    void AddListener(DeviceListener* listener);
    void RemoveListener(DeviceListener* listener);
    // The gamma ramp from a black level (0..1) and a clip fraction (0..0.5).
    virtual void SetGamma(float blackLevel, float clip) = 0;
    // A new texture for the description, or null (logged) when it cannot be made.
    virtual Texture* CreateTexture(const TextureDesc& desc) { return nullptr; }
    // A render target of the description's format, image size and dynamic (lockable) byte.
    virtual Texture* CreateRenderTarget(const TextureDesc& desc, int32_t multisample) { return nullptr; }
    // A shader for a definition file, made through the registered ShaderObjectFactory (null when
    // none is registered).
    virtual Shader* CreateShader(WStringView fileName);
    virtual VertexBuffer* CreateVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool dynamic,
                                             bool hardware) {
        return nullptr;
    }
    // More than 65,536 vertices addressed selects 32-bit indices.
    virtual IndexBuffer* CreateIndexBuffer(int32_t indexCount, int32_t verticesAddressed, bool dynamic,
                                           bool hardware) {
        return nullptr;
    }
    virtual VertexFormat* CreateVertexFormat(const std::vector<VertexElement>& elements) { return nullptr; }
    // A depth-stencil surface (kind 6) for a render target (null: the back buffer).
    virtual Texture* CreateDepthStencil(int32_t width, int32_t height, int32_t format, bool discard,
                                        Texture* renderTarget, int32_t multisample) {
        return nullptr;
    }
    // Through the registered MeshOptimizerFactory (null when none is registered).
    virtual MeshOptimizer* CreateMeshOptimizer();
    // Replaces the top of the render-target stack (null: the back buffer) and binds it.
    virtual void SetRenderTarget(Texture* target, int32_t index) {}
    virtual Texture* GetRenderTarget() { return nullptr; }
    // Replaces the top of the depth-stencil stack (null: the default depth buffer).
    virtual void SetDepthStencil(Texture* surface, int32_t level) {}
    virtual Texture* GetDepthStencil() { return nullptr; }
    // parameterSource (may be null) becomes the parent of the line shader's parameters.
    virtual void SetViewport(ShaderParams* parameterSource, const RectF& rect, float minDepth,
                             float maxDepth) {}
    // Two reserved operations; they do nothing.
    virtual void Reserved1(intptr_t) {}
    virtual void Reserved2(intptr_t) {}
    // Binds a vertex buffer at a stream index; null unbinds that stream and every later one.
    virtual void SetVertexStreams(int32_t stream, VertexBuffer* buffer) {}
    virtual void SetIndexBuffer(IndexBuffer* buffer) {}
    virtual void SetVertexFormat(VertexFormat* format) {}
    // The shader of the following draws with the pass and style (hash; 0: its current style). A
    // null shader draws with the stages and states set directly (DeviceState).
    virtual void SetShader(Shader* shader, int32_t pass, int32_t styleHash) {}
    // The shader detail level of every shader definition.
    virtual void SetDetailLevel(int32_t level);
    // The most detailed mip level used of every texture.
    virtual void SetTextureLod(int32_t level) {}
    // Nested: only the outermost pair begins and ends a scene on the device.
    virtual void BeginScene();
    virtual void Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil) = 0;
    virtual void EndScene();
    // Shows the frame, recovers a lost device, then polls the video sources.
    virtual void Present();
    // Copies the frame shown last into 32-bit pixels (0xAARRGGBB, bytes blue, green, red, alpha),
    // top row first; width and height are returned.
    virtual bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) = 0;
    // The frame about to be drawn is wanted after Present as well (a capture after the frame): a
    // device that draws frames straight into the window keeps this one in a buffer of its own.
    // Asked before the frame's first draw.
    virtual void KeepFrameCopy() {}
    // Copies a render target's pixels (as CaptureScreen) row by row.
    virtual bool ReadRenderTarget(Texture* target, std::vector<uint32_t>& pixels) { return false; }
    virtual void AddOcclusionQuery(OcclusionQuery* query) {}
    virtual void RemoveOcclusionQuery(OcclusionQuery* query) {}
    virtual void BeginQuery(OcclusionQuery* query) {}
    virtual void EndQuery(OcclusionQuery* query) {}
    // Delivers the results that have arrived (flush: make the device finish its work first).
    virtual void PollQueries(bool flush) {}
    // Draws from caller memory with the line shader and one colour.
    virtual void DrawIndexedUser(const uint16_t* indices, ElementRange indexRange, const Vector3* positions,
                                 ElementRange vertexRange, const ColorF& colour, int32_t kind) {}
    virtual void DrawUser(const Vector3* positions, ElementRange range, const ColorF& colour, int32_t kind) {}
    // Draws from the bound buffers with the current shader.
    virtual void DrawIndexed(ElementRange indexRange, ElementRange vertexRange, int32_t kind) {}
    virtual void Draw(ElementRange range, int32_t kind) {}
    void DrawPoint(const Vector3& p, const ColorF& colour);
    void DrawLine(const Vector3& a, const Vector3& b, const ColorF& colour);
    void DrawTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const ColorF& colour);
    // Dumps every loaded texture to "TexDump\<n>_<name>.BMP" and logs the resource counts.
    virtual void DumpStats() = 0;
    // Tells the listeners and stores the back-buffer size.
    virtual void Resize(int32_t width, int32_t height);
    virtual void ShowCursor(bool show) {}
    virtual void SetCursorPosition(int32_t x, int32_t y) {}
    // Level 0 of the texture becomes the cursor's picture.
    virtual void SetCursorTexture(Texture* texture) {}

    // ---- more of the interface ------------------------------------------------------------------

    // The state interface the materials use; null for a device that has none.
    virtual DeviceState* GetState() { return nullptr; }

    // Stacks: Push appends (target, index) and binds it; Pop removes the top and binds the new
    // top, which it returns. The stacks never lose their first entry.
    void PushRenderTarget(Texture* target, int32_t index = 0);
    Texture* PopRenderTarget();
    void PushDepthStencil(Texture* surface, int32_t level = 0);
    Texture* PopDepthStencil();
    size_t RenderTargetDepth() const { return renderTargets_.size(); }
    size_t DepthStencilDepth() const { return depthStencils_.size(); }

    // The cached texture load by file name (defined with the texture cache).
    Texture* LoadResource(WStringView fileName);
    // Removes a handle from the cache (texture handles call it when destroyed).
    void RemoveFromCache(Texture* texture);
    std::map<int32_t, CacheEntry>& TextureCache() { return textureCache_; }

    // New buffers for data refilled every frame (dynamic).
    StreamVertexBuffer NewStreamVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool hardware);
    StreamIndexBuffer NewStreamIndexBuffer(int32_t indexCount, int32_t verticesAddressed, bool hardware);

    // The shaders made by CreateShader that found their definition (a shader's destructor calls
    // UnlistShader).
    const std::vector<Shader*>& GetShaders() const { return shaders_; }
    void UnlistShader(Shader* shader);
    const std::vector<DeviceListener*>& GetListeners() const { return listeners_; }

    uint32_t GetFlags() const { return flags_; }
    void SetWireframe(bool on) { flags_ = on ? (flags_ | kWireframe) : (flags_ & ~kWireframe); }
    bool GetWireframe() const { return (flags_ & kWireframe) != 0; }
    int32_t GetCounter(Counter c) const { return counters_[c]; }
    void AddToCounter(Counter c, int32_t n) { counters_[c] += n; }
    // Sets the back-buffer size fields alone, for drawing into a target of another size with code
    // that scales to the back buffer (the menu editor's preview); the caller puts them back.
    void SetBackBufferSizeFields(int32_t width, int32_t height) {
        backBufferWidth_ = width;
        backBufferHeight_ = height;
    }
    int32_t GetBackBufferWidth() const { return backBufferWidth_; }
    int32_t GetBackBufferHeight() const { return backBufferHeight_; }
    const RectF& GetViewportRect() const { return viewportRect_; }
    int32_t GetViewportWidth() const { return viewportWidth_; }
    int32_t GetViewportHeight() const { return viewportHeight_; }
    int32_t GetPixelShaderLevel() const { return pixelShaderLevel_; }
    int32_t GetVertexShaderLevel() const { return vertexShaderLevel_; }
    const WString& GetAdapterDriver() const { return adapterDriver_; }
    const WString& GetAdapterDescription() const { return adapterDescription_; }
    int32_t GetVendorId() const { return vendorId_; }
    int32_t GetDeviceId() const { return deviceId_; }
    const std::vector<DisplayMode>& GetDisplayModes() const { return displayModes_; }

    // Set by a renderer before it draws an object (only used to size video textures on screen).
    void SetObjectBounds(const Vector3& centre, const Vector3& halfExtents) {
        objectCentre_ = centre;
        objectHalfExtents_ = halfExtents;
    }
    // Set by a renderer that knows it: the box (in the world, seen by the current camera) holds
    // everything the next draw call draws. The GL device fills a deferred clear only inside it. A
    // draw call consumes it: the calls after it draw something else unless it is set again.
    void SetDrawBounds(const Vector3& centre, const Vector3& halfExtents) {
        drawCentre_ = centre;
        drawHalfExtents_ = halfExtents;
        drawBoundsFresh_ = true;
    }
    void SetCamera(zrCamera* camera) { camera_ = camera; }
    zrCamera* GetCamera() const { return camera_; }

    // Open BeginScene calls of all devices.
    static int32_t GetSceneDepth();
    // Whether the device still exists (objects that may outlive it ask before they call it).
    static bool IsAlive(const VideoDevice* device);
    // Whether the device with that number still exists.
    static bool IsAlive(const VideoDevice* device, uint64_t serial);

private:
    static uint64_t NextSerial();
    const uint64_t serial_ = NextSerial();

protected:
    // The device's own begin and end of a scene (the outermost pair).
    virtual void DeviceBeginScene() {}
    virtual void DeviceEndScene() {}
    void NotifyDeviceLost();
    void NotifyDeviceReset();
    void ClearCounters();
    void ListShader(Shader* shader) { shaders_.push_back(shader); }

    uint32_t flags_ = 0;
    int32_t counters_[kCounterCount] = {};
    int32_t backBufferWidth_ = 0;
    int32_t backBufferHeight_ = 0;
    RectF viewportRect_;
    int32_t viewportWidth_ = 0;
    int32_t viewportHeight_ = 0;
    int32_t pixelShaderLevel_ = 0;
    int32_t vertexShaderLevel_ = 0;
    int32_t vendorId_ = 0;
    int32_t deviceId_ = 0;
    WString adapterDriver_;
    WString adapterDescription_;
    std::vector<DisplayMode> displayModes_;
    struct StackEntry {
        Texture* texture;
        int32_t index;
    };
    std::vector<StackEntry> renderTargets_;
    std::vector<StackEntry> depthStencils_;
    std::map<int32_t, CacheEntry> textureCache_;
    std::vector<DeviceListener*> listeners_;
    std::vector<Shader*> shaders_;
    Vector3 objectCentre_;
    Vector3 objectHalfExtents_;
    Vector3 drawCentre_;
    Vector3 drawHalfExtents_;
    bool drawBoundsFresh_ = false;
    zrCamera* camera_ = nullptr;

    friend class OcclusionQuery;
    // OcclusionQuery hands these to the device.
    static void SetQueryDevice(OcclusionQuery* q, VideoDevice* d) { q->device_ = d; }
    static void SetQueryHandle(OcclusionQuery* q, uint32_t handle) { q->deviceQuery_ = handle; }
    static void SetQueryPending(OcclusionQuery* q, bool pending) { q->pending_ = pending; }
};

// ---- hooks of the higher libraries ---------------------------------------------------------------

// Makes the shader object of CreateShader (registered by the materials library at start-up).
using ShaderObjectFactory = std::function<Shader*(VideoDevice& device, WStringView fileName)>;
void SetShaderObjectFactory(ShaderObjectFactory factory);
// Makes the mesh optimiser of CreateMeshOptimizer.
using MeshOptimizerFactory = std::function<MeshOptimizer*(VideoDevice& device)>;
void SetMeshOptimizerFactory(MeshOptimizerFactory factory);
// Run on every device CreateVideoDevice makes, before it is returned (texture loaders register
// themselves this way). Register at start-up.
void AddVideoDeviceSetup(std::function<void(VideoDevice&)> setup);
void RunVideoDeviceSetups(VideoDevice& device);

// ---- template members ----------------------------------------------------------------------------

template <class Buffer>
int32_t StreamBuffer<Buffer>::Capacity() const {
    if (!buffer) return 0;
    if constexpr (std::is_same_v<Buffer, VertexBuffer>)
        return buffer->GetVertexCount();
    else
        return buffer->GetIndexCount();
}

template <class Buffer>
void* StreamBuffer<Buffer>::Lock(int32_t count) {
    const int32_t capacity = Capacity();
    if (count <= 0 || count > capacity) return nullptr;
    if (nextFree < 0 || nextFree + count >= capacity) {
        nextFree = 0;
        return buffer->Lock(ElementRange{0, count}, kLockDiscard);
    }
    return buffer->Lock(ElementRange{nextFree, count}, kLockNoOverwrite);
}

}  // namespace zr
