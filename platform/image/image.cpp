/*
 * Decodes image files to RGBA8 and encodes 32-bit pixels to TGA, BMP, PNG or JPG through the stb
 * libraries, in memory or on disk. Decoding goes through a series of checks, from header size and
 * pixel limit to what the byte count could hold, before the decoder may allocate for pixels.
 * Encoding first repacks the caller's rows into one tight top-down buffer, then collects the
 * encoder's output in a vector. The file functions wrap the memory ones. Failures return false and
 * put a reason in the optional error string.
 */
#include "platform/image/image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zr::platform {
namespace {

// Returns false so that callers can report and leave in one statement; a null error just drops the
// text.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string DecoderReason() {
    const char* r = stbi_failure_reason();
    return r ? r : "unknown reason";
}

bool CheckSize(int w, int h, std::string* error) {
    if (w <= 0 || h <= 0) return Fail(error, "image has no pixels");
    // Widened to 64 bits before multiplying, because two large int sizes would overflow.
    // 16384x16384 is exactly the limit and passes; 16385x16384 is refused.
    if (int64_t{w} * h > kMaxImagePixels)
        return Fail(error,
                    "image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large");
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Write callback for the stb encoders, which may call it many times per image. The context is the
// output vector, and each call appends its piece at the end.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    if (size > 0) out->insert(out->end(), p, p + size);
}

bool StartsWith(const uint8_t* p, size_t size, const char* magic, size_t n) {
    // The size test must come first, or memcmp could read past a short buffer.
    return size >= n && std::memcmp(p, magic, n) == 0;
}

uint32_t ReadBigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Every chunk of a PNG file must lie inside the file: the decoder grows its buffer to a chunk's
// claimed length before it reads the chunk.
bool CheckPngChunks(const uint8_t* p, size_t size, std::string* error) {
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
    // checksum, 4 bytes each.
    size_t at = 8;
    while (at < size) {
        // This also keeps the subtraction of 12 below from wrapping around in unsigned arithmetic.
        if (size - at < 12) return Fail(error, "damaged image: a PNG chunk header runs past the end");
        const uint32_t length = ReadBigEndian32(p + at);
        // In a 57-byte file with a chunk at offset 33, at most 57 - 33 - 12 = 12 data bytes fit,
        // so a claim of 13 is refused. Passing this test means that the step to the next chunk
        // can't go beyond size.
        if (length > size - at - 12)
            return Fail(error, "damaged image: a PNG chunk claims " + std::to_string(length) +
                                   " bytes, more than the file holds");
        // Bytes after the end chunk are not examined.
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) break;
        at += 12 + static_cast<size_t>(length);
    }
    return true;
}

// The most pixels a file of this size and kind can really describe: each format needs some least
// number of bits per pixel, or has a largest expansion of its compressed data. The decoder
// allocates from the header's size before it reads the pixels, so a header that claims more than
// the data can hold is refused first.
int64_t MostPixelsHeld(const uint8_t* p, size_t size) {
    // DecodeImage calls this after ReadImageSize has limited size to INT_MAX, so the products
    // below fit in 64 bits.
    const auto n = static_cast<int64_t>(size);
    if (StartsWith(p, size, "\x89PNG\r\n\x1a\n", 8)) return n * 8 * 1032;  // deflate: 1032:1, 1 bit a pixel
    if (StartsWith(p, size, "\xff\xd8", 2)) return n * 8 * 64;                // a DC code of 1 bit a block
    if (StartsWith(p, size, "GIF8", 4)) return n * 8 / 3 * 4096;              // 3-bit codes of 4096 pixels
    if (StartsWith(p, size, "BM", 2)) return n * 8;                           // 1 bit a pixel, no RLE
    if (StartsWith(p, size, "8BPS", 4)) return n * 64;                        // PackBits: 128 per 2 bytes
    if (StartsWith(p, size, "#?", 2)) return n * 64;                          // run-length scanlines
    // These binary formats are uncompressed and spend at least one byte on a pixel.
    if (StartsWith(p, size, "P5", 2) || StartsWith(p, size, "P6", 2)) return n;
    if (StartsWith(p, size, "\x53\x80\xf6\x34", 4)) return n * 16384;       // counted runs
    // The fallback for data that matched no signature above; TGA has none at its start to test
    // for.
    return n * 64;                                                            // TGA: RLE, 128 per 2 bytes
}

}  // namespace

