// The program-wide video-settings generation: 1 at start; the video options raise it whenever the
// reflection settings may have changed, and the oceans choose their technique again when it moved.
#pragma once

#include <atomic>
#include <cstdint>

namespace zr {

std::atomic<int32_t>& VideoSettingsGeneration();

}  // namespace zr
