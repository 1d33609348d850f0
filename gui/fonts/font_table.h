// The named fonts of the game: the font definitions file "Fonts\Fonts.zrFont", the process-wide
// font table and the default font.
//
// The definitions file is XML: every element named "Font" (at any depth; element and attribute
// names ignore case) defines one named font with the attributes "Name", "Font" (the face), "Size",
// "Bold", "AA" (blur), "OutLine" (outline width), "Color1r", "Color1g", "Color1b" (the glyph colour,
// 0 to 255) and "Color2r", "Color2g", "Color2b", "Color2a" (the outline colour). Definitions with
// equal values share one font; the first definition of a name wins; the font named "DefaultFont"
// becomes the default font.
//
// Fonts are made only on the main thread. The table keeps every font until ReleaseFonts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "core/base/strings.h"
#include "devices/video/font_cache_key.h"
#include "gui/fonts/font.h"

namespace zr {

class VideoDevice;

struct FontDefinition {
    FontLook look;  // face "Arial", size 10, regular, no blur or outline, white on black
    Font* font = nullptr;

    FontDefinition() { look.face = u"Arial"; }
    // Faces equal ignoring case; size, weight, blur, outline and all four components of both
    // colours equal.
    bool Equals(const FontDefinition& other) const;
};

using FontTableMap = std::map<WString, FontDefinition, LessNoCase>;

// Makes the data's font files known to the rasteriser, reads "Fonts\Fonts.zrFont" and chooses the
// default font. Each file "Fonts\*.TTF" and "Fonts\*.OTF" of the mounted data is copied to
// "Fonts\Cache\<name>" on disk and registered while the definitions are read. device: where the
// glyph textures are made (fonts made without one measure but draw nothing).
void LoadFonts(VideoDevice* device);
// Reads font definitions from XML text into the table. False (with the warning "Font reading
// error") when the text is not well-formed; definitions read before the fault stay.
bool ReadFontDefinitions(std::string_view xml, VideoDevice* device);

// The font of a name (ignoring case); the default font for a name not in the table. Null when
// neither exists.
Font* GetFont(WStringView name);
Font* GetDefaultFont();
const FontTableMap& GetFontTable();
// Deletes every font of the table and empties it (shut-down, tests).
void ReleaseFonts();

// A font of the character sets of the flags (see MakeCharacterSets) with the look's values; its
// glyphs exist when it is returned. The caller owns it.
std::unique_ptr<Font> CreateFontWithCharset(int32_t flags, const FontLook& look, VideoDevice* device);

// The sizes a definition may ask for; others are brought into this range (logged).
constexpr int32_t kMinFontSize = 1;
constexpr int32_t kMaxFontSize = 512;

}  // namespace zr
