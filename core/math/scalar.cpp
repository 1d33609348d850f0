#include "core/math/scalar.h"

#include "core/base/random.h"

namespace zr {

float RandomRange(float min, float max) {
    const float r = static_cast<float>(Random15());
    return min + r * ((max - min) * (1.0f / 32767.0f));
}

float RandomRange(Random15Generator& generator, float min, float max) {
    const float r = static_cast<float>(generator.Next());
    return min + r * ((max - min) * (1.0f / 32767.0f));
}

int32_t TruncateToInt(float v) {
    if (!(v == v)) return 0;
    // 2147483648 is the first float above the int32 range; -2147483648 is exactly representable.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace zr
