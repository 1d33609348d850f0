/*
 * Holds the option table and answers from it: rows by id or by menu function, stored values with
 * their fall-backs, and the hardware rules the rows point to. The StoredOption functions find the
 * row first, then read its key from the configuration store on each call, so a changed setting
 * shows at the next read. They do not apply the hardware corrections; a caller does that through
 * the row's correct pointer. Lookup by id relies on the row order, which OptionTableFaults can
 * check.
 */
#include "core/base/option_table.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/text_tree.h"

namespace zr {

namespace {

bool RowIs(WStringView row, const char16_t* name) {
    return WideEqualsNoCase(row, name);
}

constexpr const char16_t* kOptionsPage = u"Options.zrMenu";

// Shader detail: "0" needs pixel shaders 2.0, "1" 1.4, "2" 1.1, "3" vertex shaders 1.1; "4" (fixed
// function) is offered only below pixel shaders 1.4.
bool ShaderRowEnabled(WStringView row, const GraphicsCaps& c) {
    if (RowIs(row, u"0")) return c.pixelShader >= 20;
    if (RowIs(row, u"1")) return c.pixelShader >= 14;
    if (RowIs(row, u"2")) return c.pixelShader >= 11;
    if (RowIs(row, u"3")) return c.vertexShader >= 11;
    // Rows "1" and "4" exclude each other: at 14 and above "1" is offered, below it "4".
    if (RowIs(row, u"4")) return c.pixelShader < 14;
    // A row name the rule does not know stays enabled.
    return true;
}

// Steps a value down until the hardware can take it. The tests must stay in this order, since each
// may produce the value the next one looks at: with pixel shaders 13, "0" becomes "1", then "2",
// and stops there because 13 is at least 11. With both versions 0 it falls through to "4". The
// last test goes the other way, turning "4" into "3" from 14 up. Any other text, an empty one
// included, comes back unchanged.
WString ShaderCorrection(WStringView value, const GraphicsCaps& c) {
    WString v(value);
    if (v == u"0" && c.pixelShader < 20) v = u"1";
    if (v == u"1" && c.pixelShader < 14) v = u"2";
    if (v == u"2" && c.pixelShader < 11) v = u"3";
    if (v == u"3" && c.vertexShader < 11) v = u"4";
    if (v == u"4" && c.pixelShader >= 14) v = u"3";
    return v;
}

// Shadows: "1" needs pixel shaders 2.0; "2" (shadow maps) the lighting's support and pixel shaders
// 2.0 or 1.1 to 1.3. The correction does not ask the lighting.
bool ShadowRowEnabled(WStringView row, const GraphicsCaps& c) {
    if (RowIs(row, u"1")) return c.pixelShader >= 20;
    if (RowIs(row, u"2"))
        return (c.pixelShader >= 20 || (c.pixelShader >= 11 && c.pixelShader < 14)) && c.shadowMaps;
    return true;
}

// "2" is tested first so that it can fall two steps: with pixel shaders 14 it becomes "1" and then
// "0". With 12, "2" stays while "1" becomes "0".
WString ShadowCorrection(WStringView value, const GraphicsCaps& c) {
    WString v(value);
    if (v == u"2" && c.pixelShader < 20 && !(c.pixelShader >= 11 && c.pixelShader < 14)) v = u"1";
    if (v == u"1" && c.pixelShader < 20) v = u"0";
    return v;
}

// Reflections: "1" (full water) needs pixel shaders 1.4.
bool ReflectionRowEnabled(WStringView row, const GraphicsCaps& c) {
    return !RowIs(row, u"1") || c.pixelShader >= 14;
}

// Only "1" is ever changed, to "0" below 14; any other text is kept as stored.
WString ReflectionCorrection(WStringView value, const GraphicsCaps& c) {
    return value == u"1" && c.pixelShader < 14 ? WString(u"0") : WString(value);
}

// Motion blur: "1" (on) needs pixel shaders 1.4.
bool MotionBlurRowEnabled(WStringView row, const GraphicsCaps& c) {
    return !RowIs(row, u"1") || c.pixelShader >= 14;
}

WString MotionBlurCorrection(WStringView value, const GraphicsCaps& c) {
    return value == u"1" && c.pixelShader < 14 ? WString(u"0") : WString(value);
}

using W = OptionWidget;
using I = OptionId;

// clang-format off
const std::vector<OptionRow> kRows = {
    // id                     function               key                   widget      fallback       bounded lo  hi  page          rule
    {I::kVideoDevice,       "zrVideoDevice",       nullptr,              W::kAction, nullptr,       false, 0, 0, nullptr,      nullptr, nullptr},
    {I::kVideoPreset,       "zrVideoPreset",       nullptr,              W::kAction, nullptr,       true,  0, 2, nullptr,      nullptr, nullptr},
    {I::kVideoMode,         "zrVideoMode",         u"VideoMode",         W::kList,   u"800x600@32", false, 0, 0, kOptionsPage, nullptr, nullptr},
    {I::kShaderQuality,     "zrShaderQuality",     u"ShaderQuality",     W::kList,   nullptr,       true,  0, 4, nullptr,      ShaderRowEnabled, ShaderCorrection},
    {I::kTextureQuality,    "zrTextureQuality",    u"TextureQuality",    W::kList,   nullptr,       true,  0, 2, nullptr,      nullptr, nullptr},
    {I::kShadowQuality,     "zrShadowQuality",     u"ShadowQuality",     W::kList,   nullptr,       true,  0, 2, kOptionsPage, ShadowRowEnabled, ShadowCorrection},
    {I::kReflectionQuality, "zrReflectionQuality", u"ReflectionQuality", W::kList,   nullptr,       true,  0, 1, nullptr,      ReflectionRowEnabled, ReflectionCorrection},
    {I::kMotionBlur,        "zrMotionBlur",        u"MotionBlur",        W::kList,   u"1",          true,  0, 1, nullptr,      MotionBlurRowEnabled, MotionBlurCorrection},
    {I::kLightingQuality,   "zrLightingQuality",   u"LightingQuality",   W::kList,   nullptr,       true,  0, 1, nullptr,      nullptr, nullptr},
    {I::kCarLighting,       "zrCarLighting",       u"CarLighting",       W::kList,   nullptr,       true,  0, 3, nullptr,      nullptr, nullptr},
    {I::kBrightness,        "zrBrightness",        nullptr,              W::kSlider, nullptr,       false, 0, 0, nullptr,      nullptr, nullptr},
    {I::kContrast,          "zrContrast",          nullptr,              W::kSlider, nullptr,       false, 0, 0, nullptr,      nullptr, nullptr},
    {I::kPostFX,            "zrPostFX",            u"PostFX",            W::kList,   nullptr,       true,  0, 1, nullptr,      nullptr, nullptr},
    {I::kFXVolume,          "zrFXVolume",          u"FXVolume",          W::kSlider, u"1",          true,  0, 1, kOptionsPage, nullptr, nullptr},
    {I::kMusicVolume,       "zrMusicVolume",       u"MusicVolume",       W::kSlider, u"1",          true,  0, 1, kOptionsPage, nullptr, nullptr},
    {I::kMusicPreference,   "zrMusicPreference",   u"MusicPreference",   W::kList,   nullptr,       false, 0, 0, nullptr,      nullptr, nullptr},
};
// clang-format on

const char16_t* FallbackOf(const OptionRow& row) {
    // Turns a null fall-back into an empty text, so the readers below need no null test.
    return row.fallback ? row.fallback : u"";
}

}  // namespace

const std::vector<OptionRow>& OptionTable() {
    return kRows;
}

// The id is used as the index, so a row out of place would answer for another option. An id
// outside the table, such as kCount, makes at() throw std::out_of_range.
const OptionRow& Option(OptionId id) {
    return kRows.at(static_cast<size_t>(id));
}

// Returns a pointer into the constant table, so the caller must not delete it.
const OptionRow* FindOptionByFunction(WStringView function) {
    for (const OptionRow& row : kRows)
        if (WideEqualsNoCase(MakeWideString(row.function), function)) return &row;
    return nullptr;
}

WString StoredOptionText(OptionId id) {
    const OptionRow& row = Option(id);
    // A row without a key never reaches the store: brightness, with neither key nor fall-back,
    // gives an empty text.
    if (!row.key) return FallbackOf(row);
    return ConfigStore().Find(row.key).GetString(FallbackOf(row));
}

// The number is not held to the row's range: a stored "9" for the shadow quality comes back as 9,
// so callers must cope with values outside it.
int32_t StoredOptionInt(OptionId id) {
    return TextValue::ToInt(StoredOptionText(id));
}

float StoredOptionFloat(OptionId id) {
    const OptionRow& row = Option(id);
    // An empty key tells the other overload that nothing is stored, which leads to the fall-back.
    return StoredOptionFloat(id, row.key ? WStringView(row.key) : WStringView());
}

// The id supplies the fall-back and the range, the key only says where to look. For the effects
// volume (fall-back 1, range 0 to 1) a stored "1.5" gives 1, "-0.2" gives 0 and an absent key
// gives 1.
float StoredOptionFloat(OptionId id, WStringView key) {
    const OptionRow& row = Option(id);
    const float fallback = TextValue::ToFloat(FallbackOf(row));
    const TextValue& stored = key.empty() ? TextValue::Missing() : ConfigStore().Find(key);
    const float value = stored.IsPresent() ? TextValue::ToFloat(stored.GetText()) : fallback;
    // Must come before the clamp: a NaN fails both of its comparisons and would pass through
    // unchanged.
    if (!std::isfinite(value)) return fallback;
    return row.bounded ? std::clamp(value, row.lowest, row.highest) : value;
}

// Takes the rows as an argument, so tables other than the built-in one can be checked too. It goes
// on after a fault, and one row can add several lines.
std::vector<std::string> OptionTableFaults(const std::vector<OptionRow>& rows) {
    std::vector<std::string> lines;
    // Compares names ignoring case, as FindOptionByFunction does; there the first of two equal
    // names would hide the second.
    std::map<WString, size_t, LessNoCase> functions;
    std::map<WString, size_t, LessNoCase> keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        const OptionRow& row = rows[i];
        const std::string name =
            "row " + std::to_string(i) + " (" + (row.function ? row.function : "?") + ")";
        if (static_cast<size_t>(row.id) != i)
            lines.push_back(name + " holds option id " + std::to_string(static_cast<int32_t>(row.id)));
        if (!row.function || !*row.function) {
            lines.push_back(name + " names no menu function");
        } else {
            // A failed emplace leaves the first row in the map, so with rows 2, 5 and 7 sharing a
            // name both 5 and 7 are reported against row 2.
            if (auto [at, added] = functions.emplace(MakeWideString(row.function), i); !added)
                lines.push_back(name + " has the function of row " + std::to_string(at->second));
        }
        if (row.key) {
            if (auto [at, added] = keys.emplace(row.key, i); !added)
                lines.push_back(name + " has the key of row " + std::to_string(at->second));
        } else if (row.widget == OptionWidget::kList) {
            // Sliders and actions may lack a key; a list may not.
            lines.push_back(name + " is a list without a key");
        }
        // Written as a negated "less than" so that equal limits and NaN are caught as well as
        // reversed ones.
        if (row.bounded && !(row.lowest < row.highest)) lines.push_back(name + " has an empty range");
    }
    // Catches rows missing at the end, which the loop cannot see: 15 rows with ids 0 to 14 pass
    // every test above.
    if (rows.size() != static_cast<size_t>(OptionId::kCount))
        lines.push_back(std::to_string(rows.size()) + " rows for " +
                        std::to_string(static_cast<int32_t>(OptionId::kCount)) + " option ids");
    return lines;
}

}  // namespace zr