// Coordinates outside the image give 0, the same value as a transparent black pixel. Inside, the
// offset counts whole rows first: with width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
// The pixels vector must match width and height.
uint32_t Image::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p =
        pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadImageSize(const void* data, size_t size, int* width, int* height, std::string* error) {
    if (!data || size == 0) return Fail(error, "no image data");
    // The decoder takes the length as an int, so a larger size could not be passed on.
    if (size > static_cast<size_t>(INT_MAX)) return Fail(error, "image data larger than 2 GiB");
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &comp))
        return Fail(error, "not a readable image: " + DecoderReason());
    // Either output may be null, and on failure neither is written.
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool DecodeImage(const void* data, size_t size, Image* out, std::string* error) {
    if (!out) return Fail(error, "no output image");
    *out = Image();
    int w = 0, h = 0;
    // The header is checked before anything is allocated for the pixels.
    if (!ReadImageSize(data, size, &w, &h, error)) return false;
    if (!CheckSize(w, h, error)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A 100-byte BMP can hold at most 800 pixels by this estimate, so a header claiming 30x30 is
    // refused while 20x20 goes on to the decoder. It is an upper bound: passing it doesn't prove
    // the data complete.
    if (int64_t{w} * h > MostPixelsHeld(bytes, size))
        return Fail(error, "damaged image: " + std::to_string(w) + "x" + std::to_string(h) +
                               " pixels cannot come from " + std::to_string(size) + " bytes");
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8) && !CheckPngChunks(bytes, size, error)) return false;
    int comp = 0;
    // The decoder's buffer must go back through stbi_image_free; the deleter does that on every
    // way out, even if the copy below throws. The final 4 asks for RGBA whatever the file stores,
    // so comp, the file's own channel count, is not used.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &comp, 4),
        stbi_image_free);
    if (!pixels) return Fail(error, "damaged image: " + DecoderReason());
    // The load wrote w and h again, and the copy length depends on them, so they are checked once
    // more.
    if (!CheckSize(w, h, error)) return false;
    out->width = w;
    out->height = h;
    out->pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return true;
}

bool ReadImageFile(const std::string& path, Image* out, std::string* error) {
    // Opened at the end so that tellg gives the length; the seekg below returns to the start
    // before reading.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return Fail(error, "cannot open " + path);
    const std::streamoff length = f.tellg();
    // A failed tellg returns -1 and is caught here as well.
    if (length <= 0) return Fail(error, path + " is empty");
    if (length > INT_MAX) return Fail(error, path + " is larger than 2 GiB");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), length)) return Fail(error, "cannot read " + path);
    // The reason is collected separately so that the path can be put in front of it. Failures
    // before this call leave *out as it was, whereas DecodeImage resets it first.
    std::string why;
    if (!DecodeImage(bytes.data(), bytes.size(), out, &why)) return Fail(error, path + ": " + why);
    return true;
}

