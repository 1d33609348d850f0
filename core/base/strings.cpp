/*
 * Compares, searches, trims, converts and parses text without consulting a locale.
 * Case-insensitive work goes through one fold table that is filled on first use and only read
 * afterwards. CompareNoCase and its wrappers stop at the first NUL, while the prefix, suffix and
 * search functions compare full lengths. The lenient number readers work on an ASCII copy made by
 * NumberPrefix and take as much of it as forms a number; the TryParse forms trim the text and
 * refuse it unless all of it is a number.
 */
#include "core/base/strings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zr {

namespace {

struct FoldPair {
    uint16_t from;
    uint16_t to;
};

constexpr FoldPair kFoldPairs[] = {
#include "core/base/casefold_table.inc"
};

// 64 K units, built once on first use (thread-safe function-local static).
const std::array<char16_t, 65536>& FoldTable() {
    static const std::array<char16_t, 65536> table = [] {
        std::array<char16_t, 65536> t{};
        // Units without a pair fold to themselves, so the identity is laid down before the pairs
        // overwrite parts of it.
        for (uint32_t i = 0; i < 65536; ++i)
            t[i] = static_cast<char16_t>(i);
        for (const FoldPair& p : kFoldPairs)
            t[p.from] = static_cast<char16_t>(p.to);
        return t;
    }();
    return table;
}

WStringView ToNul(WStringView s) {
    size_t n = s.find(u'\0');
    return n == WStringView::npos ? s : s.substr(0, n);
}

// Tabs and line breaks do not count here, so trimming leaves them in place; IsSpace is the wider
// test used before numbers.
bool IsBlankOrNul(char16_t c) {
    return c == u' ' || c == u'\0';
}

// Both ranges must hold at least n units; the callers compare sizes first.
bool EqualRangeNoCase(const char16_t* a, const char16_t* b, size_t n) {
    const auto& t = FoldTable();
    for (size_t i = 0; i < n; ++i)
        if (t[a[i]] != t[b[i]]) return false;
    return true;
}

}  // namespace

char16_t FoldCase(char16_t c) {
    return FoldTable()[c];
}

