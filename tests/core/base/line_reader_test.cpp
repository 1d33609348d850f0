/*
 * Checks how text is split into numbered lines, from a string and from a stream. The line-end and
 * byte-order-mark rules sit in a table run through SplitLines. The length limit is probed with
 * LineReader and ForEachLine: an overlong line is refused, counted and logged, yet still uses up
 * its line number. The stream tests show that bytes become characters one by one and that the same
 * numbering and refusal apply there.
 */
#include "core/base/line_reader.h"

#include <gtest/gtest.h>

#include "core/base/stream.h"
#include "tests/support/test_support.h"

namespace zr {

// Lets failed comparisons show the line.
void PrintTo(const TextLine& l, std::ostream* os) {
    *os << l.number << ":\"" << ToUtf8(l.text) << "\"";
}

namespace {

struct Expected {
    WString text;
    int32_t number;
};

// Lets EXPECT_EQ compare a result with a table row directly; argument-dependent lookup finds it
// through Expected.
bool operator==(const TextLine& a, const Expected& b) {
    return a.text == b.text && a.number == b.number;
}

TEST(LineReaderTest, EveryLineEndStyleEndsOneLine) {
    struct Case {
        const char* name;
        WString text;
        std::vector<Expected> lines;
    };
    const Case cases[] = {
        {"empty text", u"", {}},
        {"no line end", u"a", {{u"a", 1}}},
        {"CR LF", u"a\r\nb", {{u"a", 1}, {u"b", 2}}},
        {"LF alone", u"a\nb", {{u"a", 1}, {u"b", 2}}},
        {"CR alone", u"a\rb", {{u"a", 1}, {u"b", 2}}},
        {"trailing CR LF gives no empty last line", u"a\r\n", {{u"a", 1}}},
        {"trailing LF", u"a\n", {{u"a", 1}}},
        {"empty line between LFs", u"a\n\nb", {{u"a", 1}, {u"", 2}, {u"b", 3}}},
        {"CR then CR LF is two ends", u"a\r\r\nb", {{u"a", 1}, {u"", 2}, {u"b", 3}}},
        {"LF then CR is two ends", u"a\n\rb", {{u"a", 1}, {u"", 2}, {u"b", 3}}},
        {"one line end only", u"\n", {{u"", 1}}},
        {"mixed styles", u"x\r\ny\nz\rw", {{u"x", 1}, {u"y", 2}, {u"z", 3}, {u"w", 4}}},
        {"blanks are kept", u" a b \r\n", {{u" a b ", 1}}},
        {"UTF-8 byte-order mark dropped", u"\u00EF\u00BB\u00BFa\nb", {{u"a", 1}, {u"b", 2}}},
        {"decoded byte-order mark dropped", u"\uFEFFa", {{u"a", 1}}},
        {"a mark alone is an empty text", u"\u00EF\u00BB\u00BF", {}},
        {"a mark before an empty line", u"\u00EF\u00BB\u00BF\nb", {{u"", 1}, {u"b", 2}}},
        {"only at the start", u"a\n\u00EF\u00BB\u00BFb", {{u"a", 1}, {u"\u00EF\u00BB\u00BFb", 2}}},
        {"part of a mark is text", u"\u00EF\u00BBa", {{u"\u00EF\u00BBa", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextLine> lines = SplitLines(c.text, u"t.cfg");
        // Must stop the test on a mismatch, because the loop below indexes both vectors by one
        // count.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], c.lines[i]);
    }
}

TEST(LineReaderTest, OverlongLineIsRefusedWithItsNumber) {
    test::LogCapture log;
    // The limit is inclusive: exactly kMaxLineLength characters pass, one more is refused.
    WString longest(static_cast<size_t>(kMaxLineLength), u'x');
    WString tooLong(static_cast<size_t>(kMaxLineLength) + 1, u'y');
    WString text = u"first\r\n" + longest + u"\r\n" + tooLong + u"\nlast";

    LineReader reader(text, u"Scripts\\Big.cfg");
    TextLine line;
    std::vector<TextLine> lines;
    while (reader.Next(line))
        lines.push_back(line);

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (Expected{u"first", 1}));
    EXPECT_EQ(lines[1], (Expected{longest, 2}));
    // The refused line is neither cut nor handed out, and the numbering goes on past it.
    EXPECT_EQ(lines[2], (Expected{u"last", 4}));
    EXPECT_EQ(reader.RefusedCount(), 1);
    EXPECT_TRUE(log.Contains("Scripts\\Big.cfg"));
    EXPECT_TRUE(log.Contains("line 3"));
}

TEST(LineReaderTest, ForEachLineCountsRefusals) {
    test::LogCapture log;
    WString text = WString(2000, u'a') + u"\n" + WString(1500, u'b') + u"\nok";
    std::vector<WString> seen;
    int32_t refused = ForEachLine(text, u"x", [&](const TextLine& l) { seen.push_back(l.text); });
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(seen, std::vector<WString>{u"ok"});
}

TEST(LineReaderTest, StreamTextIsEightBit) {
    MemoryStream s(u"m", {'a', 0xE9, '\r', '\n', 'b'});
    s.ReadByte();  // reading starts at the stream's position
    WString text = ReadStreamText(s);
    // Byte 0xE9 becomes U+00E9 on its own, with no UTF-8 decoding, and the CR LF comes through
    // unchanged.
    EXPECT_EQ(text, WString(u"\u00E9\r\nb"));
    EXPECT_FALSE(s.Failed());

    NullStream missing(u"none");
    EXPECT_TRUE(ReadStreamText(missing).empty());
}

TEST(LineReaderTest, StreamLinesNameTheStream) {
    test::LogCapture log;
    // The middle line has to be longer than kMaxLineLength, so raising that limit to 1024 or more
    // would make this test fail.
    std::string bytes = "a\r\n" + std::string(1024, 'x') + "\nb";
    MemoryStream s(u"Scripts\\Autoexec.cfg", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::vector<std::pair<int32_t, WString>> seen;
    EXPECT_EQ(ForEachLine(s, [&](const TextLine& l) { seen.emplace_back(l.number, l.text); }), 1);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, WString>>{{1, u"a"}, {3, u"b"}}));
    // The match includes the ^7 colour code that follows the name in the captured text.
    EXPECT_TRUE(log.Contains("Scripts\\Autoexec.cfg^7: line 2"));
}

}  // namespace
}  // namespace zr