bool EncodeImage(const PixelView& view, ImageFileType type, std::vector<uint8_t>* out, std::string* error,
                 const EncodeOptions& options) {
    if (!out) return Fail(error, "no output buffer");
    out->clear();
    if (!view.pixels) return Fail(error, "no pixels to encode");
    if (!CheckSize(view.width, view.height, error)) return false;
    const size_t row = static_cast<size_t>(view.width) * 4;
    // A stride of zero or less means tightly packed rows, so negative strides do not select
    // bottom-up order; bottomUp does.
    const size_t stride = view.stride > 0 ? static_cast<size_t>(view.stride) : row;
    if (stride < row) return Fail(error, "row stride smaller than a row");

    // One tightly packed RGBA copy, top row first: the encoders take nothing else, and the
    // conversion cannot touch shared encoder settings (they are process-wide).
    const int channels = (type == ImageFileType::Jpg || !options.keepAlpha) ? 3 : 4;
    std::vector<uint8_t> packed(static_cast<size_t>(view.width) * static_cast<size_t>(view.height) *
                                static_cast<size_t>(channels));
    for (int y = 0; y < view.height; ++y) {
        // With height 4 and bottomUp set, output row 0 reads source row 3 and output row 3 reads
        // source row 0.
        const int srcRow = view.bottomUp ? view.height - 1 - y : y;
        const uint8_t* s = view.pixels + static_cast<size_t>(srcRow) * stride;
        uint8_t* d = packed.data() + static_cast<size_t>(y) * static_cast<size_t>(view.width) * channels;
        // The source advances 4 bytes per pixel even when alpha is dropped, while the output
        // advances by 3 or 4.
        for (int x = 0; x < view.width; ++x, s += 4, d += channels) {
            if (view.order == PixelOrder::Rgba) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            } else {
                // Bgra input has blue first, so bytes 0 and 2 change places; the output is in R,
                // G, B order either way.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
            if (channels == 4) d[3] = s[3];
        }
    }

    int ok = 0;
    const int w = view.width, h = view.height;
    switch (type) {
        case ImageFileType::Tga:
            ok = stbi_write_tga_to_func(AppendBytes, out, w, h, channels, packed.data());
            break;
        case ImageFileType::Bmp:
            ok = stbi_write_bmp_to_func(AppendBytes, out, w, h, channels, packed.data());
            break;
        case ImageFileType::Png:
            // PNG is the one writer here that takes a row stride, which is the packed row length.
            ok = stbi_write_png_to_func(AppendBytes, out, w, h, channels, packed.data(), w * channels);
            break;
        case ImageFileType::Jpg: {
            // Out-of-range quality is clamped and not rejected: 0 becomes 1 and 150 becomes 100.
            const int quality =
                options.jpgQuality < 1 ? 1 : (options.jpgQuality > 100 ? 100 : options.jpgQuality);
            ok = stbi_write_jpg_to_func(AppendBytes, out, w, h, channels, packed.data(), quality);
            break;
        }
    }
    // An encoder that reports success but delivered no bytes counts as failed too. Clearing drops
    // partial output, so a failed call leaves *out empty.
    if (!ok || out->empty()) {
        out->clear();
        return Fail(error, std::string("cannot encode ") + ImageFileTypeName(type));
    }
    return true;
}

bool WriteImageFile(const std::string& path, const PixelView& view, ImageFileType type, std::string* error,
                    const EncodeOptions& options) {
    std::vector<uint8_t> bytes;
    // Encoding finishes before a file is opened, so invalid pixels leave the disk untouched.
    if (!EncodeImage(view, type, &bytes, error, options)) return false;
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return Fail(error, "cannot create " + temp + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk only at fclose, so its result counts as part of the write.
    // The file is closed even after a short write, before it is removed.
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        std::filesystem::remove(temp, ec);
        return Fail(error, "cannot write " + path);
    }
    // The temporary name lies in the same directory, so this is a rename within one file system,
    // which on Linux replaces an existing target in one step.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return Fail(error, "cannot write " + path + ": " + ec.message());
    }
    return true;
}

bool ImageFileTypeFromName(std::string_view name, ImageFileType* type) {
    std::string s = Lower(name);
    const size_t dot = s.rfind('.');
    // Takes what follows the last dot: "shot.01.PNG" is lowered and cut to "png". A name without a
    // dot is compared whole, so "tga" works as well as ".tga".
    if (dot != std::string::npos) s = s.substr(dot + 1);
    ImageFileType t;
    if (s == "tga")
        t = ImageFileType::Tga;
    else if (s == "bmp")
        t = ImageFileType::Bmp;
    else if (s == "png")
        t = ImageFileType::Png;
    else if (s == "jpg" || s == "jpeg")
        t = ImageFileType::Jpg;
    else
        return false;
    // Written only on a match, so a default that the caller stored beforehand survives an unknown
    // name.
    if (type) *type = t;
    return true;
}

const char* ImageFileTypeName(ImageFileType type) {
    switch (type) {
        case ImageFileType::Tga:
            return "TGA";
        case ImageFileType::Bmp:
            return "BMP";
        case ImageFileType::Png:
            return "PNG";
        case ImageFileType::Jpg:
            return "JPG";
    }
    // Reached just for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

}  // namespace zr::platform
