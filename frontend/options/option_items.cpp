/*
 * Turns choices in the options menu into stored settings and carries out those that act at once.
 * RegisterOptionFunctions walks the option table and makes one function per row, which the menu
 * then drives by messages. A widget is filled from ConfigStore under the item's IntName, or from
 * the row's fall-back. A choice passes through StoreSelection or StoreValue, which also save the
 * options file, and may then reach the video device, the sound groups or the state in
 * OptionGlobals. A preset writes a whole set of options itself, and changing one of the quality
 * options by hand clears the preset name.
 */
#include "frontend/options/option_items.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/frame/video_mode.h"
#include "devices/video/video_device.h"
#include "devices/video/video_settings.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"

namespace zr {

namespace {

// The state the option functions share. The hooks, the engine and the caps override are handed in
// through the setters below and may be unset, so their users test them first.
struct OptionGlobals {
    FrontEndDisplayState display;
    WString preset;
    std::function<bool()> shadowMapQuery;
    const GraphicsCaps* capsOverride = nullptr;
    WString technique;
    std::function<void()> musicRestarter;
    zrEngine* engine = nullptr;
};

// Built on the first call, so the setters can be used at whatever point of start-up they run.
OptionGlobals& G() {
    static OptionGlobals g;
    return g;
}

const WString& KeyOf(const zrGameMenuItem* item) {
    static const WString empty;
    return item ? item->GetIntName() : empty;
}

bool RowIs(WStringView row, const char16_t* name) {
    return WideEqualsNoCase(row, name);
}

}  // namespace

FrontEndDisplayState& DisplayState() {
    return G().display;
}
WString& CurrentVideoPreset() {
    return G().preset;
}
std::atomic<int32_t>& ReflectionSettingsVersion() {
    return VideoSettingsGeneration();
}
// Clears only the display values and the preset name. The hooks, the engine, the caps override and
// the selected technique stay as they were.
void ResetOptionState() {
    G().display = FrontEndDisplayState();
    G().preset.clear();
}

// An override replaces the whole answer. Otherwise the levels are read from the device on each
// call, so the result follows a device that appears later. Without a device the shader levels keep
// the defaults of GraphicsCaps, and without a query shadow maps count as unsupported.
GraphicsCaps CurrentGraphicsCaps() {
    if (G().capsOverride) return *G().capsOverride;
    GraphicsCaps caps;
    if (VideoDevice* video = MenuVideo()) {
        caps.pixelShader = video->GetPixelShaderLevel();
        caps.vertexShader = video->GetVertexShaderLevel();
    }
    caps.shadowMaps = G().shadowMapQuery ? G().shadowMapQuery() : false;
    return caps;
}
void SetShadowMapSupport(std::function<bool()> query) {
    G().shadowMapQuery = std::move(query);
}
// Only the pointer is kept, so the caps must outlive their use here. Null returns to the real
// device.
void OverrideGraphicsCaps(const GraphicsCaps* caps) {
    G().capsOverride = caps;
}

const WString& SelectedShadowTechnique() {
    return G().technique;
}

// Picks the technique the hardware can draw for the wanted quality, one step down at a time. The
// order of the two tests matters: quality 2 without shadow maps becomes 1, and with pixelShader 14
// that 1 then becomes 0. Only the local copy is lowered, so DisplayState keeps the player's
// choice.
void ApplyShadowTechnique() {
    const GraphicsCaps caps = CurrentGraphicsCaps();
    int32_t q = G().display.shadowQuality;
    if (q == 2 && !caps.shadowMaps) q = 1;
    if (q == 1 && caps.pixelShader < 20) q = 0;
    auto select = [](const char16_t* name) { G().technique = name; };
    // Chosen first so that a quality outside 0 to 2 still ends with a valid technique.
    select(u"SinglePass_Diffuse");
    if (q == 0) select(u"SinglePass_Diffuse");
    if (q == 1) select(u"SinglePass_HQShadow");
    if (q == 2) select(u"SinglePass_ShadowMap");
}

void SetMusicRestarter(std::function<void()> restart) {
    G().musicRestarter = std::move(restart);
}

void SetOptionsEngine(zrEngine* engine) {
    G().engine = engine;
}
zrEngine* OptionsEngine() {
    return G().engine;
}

// Asks the function itself by message, so the colour follows the same Enabled answer the menu
// gets. A disabled item has its red, green and blue halved, while alpha stays: 0.8 becomes 0.4.
void DimIfDisabled(Entity* function, MenuColorPayload& colour) {
    MenuEnabledPayload ask;
    ask.item = colour.item;
    SendMenuMessage(function, msg::zrMenuEnabled, ask);
    if (!ask.enabled) {
        colour.colour.r *= 0.5f;
        colour.colour.g *= 0.5f;
        colour.colour.b *= 0.5f;
    }
}

// ---- zrConfigFunc ------------------------------------------------------------------------------------

zrConfigFunc::zrConfigFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, Value);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

