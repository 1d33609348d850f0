/*
 * Converts pictures of 8-bit red, green, blue and alpha to and from the bytes of texture formats,
 * and works out row, level and mip chain sizes. Encoding and decoding first validate their input
 * and size their output, then go either block by block (4 x 4 pixels) or pixel by pixel. Encoder
 * and decoder build their block palettes with the same functions, so an index means the same
 * colour or alpha on both sides. Mip chains come from halving the previous level again and again.
 * Nothing is kept between calls.
 */
#include "devices/video/texture_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "devices/video/texture.h"

namespace zr {

namespace {

// Plain ints, so that sums and differences of channels neither wrap nor need casts. A pixel is
// opaque unless told otherwise.
struct Rgba8 {
    int r = 0, g = 0, b = 0, a = 255;
};

// ---- colours of the block formats ----------------------------------------------------------------

uint16_t Pack565(int r, int g, int b) {
    // Adding 127 rounds to the nearest step instead of down: 128 gives (3968 + 127) / 255 = 16,
    // where plain division would give 15.
    const int r5 = (r * 31 + 127) / 255;
    const int g6 = (g * 63 + 127) / 255;
    const int b5 = (b * 31 + 127) / 255;
    return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

// Repeats the top bits in the empty low bits so that the full range is reached: 31 becomes 248 | 7
// = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
Rgba8 Unpack565(uint16_t c) {
    const int r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    return Rgba8{(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2), 255};
}

// The four colours of a colour block. threeColour: the mode with a mean colour and a transparent
// black as the fourth.
std::array<Rgba8, 4> ColourPalette(uint16_t c0, uint16_t c1, bool threeColour) {
    std::array<Rgba8, 4> p;
    p[0] = Unpack565(c0);
    p[1] = Unpack565(c1);
    // For a channel with ends 255 and 0, three-colour mode gives the mean 127, and four-colour
    // mode gives 170 and 85. Divisions round down.
    if (threeColour) {
        p[2] = Rgba8{(p[0].r + p[1].r) / 2, (p[0].g + p[1].g) / 2, (p[0].b + p[1].b) / 2, 255};
        p[3] = Rgba8{0, 0, 0, 0};
    } else {
        p[2] = Rgba8{(2 * p[0].r + p[1].r) / 3, (2 * p[0].g + p[1].g) / 3, (2 * p[0].b + p[1].b) / 3, 255};
        p[3] = Rgba8{(p[0].r + 2 * p[1].r) / 3, (p[0].g + 2 * p[1].g) / 3, (p[0].b + 2 * p[1].b) / 3, 255};
    }
    return p;
}

// Squared distance, since callers only compare results. Alpha plays no part. The largest value, 3
// * 255 * 255 = 195075, fits an int easily.
int ColourDistance(const Rgba8& a, const Rgba8& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Low byte first whatever the machine's byte order: 0x1234 is stored as 0x34, 0x12. GetShort reads
// it back the same way.
void PutShort(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t GetShort(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The two end colours of a block: the pixels lying furthest apart along the direction in which the
// block's colours spread most.
void ChooseEndpoints(const Rgba8* px, const bool* use, Rgba8* lo, Rgba8* hi) {
    // Finds the main direction by power iteration on the covariance of the colours, then projects
    // the pixels on it. Pixels with use false are left out of every step.
    double mean[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (!use[i]) continue;
        mean[0] += px[i].r;
        mean[1] += px[i].g;
        mean[2] += px[i].b;
        ++n;
    }
    // Happens when each of the 16 pixels is transparent. The early return also avoids dividing by
    // zero below.
    if (n == 0) {
        *lo = *hi = Rgba8{0, 0, 0, 255};
        return;
    }
    for (double& m : mean)
        m /= n;
    // The 3 x 3 covariance matrix is symmetric, so six of its nine entries are enough.
    double cov[6] = {0, 0, 0, 0, 0, 0};  // rr rg rb gg gb bb
    for (int i = 0; i < 16; ++i) {
        if (!use[i]) continue;
        const double r = px[i].r - mean[0], g = px[i].g - mean[1], b = px[i].b - mean[2];
        cov[0] += r * r;
        cov[1] += r * g;
        cov[2] += r * b;
        cov[3] += g * g;
        cov[4] += g * b;
        cov[5] += b * b;
    }
    // Start from the pixel furthest from the mean, then refine towards the main direction.
    double axis[3] = {0, 0, 0};
    // Below any possible distance, so the first used pixel is taken even when it equals the mean.
    // Starting from a real pixel's offset avoids a fixed direction, which could lie at right
    // angles to the spread.
    double furthest = -1.0;
    for (int i = 0; i < 16; ++i) {
        if (!use[i]) continue;
        const double r = px[i].r - mean[0], g = px[i].g - mean[1], b = px[i].b - mean[2];
        const double d = r * r + g * g + b * b;
        if (d > furthest) {
            furthest = d;
            axis[0] = r;
            axis[1] = g;
            axis[2] = b;
        }
    }
    // Each pass multiplies the axis by the matrix, which turns it towards the strongest spread.
    // Dividing by the largest component keeps the numbers from growing.
    for (int k = 0; k < 8; ++k) {
        const double x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
        const double y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const double z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
        const double len = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
        // A block of one colour has no spread and a zero axis. All its projections are then 0, and
        // the first used pixel becomes both ends.
        if (len <= 0.0) break;
        axis[0] = x / len;
        axis[1] = y / len;
        axis[2] = z / len;
    }
    // The ends are real pixels of the block, not points on the axis, and ties keep the earlier
    // pixel. The axis may point either way, so lo is not necessarily the darker one; the caller
    // has to order the packed colours itself.
    double minDot = 1e30, maxDot = -1e30;
    for (int i = 0; i < 16; ++i) {
        if (!use[i]) continue;
        const double d = px[i].r * axis[0] + px[i].g * axis[1] + px[i].b * axis[2];
        if (d < minDot) {
            minDot = d;
            *lo = px[i];
        }
        if (d > maxDot) {
            maxDot = d;
            *hi = px[i];
        }
    }
}

// Writes the 8-byte colour part of a block. allowTransparent: pixels with alpha below 128 may use
// the transparent colour (DXT1 only).
void EncodeColourBlock(const Rgba8* px, bool allowTransparent, uint8_t* out) {
    bool use[16];
    bool anyTransparent = false;
    for (int i = 0; i < 16; ++i) {
        // The cut is sharp: alpha 127 becomes fully transparent, 128 fully opaque. Transparent
        // pixels also stay out of the choice of end colours.
        const bool transparent = allowTransparent && px[i].a < 128;
        use[i] = !transparent;
        anyTransparent = anyTransparent || transparent;
    }
    Rgba8 lo, hi;
    ChooseEndpoints(px, use, &lo, &hi);
    uint16_t c0 = Pack565(hi.r, hi.g, hi.b);
    uint16_t c1 = Pack565(lo.r, lo.g, lo.b);
    // Four colours need c0 > c1, three colours and transparency c0 <= c1.
    if (anyTransparent) {
        if (c0 > c1) std::swap(c0, c1);
    } else {
        if (c0 < c1) std::swap(c0, c1);
    }
    // Equal ends count as three-colour mode even without transparency. That does no harm, because
    // opaque pixels then all take index 0, which is c0 in both modes.
    const bool threeColour = c0 <= c1;
    const std::array<Rgba8, 4> palette = ColourPalette(c0, c1, threeColour);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        // Index 3 is transparent black only in three-colour mode, which the swap above guarantees
        // as soon as one pixel is transparent.
        if (!use[i]) {
            best = 3;
        } else if (c0 != c1) {
            int bestDistance = ColourDistance(px[i], palette[0]);
            // In three-colour mode entry 3 is not offered to opaque pixels, or a dark one would
            // match its black and turn transparent.
            const int candidates = threeColour ? 3 : 4;
            for (int k = 1; k < candidates; ++k) {
                const int d = ColourDistance(px[i], palette[static_cast<size_t>(k)]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        // Two bits per pixel, with pixel 0 lowest: pixel 5 takes bits 10 and 11.
        indices |= static_cast<uint32_t>(best) << (2 * i);
    }
    PutShort(out, c0);
    PutShort(out + 2, c1);
    for (int k = 0; k < 4; ++k)
        out[4 + k] = static_cast<uint8_t>(indices >> (8 * k));
}

void DecodeColourBlock(const uint8_t* in, bool dxt1, Rgba8* px) {
    const uint16_t c0 = GetShort(in), c1 = GetShort(in + 2);
    // Only DXT1 lets the order of the ends select three colours; the colour part of DXT3 and DXT5
    // is read with four colours whatever the order. The palette sets alpha too, so separate alpha
    // has to be decoded after this call.
    const std::array<Rgba8, 4> palette = ColourPalette(c0, c1, dxt1 && c0 <= c1);
    const uint32_t indices = static_cast<uint32_t>(in[4]) | static_cast<uint32_t>(in[5]) << 8 |
                             static_cast<uint32_t>(in[6]) << 16 | static_cast<uint32_t>(in[7]) << 24;
    for (int i = 0; i < 16; ++i)
        px[i] = palette[(indices >> (2 * i)) & 3];
}

// Rounds alpha to 4 bits, pixel 0 lowest: 128 becomes (1920 + 127) / 255 = 8, which
// DecodeExplicitAlpha returns as 136.
void EncodeExplicitAlpha(const Rgba8* px, uint8_t* out) {
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<uint64_t>((px[i].a * 15 + 127) / 255) << (4 * i);
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(bits >> (8 * k));
}

void DecodeExplicitAlpha(const uint8_t* in, Rgba8* px) {
    for (int i = 0; i < 16; ++i) {
        // Two pixels share a byte, the even one in the low half: pixel 5 is the high half of byte
        // 2. Multiplying by 17 maps 15 to exactly 255.
        const int a4 = (in[i / 2] >> (4 * (i % 2))) & 15;
        px[i].a = a4 * 17;
    }
}

// The order of the ends selects the mode. 210 and 0 give six values between them: 180, 150, 120,
// 90, 60 and 30. 0 and 250 give only four, 50, 100, 150 and 200, followed by fixed 0 and 255.
std::array<int, 8> AlphaPalette(int a0, int a1) {
    std::array<int, 8> p{};
    p[0] = a0;
    p[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k)
            p[static_cast<size_t>(k + 1)] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (int k = 1; k <= 4; ++k)
            p[static_cast<size_t>(k + 1)] = ((5 - k) * a0 + k * a1) / 5;
        p[6] = 0;
        p[7] = 255;
    }
    return p;
}

void EncodeInterpolatedAlpha(const Rgba8* px, uint8_t* out) {
    // Starting at the opposite extremes makes a0 the highest and a1 the lowest alpha of the block.
    // Any block with differing alphas is therefore written in the mode with six values in between.
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, px[i].a);
        a1 = std::min(a1, px[i].a);
    }
    const std::array<int, 8> palette = AlphaPalette(a0, a1);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0, bestDistance = 1 << 30;
        // With equal ends each pixel keeps index 0, which is exactly a0. Otherwise the nearest
        // entry wins: between 255 and 0, an alpha of 128 takes index 4, which stands for 145.
        if (a0 != a1) {
            for (int k = 0; k < 8; ++k) {
                const int d = std::abs(px[i].a - palette[static_cast<size_t>(k)]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        // 16 indices of three bits fill 48 bits, or six bytes. Some cross a byte border: pixel 5
        // uses bits 15 to 17. Packing through one 64-bit value takes care of that.
        bits |= static_cast<uint64_t>(best) << (3 * i);
    }
    out[0] = static_cast<uint8_t>(a0);
    out[1] = static_cast<uint8_t>(a1);
    for (int k = 0; k < 6; ++k)
        out[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

void DecodeInterpolatedAlpha(const uint8_t* in, Rgba8* px) {
    const std::array<int, 8> palette = AlphaPalette(in[0], in[1]);
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k)
        bits |= static_cast<uint64_t>(in[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i)
        px[i].a = palette[(bits >> (3 * i)) & 7];
}

// Coordinates outside the picture are moved to its edge, so blocks that stick out repeat the last
// column or row. In a picture 5 wide, columns 5 to 7 of the second block read column 4. The
// picture must not be empty.
Rgba8 ImagePixel(const platform::Image& image, int x, int y) {
    x = std::min(std::max(x, 0), image.width - 1);
    y = std::min(std::max(y, 0), image.height - 1);
    const uint8_t* p =
        image.pixels.data() +
        (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
    return Rgba8{p[0], p[1], p[2], p[3]};
}

// Unlike ImagePixel this does not clamp, so x and y must lie inside the picture.
void SetImagePixel(platform::Image* image, int x, int y, const Rgba8& c) {
    uint8_t* p = image->pixels.data() +
                 (static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x)) * 4;
    p[0] = static_cast<uint8_t>(c.r);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.b);
    p[3] = static_cast<uint8_t>(c.a);
}

// More bytes than needed are accepted, fewer are not. Pixel access elsewhere relies on this check
// having passed.
bool ValidImage(const platform::Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

}  // namespace

// ---- sizes ---------------------------------------------------------------------------------------

int32_t TexturePixelBytes(int32_t formatCode) {
    switch (formatCode) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
        case kFormatR32F:
        case kFormatD32:
        case kFormatD24S8:
        case kFormatA2R10G10B10:
            return 4;
        case kFormatR8G8B8:
            return 3;
        case kFormatA8:
            return 1;
        case kFormatR16F:
        case kFormatD16:
            return 2;
        case kFormatA16B16G16R16F:
        case kFormatA16B16G16R16:
            return 8;
        case kFormatA32B32G32R32F:
            return 16;
        // Block formats land here too, since they have no whole number of bytes per pixel to
        // report. TextureRowBytes therefore asks TextureBlockBytes first.
        default:
            return 0;
    }
}

// The 0 result doubles as the test for formats that are not made of blocks.
int32_t TextureBlockBytes(int32_t formatCode) {
    switch (formatCode) {
        case kFormatDXT1:
            return 8;
        case kFormatDXT3:
        case kFormatDXT5:
            return 16;
        default:
            return 0;
    }
}

int32_t TextureRowBytes(int32_t formatCode, int32_t width) {
    if (width < 1) return 0;
    // Partly covered blocks are stored whole: a DXT5 row 5 wide takes 2 blocks, 32 bytes. An
    // R8G8B8 row of that width takes 15 bytes, without padding.
    if (const int32_t block = TextureBlockBytes(formatCode)) return (width + 3) / 4 * block;
    return width * TexturePixelBytes(formatCode);
}

int32_t TextureRowCount(int32_t formatCode, int32_t height) {
    if (height < 1) return 0;
    // Block formats count rows of blocks, so a height of 5 gives 2.
    return TextureBlockBytes(formatCode) ? (height + 3) / 4 : height;
}

int64_t TextureLevelBytes(int32_t formatCode, int32_t width, int32_t height) {
    // The first factor is widened so that the product is made in 64 bits. 256 x 256 in DXT1 is 512
    // bytes times 64 rows, 32768 in all.
    return static_cast<int64_t>(TextureRowBytes(formatCode, width)) * TextureRowCount(formatCode, height);
}

int32_t TextureLevelSize(int32_t size, int32_t level) {
    // Keeps the shift within what a 32-bit value allows. Halving rounds down and stops at 1: 100
    // at level 3 is 12.
    if (level < 0 || level > 30) return 1;
    return std::max(1, size >> level);
}

int32_t FullMipLevelCount(int32_t width, int32_t height) {
    // The longer side sets the count: 256 x 64 halves eight times to reach 1, which makes 9
    // levels. Sizes of 1 or less give 1.
    int32_t size = std::max(width, height);
    int32_t n = 1;
    while (size > 1) {
        size >>= 1;
        ++n;
    }
    return n;
}

bool IsPowerOfTwo(int32_t value) {
    // Subtracting 1 and masking clears the lowest set bit, so only a power of two leaves nothing:
    // 64 & 63 is 0, but 96 & 95 is 64. Zero would pass the mask and is excluded first.
    return value > 0 && (value & (value - 1)) == 0;
}

bool CanConvertTextureFormat(int32_t formatCode) {
    // Depends on the numeric order of the format codes. The pixel loops below treat whatever
    // passes here without a case of its own as A8, so a new code inside this range needs its own
    // handling there.
    return formatCode >= kFormatA8R8G8B8 && formatCode <= kFormatDXT5;
}

// ---- conversion ----------------------------------------------------------------------------------

bool EncodeTexturePixels(const platform::Image& image, int32_t formatCode, std::vector<uint8_t>* out) {
    if (!out || !ValidImage(image) || !CanConvertTextureFormat(formatCode)) return false;
    const int w = image.width, h = image.height;
    // The size comes from the same row and block counts as the loops below, so dst ends exactly at
    // the end of the buffer. A refused call returns before this and leaves out unchanged.
    out->assign(static_cast<size_t>(TextureLevelBytes(formatCode, w, h)), 0);
    uint8_t* dst = out->data();
    if (const int32_t blockBytes = TextureBlockBytes(formatCode)) {
        for (int by = 0; by < (h + 3) / 4; ++by) {
            for (int bx = 0; bx < (w + 3) / 4; ++bx) {
                Rgba8 px[16];
                for (int i = 0; i < 16; ++i)
                    px[i] = ImagePixel(image, bx * 4 + i % 4, by * 4 + i / 4);
                if (formatCode == kFormatDXT1) {
                    EncodeColourBlock(px, true, dst);
                } else {
                    // The 16-byte blocks hold alpha in the first 8 bytes and colour in the last 8.
                    // The colour part is written without transparency because alpha has its own
                    // place.
                    if (formatCode == kFormatDXT3)
                        EncodeExplicitAlpha(px, dst);
                    else
                        EncodeInterpolatedAlpha(px, dst);
                    EncodeColourBlock(px, false, dst + 8);
                }
                dst += blockBytes;
            }
        }
        return true;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba8 c = ImagePixel(image, x, y);
            // Colour bytes go out blue first, the little-endian order of a 32-bit value with alpha
            // on top. X8R8G8B8 fills its spare byte with 255.
            switch (formatCode) {
                case kFormatA8R8G8B8:
                case kFormatX8R8G8B8:
                    *dst++ = static_cast<uint8_t>(c.b);
                    *dst++ = static_cast<uint8_t>(c.g);
                    *dst++ = static_cast<uint8_t>(c.r);
                    *dst++ = static_cast<uint8_t>(formatCode == kFormatA8R8G8B8 ? c.a : 255);
                    break;
                case kFormatR8G8B8:
                    *dst++ = static_cast<uint8_t>(c.b);
                    *dst++ = static_cast<uint8_t>(c.g);
                    *dst++ = static_cast<uint8_t>(c.r);
                    break;
                default:  // A8
                    *dst++ = static_cast<uint8_t>(c.a);
                    break;
            }
        }
    }
    return true;
}

bool DecodeTexturePixels(int32_t formatCode, const uint8_t* bytes, size_t size, int32_t width, int32_t height,
                         int32_t pitch, platform::Image* out) {
    if (!out || !bytes || width < 1 || height < 1 || !CanConvertTextureFormat(formatCode)) return false;
    const int32_t rowBytes = TextureRowBytes(formatCode, width);
    const int32_t rows = TextureRowCount(formatCode, height);
    // A pitch of 0 stands for tight rows.
    if (pitch == 0) pitch = rowBytes;
    if (pitch < rowBytes) return false;
    // The last row needs only its own bytes, not a full pitch: 4 rows of 100 bytes at pitch 128
    // need 3 * 128 + 100 = 484 bytes.
    if (static_cast<int64_t>(pitch) * (rows - 1) + rowBytes > static_cast<int64_t>(size)) return false;
    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    if (const int32_t blockBytes = TextureBlockBytes(formatCode)) {
        for (int by = 0; by < rows; ++by) {
            const uint8_t* row = bytes + static_cast<size_t>(by) * static_cast<size_t>(pitch);
            for (int bx = 0; bx < (width + 3) / 4; ++bx) {
                const uint8_t* block = row + static_cast<size_t>(bx) * static_cast<size_t>(blockBytes);
                Rgba8 px[16];
                if (formatCode == kFormatDXT1) {
                    DecodeColourBlock(block, true, px);
                } else {
                    // Colour has to come first, because it overwrites whole pixels including
                    // alpha; the alpha half then puts in the real values.
                    DecodeColourBlock(block + 8, false, px);
                    if (formatCode == kFormatDXT3)
                        DecodeExplicitAlpha(block, px);
                    else
                        DecodeInterpolatedAlpha(block, px);
                }
                for (int i = 0; i < 16; ++i) {
                    const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Blocks at the right and bottom edges can reach past the picture, and
                    // SetImagePixel has no bounds check. At a width of 5, the second block
                    // contributes only its first column.
                    if (x < width && y < height) SetImagePixel(out, x, y, px[i]);
                }
            }
        }
        return true;
    }
    for (int y = 0; y < height; ++y) {
        // Computed afresh for each row, so padding between the tight row and the pitch is skipped.
        const uint8_t* src = bytes + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int x = 0; x < width; ++x) {
            Rgba8 c;
            switch (formatCode) {
                case kFormatA8R8G8B8:
                case kFormatX8R8G8B8:
                    c = Rgba8{src[2], src[1], src[0], formatCode == kFormatA8R8G8B8 ? src[3] : 255};
                    src += 4;
                    break;
                case kFormatR8G8B8:
                    c = Rgba8{src[2], src[1], src[0], 255};
                    src += 3;
                    break;
                default:  // A8
                    // A8 carries no colour, so decoded pixels are black with the stored alpha.
                    c = Rgba8{0, 0, 0, src[0]};
                    src += 1;
                    break;
            }
            SetImagePixel(out, x, y, c);
        }
    }
    return true;
}

// ---- mip chains ----------------------------------------------------------------------------------

platform::Image HalveImage(const platform::Image& image) {
    platform::Image out;
    if (!ValidImage(image)) return out;
    // Odd sides round down and lose their last column or row: a width of 5 becomes 2, made from
    // columns 0 to 3.
    out.width = std::max(1, image.width / 2);
    out.height = std::max(1, image.height / 2);
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
    // A side already down to 1 is not halved, so 1 x 8 becomes 1 x 4 by averaging pairs instead of
    // groups of four.
    const int sx = image.width > 1 ? 2 : 1, sy = image.height > 1 ? 2 : 1;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < sy; ++dy) {
                for (int dx = 0; dx < sx; ++dx) {
                    const Rgba8 c = ImagePixel(image, x * sx + dx, y * sy + dy);
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                    sum[3] += c.a;
                }
            }
            // Half the divisor is added to round to nearest: 10, 11, 11 and 11 sum to 43, and (43
            // + 2) / 4 gives 11 instead of 10.
            const int n = sx * sy;
            SetImagePixel(&out, x, y,
                          Rgba8{(sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n,
                                (sum[3] + n / 2) / n});
        }
    }
    return out;
}

std::vector<platform::Image> BuildMipChain(const platform::Image& image, int32_t levels) {
    std::vector<platform::Image> chain;
    if (!ValidImage(image)) return chain;
    const int32_t full = FullMipLevelCount(image.width, image.height);
    // Zero, a negative count or too large a count all mean the full chain.
    if (levels <= 0 || levels > full) levels = full;
    chain.push_back(image);
    // Each level is made from the one before it, not from the original. 8 x 2 with 3 levels gives
    // 8 x 2, 4 x 1 and 2 x 1.
    while (static_cast<int32_t>(chain.size()) < levels)
        chain.push_back(HalveImage(chain.back()));
    return chain;
}

}  // namespace zr
