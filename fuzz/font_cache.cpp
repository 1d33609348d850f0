// Glyph cache files ("Fonts\Cache\<key>.ZRF").
#include <cstring>

#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "gui/fonts/glyph_cache_file.h"

namespace {

// Appends the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        s.push_back(static_cast<char>(v >> (8 * k)));
}

void PutFloat(std::string& s, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(s, u);
}

void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    // One 8 x 8 batch (two DXT3 blocks a row, two rows) with two glyphs.
    std::string s = "ZR2";
    for (uint32_t v : {0u, 8u, 1u, 8u, 8u, 32u})
        Put32(s, v);
    // 64 bytes are the batch's two rows of 32. The cast keeps the low byte, so i = 37 gives 259
    // and stores 3.
    for (int i = 0; i < 64; ++i)
        s.push_back(static_cast<char>(i * 7));
    Put32(s, 2);
    for (int g = 0; g < 2; ++g) {
        s.push_back(static_cast<char>('A' + g));
        s.push_back(0);
        // The glyphs sit side by side across the batch: g = 0 writes 0, 0, 4, 8, 5 and g = 1
        // writes 4, 0, 8, 8, 5.
        for (float f : {g * 4.0f, 0.0f, g * 4.0f + 4.0f, 8.0f, 5.0f})
            PutFloat(s, f);
    }
    write("Seed.ZRF", zr::fuzz::ToBytes(s));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::MemoryStream s(u"Fonts\\Cache\\Fuzz.ZRF", std::vector<uint8_t>(data, data + size));
    zr::GlyphCacheData cache;
    zr::ReadGlyphCacheFile(s, &cache);
    return 0;
}
