/*
 * The function-local static is built on first call, thread-safely, whichever caller comes first.
 */
#include "devices/video/video_settings.h"

namespace zr {

std::atomic<int32_t>& VideoSettingsGeneration() {
    static std::atomic<int32_t> generation{1};
    return generation;
}

}  // namespace zr
