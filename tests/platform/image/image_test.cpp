/*
 * Checks the image encoder and decoder mainly by round trip: Pattern builds RGBA bytes, View wraps
 * them in a PixelView, EncodeImage turns that into file bytes in memory, and DecodeImage has to
 * give the same picture back. MaxDifference measures how far the two lie apart where exact
 * equality can't be asked for. Other tests hand over damaged data, headers that claim too much or
 * unusable views, and expect a refusal. PngOf and Ihdr assemble the PNG files with such headers by
 * hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace zr::platform {
namespace {

// A picture whose every pixel differs: red follows x, green follows y, blue both, alpha varies.
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
            // Scaled so that the last column reaches exactly 255: with w = 37, x = 36 gives 36 *
            // 255 / 36. The divisions by w - 1 and h - 1 need both sizes to be at least 2.
            q[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            q[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            q[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
            // Stays within a byte only up to x = 85. The widest pattern made here has 64 columns,
            // whose last one gets 255 - 63 * 3 = 66.
            q[3] = static_cast<uint8_t>(255 - x * 3);
        }
    return p;
}

// Borrows the vector's memory, so the vector must outlive the view. Stride, order and direction
// keep their defaults, and the sizes are not checked against the vector, which lets a test pass a
// wrong one on purpose.
PixelView View(const std::vector<uint8_t>& p, int w, int h) {
    PixelView v;
    v.pixels = p.data();
    v.width = w;
    v.height = h;
    return v;
}

// Largest difference of a single byte over the length both have in common, so a caller that cares
// about missing pixels has to compare the sizes itself. With alpha false, every fourth byte is
// skipped.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool alpha) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (alpha || i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

TEST(PlatformImageTest, EveryFormatRoundTrips) {
    const int w = 37, h = 19;  // odd sizes: no row happens to be aligned
    const auto pixels = Pattern(w, h);
    struct Case {
        ImageFileType type;
        bool keepsAlpha;
        int tolerance;
    };
    const Case cases[] = {
        {ImageFileType::Png, true, 0},
        {ImageFileType::Tga, true, 0},
        {ImageFileType::Bmp, true, 0},
        {ImageFileType::Jpg, false, 24},  // lossy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ImageFileTypeName(c.type));
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(EncodeImage(View(pixels, w, h), c.type, &file, &error)) << error;
        Image back;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), &back, &error)) << error;
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        // Must hold before the comparison below, which would pass over a short result without
        // noticing.
        ASSERT_EQ(back.pixels.size(), pixels.size());
        EXPECT_LE(MaxDifference(pixels, back.pixels, c.keepsAlpha), c.tolerance);
        if (!c.keepsAlpha) {
            EXPECT_EQ(back.Pixel(0, 0) >> 24, 255u) << "no alpha: opaque";
        }
    }
}

TEST(PlatformImageTest, BgraAndBottomUpSourcesAreWrittenTheRightWayRound) {
    const int w = 4, h = 3;
    const auto rgba = Pattern(w, h);
    // The same picture as BGRA rows stored bottom row first, with a padded stride.
    const int stride = w * 4 + 8;
    // A row is 16 bytes of pixels and 8 of padding. The 0xEE filler makes padding that gets read
    // as pixels show up in the final comparison.
    std::vector<uint8_t> bgra(static_cast<size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Row 0 of the picture lands in the last stored row: with h = 3 and a stride of 24 it
            // starts at byte 48.
            uint8_t* d = &bgra[static_cast<size_t>(h - 1 - y) * stride + x * 4];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    PixelView v;
    v.pixels = bgra.data();
    v.width = w;
    v.height = h;
    v.stride = stride;
    v.order = PixelOrder::Bgra;
    // The pointer still names the start of the buffer, which now holds the bottom row; the flag
    // alone tells the encoder to read the rows in reverse.
    v.bottomUp = true;
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(EncodeImage(v, ImageFileType::Png, &file, &error)) << error;
    Image back;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &back, &error)) << error;
    EXPECT_EQ(back.pixels, rgba);
}

TEST(PlatformImageTest, AlphaCanBeDropped) {
    const auto pixels = Pattern(8, 8);
    std::vector<uint8_t> file;
    EncodeOptions options;
    options.keepAlpha = false;
    // The error text is optional: here it is null, and the decode below leaves the argument out
    // altogether.
    ASSERT_TRUE(EncodeImage(View(pixels, 8, 8), ImageFileType::Tga, &file, nullptr, options));
    Image back;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &back));
    // The source alpha at x = 7 is 255 - 21 = 234, so 255 can only come from the alpha having been
    // dropped.
    EXPECT_EQ(back.Pixel(7, 7) >> 24, 255u);
    EXPECT_EQ(MaxDifference(pixels, back.pixels, false), 0);
}

TEST(PlatformImageTest, FilesAreWrittenWholeOrNotAtAll) {
    test::TempDir dir;
    const auto pixels = Pattern(16, 16);
    const std::string path = dir.File("Shot0001.TGA");
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, View(pixels, 16, 16), ImageFileType::Tga, &error)) << error;
    Image back;
    ASSERT_TRUE(ReadImageFile(path, &back, &error)) << error;
    EXPECT_EQ(back.pixels, pixels);
    // A temporary file beside the target must be gone once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    EXPECT_FALSE(
        WriteImageFile(dir.File("no/such/folder/x.png"), View(pixels, 16, 16), ImageFileType::Png, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(ReadImageFile(dir.File("missing.png"), &back, &error));
    // The string still held "cannot create" from the failed write, so this also shows that the
    // read replaced it.
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(PlatformImageTest, DamagedDataIsRefusedWithAReason) {
    const auto pixels = Pattern(32, 32);
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeImage(View(pixels, 32, 32), ImageFileType::Png, &png));
    std::vector<uint8_t> jpg;
    ASSERT_TRUE(EncodeImage(View(pixels, 32, 32), ImageFileType::Jpg, &jpg));

    std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    std::vector<uint8_t> truncatedJpg(jpg.begin(), jpg.begin() + 40);
    std::vector<uint8_t> garbledPng = png;
    // Starting at 40 spares the 8 byte signature and the 25 byte header chunk, so the file still
    // looks like a PNG and the damage is met later. XOR with a nonzero value changes each byte it
    // touches.
    for (size_t i = 40; i < garbledPng.size(); i += 7)
        garbledPng[i] ^= 0x5A;
    // A BMP header that claims a picture of 100000 x 100000 pixels over a few bytes.
    std::vector<uint8_t> hugeBmp = {'B', 'M',  0,    0,    0, 0,    0,    0,    0, 0, 54, 0,  0, 0, 40, 0, 0,
                                    0,   0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0, 1, 0,  32, 0, 0, 0,  0, 0};
    // At four bytes a pixel the claimed picture would need 40 GB, and its pixel count alone
    // overflows 32 bits.
    hugeBmp.resize(64, 0);
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};

    const std::pair<const char*, const std::vector<uint8_t>*> cases[] = {
        {"truncated PNG", &truncatedPng},
        {"truncated JPG", &truncatedJpg},
        {"garbled PNG", &garbledPng},
        {"huge BMP", &hugeBmp},
        {"text", &text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Image out;
        out.width = 5;  // a failed decode leaves nothing behind
        std::string error;
        EXPECT_FALSE(DecodeImage(c.second->data(), c.second->size(), &out, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.Empty());
        EXPECT_TRUE(out.pixels.empty());
    }
    Image out;
    std::string error;
    // No data at all is refused too, both as a null pointer and as a good pointer with length 0.
    EXPECT_FALSE(DecodeImage(nullptr, 0, &out, &error));
    EXPECT_FALSE(DecodeImage(png.data(), 0, &out, &error));
}

// A PNG file of chunks (type and data each); the CRCs are right.
std::vector<uint8_t> PngOf(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string file = "\x89PNG\r\n\x1a\n";
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    for (const auto& [type, data] : chunks) {
        // The length counts the data only, while the CRC below covers type and data. A chunk such
        // as IEND with no data still gets a CRC over its four letters.
        file += be32(static_cast<uint32_t>(data.size())) + type + data;
        uint32_t crc = 0xFFFFFFFFu;
        // Unsigned on purpose: a negative char would be sign-extended and flip the upper bits of
        // the CRC.
        for (unsigned char c : type + data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        file += be32(crc ^ 0xFFFFFFFFu);
    }
    return std::vector<uint8_t>(file.begin(), file.end());
}

std::string Ihdr(uint32_t w, uint32_t h) {
    std::string d;
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k)
            d.push_back(static_cast<char>(v >> (8 * k)));
    // The braces make a string of these five characters, zeros included, which brings the header
    // data to the 13 bytes PNG requires.
    return d + std::string{8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter choice, no interlace
}

TEST(PlatformImageTest, HeadersThatClaimMoreThanTheFileHoldsAreRefusedBeforeDecoding) {
    // 78 bytes whose data chunk claims 1.3 GB: the decoder would reserve the claim first.
    std::vector<uint8_t> chunkClaim = PngOf({{"IHDR", Ihdr(1, 1)}});
    const char raw[] = "\x50\x00\x00\x00IDAT\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01";
    // The length comes from sizeof because the bytes contain zeros, and a string built from the
    // bare pointer would stop at the second byte.
    const std::string claim(raw, sizeof raw - 1);
    chunkClaim.insert(chunkClaim.end(), claim.begin(), claim.end());
    chunkClaim.resize(78, 0);
    // A picture of 16000 x 16000 pixels whose data is a dozen bytes.
    const std::vector<uint8_t> sizeClaim =
        PngOf({{"IHDR", Ihdr(16000, 16000)}, {"IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)},
               {"IEND", ""}});
    const std::pair<const char*, const std::vector<uint8_t>*> cases[] = {
        {"chunk longer than the file", &chunkClaim},
        {"size the data cannot hold", &sizeClaim},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Image out;
        std::string error;
        EXPECT_FALSE(DecodeImage(c.second->data(), c.second->size(), &out, &error));
        EXPECT_NE(error.find("damaged image"), std::string::npos) << error;
        EXPECT_TRUE(out.Empty());
    }

    // Pictures that compress well still decode: one colour over a megapixel, as PNG and JPG.
    std::vector<uint8_t> flat(1024 * 1024 * 4, 0x80);
    for (ImageFileType type : {ImageFileType::Png, ImageFileType::Jpg}) {
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeImage(View(flat, 1024, 1024), type, &file));
        Image out;
        std::string error;
        EXPECT_TRUE(DecodeImage(file.data(), file.size(), &out, &error)) << ImageFileTypeName(type) << " " << error;
        EXPECT_EQ(out.width, 1024);
    }
}

TEST(PlatformImageTest, BadPixelViewsAreRefused) {
    const auto pixels = Pattern(4, 4);
    std::vector<uint8_t> file;
    std::string error;
    PixelView v = View(pixels, 4, 4);
    // A row of 4 pixels takes 16 bytes.
    v.stride = 8;  // smaller than a row
    EXPECT_FALSE(EncodeImage(v, ImageFileType::Png, &file, &error));
    EXPECT_FALSE(error.empty());
    // A fresh view each time, so that the bad stride is gone and only one thing is wrong with
    // each.
    v = View(pixels, 0, 4);
    EXPECT_FALSE(EncodeImage(v, ImageFileType::Bmp, &file, &error));
    v = View(pixels, 4, 4);
    v.pixels = nullptr;
    EXPECT_FALSE(EncodeImage(v, ImageFileType::Tga, &file, &error));
    EXPECT_TRUE(file.empty());
}

TEST(PlatformImageTest, SizeIsReadFromTheHeaderAlone) {
    const auto pixels = Pattern(12, 5);
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeImage(View(pixels, 12, 5), ImageFileType::Jpg, &file));
    // Width and height differ, so swapping them would be noticed.
    int w = 0, h = 0;
    ASSERT_TRUE(ReadImageSize(file.data(), file.size(), &w, &h));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 5);
}

TEST(PlatformImageTest, FileTypesByName) {
    struct Case {
        const char* name;
        bool known;
        ImageFileType type;
    };
    // Case doesn't matter, the name may be a bare extension, a dotted one or a whole path, and
    // only the last extension counts: "2_Clouds.ZRT.BMP" is a BMP although "Clouds.ZRT" is
    // unknown.
    const Case cases[] = {
        {"TGA", true, ImageFileType::Tga},         {"bmp", true, ImageFileType::Bmp},
        {".png", true, ImageFileType::Png},        {"Jpeg", true, ImageFileType::Jpg},
        {"Shot_1.JPG", true, ImageFileType::Jpg},  {"TexDump/2_Clouds.ZRT.BMP", true, ImageFileType::Bmp},
        {"Clouds.ZRT", false, ImageFileType::Tga}, {"", false, ImageFileType::Tga},
    };
    for (const Case& c : cases) {
        ImageFileType t = ImageFileType::Tga;
        EXPECT_EQ(ImageFileTypeFromName(c.name, &t), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(t, c.type) << c.name;
        }
    }
}

TEST(PlatformImageTest, ThreadsEncodeAndDecodeAtTheSameTime) {
    const int w = 64, h = 48;
    const auto pixels = Pattern(w, h);
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Odd threads write PNG and even ones TGA, so both codecs run side by side.
            const ImageFileType type = t % 2 ? ImageFileType::Png : ImageFileType::Tga;
            for (int i = 0; i < 20; ++i) {
                std::vector<uint8_t> file;
                Image back;
                std::string error;
                const std::vector<uint8_t> junk(100, static_cast<uint8_t>(i));
                // The order matters: the decode needs the encoded file, and the junk comes last
                // because it reuses back. The junk has to fail while other threads succeed, which
                // would expose state shared between calls.
                if (!EncodeImage(View(pixels, w, h), type, &file, &error) ||
                    !DecodeImage(file.data(), file.size(), &back, &error) || back.pixels != pixels ||
                    DecodeImage(junk.data(), junk.size(), &back, &error))
                    ++failures[static_cast<size_t>(t)];
            }
        });
    // Each thread writes only its own slot of failures, so no lock is needed, but the slots may be
    // read only after all threads have ended. The threads also use locals of this test by
    // reference.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace zr::platform
