// Texture pixels in memory: the byte sizes of levels in the engine's formats, conversion between
// 8-bit RGBA pictures and the formats texture files hold, the 4 x 4 block compression of the DXT
// formats, and mip chains.
//
// Memory layouts (the engine's, whatever the device does underneath): rows from the top of the
// picture; format 0 is blue, green, red, alpha per pixel; 1 is blue, green, red and a byte that is
// written as 255; 2 is blue, green, red; 3 is alpha alone; 4, 5 and 6 are rows of 4 x 4 blocks of 8,
// 16 and 16 bytes.
//
// Nothing here touches the device, so the data tool uses it as well as the loaders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/image/image.h"

namespace zr {

// Bytes of one pixel of an uncompressed format code (0 for the block formats and unknown codes).
int32_t TexturePixelBytes(int32_t formatCode);
// Bytes of one 4 x 4 block of a block format code (0 for the others).
int32_t TextureBlockBytes(int32_t formatCode);
// Bytes of one row of a level without padding (for block formats: one row of blocks), 0 for an
// unknown code or a size below 1.
int32_t TextureRowBytes(int32_t formatCode, int32_t width);
// Rows of a level as TextureRowBytes counts them: the height, or the rows of blocks.
int32_t TextureRowCount(int32_t formatCode, int32_t height);
// Bytes of a whole level without padding (0 for an unknown code).
int64_t TextureLevelBytes(int32_t formatCode, int32_t width, int32_t height);
// Size of level `level` of an edge: max(1, size >> level).
int32_t TextureLevelSize(int32_t size, int32_t level);
// Levels of a full chain down to 1 x 1.
int32_t FullMipLevelCount(int32_t width, int32_t height);
// A positive value with a single bit set (1 included).
bool IsPowerOfTwo(int32_t value);

// The format codes the conversions below handle: 0 to 6.
bool CanConvertTextureFormat(int32_t formatCode);

// Writes an RGBA picture in a format (tight rows). False for a format that cannot be written.
bool EncodeTexturePixels(const platform::Image& image, int32_t formatCode, std::vector<uint8_t>* out);
// Reads a level of a format into an RGBA picture. pitch: bytes between rows (of blocks); 0 means
// tight rows. False when the format cannot be read or the bytes are too few.
bool DecodeTexturePixels(int32_t formatCode, const uint8_t* bytes, size_t size, int32_t width, int32_t height,
                         int32_t pitch, platform::Image* out);

// The next smaller level: max(1, width / 2) x max(1, height / 2), each pixel the mean of the 2 x 2
// (or fewer, at a side of 1) pixels it covers.
platform::Image HalveImage(const platform::Image& image);
// The picture and levels - 1 halvings of it (levels 0: down to 1 x 1).
std::vector<platform::Image> BuildMipChain(const platform::Image& image, int32_t levels);

}  // namespace zr
