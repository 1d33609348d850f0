// The key of a glyph batch and the name of its cache file.
#include <gtest/gtest.h>

#include "core/objects/identifiers.h"
#include "devices/video/font_cache_key.h"

namespace zr::test {
namespace {

// Checks how a font look and a list of characters become a 32-bit key, and how that key names a
// cache file. Fixed keys pin the results, single-field changes show what the key depends on, and a
// chain of HashBuffer calls rebuilt by hand pins the byte layout. The tests start from this look,
// so changing it or FontLook's defaults shifts the expected keys.
FontLook Arial16() {
    FontLook look;
    look.face = u"Arial";
    look.size = 16;
    return look;
}

uint32_t Key(const FontLook& look, std::u16string chars) {
    return FontCacheKey(look, chars.data(), chars.size());
}

TEST(FontCacheKeyTest, KnownKeysAndTheirFileNames) {
    struct Case {
        bool bold;
        uint32_t key;
        const char16_t* file;
    };
    // The file name prints the key as a signed 32-bit number: 0xF784B203 is 4152668675, and less
    // 2^32 that gives -142298621.
    const Case cases[] = {
        {false, 0x37D7EA5Eu, u"Fonts\\Cache\\936897118.ZRF"},
        {true, 0xF784B203u, u"Fonts\\Cache\\-142298621.ZRF"},  // above 0x7FFFFFFF: a minus sign
    };
    for (const Case& c : cases) {
        FontLook look = Arial16();
        look.bold = c.bold;
        const uint32_t key = Key(look, u"abc");
        EXPECT_EQ(key, c.key) << std::hex << key;
        EXPECT_EQ(FontCacheFileName(key), c.file);
    }
}

TEST(FontCacheKeyTest, EveryValueThatShapesThePixelsChangesTheKey) {
    const FontLook base = Arial16();
    const uint32_t k = Key(base, u"abc");
    EXPECT_NE(Key(base, u"bac"), k) << "the order of the list counts";
    EXPECT_NE(Key(base, u"ab"), k);
    std::vector<std::pair<const char*, FontLook>> variants;
    auto add = [&](const char* what, auto change) {
        FontLook look = base;
        change(look);
        variants.emplace_back(what, look);
    };
    // Only the case differs from "Arial", so the face is hashed as spelled, without folding.
    add("face", [](FontLook& l) { l.face = u"arial"; });
    add("size", [](FontLook& l) { l.size = 17; });
    add("blur", [](FontLook& l) { l.blur = 0.5f; });
    add("outline", [](FontLook& l) { l.outline = 1.0f; });
    add("glyph red", [](FontLook& l) { l.colour1.r = 0.5f; });
    add("glyph green", [](FontLook& l) { l.colour1.g = 0.5f; });
    add("glyph blue", [](FontLook& l) { l.colour1.b = 0.5f; });
    add("glyph alpha", [](FontLook& l) { l.colour1.a = 0.5f; });
    add("outline red", [](FontLook& l) { l.colour2.r = 0.5f; });
    add("outline green", [](FontLook& l) { l.colour2.g = 0.5f; });
    add("outline blue", [](FontLook& l) { l.colour2.b = 0.5f; });
    add("outline alpha", [](FontLook& l) { l.colour2.a = 0.5f; });
    for (const auto& v : variants)
        EXPECT_NE(Key(v.second, u"abc"), k) << v.first;
}

TEST(FontCacheKeyTest, AnEmptyFaceAddsNothingToTheChain) {
    FontLook empty = Arial16();
    empty.face.clear();
    // The same chain without the face step: characters, then straight on to the size.
    const char16_t chars[] = {u'a', u'b', u'c'};
    // Each step is seeded with the result before it, so order matters. The characters go in as
    // UTF-16, low byte first; the explicit 6 takes in the embedded zeros and leaves out the
    // literal's terminator.
    uint32_t k = HashBuffer(0, "a\0b\0c\0", 6);
    const uint8_t size[4] = {16, 0, 0, 0};
    k = HashBuffer(k, size, 4);
    const uint8_t bold = 0;
    k = HashBuffer(k, &bold, 1);
    const uint8_t zero[4] = {0, 0, 0, 0};
    k = HashBuffer(k, zero, 4);
    k = HashBuffer(k, zero, 4);
    // 00 00 80 3F is 1.0f with the low byte first, so this is opaque white; the black below has
    // only its alpha at 1.
    const uint8_t white[16] = {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};
    k = HashBuffer(k, white, 16);
    const uint8_t black[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
    k = HashBuffer(k, black, 16);
    EXPECT_EQ(FontCacheKey(empty, chars, 3), k);
}

}  // namespace
}  // namespace zr::test