// A list shows the stored row, or while none is stored the row its readers take: the fall-back of
// the option's row.
void zrConfigFunc::InitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    if (!p) return;
    const TextValue& v = ConfigStore().Find(KeyOf(p->owner));
    // A function without a row, or a row without a fall-back, gives an empty name, which
    // ShadowQuality's InitSelection later tests for.
    p->intName = v.IsPresent() ? v.GetText() : WString(row_ && row_->fallback ? row_->fallback : u"");
}

// The list's IntName is the key and the chosen row's IntName the value. Nothing is written when
// the payload, the row, the list or the key is missing. True therefore also tells the caller that
// the payload and its selected row can be used without another test.
bool zrConfigFunc::StoreSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (!p || !p->selected || !p->owner || KeyOf(p->owner).empty()) return false;
    ConfigStore().Set(KeyOf(p->owner), p->selected->GetIntName());
    SaveOptionsFile();
    return true;
}

void zrConfigFunc::SelectionChanged(void* payload, int32_t size) {
    StoreSelection(payload, size);
}

// A slider shows the stored value, or while none is stored the value its readers take (the row's
// fall-back, kept in the row's range).
void zrConfigFunc::Value(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    if (!p) return;
    if (row_) {
        p->value = StoredOptionFloat(row_->id, KeyOf(p->item));
        return;
    }
    const TextValue& v = ConfigStore().Find(KeyOf(p->item));
    p->value = v.IsPresent() ? TextValue::ToFloat(v.GetText()) : 0.0f;
}

// The value is stored as the slider gives it, without a clamp. The out value is optional and is
// written only on success, so a caller must test the result before using it.
bool zrConfigFunc::StoreValue(void* payload, int32_t size, float* value) {
    auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);
    if (!p || !p->item || KeyOf(p->item).empty()) return false;
    ConfigStore().Set(KeyOf(p->item), FormatString("%f", p->value));
    SaveOptionsFile();
    if (value) *value = p->value;
    return true;
}

void zrConfigFunc::ValueChanged(void* payload, int32_t size) {
    StoreValue(payload, size, nullptr);
}

void zrConfigFunc::Color(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p) DimIfDisabled(this, *p);
}

// ---- video device and preset -------------------------------------------------------------------------

zrVideoDevice::zrVideoDevice() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

// The answer is no for whatever row is asked about, so Color draws this option's items dimmed.
void zrVideoDevice::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size)) p->enabled = false;
}

zrVideoPreset::zrVideoPreset() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

void zrVideoPreset::InitSelection(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size)) p->intName = CurrentVideoPreset();
}

