/*
 * Describes each device pixel format to GL and converts pictures between those formats and float
 * RGBA. One static table gives the GL enums, sizes, swizzle and depth or block traits of a format,
 * and the acceptance test and size arithmetic read from it. Decoding goes from stored bytes
 * through a block or pixel reader into a FloatImage, encoding takes the reverse path, and
 * ScaleImage works on the float form between the two. The readers and writers of one format must
 * agree on byte order and on the value of absent channels. Apart from the table and the shared
 * zero block of ZeroBytes, no state is kept.
 */
#include "devices/video/gl/gl_formats.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/video/texture.h"

namespace zr::gl {

namespace {

// These are enum values of the EXT_texture_compression_s3tc extension, which a context may lack;
// IsFormatAccepted takes its s3tc flag for that reason.
constexpr GLenum kDxt1 = 0x83F1;  // RGBA with one bit of alpha
constexpr GLenum kDxt3 = 0x83F2;
constexpr GLenum kDxt5 = 0x83F3;

// Fills the fields of an uncompressed format; block size, depth, stencil and swizzle keep the
// defaults of GlFormatInfo unless a wrapper below sets them.
GlFormatInfo Make(DevFormat f, GLenum internal, GLenum format, GLenum type, int32_t bpp, bool renderable) {
    GlFormatInfo i;
    i.format = f;
    i.internalFormat = internal;
    i.pixelFormat = format;
    i.pixelType = type;
    i.bytesPerPixel = bpp;
    i.colorRenderable = renderable;
    return i;
}

// Takes the entry by value and returns it changed, so it can wrap a Make call inside the table.
// Each argument names what the shader sees in r, g, b, a: for A8, stored in GL_R8, the red channel
// is delivered as alpha and the colours read zero.
GlFormatInfo WithSwizzle(GlFormatInfo i, GLint r, GLint g, GLint b, GLint a) {
    i.swizzle[0] = r;
    i.swizzle[1] = g;
    i.swizzle[2] = b;
    i.swizzle[3] = a;
    return i;
}

// Sets no pixel format or type, since compressed data is described by its internal format and byte
// count alone. A nonzero blockBytes is what IsFormatAccepted takes as the sign of a compressed
// format.
GlFormatInfo Block(DevFormat f, GLenum internal, int32_t bytes) {
    GlFormatInfo i;
    i.format = f;
    i.internalFormat = internal;
    i.blockBytes = bytes;
    return i;
}

// Passes false for renderable, which means colour-renderable: a depth format is therefore refused
// as a colour render target.
GlFormatInfo Depth(DevFormat f, GLenum internal, GLenum format, GLenum type, int32_t bpp, bool stencil) {
    GlFormatInfo i = Make(f, internal, format, type, bpp, false);
    i.depth = true;
    i.stencil = stencil;
    return i;
}

// Built on the first call and never changed afterwards, so pointers to its entries stay valid;
// GetGlFormatInfo hands them out. R5G6B5 and A4R4G4B4 have no entry: pixels can be converted to
// and from them, but IsFormatAccepted refuses them.
const std::vector<GlFormatInfo>& Table() {
    static const std::vector<GlFormatInfo> table = {
        Make(kDevA8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true),
        WithSwizzle(Make(kDevX8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true), GL_RED, GL_GREEN,
                    GL_BLUE, GL_ONE),
        Make(kDevR8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, false),
        WithSwizzle(Make(kDevA8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false), GL_ZERO, GL_ZERO, GL_ZERO,
                    GL_RED),
        WithSwizzle(Make(kDevL8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false), GL_RED, GL_RED, GL_RED, GL_ONE),
        WithSwizzle(Make(kDevL16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false), GL_RED, GL_RED, GL_RED,
                    GL_ONE),
        WithSwizzle(Make(kDevR16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true), GL_RED, GL_ONE, GL_ONE, GL_ONE),
        WithSwizzle(Make(kDevR32F, GL_R32F, GL_RED, GL_FLOAT, 4, true), GL_RED, GL_ONE, GL_ONE, GL_ONE),
        Make(kDevA16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, true),
        Make(kDevA32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true),
        Make(kDevA16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, true),
        Make(kDevA2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true),
        Depth(kDevD32, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false),
        Depth(kDevD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true),
        Depth(kDevD16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false),
        Block(kDevDXT1, kDxt1, 8),
        Block(kDevDXT3, kDxt3, 16),
        Block(kDevDXT5, kDxt5, 16),
    };
    return table;
}

// The index is the texture format code, so the order is part of the interface: moving an entry
// changes the meaning of the codes callers pass. L8, L16, R5G6B5 and A4R4G4B4 have no code.
constexpr DevFormat kCodeFormats[kTextureFormatCount] = {
    kDevA8R8G8B8, kDevX8R8G8B8,      kDevR8G8B8,        kDevA8,
    kDevDXT1,     kDevDXT3,          kDevDXT5,          kDevR16F,
    kDevR32F,     kDevA16B16G16R16F, kDevA32B32G32R32F, kDevD32,
    kDevD24S8,    kDevD16,           kDevA16B16G16R16,  kDevA2R10G10B10,
};

bool IsBlock(uint32_t f) {
    return f == kDevDXT1 || f == kDevDXT3 || f == kDevDXT5;
}

// NaN fails both comparisons and then v == v, so it comes out as 0; without that, ToBits would
// cast NaN to an integer, which is undefined.
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : (v == v ? v : 0.0f);
}

// Scales to 0..max and rounds to nearest by adding a half: 0.5 with max 255 gives 128.0 and so
// 128. The clamp keeps the result within the field, so callers can shift and combine fields
// without masking.
uint32_t ToBits(float v, uint32_t max) {
    return static_cast<uint32_t>(Clamp01(v) * static_cast<float>(max) + 0.5f);
}

// Assembles little-endian values byte by byte, so p needs no alignment and the host's byte order
// does not matter.
uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Write16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The copy avoids an unaligned or wrongly typed access; unlike Read32, it takes the bytes in the
// host's order.
float ReadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void WriteFloat(uint8_t* p, float f) {
    std::memcpy(p, &f, 4);
}

// ---- 4 x 4 blocks --------------------------------------------------------------------------------

Rgba From565(uint16_t c) {
    return Rgba{static_cast<float>((c >> 11) & 31) / 31.0f, static_cast<float>((c >> 5) & 63) / 63.0f,
                static_cast<float>(c & 31) / 31.0f, 1.0f};
}

uint16_t To565(const Rgba& c) {
    return static_cast<uint16_t>(ToBits(c.r, 31) << 11 | ToBits(c.g, 63) << 5 | ToBits(c.b, 31));
}

// Alpha is set to 1 and not mixed: palette colours are opaque, and DXT3 and DXT5 overwrite alpha
// from their own half of the block.
Rgba Mix(const Rgba& a, const Rgba& b, float t) {
    return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}

// The colour half of a block; fourColour forces the four-colour palette (DXT3, DXT5).
void DecodeColourBlock(const uint8_t* block, bool fourColour, Rgba out[16]) {
    // The order of the two packed endpoints selects the palette in DXT1: c0 > c1 gives four
    // colours, otherwise three and transparent black. They are compared as 16-bit integers, not by
    // brightness.
    const uint16_t c0 = Read16(block), c1 = Read16(block + 2);
    Rgba palette[4];
    palette[0] = From565(c0);
    palette[1] = From565(c1);
    if (fourColour || c0 > c1) {
        palette[2] = Mix(palette[0], palette[1], 1.0f / 3.0f);
        palette[3] = Mix(palette[0], palette[1], 2.0f / 3.0f);
    } else {
        palette[2] = Mix(palette[0], palette[1], 0.5f);
        palette[3] = Rgba{0, 0, 0, 0};
    }
    // Two bits per texel, the first texel of the top row in the lowest bits, then row by row;
    // texel 5 is bits 10 and 11.
    const uint32_t bits = Read32(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(bits >> (2 * i)) & 3];
}

// DXT1 is a colour half alone, 8 bytes. DXT3 and DXT5 put 8 bytes of alpha before it, hence block
// + 8, and the colour must be decoded first because it writes alpha 1 into each texel.
void DecodeBlock(uint32_t format, const uint8_t* block, Rgba out[16]) {
    if (format == kDevDXT1) {
        DecodeColourBlock(block, false, out);
        return;
    }
    DecodeColourBlock(block + 8, true, out);
    if (format == kDevDXT3) {
        // Four bits of alpha per texel, two texels to a byte, the even one in the low half: texel
        // 3 is the high half of byte 1.
        for (int i = 0; i < 16; ++i)
            out[i].a = static_cast<float>((block[i / 2] >> ((i & 1) * 4)) & 15) / 15.0f;
        return;
    }
    // Endpoint order selects the scale here too. With a0 > a1 six values lie between them: 255 and
    // 0 give 218.6 at index 2, down to 36.4 at index 7. Otherwise four lie between, and indices 6
    // and 7 are exactly 0 and 255.
    const int a0 = block[0], a1 = block[1];
    float alphas[8];
    alphas[0] = static_cast<float>(a0);
    alphas[1] = static_cast<float>(a1);
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i)
            alphas[i + 1] = static_cast<float>((7 - i) * a0 + i * a1) / 7.0f;
    } else {
        for (int i = 1; i <= 4; ++i)
            alphas[i + 1] = static_cast<float>((5 - i) * a0 + i * a1) / 5.0f;
        alphas[6] = 0.0f;
        alphas[7] = 255.0f;
    }
    // The sixteen 3-bit indices cross byte borders, so the six bytes are gathered into one 48-bit
    // number before any is taken out.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i].a = alphas[(bits >> (3 * i)) & 7] / 255.0f;
}

