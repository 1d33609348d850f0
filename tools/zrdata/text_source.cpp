/*
 * Turns raw text into the pieces zrdata commands work with. SplitLines cuts a text into numbered
 * lines of words, ToFloat, ToInt and ToColour then check single words strictly, and Where builds
 * the prefix that ties a complaint to its line. ForeignFileKind works on a file's bytes instead,
 * so a caller can say what an unsuitable file is. The functions share no state and report failure
 * through their return value, leaving the message to the caller.
 */
#include "tools/zrdata/text_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zr::tools {

namespace {

// Where the digits start: past one '+' that a number follows (OBJ writers put it in "+1").
size_t NumberStart(const std::string& text) {
    // from_chars refuses a leading '+', so it is stepped over here. "+-1" and "++1" keep theirs
    // and therefore fail.
    return text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+' ? 1 : 0;
}

// The length is passed in because some marks contain zero bytes, which would end a C string early.
bool StartsWith(const std::string& bytes, const char* prefix, size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

}  // namespace

bool ToFloat(const std::string& text, float* out) {
    double d = 0.0;
    const char* end = text.data() + text.size();
    const char* begin = text.data() + NumberStart(text);
    auto r = std::from_chars(begin, end, d, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so "1.5x" is caught by the end check.
    // It also accepts "inf" and "nan", which isfinite turns away.
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return false;
    // A finite double can still be too large for a float: 1e39 becomes infinity here and is
    // refused.
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

bool ToInt(const std::string& text, int32_t* out) {
    const char* end = text.data() + text.size();
    // Parses straight into *out, so "12x" returns false yet leaves 12 there; callers must not use
    // the value after a failure.
    auto r = std::from_chars(text.data() + NumberStart(text), end, *out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

std::string ForeignFileKind(const std::string& bytes) {
    // A text has no zero bytes and hardly any control characters; everything else is named by the
    // mark it starts with, when it has a known one.
    const size_t sample = std::min<size_t>(bytes.size(), 512);
    size_t zeros = 0, controls = 0;
    for (size_t i = 0; i < sample; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) ++zeros;
        // A zero byte counts here as well as in zeros.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ++controls;
    }
    const bool utf16Mark = StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "\xFE\xFF", 2);
    // With a full sample of 512 bytes, 51 control characters still pass as text and 52 do not.
    // Empty input passes too.
    if (!utf16Mark && zeros == 0 && controls * 10 <= sample) return std::string();
    // The first match wins, so the longer "MM" mark of TIFF must stay ahead of the bare two-letter
    // one.
    static const struct {
        const char* magic;
        size_t length;
        const char* kind;
    } kMagics[] = {
        {"\xFF\xFE", 2, "a UTF-16 text"},
        {"\xFE\xFF", 2, "a UTF-16 text"},
        {"II*\x00", 4, "a TIFF picture"},
        {"MM\x00*", 4, "a TIFF picture"},
        {"MM", 2, "a 3D Studio (.3ds) model"},
        {"\x00\x01\x00\x00", 4, "a TrueType or OpenType font"},
        {"OTTO", 4, "a TrueType or OpenType font"},
        {"true", 4, "a TrueType or OpenType font"},
        {"ttcf", 4, "a TrueType or OpenType font"},
        {"wOFF", 4, "a web font"},
        {"wOF2", 4, "a web font"},
        {"\x89PNG", 4, "a PNG picture"},
        {"\xFF\xD8\xFF", 3, "a JPEG picture"},
        {"GIF8", 4, "a GIF picture"},
        {"BM", 2, "a BMP picture"},
        {"DDS ", 4, "a DDS texture"},
        {"OggS", 4, "an Ogg sound"},
        {"PK\x03\x04", 4, "a ZIP archive"},
        {"ZR2", 3, "a file of the engine (ZR2)"},
        {"\x7F" "ELF", 4, "a program"},
        {"%PDF", 4, "a PDF document"},
    };
    // RIFF is a container; the four bytes at offset 8 name its content.
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF", 4))
        return bytes.compare(8, 4, "WAVE") == 0   ? "a WAV sound"
               : bytes.compare(8, 4, "WEBP") == 0 ? "a WebP picture"
                                                  : "a RIFF file";
    for (const auto& m : kMagics)
        if (StartsWith(bytes, m.magic, m.length)) return m.kind;
    // UTF-16 without its mark: every other byte of its ASCII letters is zero.
    if (sample >= 4 && zeros * 3 >= sample) return "a UTF-16 text";
    return "a binary file";
}

bool ToColour(const std::string& text, uint8_t rgba[4]) {
    if (text.size() != 6 && text.size() != 8) return false;
    uint8_t v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto r = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both digits must be consumed, or "1g" would pass as 1.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        v[i / 2] = static_cast<uint8_t>(value);
    }
    // Copied only once every pair has parsed, so a bad colour leaves rgba untouched.
    for (int i = 0; i < 4; ++i) rgba[i] = v[i];
    return true;
}

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    Line current;
    current.number = 1;
    std::string word;
    bool comment = false;
    auto endWord = [&] {
        if (!word.empty()) current.words.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i <= text.size(); ++i) {
        // One line end is added past the last character, so a final line without its own is still
        // stored.
        const char c = i < text.size() ? text[i] : '\n';
        if (c == '\n' || c == '\r') {
            endWord();
            // Stored lines have at least one word, so callers may read words[0] unchecked.
            if (!current.words.empty()) lines.push_back(current);
            current.words.clear();
            current.raw.clear();
            comment = false;
            // CR LF is taken as one line end; otherwise the numbers would run ahead.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++current.number;
            continue;
        }
        current.raw += c;
        if (comment) {
            continue;
        } else if (c == '#') {
            // The '#' also ends a word it touches: "12#note" gives "12".
            endWord();
            comment = true;
        } else if (c == ' ' || c == '\t') {
            endWord();
        } else {
            word += c;
        }
    }
    return lines;
}

std::string Where(const std::string& file, const Line& line) {
    return file + ":" + std::to_string(line.number) + ": ";
}

}  // namespace zr::tools
