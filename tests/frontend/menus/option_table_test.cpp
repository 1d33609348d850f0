// The option table: it agrees with itself and with the option classes, its readers fall back and
// clamp as its rows say, each list's hardware rule is its own row's; and the start-up's check of the
// menu pages against the registered functions and the option rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/base/format.h"
#include "core/base/option_table.h"
#include "frontend/core/page_bindings.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/support/program_sources.h"

namespace zr::test {
namespace {

using Lines = std::vector<std::string>;

// Both checks return their findings as lines of text, so an empty list means agreement and a
// failure prints the faults themselves. The lookup is then compared by address: finding an equal
// copy, or an earlier row with the same function name, would not pass.
TEST(OptionTableTest, TheTableAgreesWithItselfAndWithTheOptionClasses) {
    EXPECT_EQ(OptionTableFaults(OptionTable()), Lines());
    EXPECT_EQ(OptionClassFaults(), Lines());
    for (const OptionRow& row : OptionTable())
        EXPECT_EQ(FindOptionByFunction(MakeWideString(row.function)), &row) << row.function;
    // A name no row has gives null rather than a default row, so a caller has to test the result
    // before using it.
    EXPECT_EQ(FindOptionByFunction(u"zrRoofLights"), nullptr);
}

// Each case damages a copy of the real table in one place and expects the exact line for it. Rows
// are counted from zero, and the index has to equal the option id. The expected lines quote real
// positions and names, such as zrReflectionQuality at 6 and zrMotionBlur at 7, so moving or
// inserting rows means updating these cases.
TEST(OptionTableTest, EachSlipInATableIsNamed) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // rows to damage as its argument.
        void (*slip)(std::vector<OptionRow>&);
        std::string line;
    };
    const Case cases[] = {
        {"rows swapped", [](std::vector<OptionRow>& r) { std::swap(r[3], r[4]); },
         "row 3 (zrTextureQuality) holds option id 4"},
        {"one function twice", [](std::vector<OptionRow>& r) { r[7].function = "zrReflectionQuality"; },
         "row 7 (zrReflectionQuality) has the function of row 6"},
        {"one key twice", [](std::vector<OptionRow>& r) { r[7].key = u"reflectionquality"; },
         "row 7 (zrMotionBlur) has the key of row 6"},
        {"a list without a key", [](std::vector<OptionRow>& r) { r[5].key = nullptr; },
         "row 5 (zrShadowQuality) is a list without a key"},
        {"an empty range", [](std::vector<OptionRow>& r) { r[13].highest = 0.0f; },
         "row 13 (zrFXVolume) has an empty range"},
        {"a row without an id",
         [](std::vector<OptionRow>& r) {
             // The added row copies the last one and then takes a new function and key, so it does
             // not repeat those of the row it came from. What remains wrong is the count: one row
             // more than there are option ids.
             r.push_back(r.back());
             r.back().function = "zrMore";
             r.back().key = u"More";
         },
         std::to_string(OptionTable().size() + 1) + " rows for " + std::to_string(OptionTable().size()) + " option ids"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy keeps the slip out of the shared table, which the other tests and the next case
        // read.
        std::vector<OptionRow> rows = OptionTable();
        c.slip(rows);
        const Lines lines = OptionTableFaults(rows);
        // The line is searched for, not compared with the whole list, because one slip can break
        // more than one rule: swapping rows 3 and 4 also leaves row 4 holding id 3.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
            << ::testing::PrintToString(lines);
    }
}

// The integer reader takes the leading digits, so "1024x768@32" gives 1024, and text without
// digits, such as "lots", gives 0. The text reader hands back what is stored without judging it.
// An absent key gives the row's fallback: "1" for motion blur, and an empty text, read as 0, for
// reflection quality.
TEST(OptionTableTest, ReadersTakeTheRowsFallBackAndRange) {
    struct Case {
        OptionId option;
        const char16_t* stored;  // null: absent
        const char16_t* text;
        int32_t number;
    };
    const Case cases[] = {
        {OptionId::kVideoMode, nullptr, u"800x600@32", 800},
        {OptionId::kVideoMode, u"1024x768@32", u"1024x768@32", 1024},
        {OptionId::kMotionBlur, nullptr, u"1", 1},
        {OptionId::kMotionBlur, u"0", u"0", 0},
        {OptionId::kReflectionQuality, nullptr, u"", 0},
        {OptionId::kShadowQuality, u"2", u"2", 2},
        {OptionId::kCarLighting, u"lots", u"lots", 0},
        {OptionId::kPostFX, nullptr, u"", 0},
        {OptionId::kMusicPreference, u"Rock", u"Rock", 0},
    };
    for (const Case& c : cases) {
        const OptionRow& row = Option(c.option);
        SCOPED_TRACE(row.function);
        // The store is shared by the cases, so a value left by the case before would hide the
        // fallback of an absent key.
        ConfigStore().Clear();
        if (c.stored) ConfigStore().Set(row.key, c.stored);
        EXPECT_EQ(StoredOptionText(c.option), c.text);
        EXPECT_EQ(StoredOptionInt(c.option), c.number);
    }
    struct Volume {
        const char16_t* stored;
        float value;
    };
    // The float reader clamps to the row's range, here 0 to 1: "7" becomes 1 and "-2" becomes 0.
    // "0.5e1" shows that the exponent is read, since it means 5 and is clamped to 1, where
    // stopping at the "e" would give 0.5. Text that is no number gives 0, not the fallback of 1
    // that an absent key gets.
    const Volume volumes[] = {{nullptr, 1.0f}, {u"0.25", 0.25f}, {u"7", 1.0f},
                              {u"-2", 0.0f},   {u"0.5e1", 1.0f}, {u"loud", 0.0f}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.stored ? ToUtf8(v.stored) : "absent");
        ConfigStore().Clear();
        if (v.stored) ConfigStore().Set(u"MusicVolume", v.stored);
        EXPECT_FLOAT_EQ(StoredOptionFloat(OptionId::kMusicVolume), v.value);
    }
    // Later tests in the same process use this store too, so the last volume must not stay in it.
    ConfigStore().Clear();
}

