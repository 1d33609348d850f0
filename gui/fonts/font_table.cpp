/*
 * Turns XML font definitions into fonts and looks them up by name. LoadFonts registers the data's
 * own font files, then passes the definitions to ReadFontDefinitions, where expat calls
 * StartElement and OnFontElement fills the shared state. That state owns the fonts in one list,
 * while the table and the default font only point into it, so several names can lead to one font.
 * Lookups before a load find an empty table and return null, and pointers handed out earlier
 * dangle after ReleaseFonts.
 */
#include "gui/fonts/font_table.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "devices/video/font_files.h"
#include "gui/fonts/raster_font.h"

namespace zr {

namespace {

// Ownership lies in fonts alone; the pointers in table and defaultFont are borrowed. Whatever
// removes a font must also drop every table entry that shares it.
struct FontState {
    FontTableMap table;
    std::vector<std::unique_ptr<Font>> fonts;
    Font* defaultFont = nullptr;
};

// The function-local static is built on the first call, so the state exists whichever function of
// this file is used first.
FontState& State() {
    static FontState state;
    return state;
}

// Exact float comparison is enough here: equal attribute text goes through the same parsing and
// division and gives equal values.
bool SameColour(const ColorF& a, const ColorF& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Carries the device through expat's untyped user pointer to StartElement.
struct ParseContext {
    VideoDevice* device = nullptr;
};

// Collects the attributes into a definition, brings its values into range, then reuses an equal
// font or makes a new one. An element without a "Name" is stored as "Undefined", so only the first
// such element is kept.
void OnFontElement(VideoDevice* device, const XML_Char** attributes) {
    WString name = u"Undefined";
    FontDefinition d;
    // Expat passes names and values alternately and ends the array with a null, hence the step of
    // two. An attribute that matches no branch is ignored.
    for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2) {
        const std::string_view key = a[0];
        const WString value = FromUtf8(a[1]);
        auto is = [&key](const char* n) { return CompareNarrowNoCase(key, n) == 0; };
        if (is("Name"))
            name = value;
        else if (is("Font"))
            d.look.face = value;
        else if (is("Size"))
            d.look.size = ParseIntAt(value);
        else if (is("Bold"))
            d.look.bold = ParseIntAt(value) != 0;
        else if (is("AA"))
            d.look.blur = ParseFloatAt(value);
        else if (is("OutLine"))
            d.look.outline = ParseFloatAt(value);
        else if (is("Color1r"))
            d.look.colour1.r = ParseFloatAt(value) / 255.0f;
        else if (is("Color1g"))
            d.look.colour1.g = ParseFloatAt(value) / 255.0f;
        else if (is("Color1b"))
            d.look.colour1.b = ParseFloatAt(value) / 255.0f;
        else if (is("Color2r"))
            d.look.colour2.r = ParseFloatAt(value) / 255.0f;
        else if (is("Color2g"))
            d.look.colour2.g = ParseFloatAt(value) / 255.0f;
        else if (is("Color2b"))
            d.look.colour2.b = ParseFloatAt(value) / 255.0f;
        else if (is("Color2a"))
            d.look.colour2.a = ParseFloatAt(value) / 255.0f;
    }
    // The range checks come before the comparison with the table, so corrected values are what
    // gets compared: sizes 600 and 700 both become 512 and can share one font.
    if (d.look.size < kMinFontSize || d.look.size > kMaxFontSize) {
        const int32_t size = std::clamp(d.look.size, kMinFontSize, kMaxFontSize);
        LogWarning("Fonts: the font ^1%s^7 asks for size %d; %d is used", name, d.look.size, size);
        d.look.size = size;
    }
    // The condition is written as a negated range so that NaN, which fails every comparison, is
    // also replaced by 0.
    if (!(d.look.blur >= 0.0f && d.look.blur <= 16.0f)) {
        LogWarning("Fonts: the font ^1%s^7 asks for a blur of %g; none is used", name, d.look.blur);
        d.look.blur = 0.0f;
    }
    if (!(d.look.outline >= 0.0f && d.look.outline <= 64.0f)) {
        LogWarning("Fonts: the font ^1%s^7 asks for an outline of %g; none is used", name, d.look.outline);
        d.look.outline = 0.0f;
    }
    FontState& state = State();
    if (state.table.count(name)) return;  // the first definition of a name wins
    // A linear search through the definitions read so far; Equals leaves out the name and the font
    // pointer, so another name with the same look matches.
    for (const auto& entry : state.table)
        if (entry.second.Equals(d)) {
            d.font = entry.second.font;
            break;
        }
    if (!d.font) {
        std::unique_ptr<Font> font = CreateFontWithCharset(kBaseCharacterSet, d.look, device);
        d.font = font.get();
        // Moving the unique_ptr, or growing the vector, does not move the font itself, so the
        // pointer saved in d.font stays valid.
        state.fonts.push_back(std::move(font));
    }
    state.table.emplace(name, d);
}

// Runs for every element at any depth and passes on only those named "Font". The user pointer must
// be the ParseContext set in ReadFontDefinitions.
void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    if (CompareNarrowNoCase(name, "Font") != 0) return;
    OnFontElement(static_cast<ParseContext*>(user)->device, attributes);
}

// A definition is complete with its start tag, so nothing is left to do at the end.
void XMLCALL EndElement(void*, const XML_Char*) {}

// The data's font files copied to disk; returns the paths registered.
std::vector<WString> RegisterDataFontFiles() {
    // Both patterns feed one list that ignores case, so a name found twice is copied and
    // registered once.
    std::vector<WString> names;
    for (const char16_t* pattern : {u"Fonts\\*.TTF", u"Fonts\\*.OTF"}) {
        std::vector<WString> found;
        Files().Find(found, pattern, false, true);
        for (WString& n : found)
            if (std::none_of(names.begin(), names.end(),
                             [&n](const WString& m) { return WideEqualsNoCase(m, n); }))
                names.push_back(std::move(n));
    }
    std::vector<WString> registered;
    for (const WString& name : names) {
        // Names come from the data (packages included): each must stay one name inside the folder.
        if (!IsSafeFileName(name)) {
            LogWarning("Fonts: the font file name ^1%s^7 is not a plain file name and is skipped", name);
            continue;
        }
        std::unique_ptr<Stream> in = Files().OpenUnique(WString(u"Fonts\\") + name);
        // A file that is missing, empty or cannot be read in full is passed over without a
        // message; the remaining files are still handled.
        if (!in->IsOpen() || in->GetSize() <= 0) continue;
        std::vector<uint8_t> bytes(static_cast<size_t>(in->GetSize()));
        if (!in->ReadExact(bytes.data(), static_cast<int32_t>(bytes.size()))) continue;
        const WString path = WString(u"Fonts\\Cache\\") + name;
        OutputFile out(path);
        out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Registration waits until the file is closed successfully, because the rasteriser opens
        // it by path and needs the complete contents on disk.
        if (!out.Close()) continue;
        if (RegisterFontFile(path)) registered.push_back(path);
    }
    return registered;
}

}  // namespace

