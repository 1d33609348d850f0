// The video device: everything the engine draws goes through it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class WindowBase;
class Texture;

// A colour as four floats from 0 to 1.
struct ColorF {
    float r = 0, g = 0, b = 0, a = 1;
};

// Packs a colour to A8R8G8B8: each channel times 255, truncated.
uint32_t PackColor(const ColorF& c);

enum ClearFlags : int32_t { kClearTarget = 1, kClearDepth = 2, kClearStencil = 4 };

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

    virtual ~VideoDevice() = default;

    // Creates the device on the first call, resets it afterwards. The list receives one render
    // target per back buffer when it is not null.
    virtual bool Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
                       std::vector<Texture*>* backBuffers) = 0;
    virtual void SetGamma(float blackLevel, float clip) = 0;
    virtual void BeginScene() = 0;
    virtual void Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil) = 0;
    virtual void EndScene() = 0;
    virtual void Present() = 0;
    // Copies the frame shown last into 32-bit pixels (bytes blue, green, red, alpha), top row first.
    virtual bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) = 0;
    // Dumps every loaded texture to a file and logs the resource counts.
    virtual void DumpStats() = 0;

    uint32_t GetFlags() const { return flags_; }
    void SetWireframe(bool on) { flags_ = on ? (flags_ | kWireframe) : (flags_ & ~kWireframe); }
    bool GetWireframe() const { return (flags_ & kWireframe) != 0; }
    int32_t GetCounter(Counter c) const { return counters_[c]; }
    int32_t GetBackBufferWidth() const { return backBufferWidth_; }
    int32_t GetBackBufferHeight() const { return backBufferHeight_; }

protected:
    uint32_t flags_ = 0;
    int32_t counters_[kCounterCount] = {};
    int32_t backBufferWidth_ = 0;
    int32_t backBufferHeight_ = 0;
};

}  // namespace zr