// Every reader of a stored option, and the test that sets the option and sees that reader use it.
// A reader is a file of the program that reads the option's value through the table (a call given
// OptionId::k<Name>: StoredOptionInt, ...Text, ...Float, or a helper of its own); a new reader, or a
// new option, gets its line here with its test.
struct Reader {
    OptionId option;
    // Path from the source root, spelled as ForEachProgramSource reports it, because the two are
    // compared as plain strings.
    const char* file;
    const char* test;  // "Suite.Name", in tests/
};
// One line stands for a pair of option and file, however often that file reads the option. An
// option read in two files needs two lines, and both may name the same test, as the volumes do.
const Reader kReaders[] = {
    {OptionId::kVideoMode, "devices/frame/video_mode.cpp", "VideoEngineTest.AModeChangeResetsTheDeviceForItsListeners"},
    {OptionId::kVideoMode, "frontend/options/option_items.cpp", "OptionsTest.TheModesListMarksTheStoredMode"},
    {OptionId::kShaderQuality, "frontend/options/option_items.cpp", "OptionsGlTest.APresetAppliesTheStoredShaderDetail"},
    {OptionId::kShadowQuality, "world/lights/global_lighting.cpp",
     "GlWorldTest.TheShadowQualityOptionDecidesTheShadowsTheLightingDraws"},
    {OptionId::kReflectionQuality, "world/lights/ocean.cpp",
     "GlWorldTest.WaterEffectsArePerPlaneAndTheReflectionIsReadBack"},
    {OptionId::kMotionBlur, "game/game_mlp.cpp", "MotionBlurOptionTest.TheGameBlursOnlyWhileTheOptionIsOn"},
    {OptionId::kCarLighting, "vehicles/car/car_effects.cpp", "CarFixture.TheCarLightingOptionDecidesWhoseHeadLightsShine"},
    {OptionId::kPostFX, "devices/video/post_effects.cpp", "PostEffectsTest.WithThePostFxSettingOffTheFrameIsOnlyCleared"},
    {OptionId::kFXVolume, "frontend/core/front_end.cpp", "StoredVolumesTest.TheStoredVolumesAreHeardFromTheStart"},
    {OptionId::kFXVolume, "frontend/options/option_items.cpp", "OptionsTest.TheVolumeSlidersShowTheStoredVolumes"},
    {OptionId::kMusicVolume, "frontend/core/front_end.cpp", "StoredVolumesTest.TheStoredVolumesAreHeardFromTheStart"},
    {OptionId::kMusicVolume, "frontend/options/option_items.cpp", "OptionsTest.TheVolumeSlidersShowTheStoredVolumes"},
    {OptionId::kMusicPreference, "mission/nodes/music.cpp", "MusicTest.APreferenceWithoutMusicPlaysNothing"},
};
// Stored options nothing reads back: their lists act at once through their classes (the texture
// detail), or they are only stored (the lighting quality).
const OptionId kStoredOnly[] = {OptionId::kTextureQuality, OptionId::kLightingQuality};

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// emptiness where a missing file matters.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its comments (a reader named in a comment reads nothing).
std::string WithoutComments(const std::string& s) {
    // A line comment is skipped up to its newline, which is then copied, so "a // b" followed by
    // "c" keeps its two lines. A block comment goes without leaving anything behind. A comment
    // that never ends drops the rest of the text.
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Every (file, option) of the program's code that reads an option through the table.
std::set<std::pair<std::string, std::string>> OptionReadsInTheCode() {
    // This matches an option id that comes first after an opening parenthesis, as in
    // StoredOptionInt(OptionId::kPostFX), and captures "PostFX". An id in a braced list or after a
    // comparison sign is not counted as a read.
    const std::regex read(R"(\(\s*OptionId::k(\w+))");
    std::set<std::pair<std::string, std::string>> reads;
    ForEachProgramSource(ZR_SOURCE_DIR, [&](const std::string& file, const std::string& text) {
        // A path that begins with this prefix belongs to the table itself, whose own uses of the
        // ids are not readers.
        if (file.rfind("core/base/option_table", 0) == 0) return;
        // The stripped text needs a name of its own because the regex iterators point into it for
        // the whole loop.
        const std::string code = WithoutComments(text);
        for (std::sregex_iterator m(code.begin(), code.end(), read), end; m != end; ++m)
            reads.insert({file, (*m)[1].str()});
    });
    return reads;
}

// The body of the named test ("Suite.Name") in the tests' sources, or "" when there is none.
std::string TestText(const std::string& name) {
    // The name is split at its dot and put into a pattern for the test's macro, with or without
    // _F. White space, line breaks included, may stand around the two names, so a wrapped heading
    // is found as well.
    const size_t dot = name.find('.');
    const std::regex head("TEST(?:_F)?\\(\\s*" + name.substr(0, dot) + "\\s*,\\s*" + name.substr(dot + 1) + "\\s*\\)");
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(ZR_SOURCE_DIR) / "tests")) {
        if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
        const std::string s = ReadWhole(e.path());
        std::smatch m;
        if (!std::regex_search(s, m, head)) continue;
        const size_t from = static_cast<size_t>(m.position(0));
        // The body runs to the next line that starts with TEST, or to the end of the file, so
        // helpers written between two tests count as part of the first. Comments are removed
        // afterwards, so a key that is merely mentioned in one does not pass for setting the
        // option.
        const size_t next = s.find("\nTEST", from + 1);
        return WithoutComments(s.substr(from, next == std::string::npos ? std::string::npos : next - from));
    }
    return std::string();
}

