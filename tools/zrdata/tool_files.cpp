#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/output_file.h"
#include "core/base/strings.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

bool ReadInputFile(const std::string& path, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        PrintError("cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) PrintError("cannot read " + path);
    return ok;
}

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    AtomicOutputFile file(FromUtf8(path));
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!file.Commit()) {
        PrintError("cannot write " + path);
        return false;
    }
    return true;
}

bool ToFloat(const std::string& text, float* out) {
    double d = 0.0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, d);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return false;
    *out = static_cast<float>(d);
    return true;
}

bool ToInt(const std::string& text, int32_t* out) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, *out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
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
            comment = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++current.number;
        } else if (comment) {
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
