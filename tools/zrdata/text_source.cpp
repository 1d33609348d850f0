#include "tools/zrdata/text_source.h"

#include <charconv>
#include <cmath>

namespace zr::tools {

bool ToFloat(const std::string& text, float* out) {
    double d = 0.0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, d);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return false;
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

bool ToInt(const std::string& text, int32_t* out) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, *out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool ToColour(const std::string& text, uint8_t rgba[4]) {
    if (text.size() != 6 && text.size() != 8) return false;
    uint8_t v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto r = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        v[i / 2] = static_cast<uint8_t>(value);
    }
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
        const char c = i < text.size() ? text[i] : '\n';
        if (c == '\n' || c == '\r') {
            endWord();
            if (!current.words.empty()) lines.push_back(current);
            current.words.clear();
            current.raw.clear();
            comment = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++current.number;
            continue;
        }
        current.raw += c;
        if (comment) {
            continue;
        } else if (c == '#') {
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
