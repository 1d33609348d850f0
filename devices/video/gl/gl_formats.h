// Device pixel formats: the engine's format codes, the device formats they stand for, what GL makes
// of each, which ones the device accepts, the fall-back chains, and pixel conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gl/gl.h"

namespace zr::gl {

// Device formats, numbered as the engine's logs and files have always numbered them.
enum DevFormat : uint32_t {
    kDevUnknown = 0,
    kDevR8G8B8 = 20,
    kDevA8R8G8B8 = 21,
    kDevX8R8G8B8 = 22,
    kDevR5G6B5 = 23,
    kDevA4R4G4B4 = 26,
    kDevA8 = 28,
    kDevA2R10G10B10 = 35,
    kDevA16B16G16R16 = 36,
    kDevL8 = 50,
    kDevD32 = 71,
    kDevD24S8 = 75,
    kDevD16 = 80,
    kDevL16 = 81,
    kDevR16F = 111,
    kDevA16B16G16R16F = 113,
    kDevR32F = 114,
    kDevA32B32G32R32F = 116,
    kDevDXT1 = 0x31545844,  // the four characters "DXT1"
    kDevDXT3 = 0x33545844,
    kDevDXT5 = 0x35545844,
};

// Code to device format (16 and anything outside 0..15: unknown) and back (a format without a
// code: 16).
DevFormat FormatFromCode(int32_t code);
int32_t CodeFromFormat(uint32_t format);

// Resource types of a format check.
enum ResourceType : int32_t {
    kResourceSurface = 1,
    kResourceTexture = 3,
    kResourceVolume = 4,
    kResourceCube = 5
};
// Usage bits of a format check.
enum FormatUsage : uint32_t {
    kUsageRenderTarget = 1,
    kUsageDepthStencil = 2,
    kUsageDynamic = 0x200,
    kUsageAutoGenMips = 0x400,
};

// What GL makes of a device format.
struct GlFormatInfo {
    DevFormat format = kDevUnknown;
    GLenum internalFormat = 0;
    GLenum pixelFormat = 0;  // for uploads and read-backs
    GLenum pixelType = 0;
    int32_t bytesPerPixel = 0;  // 0 for block formats
    int32_t blockBytes = 0;     // bytes of one 4 x 4 block, 0 for others
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool depth = false;
    bool stencil = false;
    bool colorRenderable = false;
};
// Null for formats GL cannot hold.
const GlFormatInfo* GetGlFormatInfo(uint32_t format);

// Whether the device takes the format for the usage and resource type (s3tc: the context has DXT
// textures).
bool IsFormatAccepted(uint32_t format, uint32_t usage, int32_t resourceType, bool s3tc);
// The formats tried for a wanted format, in order.
std::vector<DevFormat> FormatChain(uint32_t wanted);
std::vector<DevFormat> DepthFormatChain(uint32_t wanted);

// Bytes of a row of a level in a format (a row of blocks for block formats) and of the whole level.
int32_t RowPitch(uint32_t format, int32_t width);
size_t LevelBytes(uint32_t format, int32_t width, int32_t height);

// At least `size` zero bytes, to start a texture or frame cleared: pages the program never writes,
// so that no zero-filling is paid for. Valid until the next call (one GL thread makes resources).
const uint8_t* ZeroBytes(size_t size);
int32_t LevelSize(int32_t size, int32_t level);  // max(1, size >> level)
// Levels of a full chain for the size.
int32_t FullMipCount(int32_t width, int32_t height, int32_t depth = 1);

// ---- pixels --------------------------------------------------------------------------------------

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

// A picture as floats, rows from the top.
struct FloatImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgba> pixels;
    Rgba& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
    const Rgba& At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    }
};

// Reads a rectangle of pixels in a format (block formats: the rectangle is rounded out to whole
// blocks inside the picture). False for a format that cannot be read.
bool DecodePixels(uint32_t format, const uint8_t* bits, int32_t pitch, int32_t left, int32_t top,
                  int32_t width, int32_t height, FloatImage* out);
// Writes a picture in a format into memory of the given pitch (block formats are compressed).
bool EncodePixels(uint32_t format, const FloatImage& image, uint8_t* bits, int32_t pitch);
// The picture scaled to a size with a linear filter.
FloatImage ScaleImage(const FloatImage& image, int32_t width, int32_t height);

// Half floats.
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);

}  // namespace zr::gl
