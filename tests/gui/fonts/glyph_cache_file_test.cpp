// Glyph cache files: what is written reads back, and damaged files are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/base/stream.h"
#include "gui/fonts/glyph_cache_file.h"
#include "tests/gui/fonts/font_fixtures.h"

namespace zr::test {
namespace {

// Writes a small glyph cache to a file, takes its bytes, and reads them back from memory either
// unchanged or with single fields altered. The tests fix the byte layout by offset as well as the
// status for each kind of bad input: a wrong signature is refused silently, while a wrong kind and
// damaged contents are logged. The sample data is the base of the tests, so the offsets and sizes
// they use follow from its dimensions.
GlyphCacheData Sample() {
    GlyphCacheData d;
    d.width = 16;
    d.height = 8;
    d.pitch = 64;
    // The pitch covers a row of blocks four pixels high, so 8 pixels make two rows: 64 * 8 / 4 =
    // 128 bytes.
    d.blocks.resize(static_cast<size_t>(d.pitch * d.height / 4));
    // Since 7 and 256 have no common factor, all 128 bytes differ, and a shifted or repeated block
    // would be noticed.
    for (size_t i = 0; i < d.blocks.size(); ++i)
        d.blocks[i] = static_cast<uint8_t>(i * 7);
    // The second record has a character beyond one byte and fractional values, so narrowing either
    // would show.
    d.records = {{u'A', 0, 0, 5, 8, 5}, {0x20AC, 6, 0, 15.5f, 7, 9.25f}};
    return d;
}

class GlyphCacheFileTest : public FontFolderFixture {
protected:
    // The bytes of a file written for the data.
    std::vector<uint8_t> Bytes(const GlyphCacheData& d) {
        // Each call overwrites the same file; the caller gets a copy of the bytes.
        EXPECT_TRUE(WriteGlyphCacheFile(u"Fonts\\Cache\\1.ZRF", d));
        const std::string s = ReadBytes("Fonts/Cache/1.ZRF");
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    GlyphCacheStatus Read(std::vector<uint8_t> bytes, GlyphCacheData* out) {
        // The stream carries the file's name because the messages quote it. Damaged bytes stay in
        // memory and are not written to disk.
        MemoryStream stream(u"Fonts\\Cache\\1.ZRF", std::move(bytes));
        return ReadGlyphCacheFile(stream, out);
    }
    // Fields start at odd offsets such as 7 and 15, so the value is copied bytewise. Four bytes
    // from the offset on must exist.
    static void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
    static void PutFloat(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
};

TEST_F(GlyphCacheFileTest, AWrittenFileReadsBack) {
    const GlyphCacheData d = Sample();
    const std::vector<uint8_t> bytes = Bytes(d);
    // 27 + 128 + 4 + 44 = 203 bytes: header, blocks, record count, and two records of a 2-byte
    // character and five 4-byte floats.
    ASSERT_EQ(bytes.size(), 27u + d.blocks.size() + 4u + 2u * 22u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ZR2");
    EXPECT_EQ(bytes[7], 8) << "kind";
    EXPECT_EQ(bytes[11], 1) << "version";
    GlyphCacheData back;
    ASSERT_EQ(Read(bytes, &back), GlyphCacheStatus::kOk);
    EXPECT_EQ(back.width, 16);
    EXPECT_EQ(back.height, 8);
    EXPECT_EQ(back.pitch, 64);
    EXPECT_EQ(back.blocks, d.blocks);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[1].character, 0x20AC);
    EXPECT_FLOAT_EQ(back.records[1].x1, 15.5f);
    EXPECT_FLOAT_EQ(back.records[1].advance, 9.25f);

    // An empty batch is a file with no records.
    GlyphCacheData empty = Sample();
    empty.records.clear();
    // back still holds two records from the first read, so this also shows that reading replaces
    // old contents.
    ASSERT_EQ(Read(Bytes(empty), &back), GlyphCacheStatus::kOk);
    EXPECT_TRUE(back.records.empty());
}

TEST_F(GlyphCacheFileTest, FilesThatAreNotCacheFilesAreRefused) {
    GlyphCacheData out;
    LogCapture log(3);
    // The signature is right here, but the header is too short.
    EXPECT_EQ(Read({'Z', 'R', '2', 0, 0}, &out), GlyphCacheStatus::kNotACacheFile);
    std::vector<uint8_t> bytes = Bytes(Sample());
    bytes[0] = 'X';
    EXPECT_EQ(Read(bytes, &out), GlyphCacheStatus::kNotACacheFile);
    EXPECT_TRUE(log.Lines().empty()) << "silently";

    bytes = Bytes(Sample());
    PutInt(bytes, 7, 7);
    EXPECT_EQ(Read(bytes, &out), GlyphCacheStatus::kWrongKind);
    EXPECT_TRUE(log.Contains("Fonts\\Cache\\1.ZRF is not a font"));
}

TEST_F(GlyphCacheFileTest, DamagedFilesAreRefusedWithAMessage) {
    const std::vector<uint8_t> good = Bytes(Sample());
    // The first record starts at 203 - 44 = 159, and the count sits in the four bytes before it.
    // Within a record the floats start at 2, so 10 is the right edge and 18 the advance.
    const size_t records = good.size() - 2 * 22;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(20); }},
        {"width 0", [](std::vector<uint8_t>& b) { PutInt(b, 15, 0); }},
        {"width beyond the canvas", [](std::vector<uint8_t>& b) { PutInt(b, 15, 4096); }},
        {"width not in blocks", [](std::vector<uint8_t>& b) { PutInt(b, 15, 18); }},
        {"negative height", [](std::vector<uint8_t>& b) { PutInt(b, 19, -8); }},
        {"height larger than the bytes", [](std::vector<uint8_t>& b) { PutInt(b, 19, 2048); }},
        {"pitch of another width", [](std::vector<uint8_t>& b) { PutInt(b, 23, 128); }},
        {"blocks cut short", [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"more records than bytes", [=](std::vector<uint8_t>& b) { PutInt(b, records - 4, 3); }},
        {"fewer records than bytes", [=](std::vector<uint8_t>& b) { PutInt(b, records - 4, 1); }},
        {"a huge count", [=](std::vector<uint8_t>& b) { PutInt(b, records - 4, 0x7FFFFFFF); }},
        {"negative count", [=](std::vector<uint8_t>& b) { PutInt(b, records - 4, -1); }},
        {"a record cut short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"a cell outside the texture", [=](std::vector<uint8_t>& b) { PutFloat(b, records + 10, 99.0f); }},
        {"a cell that is not a number",
         [=](std::vector<uint8_t>& b) { PutFloat(b, records + 2, std::nanf("")); }},
        {"an infinite advance", [=](std::vector<uint8_t>& b) { PutFloat(b, records + 18, INFINITY); }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, and its own log keeps an earlier message from passing
        // for this one.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        LogCapture log(1);
        GlyphCacheData out;
        EXPECT_EQ(Read(bytes, &out), GlyphCacheStatus::kDamaged) << c.what;
        EXPECT_TRUE(log.Contains("is damaged")) << c.what;
    }
}

}  // namespace
}  // namespace zr::test
