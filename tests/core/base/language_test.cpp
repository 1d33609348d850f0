/*
 * Language tables are built in memory, damaged on purpose or written by the zrdata tool, then read
 * back through Language. TableBuilder produces the bytes of a table, Load feeds them to a Language
 * through a MemoryStream, and the tests look at the texts, the list of characters and the log. The
 * fixture further down works with real files: it mounts a temporary folder on the shared file
 * systems and runs zrdata as a child process in that folder. Scrambling is checked on its own
 * first, since the builder relies on it for the other tables.
 */
#include "core/base/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

// Builds table files in memory.
class TableBuilder {
public:
    // The count goes into the header in place of the real number of entries if it is given, which
    // lets a test build a table that lies about its size.
    explicit TableBuilder(int32_t width, std::optional<int32_t> count = std::nullopt)
        : width_(width), count_(count) {}

    // A text stored with the scrambling the reader undoes.
    TableBuilder& Add(int32_t key, WStringView text) {
        std::vector<char16_t> units(text.begin(), text.end());
        // Width 0 stores one byte per unit, so texts for such a table must stay within U+00FF;
        // higher units would lose their upper byte here.
        if (width_ == 0) {
            std::vector<uint8_t> bytes(units.begin(), units.end());
            ScrambleUnits(bytes.data(), bytes.size());
            return AddRaw8(key, bytes);
        }
        // Whole 16-bit units are scrambled first and split into bytes afterwards, low byte first.
        // Scrambling the bytes instead would give a different chain of sums.
        ScrambleUnits(units.data(), units.size());
        Int(key);
        Int(static_cast<int32_t>(units.size()));
        for (char16_t u : units) {
            body_.push_back(static_cast<uint8_t>(u & 0xFF));
            body_.push_back(static_cast<uint8_t>(u >> 8));
        }
        ++added_;
        return *this;
    }
    // Stored bytes as given (already scrambled).
    TableBuilder& AddRaw8(int32_t key, const std::vector<uint8_t>& stored) {
        Int(key);
        Int(static_cast<int32_t>(stored.size()));
        body_.insert(body_.end(), stored.begin(), stored.end());
        ++added_;
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        // Three signature bytes are followed by four little-endian 32-bit numbers, the last two
        // being the width and the count. The entries therefore start at byte 19, and the width at
        // byte 11.
        std::vector<uint8_t> out{'Z', 'R', '2'};
        auto put = [&](int32_t v) {
            for (int s = 0; s < 32; s += 8)
                out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> s) & 0xFF));
        };
        put(0);
        put(0);
        put(width_);
        put(count_ ? *count_ : added_);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    void Int(int32_t v) {
        for (int s = 0; s < 32; s += 8)
            body_.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> s) & 0xFF));
    }
    int32_t width_;
    std::optional<int32_t> count_;
    int32_t added_ = 0;
    std::vector<uint8_t> body_;
};

// Language keeps a pointer to the map, so the map is declared first and outlives it: members are
// destroyed in reverse order. Load returns the whole on the heap, which keeps the address of the
// map fixed.
struct Loaded {
    Language::TextMap texts;
    std::unique_ptr<Language> language;
    bool ok = false;
};

std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& bytes) {
    auto l = std::make_unique<Loaded>();
    l->language = std::make_unique<Language>(&l->texts);
    l->language->SetPath(u"Misc\\Test.ZRL");
    MemoryStream s(u"Misc\\Test.ZRL", bytes);
    l->ok = l->language->LoadFrom(s);
    return l;
}

TEST(LanguageTest, UnscramblingMatchesHandWorkedValues) {
    // "Hi": stored unit 1 = 'i' + 'H' = 0xB1; chain = 0xB1; unit 0 = ~('H' + 0xB1) = 0x06.
    uint8_t hi[] = {0x06, 0xB1};
    UnscrambleUnits(hi, 2);
    EXPECT_EQ(hi[0], 'H');
    EXPECT_EQ(hi[1], 'i');

    // Undoing the steps above by hand: unit 0 is ~0x9E - 0x9E = 0x61 - 0x9E = 0xC3, and unit 1 is
    // 0x9E - 0xC3 = 0xDB, both modulo 256.
    uint8_t twice[] = {0x9E, 0x9E};
    UnscrambleUnits(twice, 2);
    EXPECT_EQ(twice[0], 0xC3);
    EXPECT_EQ(twice[1], 0xDB);

    // A single unit always reads as 0.
    for (int b : {0x00, 0x9E, 0xFF, 0x41}) {
        uint8_t one[] = {static_cast<uint8_t>(b)};
        UnscrambleUnits(one, 1);
        EXPECT_EQ(one[0], 0) << b;
    }
    char16_t wide[] = {0x1234};
    UnscrambleUnits(wide, 1);
    EXPECT_EQ(wide[0], 0);
}