// Squared distance in colour only; alpha is left out because the encoders handle it separately.
float Distance2(const Rgba& a, const Rgba& b) {
    const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Takes the corners of the box around the block's colours as endpoints, then gives each texel its
// nearest palette entry. With allowTransparent (DXT1), texels of alpha below 0.5 stay out of the
// box and become transparent black, which forces the three-colour palette on the whole block.
void EncodeColourBlock(const Rgba in[16], bool allowTransparent, uint8_t* block) {
    // Starts inverted, lo at 1 and hi at 0, so that the first colour counted pulls both ends to
    // itself.
    Rgba lo{1, 1, 1, 1}, hi{0, 0, 0, 1};
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        if (allowTransparent && in[i].a < 0.5f) {
            transparent = true;
            continue;
        }
        lo.r = std::min(lo.r, in[i].r);
        lo.g = std::min(lo.g, in[i].g);
        lo.b = std::min(lo.b, in[i].b);
        hi.r = std::max(hi.r, in[i].r);
        hi.g = std::max(hi.g, in[i].g);
        hi.b = std::max(hi.b, in[i].b);
    }
    // Still inverted means no texel was counted, as when all are transparent; black then stands in
    // for both endpoints.
    if (lo.r > hi.r) lo = hi = Rgba{0, 0, 0, 1};
    uint16_t c0 = To565(hi), c1 = To565(lo);
    // Three-colour mode needs c0 <= c1, so equal endpoints may stay as they are here, while the
    // opaque case below has to separate them.
    if (transparent) {
        if (c0 > c1) std::swap(c0, c1);  // three colours and transparent black
    } else if (c0 < c1) {
        std::swap(c0, c1);
    } else if (c0 == c1) {
        // One colour: the four-colour palette needs c0 > c1.
        if (c0 > 0) {
            // The texels still match c0 exactly: a white block stores 0xFFFF and 0xFFFE, and index
            // 0 has distance 0. Black cannot go lower, so c0 becomes 1 and the texels take index
            // 1.
            c1 = static_cast<uint16_t>(c0 - 1);
        } else {
            c0 = 1;
        }
    }
    Write16(block, c0);
    Write16(block + 2, c1);
    // The palette is rebuilt from the packed endpoints, as DecodeColourBlock will see them, so the
    // nearest entry is judged on the rounded colours.
    Rgba palette[4];
    palette[0] = From565(c0);
    palette[1] = From565(c1);
    const bool four = c0 > c1;
    if (four) {
        palette[2] = Mix(palette[0], palette[1], 1.0f / 3.0f);
        palette[3] = Mix(palette[0], palette[1], 2.0f / 3.0f);
    } else {
        palette[2] = Mix(palette[0], palette[1], 0.5f);
    }
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (!four && allowTransparent && in[i].a < 0.5f) {
            best = 3;
        } else {
            float bestD = 1e30f;
            // In three-colour mode entry 3 is transparent black and is not filled in above, so an
            // opaque texel must not consider it. On a tie the lowest index wins.
            const int n = four ? 4 : 3;
            for (int k = 0; k < n; ++k) {
                const float d = Distance2(in[i], palette[k]);
                if (d < bestD) {
                    bestD = d;
                    best = static_cast<uint32_t>(k);
                }
            }
        }
        bits |= best << (2 * i);
    }
    Write32(block + 4, bits);
}

