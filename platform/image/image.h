// Reading and writing image files in memory: PNG, TGA, BMP and JPG (plus the other formats the
// decoder happens to know: GIF, PSD, HDR, PNM) to and from 8-bit RGBA.
//
// Nothing here touches GL or any global state, so any thread may decode or encode (the screenshot
// and video-frame writers run on their own threads). Damaged or truncated data gives an error
// text, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

enum class ImageFileType { Tga, Bmp, Png, Jpg };

// Byte order of a 32-bit pixel in memory.
enum class PixelOrder {
    Rgba,  // R, G, B, A
    Bgra,  // B, G, R, A (how a little-endian 0xAARRGGBB word lies in memory)
};

// Decoded pixels: width x height RGBA8, rows from the top, no padding between rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool Empty() const { return width <= 0 || height <= 0; }
    // Pixel (x, y) from the top left as 0xAABBGGRR (the bytes R, G, B, A read little-endian).
    uint32_t Pixel(int x, int y) const;
};

// The decoder refuses pictures with more pixels than this (a header may claim anything).
constexpr int64_t kMaxImagePixels = int64_t{16384} * 16384;

// Decodes a file held in memory. False with *error on damaged, truncated or unknown data.
bool DecodeImage(const void* data, size_t size, Image* out, std::string* error = nullptr);
// Reads and decodes a file (a path of the Linux file system).
bool ReadImageFile(const std::string& path, Image* out, std::string* error = nullptr);
// Only the size, without decoding the pixels.
bool ReadImageSize(const void* data, size_t size, int* width, int* height, std::string* error = nullptr);

// Pixels to encode: width x height 32-bit pixels, each row `stride` bytes apart (0: width x 4).
struct PixelView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    PixelOrder order = PixelOrder::Rgba;
    bool bottomUp = false;  // the first row in memory is the bottom of the picture (GL read-back)
};

struct EncodeOptions {
    int jpgQuality = 90;    // 1..100
    bool keepAlpha = true;  // TGA, PNG and BMP write the alpha channel; JPG never has one
};

// Encodes into *out. False with *error when the view is not valid or the encoder fails.
bool EncodeImage(const PixelView& view, ImageFileType type, std::vector<uint8_t>* out,
                 std::string* error = nullptr, const EncodeOptions& options = {});
// Encodes and writes a file. A failed write is reported, and no half-written file is left behind.
bool WriteImageFile(const std::string& path, const PixelView& view, ImageFileType type,
                    std::string* error = nullptr, const EncodeOptions& options = {});

// "TGA", "bmp", ".png", "Jpeg", or a file name ending in one of them. False when none fits.
bool ImageFileTypeFromName(std::string_view name, ImageFileType* type);
const char* ImageFileTypeName(ImageFileType type);

}  // namespace zr::platform
