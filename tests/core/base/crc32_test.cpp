#include "core/base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/core/base/file_layer_fixtures.h"

namespace zr {
namespace {

// Both routines agree with zlib's crc32 for sizes around the folding's steps and around the size
// from which the copy bypasses the caches, at every alignment of source and destination, continuing
// from a running CRC; the copy gives the same bytes and writes nothing outside them.
TEST(Crc32, AgreesWithZlibAtEverySizeAndAlignment) {
    const std::string data = test::NoiseBytes((5u << 20) + 200, 4242);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const size_t sizes[] = {0, 1, 3, 255, 256, 257, 511, 512, 513, 767, 768, 1023, 1024, 4096, 65535, 65536,
                            100003, 299900, (4u << 20) - 1, (4u << 20) + 77, 5u << 20};
    std::vector<uint8_t> out(data.size() + 128);
    for (size_t offset : {0, 1, 7, 31, 63}) {
        for (size_t size : sizes) {
            for (uint32_t start : {0u, 0xDEADBEEFu}) {
                const uint32_t want =
                    static_cast<uint32_t>(crc32(start, bytes + offset, static_cast<uInt>(size)));
                EXPECT_EQ(Crc32(start, bytes + offset, size), want) << offset << " " << size;
                const size_t to = 3 + offset * 2;  // a destination of another alignment
                std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(to + size + 1), 0xA5);
                EXPECT_EQ(CopyCrc32(out.data() + to, bytes + offset, size, start), want) << offset << " " << size;
                EXPECT_EQ(std::memcmp(out.data() + to, bytes + offset, size), 0) << offset << " " << size;
                EXPECT_EQ(out[to - 1], 0xA5);
                EXPECT_EQ(out[to + size], 0xA5) << offset << " " << size;
            }
        }
    }
    // In pieces of uneven sizes, as a stream read in parts computes it.
    const size_t pieces[] = {700, 13, 65536, 301, 4000};
    uint32_t running = 0;
    for (size_t at = 0, i = 0; at < data.size(); ++i) {
        const size_t n = std::min(pieces[i % 5], data.size() - at);
        running = i % 2 ? Crc32(running, bytes + at, n) : CopyCrc32(out.data(), bytes + at, n, running);
        at += n;
    }
    EXPECT_EQ(running, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(data.size()))));
}

}  // namespace
}  // namespace zr
