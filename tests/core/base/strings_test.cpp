/*
 * Checks the free string helpers: comparison and ordering that ignore case, searching, cutting and
 * trimming, conversion between UTF-16, single bytes and UTF-8, number reading and small list
 * operations. The tests share no state, so they can run in any order. Tables feed many inputs to a
 * pair of related calls, and SCOPED_TRACE names the row that failed. Strings with a NUL inside are
 * built with an explicit length, because a plain literal would end at that NUL.
 */
#include "core/base/strings.h"

#include <gtest/gtest.h>

#include <map>

namespace zr {
namespace {

TEST(StringsTest, CaseInsensitiveComparisonFoldsBeyondAscii) {
    EXPECT_TRUE(WideEqualsNoCase(u"Autoexec.CFG", u"autoexec.cfg"));
    EXPECT_TRUE(WideEqualsNoCase(u"\u00C4RGER", u"\u00E4rger"));      // Latin-1 letters
    EXPECT_TRUE(WideEqualsNoCase(u"\u0394\u03A9", u"\u03B4\u03C9"));  // Greek
    // Both sides are a single character, so folding one character to one is enough; no expansion
    // to two letters is involved.
    EXPECT_TRUE(WideEqualsNoCase(u"\u1E9E", u"\u00DF"));              // capital sharp s
    EXPECT_FALSE(WideEqualsNoCase(u"abc", u"abd"));
    // Comparison stops at the first NUL.
    EXPECT_TRUE(WideEqualsNoCase(WString(u"abc\0x", 5), u"ABC"));
    EXPECT_TRUE(StringEqualsNoCase(u"EXIT", "exit"));
    EXPECT_TRUE(NarrowEqualsNoCase("Bind", "BIND"));
}

TEST(StringsTest, OrderingIsOrdinalAfterFolding) {
    EXPECT_TRUE(WideLessNoCase(u"a", u"B"));
    EXPECT_TRUE(WideLessNoCase(u"B", u"c"));
    EXPECT_TRUE(WideLessNoCase(u"ab", u"abc"));
    EXPECT_TRUE(WideLessEqualNoCase(u"ABC", u"abc"));
    EXPECT_TRUE(WideGreaterNoCase(u"b", u"A"));
    // '_' (0x5F) sorts after letters folded to lower case? No: lower case letters are 0x61+.
    EXPECT_TRUE(WideLessNoCase(u"_", u"a"));
    // Z folds to z (0x7A), which sorts after the underscore (0x5F). Folding to upper case would
    // give 0x5A and reverse the answer.
    EXPECT_TRUE(WideLessNoCase(u"Z", u"_") == false);

    std::map<WString, int, LessNoCase> m;
    m[u"Data2.ZRP"] = 2;
    m[u"data1.zrp"] = 1;
    // The comparator finds the entry made as Data2.ZRP, so only its value changes and the map
    // stays at two entries.
    m[u"DATA2.zrp"] = 3;  // same key
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->second, 1);
    EXPECT_EQ(m[u"data2.ZRP"], 3);
}

TEST(StringsTest, PrefixAndSuffix) {
    EXPECT_TRUE(WideStartsWithNoCase(u"Textures\\Car.zrt", u"TEXTURES"));
    EXPECT_TRUE(WideStartsWithNoCase(u"abc", u""));
    EXPECT_FALSE(WideStartsWithNoCase(u"ab", u"abc"));
    EXPECT_TRUE(WideEndsWithNoCase(u"Server.cfg", u".CFG"));
    EXPECT_FALSE(WideEndsWithNoCase(u"cfg", u".cfg"));
}

TEST(StringsTest, Searching) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        int n;
        int forward;
        int reverse;
    };
    // n is the occurrence wanted, counted from 1 and, for the reverse search, from the end. In
    // "aaa" the pattern "aa" matches at 0 and 1, so the second match is 1 forward and 0 in
    // reverse. Without a match the forward search gives the length of the text, the reverse search
    // -1.
    const Case cases[] = {
        {u"xxAB", u"ab", 1, 2, 2},                            // a match that ends at the last character
        {u"ab", u"abc", 1, 2, -1},                            // pattern longer than text
        {u"aXa", u"a", 2, 2, 0},   {u"aaa", u"aa", 2, 1, 0},  // occurrences may overlap
        {u"abc", u"z", 1, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        EXPECT_EQ(WideFindNoCase(c.text, c.pattern, c.n), c.forward);
        EXPECT_EQ(WideReverseFindNoCase(c.text, c.pattern, c.n), c.reverse);
    }
    EXPECT_EQ(WideFindChar(u"a\\b\\c", u'\\', 2), 3);
    EXPECT_EQ(WideFindChar(u"abc", u'z'), 3);
    EXPECT_EQ(WideReverseFindChar(u"a\\b\\c", u'\\'), 3);
    EXPECT_EQ(WideReverseFindChar(u"abc", u'z'), -1);
    EXPECT_EQ(WideLengthToNul(WString(u"ab\0cd", 5)), 2);
}

