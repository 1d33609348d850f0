// The player's options, one row each: the configuration key it is stored under in "Config.cfg",
// the value its readers take while the key is absent, its range, the menu function the options
// page binds it by (and the page), and the hardware rule that enables its rows and corrects a
// stored value the graphics hardware cannot draw.
//
// The front-end makes one menu function per row, in the table's order (frontend/options); the
// pages bind them by the row's function name; the game reads the values through StoredOption...
// below, so a key and its fall-back are written here only. The table lives at the bottom floor
// because its readers sit on every floor above it (the video device, the world, the cars, the game
// loop, the music nodes).
//
// Adding an option: docs/architecture.md, "An option".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// The graphics capabilities the hardware rules read: pixel- and vertex-shader versions (x 10) and
// whether the world lighting supports shadow maps.
struct GraphicsCaps {
    int32_t pixelShader = 0;
    int32_t vertexShader = 0;
    bool shadowMaps = false;
};

// One per row, in the table's order (the order the front-end registers the functions in).
enum class OptionId : int32_t {
    kVideoDevice,
    kVideoPreset,
    kVideoMode,
    kShaderQuality,
    kTextureQuality,
    kShadowQuality,
    kReflectionQuality,
    kMotionBlur,
    kLightingQuality,
    kCarLighting,
    kBrightness,
    kContrast,
    kPostFX,
    kFXVolume,
    kMusicVolume,
    kMusicPreference,
    kCount
};

// A list's rows are named by its values; a slider shows its value as a number; an action stores
// no key of its own.
enum class OptionWidget { kList, kSlider, kAction };

// The hardware rule of a list: whether a row may be chosen, and the value a stored one becomes.
// A null rule enables every row and keeps every value.
using OptionRowRule = bool (*)(WStringView row, const GraphicsCaps& caps);
using OptionCorrection = WString (*)(WStringView value, const GraphicsCaps& caps);

struct OptionRow {
    OptionId id;
    // The menu function's name, as the pages write it in Func="...".
    const char* function;
    // The configuration key; null where the widget's own IntName names it (the gamma sliders) or
    // where the row stores nothing (the actions).
    const char16_t* key;
    OptionWidget widget;
    // What readers take while the key is absent; null: nothing (an empty text, 0).
    const char16_t* fallback;
    // The values it takes: a list's row names are the whole numbers lowest..highest, a slider's
    // value lies in lowest..highest. Not bounded: any text (a video mode, a music folder).
    bool bounded;
    float lowest;
    float highest;
    // The page that shows it, a file of data/Menu; null while no page does.
    const char16_t* page;
    OptionRowRule rowEnabled;
    OptionCorrection correct;
};

// Every row, in OptionId order.
const std::vector<OptionRow>& OptionTable();
const OptionRow& Option(OptionId id);
// The row whose function has the name (ignoring case), or null.
const OptionRow* FindOptionByFunction(WStringView function);

// The stored value of an option, or its fall-back while the key is absent.
WString StoredOptionText(OptionId id);
// The stored value read as a whole number (0 for a text that is not one), or the fall-back's.
int32_t StoredOptionInt(OptionId id);
// The stored value read as a number and kept inside a bounded range; the fall-back while the key
// is absent or the number is not finite.
float StoredOptionFloat(OptionId id);
// The same under another key (a widget whose IntName names the key it stores).
float StoredOptionFloat(OptionId id, WStringView key);

// Where the table contradicts itself, one line each (none when it agrees): a row out of its
// OptionId place, two rows with one function or one key, an empty range.
std::vector<std::string> OptionTableFaults(const std::vector<OptionRow>& rows);

}  // namespace zr