// Rows "0", "1" and "2" each write nine options to the store; another row, such as "-1", writes
// none but still goes through the steps below. Row "1" on hardware with shadow maps stores
// 800x600@32, shader quality 1 and shadow quality 2, and then sets detail level 2.
void zrVideoPreset::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (!p || !p->selected) return;
    const WString row = p->selected->GetIntName();
    CurrentVideoPreset() = row;
    int preset = -1;
    if (RowIs(row, u"0")) preset = 0;
    if (RowIs(row, u"1")) preset = 1;
    if (RowIs(row, u"2")) preset = 2;
    if (preset >= 0) {
        // The first two presets want shadow maps and store 1 in place of 2 where the hardware has
        // none.
        const bool sm = CurrentGraphicsCaps().shadowMaps;
        struct Entry {
            OptionId option;
            const char16_t* values[3];
        };
        const Entry table[] = {
            {OptionId::kVideoMode, {u"1024x768@32", u"800x600@32", u"640x480@32"}},
            {OptionId::kShaderQuality, {u"0", u"1", u"3"}},
            {OptionId::kTextureQuality, {u"0", u"0", u"1"}},
            {OptionId::kShadowQuality, {sm ? u"2" : u"1", sm ? u"2" : u"1", u"0"}},
            {OptionId::kReflectionQuality, {u"1", u"0", u"0"}},
            {OptionId::kMotionBlur, {u"1", u"1", u"0"}},
            {OptionId::kLightingQuality, {u"1", u"1", u"0"}},
            {OptionId::kCarLighting, {u"0", u"2", u"3"}},
            {OptionId::kPostFX, {u"1", u"0", u"0"}},
        };
        for (const Entry& e : table)
            ConfigStore().Set(Option(e.option).key, e.values[preset]);
    }
    // Has to follow the table writes, because it takes the mode from the store.
    zrVideoMode::ApplyVideoModeFromConfig();
    const TextValue& shader = ConfigStore().Find(Option(OptionId::kShaderQuality).key);
    if (shader.IsPresent()) {
        const WString& s = shader.GetText();
        // The stored level counts from 0 and the device's from 1, so "3" sets detail level 4. The
        // comparison is by text: a value other than "0" to "4" leaves the device as it is.
        for (int level = 0; level <= 4; ++level)
            if (s == FormatString("%d", level))
                if (VideoDevice* video = MenuVideo()) video->SetDetailLevel(level + 1);
    }
    ++ReflectionSettingsVersion();
    CurrentVideoPreset() = row;
}

// ---- video mode --------------------------------------------------------------------------------------

namespace {

// Width and height must both be positive; the colour depth is not tested. Starting from zeros
// means that a size the parser leaves unset is refused too.
bool VideoModeUsable(WStringView mode) {
    int32_t w = 0, h = 0, bits = 0;
    ParseVideoMode(mode, &w, &h, &bits);
    if (w > 0 && h > 0) return true;
    LogMessage("VideoMode ^1%s^7 has no positive size and is not used", mode);
    return false;
}

}  // namespace

// Reads the mode from the store, so a new choice has to be stored before this is called. An
// unusable mode, or no engine yet, leaves the display unchanged.
void zrVideoMode::ApplyVideoModeFromConfig() {
    const WString mode = StoredOptionText(OptionId::kVideoMode);
    if (!VideoModeUsable(mode)) return;
    if (zrEngine* engine = OptionsEngine()) ApplyVideoMode(*engine);
}

namespace {

const ColorF kCurrentModeColour{0.95f, 0.55f, 0.0f, 1.0f};

// The mode in use is taken from the stored option and not asked of the device, so the list's mark
// follows the store.
WString CurrentVideoModeText() {
    return StoredOptionText(OptionId::kVideoMode);
}

}  // namespace

zrVideoMode::zrVideoMode() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
}

// The list marks the mode the game runs in: selected, and its row in the selected colour.
void zrVideoMode::InitSelection(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size)) p->intName = CurrentVideoModeText();
}

// The base class dims first and the mark then replaces the whole colour, so the mode in use shows
// at full strength even when disabled. An active row keeps the colour it came with.
void zrVideoMode::Color(void* payload, int32_t size) {
    zrConfigFunc::Color(payload, size);
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && p->item && !p->active && WideEqualsNoCase(p->item->GetIntName(), CurrentVideoModeText()))
        p->colour = kCurrentModeColour;
}

void zrVideoMode::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    // The size is tested before anything is stored, so a row with an unusable mode does not
    // replace the stored one.
    if (!p || !p->selected || !VideoModeUsable(p->selected->GetIntName())) return;
    // The mode in use (marked when the list opens) is not set again.
    if (WideEqualsNoCase(p->selected->GetIntName(), CurrentVideoModeText())) return;
    // The store comes first because ApplyVideoModeFromConfig reads the mode back from it.
    if (!StoreSelection(payload, size)) return;
    ApplyVideoModeFromConfig();
}

