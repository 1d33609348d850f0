// Wide strings and the string operations that every part of the engine uses.
//
// Text is UTF-16 (char16_t). 8-bit text widens byte for byte (Latin-1) and narrows the same way.
//
// Case-insensitive comparison: every unit is mapped through the Unicode simple case folding
// (one UTF-16 unit to one unit, see casefold_table.inc), then the folded units are compared as
// unsigned numbers. This is the one ordering of every case-insensitive map in the program (keys,
// names, paths, package entries). It does not follow a language's dictionary order: "_" sorts
// between upper- and lower-case letters of other strings exactly as its code (0x5F) says, after
// folding letters to lower case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

using WString = std::u16string;
using WStringView = std::u16string_view;

// ---- case folding and comparison -------------------------------------------------------------

// Simple case folding of one UTF-16 unit.
char16_t FoldCase(char16_t c);
// Three-way ordinal comparison after folding, up to each string's first NUL.
// The value of a hex digit (either case); -1 for any other character.
constexpr int HexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
}

int CompareNoCase(WStringView a, WStringView b);
int CompareNarrowNoCase(std::string_view a, std::string_view b);

bool NarrowEqualsNoCase(const char* a, const char* b);
bool WideEqualsNoCase(WStringView a, WStringView b);
bool WideNotEqualNoCase(WStringView a, WStringView b);
bool WideLessNoCase(WStringView a, WStringView b);
bool WideLessEqualNoCase(WStringView a, WStringView b);
bool WideGreaterNoCase(WStringView a, WStringView b);
bool StringEqualsNoCase(WStringView a, const char* b);
bool WideStartsWithNoCase(WStringView text, WStringView prefix);
bool WideEndsWithNoCase(WStringView text, WStringView suffix);

// Ordering functor for case-insensitive maps and sets of names.
struct LessNoCase {
    using is_transparent = void;
    bool operator()(WStringView a, WStringView b) const { return WideLessNoCase(a, b); }
};

// A copy folded to lower case unit by unit (keys of hash maps, caches).
WString FoldedCopy(WStringView s);

// ---- searching ---------------------------------------------------------------------------------

// Positions are indices from 0; n counts occurrences from 1.
int WideFindChar(WStringView text, char16_t c, int n = 1);                    // length when not found
int WideReverseFindChar(WStringView text, char16_t c, int n = 1);             // -1 when not found
int WideFindNoCase(WStringView text, WStringView pattern, int n = 1);         // length when not found
int WideReverseFindNoCase(WStringView text, WStringView pattern, int n = 1);  // -1 when not found
int WideLengthToNul(WStringView s);

// ---- pieces and trimming -------------------------------------------------------------------

WString WideSubstring(WStringView text, int position, int count);
WString WideSubstringFrom(WStringView text, int position);
WString WideTrimLeft(WStringView text);   // drops leading blanks and NULs
WString WideTrimRight(WStringView text);  // drops trailing blanks and NULs
WString WideTrim(WStringView text);

// ---- conversion -------------------------------------------------------------------------------

// 8-bit to wide, one unit per byte. length -1 means up to the terminator.
WString WidenString(const char* text, int length = -1);
WString WidenString(std::string_view text);
// Wide literal from an 8-bit C string.
WString MakeWideString(const char* text);
// Wide to 8-bit, one byte per unit; a unit above 255 becomes '?'.
std::string ToNarrowString(WStringView text);
// Converts into a caller's buffer of at least size bytes (terminated, cut to fit).
void ToNarrowBuffer(WStringView text, char* buffer, size_t size);
// UTF-8 forms, for the terminal, the file system and libraries that take UTF-8.
std::string ToUtf8(WStringView text);
WString FromUtf8(std::string_view text);

// Number reading without any locale. Both read from the given character offset, skip leading
// white space and return 0 when no number starts there. A float beyond the float range reads as 0
// (TryParseFloat refuses it), as "inf" and "nan" do.
int32_t ParseIntAt(WStringView text, int offset = 0);
double ParseDoubleAt(WStringView text, int offset = 0);
float ParseFloatAt(WStringView text, int offset = 0);
// Strict forms: the whole text (after trimming blanks) must be a number.
bool TryParseInt(WStringView text, int32_t* out);
bool TryParseFloat(WStringView text, float* out);
// Narrow number text in the C locale's spelling (used by formatters and writers).
std::string NumberToString(double value, int precision = -1);

// ---- vectors of references and names -------------------------------------------------------

template <class T>
bool EraseFirstPointer(std::vector<T*>& v, const T* p) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == p) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}
template <class T>
bool RemoveValueFromVector(std::vector<T*>& v, const T* p) {
    return EraseFirstPointer(v, p);
}
template <class T>
int IndexOfPointer(const std::vector<T*>& v, const T* p) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == p) return static_cast<int>(i);
    return -1;
}
bool RemoveStringFromList(std::vector<WString>& list, WStringView text);

// Splits at every occurrence of sep; empty pieces are kept.
std::vector<WString> SplitString(WStringView text, char16_t sep);

}  // namespace zr

// u"..." literals are the usual way to write wide text; this makes 8-bit literals usable too.
inline zr::WString operator""_w(const char* s, size_t n) {
    return zr::WidenString(s, static_cast<int>(n));
}
