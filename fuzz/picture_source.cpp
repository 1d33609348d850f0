// Picture texts of the data tool ("zrdata draw"): shapes read and drawn within small limits, so that
// every input finishes quickly; a wrong text gives messages, never a fault.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/image/image.h"
#include "tools/zrdata/picture_source.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        const std::string text =
              "size 48 40\nbackground 10182080\n"
              "disc 202838c0 24 20 18 fade=0a0e18ff\nring c0c8d8 24 20 16 18\n"
              "arc ff3020 24 20 12 16 60 120\nticks ffffff 24 20 12 17 -120 120 7 1.5 fade=ff0000\n"
              "line ffd000 24 20 24 4 2 cap=round\nrect 30405080 2 30 44 8 radius=3\n"
              "frame ffffff80 0 0 48 40 2 radius=6\npolygon ff3020 22 20 26 20 24 3\n";
        write("shapes.txt", std::vector<uint8_t>(text.begin(), text.end()));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::tools::PictureLimits limits;
    limits.maxSide = 64;
    limits.maxShapes = 64;
    limits.maxCoveredPixels = 64 * 64 * 8;
    zr::platform::Image image;
    std::vector<std::string> errors;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (zr::tools::DrawPictureSource(text, "fuzz.txt", limits, &image, &errors)) {
        if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
            __builtin_trap();
    } else if (errors.empty()) {
        __builtin_trap();
    }
    return 0;
}