// The mirror of DecodeBlock; writes 8 bytes for DXT1 and 16 for DXT3 and DXT5, alpha half first.
void EncodeBlock(uint32_t format, const Rgba in[16], uint8_t* block) {
    if (format == kDevDXT1) {
        EncodeColourBlock(in, true, block);
        return;
    }
    EncodeColourBlock(in, false, block + 8);
    if (format == kDevDXT3) {
        for (int i = 0; i < 8; ++i)
            block[i] = static_cast<uint8_t>(ToBits(in[2 * i].a, 15) | ToBits(in[2 * i + 1].a, 15) << 4);
        return;
    }
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 16; ++i) {
        lo = std::min(lo, Clamp01(in[i].a));
        hi = std::max(hi, Clamp01(in[i].a));
    }
    // The larger alpha goes first, which selects the scale of six values between the endpoints.
    const uint32_t a0 = ToBits(hi, 255), a1 = ToBits(lo, 255);
    block[0] = static_cast<uint8_t>(a0);
    block[1] = static_cast<uint8_t>(a1);
    uint64_t bits = 0;
    // When both endpoints round to the same byte the index bits stay 0, so each texel reads a0.
    // Otherwise the nearest of eight is taken: between 255 and 0, alpha 0.6 is 153, nearest to
    // 145.7, index 4.
    if (a0 > a1) {
        float alphas[8];
        alphas[0] = static_cast<float>(a0);
        alphas[1] = static_cast<float>(a1);
        for (int i = 1; i <= 6; ++i)
            alphas[i + 1] =
                static_cast<float>((7 - i) * static_cast<int>(a0) + i * static_cast<int>(a1)) / 7.0f;
        for (int i = 0; i < 16; ++i) {
            const float a = Clamp01(in[i].a) * 255.0f;
            uint64_t best = 0;
            float bestD = 1e30f;
            for (int k = 0; k < 8; ++k)
                if (std::fabs(alphas[k] - a) < bestD) {
                    bestD = std::fabs(alphas[k] - a);
                    best = static_cast<uint64_t>(k);
                }
            bits |= best << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// ---- one pixel -----------------------------------------------------------------------------------

bool ReadPixel(uint32_t format, const uint8_t* p, Rgba* c) {
    switch (format) {
        case kDevA8R8G8B8:
            *c = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
            return true;
        case kDevX8R8G8B8:
            *c = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
            return true;
        case kDevR8G8B8:
            *c = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
            return true;
        case kDevA8:
            *c = {0.0f, 0.0f, 0.0f, p[0] / 255.0f};
            return true;
        case kDevL8:
            *c = {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, 1.0f};
            return true;
        case kDevL16: {
            const float l = Read16(p) / 65535.0f;
            *c = {l, l, l, 1.0f};
            return true;
        }
        case kDevR5G6B5:
            *c = From565(Read16(p));
            return true;
        case kDevA4R4G4B4: {
            const uint16_t v = Read16(p);
            *c = {((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f,
                  ((v >> 12) & 15) / 15.0f};
            return true;
        }
        case kDevR16F:
            *c = {HalfToFloat(Read16(p)), 1.0f, 1.0f, 1.0f};
            return true;
        case kDevR32F:
            *c = {ReadFloat(p), 1.0f, 1.0f, 1.0f};
            return true;
        case kDevA16B16G16R16F:
            *c = {HalfToFloat(Read16(p)), HalfToFloat(Read16(p + 2)), HalfToFloat(Read16(p + 4)),
                  HalfToFloat(Read16(p + 6))};
            return true;
        case kDevA32B32G32R32F:
            *c = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12)};
            return true;
        case kDevA16B16G16R16:
            *c = {Read16(p) / 65535.0f, Read16(p + 2) / 65535.0f, Read16(p + 4) / 65535.0f,
                  Read16(p + 6) / 65535.0f};
            return true;
        case kDevA2R10G10B10: {
            const uint32_t v = Read32(p);
            *c = {((v >> 20) & 1023) / 1023.0f, ((v >> 10) & 1023) / 1023.0f, (v & 1023) / 1023.0f,
                  (v >> 30) / 3.0f};
            return true;
        }
        default:
            return false;
    }
}

// The inverse of ReadPixel for the same formats; channels the format lacks are dropped. Integer
// formats clamp to 0..1 through ToBits, while float formats keep values outside that range.
bool WritePixel(uint32_t format, const Rgba& c, uint8_t* p) {
    switch (format) {
        case kDevA8R8G8B8:
        case kDevX8R8G8B8:
            p[0] = static_cast<uint8_t>(ToBits(c.b, 255));
            p[1] = static_cast<uint8_t>(ToBits(c.g, 255));
            p[2] = static_cast<uint8_t>(ToBits(c.r, 255));
            // The unused byte is written as 255, so the pixel is opaque even when read as
            // A8R8G8B8.
            p[3] = static_cast<uint8_t>(format == kDevX8R8G8B8 ? 255 : ToBits(c.a, 255));
            return true;
        case kDevR8G8B8:
            p[0] = static_cast<uint8_t>(ToBits(c.b, 255));
            p[1] = static_cast<uint8_t>(ToBits(c.g, 255));
            p[2] = static_cast<uint8_t>(ToBits(c.r, 255));
            return true;
        case kDevA8:
            p[0] = static_cast<uint8_t>(ToBits(c.a, 255));
            return true;
        case kDevL8:
            // Grey is a weighted sum, not the red channel: pure red gives 0.299 * 255 + 0.5, cut
            // to 76.
            p[0] = static_cast<uint8_t>(ToBits(0.299f * c.r + 0.587f * c.g + 0.114f * c.b, 255));
            return true;
        case kDevL16:
            Write16(p, ToBits(0.299f * c.r + 0.587f * c.g + 0.114f * c.b, 65535));
            return true;
        case kDevR5G6B5:
            Write16(p, To565(c));
            return true;
        case kDevA4R4G4B4:
            Write16(p, ToBits(c.a, 15) << 12 | ToBits(c.r, 15) << 8 | ToBits(c.g, 15) << 4 | ToBits(c.b, 15));
            return true;
        case kDevR16F:
            Write16(p, FloatToHalf(c.r));
            return true;
        case kDevR32F:
            WriteFloat(p, c.r);
            return true;
        case kDevA16B16G16R16F:
            Write16(p, FloatToHalf(c.r));
            Write16(p + 2, FloatToHalf(c.g));
            Write16(p + 4, FloatToHalf(c.b));
            Write16(p + 6, FloatToHalf(c.a));
            return true;
        case kDevA32B32G32R32F:
            WriteFloat(p, c.r);
            WriteFloat(p + 4, c.g);
            WriteFloat(p + 8, c.b);
            WriteFloat(p + 12, c.a);
            return true;
        case kDevA16B16G16R16:
            Write16(p, ToBits(c.r, 65535));
            Write16(p + 2, ToBits(c.g, 65535));
            Write16(p + 4, ToBits(c.b, 65535));
            Write16(p + 6, ToBits(c.a, 65535));
            return true;
        case kDevA2R10G10B10:
            Write32(p, ToBits(c.a, 3) << 30 | ToBits(c.r, 1023) << 20 | ToBits(c.g, 1023) << 10 |
                           ToBits(c.b, 1023));
            return true;
        default:
            return false;
    }
}

// The two 16-bit formats missing from the table are answered first; other formats without an entry
// give 0, which the converters take as a refusal.
int32_t PixelBytes(uint32_t format) {
    switch (format) {
        case kDevR5G6B5:
        case kDevA4R4G4B4:
            return 2;
        default:
            break;
    }
    const GlFormatInfo* i = GetGlFormatInfo(format);
    return i ? i->bytesPerPixel : 0;
}

}  // namespace

DevFormat FormatFromCode(int32_t code) {
    if (code < 0 || code >= kTextureFormatCount) return kDevUnknown;
    return kCodeFormats[code];
}

// Returns kFormatNone for device formats without a code, such as L8.
int32_t CodeFromFormat(uint32_t format) {
    for (int32_t i = 0; i < kTextureFormatCount; ++i)
        if (kCodeFormats[i] == format) return i;
    return kFormatNone;
}

// The result points into the static table: callers must not free it, and may keep it. It is null
// for a format without an entry.
const GlFormatInfo* GetGlFormatInfo(uint32_t format) {
    for (const GlFormatInfo& i : Table())
        if (i.format == format) return &i;
    return nullptr;
}

// Checks the format's traits against the use asked for, not the limits of the driver. Depth
// formats are accepted as plain textures too, but never as volumes. Asking for colour target and
// depth-stencil together fails for each format in the table, as no entry is both.
bool IsFormatAccepted(uint32_t format, uint32_t usage, int32_t resourceType, bool s3tc) {
    const GlFormatInfo* info = GetGlFormatInfo(format);
    if (!info) return false;
    if (info->blockBytes) {
        if (!s3tc) return false;
        // Compressed blocks are 2D pictures: no volumes, and nothing renders into them.
        if (resourceType == kResourceVolume) return false;
        if (usage & (kUsageRenderTarget | kUsageDepthStencil)) return false;
    }
    if (usage & kUsageDepthStencil) {
        if (!info->depth) return false;
        if (resourceType == kResourceVolume) return false;
    } else if (info->depth && resourceType == kResourceVolume) {
        return false;
    }
    if ((usage & kUsageRenderTarget) && !info->colorRenderable) return false;
    return true;
}

// Lists candidates in order of preference; apart from A8, whose list begins with L8, each list
// begins with the format wanted. A chain may name formats that IsFormatAccepted refuses, so each
// candidate still has to be tested. A format without a case gives an empty list.
std::vector<DevFormat> FormatChain(uint32_t wanted) {
    switch (wanted) {
        case kDevA8R8G8B8:
            return {kDevA8R8G8B8, kDevDXT3, kDevDXT5, kDevA4R4G4B4, kDevDXT1};
        case kDevX8R8G8B8:
            return {kDevX8R8G8B8, kDevR8G8B8, kDevDXT1, kDevDXT3, kDevDXT5, kDevR5G6B5};
        case kDevR8G8B8:
            return {kDevR8G8B8, kDevX8R8G8B8, kDevDXT1, kDevDXT3, kDevDXT5, kDevR5G6B5};
        case kDevA8:
            return {kDevL8, kDevA8};
        case kDevDXT1:
            return {kDevDXT1, kDevDXT3, kDevDXT5, kDevX8R8G8B8, kDevR8G8B8, kDevR5G6B5};
        case kDevDXT3:
            return {kDevDXT3, kDevDXT5, kDevA8R8G8B8, kDevA4R4G4B4};
        case kDevDXT5:
            return {kDevDXT5, kDevDXT3, kDevA8R8G8B8, kDevA4R4G4B4};
        case kDevR16F:
            return {kDevR16F, kDevR32F, kDevL16, kDevL8, kDevA8, kDevA8R8G8B8};
        case kDevR32F:
            return {kDevR32F, kDevR16F, kDevL16, kDevL8, kDevA8, kDevA8R8G8B8};
        case kDevA16B16G16R16F:
            return {kDevA16B16G16R16F, kDevA32B32G32R32F};
        case kDevA32B32G32R32F:
            return {kDevA32B32G32R32F, kDevA16B16G16R16F};
        case kDevD32:
        case kDevD24S8:
        case kDevD16:
            return DepthFormatChain(wanted);
        case kDevA16B16G16R16:
            return {kDevA16B16G16R16, kDevA8R8G8B8};
        case kDevA2R10G10B10:
            return {kDevA2R10G10B10, kDevA8R8G8B8};
        default:
            return {};
    }
}

// Also reached through FormatChain. Falling back from D24S8 to either of the others loses the
// stencil; a format that is not depth gives an empty list.
std::vector<DevFormat> DepthFormatChain(uint32_t wanted) {
    switch (wanted) {
        case kDevD32:
            return {kDevD32, kDevD24S8, kDevD16};
        case kDevD24S8:
            return {kDevD24S8, kDevD32, kDevD16};
        case kDevD16:
            return {kDevD16, kDevD24S8, kDevD32};
        default:
            return {};
    }
}

// Halves and rounds down once per level, but never below 1: size 5 gives 2 at level 1 and 1 at
// level 3. The range check comes first because shifting by a negative count or by 32 and more is
// undefined.
int32_t LevelSize(int32_t size, int32_t level) {
    if (level < 0 || level > 30) return 1;
    const int32_t s = size >> level;
    return s < 1 ? 1 : s;
}

// Counts the levels down to 1 x 1 x 1, driven by the largest side: 256 x 64 x 1 has 9. Sides of
// zero or less give 1.
int32_t FullMipCount(int32_t width, int32_t height, int32_t depth) {
    int32_t m = std::max(width, std::max(height, depth));
    int32_t n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Bytes from one row to the next with no padding; for compressed formats a row is a row of blocks.
// DXT1 of width 5 needs 2 blocks, so 16 bytes.
int32_t RowPitch(uint32_t format, int32_t width) {
    const GlFormatInfo* i = GetGlFormatInfo(format);
    if (IsBlock(format) && i) return ((width + 3) / 4) * i->blockBytes;
    return width * PixelBytes(format);
}

// Part blocks count as whole ones: DXT1 of 5 x 5 is 2 rows of 16 bytes, 32 in all.
size_t LevelBytes(uint32_t format, int32_t width, int32_t height) {
    const size_t rows = IsBlock(format) ? static_cast<size_t>((height + 3) / 4) : static_cast<size_t>(height);
    return rows * static_cast<size_t>(RowPitch(format, width));
}

// ---- conversion ----------------------------------------------------------------------------------

bool DecodePixels(uint32_t format, const uint8_t* bits, int32_t pitch, int32_t left, int32_t top,
                  int32_t width, int32_t height, FloatImage* out) {
    // The rectangle is not checked against the picture: left and top must not be negative, and
    // bits must reach its far corner. A format refused further down still leaves out resized and
    // cleared.
    if (!bits || !out || width <= 0 || height <= 0) return false;
    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Rgba{});
    if (IsBlock(format)) {
        const GlFormatInfo* info = GetGlFormatInfo(format);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The block is decoded again for each texel, so the rectangle may start anywhere
                // inside a block. Texel (5, 6) is in block (1, 1) at index 2 * 4 + 1 = 9.
                const int32_t sx = left + x, sy = top + y;
                const uint8_t* block = bits + static_cast<size_t>(sy / 4) * static_cast<size_t>(pitch) +
                                       static_cast<size_t>(sx / 4) * static_cast<size_t>(info->blockBytes);
                Rgba texels[16];
                DecodeBlock(format, block, texels);
                out->At(x, y) = texels[(sy % 4) * 4 + sx % 4];
            }
        return true;
    }
    const int32_t bpp = PixelBytes(format);
    if (bpp == 0) return false;
    // Depth formats have a byte size but no reader. One trial on zeros, as long as the largest
    // pixel (16 bytes), finds that out, so the loop below can ignore the result of ReadPixel.
    Rgba probe;
    uint8_t zero[16] = {};
    if (!ReadPixel(format, zero, &probe)) return false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(top + y) * static_cast<size_t>(pitch);
        for (int32_t x = 0; x < width; ++x)
            ReadPixel(format, row + static_cast<size_t>(left + x) * static_cast<size_t>(bpp), &out->At(x, y));
    }
    return true;
}

