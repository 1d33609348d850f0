/*
 * Splits the stored video mode text into numbers and resets the video device with them.
 */
#include "devices/frame/video_mode.h"

#include <vector>

#include "core/base/option_table.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "devices/video/video_device.h"

namespace zr {

bool ParseVideoMode(WStringView text, int32_t* width, int32_t* height, int32_t* bits) {
    // In "800x600@32" the marks sit at 3 and 7, so the numbers are read from 0, 4 and 8. A missing
    // mark gives 0 for its number, and null outputs are skipped.
    size_t x = text.find(u'x');
    size_t at = text.find(u'@');
    if (width) *width = ParseIntAt(text, 0);
    if (height) *height = x == WStringView::npos ? 0 : ParseIntAt(text, static_cast<int>(x + 1));
    if (bits) *bits = at == WStringView::npos ? 0 : ParseIntAt(text, static_cast<int>(at + 1));
    return true;
}

void ApplyVideoMode(zrEngine& engine) {
    VideoDevice* video = engine.GetVideoDevice();
    if (!video) return;
    WString mode = StoredOptionText(OptionId::kVideoMode);
    int32_t w = 0, h = 0, bits = 0;
    ParseVideoMode(mode, &w, &h, &bits);
    std::vector<Texture*> targets;
    video->Reset(engine.GetWindow(), w, h, 1, &targets);
    engine.RestartFrameTimer();
}

}  // namespace zr
