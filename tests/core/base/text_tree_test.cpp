/*
 * Exercises TextNode, a set of text entries whose keys ignore case, filled from lines of a key, a
 * blank and a value, and the functions that write entries as VAR lines. The first half works on
 * text in memory; the second mounts a temporary folder, so that FILE lines and ParseFile go
 * through the file systems. EntriesOf turns a node into a list of pairs, which lets a test compare
 * its whole content at once, and RunVarLines replays saved text to prove the round trip. Refused
 * input is observed through a LogCapture made before the call that logs.
 */
#include "core/base/text_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/line_reader.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

TextNode Parsed(WStringView text) {
    TextNode n;
    n.Parse(text);
    return n;
}

// The pairs come in key order, ignoring case, with each key spelled as it was first stored.
// Expected lists must therefore be written sorted, not in the order of the lines.
std::vector<std::pair<WString, WString>> EntriesOf(const TextNode& n) {
    std::vector<std::pair<WString, WString>> out;
    for (const auto& [k, v] : n.Entries())
        out.emplace_back(k, v.GetText());
    return out;
}

using Entries = std::vector<std::pair<WString, WString>>;

TEST(TextTreeTest, ParseLines) {
    struct Case {
        const char* name;
        WString text;
        Entries entries;
    };
    // The key ends at the first blank and just that one blank is dropped, so "Name  two words "
    // gives the value " two words ". When a key comes again its value is replaced but the first
    // spelling stays. In the low byte row U+0141 becomes 0x41, an A, and U+0162 becomes 0x62, a b.
    const Case cases[] = {
        {"later line wins, CR LF", u"RESX 1024\r\nRESX 800\r\n", {{u"RESX", u"800"}}},
        {"later line wins, LF", u"RESX 1024\nRESX 800\n", {{u"RESX", u"800"}}},
        {"later line wins, CR", u"RESX 1024\rRESX 800\r", {{u"RESX", u"800"}}},
        {"keys ignore case", u"ResX 1\r\nRESX 2", {{u"ResX", u"2"}}},
        {"value keeps its blanks", u"Name  two words ", {{u"Name", u" two words "}}},
        {"line without a blank", u"Flag\r\n", {{u"Flag", u""}}},
        {"comment", u";RESX 1\r\nA 2", {{u"A", u"2"}}},
        {"semicolon elsewhere is text", u"A x;y", {{u"A", u"x;y"}}},
        {"leading blank gives the empty key", u" RESX 1", {{u"", u"RESX 1"}}},
        {"empty lines are skipped", u"\r\n\r\nA 1\n\nB 2", {{u"A", u"1"}, {u"B", u"2"}}},
        // Files written on Linux are no longer one long line.
        {"LF only lines are lines", u"A 1\nB 2\nC 3", {{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}}},
        {"lone CR ends a line", u"A 1\rB 2", {{u"A", u"1"}, {u"B", u"2"}}},
        {"only the low byte counts", u"K\u0141 v\u0162", {{u"KA", u"vb"}}},
        {"tab is not a separator", u"A\tB C", {{u"A\tB", u"C"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntriesOf(Parsed(c.text)), c.entries);
    }
}

TEST(TextTreeTest, OverlongLineIsRefusedAndTheRestKept) {
    test::LogCapture log;
    // The long line is dropped as a whole, not cut to a shorter value for B. Lines are counted
    // from 1, and the third argument of Parse is the name the log reports.
    WString text = u"A 1\r\nB " + WString(2000, u'x') + u"\r\nC 3\r\n";
    TextNode n;
    n.Parse(text, u"", u"Settings.txt");
    EXPECT_EQ(EntriesOf(n), (Entries{{u"A", u"1"}, {u"C", u"3"}}));
    EXPECT_TRUE(log.Contains("Settings.txt"));
    EXPECT_TRUE(log.Contains("line 2"));
}

TEST(TextTreeTest, ParseReplacesEverything) {
    TextNode other;
    other.Set(u"Linked", u"1");
    TextNode n;
    n.Set(u"Old", u"x");
    ASSERT_TRUE(n.AddLink(&other));
    // Parse drops the links along with the entries, so a key that was visible only through a
    // linked node is gone too.
    n.Parse(u"New y");
    EXPECT_EQ(EntriesOf(n), (Entries{{u"New", u"y"}}));
    EXPECT_TRUE(n.Links().empty());
    EXPECT_FALSE(n.HasKey(u"Linked"));

    // ParseLines adds instead.
    n.ParseLines(u"More z\r\nNew w");
    EXPECT_EQ(EntriesOf(n), (Entries{{u"More", u"z"}, {u"New", u"w"}}));
}

TEST(TextTreeTest, TypedReadsAndDefaults) {
    TextNode n;
    // Only one blank is taken as the separator, so Neg holds " -7" and the number reading has to
    // skip the blank that is left.
    n.Parse(u"Int 12abc\r\nNeg  -7\r\nFloat  1.5e2x\r\nWord abc\r\nEmpty\r\n");
    EXPECT_EQ(n.Find(u"int").GetInt(5), 12);
    EXPECT_EQ(n.Find(u"Neg").GetInt(5), -7);
    EXPECT_FLOAT_EQ(n.Find(u"Float").GetFloat(0.f), 150.f);
    // Present but not a number: 0, not the default.
    EXPECT_EQ(n.Find(u"Word").GetInt(5), 0);
    // A key without a value is still present. The default stands in for an absent key only, so the
    // result is 0 and not 5.
    EXPECT_EQ(n.Find(u"Empty").GetInt(5), 0);
    EXPECT_FLOAT_EQ(n.Find(u"Empty").GetFloat(2.5f), 0.f);
    EXPECT_EQ(n.Find(u"Empty").GetString(u"def"), u"");

    const TextValue& missing = n.Find(u"Absent");
    EXPECT_FALSE(missing.IsPresent());
    EXPECT_EQ(missing.GetInt(5), 5);
    EXPECT_FLOAT_EQ(missing.GetFloat(2.5f), 2.5f);
    EXPECT_EQ(missing.GetString(u"def"), u"def");
    // A failed Find returns a reference to one shared object, so callers need no null check.
    // FindValue reports the same case with a null pointer.
    EXPECT_EQ(&missing, &TextValue::Missing());
    EXPECT_EQ(n.FindValue(u"Absent"), nullptr);

    // Storing an empty text makes the key present, which turns the result of GetInt(5) from 5 into
    // 0.
    n.Set(u"Absent", u"");
    EXPECT_EQ(n.Find(u"Absent").GetInt(5), 0);
    EXPECT_TRUE(n.HasKey(u"ABSENT"));
    // The shared missing value was not touched.
    EXPECT_FALSE(TextValue::Missing().IsPresent());
    EXPECT_TRUE(TextValue::Missing().GetText().empty());
}

TEST(TextTreeTest, GetOrInsertAndSet) {
    TextNode n;
    TextValue& v = n.GetOrInsert(u"Key");
    EXPECT_TRUE(v.IsPresent());
    EXPECT_TRUE(v.GetText().empty());
    n.Set(u"KEY", u"5");
    // Set changed the existing entry in place: the reference taken before it still names the same
    // object and sees the new text.
    EXPECT_EQ(&n.GetOrInsert(u"key"), &v);
    EXPECT_EQ(v.GetText(), u"5");
    EXPECT_EQ(n.Count(), 1u);
    ASSERT_NE(n.FindValue(u"kEy"), nullptr);
    n.FindValue(u"kEy")->SetText(u"6");
    EXPECT_EQ(n.Find(u"Key").GetInt(0), 6);
    EXPECT_TRUE(n.Remove(u"key"));
    EXPECT_FALSE(n.Remove(u"key"));
}

TEST(TextTreeTest, LinkedNodesAreSearchedInOrderDepthFirst) {
    TextNode own, first, deeper, second;
    own.Set(u"A", u"own");
    first.Set(u"B", u"first");
    deeper.Set(u"C", u"deeper");
    second.Set(u"B", u"second");
    second.Set(u"C", u"second");
    second.Set(u"D", u"second");
    first.Set(u"A", u"first");
    // The nodes are locals passed by address, so a link does not own its target; a linked node
    // must stay alive as long as lookups go through it. The order of the AddLink calls on own is
    // the search order.
    ASSERT_TRUE(first.AddLink(&deeper));
    ASSERT_TRUE(own.AddLink(&first));
    ASSERT_TRUE(own.AddLink(&second));

    EXPECT_EQ(own.Find(u"a").GetText(), u"own");
    EXPECT_EQ(own.Find(u"b").GetText(), u"first");
    // The first link is searched with its own links before the second link.
    EXPECT_EQ(own.Find(u"c").GetText(), u"deeper");
    EXPECT_EQ(own.Find(u"d").GetText(), u"second");
    EXPECT_FALSE(own.Find(u"e").IsPresent());
    // GetOrInsert works on the node's own entries only.
    own.GetOrInsert(u"D");
    // The new empty entry counts as present, so it now hides the D of the second node, which keeps
    // its own text.
    EXPECT_EQ(own.Find(u"d").GetText(), u"");
    EXPECT_EQ(second.Find(u"d").GetText(), u"second");
}

TEST(TextTreeTest, LinksThatWouldFormACycleAreRefused) {
    test::LogCapture log;
    TextNode a, b, c, shared;
    EXPECT_FALSE(a.AddLink(&a));
    ASSERT_TRUE(a.AddLink(&b));
    ASSERT_TRUE(b.AddLink(&c));
    // The links already run from a to b to c, so this one would close a loop, and a depth-first
    // lookup of an absent key could go round it without end.
    EXPECT_FALSE(c.AddLink(&a));  // through others
    EXPECT_TRUE(log.Contains("refused"));
    EXPECT_FALSE(a.AddLink(nullptr));
    // A node reachable along two paths is no cycle.
    shared.Set(u"S", u"1");
    EXPECT_TRUE(b.AddLink(&shared));
    EXPECT_TRUE(c.AddLink(&shared));
    // The shared node is reached through b directly and through b and c.
    EXPECT_EQ(a.Find(u"S").GetInt(0), 1);
    EXPECT_FALSE(a.HasKey(u"nothing"));
    // Both paths to the shared node start with the link to b, so removing that one link hides its
    // key from a.
    a.RemoveLink(&b);
    EXPECT_FALSE(a.HasKey(u"S"));
}

TEST(TextTreeTest, MissingIncludeIsLoggedAndStored) {
    test::LogCapture log;
    TextNode n;
    // The folder given to Parse is put before the included name, as the log text shows. A failed
    // include does not stop the parse, and the FILE line is stored as an ordinary entry all the
    // same.
    n.Parse(u"file Missing.cfg\r\nA 1", u"Maps\\Properties\\");
    EXPECT_TRUE(log.Contains("Script Maps\\Properties\\Missing.cfg not found"));
    EXPECT_EQ(n.Find(u"FILE").GetText(), u"Missing.cfg");
    EXPECT_EQ(n.Find(u"A").GetInt(0), 1);

    log.Clear();
    n.Parse(u"FILE Missing.cfg");
    EXPECT_TRUE(log.Contains("Script Missing.cfg not found"));
}

TEST(TextTreeTest, ToTextParsesBack) {
    TextNode n;
    n.Set(u"b", u"two words ");
    n.Set(u"A", u"1");
    n.Set(u"Empty", u"");
    // The blank after the key is written even when the value is empty. Blanks at the end of a
    // value are kept, so reading the text back gives the same entries.
    EXPECT_EQ(n.ToText(), u"A 1\r\nb two words \r\nEmpty \r\n");
    TextNode back = Parsed(n.ToText());
    EXPECT_EQ(EntriesOf(back), EntriesOf(n));
}

TEST(TextTreeTest, AttributeStringEscapesValues) {
    TextNode n;
    n.Set(u"Text", u"a<b>&\"c\"");
    n.Set(u"Plain", u"x y");
    // Line ends and tabs become character references, because an XML reader turns raw ones in an
    // attribute into blanks. The other two control characters are left out, as XML 1.0 does not
    // allow them.
    n.Set(u"Lines", u"1\r\n2\t3\x01\x1F");
    EXPECT_EQ(n.ToAttributeString(),
              u"Lines=\"1&#13;&#10;2&#9;3\" Plain=\"x y\" Text=\"a&lt;b&gt;&amp;&quot;c&quot;\" ");
    // Values are written between double quotes, so an apostrophe needs no escape, and letters
    // outside ASCII pass unchanged.
    EXPECT_EQ(EscapeXmlAttribute(u"'\u00E9\u0416"), u"'\u00E9\u0416");
}

// How a script's VAR lines rebuild the variables: "VAR" and the first blank, then key and value.
TextNode RunVarLines(WStringView text) {
    TextNode vars;
    ForEachLine(text, u"vars", [&](const TextLine& line) {
        WString command, argument, key, value;
        TextNode::SplitAtFirstBlank(line.text, command, argument);
        if (!StringEqualsNoCase(command, "VAR")) return;
        // The second split works on what follows the command. "VAR Name  two  words " leaves "Name
        // two  words ", which gives the key "Name" and the value " two  words ". With two blanks
        // after VAR the argument starts with a blank, and the key is empty.
        TextNode::SplitAtFirstBlank(argument, key, value);
        vars.Set(key, value);
    });
    return vars;
}

TEST(TextTreeTest, VarsTextIsSortedCrLfAndReadsBack) {
    TextNode n;
    n.Set(u"b", u"2");
    n.Set(u"A", u"1");
    n.Set(u"Name", u" two  words ");
    n.Set(u"Empty", u"");
    n.Set(u"", u"empty key");
    n.Set(u"Latin", u"\u00E9t\u00E9");
    std::string text = BuildVarsText(n);
    EXPECT_EQ(text,
              "VAR  empty key\r\nVAR A 1\r\nVAR b 2\r\nVAR Empty \r\nVAR Latin \xE9t\xE9\r\n"
              "VAR Name  two  words \r\n");
    // The saved text holds one byte per character, with U+00E9 as the byte 0xE9, so it has to be
    // widened byte by byte; decoding it as UTF-8 would not restore the letter.
    TextNode back = RunVarLines(WidenString(text));
    EXPECT_EQ(EntriesOf(back), EntriesOf(n));
}

TEST(TextTreeTest, VarsTextRefusesWhatWouldNotReadBack) {
    struct Case {
        const char* name;
        WString key;
        WString value;
    };
    // Each of these would come back as something else. The value "x\nEXIT" would end its line
    // early and leave EXIT as a command of its own, and the key "Two words" would read back as the
    // key "Two" with the value "words x".
    const Case cases[] = {
        {"CR in value", u"Name", u"x\rQUIT"},
        {"LF in value", u"Name", u"x\nEXIT"},
        {"CR LF in value", u"Name", u"x\r\nEXIT"},
        {"NUL in value", u"Name", WString(u"x\0y", 3)},
        {"LF in key", u"Na\nme", u"x"},
        {"NUL in key", WString(u"N\0", 2), u"x"},
        {"blank in key", u"Two words", u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        TextNode n;
        n.Set(u"Before", u"1");
        n.Set(c.key, c.value);
        n.Set(u"Zafter", u"2");
        std::string text = BuildVarsText(n, u"Config.cfg");
        // Only the offending entry is left out; the entries sorted before and after it are still
        // written.
        EXPECT_EQ(text, "VAR Before 1\r\nVAR Zafter 2\r\n");
        EXPECT_TRUE(log.Contains("Config.cfg"));
        EXPECT_TRUE(log.Contains("was not saved"));
    }
}

TEST(TextTreeTest, ConfigStoreIsOneProcessWideNode) {
    TextNode& store = ConfigStore();
    EXPECT_EQ(&store, &ConfigStore());
    store.Set(u"TextTreeTestKey", u"7");
    EXPECT_EQ(ConfigStore().Find(u"texttreetestkey").GetInt(0), 7);
    // The store outlives this test, so the key is taken out again to keep it from showing up in
    // others.
    store.Remove(u"TextTreeTestKey");
}

}  // namespace
}  // namespace zr

// ---- files ---------------------------------------------------------------------------------------

namespace zr {
namespace {

// A temporary folder mounted as the only file system.
class TextTreeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // File systems left mounted by earlier code could answer for a name that this folder
        // lacks, so they go first.
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    // Runs before the member dir is destroyed, so no mounted file system outlives its folder.
    void TearDown() override { Files().UnmountAll(); }
    // Saving takes a path on the disk, while ParseFile and FILE lines take names that are looked
    // up in the mounted folders.
    WString DiskPath(const std::string& name) const { return FromUtf8(dir.File(name)); }
    // Counts log lines, not occurrences: a line that holds the text twice adds one.
    int Count(const test::LogCapture& log, const std::string& text) const {
        int n = 0;
        for (const auto& l : log.Lines())
            n += l.find(text) != std::string::npos;
        return n;
    }

    test::TempDir dir;
};

TEST_F(TextTreeFileTest, IncludesNestAndLaterLinesWin) {
    dir.Write("Maps/Properties/a.cfg", "B 0\nC 0\nFILE Sub\\b.cfg\nC 3\n");
    dir.Write("Maps/Properties/SUB/B.CFG", "D 4\rC 9\r");  // found ignoring case
    test::LogCapture log;
    TextNode n;
    // An include is read at the place of its line. C goes 0, then 9 from the nested file, then 3
    // from the rest of a.cfg; B goes 1, 0, then 2 from the outer text. The outer FILE entry is
    // stored after its include was read, which is why its value a.cfg replaces the nested one.
    n.Parse(u"A 1\r\nB 1\r\nfile a.cfg\r\nB 2\r\n", u"Maps\\Properties\\");
    // The included file's FILE line came first, so the key keeps that spelling.
    EXPECT_EQ(EntriesOf(n),
              (Entries{{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}, {u"D", u"4"}, {u"FILE", u"a.cfg"}}));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(TextTreeFileTest, ParseFileReadsThroughTheFileSystems) {
    dir.Write("Settings/Online.txt", "Server master.example\r\nPort 28000\r\n");
    TextNode n;
    n.Set(u"Old", u"1");
    ASSERT_TRUE(n.ParseFile(u"online.TXT", u"SETTINGS\\"));
    EXPECT_EQ(EntriesOf(n), (Entries{{u"Port", u"28000"}, {u"Server", u"master.example"}}));

    test::LogCapture log;
    // The failure has to be found before anything is cleared, since a successful ParseFile
    // replaces the old entries, as it did with Old above.
    EXPECT_FALSE(n.ParseFile(u"Missing.txt", u"Settings\\"));
    EXPECT_TRUE(log.Contains("Script Settings\\Missing.txt not found"));
    EXPECT_EQ(n.Count(), 2u);  // left as it was
}

TEST_F(TextTreeFileTest, FilesThatIncludeThemselvesAreReadOnce) {
    dir.Write("Self.cfg", "A 1\r\nFILE Self.cfg\r\nB 2\r\n");
    dir.Write("One.cfg", "FILE Two.cfg\r\nX 1\r\n");
    dir.Write("Two.cfg", "FILE one.CFG\r\nY 2\r\n");
    dir.Write("Loop.cfg", "FILE Loop.cfg\nL 1\n");
    struct Case {
        const char* name;
        std::function<void(TextNode&)> parse;
        Entries entries;
    };
    // The second file names the first as one.CFG, so the check must ignore case. A refused include
    // skips only that line: B, X and Y, which come after it, are still read. The text without a
    // name is no file itself, so Loop.cfg is opened once and refused on its own FILE line.
    const Case cases[] = {
        {"directly",
         [](TextNode& n) { n.ParseFile(u"Self.cfg"); },
         {{u"A", u"1"}, {u"B", u"2"}, {u"FILE", u"Self.cfg"}}},
        {"through another file",
         [](TextNode& n) { n.ParseFile(u"One.cfg"); },
         {{u"FILE", u"Two.cfg"}, {u"X", u"1"}, {u"Y", u"2"}}},
        {"from a text without a name",
         [](TextNode& n) { n.Parse(u"FILE Loop.cfg"); },
         {{u"FILE", u"Loop.cfg"}, {u"L", u"1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        TextNode n;
        c.parse(n);
        EXPECT_EQ(EntriesOf(n), c.entries);
        EXPECT_EQ(Count(log, "includes itself"), 1);
    }
}

TEST_F(TextTreeFileTest, IncludesStayInsideTheMountedFolders) {
    dir.Write("Secret.cfg", "Password 1\r\n");
    dir.Write("Maps/Properties/Crate.txt", "Mass 5\r\nFILE ..\\..\\Secret.cfg\r\nFILE /etc/hostname\r\n");
    test::LogCapture log;
    TextNode n;
    ASSERT_TRUE(n.ParseFile(u"Crate.txt", u"Maps\\Properties\\"));
    // Secret.cfg lies inside the mounted folder and the name would lead to it, so it is the ".."
    // that is refused, not the place it points to.
    EXPECT_FALSE(n.HasKey(u"Password"));
    EXPECT_EQ(n.Find(u"Mass").GetInt(0), 5);
    EXPECT_EQ(Count(log, "not a plain relative name"), 2);
}

TEST_F(TextTreeFileTest, IncludesAreBoundedPerLoadAndNamesComparedAsTheyOpen) {
    // Seven files that each include the next ten times: ten million includes without a bound.
    for (int i = 0; i < 7; ++i) {
        std::string text = "K" + std::to_string(i) + " 1\r\n";
        for (int k = 0; k < 10; ++k)
            text += "FILE F" + std::to_string(i + 1) + ".cfg\r\n";
        dir.Write("F" + std::to_string(i) + ".cfg", text);
    }
    dir.Write("F7.cfg", "K7 1\r\n");
    {
        test::LogCapture log;
        TextNode n;
        ASSERT_TRUE(n.ParseFile(u"F0.cfg"));
        // Includes are read depth first, so the first seven lead straight down to F7, and its key
        // is set long before the bound is reached.
        EXPECT_TRUE(n.HasKey(u"K7"));
        EXPECT_GE(Count(log, "passes the number of includes one load may read"), 1);
    }

    // Blanks around the name, case, '/' and "." components: the file that is open already.
    dir.Write("Again.cfg", "A 1\r\nFILE Again.cfg   \r\nFILE ./AGAIN.CFG\r\nFILE .\\\\Again.cfg\r\nB 2\r\n");
    {
        test::LogCapture log;
        TextNode n;
        ASSERT_TRUE(n.ParseFile(u"Again.cfg"));
        // One refusal for each FILE line; the last of them also doubles the backslash. B comes
        // after all three and is still read.
        EXPECT_EQ(Count(log, "includes itself"), 3);
        EXPECT_EQ(n.Find(u"B").GetInt(0), 2);
    }

    // A blank before an absolute name does not make it relative (the file layer drops it).
    {
        test::LogCapture log;
        TextNode n;
        // The split drops one blank, so the first name arrives as " /etc/hostname". The second
        // shows that a leading backslash counts as absolute too.
        n.Parse(u"FILE  /etc/hostname\r\nFILE \\etc\\hostname\r\nX 1\r\n");
        EXPECT_EQ(Count(log, "not a plain relative name"), 2);
        EXPECT_EQ(n.Count(), 2u);  // FILE and X
    }
}

TEST_F(TextTreeFileTest, IncludeDepthIsLimited) {
    // The chain is longer than the limit, so the limit and not a missing file ends it. With the 16
    // named in the log, Chain0 to Chain15 are read, the FILE line in Chain15 is refused, and K16
    // is never set.
    for (int i = 0; i < 20; ++i)
        dir.Write("Chain" + std::to_string(i) + ".cfg",
                  "K" + std::to_string(i) + " 1\r\nFILE Chain" + std::to_string(i + 1) + ".cfg\r\n");
    test::LogCapture log;
    TextNode n;
    n.Parse(u"FILE Chain0.cfg");
    for (int i = 0; i < TextNode::kMaxIncludeDepth; ++i)
        EXPECT_TRUE(n.HasKey(WidenString("K" + std::to_string(i)))) << i;
    EXPECT_FALSE(n.HasKey(WidenString("K" + std::to_string(TextNode::kMaxIncludeDepth))));
    EXPECT_EQ(Count(log, "nested deeper than 16"), 1);
}

TEST_F(TextTreeFileTest, SaveVarsRoundTrip) {
    TextNode n;
    n.Set(u"ResX", u"1024");
    n.Set(u"resy", u"768");
    n.Set(u"PlayerName", u" Ren\u00E9  the 2nd ");
    n.Set(u"Empty", u"");
    // The saved line starts with VAR, so the semicolon is not at its start and begins no comment.
    // In the same way the FILE entry is saved as a variable and includes nothing when read back.
    n.Set(u"Semicolon", u";not a comment");
    n.Set(u"FILE", u"Other.cfg");
    ASSERT_TRUE(n.SaveVars(DiskPath("Options/Config.cfg")));
    std::string bytes = dir.Read("Options/Config.cfg");
    EXPECT_EQ(bytes, BuildVarsText(n));
    // The first line takes 12 bytes, "VAR Empty " and CR LF, which leaves 7 for "VAR FIL". The
    // count holds only if line ends are written as they are.
    EXPECT_EQ(bytes.substr(0, 19), "VAR Empty \r\nVAR FIL");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(EntriesOf(RunVarLines(WidenString(bytes))), EntriesOf(n));

    // Saving again replaces the file.
    n.Remove(u"FILE");
    ASSERT_TRUE(n.SaveVars(DiskPath("Options/Config.cfg")));
    EXPECT_EQ(EntriesOf(RunVarLines(WidenString(dir.Read("Options/Config.cfg")))), EntriesOf(n));
}

TEST_F(TextTreeFileTest, SaveVarsLeavesOutUnsafeEntries) {
    test::LogCapture log;
    TextNode n;
    n.Set(u"Good", u"1");
    n.Set(u"Bad", u"1\r\nEXIT");
    // An entry left out does not make the save fail: the result tells whether the file was
    // written, and the log names what is not in it.
    ASSERT_TRUE(n.SaveVars(DiskPath("Config.cfg")));
    EXPECT_EQ(dir.Read("Config.cfg"), "VAR Good 1\r\n");
    EXPECT_TRUE(log.Contains("Bad was not saved"));
}

TEST_F(TextTreeFileTest, SaveVarsReportsFailureAndKeepsTheOldFile) {
    TextNode n;
    n.Set(u"A", u"new");
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        // A file stands where a folder should be.
        {"folder is a file", "Blocker/Config.cfg", [&] { dir.Write("Blocker", "x"); }},
        // The temporary file cannot be made: the old file must survive.
        {"temporary file blocked", "Kept/Config.cfg",
         [&] {
             dir.Write("Kept/Config.cfg", "VAR A old\r\n");
             // A folder that already has the temporary name keeps a file from being made there, so
             // the save fails before it touches Config.cfg.
             std::filesystem::create_directories(dir.File("Kept/Config.cfg.tmp"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        test::LogCapture log;
        EXPECT_FALSE(n.SaveVars(DiskPath(c.path)));
        EXPECT_TRUE(log.Contains("could not be written"));
    }
    EXPECT_EQ(dir.Read("Kept/Config.cfg"), "VAR A old\r\n");
}

}  // namespace
}  // namespace zr
