// The option items: what a list selects and stores, the hardware corrections, presets, sliders and
// the options file.
#include <gtest/gtest.h>

#include "core/base/file_system.h"
#include "core/base/option_table.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/video/shader_params.h"
#include "gui/menu/menu_services.h"
#include "frontend/options/option_items.h"
#include "tests/frontend/menus/frontend_fixture.h"

namespace zr::test {
namespace {

// Drives the option functions the way the menu does and checks what they leave behind. A test
// finds a function by name, sends it a menu message whose item or owner is named after a
// configuration key, and reads the answer from the payload. Choices and slider moves are then
// checked in the configuration store, the display state and the saved file's text. Hardware limits
// come from the fixture's caps, so a test sets them before the message they should affect.
class OptionsTest : public FrontEndTest {
protected:
    // The key travels as the name of the owner item, and the function writes the row to select
    // into the payload. Empty text therefore means that no row is selected.
    WString InitSelection(WStringView function, WStringView key) {
        MenuInitSelectionPayload p;
        p.owner = Item(key);
        SendMenuMessage(Fn(function), msg::zrMenuItemInitSelection, p);
        return p.intName;
    }
    // The owner's name is the key to write and the selected item's name is the value, so choosing
    // row 1 of ShaderQuality stores the text 1.
    void Select(WStringView function, WStringView key, WStringView row) {
        MenuSelectionPayload p;
        p.owner = Item(key);
        p.selected = Item(row);
        SendMenuMessage(Fn(function), msg::zrMenuItemSelectionChanged, p);
    }
    bool RowEnabled(WStringView function, WStringView row) {
        MenuEnabledPayload p;
        p.item = Item(row);
        SendMenuMessage(Fn(function), msg::zrMenuEnabled, p);
        return p.enabled;
    }
    ColorF RowColour(WStringView function, WStringView row) {
        MenuColorPayload p;
        p.item = Item(row);
        SendMenuMessage(Fn(function), msg::zrMenuColor, p);
        return p.colour;
    }
    void Slide(WStringView function, WStringView key, float value) {
        MenuValueChangedPayload p;
        p.item = Item(key);
        p.value = value;
        SendMenuMessage(Fn(function), msg::zrMenuItemValueChanged, p);
    }
    WString Config(WStringView key) { return ConfigStore().Find(key).GetText(); }
};

TEST_F(OptionsTest, StoredValuesAreCorrectedByTheHardwareRules) {
    struct Case {
        const char16_t* function;
        int ps, vs;
        bool sm;
        const char16_t* stored;
        const char16_t* selected;
    };
    // For shaders a higher number asks less of the hardware: pixel version 14 moves a stored 0 to
    // 1, version 11 moves it to 2, and versions of 0 end at 4. The correction also works the other
    // way, as a 4 on version 20 hardware comes back as 3.
    const Case cases[] = {
        {u"zrShaderQuality", 14, 11, false, u"0", u"1"},
        {u"zrShaderQuality", 11, 11, false, u"0", u"2"},
        {u"zrShaderQuality", 0, 0, false, u"0", u"4"},
        {u"zrShaderQuality", 20, 20, false, u"4", u"3"},
        {u"zrShaderQuality", 20, 20, false, u"2", u"2"},
        {u"zrShadowQuality", 14, 11, true, u"2", u"0"},
        {u"zrShadowQuality", 11, 11, true, u"2", u"2"},
        {u"zrShadowQuality", 20, 20, false, u"2", u"2"},
        {u"zrReflectionQuality", 11, 11, false, u"1", u"0"},
        {u"zrMotionBlur", 14, 11, false, u"1", u"1"},
        {u"zrTextureQuality", 0, 0, false, u"2", u"2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.function) + " stored " + ToUtf8(c.stored) + " ps " + std::to_string(c.ps));
        caps = GraphicsCaps{c.ps, c.vs, c.sm};
        // One key serves all the functions, because the key is taken from the owner item and not
        // from the function.
        ConfigStore().Set(u"Key", c.stored);
        EXPECT_EQ(InitSelection(c.function, u"Key"), c.selected);
    }
    // The caps of the last case are still 0 and 0, under which a stored 0 would select 4. The
    // empty answer thus shows that a missing value is not read as 0.
    ConfigStore().Remove(u"Key");
    EXPECT_EQ(InitSelection(u"zrShaderQuality", u"Key"), u"") << "an absent key selects no row";
}

TEST_F(OptionsTest, ShaderRowsFollowTheHardwareAndDisabledRowsDrawAtHalfBrightness) {
    caps = GraphicsCaps{14, 11, false};
    // The same limits as in the correction of stored values: row 0 needs more than pixel version
    // 14, and row 4 is for hardware without shaders.
    const bool expected[] = {false, true, true, true, false};
    for (int row = 0; row < 5; ++row) {
        const WString name = FormatString("%d", row);
        EXPECT_EQ(RowEnabled(u"zrShaderQuality", name), expected[row]) << row;
        EXPECT_FLOAT_EQ(RowColour(u"zrShaderQuality", name).r, expected[row] ? 1.0f : 0.5f) << row;
        EXPECT_FLOAT_EQ(RowColour(u"zrShaderQuality", name).a, 1.0f);
    }
    EXPECT_TRUE(RowEnabled(u"zrShaderQuality", u"High")) << "rows of other names stay enabled";
    EXPECT_FALSE(RowEnabled(u"zrVideoDevice", u"0"));
    EXPECT_TRUE(RowEnabled(u"zrTextureQuality", u"2"));
    // Pixel version 20 does not help when the shadow map flag is off. A stored 2 is still shown as
    // selected under these caps, so the rule for enabling a row and the rule for correcting a
    // stored value are separate.
    caps = GraphicsCaps{20, 20, false};
    EXPECT_FALSE(RowEnabled(u"zrShadowQuality", u"2")) << "shadow maps need the lighting's support";
}

TEST_F(OptionsTest, ChoosingARowStoresItSavesTheFileAndMarksThePresetChanged) {
    // Starts from a numbered preset so that the change to -1, the mark of custom settings, can be
    // seen.
    CurrentVideoPreset() = u"1";
    Select(u"zrShaderQuality", u"ShaderQuality", u"1");
    EXPECT_EQ(Config(u"ShaderQuality"), u"1");
    EXPECT_EQ(CurrentVideoPreset(), u"-1");
    EXPECT_NE(ConfigFile().find("VAR ShaderQuality 1\r\n"), std::string::npos);

    Select(u"zrShadowQuality", u"ShadowQuality", u"2");
    EXPECT_EQ(DisplayState().shadowQuality, 2);
    EXPECT_EQ(SelectedShadowTechnique(), u"SinglePass_ShadowMap");
    // The level in the display state stays 2. Each call below works out the technique again from
    // that level and the current caps, so it has to follow the change of caps.
    caps = GraphicsCaps{20, 20, false};
    ApplyShadowTechnique();
    EXPECT_EQ(SelectedShadowTechnique(), u"SinglePass_HQShadow") << "without shadow maps one level lower";
    caps = GraphicsCaps{14, 11, false};
    ApplyShadowTechnique();
    EXPECT_EQ(SelectedShadowTechnique(), u"SinglePass_Diffuse");

    const int32_t version = ReflectionSettingsVersion();
    Select(u"zrReflectionQuality", u"ReflectionQuality", u"1");
    EXPECT_EQ(ReflectionSettingsVersion(), version + 1);

    CurrentVideoPreset() = u"0";
    Select(u"zrPostFX", u"PostFX", u"1");
    EXPECT_EQ(CurrentVideoPreset(), u"0") << "PostFX leaves the preset selected";
    EXPECT_EQ(Config(u"PostFX"), u"1");
}

TEST_F(OptionsTest, PresetsSetTheirNineKeysAndTheListFollowsTheMarker) {
    caps = GraphicsCaps{20, 20, false};
    Select(u"zrVideoPreset", u"Preset", u"2");
    const std::pair<const char16_t*, const char16_t*> keys[] = {
        {u"VideoMode", u"640x480@32"}, {u"ShaderQuality", u"3"},    {u"TextureQuality", u"1"},
        {u"ShadowQuality", u"0"},      {u"ReflectionQuality", u"0"}, {u"MotionBlur", u"0"},
        {u"LightingQuality", u"0"},    {u"CarLighting", u"3"},       {u"PostFX", u"0"},
    };
    for (const auto& [key, value] : keys) EXPECT_EQ(Config(key), value) << ToUtf8(key);
    EXPECT_EQ(InitSelection(u"zrVideoPreset", u"Preset"), u"2");
    // Has to be checked before the texture choice below, because choosing a single option writes
    // the file.
    EXPECT_TRUE(ConfigFile().empty()) << "a preset does not save the file itself";

    Select(u"zrVideoPreset", u"Preset", u"0");
    EXPECT_EQ(Config(u"ShadowQuality"), u"1") << "without shadow maps preset 0 asks for level 1";

    // A single option chosen by hand drops the marker to -1, and the preset list then answers with
    // that instead of 0.
    Select(u"zrTextureQuality", u"TextureQuality", u"2");
    EXPECT_EQ(InitSelection(u"zrVideoPreset", u"Preset"), u"-1");
}

TEST_F(OptionsTest, SlidersStoreTheirValueAndTheFileReadsBack) {
    Slide(u"zrFXVolume", u"FXVolume", 0.25f);
    // The contrast slider has a different scale from the display state: 5.0 arrives there as 0.5,
    // while the file keeps the slider's own 5.000000. Brightness arrives unchanged.
    Slide(u"zrContrast", u"Contrast", 5.0f);
    Slide(u"zrBrightness", u"Brightness", 0.5f);
    EXPECT_FLOAT_EQ(DisplayState().contrast, 0.5f);
    EXPECT_FLOAT_EQ(DisplayState().brightness, 0.5f);
    const std::string file = ConfigFile();
    EXPECT_NE(file.find("VAR FXVolume 0.250000\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("VAR Contrast 5.000000\r\n"), std::string::npos) << file;

    // A second run reads the file back: the slider shows the stored value.
    ConfigStore().Clear();
    MenuValuePayload shown;
    shown.item = Item(u"FXVolume");
    SendMenuMessage(Fn(u"zrFXVolume"), msg::zrMenuValue, shown);
    EXPECT_FLOAT_EQ(shown.value, 1.0f) << "absent key: a new profile's volume is full";
    TextNode reread;
    // The list holds the whole file as one string, so it is the inner loop that finds each VAR
    // entry.
    for (const std::string& line : {std::string(file)}) {
        size_t at = 0;
        while ((at = line.find("VAR ", at)) != std::string::npos) {
            const size_t end = line.find("\r\n", at);
            WString key, value;
            // Skips the four characters of the VAR prefix and stops before the line end. An entry
            // for FXVolume 0.250000 that starts at 0 ends at 21, which leaves 17 characters to
            // split into key and value.
            TextNode::SplitAtFirstBlank(FromUtf8(line.substr(at + 4, end - at - 4)), key, value);
            ConfigStore().Set(key, value);
            // Moves past the entry just read; searching again from its start would find the same
            // one for ever.
            at = end;
        }
    }
    SendMenuMessage(Fn(u"zrFXVolume"), msg::zrMenuValue, shown);
    EXPECT_FLOAT_EQ(shown.value, 0.25f);
}

// An option never set shows what its readers take, its row's fall-back: a list's row (motion blur is
// on until the player says otherwise), a slider's value; a stored value shows as stored.
TEST_F(OptionsTest, AnOptionNeverSetShowsItsRowsFallBack) {
    ConfigStore().Clear();
    EXPECT_EQ(InitSelection(u"zrMotionBlur", u"MotionBlur"), u"1");
    Select(u"zrMotionBlur", u"MotionBlur", u"0");
    EXPECT_EQ(InitSelection(u"zrMotionBlur", u"MotionBlur"), u"0");
    EXPECT_EQ(InitSelection(u"zrCarLighting", u"CarLighting"), u"") << "a row without a fall-back shows no row";

    // A plain slider of a row with a fall-back (as a new option's slider is made): the music
    // volume's row, full while never set.
    zrConfigFunc slider;
    // This function object is a local one and not looked up by name, so it gets its row by hand
    // and the message goes straight to it.
    slider.SetRow(&Option(OptionId::kMusicVolume));
    MenuValuePayload shown;
    shown.item = Item(u"MusicVolume");
    SendMenuMessage(&slider, msg::zrMenuValue, shown);
    EXPECT_FLOAT_EQ(shown.value, 1.0f);
    ConfigStore().Set(u"MusicVolume", u"0.5");
    SendMenuMessage(&slider, msg::zrMenuValue, shown);
    EXPECT_FLOAT_EQ(shown.value, 0.5f);
}

// The modes list shows the mode the game runs in: the stored one, or the mode's fall-back while
// none is stored.
TEST_F(OptionsTest, TheModesListMarksTheStoredMode) {
    ConfigStore().Remove(u"VideoMode");
    EXPECT_EQ(InitSelection(u"zrVideoMode", u"VideoMode"), u"800x600@32");
    ConfigStore().Set(u"VideoMode", u"1024x768@32");
    EXPECT_EQ(InitSelection(u"zrVideoMode", u"VideoMode"), u"1024x768@32");
    EXPECT_EQ(RowColour(u"zrVideoMode", u"1024x768@32").g, 0.55f) << "the mode in use in its own colour";
}

// The volume sliders show the stored volumes, full for a new profile.
TEST_F(OptionsTest, TheVolumeSlidersShowTheStoredVolumes) {
    struct Case {
        const char16_t* function;
        const char16_t* key;
    };
    for (const Case& c : {Case{u"zrFXVolume", u"FXVolume"}, Case{u"zrMusicVolume", u"MusicVolume"}}) {
        SCOPED_TRACE(ToUtf8(c.key));
        MenuValuePayload shown;
        shown.item = Item(c.key);
        ConfigStore().Remove(c.key);
        SendMenuMessage(Fn(c.function), msg::zrMenuValue, shown);
        EXPECT_FLOAT_EQ(shown.value, 1.0f);
        ConfigStore().Set(c.key, u"0.25");
        SendMenuMessage(Fn(c.function), msg::zrMenuValue, shown);
        EXPECT_FLOAT_EQ(shown.value, 0.25f);
    }
}

// The volumes the player stored are heard from the start: the front-end sets the game's sound
// groups from them when it starts (before any page is shown).
class StoredVolumesTest : public FrontEndTest {
protected:
    // Runs before the front-end starts, which is when the volumes have to be applied; storing them
    // in the test body would be too late to show that. Two different numbers reveal swapped
    // groups.
    void BeforeStartUp() override {
        ConfigStore().Set(u"FXVolume", u"0.25");
        ConfigStore().Set(u"MusicVolume", u"0.5");
    }
};

TEST_F(StoredVolumesTest, TheStoredVolumesAreHeardFromTheStart) {
    ASSERT_EQ(ConfigStore().Find(u"FXVolume").GetText(), u"0.25");
    ASSERT_EQ(ConfigStore().Find(u"MusicVolume").GetText(), u"0.5");
    EXPECT_FLOAT_EQ(GameEffectsSoundGroup().GetVolume(), 0.25f);
    EXPECT_FLOAT_EQ(GameSecondSoundGroup().GetVolume(), 0.5f);
}

TEST_F(OptionsTest, AVideoModeWithoutAPositiveSizeIsRefused) {
    // Width 0 and height -1 each fail the size rule, and the refused mode leaves nothing in the
    // store. The good mode at the end shows that a refusal does not block later choices.
    Select(u"zrVideoMode", u"VideoMode", u"0x600@32");
    EXPECT_FALSE(ConfigStore().HasKey(u"VideoMode"));
    Select(u"zrVideoMode", u"VideoMode", u"800x-1@32");
    EXPECT_FALSE(ConfigStore().HasKey(u"VideoMode"));
    EXPECT_TRUE(log.Contains("no positive size"));
    Select(u"zrVideoMode", u"VideoMode", u"1024x768@32");
    EXPECT_EQ(Config(u"VideoMode"), u"1024x768@32");
}

// With a video device: a preset applies the shader detail stored under ShaderQuality (a custom
// preset keeps the stored value and applies it).
class OptionsGlTest : public FrontEndOver<MenuGlFixture> {
protected:
    // Repeated here because this fixture has a different base and does not inherit the helper of
    // OptionsTest.
    void Select(WStringView function, WStringView key, WStringView row) {
        MenuSelectionPayload p;
        p.owner = Item(key);
        p.selected = Item(row);
        SendMenuMessage(Fn(function), msg::zrMenuItemSelectionChanged, p);
    }
};

TEST_F(OptionsGlTest, APresetAppliesTheStoredShaderDetail) {
    ASSERT_NE(MenuVideo(), nullptr);
    for (const char16_t* stored : {u"2", u"4"}) {
        SCOPED_TRACE(ToUtf8(stored));
        ConfigStore().Set(u"ShaderQuality", stored);
        // Row -1 is the custom preset, which brings no shader quality of its own, so the value
        // stored just above survives.
        Select(u"zrVideoPreset", u"Preset", u"-1");
        // The detail level is one more than the stored digit: 2 gives 3 and 4 gives 5.
        EXPECT_EQ(GetShaderDetailLevel(), stored[0] - u'0' + 1);
    }
}

}  // namespace
}  // namespace zr::test
