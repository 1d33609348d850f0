// Reading the line-based text sources of zrdata: lines split into words, strict numbers, and
// "file:line: " prefixes for error messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::tools {

// One line with words: its number (from 1), its words (split at blanks and tabs; '#' ends a
// line's words) and its whole text as written (without the line end).
struct Line {
    int number = 0;
    std::vector<std::string> words;
    std::string raw;
};

// The lines of a text that hold words; lines end at CR, LF or CR LF.
std::vector<Line> SplitLines(const std::string& text);

// "file:line: ".
std::string Where(const std::string& file, const Line& line);

// The whole text as a finite number (no locale involved; a leading '+' is allowed, as are "2." and
// ".5"); false otherwise.
bool ToFloat(const std::string& text, float* out);
bool ToInt(const std::string& text, int32_t* out);

// What the bytes are when they are not a text of 8-bit characters ("a WAV sound", "a UTF-16 text",
// "a 3D Studio (.3ds) model", "a TrueType or OpenType font", "a PNG picture", ..., "a binary
// file"); empty for a text (with or without the UTF-8 mark at its start).
std::string ForeignFileKind(const std::string& bytes);
// A colour RRGGBB or RRGGBBAA in hexadecimal (alpha 255 when not given); false otherwise.
bool ToColour(const std::string& text, uint8_t rgba[4]);

}  // namespace zr::tools
