/*
 * Expands a printf-style format over wide text in one pass. Each directive is parsed into a Spec
 * and draws its arguments from one cursor that only moves forward: a '*' width first, then a '*'
 * precision, then the value. Numbers go to snprintf through a narrow format rebuilt from the Spec,
 * while text and characters are padded here. Every failure leaves through one path that sets the
 * result and returns the empty text, dropping what was built so far.
 */
#include "core/base/format.h"

#include <cstdio>
#include <cstring>

namespace zr {

namespace {

// A width or precision of -1 means none was given, which is not the same as 0: %.0f and %f print
// differently. left repeats the '-' held in flags, because AppendPadded looks only at left and
// snprintf sees only flags.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool left = false;
    char conv = 0;
};

// Fills body up to the field width with blanks and never cuts it: width 5 with "abc" adds two
// blanks, width 2 adds none. The 0 flag has no effect here.
void AppendPadded(WString& out, WStringView body, const Spec& s) {
    size_t pad = s.width > 0 && static_cast<size_t>(s.width) > body.size() ? s.width - body.size() : 0;
    if (!s.left) out.append(pad, u' ');
    out.append(body);
    if (s.left) out.append(pad, u' ');
}

// Rebuilds the directive for snprintf. A '*' is already resolved to its number, so %-*.2f with a
// width of 8 becomes %-8.2f. length names the type really passed, not the modifier written in the
// caller's format.
std::string NarrowSpec(const Spec& s, const char* length) {
    std::string f = "%" + s.flags;
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += "." + std::to_string(s.precision);
    f += length;
    f += s.conv;
    return f;
}

// T must be exactly the type that length and s.conv name together, since snprintf cannot check it:
// a 64-bit integer type with "ll", double with the empty length. The formatter reports false as
// TooLong.
template <class T>
bool AppendNumber(WString& out, const Spec& s, const char* length, T value) {
    std::string f = NarrowSpec(s, length);
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof buf) {
        // Only a huge width or precision gets here; the result is over the limit anyway.
        return false;
    }
    out.append(WidenString(buf, n));
    return true;
}

}  // namespace

