// The option table: it agrees with itself and with the option classes, its readers fall back and
// clamp as its rows say, each list's hardware rule is its own row's; and the start-up's check of the
// menu pages against the registered functions and the option rows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "core/base/format.h"
#include "core/base/option_table.h"
#include "frontend/core/page_bindings.h"
#include "tests/frontend/menus/frontend_fixture.h"

namespace zr::test {
namespace {

using Lines = std::vector<std::string>;

TEST(OptionTableTest, TheTableAgreesWithItselfAndWithTheOptionClasses) {
    EXPECT_EQ(OptionTableFaults(OptionTable()), Lines());
    EXPECT_EQ(OptionClassFaults(), Lines());
    for (const OptionRow& row : OptionTable())
        EXPECT_EQ(FindOptionByFunction(MakeWideString(row.function)), &row) << row.function;
    EXPECT_EQ(FindOptionByFunction(u"zrRoofLights"), nullptr);
}

TEST(OptionTableTest, EachSlipInATableIsNamed) {
    struct Case {
        const char* what;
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
             r.push_back(r.back());
             r.back().function = "zrMore";
             r.back().key = u"More";
         },
         std::to_string(OptionTable().size() + 1) + " rows for " + std::to_string(OptionTable().size()) + " option ids"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OptionRow> rows = OptionTable();
        c.slip(rows);
        const Lines lines = OptionTableFaults(rows);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
            << ::testing::PrintToString(lines);
    }
}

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
        ConfigStore().Clear();
        if (c.stored) ConfigStore().Set(row.key, c.stored);
        EXPECT_EQ(StoredOptionText(c.option), c.text);
        EXPECT_EQ(StoredOptionInt(c.option), c.number);
    }
    struct Volume {
        const char16_t* stored;
        float value;
    };
    const Volume volumes[] = {{nullptr, 1.0f}, {u"0.25", 0.25f}, {u"7", 1.0f},
                              {u"-2", 0.0f},   {u"0.5e1", 1.0f}, {u"loud", 0.0f}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.stored ? ToUtf8(v.stored) : "absent");
        ConfigStore().Clear();
        if (v.stored) ConfigStore().Set(u"MusicVolume", v.stored);
        EXPECT_FLOAT_EQ(StoredOptionFloat(OptionId::kMusicVolume), v.value);
    }
    ConfigStore().Clear();
}

// Where each stored option takes effect: the file that reads it through the table (OptionId::k
// and the function's name without "zr"). A row with a key needs its line here; a stored-only option
// says so with an empty file.
TEST(OptionTableTest, EveryStoredOptionHasAReaderThatReadsItThroughTheTable) {
    const std::map<OptionId, std::string> readers = {
        {OptionId::kVideoMode, "devices/frame/video_mode.cpp"},
        {OptionId::kShaderQuality, "frontend/options/option_items.cpp"},
        {OptionId::kTextureQuality, "frontend/options/option_items.cpp"},
        {OptionId::kShadowQuality, "world/lights/global_lighting.cpp"},
        {OptionId::kReflectionQuality, "world/lights/ocean.cpp"},
        {OptionId::kMotionBlur, "game/game_mlp.cpp"},
        {OptionId::kLightingQuality, ""},
        {OptionId::kCarLighting, "vehicles/car/car_effects.cpp"},
        {OptionId::kPostFX, "devices/video/post_effects.cpp"},
        {OptionId::kFXVolume, "frontend/core/front_end.cpp"},
        {OptionId::kMusicVolume, "frontend/core/front_end.cpp"},
        {OptionId::kMusicPreference, "mission/nodes/music.cpp"},
    };
    for (const OptionRow& row : OptionTable()) {
        if (!row.key) continue;
        SCOPED_TRACE(row.function);
        auto reader = readers.find(row.id);
        ASSERT_NE(reader, readers.end()) << "a stored option without its reader in this list";
        if (reader->second.empty()) continue;
        std::ifstream file(std::string(ZR_SOURCE_DIR) + "/" + reader->second);
        ASSERT_TRUE(file) << reader->second;
        std::stringstream text;
        text << file.rdbuf();
        const std::string id = std::string("OptionId::k") + (row.function + 2);
        EXPECT_NE(text.str().find(id), std::string::npos) << reader->second << " does not read " << id;
    }
}

TEST(OptionTableTest, MotionBlurHasAHardwareRuleOfItsOwn) {
    const OptionRow& blur = Option(OptionId::kMotionBlur);
    const OptionRow& reflection = Option(OptionId::kReflectionQuality);
    ASSERT_NE(blur.rowEnabled, nullptr);
    ASSERT_NE(blur.correct, nullptr);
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
        const GraphicsCaps caps{c.ps, 20, true};
        EXPECT_EQ(blur.rowEnabled(c.row, caps), c.enabled);
        EXPECT_EQ(blur.correct(c.row, caps), c.stored);
    }
}

TEST(PageBindingsTest, APageBindingANameNoFunctionAnswersIsNamed) {
    const auto answered = [](WStringView name) {
        return WideEqualsNoCase(name, u"zrTextKey") || WideEqualsNoCase(name, u"zrShadowQuality");
    };
    struct Case {
        const char* what;
        std::string xml;
        Lines lines;
    };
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
    OptionRow row = Option(OptionId::kShadowQuality);
    struct Case {
        const char* what;
        const char16_t* pageName;
        std::string xml;
        Lines lines;
    };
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

TEST_F(StartUpCheckTest, TheShippedPagesAndTheOptionRowsAgreeWithTheRegisteredFunctions) {
    EXPECT_FALSE(log.Contains("which no menu function answers")) << log.Text();
    EXPECT_FALSE(log.Contains("Options: ")) << log.Text();
    EXPECT_GT(ReadMenuPages().size(), 20u) << "the demo data's pages are read";
    EXPECT_EQ(CheckMenuPageBindings(), Lines());
    // Each row's function answers, the plain ones as quality lists of their row.
    for (const OptionRow& row : OptionTable()) {
        auto* function = dynamic_cast<zrConfigFunc*>(Fn(MakeWideString(row.function)));
        ASSERT_NE(function, nullptr) << row.function;
        EXPECT_EQ(function->Row(), &row) << row.function;
    }
    EXPECT_FALSE(Fn(u"zrMotionBlur")->IsA(zrReflectionQuality::ClassTypeId().Hash()));
}

TEST_F(StartUpCheckTest, AMenuFileBindingAnUnknownNameIsLoggedWithItsName) {
    Page(
        "Roof.zrMenu",
        R"(<zrDialog><zrListBox><Ref IntName="RoofLights" Func="zrRoofLights"/></zrListBox></zrDialog>)");
    log.Clear();
    const Lines lines = CheckMenuPageBindings();
    EXPECT_EQ(lines, Lines{"Roof.zrMenu binds zrRoofLights, which no menu function answers"});
    EXPECT_TRUE(log.Contains("Roof.zrMenu binds zrRoofLights, which no menu function answers"))
        << log.Text();
}

}  // namespace
}  // namespace zr::test
