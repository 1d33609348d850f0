// The configured video mode ("VideoMode", as width x height @ bits).
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr {

class zrEngine;

// Reads "W x H @ B": the width up to the first 'x', the height up to the first '@', the bits after
// it; each read as a number from its position. Always true.
bool ParseVideoMode(WStringView text, int32_t* width, int32_t* height, int32_t* bits);

// Resets the video device to the configured mode (default "800x600@32") for the engine's window
// and restarts the frame timer. Nothing happens without a video device.
void ApplyVideoMode(zrEngine& engine);

}  // namespace zr
