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

bool ReadTextSource(const std::string& path, const std::string& expected, std::string* text) {
    if (!ReadInputFile(path, text)) return false;
    const std::string kind = ForeignFileKind(*text);
    if (!kind.empty()) {
        PrintError(path + " is " + kind + ", not " + expected);
        return false;
    }
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
    return true;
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

}  // namespace zr::tools