// Writes the whole image from the start of bits, which must hold pitch bytes for each row, or for
// each row of blocks. Bytes between the end of a row and the pitch are left untouched.
bool EncodePixels(uint32_t format, const FloatImage& image, uint8_t* bits, int32_t pitch) {
    if (!bits || image.width <= 0 || image.height <= 0) return false;
    if (IsBlock(format)) {
        const GlFormatInfo* info = GetGlFormatInfo(format);
        for (int32_t by = 0; by < (image.height + 3) / 4; ++by)
            for (int32_t bx = 0; bx < (image.width + 3) / 4; ++bx) {
                Rgba texels[16];
                for (int i = 0; i < 16; ++i) {
                    // Texels beyond the picture repeat its last row and column.
                    const int32_t x = std::min(bx * 4 + i % 4, image.width - 1);
                    const int32_t y = std::min(by * 4 + i / 4, image.height - 1);
                    texels[i] = image.At(x, y);
                }
                EncodeBlock(format, texels,
                            bits + static_cast<size_t>(by) * static_cast<size_t>(pitch) +
                                static_cast<size_t>(bx) * static_cast<size_t>(info->blockBytes));
            }
        return true;
    }
    const int32_t bpp = PixelBytes(format);
    if (bpp == 0) return false;
    uint8_t probe[16];
    // The trial goes to scratch memory, so an unsupported format is refused before the caller's
    // bytes are touched.
    if (!WritePixel(format, Rgba{}, probe)) return false;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int32_t x = 0; x < image.width; ++x)
            WritePixel(format, image.At(x, y), row + static_cast<size_t>(x) * static_cast<size_t>(bpp));
    }
    return true;
}

