// Font definitions ("Fonts\Fonts.zrFont"), read into the font table (fonts made without a device:
// they measure but draw nothing). A font of the largest size renders its glyphs for a few seconds
// (tens of seconds under the sanitizers) the first time: the run's time-out allows for that.
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "gui/fonts/font_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::ReadFontDefinitions(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
    zr::GetFont(u"Default");
    zr::ReleaseFonts();
    return 0;
}
