/*
 * Chains a hash over the characters and look of a glyph batch, and turns the result into a file
 * name. Each part is first written out as bytes in a fixed order, then hashed with the previous
 * result as seed. Changing the order, a width or the grouping of a step therefore changes the
 * keys, and files named by the old keys are no longer found.
 */
#include "devices/video/font_cache_key.h"

#include <cstring>
#include <vector>

#include "core/base/format.h"
#include "core/objects/identifiers.h"

namespace zr {

namespace {

// Appends the float's bit pattern by shifts, low byte first on any machine: 1.0f (0x3F800000)
// becomes 00 00 80 3F.
void PutFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

uint32_t HashBytes(uint32_t seed, const std::vector<uint8_t>& bytes) {
    return HashBuffer(seed, bytes.data(), bytes.size());
}

}  // namespace

uint32_t FontCacheKey(const FontLook& look, const char16_t* characters, size_t count) {
    std::vector<uint8_t> bytes;
    bytes.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(characters[i] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(characters[i] >> 8));
    }
    uint32_t k = HashBytes(0, bytes);

    bytes.clear();
    for (char16_t u : look.face) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    k = HashBytes(k, bytes);

    bytes.clear();
    const uint32_t size = static_cast<uint32_t>(look.size);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(size >> (8 * i)));
    k = HashBytes(k, bytes);

    const uint8_t bold = look.bold ? 1 : 0;
    k = HashBuffer(k, &bold, 1);

    bytes.clear();
    PutFloat(bytes, look.blur);
    k = HashBytes(k, bytes);
    bytes.clear();
    PutFloat(bytes, look.outline);
    k = HashBytes(k, bytes);

    for (const ColorF* c : {&look.colour1, &look.colour2}) {
        bytes.clear();
        PutFloat(bytes, c->r);
        PutFloat(bytes, c->g);
        PutFloat(bytes, c->b);
        PutFloat(bytes, c->a);
        k = HashBytes(k, bytes);
    }
    return k;
}

WString FontCacheFileName(uint32_t key) {
    // The cast makes keys from 0x80000000 up negative: 0xFFFFFFFF names "-1.ZRF".
    return FormatString("Fonts\\Cache\\%d.ZRF", static_cast<int32_t>(key));
}

}  // namespace zr
