/*
 * Formatting is checked at three levels: the plain calls, which follow the C directives and give
 * an empty text on failure; FormatWideArgs, which also reports why; and FormatChecked, which falls
 * back to the format itself.
 */
#include "core/base/format.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(FormatTest, DirectivesBehaveAsInC) {
    WString name = u"zrCar";
    EXPECT_EQ(FormatString("Command ^1%s(%s)^7 failed", WString(u"BIND"), "x"),
              u"Command ^1BIND(x)^7 failed");
    EXPECT_EQ(FormatString("%d|%5d|%-4d|%04d", 42, 7, 3, -5), u"42|    7|3   |-005");
    // Values are taken as unsigned 32-bit numbers here, so -1 prints as 4294967295.
    EXPECT_EQ(FormatString("%u %x %X %02X", -1, 255, 255u, 10), u"4294967295 ff FF 0A");
    EXPECT_EQ(FormatString("%.2f %g %e", 1.005f * 2, 0.5, 1500.0), u"2.01 0.5 1.500000e+03");
    EXPECT_EQ(FormatString("%c%c", 'h', u'\u00E9'), u"h\u00E9");
    EXPECT_EQ(FormatString("[%8s][%-6s][%.2s]", name, u"ab", name), u"[   zrCar][ab    ][zr]");
    EXPECT_EQ(FormatString("100%%"), u"100%");
    EXPECT_EQ(FormatString("%*d", 4, 9), u"   9");
    EXPECT_EQ(FormatString("%I64d %ld %hd", int64_t(1) << 40, 5L, short(-2)), u"1099511627776 5 -2");
    EXPECT_EQ(FormatString("Shot%s%d.TGA", u"", 3), u"Shot3.TGA");
}

TEST(FormatTest, LengthLimit) {
    WString exact(kMaxFormatted, u'x');
    EXPECT_EQ(FormatStringW(u"%s", exact).size(), kMaxFormatted);
    WString over(kMaxFormatted + 1, u'x');
    EXPECT_EQ(FormatStringW(u"%s", over), u"");
    // The limit holds for the whole result: the literal text fills it exactly and the one digit
    // goes over. A result that is too long comes back empty rather than cut.
    EXPECT_EQ(FormatStringW(WString(kMaxFormatted, u'y') + u"%d", 1), u"");
    EXPECT_EQ(FormatString("%100000d", 1), u"");
}

TEST(FormatTest, MismatchesAreDetected) {
    FormatResult r;
    const FormatArg args[] = {FormatArg(u"text")};
    EXPECT_EQ(FormatWideArgs(u"%d", FormatArgs{args, 1}, &r), u"");
    EXPECT_EQ(r, FormatResult::Mismatch);
    // The first directive fits, but nothing is left for the second, so the text already formatted
    // is given up too.
    EXPECT_EQ(FormatWideArgs(u"%s %s", FormatArgs{args, 1}, &r), u"");
    EXPECT_EQ(r, FormatResult::Mismatch);
    EXPECT_EQ(FormatWideArgs(u"%n", FormatArgs{args, 1}, &r), u"");
    EXPECT_EQ(r, FormatResult::Mismatch);
    EXPECT_EQ(FormatWideArgs(u"trailing %", FormatArgs{args, 0}, &r), u"");
    // Arguments left over are fine, as in C.
    EXPECT_EQ(FormatWideArgs(u"none", FormatArgs{args, 1}, &r), u"none");
    EXPECT_EQ(r, FormatResult::Ok);
}

TEST(FormatTest, CheckedFormatsFallBackToTheRawText) {
    // A format from a data file whose directives do not fit is shown as written.
    EXPECT_EQ(FormatChecked(u"Lap %d of %d", 2, 3), u"Lap 2 of 3");
    EXPECT_EQ(FormatChecked(u"Player %s", 5), u"Player %s");
    EXPECT_EQ(FormatChecked(u"%d%%", 50), u"50%");
    // One argument for two directives leaves the whole format raw; the first one is not filled in.
    EXPECT_EQ(FormatChecked(u"%s %s", u"one"), u"%s %s");
}

}  // namespace
}  // namespace zr