TEST(StringsTest, PiecesAndTrimming) {
    EXPECT_EQ(WideSubstring(u"abcdef", 2, 3), u"cde");
    // A count that runs past the end is cut to what is there. A start at or past the end gives an
    // empty string, where std::basic_string::substr would throw for a start past it.
    EXPECT_EQ(WideSubstring(u"abcdef", 4, 10), u"ef");
    EXPECT_EQ(WideSubstring(u"abc", 3, 1), u"");
    EXPECT_EQ(WideSubstringFrom(u"abc", 1), u"bc");
    EXPECT_EQ(WideSubstringFrom(u"abc", 5), u"");
    EXPECT_EQ(WideTrim(WString(u"  \0 ", 4)), u"");
    // A tab is not trimmed; only the blank at the end goes.
    EXPECT_EQ(WideTrim(u"\ta "), u"\ta");
    EXPECT_EQ(WideTrimLeft(u"  x "), u"x ");
    EXPECT_EQ(WideTrimRight(u"  x "), u"  x");
}

TEST(StringsTest, ConversionIsByteForByte) {
    const char bytes[] = "A\xE9\xFF";
    // Widening has to treat each byte as unsigned: with a signed char, 0xE9 would be sign-extended
    // to 0xFFE9.
    WString w = WidenString(bytes);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], u'\u00E9');
    EXPECT_EQ(w[2], u'\u00FF');
    EXPECT_EQ(ToNarrowString(w), std::string(bytes));
    EXPECT_EQ(ToNarrowString(u"\u20AC"), "?");
    char buf[4];
    // The size includes the terminator, so four bytes hold three characters.
    ToNarrowBuffer(u"abcdef", buf, sizeof buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ToUtf8(u"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(FromUtf8("\xC3\xA9\xE2\x82\xAC"), u"\u00E9\u20AC");
    // This character is a surrogate pair in UTF-16, and both halves must be joined into one UTF-8
    // sequence and split again on the way back.
    EXPECT_EQ(FromUtf8(ToUtf8(u"\U0001F600")), u"\U0001F600");
    EXPECT_EQ(FromUtf8("\xC3"), u"\uFFFD");  // truncated sequence
}

TEST(StringsTest, NumberReading) {
    EXPECT_EQ(ParseIntAt(u"12abc"), 12);
    EXPECT_EQ(ParseIntAt(u"abc"), 0);
    EXPECT_EQ(ParseIntAt(u"  -7"), -7);
    EXPECT_EQ(ParseIntAt(u"x=42", 2), 42);
    EXPECT_EQ(ParseIntAt(u"99999999999"), INT32_MAX);
    EXPECT_FLOAT_EQ(ParseFloatAt(u" 1.5e2x"), 150.0f);
    EXPECT_FLOAT_EQ(ParseFloatAt(u"-.5"), -0.5f);
    EXPECT_FLOAT_EQ(ParseFloatAt(u"abc"), 0.0f);
    EXPECT_FLOAT_EQ(ParseFloatAt(u"inf"), 0.0f);
    EXPECT_FLOAT_EQ(ParseFloatAt(u"2."), 2.0f);
    int32_t i = 0;
    // The Try forms accept blanks around the number but need the whole text to be one, unlike
    // ParseIntAt, which stops at the first character that does not fit.
    EXPECT_TRUE(TryParseInt(u" 15 ", &i));
    EXPECT_EQ(i, 15);
    EXPECT_FALSE(TryParseInt(u"15x", &i));
    float f = 0;
    EXPECT_TRUE(TryParseFloat(u"1.25", &f));
    EXPECT_FLOAT_EQ(f, 1.25f);
    EXPECT_FALSE(TryParseFloat(u"1.25.3", &f));
    // Beyond the float range: refused, not infinity (a car's surface scale of 1e39 would make its
    // pose NaN).
    struct Case {
        const char16_t* text;
        bool fits;
        float value;
    };
    const Case cases[] = {{u"1e39", false, 0.0f},        {u"-1e39", false, 0.0f},
                          {u"1e300", false, 0.0f},       {u"1e400", false, 0.0f},
                          {u"3.4028234e38", true, 3.4028234e38f}, {u"-3.4028235e38", true, -3.4028235e38f},
                          {u"1e-50", true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        EXPECT_EQ(ParseFloatAt(c.text), c.value);
        // The 7 marks the output, so a refused text is seen to leave it alone, while ParseFloatAt
        // gives 0 for the same text. A value too small for a float, such as 1e-50, is accepted as
        // 0.
        f = 7.0f;
        EXPECT_EQ(TryParseFloat(c.text, &f), c.fits);
        EXPECT_EQ(f, c.fits ? c.value : 7.0f);
    }
}

TEST(StringsTest, ListsOfNamesAndPointers) {
    std::vector<WString> names = {u"One", u"Two", u"two"};
    // Only the first match goes: "Two" is removed and "two" stays, though both equal the name
    // given.
    EXPECT_TRUE(RemoveStringFromList(names, u"TWO"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], u"two");
    int a = 0, b = 0;
    std::vector<int*> v = {&a, &b, &a};
    EXPECT_EQ(IndexOfPointer(v, &b), 1);
    EXPECT_TRUE(EraseFirstPointer(v, &a));
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], &b);
    EXPECT_FALSE(EraseFirstPointer(v, static_cast<int*>(nullptr)));
    EXPECT_EQ(SplitString(u"a,,b", u','), (std::vector<WString>{u"a", u"", u"b"}));
}

}  // namespace
}  // namespace zr