// The first differing folded unit decides, and if there is none the shorter string sorts first.
// Digits are compared as plain units: "File10" comes before "file9" because '1' is less than '9'.
// Text after a NUL is ignored, so "abc" followed by NUL and more equals "ABC".
int CompareNoCase(WStringView a, WStringView b) {
    a = ToNul(a);
    b = ToNul(b);
    const auto& t = FoldTable();
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t ca = t[a[i]], cb = t[b[i]];
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareNarrowNoCase(std::string_view a, std::string_view b) {
    return CompareNoCase(WidenString(a), WidenString(b));
}

bool NarrowEqualsNoCase(const char* a, const char* b) {
    return CompareNarrowNoCase(a ? a : "", b ? b : "") == 0;
}
bool WideEqualsNoCase(WStringView a, WStringView b) {
    return CompareNoCase(a, b) == 0;
}
bool WideNotEqualNoCase(WStringView a, WStringView b) {
    return CompareNoCase(a, b) != 0;
}
bool WideLessNoCase(WStringView a, WStringView b) {
    return CompareNoCase(a, b) < 0;
}
bool WideLessEqualNoCase(WStringView a, WStringView b) {
    return CompareNoCase(a, b) <= 0;
}
bool WideGreaterNoCase(WStringView a, WStringView b) {
    return CompareNoCase(a, b) > 0;
}
bool StringEqualsNoCase(WStringView a, const char* b) {
    return WideEqualsNoCase(a, MakeWideString(b));
}

// Unlike CompareNoCase, a NUL is an ordinary unit here. An empty prefix matches any text.
bool WideStartsWithNoCase(WStringView text, WStringView prefix) {
    if (prefix.size() > text.size()) return false;
    return EqualRangeNoCase(text.data(), prefix.data(), prefix.size());
}

bool WideEndsWithNoCase(WStringView text, WStringView suffix) {
    if (suffix.size() > text.size()) return false;
    return EqualRangeNoCase(text.data() + (text.size() - suffix.size()), suffix.data(), suffix.size());
}

// Folds the whole string, including what follows a NUL, so two strings that CompareNoCase calls
// equal can still give different copies.
WString FoldedCopy(WStringView s) {
    WString r(s);
    const auto& t = FoldTable();
    for (auto& c : r)
        c = t[c];
    return r;
}

// ---- searching ---------------------------------------------------------------------------------

int WideFindChar(WStringView text, char16_t c, int n) {
    // Each hit lowers n, and the one that brings it to 0 is returned: in "a.b.c" the second '.' is
    // at 3. An n of 0 or less acts like 1.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == c && --n <= 0) return static_cast<int>(i);
    return static_cast<int>(text.size());
}

int WideReverseFindChar(WStringView text, char16_t c, int n) {
    for (size_t i = text.size(); i-- > 0;)
        if (text[i] == c && --n <= 0) return static_cast<int>(i);
    return -1;
}

// The search moves on by one unit after a hit, so overlapping matches count: "aa" occurs in "aaa"
// at 0 and, with n = 2, at 1.
int WideFindNoCase(WStringView text, WStringView pattern, int n) {
    if (pattern.size() <= text.size()) {
        for (size_t i = 0; i + pattern.size() <= text.size(); ++i)
            if (EqualRangeNoCase(text.data() + i, pattern.data(), pattern.size()) && --n <= 0)
                return static_cast<int>(i);
    }
    return static_cast<int>(text.size());
}

int WideReverseFindNoCase(WStringView text, WStringView pattern, int n) {
    if (pattern.size() > text.size()) return -1;
    // i is unsigned, so it is tested before it is lowered; the loop ends after index 0 without
    // using a wrapped value.
    for (size_t i = text.size() - pattern.size() + 1; i-- > 0;)
        if (EqualRangeNoCase(text.data() + i, pattern.data(), pattern.size()) && --n <= 0)
            return static_cast<int>(i);
    return -1;
}

int WideLengthToNul(WStringView s) {
    return static_cast<int>(ToNul(s).size());
}

// ---- pieces and trimming -------------------------------------------------------------------

WString WideSubstring(WStringView text, int position, int count) {
    // A negative position gives an empty string here, whereas WideSubstringFrom reads it as 0. A
    // count past the end is cut: position 3, count 10 of "hello" gives "lo".
    if (position < 0 || count <= 0 || static_cast<size_t>(position) >= text.size()) return WString();
    return WString(text.substr(static_cast<size_t>(position), static_cast<size_t>(count)));
}

WString WideSubstringFrom(WStringView text, int position) {
    if (position < 0) position = 0;
    if (static_cast<size_t>(position) >= text.size()) return WString();
    return WString(text.substr(static_cast<size_t>(position)));
}

WString WideTrimLeft(WStringView text) {
    size_t i = 0;
    while (i < text.size() && IsBlankOrNul(text[i]))
        ++i;
    return WString(text.substr(i));
}

WString WideTrimRight(WStringView text) {
    size_t n = text.size();
    while (n > 0 && IsBlankOrNul(text[n - 1]))
        --n;
    return WString(text.substr(0, n));
}

WString WideTrim(WStringView text) {
    // The left-trimmed temporary lives until the full expression ends, by which time WideTrimRight
    // has copied its result out of it.
    return WideTrimRight(WideTrimLeft(text));
}

// ---- conversion -------------------------------------------------------------------------------

WString WidenString(const char* text, int length) {
    if (!text) return WString();
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    WString r(n, u'\0');
    // The step through unsigned char matters where char is signed: byte 0xE9 must become 0x00E9,
    // not the sign-extended 0xFFE9.
    for (size_t i = 0; i < n; ++i)
        r[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return r;
}

WString WidenString(std::string_view text) {
    return WidenString(text.data(), static_cast<int>(text.size()));
}

WString MakeWideString(const char* text) {
    return WidenString(text, -1);
}

std::string ToNarrowString(WStringView text) {
    std::string r(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        r[i] = text[i] < 256 ? static_cast<char>(text[i]) : '?';
    return r;
}

void ToNarrowBuffer(WStringView text, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    // One byte is kept for the terminator: "hello" into a buffer of 4 gives "hel". size is at
    // least 1 here, so the subtraction cannot wrap.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    for (size_t i = 0; i < n; ++i)
        buffer[i] = text[i] < 256 ? static_cast<char>(text[i]) : '?';
    buffer[n] = '\0';
}

std::string ToUtf8(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high and a low surrogate together make one code point, and the extra ++i consumes the
        // second unit. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F
        // 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate half without its partner has no UTF-8 form, so it is written as the
            // replacement character.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

WString FromUtf8(std::string_view s) {
    WString out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            // The end of the text is tested before the byte is read, so a sequence cut off at the
            // end is treated like one with a wrong continuation byte.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is dropped, so that the bytes after it are decoded afresh: C3 41
            // gives U+FFFD and then "A".
            out += u'\xFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        // Code points above the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, which splits into D800 + 0x3D and DC00 + 0x200.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Copies the number-like prefix of text (from offset, after white space) into an 8-bit buffer.
std::string NumberPrefix(WStringView text, int offset, size_t* skipped) {
    size_t i = offset < 0 ? 0 : static_cast<size_t>(offset);
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    *skipped = i;
    std::string s;
    // The copy ends at the first non-ASCII unit or after 400 characters. An offset past the end
    // gives an empty copy, which the callers read as 0.
    for (size_t k = i; k < text.size() && s.size() < 400; ++k) {
        char16_t c = text[k];
        if (c > 127) break;
        s += static_cast<char>(c);
    }
    return s;
}

}  // namespace

int32_t ParseIntAt(WStringView text, int offset) {
    size_t skipped;
    std::string s = NumberPrefix(text, offset, &skipped);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t v = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        any = true;
        // Once v reaches 2^32 further digits are passed over without being added, so v cannot
        // overflow. It is then already outside the int32 range and saturates below: "-3000000000"
        // gives INT32_MIN.
        if (v < 0x100000000LL) v = v * 10 + (s[i] - '0');
        ++i;
    }
    if (!any) return 0;
    if (neg) v = -v;
    // Saturate as the C library's conversion does for out-of-range values.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

double ParseDoubleAt(WStringView text, int offset) {
    size_t skipped;
    std::string s = NumberPrefix(text, offset, &skipped);
    const char* b = s.data();
    const char* e = s.data() + s.size();
    bool neg = false;
    if (b < e && (*b == '+' || *b == '-')) neg = *b++ == '-';
    // from_chars takes no leading '+' and no "inf"/"nan" spellings of its own choosing: we accept
    // plain decimal forms only, as data files write them.
    if (b < e && *b == '.' && (b + 1 >= e || !(b[1] >= '0' && b[1] <= '9'))) return 0.0;
    double v = 0.0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0.0;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, with the sign kept.
        bool big = false;
        for (const char* p = b; p < r.ptr; ++p)
            if (*p == 'e' || *p == 'E') {
                big = p[1] != '-';
                break;
            }
        v = big ? HUGE_VAL : 0.0;
    }
    // "inf" and "nan" are not numbers in data files.
    if (std::isnan(v) || (std::isinf(v) && (*b == 'i' || *b == 'I'))) return 0.0;
    return neg ? -v : v;
}

namespace {

// The largest magnitude that still rounds to a finite float (FLT_MAX plus half its last step).
constexpr double kFloatLimit = 3.4028235677973366e+38;

// The test is strict because exactly half a step above FLT_MAX rounds to infinity. Infinity and
// NaN fail the comparison too.
bool FitsFloat(double v) {
    return std::fabs(v) < kFloatLimit;
}

}  // namespace

float ParseFloatAt(WStringView text, int offset) {
    const double v = ParseDoubleAt(text, offset);
    // A number beyond the float range would become infinity: refused like "inf".
    return FitsFloat(v) ? static_cast<float>(v) : 0.0f;
}

// Checks the form, not the range: "99999999999" returns true with INT32_MAX, since ParseIntAt
// saturates. A sign alone is refused, and out is left untouched whenever the result is false.
bool TryParseInt(WStringView text, int32_t* out) {
    WString t = WideTrim(text);
    if (t.empty()) return false;
    size_t i = (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
    if (i >= t.size()) return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9') return false;
    if (out) *out = ParseIntAt(t, 0);
    return true;
}

bool TryParseFloat(WStringView text, float* out) {
    WString t = WideTrim(text);
    if (t.empty()) return false;
    // A unit above 255 becomes '?', which no number contains, so the check that parsing reached
    // the end refuses such text.
    std::string s = ToNarrowString(t);
    const char* b = s.data();
    const char* e = b + s.size();
    bool neg = false;
    if (b < e && (*b == '+' || *b == '-')) neg = *b++ == '-';
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e || std::isnan(v) || !FitsFloat(v)) return false;
    if (out) *out = static_cast<float>(neg ? -v : v);
    return true;
}

std::string NumberToString(double value, int precision) {
    char buf[64];
    // A negative precision asks for the shortest text that reads back as the same double, so 0.1
    // gives "0.1"; otherwise precision is the number of decimals.
    std::to_chars_result r =
        precision < 0 ? std::to_chars(buf, buf + sizeof buf, value)
                      : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    return std::string(buf, r.ptr);
}

bool RemoveStringFromList(std::vector<WString>& list, WStringView text) {
    // Only the first match is removed, and the rest keep their order.
    for (size_t i = 0; i < list.size(); ++i)
        if (WideEqualsNoCase(list[i], text)) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

std::vector<WString> SplitString(WStringView text, char16_t sep) {
    std::vector<WString> out;
    size_t start = 0;
    // The loop runs one step past the last unit to emit the final piece: "a,,b" gives "a", "" and
    // "b", and empty text gives one empty piece.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == sep) {
            out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

}  // namespace zr
