// The rich-text log: a complete document after every line, colour switches, escapes.
#include <gtest/gtest.h>

#include <string>

#include "core/window/rtf_console.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

// Braces balance outside escapes and the document ends with its closing brace.
bool Complete(const std::string& doc) {
    int depth = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] == '\\') {
            // Steps over the escaped character, so that \{ and \} do not count as groups. In a
            // control word such as \par only the p is skipped, which changes nothing.
            ++i;
            continue;
        }
        if (doc[i] == '{') ++depth;
        // A closing brace ahead of its opening one fails at once, even if later braces would bring
        // the depth back to zero.
        if (doc[i] == '}' && --depth < 0) return false;
    }
    // The size is tested before the compare because size() - 3 would wrap around on a shorter
    // document.
    return depth == 0 && doc.size() >= 3 && doc.compare(doc.size() - 3, 3, "}\r\n") == 0;
}

TEST(RtfConsoleTest, TheDocumentIsCompleteAfterEveryLine) {
    test::TempDir dir;
    const std::string path = dir.File("Logs/Console.rtf");
    const std::string header =
        "{\\rtf1\r\n{\\colortbl;\\red255\\green0\\blue0;\\red0\\green255\\blue0;\\red255\\green255\\blue0;"
        "\\red0\\green0\\blue255;\\red0\\green255\\blue255;\\red255\\green0\\blue255;\\red0\\green0\\blue0;}\r\n";
    {
        RtfConsole rtf(FromUtf8(path));
        ASSERT_TRUE(rtf.IsOpen()) << "the missing folder is made";
        EXPECT_EQ(rtf.GetName(), u"zrEngine RTF console");
        EXPECT_EQ(dir.Read("Logs/Console.rtf"), header + "}\r\n");
        const char16_t* lines[] = {u"^1Error^7 done", u"a {brace} and a \\ backslash", u"two ^^ carets^", u"last"};
        for (const char16_t* l : lines) {
            // The file is read back while the console is still open, so the line and the closing
            // brace must be on disk when Write returns.
            rtf.Write(l);
            EXPECT_TRUE(Complete(dir.Read("Logs/Console.rtf"))) << ToUtf8(l);
        }
    }
    EXPECT_EQ(dir.Read("Logs/Console.rtf"),
              header +
                  "\\cf0 \\cf1 Error\\cf7  done\\par\r\n"
                  "\\cf0 a \\{brace\\} and a \\\\ backslash\\par\r\n"
                  "\\cf0 two ^ carets^\\par\r\n"
                  "\\cf0 last\\par\r\n"
                  "}\r\n")
        << "nothing is added when the sink goes";
}

TEST(RtfConsoleTest, ParagraphsStopAtANulAndLettersGiveColoursOutsideTheTable) {
    // The explicit length carries the NUL into the string; built from the bare literal it would
    // already end after "ab".
    EXPECT_EQ(RtfLine(WString(u"ab\0cd", 5)), "\\cf0 ab\\par\r\n");
    // The colour number is the character minus '0': 97 - 48 = 49.
    EXPECT_EQ(RtfLine(u"^a"), "\\cf0 \\cf49 \\par\r\n");
    // The first character fits in one byte, 0xE9; the second does not and becomes a question mark.
    EXPECT_EQ(RtfLine(u"\u00e9\u4e2d"), "\\cf0 \xe9?\\par\r\n");
}

TEST(RtfConsoleTest, AFileThatCannotBeMadeWritesNothing) {
    test::TempDir dir;
    // A plain file takes the name that the log's folder would need.
    dir.Write("Blocked", "a file where a folder should be");
    RtfConsole rtf(FromUtf8(dir.File("Blocked/Console.rtf")));
    EXPECT_FALSE(rtf.IsOpen());
    rtf.Write(u"nothing");
    EXPECT_EQ(dir.Read("Blocked"), "a file where a folder should be");
}

}  // namespace
}  // namespace zr