// Bilinear: each result texel blends the four source texels around its centre. Strong reductions
// skip texels: from 8 wide to 2, the first result uses texels 1 and 2 but not 0 or 3. An empty
// source gives default pixels.
FloatImage ScaleImage(const FloatImage& image, int32_t width, int32_t height) {
    if (image.width == width && image.height == height) return image;
    FloatImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (image.width <= 0 || image.height <= 0) return out;
    // Source texels per result texel. From 4 wide to 2 it is 2, so x = 0 samples at 0.5 * 2 - 0.5
    // = 0.5, half of texel 0 and half of texel 1.
    const float sx = static_cast<float>(image.width) / static_cast<float>(width);
    const float sy = static_cast<float>(image.height) / static_cast<float>(height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Texel centres map onto texel centres.
            const float fx = std::max(0.0f, (static_cast<float>(x) + 0.5f) * sx - 0.5f);
            const float fy = std::max(0.0f, (static_cast<float>(y) + 0.5f) * sy - 0.5f);
            const int32_t x0 = std::min(static_cast<int32_t>(fx), image.width - 1);
            const int32_t y0 = std::min(static_cast<int32_t>(fy), image.height - 1);
            // At the right and bottom edges the neighbour is the edge texel itself, so the picture
            // does not wrap and no read goes past the end.
            const int32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
            const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
            const Rgba &a = image.At(x0, y0), &b = image.At(x1, y0), &c = image.At(x0, y1),
                       &d = image.At(x1, y1);
            auto lerp2 = [&](float Rgba::*ch) {
                const float top = a.*ch + (b.*ch - a.*ch) * tx;
                const float bottom = c.*ch + (d.*ch - c.*ch) * tx;
                return top + (bottom - top) * ty;
            };
            out.At(x, y) = Rgba{lerp2(&Rgba::r), lerp2(&Rgba::g), lerp2(&Rgba::b), lerp2(&Rgba::a)};
        }
    return out;
}