// Fills the list only while it is empty, so asking again does not add the modes a second time.
// Without a video device it stays empty and can be filled by a later call.
void zrVideoMode::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows || !p->rows->empty()) return;
    VideoDevice* video = MenuVideo();
    if (!video) return;
    // The set drops modes reported more than once and sorts by width, then height, then depth:
    // 640x480@32 comes before 800x600@16, and that before 800x600@32.
    std::set<std::tuple<int32_t, int32_t, int32_t>> modes;
    for (const auto& m : video->GetDisplayModes()) modes.emplace(m.width, m.height, m.bitsPerPixel);
    // The mode in use is listed even when the display does not offer it by itself (a window).
    int32_t current[3] = {};
    ParseVideoMode(CurrentVideoModeText(), &current[0], &current[1], &current[2]);
    // Adding a mode the display already offers changes nothing, since the set holds it once.
    if (current[0] > 0 && current[1] > 0) modes.emplace(current[0], current[1], current[2]);
    for (const auto& [w, h, bits] : modes) {
        // The text is the row's IntName as well as its caption, and StoreSelection writes the
        // IntName. 1024, 768 and 32 thus give "1024x768@32", the same form the presets store.
        const WString text = FormatString("%dx%d@%d", w, h, bits);
        zrGameMenuItem* row = AppendTemplateRow(*p, u"Options_Controls_ListBoxTemplate.zrMenu", text, text, 20.0f);
        if (!row) return;
        // The row takes its colour from this function, which lets Color mark the mode in use.
        if (auto* b = dynamic_cast<zrButton*>(row)) b->ColourBinding().function = this;
    }
}

// ---- quality lists -------------------------------------------------------------------------------------

zrQualityFunc::zrQualityFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

// Shows what the hardware can do with the stored value. The correction touches only the answer, so
// the store keeps the player's choice, and an empty name is left empty for a subclass to fill.
void zrQualityFunc::InitSelection(void* payload, int32_t size) {
    zrConfigFunc::InitSelection(payload, size);
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size))
        if (!p->intName.empty()) p->intName = Correct(p->intName, CurrentGraphicsCaps());
}

// Only ever withdraws the permission. A row that passes the check leaves the flag as it came, so
// an earlier refusal stands.
void zrQualityFunc::Enabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    if (p && p->item && !RowEnabled(p->item->GetIntName(), CurrentGraphicsCaps())) p->enabled = false;
}

// Without a table row, or with one that has no check, each choice is allowed. The tests run left
// to right, so the check is called only when it exists.
bool zrQualityFunc::RowEnabled(WStringView row, const GraphicsCaps& caps) const {
    return !Row() || !Row()->rowEnabled || Row()->rowEnabled(row, caps);
}

// A row without a correction rule gives the value back unchanged.
WString zrQualityFunc::Correct(WStringView value, const GraphicsCaps& caps) const {
    return Row() && Row()->correct ? Row()->correct(value, caps) : WString(value);
}

void zrShaderQuality::SelectionChanged(void* payload, int32_t size) {
    if (!StoreSelection(payload, size)) return;
    // The cast needs no test of its own, because StoreSelection returned true only after checking
    // the payload and its selected row.
    const WString& row = static_cast<MenuSelectionPayload*>(payload)->selected->GetIntName();
    for (int level = 0; level <= 4; ++level)
        if (row == FormatString("%d", level))
            if (VideoDevice* video = MenuVideo()) video->SetDetailLevel(level + 1);
    // One option changed by hand no longer matches a preset. "-1" is a name that zrVideoPreset
    // does not take for one of its three.
    CurrentVideoPreset() = u"-1";
}