// One unit is left out because it reads as 0 whatever was stored, so there is nothing to invert.
// The samples include sums that wrap around, such as a row of 0xFF.
TEST(LanguageTest, ScramblingIsTheInverseForTwoOrMoreUnits) {
    const std::vector<std::vector<uint8_t>> bytes = {{'a', 'b'},
                                                     {0x00, 0xFF},
                                                     {0xFF, 0xFF, 0xFF},
                                                     {'M', 'e', 'n', 'u', ' ', 'x'},
                                                     {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (const auto& plain : bytes) {
        std::vector<uint8_t> u = plain;
        ScrambleUnits(u.data(), u.size());
        UnscrambleUnits(u.data(), u.size());
        EXPECT_EQ(u, plain);
    }
    // The explicit length keeps the zero unit in the second text. The last text begins with a
    // surrogate pair, which is scrambled as two separate units.
    const std::vector<std::u16string> wides = {u"ab", std::u16string(u"\uFFFF\0", 2), u"\u0416\u00C9x",
                                               u"\U0001F600 z"};
    for (const auto& plain : wides) {
        std::u16string u = plain;
        ScrambleUnits(u.data(), u.size());
        UnscrambleUnits(u.data(), u.size());
        EXPECT_EQ(u, plain);
    }
}

// Bytes stand for the characters up to U+00FF, so accented Latin letters fit. Negative keys and
// empty texts are valid entries, and an 8-bit table leaves the list of characters empty.
TEST(LanguageTest, ReadsEightBitTables) {
    auto l = Load(
        TableBuilder(0).Add(1, u"Start").Add(2, u"Options  ").Add(3, u"\u00C9t\u00E9").Add(-4, u"").Bytes());
    ASSERT_TRUE(l->ok);
    EXPECT_EQ(l->texts.size(), 4u);
    EXPECT_EQ(l->language->GetText(1), u"Start");
    EXPECT_EQ(l->language->GetText(2), u"Options");  // trailing blanks trimmed
    EXPECT_EQ(l->language->GetText(3), u"\u00C9t\u00E9");
    EXPECT_EQ(l->language->GetText(-4), u"");
    EXPECT_EQ(l->language->GetCharacters().Count(), 0);
}

TEST(LanguageTest, SingleByteTextIsEmpty) {
    auto l = Load(TableBuilder(0).AddRaw8(7, {0x9E}).Bytes());
    ASSERT_TRUE(l->ok);
    // The key has to be in the map even though its text is empty; a missing key would give a
    // placeholder instead.
    ASSERT_EQ(l->texts.count(7), 1u);
    EXPECT_EQ(l->texts[7], u"");
}

TEST(LanguageTest, FirstOfDuplicateKeysStays) {
    auto l = Load(TableBuilder(0).Add(5, u"first").Add(5, u"second").Bytes());
    EXPECT_EQ(l->texts.size(), 1u);
    EXPECT_EQ(l->language->GetText(5), u"first");
}

// The first lookup stores the placeholder in the map, which was empty before and has one entry
// afterwards. The second lookup finds it there, so nothing more is logged. In the expected text
// the key 999 stands between ^1 and ^7.
TEST(LanguageTest, MissingKeyGivesPlaceholderAndLogsOnce) {
    test::LogCapture log;
    auto l = Load(TableBuilder(0).Bytes());
    ASSERT_TRUE(l->ok);
    EXPECT_EQ(l->language->GetText(999), u"Undefined key ^1999^7");
    EXPECT_TRUE(log.Contains("zrEngine: Requested key 999 is not in language"));
    log.Clear();
    EXPECT_EQ(l->language->GetText(999), u"Undefined key ^1999^7");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(l->texts.size(), 1u);
}

TEST(LanguageTest, WideTablesListCharactersAboveLatin1) {
    auto l = Load(TableBuilder(1)
                      .Add(1, u"\u00C9\u0416a")
                      .Add(2, u"\u0416\u4E2D\u00C9")
                      .Add(2, u"\u3042 duplicate key: not read into the list")
                      .Bytes());
    ASSERT_TRUE(l->ok);
    EXPECT_EQ(l->language->GetText(1), u"\u00C9\u0416a");
    const auto& chars = l->language->GetCharacters();
    // Characters are listed once each, in the order they first appear. U+00C9 and the plain
    // letters lie within Latin-1 and are left out, and U+0416 counts once although two texts have
    // it.
    ASSERT_EQ(chars.Count(), 3);
    EXPECT_EQ(chars[0], u'\u0416');
    EXPECT_EQ(chars[1], u'\u4E2D');
    // Every text read counts, even one whose key was taken.
    EXPECT_EQ(chars[2], u'\u3042');
}

// Key 42 was in the caller's map before the load and must be gone after it, so texts of two
// languages do not mix.
TEST(LanguageTest, LoadingEmptiesTheMapFirst) {
    Language::TextMap texts{{42, u"old"}};
    Language lang(&texts);
    MemoryStream s(u"x", TableBuilder(0).Add(1, u"new").Bytes());
    EXPECT_TRUE(lang.LoadFrom(s));
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.count(42), 0u);
}

TEST(LanguageTest, DamagedFilesAreRefusedWithoutCrashing) {
    std::vector<uint8_t> good = TableBuilder(0).Add(1, u"one").Add(2, u"two").Add(3, u"three").Bytes();
    // The last field is the number of entries left in the map after the failure. Entries read
    // before the damage stay: a cut in the third leaves two, while a bad header or count leaves
    // none.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
        size_t kept;
    };
    std::vector<Case> cases = {
        {"not a table", {'X', 'Y', 'Z', 0, 0, 0, 0}, "is NOT a ZRL File", 0},
        {"empty file", {}, "is NOT a ZRL File", 0},
        {"header cut short", {'Z', 'R', '2', 0, 0, 0, 0, 0}, "damaged", 0},
        {"unknown width", TableBuilder(2).Add(1, u"x").Bytes(), "unknown text width", 0},
        {"count beyond the file", TableBuilder(0, 1000000).Add(1, u"one").Bytes(), "damaged", 0},
        {"negative count", TableBuilder(0, -5).Bytes(), "damaged", 0},
        {"cut inside the third entry", std::vector<uint8_t>(good.begin(), good.end() - 2), "damaged", 2},
    };
    // A string count larger than what is left.
    std::vector<uint8_t> hugeString = TableBuilder(0).Add(1, u"one").AddRaw8(2, {'a', 'b'}).Bytes();
    // The last six bytes are the count of the second entry and its two characters. Setting the two
    // low bytes of the count makes it 65535 with only 2 bytes left.
    hugeString[hugeString.size() - 6] = 0xFF;
    hugeString[hugeString.size() - 5] = 0xFF;
    cases.push_back({"string count beyond the file", hugeString, "damaged", 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        auto l = Load(c.bytes);
        EXPECT_FALSE(l->ok);
        EXPECT_TRUE(log.Contains(c.message));
        EXPECT_TRUE(log.Contains("Misc\\Test.ZRL"));
        EXPECT_EQ(l->texts.size(), c.kept);
        // Every lookup still answers.
        EXPECT_FALSE(l->language->GetText(77).empty());
    }
}

TEST(LanguageTest, PathForName) {
    EXPECT_EQ(Language::PathForName(u"English"), u"Misc\\English.ZRL");
}

}  // namespace
}  // namespace zr

