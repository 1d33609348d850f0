// Font definitions ("Fonts\Fonts.zrFont"), read into the font table (fonts made without a device:
// they measure but draw nothing). As in the game, the working folder is mounted: the glyph batches a
// font renders are written to the glyph cache there ("Fonts\Cache") and read back from it by the
// inputs that ask for the same look again, so only a look not seen before renders its glyphs (a few
// seconds under the sanitizers for the largest sizes; the run's time-out allows for that).
#include <memory>
#include <string_view>

#include "core/base/file_system.h"
#include "fuzz/fuzz_support.h"
#include "gui/fonts/font_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::Files().Mount(std::make_unique<zr::DirectoryFileSystem>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::ReadFontDefinitions(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
    zr::GetFont(u"Default");
    zr::ReleaseFonts();
    return 0;
}
