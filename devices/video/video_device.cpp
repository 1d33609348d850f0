/*
 * Holds the device behaviour that does not depend on how drawing is done: the register of living
 * devices, listener links, nested scenes, target stacks, the texture cache and the process-wide
 * hooks. Device loss and reset reach listeners through the two notify methods, which Resize calls
 * around the size change. Pushes and pops change a stack and then bind its top entry. The device
 * list and the hooks each have their own mutex, while scene depth, listeners and stacks are used
 * without a lock.
 */
#include "devices/video/video_device.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/log.h"

namespace zr {

namespace {

// Open BeginScene calls of every device (the engine draws on the main thread only).
int32_t g_sceneDepth = 0;

std::mutex& DevicesMutex() {
    static std::mutex m;
    return m;
}

// Hold DevicesMutex while using the returned list; the function itself does not lock.
std::vector<const VideoDevice*>& LivingDevices() {
    static std::vector<const VideoDevice*> devices;
    return devices;
}

// One mutex guards all three hooks. Users copy what they need under the lock and call it after
// release, so a hook may itself register hooks without deadlocking.
struct Hooks {
    std::mutex mutex;
    ShaderObjectFactory shaderFactory;
    MeshOptimizerFactory meshOptimizerFactory;
    std::vector<std::function<void(VideoDevice&)>> setups;
};

Hooks& GetHooks() {
    static Hooks hooks;
    return hooks;
}

}  // namespace

// Channels are clamped to 0..255 and truncated, not rounded: 0.5 becomes 127.5 and is stored as
// 127. The result is laid out as 0xAARRGGBB.
uint32_t PackColor(const ColorF& c) {
    auto channel = [](float v) {
        float x = v * 255.0f;
        // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer
        // would be undefined.
        if (!(x > 0.0f)) return 0u;
        if (x >= 255.0f) return 255u;
        return static_cast<uint32_t>(x);
    };
    return (channel(c.a) << 24) | (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

ColorF UnpackColor(uint32_t argb) {
    return ColorF{static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                  static_cast<float>(argb >> 24) / 255.0f};
}

// Leftover vertices that do not complete a primitive are dropped: 7 vertices make 2 listed
// triangles, and a strip of 5 makes 3. A strip of 1 would give -1, which the last line turns into
// 0.
int32_t PrimitiveCount(int32_t kind, int32_t count) {
    int32_t n = 0;
    switch (kind) {
        case kPointList:
            n = count;
            break;
        case kLineList:
            n = count / 2;
            break;
        case kLineStrip:
            n = count - 1;
            break;
        case kTriangleList:
            n = count / 3;
            break;
        case kTriangleStrip:
        case kTriangleFan:
            n = count - 2;
            break;
        default:
            n = 0;
            break;
    }
    return n > 0 ? n : 0;
}

// ---- listeners and queries ---------------------------------------------------------------------

DeviceListener::~DeviceListener() {
    // The device's destructor clears device_, so a listener that outlives its device skips this
    // call.
    if (device_) device_->RemoveListener(this);
}

OcclusionQuery::~OcclusionQuery() {
    if (device_) device_->RemoveOcclusionQuery(this);
}

void OcclusionQuery::Begin() {
    if (device_) device_->BeginQuery(this);
}

void OcclusionQuery::End() {
    if (device_) device_->EndQuery(this);
}

// ---- the device ----------------------------------------------------------------------------------

VideoDevice::VideoDevice() {
    // Each stack starts with a bottom entry that the pops leave in place, so back() is valid even
    // after one pop too many.
    renderTargets_.push_back({nullptr, 0});
    depthStencils_.push_back({nullptr, 0});
    std::lock_guard<std::mutex> l(DevicesMutex());
    LivingDevices().push_back(this);
}

bool VideoDevice::IsAlive(const VideoDevice* device) {
    if (!device) return false;
    std::lock_guard<std::mutex> l(DevicesMutex());
    const auto& list = LivingDevices();
    // The address is compared and not dereferenced, so a pointer to a destroyed device may be
    // passed.
    return std::find(list.begin(), list.end(), device) != list.end();
}

bool VideoDevice::IsAlive(const VideoDevice* device, uint64_t serial) {
    if (!device) return false;
    std::lock_guard<std::mutex> l(DevicesMutex());
    const auto& list = LivingDevices();
    // The serial is read after the address is found and while the lock is held; the destructor
    // needs the same lock to leave the list. It tells a device apart from a later one built at the
    // same address.
    return std::find(list.begin(), list.end(), device) != list.end() && device->serial_ == serial;
}

uint64_t VideoDevice::NextSerial() {
    static std::atomic<uint64_t> last{0};
    // Numbers start at 1, so 0 is free to mean no device.
    return last.fetch_add(1) + 1;
}

VideoDevice::~VideoDevice() {
    {
        // Leaves the list first, in its own block, so the mutex is released before the listeners
        // are unlinked.
        std::lock_guard<std::mutex> l(DevicesMutex());
        auto& list = LivingDevices();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Listeners outlive the device in their owners; they must not call back into it.
    for (DeviceListener* l : listeners_)
        l->device_ = nullptr;
    listeners_.clear();
}

// A listener belongs to one device at a time. Adding it again to the same device does nothing, and
// adding it to another one moves it there.
void VideoDevice::AddListener(DeviceListener* listener) {
    if (!listener) return;
    if (listener->device_ == this && IndexOfPointer(listeners_, listener) >= 0) return;
    if (listener->device_) listener->device_->RemoveListener(listener);
    listeners_.push_back(listener);
    listener->device_ = this;
}

void VideoDevice::RemoveListener(DeviceListener* listener) {
    if (!listener) return;
    EraseFirstPointer(listeners_, listener);
    // A listener linked to another device keeps that link.
    if (listener->device_ == this) listener->device_ = nullptr;
}

void VideoDevice::NotifyDeviceLost() {
    // A listener may remove itself (or others) while it is told: go over a copy and skip the ones
    // that left meanwhile.
    std::vector<DeviceListener*> list = listeners_;
    // Membership is checked by address before the call, so a listener destroyed during the round
    // is not touched: its destructor has taken it off the list. Listeners added during the round
    // are not told until the next one.
    for (DeviceListener* l : list)
        if (IndexOfPointer(listeners_, l) >= 0) l->OnDeviceLost(*this);
}

void VideoDevice::NotifyDeviceReset() {
    std::vector<DeviceListener*> list = listeners_;
    for (DeviceListener* l : list)
        if (IndexOfPointer(listeners_, l) >= 0) l->OnDeviceReset(*this);
}

Shader* VideoDevice::CreateShader(WStringView fileName) {
    ShaderObjectFactory factory;
    {
        std::lock_guard<std::mutex> l(GetHooks().mutex);
        // Copied so that the factory runs without the lock held.
        factory = GetHooks().shaderFactory;
    }
    if (!factory) {
        LogDetail("D3D9Video: no shader factory for ^1%s^7", fileName);
        return nullptr;
    }
    Shader* shader = factory(*this, fileName);
    // Only shaders that found their definition are listed.
    if (shader && !shader->GetName().empty()) ListShader(shader);
    return shader;
}

MeshOptimizer* VideoDevice::CreateMeshOptimizer() {
    MeshOptimizerFactory factory;
    {
        std::lock_guard<std::mutex> l(GetHooks().mutex);
        factory = GetHooks().meshOptimizerFactory;
    }
    return factory ? factory(*this) : nullptr;
}

void VideoDevice::UnlistShader(Shader* shader) {
    EraseFirstPointer(shaders_, shader);
}

void VideoDevice::SetDetailLevel(int32_t level) {
    SetShaderDetailLevel(level);
}

// Scenes nest, and only the outermost pair reaches the device. For Begin, Begin, End, End the
// depth goes 1, 2, 1, 0, with the counters cleared at the first call and DeviceEndScene run at the
// last.
void VideoDevice::BeginScene() {
    if (g_sceneDepth == 0) {
        ClearCounters();
        DeviceBeginScene();
    }
    ++g_sceneDepth;
}

void VideoDevice::EndScene() {
    // An EndScene without a BeginScene changes nothing, so it cannot unbalance later frames.
    if (g_sceneDepth <= 0) return;
    --g_sceneDepth;
    if (g_sceneDepth == 0) DeviceEndScene();
}

int32_t VideoDevice::GetSceneDepth() {
    return g_sceneDepth;
}

void VideoDevice::ClearCounters() {
    for (int32_t& c : counters_)
        c = 0;
}

void VideoDevice::Present() {
    PollVideoSources(false);
}

void VideoDevice::DrawPoint(const Vector3& p, const ColorF& colour) {
    DrawUser(&p, ElementRange{0, 1}, colour, kPointList);
}

void VideoDevice::DrawLine(const Vector3& a, const Vector3& b, const ColorF& colour) {
    // The vertices live on the stack, so DrawUser must be done with them when it returns.
    const Vector3 v[2] = {a, b};
    DrawUser(v, ElementRange{0, 2}, colour, kLineList);
}

void VideoDevice::DrawTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const ColorF& colour) {
    const Vector3 v[3] = {a, b, c};
    DrawUser(v, ElementRange{0, 3}, colour, kTriangleList);
}

// The order matters: listeners hear of the loss while the old size is still set, and of the reset
// once the new size can be read.
void VideoDevice::Resize(int32_t width, int32_t height) {
    NotifyDeviceLost();
    backBufferWidth_ = width;
    backBufferHeight_ = height;
    NotifyDeviceReset();
}

// ---- stacks --------------------------------------------------------------------------------------

void VideoDevice::PushRenderTarget(Texture* target, int32_t index) {
    // Pushed before binding because SetRenderTarget writes to the top entry; the other way round
    // it would overwrite the entry to return to.
    renderTargets_.push_back({target, index});
    SetRenderTarget(target, index);
}

Texture* VideoDevice::PopRenderTarget() {
    if (renderTargets_.size() > 1) {
        renderTargets_.pop_back();
    } else {
        LogWarning("D3D9Video: PopRenderTarget without a pushed target");
    }
    // SetRenderTarget stores index 0 in the top entry: the previous target comes back at index 0.
    StackEntry top = renderTargets_.back();
    SetRenderTarget(top.texture, top.index);
    // This is the target now bound, not the one just popped.
    return top.texture;
}

void VideoDevice::PushDepthStencil(Texture* surface, int32_t level) {
    depthStencils_.push_back({surface, level});
    SetDepthStencil(surface, level);
}

Texture* VideoDevice::PopDepthStencil() {
    // As with render targets, the bottom entry stays; a pop without a push logs a warning and
    // binds that entry again.
    if (depthStencils_.size() > 1) {
        depthStencils_.pop_back();
    } else {
        LogWarning("D3D9Video: PopDepthStencil without a pushed surface");
    }
    StackEntry top = depthStencils_.back();
    SetDepthStencil(top.texture, top.index);
    return top.texture;
}

// ---- texture cache -------------------------------------------------------------------------------

void VideoDevice::RemoveFromCache(Texture* texture) {
    if (!texture) return;
    // Found by the key the texture reports now, so the key must still be the one it was cached
    // under.
    auto it = textureCache_.find(texture->GetCacheKey());
    if (it == textureCache_.end()) return;
    EraseFirstPointer(it->second.instances, texture);
    // An entry goes with its last instance, so no empty entry stays behind for that key.
    if (it->second.instances.empty()) textureCache_.erase(it);
}

// ---- stream buffers ------------------------------------------------------------------------------

StreamVertexBuffer VideoDevice::NewStreamVertexBuffer(int32_t vertexSize, int32_t vertexCount,
                                                      bool hardware) {
    StreamVertexBuffer s;
    // The stream buffer takes ownership of what CreateVertexBuffer returns.
    s.buffer.reset(CreateVertexBuffer(vertexSize, vertexCount, true, hardware));
    return s;
}

StreamIndexBuffer VideoDevice::NewStreamIndexBuffer(int32_t indexCount, int32_t verticesAddressed,
                                                    bool hardware) {
    StreamIndexBuffer s;
    s.buffer.reset(CreateIndexBuffer(indexCount, verticesAddressed, true, hardware));
    return s;
}

// ---- hooks ---------------------------------------------------------------------------------------

void SetShaderObjectFactory(ShaderObjectFactory factory) {
    std::lock_guard<std::mutex> l(GetHooks().mutex);
    // Replaces the earlier factory; a creation already running keeps the copy it took.
    GetHooks().shaderFactory = std::move(factory);
}

void SetMeshOptimizerFactory(MeshOptimizerFactory factory) {
    std::lock_guard<std::mutex> l(GetHooks().mutex);
    GetHooks().meshOptimizerFactory = std::move(factory);
}

void AddVideoDeviceSetup(std::function<void(VideoDevice&)> setup) {
    // Empty functions are refused here because calling one later would throw.
    if (!setup) return;
    std::lock_guard<std::mutex> l(GetHooks().mutex);
    GetHooks().setups.push_back(std::move(setup));
}

void RunVideoDeviceSetups(VideoDevice& device) {
    std::vector<std::function<void(VideoDevice&)>> setups;
    {
        std::lock_guard<std::mutex> l(GetHooks().mutex);
        // Setups run from a copy, in the order they were added. One that adds another setup does
        // not disturb this loop, and the new one first runs at the next call.
        setups = GetHooks().setups;
    }
    for (auto& s : setups)
        s(device);
}

}  // namespace zr