// The list is checked in both directions: a read in the code without a line fails, and so does a
// line whose file no longer reads the option. Each keyed option must also have a reader or stand
// in kStoredOnly, but not both.
TEST(OptionTableTest, EveryReaderOfAStoredOptionIsListedWithATestThatSetsTheOption) {
    const std::set<std::pair<std::string, std::string>> reads = OptionReadsInTheCode();
    ASSERT_FALSE(reads.empty());
    // Dropping the leading "zr" of the function name gives the part after "k" in the id:
    // "zrPostFX" becomes "PostFX", which is what the code scan captures. A new option must keep
    // its function and id names in step for this to work.
    auto nameOf = [](OptionId id) { return std::string(Option(id).function + 2); };
    // Every reader in the code is listed.
    for (const auto& [file, option] : reads) {
        bool listed = false;
        for (const Reader& r : kReaders)
            listed = listed || (r.file == file && nameOf(r.option) == option);
        EXPECT_TRUE(listed) << file << " reads OptionId::k" << option << ", which has no line in kReaders";
    }
    for (const OptionRow& row : OptionTable()) {
        // A row without a key has nothing in the store, so no reader is expected of it.
        if (!row.key) continue;
        SCOPED_TRACE(row.function);
        const bool storedOnly = std::find(std::begin(kStoredOnly), std::end(kStoredOnly), row.id) != std::end(kStoredOnly);
        size_t readers = 0;
        for (const Reader& r : kReaders) {
            if (r.option != row.id) continue;
            ++readers;
            // The listed file reads it, in its code.
            EXPECT_TRUE(reads.count({r.file, nameOf(r.option)})) << r.file << " does not read OptionId::k" << nameOf(r.option);
            // Its test exists and sets the option (by its key, or through the table).
            const std::string body = TestText(r.test);
            EXPECT_FALSE(body.empty()) << "no test " << r.test << " in tests/";
            // The key is looked for as a whole wide literal, quotes included and in the row's own
            // spelling. For the music volume that is u"MusicVolume".
            const std::string key = "u\"" + ToUtf8(row.key) + "\"";
            const bool sets = body.find(key) != std::string::npos ||
                              body.find("OptionId::k" + nameOf(row.id)) != std::string::npos;
            // A missing test has already been reported just above, so an empty body passes here
            // and one mistake gives one failure.
            EXPECT_TRUE(body.empty() || sets) << r.test << " never sets " << ToUtf8(row.key);
        }
        if (storedOnly)
            EXPECT_EQ(readers, 0u) << "an option only stored has no reader";
        else
            EXPECT_GT(readers, 0u) << "a stored option without its reader in kReaders (or in kStoredOnly)";
    }
}

