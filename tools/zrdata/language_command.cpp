// zrdata language <input.txt> <output.ZRL> [--wide]
//
// The source is UTF-8 text, one entry per line: a decimal key (int32, an optional sign), then
// tabs or blanks, then the text up to the end of the line. Trailing blanks and tabs of a line are
// dropped (the engine trims trailing blanks anyway). Empty lines and lines whose first non-blank
// character is '#' are skipped. In a text, "\n" stands for a line break, "\t" for a tab and "\\"
// for a backslash; any other backslash is an error.
//
// Without --wide every text must fit in 8 bits (characters up to U+00FF); --wide writes 16-bit
// texts, from which the engine also collects the characters above U+00FF for its fonts.
//
// A key given twice is an error: the engine would silently keep the first text.

#include <algorithm>
#include <map>

#include "core/base/format.h"
#include "core/base/language.h"
#include "core/base/line_reader.h"
#include "core/base/strings.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

struct Entry {
    int32_t key;
    WString text;
};

class Encoder {
public:
    void Int(int32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> shift) & 0xFF));
    }
    std::vector<uint8_t> bytes;
};

bool ParseKey(WStringView text, size_t* end, int32_t* key) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    size_t digits = i;
    int64_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i] - u'0');
        if (value > 0x80000000LL) return false;
        ++i;
    }
    if (i == digits) return false;
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    *key = static_cast<int32_t>(value);
    *end = i;
    return true;
}

bool Unescape(WStringView text, WString* out, std::string* error) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            *out += text[i];
            continue;
        }
        if (++i >= text.size()) {
            *error = "a backslash ends the line (write \\\\ for a backslash)";
            return false;
        }
        switch (text[i]) {
            case u'n':
                *out += u'\n';
                break;
            case u't':
                *out += u'\t';
                break;
            case u'\\':
                *out += u'\\';
                break;
            default:
                *error = "unknown escape \\" + ToUtf8(text.substr(i, 1)) + " (known: \\n \\t \\\\)";
                return false;
        }
    }
    return true;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

size_t CountOf(const std::string& bytes, const std::string& what) {
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + what.size()))
        ++n;
    return n;
}

// Reads the source; false when anything in it is wrong (every fault is printed).
bool ReadSource(const std::string& path, const std::string& bytes, bool wide, std::vector<Entry>* entries) {
    std::string utf8 = bytes;
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
    WString text = FromUtf8(utf8);
    // The decoder stands U+FFFD in for every malformed sequence.
    if (CountOf(utf8, "\xEF\xBF\xBD") !=
        static_cast<size_t>(std::count(text.begin(), text.end(), u'\uFFFD'))) {
        PrintError(path + ": not valid UTF-8");
        return false;
    }

    bool ok = true;
    auto fault = [&](int32_t line, const std::string& message) {
        PrintError(path + ":" + std::to_string(line) + ": " + message);
        ok = false;
    };
    std::map<int32_t, int32_t> lineOfKey;
    int32_t refused = ForEachLine(text, FromUtf8(path), [&](const TextLine& l) {
        WStringView line = l.text;
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        size_t start = 0;
        while (start < line.size() && IsBlank(line[start]))
            ++start;
        if (start == line.size() || line[start] == u'#') return;
        line.remove_prefix(start);

        Entry e;
        size_t end = 0;
        if (!ParseKey(line, &end, &e.key)) {
            fault(l.number,
                  "expected a key (a number from -2147483648 to 2147483647) at the start of the line");
            return;
        }
        if (end < line.size() && !IsBlank(line[end])) {
            fault(l.number, "the key must be followed by a tab or a blank");
            return;
        }
        while (end < line.size() && IsBlank(line[end]))
            ++end;
        std::string error;
        if (!Unescape(line.substr(end), &e.text, &error)) {
            fault(l.number, error);
            return;
        }
        auto [it, fresh] = lineOfKey.emplace(e.key, l.number);
        if (!fresh) {
            fault(l.number, "key " + std::to_string(e.key) + " was given already on line " +
                                std::to_string(it->second));
            return;
        }
        if (!wide) {
            for (char16_t c : e.text)
                if (c > 0xFF) {
                    fault(l.number,
                          ToUtf8(FormatString("the character U+%04X needs --wide", static_cast<int>(c))));
                    return;
                }
        }
        entries->push_back(std::move(e));
    });
    if (refused > 0) {
        PrintError(path + ": " + std::to_string(refused) + " line(s) longer than " +
                   std::to_string(kMaxLineLength) + " characters");
        ok = false;
    }
    return ok;
}

std::vector<uint8_t> EncodeTable(const std::vector<Entry>& entries, bool wide) {
    Encoder out;
    out.bytes = {'Z', 'R', '2'};
    out.Int(0);
    out.Int(0);
    out.Int(wide ? 1 : 0);
    out.Int(static_cast<int32_t>(entries.size()));
    for (const Entry& e : entries) {
        WString text = e.text;
        // One unit always reads back as nothing; a trailing blank, which the reader trims, makes
        // room for the character.
        if (text.size() == 1) text += u' ';
        out.Int(e.key);
        out.Int(static_cast<int32_t>(text.size()));
        if (wide) {
            ScrambleUnits(text.data(), text.size());
            for (char16_t c : text) {
                out.bytes.push_back(static_cast<uint8_t>(c & 0xFF));
                out.bytes.push_back(static_cast<uint8_t>(c >> 8));
            }
        } else {
            std::vector<uint8_t> units(text.begin(), text.end());
            ScrambleUnits(units.data(), units.size());
            out.bytes.insert(out.bytes.end(), units.begin(), units.end());
        }
    }
    return out.bytes;
}

}  // namespace

int RunLanguage(const std::vector<std::string>& args) {
    const Command& self = *FindCommand("language");
    std::vector<std::string> positional, options;
    std::string error;
    if (!SplitArguments(args, {"--wide"}, &positional, &options, &error)) return UsageError(self, error);
    if (positional.size() != 2) return UsageError(self, "expected an input and an output file");
    const std::string& input = positional[0];
    const std::string& output = positional[1];
    bool wide = HasOption(options, "--wide");

    std::string bytes;
    if (!ReadInputFile(input, &bytes)) return kExitData;
    std::vector<Entry> entries;
    if (!ReadSource(input, bytes, wide, &entries)) return kExitData;
    if (!WriteOutputFile(output, EncodeTable(entries, wide))) return kExitData;
    return kExitOk;
}

}  // namespace zr::tools