// The font pointer takes no part, which lets OnFontElement compare a definition that has no font
// yet.
bool FontDefinition::Equals(const FontDefinition& o) const {
    return WideEqualsNoCase(look.face, o.look.face) && look.size == o.look.size && look.bold == o.look.bold &&
           look.blur == o.look.blur && look.outline == o.look.outline &&
           SameColour(look.colour1, o.look.colour1) && SameColour(look.colour2, o.look.colour2);
}

std::unique_ptr<Font> CreateFontWithCharset(int32_t flags, const FontLook& look, VideoDevice* device) {
    return CreateRasterFont(device, MakeCharacterSets(flags), look);
}

// Parses the whole text in one call. The handlers fill the table while parsing runs, which is why
// definitions before a fault remain.
bool ReadFontDefinitions(std::string_view xml, VideoDevice* device) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    // The context lives on the stack; that is enough because expat uses it only inside XML_Parse,
    // before this function returns.
    ParseContext context{device};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, StartElement, EndElement);
    // XML_Parse takes its length as an int, so longer text is refused before the cast. XML_TRUE
    // marks the text as final, which makes an unclosed element an error.
    const bool ok = xml.size() <= 0x7FFFFFFF &&
                    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok) LogWarning("Font reading error");
    return ok;
}

void LoadFonts(VideoDevice* device) {
    // Must come before the definitions are read: fonts are made during parsing and look up their
    // faces among the registered files.
    const std::vector<WString> registered = RegisterDataFontFiles();
    std::unique_ptr<Stream> in = Files().OpenUnique(u"Fonts\\Fonts.zrFont");
    std::string text;
    if (in->IsOpen() && in->GetSize() > 0) {
        text.resize(static_cast<size_t>(in->GetSize()));
        in->ReadExact(text.data(), static_cast<int32_t>(text.size()));
    }
    in.reset();
    if (text.empty())
        LogWarning("Font reading error");
    else
        ReadFontDefinitions(text, device);
    FontState& state = State();
    auto it = state.table.find(WStringView(u"DefaultFont"));
    // Without a "DefaultFont" entry the pointer keeps its earlier value, which is null on a first
    // load.
    if (it != state.table.end()) state.defaultFont = it->second.font;
    // The registrations are undone only after all definitions are read, since making a font may
    // need any of them.
    for (const WString& path : registered)
        UnregisterFontFile(path);
}

// An unknown name gives the default font, so a caller cannot tell from the result whether the name
// was found.
Font* GetFont(WStringView name) {
    FontState& state = State();
    auto it = state.table.find(name);
    return it != state.table.end() ? it->second.font : state.defaultFont;
}

Font* GetDefaultFont() {
    return State().defaultFont;
}

const FontTableMap& GetFontTable() {
    return State().table;
}

// The borrowed pointers go first and the owning list last, so the state never points to a deleted
// font.
void ReleaseFonts() {
    FontState& state = State();
    state.table.clear();
    state.defaultFont = nullptr;
    state.fonts.clear();
}

}  // namespace zr