// Every text an options page names (its labels and rows, TextKey="N") is in the language file: an
// option's label without its text shows an empty line.
TEST(OptionTableTest, EveryTextOfAnOptionsPageIsInTheLanguageFile) {
    const fs::path data = fs::path(ZR_SOURCE_DIR) / "data";
    std::set<int> texts;
    {
        std::istringstream lines(ReadWhole(data / "Misc" / "English.txt"));
        std::string line;
        while (std::getline(lines, line)) {
            // Lines that do not start with a digit carry no text number. For the others std::stoi
            // reads the leading digits and ignores the rest of the line.
            if (line.empty() || line[0] < '0' || line[0] > '9') continue;
            texts.insert(std::stoi(line));
        }
    }
    // An unreadable language file would leave the set empty and make every label look missing;
    // stopping here points at the real cause.
    ASSERT_GT(texts.size(), 100u);
    // Several options can share a page, and the set has each page read once.
    std::set<std::string> pages;
    for (const OptionRow& row : OptionTable())
        if (row.page) pages.insert(ToUtf8(row.page));
    ASSERT_FALSE(pages.empty());
    // The raw string needs the delimiter "re" because the pattern contains a parenthesis followed
    // by a quote, which would end a plain raw string early.
    const std::regex key(R"re(TextKey="(\d+)")re");
    for (const std::string& page : pages) {
        const std::string xml = ReadWhole(data / "Menu" / page);
        ASSERT_FALSE(xml.empty()) << page;
        for (std::sregex_iterator m(xml.begin(), xml.end(), key), end; m != end; ++m)
            EXPECT_TRUE(texts.count(std::stoi((*m)[1].str())))
                << page << " names text " << (*m)[1].str() << ", which data/Misc/English.txt lacks";
    }
}