WString FormatWideArgs(WStringView fmt, FormatArgs args, FormatResult* result) {
    auto fail = [&](FormatResult r) {
        if (result) *result = r;
        return WString();
    };
    WString out;
    size_t next = 0;
    // Null once the arguments are used up; each user turns that into Mismatch.
    auto take = [&]() -> const FormatArg* { return next < args.count ? &args.args[next++] : nullptr; };

    for (size_t i = 0; i < fmt.size(); ++i) {
        char16_t c = fmt[i];
        if (c != u'%') {
            out += c;
            // Testing at each character stops an overlong format early instead of copying all of
            // it first.
            if (out.size() > kMaxFormatted) return fail(FormatResult::TooLong);
            continue;
        }
        if (++i >= fmt.size()) return fail(FormatResult::Mismatch);
        if (fmt[i] == u'%') {
            // This path goes round the length test above; the test after the loop catches a text
            // that passes the limit here.
            out += u'%';
            continue;
        }
        Spec s;
        while (i < fmt.size() &&
               (fmt[i] == u'-' || fmt[i] == u'+' || fmt[i] == u' ' || fmt[i] == u'#' || fmt[i] == u'0')) {
            if (fmt[i] == u'-') s.left = true;
            // A repeated flag is kept once, so the narrow format stays short however many the
            // input holds.
            if (s.flags.find(static_cast<char>(fmt[i])) == std::string::npos)
                s.flags += static_cast<char>(fmt[i]);
            ++i;
        }
        if (i < fmt.size() && fmt[i] == u'*') {
            const FormatArg* a = take();
            if (!a || (a->kind() != FormatArg::Kind::Int && a->kind() != FormatArg::Kind::UInt))
                return fail(FormatResult::Mismatch);
            int64_t w = a->kind() == FormatArg::Kind::Int ? a->AsInt() : static_cast<int64_t>(a->AsUInt());
            // As in C, a negative '*' width asks for left alignment: -8 becomes width 8 with the
            // '-' flag.
            if (w < 0) {
                s.left = true;
                if (s.flags.find('-') == std::string::npos) s.flags += '-';
                w = -w;
            }
            // The clamped 100000 is still far past kMaxFormatted, so such a field fails as TooLong
            // rather than printing narrower than asked.
            s.width = static_cast<int>(w > 100000 ? 100000 : w);
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                s.width = (s.width < 0 ? 0 : s.width) * 10 + (fmt[i] - u'0');
                // Testing after every digit keeps the value small enough that the next
                // multiplication by ten cannot overflow an int.
                if (s.width > 100000) return fail(FormatResult::TooLong);
                ++i;
            }
        }
        if (i < fmt.size() && fmt[i] == u'.') {
            ++i;
            // A '.' with no digits after it means precision 0, as in C.
            s.precision = 0;
            if (i < fmt.size() && fmt[i] == u'*') {
                const FormatArg* a = take();
                if (!a || (a->kind() != FormatArg::Kind::Int && a->kind() != FormatArg::Kind::UInt))
                    return fail(FormatResult::Mismatch);
                int64_t p =
                    a->kind() == FormatArg::Kind::Int ? a->AsInt() : static_cast<int64_t>(a->AsUInt());
                // A negative '*' precision counts as none given, so %.*f with -1 prints the
                // default six decimals.
                s.precision = p < 0 ? -1 : static_cast<int>(p > 100000 ? 100000 : p);
                ++i;
            } else {
                while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                    s.precision = s.precision * 10 + (fmt[i] - u'0');
                    if (s.precision > 100000) return fail(FormatResult::TooLong);
                    ++i;
                }
            }
        }
        // Length modifiers carry no meaning here: arguments know their own size.
        while (i < fmt.size()) {
            char16_t m = fmt[i];
            if (m == u'h' || m == u'l' || m == u'L' || m == u'z' || m == u'j' || m == u't' || m == u'w' ||
                m == u'q') {
                ++i;
            } else if (m == u'I') {
                ++i;
                // The digits of I64 and I32 must go with the I, or the 6 or 3 would be taken for
                // the conversion. In %I64d the loop then stops at d.
                if (i + 1 < fmt.size() &&
                    ((fmt[i] == u'6' && fmt[i + 1] == u'4') || (fmt[i] == u'3' && fmt[i + 1] == u'2')))
                    i += 2;
            } else {
                break;
            }
        }
        if (i >= fmt.size()) return fail(FormatResult::Mismatch);
        char16_t conv = fmt[i];
        // The narrowing cannot turn a foreign character into a valid directive, because the switch
        // below tests the full 16-bit conv.
        s.conv = static_cast<char>(conv);
        const FormatArg* a = take();
        if (!a) return fail(FormatResult::Mismatch);
        using K = FormatArg::Kind;
        bool ok = true;
        switch (conv) {
            case u'd':
            case u'i':
                if (a->kind() == K::Int)
                    ok = AppendNumber(out, s, "ll", static_cast<long long>(a->AsInt()));
                else if (a->kind() == K::UInt)
                    ok = AppendNumber(out, s, "ll", static_cast<long long>(a->AsUInt()));
                else
                    return fail(FormatResult::Mismatch);
                break;
            case u'u':
            case u'o':
            case u'x':
            case u'X': {
                unsigned long long v;
                if (a->kind() == K::Int) {
                    // A negative value prints as the unsigned number of its own width, as C does.
                    int bits = a->bits() < 32 ? 32 : a->bits();
                    v = static_cast<unsigned long long>(a->AsInt());
                    // AsInt is sign-extended to 64 bits, so the bits above the argument's own
                    // width are masked off: an int of -1 prints as ffffffff with %x, and so does a
                    // short, which counts as 32 bits. A 64-bit value must skip this, since
                    // shifting by 64 is undefined.
                    if (bits < 64) v &= (1ULL << bits) - 1;
                } else if (a->kind() == K::UInt) {
                    v = a->AsUInt();
                } else if (a->kind() == K::Pointer) {
                    v = reinterpret_cast<uintptr_t>(a->AsPointer());
                } else {
                    return fail(FormatResult::Mismatch);
                }
                ok = AppendNumber(out, s, "ll", v);
                break;
            }
            case u'c':
            case u'C': {
                if (a->kind() != K::Int && a->kind() != K::UInt) return fail(FormatResult::Mismatch);
                char16_t ch = static_cast<char16_t>(a->kind() == K::Int ? a->AsInt() : a->AsUInt());
                // A character of value 0 is appended like any other, whereas %s stops at one.
                AppendPadded(out, WStringView(&ch, 1), s);
                break;
            }
            case u's':
            case u'S': {
                WString body;
                if (a->kind() == K::WideText)
                    body = WString(a->AsWide());
                else if (a->kind() == K::NarrowText)
                    body = WidenString(a->AsNarrow());
                else
                    return fail(FormatResult::Mismatch);
                // The string ends at its first NUL, as a C string would.
                size_t nul = body.find(u'\0');
                if (nul != WString::npos) body.resize(nul);
                // Precision limits the characters taken and applies before padding: %5.2s with
                // "abcd" gives three blanks and "ab".
                if (s.precision >= 0 && body.size() > static_cast<size_t>(s.precision))
                    body.resize(s.precision);
                AppendPadded(out, body, s);
                break;
            }
            case u'p': {
                if (a->kind() != K::Pointer && a->kind() != K::UInt && a->kind() != K::Int)
                    return fail(FormatResult::Mismatch);
                uintptr_t v = a->kind() == K::Pointer ? reinterpret_cast<uintptr_t>(a->AsPointer())
                                                      : static_cast<uintptr_t>(a->AsUInt());
                Spec h = s;
                h.conv = 'X';
                h.flags.clear();
                // Two hex digits per byte show the pointer at full size: with 8-byte pointers
                // 0x1A2B gives the digits 0000000000001A2B.
                h.precision = static_cast<int>(sizeof(void*) * 2);
                WString digits;
                if (!AppendNumber(digits, h, "ll", static_cast<unsigned long long>(v)))
                    return fail(FormatResult::TooLong);
                AppendPadded(out, digits, s);
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                // Integers are accepted and converted, so %.1f with the int 3 prints 3.0.
                double v;
                if (a->kind() == K::Double)
                    v = a->AsDouble();
                else if (a->kind() == K::Int)
                    v = static_cast<double>(a->AsInt());
                else if (a->kind() == K::UInt)
                    v = static_cast<double>(a->AsUInt());
                else
                    return fail(FormatResult::Mismatch);
                ok = AppendNumber(out, s, "", v);
                break;
            }
            default:
                // %n and unknown directives are refused.
                return fail(FormatResult::Mismatch);
        }
        if (!ok) return fail(FormatResult::TooLong);
        if (out.size() > kMaxFormatted) return fail(FormatResult::TooLong);
    }
    // Arguments left over are ignored, as in C.
    if (out.size() > kMaxFormatted) return fail(FormatResult::TooLong);
    // Written on success too, so FormatChecked can pass in a result it has not initialized.
    if (result) *result = FormatResult::Ok;
    return out;
}

}  // namespace zr
