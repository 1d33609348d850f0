/*
 * Turns a top-down array of 32-bit pixels into an uncompressed 24-bit TGA file. The size is
 * checked before the file is opened, then an 18-byte header goes out, followed by one reused row
 * buffer per picture line.
 */
#include "core/base/tga_file.h"

#include "core/base/output_file.h"

namespace zr {

bool WriteTga24(WStringView fileName, const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    // The header holds each side in two bytes, hence the 0xFFFF limit. The product is taken in
    // size_t because 65535 * 65535 overflows int32_t. Surplus pixels are ignored.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    OutputFile out(fileName);
    if (!out.IsOpen()) return false;
    // No identification field, no colour map, an uncompressed true-colour picture whose origin is
    // the lower left corner, 24 bits a pixel.
    const uint8_t header[18] = {0,
                                0,
                                2,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(width & 0xFF),
                                static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height & 0xFF),
                                static_cast<uint8_t>(height >> 8),
                                24,
                                0};
    out.Write(header, sizeof header);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // The header promises a lower left origin, so the last source row goes first.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint32_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            // 0xFF102030 is stored as 30 20 10; the top byte is dropped.
            row[static_cast<size_t>(x) * 3 + 0] = static_cast<uint8_t>(src[x]);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
        out.Write(row.data(), static_cast<int32_t>(row.size()));
    }
    return out.Close();
}

}  // namespace zr
