// Small texture files for the tests: descriptions, frames filled with a recognisable byte pattern,
// and byte patching of written files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "devices/video/texture_file.h"
#include "devices/video/texture_pixels.h"

namespace zr::test {

// The allocated size is set equal to the image size, so the description has no padding; a test
// that needs padding must change the fields afterwards.
inline TextureDesc Desc2D(int32_t format, int32_t width, int32_t height, int32_t levels) {
    TextureDesc d;
    d.format = format;
    d.type = kTextureType2D;
    d.imageWidth = d.allocWidth = width;
    d.imageHeight = d.allocHeight = height;
    d.levels = levels;
    return d;
}

// Unlike Desc2D, this sets no allocated size, so those two fields keep whatever a fresh
// TextureDesc holds.
inline TextureDesc DescCube(int32_t format, int32_t edge, int32_t levels) {
    TextureDesc d;
    d.format = format;
    d.type = kTextureTypeCube;
    d.imageWidth = d.imageHeight = edge;
    d.levels = levels;
    return d;
}

// A frame whose every byte tells its place: face, level and offset, shifted by seed.
inline TextureFileFrame PatternFrame(const TextureDesc& d, int seed = 0) {
    TextureFileFrame f;
    f.desc = d;
    int32_t width = 0, height = 0;
    // The level chain starts from the size this helper reports, not from the description's own
    // fields, because the cube descriptions above fill in fewer of them.
    TextureTopLevelSize(d, &width, &height);
    for (int32_t face = 0; face < TextureFaceCount(d); ++face) {
        std::vector<TextureFileLevel> levels;
        for (int32_t l = 0; l < d.levels; ++l) {
            TextureFileLevel level;
            level.width = TextureLevelSize(width, l);
            level.height = TextureLevelSize(height, l);
            level.bytes.resize(static_cast<size_t>(TextureLevelBytes(d.format, level.width, level.height) *
                                                   TextureLevelDepth(d, l)));
            // The sum is cut to its low 8 bits: seed 1, face 2, level 1, offset 5 gives 101 + 74 +
            // 13 + 5 = 193, while seed 3 at the very start gives 303 - 256 = 47.
            for (size_t i = 0; i < level.bytes.size(); ++i)
                level.bytes[i] = static_cast<uint8_t>(seed * 101 + face * 37 + l * 13 + static_cast<int>(i));
            levels.push_back(std::move(level));
        }
        // Bytes end up addressed as faces[face][level].bytes[offset].
        f.faces.push_back(std::move(levels));
    }
    return f;
}

inline TextureFileData SingleFrameFile(int32_t version, const TextureFileFrame& frame) {
    TextureFileData data;
    data.version = version;
    data.frames.push_back(frame);
    return data;
}

// An animated file of `frames` 2 x 2 A8 frames and the given steps.
inline TextureFileData AnimatedFile(int32_t frames, const std::vector<TextureFileStep>& steps,
                                    int32_t loopStart) {
    TextureFileData data;
    data.version = 1;
    // The frame index serves as the seed, so the first bytes of frames 0, 1 and 2 are 0, 101 and
    // 202 and a mixed-up frame shows.
    for (int32_t i = 0; i < frames; ++i)
        data.frames.push_back(PatternFrame(Desc2D(kFormatA8, 2, 2, 1), i));
    data.sequence = steps;
    data.loopStart = loopStart;
    return data;
}

// EXPECT_TRUE does not stop the test, so after a failed write the caller still receives whatever
// is in the buffer, possibly nothing.
inline std::vector<uint8_t> WriteOrFail(const TextureFileData& data) {
    std::vector<uint8_t> bytes;
    WString why;
    EXPECT_TRUE(WriteTextureFile(data, &bytes, &why)) << ToUtf8(why);
    return bytes;
}

// Overwrites four bytes in place, lowest first, so -2 becomes FE FF FF FF. The vector never grows:
// at() throws when the offset runs past the end.
inline void PatchInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (size_t k = 0; k < 4; ++k)
        bytes.at(offset + k) = static_cast<uint8_t>(u >> (8 * k));
}

inline void PatchFloat(std::vector<uint8_t>& bytes, size_t offset, float value) {
    // Copying the bits keeps the float's exact representation, where a cast would convert the
    // value: 1.0f is stored as 00 00 80 3F.
    int32_t i;
    std::memcpy(&i, &value, 4);
    PatchInt(bytes, offset, i);
}

// Inverse of PatchInt. Each byte is widened to unsigned before shifting, so a top byte of 0x80 or
// more never shifts into a sign bit.
inline int32_t GetIntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t u = 0;
    for (size_t k = 0; k < 4; ++k)
        u |= static_cast<uint32_t>(bytes.at(offset + k)) << (8 * k);
    return static_cast<int32_t>(u);
}

// A picture of width x height filled by f(x, y) -> {r, g, b, a}.
template <class F>
platform::Image MakePicture(int width, int height, F f) {
    platform::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> c = f(x, y);
            // Rows are packed without padding: at width 3, pixel (1, 2) starts at byte (2 * 3 + 1)
            // * 4 = 28.
            std::memcpy(
                &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                              4],
                c.data(), 4);
        }
    return image;
}

}  // namespace zr::test
