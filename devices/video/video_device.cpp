#include "devices/video/video_device.h"

namespace zr {

uint32_t PackColor(const ColorF& c) {
    auto channel = [](float v) {
        float x = v * 255.0f;
        if (!(x > 0.0f)) return 0u;
        if (x >= 255.0f) return 255u;
        return static_cast<uint32_t>(x);
    };
    return (channel(c.a) << 24) | (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

}  // namespace zr