// ---- files and the data writer -----------------------------------------------------------------

namespace zr {
namespace {

// The tests share the list that Files() returns, so it is emptied before each test and again after
// it. TearDown runs before the fixture's members are destroyed, which unmounts the folder while it
// still exists.
class LanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    void TearDown() override { Files().UnmountAll(); }

    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }

    // Runs the data writer in the folder; returns its exit status and keeps what it printed.
    int RunZrdata(const std::vector<std::string>& arguments) {
        // The tool starts in the temporary folder, so the relative names in the arguments refer to
        // files there.
        test::ChildProcess tool(ZR_ZRDATA_PATH, arguments, dir.Path());
        int status = tool.Wait(test::kEventTimeout);
        errors = tool.Output();
        return status;
    }

    test::TempDir dir;
    std::string errors;
};

TEST_F(LanguageFileTest, LoadsThroughTheFileSystems) {
    WriteBytes("misc/english.zrl", TableBuilder(0).Add(1, u"Start").Bytes());
    Language::TextMap texts;
    // The constructor with a path loads at once, as the text below is there without a call to
    // Load. The file was written in lower case and is found all the same.
    Language lang(Language::PathForName(u"English"), &texts);
    EXPECT_EQ(lang.GetPath(), u"Misc\\English.ZRL");
    EXPECT_EQ(lang.GetText(1), u"Start");

    test::LogCapture log;
    lang.SetPath(Language::PathForName(u"Klingon"));
    // A failed load empties the map too: key 1 was there from the English table and now gives the
    // placeholder.
    EXPECT_FALSE(lang.Load());
    EXPECT_TRUE(log.Contains("Language table ^1Misc\\Klingon.ZRL^7 not found")) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(lang.GetText(1), u"Undefined key ^11^7");
}

