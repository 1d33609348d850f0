// Pictures (PNG, TGA, BMP, JPG, and the other kinds the decoder knows) as textures.
#include "devices/video/texture.h"
#include "devices/video/texture_loaders.h"
#include "fuzz/fuzz_support.h"
#include "platform/image/image.h"

namespace {

// Fills a 12 by 8 picture, four bytes a pixel, and encodes it once per kind. The gradients fit a
// byte: at most 11 * 20 = 220, 7 * 30 = 210 and 128 + 110 = 238.
void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    // A small checkerboard with a gradient, in every kind the engine writes.
    const int w = 12, h = 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>((y * w + x) * 4)];
            // Squares are two pixels wide: (0,0) is on, (2,0) is off and (2,2) is on again.
            const bool on = ((x / 2) + (y / 2)) % 2 == 0;
            p[0] = on ? 255 : static_cast<uint8_t>(x * 20);
            p[1] = static_cast<uint8_t>(y * 30);
            p[2] = on ? 0 : 200;
            p[3] = static_cast<uint8_t>(128 + x * 10);
        }
    zr::platform::PixelView view;
    view.pixels = pixels.data();
    view.width = w;
    view.height = h;
    const struct {
        zr::platform::ImageFileType type;
        const char* name;
    } kinds[] = {{zr::platform::ImageFileType::Png, "Seed.PNG"},
                 {zr::platform::ImageFileType::Tga, "Seed.TGA"},
                 {zr::platform::ImageFileType::Bmp, "Seed.BMP"},
                 {zr::platform::ImageFileType::Jpg, "Seed.JPG"}};
    for (const auto& k : kinds) {
        std::vector<uint8_t> bytes;
        // A kind that fails to encode simply gets no seed.
        if (zr::platform::EncodeImage(view, k.type, &bytes)) write(k.name, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    zr::fuzz::HeadlessVideoDevice();
    return 0;
}

// The bytes go two ways: straight into the decoder, then as a mounted file through the texture
// loader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::platform::Image image;
    zr::platform::DecodeImage(data, size, &image);
    zr::VideoDevice* device = zr::fuzz::HeadlessVideoDevice();
    if (!device) return 0;
    // The name is always Fuzz.PNG, whatever kind the bytes are, and must match the one given to
    // Create.
    zr::fuzz::MountMemoryFiles().Add(u"Fuzz.PNG", std::string(reinterpret_cast<const char*>(data), size));
    zr::ImageTextureLoader loader;
    // The caller owns the texture; deleting null is harmless if none was made.
    delete loader.Create(u"Fuzz.PNG", *device);
    return 0;
}