// The rule has two halves: rowEnabled says whether a row may be chosen, and correct turns a stored
// value into one the hardware can run. With shader version 11, row "1" is disabled and a stored
// "1" reads "0". At version 0 an unknown value such as "Other" stays enabled and unchanged, so the
// rule touches just the "on" value.
TEST(OptionTableTest, MotionBlurHasAHardwareRuleOfItsOwn) {
    const OptionRow& blur = Option(OptionId::kMotionBlur);
    const OptionRow& reflection = Option(OptionId::kReflectionQuality);
    ASSERT_NE(blur.rowEnabled, nullptr);
    ASSERT_NE(blur.correct, nullptr);
    // The function addresses are compared, so pointing both rows at one shared rule fails even if
    // it would give the same answers.
    EXPECT_NE(blur.rowEnabled, reflection.rowEnabled);
    EXPECT_NE(blur.correct, reflection.correct);
    struct Case {
        int ps;
        const char16_t* row;
        bool enabled;
        const char16_t* stored;
    };
    // "On" needs pixel shaders 1.4; a stored "on" without them reads "off".
    const Case cases[] = {
        {14, u"1", true, u"1"},
        {11, u"1", false, u"0"},
        {0, u"0", true, u"0"},
        {0, u"Other", true, u"Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps);
        // The shader version is the one capability that varies; the other two are held fixed
        // across the cases.
        const GraphicsCaps caps{c.ps, 20, true};
        EXPECT_EQ(blur.rowEnabled(c.row, caps), c.enabled);
        EXPECT_EQ(blur.correct(c.row, caps), c.stored);
    }
}

TEST(PageBindingsTest, APageBindingANameNoFunctionAnswersIsNamed) {
    // This predicate takes the place of the registered functions, so the scan can be tested
    // without starting the front-end. It answers two names and ignores case.
    const auto answered = [](WStringView name) {
        return WideEqualsNoCase(name, u"zrTextKey") || WideEqualsNoCase(name, u"zrShadowQuality");
    };
    struct Case {
        const char* what;
        std::string xml;
        Lines lines;
    };
    // Func, TextFunc and FuncX are each read as bindings, so one element can give more than one
    // line. Names are compared without regard to case: zrNothing and ZRNOTHING on one page give
    // one line, in the spelling met first. A page that cannot be parsed gives a line of its own.
    const Case cases[] = {
        {"every name answered",
         R"(<zrDialog><zrListBox><Ref IntName="ShadowQuality" Func="zrShadowQuality"/></zrListBox>
            <zrTextButton><Text Func="zrTextKey" TextKey="3"/></zrTextButton></zrDialog>)",
         {}},
        {"an unknown Func",
         R"(<zrDialog><zrSlider><Ref IntName="RoofLights" Func="zrRoofLights"/></zrSlider></zrDialog>)",
         {"Test.zrMenu binds zrRoofLights, which no menu function answers"}},
        {"named once per page",
         R"(<zrDialog><Enabled Func="zrNothing"/><Update Func="ZRNOTHING"/></zrDialog>)",
         {"Test.zrMenu binds zrNothing, which no menu function answers"}},
        {"a forwarded text and a size function",
         R"(<zrDialog><Text Func="zrTextKey" TextFunc="zrGone"/><Size FuncX="zrWide"/></zrDialog>)",
         {"Test.zrMenu binds zrGone, which no menu function answers",
          "Test.zrMenu binds zrWide, which no menu function answers"}},
        {"not well-formed", R"(<zrDialog><Ref Func="zrTextKey"/>)", {"Test.zrMenu is not well-formed: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = UnansweredPageBindings({{u"Test.zrMenu", c.xml}}, answered);
        // The parser's own words after the colon are its business.
        for (std::string& line : lines)
            if (size_t at = line.find("well-formed: "); at != std::string::npos) line.resize(at + 13);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(PageBindingsTest, AnOptionRowThatNamesAPageMustBeBoundThereUnderItsKey) {
    // A copy of the row is used because its page is set to null further down, which must not reach
    // the shared table.
    OptionRow row = Option(OptionId::kShadowQuality);
    struct Case {
        const char* what;
        const char16_t* pageName;
        std::string xml;
        Lines lines;
    };
    // One element has to carry both the row's function and its key as IntName; having just one of
    // them gives the "binds no" line. The key is compared without regard to case, so
    // "shadowquality" is accepted. The last case supplies a different page from the one the row
    // names, which gives a separate message.
    const Case cases[] = {
        {"bound", u"Options.zrMenu", R"(<a><Ref IntName="shadowquality" Func="zrShadowQuality"/></a>)", {}},
        {"not bound",
         u"Options.zrMenu",
         R"(<a><Ref IntName="ShadowQuality" Func="zrTextKey"/></a>)",
         {"option zrShadowQuality is shown by Options.zrMenu, which binds no zrShadowQuality with IntName "
          "ShadowQuality"}},
        {"bound under another key",
         u"Options.zrMenu",
         R"(<a><Ref IntName="Shadows" Func="zrShadowQuality"/></a>)",
         {"option zrShadowQuality is shown by Options.zrMenu, which binds no zrShadowQuality with IntName "
          "ShadowQuality"}},
        {"no such page",
         u"Other.zrMenu",
         R"(<a/>)",
         {"option zrShadowQuality is shown by Options.zrMenu, which does not exist"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnboundOptionRows({row}, {{c.pageName, c.xml}}), c.lines);
    }
    row.page = nullptr;
    EXPECT_EQ(UnboundOptionRows({row}, {}), Lines()) << "a row no page shows is not looked for";
}

using StartUpCheckTest = FrontEndTest;

// The alias gives these tests a suite name of their own on the common fixture. The first two
// checks read what the fixture's set-up has logged, so they have to come before the log is cleared
// or the check is run again.
TEST_F(StartUpCheckTest, TheShippedPagesAndTheOptionRowsAgreeWithTheRegisteredFunctions) {
    EXPECT_FALSE(log.Contains("which no menu function answers")) << log.Text();
    EXPECT_FALSE(log.Contains("Options: ")) << log.Text();
    // Without this, a run that found no pages would also report no faults and pass.
    EXPECT_GT(ReadMenuPages().size(), 20u) << "the demo data's pages are read";
    EXPECT_EQ(CheckMenuPageBindings(), Lines());
    // Each row's function answers, the plain ones as quality lists of their row.
    for (const OptionRow& row : OptionTable()) {
        // The cast gives null both for a name that is not registered and for a function of another
        // class, so one assertion covers the two.
        auto* function = dynamic_cast<zrConfigFunc*>(Fn(MakeWideString(row.function)));
        ASSERT_NE(function, nullptr) << row.function;
        EXPECT_EQ(function->Row(), &row) << row.function;
    }
    // Being bound to its own row is not enough: the class must not derive from the reflection
    // list's either, or it would inherit that list's behaviour.
    EXPECT_FALSE(Fn(u"zrMotionBlur")->IsA(zrReflectionQuality::ClassTypeId().Hash()));
}

TEST_F(StartUpCheckTest, AMenuFileBindingAnUnknownNameIsLoggedWithItsName) {
    Page(
        "Roof.zrMenu",
        R"(<zrDialog><zrListBox><Ref IntName="RoofLights" Func="zrRoofLights"/></zrListBox></zrDialog>)");
    // Clearing here means the line found in the log below can come from this check alone and not
    // from the fixture's start.
    log.Clear();
    const Lines lines = CheckMenuPageBindings();
    // The whole list is compared, so this also shows that the pages already present add no faults.
    // The same line has to be returned and logged.
    EXPECT_EQ(lines, Lines{"Roof.zrMenu binds zrRoofLights, which no menu function answers"});
    EXPECT_TRUE(log.Contains("Roof.zrMenu binds zrRoofLights, which no menu function answers"))
        << log.Text();
}

}  // namespace
}  // namespace zr::test