void zrTextureQuality::SelectionChanged(void* payload, int32_t size) {
    if (!StoreSelection(payload, size)) return;
    const WString& row = static_cast<MenuSelectionPayload*>(payload)->selected->GetIntName();
    // Unlike the shader level, the texture level goes to the device unshifted: "2" sets level 2.
    // Other texts are stored but leave the device alone.
    for (int level = 0; level <= 2; ++level)
        if (row == FormatString("%d", level))
            if (VideoDevice* video = MenuVideo()) video->SetTextureLod(level);
    CurrentVideoPreset() = u"-1";
}

// Without a stored choice the list shows the quality drawn then: none (0).
void zrShadowQuality::InitSelection(void* payload, int32_t size) {
    zrQualityFunc::InitSelection(payload, size);
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size); p && p->intName.empty()) p->intName = u"0";
}

void zrShadowQuality::SelectionChanged(void* payload, int32_t size) {
    if (!StoreSelection(payload, size)) return;
    const WString& row = static_cast<MenuSelectionPayload*>(payload)->selected->GetIntName();
    // Must be set before ApplyShadowTechnique, which reads it. It holds the choice as made; the
    // step down to what the hardware can draw happens there.
    DisplayState().shadowQuality = TextValue::ToInt(row);
    ApplyShadowTechnique();
    CurrentVideoPreset() = u"-1";
}

void zrReflectionQuality::SelectionChanged(void* payload, int32_t size) {
    if (!StoreSelection(payload, size)) return;
    // Raised after the store, so whoever reacts to the new number finds the new quality already
    // there.
    ++ReflectionSettingsVersion();
    CurrentVideoPreset() = u"-1";
}

// This choice is only stored and saved. The preset name is dropped only when that worked, so a
// refused choice leaves the preset showing; zrLightingQuality, zrCarLighting and zrPostFX follow
// the same pattern.
void zrMotionBlur::SelectionChanged(void* payload, int32_t size) {
    if (StoreSelection(payload, size)) CurrentVideoPreset() = u"-1";
}

void zrLightingQuality::SelectionChanged(void* payload, int32_t size) {
    if (StoreSelection(payload, size)) CurrentVideoPreset() = u"-1";
}

zrCarLighting::zrCarLighting() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

void zrCarLighting::SelectionChanged(void* payload, int32_t size) {
    if (StoreSelection(payload, size)) CurrentVideoPreset() = u"-1";
}

zrPostFX::zrPostFX() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

// ---- sound and gamma ---------------------------------------------------------------------------------------

// A volume slider shows the stored volume, full for a new profile (its first value is stored back).
static void AnswerStoredVolume(OptionId option, void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    if (p) p->value = StoredOptionFloat(option, KeyOf(p->item));
}

zrFXVolume::zrFXVolume() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}

void zrFXVolume::Value(void* payload, int32_t size) {
    AnswerStoredVolume(OptionId::kFXVolume, payload, size);
}

void zrFXVolume::ValueChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);
    if (!p) return;
    // The volume is set before StoreValue, so the sound follows the slider even when the item has
    // no key to store under. Only the volume played is clamped: a slider value of 1.2 plays at
    // 1.0.
    GameEffectsSoundGroup().SetVolume(std::clamp(p->value, 0.0f, 1.0f));
    StoreValue(payload, size, nullptr);
}

zrMusicVolume::zrMusicVolume() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}

void zrMusicVolume::Value(void* payload, int32_t size) {
    AnswerStoredVolume(OptionId::kMusicVolume, payload, size);
}

void zrMusicVolume::ValueChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);
    if (!p) return;
    // The same path as the effects volume, but on the second sound group.
    GameSecondSoundGroup().SetVolume(std::clamp(p->value, 0.0f, 1.0f));
    StoreValue(payload, size, nullptr);
}

zrMusicPreference::zrMusicPreference() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

void zrMusicPreference::SelectionChanged(void* payload, int32_t size) {
    // Restarts only after the choice is stored, so that the restarter can find the new preference.
    // Without a restarter the choice is just kept.
    if (StoreSelection(payload, size) && G().musicRestarter) G().musicRestarter();
}

zrBrightness::zrBrightness() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}