TEST_F(LanguageFileTest, ZrdataWritesWhatTheReaderReads) {
    // A byte order mark, CR LF and LF lines, comments, escapes, a one-character text, an empty one.
    dir.Write("English.txt",
              "\xEF\xBB\xBF# Menu words\r\n"
              "1\tStart race\r\n"
              "2   Options   \r\n"
              "\r\n"
              "   # an indented comment\n"
              "-3\tX\n"
              "4\n"
              "5\tCaf\xC3\xA9 \\\\ done\n"
              "6\tTwo\\nlines\\tand a tab\n"
              "2147483647\t#not a comment\n");
    // The folders Out and Misc do not exist yet, so the tool has to make them.
    ASSERT_EQ(RunZrdata({"language", "English.txt", "Out/Misc/English.ZRL"}), 0) << errors;
    Language::TextMap texts;
    Language lang(Language::PathForName(u"English"), &texts);
    // Blanks between key and text and at the end of the line are gone, a key alone has an empty
    // text, and a number sign after the key belongs to the text. The one-character text comes back
    // whole, although a single stored unit would read as empty, so the writer cannot store it as
    // just one unit.
    Language::TextMap expected = {{1, u"Start race"},
                                  {2, u"Options"},
                                  {-3, u"X"},
                                  {4, u""},
                                  {5, u"Caf\u00E9 \\ done"},
                                  {6, u"Two\nlines\tand a tab"},
                                  {2147483647, u"#not a comment"}};
    // Read from where the writer put it.
    MemoryStream s(u"English.ZRL", [&] {
        std::string b = dir.Read("Out/Misc/English.ZRL");
        return std::vector<uint8_t>(b.begin(), b.end());
    }());
    ASSERT_TRUE(lang.LoadFrom(s));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(lang.GetCharacters().Count(), 0);
    std::string bytes = dir.Read("Out/Misc/English.ZRL");
    // Byte 11 is the low byte of the width, after three signature bytes and two 4-byte numbers.
    EXPECT_EQ(bytes[11], 0);  // 8-bit texts
}

// The file is written where PathForName looks for it, so the constructor loads it through the
// mounted folder. The second text stays within Latin-1 and adds nothing to the list of characters,
// and the third shows that a single wide character survives.
TEST_F(LanguageFileTest, ZrdataWritesWideTables) {
    dir.Write("Russian.txt", "1 \xD0\x9F\xD1\x83\xD1\x81\xD0\xBA\n2 \xC3\x89t\xC3\xA9\n3 \xD0\x96\n");
    ASSERT_EQ(RunZrdata({"language", "--wide", "Russian.txt", "Misc/Russian.ZRL"}), 0) << errors;
    Language::TextMap texts;
    Language lang(Language::PathForName(u"Russian"), &texts);
    EXPECT_EQ(texts,
              (Language::TextMap{{1, u"\u041F\u0443\u0441\u043A"}, {2, u"\u00C9t\u00E9"}, {3, u"\u0416"}}));
    std::vector<char16_t> chars(lang.GetCharacters().begin(), lang.GetCharacters().end());
    EXPECT_EQ(chars, (std::vector<char16_t>{0x41F, 0x443, 0x441, 0x43A, 0x416}));
}

