/*
 * Prepares text for the wire and the log, and checks host names taken from settings or replies.
 * The functions share no state, so each can be called alone and from any thread. Values are
 * encoded as UTF-8 bytes, masking copies its input in one pass from left to right, and
 * SplitQlsHostPort relies on IsQlsHostName for its final verdict.
 */
#include "net/online/qls_text.h"

#include <cctype>

#include "core/base/text_tree.h"
#include "net/sockets.h"

namespace zr {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

// The secret keys, lower case.
constexpr const char* kSecretKeys[] = {"password", "sessionid", "jointoken", "serverid"};

}  // namespace

// Works byte by byte, so a character outside ASCII becomes several groups: "é" is C3 A9 in UTF-8
// and gives "%C3%A9". A space becomes "%20", not "+".
std::string QlsFormValueUtf8(std::string_view utf8) {
    // Every byte but the letters, digits and "-._~" of ASCII as %XX (upper-case hexadecimal digits).
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // A plain char may be signed; without the cast a byte above 7F could give a negative index
        // into kHex.
        const unsigned char b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

WString QlsFormValue(WStringView value) {
    return FromUtf8(QlsFormValueUtf8(ToUtf8(value)));
}

WString QlsAttributeValue(WStringView value) {
    return EscapeXmlAttribute(value);
}

// "Password=abc&GameID=7" becomes "Password=****&GameID=7". The mask has the same four characters
// for any value, even an empty one, so the log does not show its length.
std::string MaskQlsSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A key starts where no name character stands before it.
        const bool boundary = i == 0 || !IsNameChar(text[i - 1]);
        size_t keyLength = 0;
        if (boundary) {
            for (const char* key : kSecretKeys) {
                const size_t n = std::char_traits<char>::length(key);
                if (i + n > text.size()) continue;
                bool same = true;
                // Only the text is lowered, so a key added to the table with a capital letter
                // would never match.
                for (size_t k = 0; k < n && same; ++k) same = LowerAscii(text[i + k]) == key[k];
                if (same && (i + n == text.size() || !IsNameChar(text[i + n]))) {
                    keyLength = n;
                    break;
                }
            }
        }
        if (keyLength == 0) {
            out.push_back(text[i++]);
            continue;
        }
        size_t j = i + keyLength;
        while (j < text.size() && text[j] == ' ') ++j;
        // A key without "=" after it carries no value: the word is copied as it stands and the
        // scan goes on behind it.
        if (j >= text.size() || text[j] != '=') {
            out.append(text.substr(i, keyLength));
            i += keyLength;
            continue;
        }
        ++j;
        while (j < text.size() && text[j] == ' ') ++j;
        out.append(text.substr(i, j - i));
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
            const char quote = text[j];
            size_t end = text.find(quote, j + 1);
            // When the closing quote is missing, as in a text cut short, all the rest is masked.
            if (end == std::string_view::npos) end = text.size();
            out.push_back(quote);
            out += "****";
            if (end < text.size()) out.push_back(quote);
            i = end < text.size() ? end + 1 : end;
        } else {
            // A value written by QlsFormValue has these end characters percent-encoded, so none of
            // them can stand inside it.
            size_t end = j;
            while (end < text.size() && text[end] != '&' && text[end] != ' ' && text[end] != '\r' &&
                   text[end] != '\n' && text[end] != '>' && text[end] != '/')
                ++end;
            out += "****";
            i = end;
        }
    }
    return out;
}

// On false the outputs are written all the same: host holds the refused text, and port stays the
// default when the port was the bad part.
bool SplitQlsHostPort(WStringView text, int32_t defaultPort, WString* host, int32_t* port) {
    const size_t colon = text.rfind(u':');
    *port = defaultPort;
    *host = WString(colon == WStringView::npos ? text : text.substr(0, colon));
    if (colon != WStringView::npos) {
        int32_t p = 0;
        if (!TryParseInt(text.substr(colon + 1), &p) || p < 1 || p > 65535) return false;
        *port = p;
    }
    return IsQlsHostName(*host);
}

bool IsQlsHostName(WStringView host) {
    if (host.empty() || host.size() > 253) return false;
    uint32_t address = 0;
    if (ParseDottedAddress(host, &address)) return true;
    // Counts the characters of the current label. Zero at a dot means a leading or doubled dot,
    // and testing it first also keeps host[i - 1] from being read at i = 0.
    size_t label = 0;
    bool allDigitsAndDots = true;
    for (size_t i = 0; i < host.size(); ++i) {
        const char16_t c = host[i];
        if (c == u'.') {
            if (label == 0 || host[i - 1] == u'-') return false;
            label = 0;
            continue;
        }
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !digit && c != u'-') return false;
        if (c == u'-' && label == 0) return false;
        if (letter || c == u'-') allDigitsAndDots = false;
        if (++label > 63) return false;
    }
    // A name of digits and dots that is no dotted address is refused; so is a trailing dot or hyphen.
    return label > 0 && host.back() != u'-' && !allDigitsAndDots;
}

}  // namespace zr
