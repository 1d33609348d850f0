// The engine's printf-style formatter over wide text.
//
// Formats follow the C library's directives (%d %i %u %o %x %X %c %s %p %f %e %g, flags, width,
// precision, '*', and length modifiers that are accepted and ignored); %s and %S take any string
// (wide or 8-bit). Arguments are typed, so a directive that does not fit its argument is detected
// instead of reading garbage.
//
// A formatted text holds at most kMaxFormatted characters; a longer result comes out empty, not
// cut short.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/base/strings.h"

namespace zr {

constexpr size_t kMaxFormatted = 4095;

class FormatArg {
public:
    enum class Kind : uint8_t { Int, UInt, Double, WideText, NarrowText, Pointer };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                            !std::is_same_v<T, char> && !std::is_same_v<T, bool>,
                                        int> = 0>
    FormatArg(T v) : kind_(Kind::Int), bits_(sizeof(T) * 8) {
        i_ = v;
    }
    template <
        class T,
        std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : kind_(Kind::UInt), bits_(sizeof(T) * 8) {
        u_ = v;
    }
    FormatArg(bool v) : kind_(Kind::Int), bits_(32) { i_ = v ? 1 : 0; }
    FormatArg(char v) : kind_(Kind::Int), bits_(8) { i_ = static_cast<unsigned char>(v); }
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Int), bits_(32) {
        i_ = static_cast<int64_t>(v);
    }
    FormatArg(float v) : kind_(Kind::Double) { d_ = v; }
    FormatArg(double v) : kind_(Kind::Double) { d_ = v; }
    FormatArg(const WString& s) : kind_(Kind::WideText) { w_ = WStringView(s); }
    FormatArg(WStringView s) : kind_(Kind::WideText) { w_ = s; }
    FormatArg(const char16_t* s) : kind_(Kind::WideText) { w_ = s ? WStringView(s) : WStringView(u"(null)"); }
    FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
    FormatArg(const std::string& s) : kind_(Kind::NarrowText) { n_ = std::string_view(s); }
    FormatArg(std::string_view s) : kind_(Kind::NarrowText) { n_ = s; }
    FormatArg(const char* s) : kind_(Kind::NarrowText) {
        n_ = s ? std::string_view(s) : std::string_view("(null)");
    }
    FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
    FormatArg(const void* p) : kind_(Kind::Pointer) { p_ = p; }
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer) { p_ = nullptr; }

    Kind kind() const { return kind_; }
    int bits() const { return bits_; }
    int64_t AsInt() const { return i_; }
    uint64_t AsUInt() const { return u_; }
    double AsDouble() const { return d_; }
    WStringView AsWide() const { return w_; }
    std::string_view AsNarrow() const { return n_; }
    const void* AsPointer() const { return p_; }

private:
    Kind kind_;
    int bits_ = 64;
    union {
        int64_t i_;
        uint64_t u_;
        double d_;
        const void* p_;
    };
    WStringView w_;
    std::string_view n_;
};

// A view of a list of arguments (the engine's equivalent of a va_list).
struct FormatArgs {
    const FormatArg* args = nullptr;
    size_t count = 0;
};

enum class FormatResult {
    Ok,
    Mismatch,  // a directive without an argument, an argument of the wrong kind, or an unknown directive
    TooLong,   // more than kMaxFormatted characters
};

// The formatter itself. On any result other than Ok the returned text is empty.
WString FormatWideArgs(WStringView format, FormatArgs args, FormatResult* result = nullptr);

// Formats from an 8-bit or wide format; an error gives the empty string.
inline WString FormatStringV(const char* format, FormatArgs args) {
    return FormatWideArgs(MakeWideString(format), args);
}
inline WString FormatWideV(WStringView format, FormatArgs args) {
    return FormatWideArgs(format, args);
}

template <class... A>
WString FormatString(const char* format, const A&... a) {
    const FormatArg list[] = {FormatArg(a)..., FormatArg(0)};
    return FormatStringV(format, FormatArgs{list, sizeof...(A)});
}

template <class... A>
WString FormatStringW(WStringView format, const A&... a) {
    const FormatArg list[] = {FormatArg(a)..., FormatArg(0)};
    return FormatWideV(format, FormatArgs{list, sizeof...(A)});
}

// For formats that come from data files (menu pages, language tables): when the directives do not
// match the arguments the raw text is returned unchanged.
template <class... A>
WString FormatChecked(WStringView format, const A&... a) {
    const FormatArg list[] = {FormatArg(a)..., FormatArg(0)};
    FormatResult r;
    WString s = FormatWideArgs(format, FormatArgs{list, sizeof...(A)}, &r);
    return r == FormatResult::Mismatch ? WString(format) : s;
}

}  // namespace zr