// A faulty source ends the tool with status 1, a message that tells what is wrong, and no output
// file. The cases share one folder and one output name, so a table left by one case would also
// fail those after it.
TEST_F(LanguageFileTest, ZrdataRefusesFaultySources) {
    struct Case {
        const char* name;
        std::string source;
        const char* message;
    };
    // Some cases sit just past a limit: 2147483648 is one more than a signed 32-bit key can hold,
    // and the overlong line has 1102 characters where 1023 are allowed. A lone 0xE9 is a letter in
    // Latin-1 but an incomplete sequence in UTF-8.
    const Case cases[] = {
        {"duplicate key", "1 a\n2 b\n1 c\n", "in.txt:3: key 1 was given already on line 1"},
        {"wide character without --wide", "1 ok\n2 \xD0\x96\n",
         "in.txt:2: the character U+0416 needs --wide"},
        {"no key", "Start race\n", "in.txt:1: expected a key"},
        {"key glued to the text", "12abc\n", "in.txt:1: the key must be followed by a tab or a blank"},
        {"key out of range", "2147483648 x\n", "in.txt:1: expected a key"},
        {"unknown escape", "1 a\\qb\n", "in.txt:1: unknown escape \\q"},
        {"backslash at the end", "1 a\\\n", "in.txt:1: a backslash ends the line"},
        {"overlong line", "1 " + std::string(1100, 'x') + "\n2 y\n", "1 line(s) longer than 1023"},
        {"not UTF-8", "1 caf\xE9\n", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("in.txt", c.source);
        EXPECT_EQ(RunZrdata({"language", "in.txt", "bad.ZRL"}), 1);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(dir.File("bad.ZRL")));
    }
}

// Status 2 means that the command line is wrong, 1 that the input could not be read, and 0 that
// help was asked for. The input file exists, so the complaints about arguments do not come from a
// missing file.
TEST_F(LanguageFileTest, ZrdataUsageErrors) {
    dir.Write("in.txt", "1 a\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "usage: zrdata <command>"},
        {{"paint"}, 2, "unknown command paint"},
        {{"language"}, 2, "expected an input and an output file"},
        {{"language", "in.txt"}, 2, "usage: zrdata language <input.txt> <output.ZRL> [--wide]"},
        {{"language", "in.txt", "o.ZRL", "--narrow"}, 2, "unknown option --narrow"},
        {{"language", "missing.txt", "o.ZRL"}, 1, "cannot read missing.txt"},
        {{"help"}, 0, "language <input.txt> <output.ZRL> [--wide]"},
        {{"help", "language"}, 0, "usage: zrdata language"},
        {{"help", "paint"}, 2, "unknown command paint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(RunZrdata(c.arguments), c.status);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

// The table comes from the folder named by ZR_TEST_DATA and is read with a plain stream, so no
// file system has to be mounted. The variable is checked first because building a string from a
// null pointer is undefined.
TEST(LanguageRundataTest, DemoTableIsBuilt) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr) << "ZR_TEST_DATA is not set: run the tests with CTest";
    std::ifstream f(std::string(data) + "/Misc/English.ZRL", std::ios::binary);
    ASSERT_TRUE(f.good());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Language::TextMap texts;
    Language lang(&texts);
    MemoryStream s(u"Misc\\English.ZRL", bytes);
    ASSERT_TRUE(lang.LoadFrom(s));
    // A missing key would give the placeholder text, so these checks also prove that both keys are
    // in the table.
    EXPECT_EQ(lang.GetText(1), u"Single player");
    EXPECT_EQ(lang.GetText(10), u"OK");
}

}  // namespace
}  // namespace zr