// Exponent 0 holds zero and the subnormals, steps of 2^-24 without the implicit leading bit.
// Otherwise 1024 restores that bit: 0x3C00 has exponent 15, so 1024 * 2^-10 = 1. The payload of a
// NaN is not kept.
float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float v;
    if (exponent == 0)
        v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mantissa | 1024), static_cast<int>(exponent) - 25);
    return sign ? -v : v;
}

uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    // Moves the exponent from the float's bias of 127 to the half's 15; 1.0 gives 15, and so
    // 0x3C00.
    const int32_t exponent = static_cast<int32_t>((x >> 23) & 255) - 127 + 15;
    uint32_t mantissa = x & 0x7FFFFF;
    // Must come before the overflow test, which would turn NaN into infinity; 0x200 keeps the
    // mantissa nonzero.
    if (((x >> 23) & 255) == 255) return static_cast<uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    // Values of 65536 and more become infinity. Those from 65520 up to there reach it by the
    // rounding carry at the end.
    if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    if (exponent <= 0) {
        // Less than half of the smallest subnormal, 2^-24, so it becomes zero with its sign kept.
        // Exactly 2^-25 passes on and rounds up to 1.
        if (exponent < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000;
        // With the implicit bit restored, the shift lines the mantissa up with steps of 2^-24:
        // 2^-15 has exponent 0 and shift 14, giving 512.
        const uint32_t shift = static_cast<uint32_t>(14 - exponent);
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = sign | static_cast<uint32_t>(exponent) << 10 | mantissa >> 13;
    if (mantissa & 0x1000) ++half;  // round half up (may carry into the exponent, as it should)
    return static_cast<uint16_t>(half);
}

// Returns at least size zero bytes, shared by all callers and not to be written or freed. A later
// call with a larger size may unmap or move them, so use the pointer before asking again. The
// statics have no lock, so calls must not overlap. Size 0 before any mapping exists gives null.
const uint8_t* ZeroBytes(size_t size) {
    // A read-only anonymous mapping: every page reads as zero and none is ever written, so none
    // takes memory or time to clear. It grows to the largest size asked for.
    static void* block = nullptr;
    static size_t blockSize = 0;
    if (size > blockSize) {
        const size_t page = 1 << 16;
        // Rounds up to whole 64 KiB steps, so slightly larger requests reuse the mapping: 70000
        // bytes map 131072.
        const size_t want = std::max<size_t>((size + page - 1) / page * page, page);
        void* grown = mmap(nullptr, want, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED) {
            // Without a mapping, a cleared buffer of the program's own (kept like the mapping).
            static std::vector<uint8_t> fallback;
            if (fallback.size() < size) fallback.assign(size, 0);
            return fallback.data();
        }
        // The old mapping goes only after the new one exists, so a failed mmap leaves the smaller
        // block in use for later requests that fit it.
        if (block) munmap(block, blockSize);
        block = grown;
        blockSize = want;
    }
    return static_cast<const uint8_t*>(block);
}

}  // namespace zr::gl