void zrBrightness::ValueChanged(void* payload, int32_t size) {
    float v = 0.0f;
    if (!StoreValue(payload, size, &v)) return;
    DisplayState().brightness = v;
    // SetGamma takes both values at once, so the contrast is passed again from DisplayState, and
    // zrContrast does the same with the brightness.
    if (VideoDevice* video = MenuVideo()) video->SetGamma(DisplayState().brightness, DisplayState().contrast);
}

zrContrast::zrContrast() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}

void zrContrast::ValueChanged(void* payload, int32_t size) {
    float v = 0.0f;
    if (!StoreValue(payload, size, &v)) return;
    // The slider's value is ten times the contrast used: 5 is stored as it is and gives 0.5 here.
    // Whoever reads the stored option has to apply the same factor.
    DisplayState().contrast = v * 0.1f;
    if (VideoDevice* video = MenuVideo()) video->SetGamma(DisplayState().brightness, DisplayState().contrast);
}

// ---- registration --------------------------------------------------------------------------------------

namespace {

// Pairs a class name with the function that makes an instance, so a row of the option table can
// choose its class by text.
struct OptionClass {
    WString name;
    zrConfigFunc* (*make)();
};

template <class T>
zrConfigFunc* MakeOption() {
    return new T;
}

template <class T>
OptionClass ClassOf() {
    // The name comes from the class's own type id, so the function name in the option table must
    // match it, apart from case.
    return {T::ClassTypeId().Name(), &MakeOption<T>};
}

// The option items with a class of their own (what a choice of theirs does at once).
const std::vector<OptionClass>& OptionClasses() {
    static const std::vector<OptionClass> classes = {
        ClassOf<zrVideoDevice>(),
        ClassOf<zrVideoPreset>(),
        ClassOf<zrVideoMode>(),
        ClassOf<zrShaderQuality>(),
        ClassOf<zrTextureQuality>(),
        ClassOf<zrShadowQuality>(),
        ClassOf<zrReflectionQuality>(),
        ClassOf<zrMotionBlur>(),
        ClassOf<zrLightingQuality>(),
        ClassOf<zrCarLighting>(),
        ClassOf<zrBrightness>(),
        ClassOf<zrContrast>(),
        ClassOf<zrPostFX>(),
        ClassOf<zrFXVolume>(),
        ClassOf<zrMusicVolume>(),
        ClassOf<zrMusicPreference>(),
    };
    return classes;
}

// Null is a normal answer: the option then needs no class of its own and gets a plain
// zrQualityFunc.
const OptionClass* ClassNamed(WStringView name) {
    for (const OptionClass& c : OptionClasses())
        if (WideEqualsNoCase(c.name, name)) return &c;
    return nullptr;
}

}  // namespace

// Faults in the table or the classes are logged and do not stop the registration.
void RegisterOptionFunctions() {
    for (const std::string& line : OptionTableFaults(OptionTable()))
        LogMessage("Options: %s", MakeWideString(line.c_str()));
    for (const std::string& line : OptionClassFaults())
        LogMessage("Options: %s", MakeWideString(line.c_str()));
    for (const OptionRow& row : OptionTable()) {
        const WString name = MakeWideString(row.function);
        const OptionClass* own = ClassNamed(name);
        zrConfigFunc* function = own ? own->make() : new zrQualityFunc;
        // The row is set before the function is registered, so it has its fall-back and rules from
        // the first message on. Only the address of the table's row is passed.
        function->SetRow(&row);
        AdoptMenuFunction(function);
        // False means that the name is already taken; the earlier function goes on answering for
        // it.
        if (!MenuFunctionRegistry::AddNamed(function, name))
            LogMessage("Options: ^1%s^7 is registered twice; the first stays", name);
    }
}

// Looks for classes that no table row names; RegisterOptionFunctions goes by rows and would not
// make them. The opposite case, a row without a class, is no fault, since zrQualityFunc serves it.
std::vector<std::string> OptionClassFaults() {
    std::vector<std::string> lines;
    for (const OptionClass& c : OptionClasses())
        if (!FindOptionByFunction(c.name))
            lines.push_back("class " + ToNarrowString(c.name) + " has no row in the option table");
    return lines;
}

}  // namespace zr
