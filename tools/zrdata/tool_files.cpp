#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/file_paths.h"
#include "core/base/output_file.h"
#include "core/base/strings.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

// Where a name leads: the file itself when it exists (device and inode, so that another name of it,
// a link or a path that differs in case, is the same file); else the deepest folder on its way that
// exists and the rest of the name below it, folded to one case, as the writer would create it.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    WString rest;
    bool operator==(const FileKey& o) const { return device == o.device && inode == o.inode && rest == o.rest; }
};

// The parts of a name as the engine splits it: at '\' or '/', empty and "." parts dropped.
std::vector<WString> NameParts(WStringView name, bool* absolute) {
    std::vector<WString> parts;
    *absolute = !name.empty() && (name[0] == u'/' || name[0] == u'\\');
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != u'/' && name[i] != u'\\') continue;
        const WStringView part = name.substr(start, i - start);
        if (!part.empty() && part != u".") parts.emplace_back(part);
        start = i + 1;
    }
    return parts;
}

// False only for a name that leads nowhere at all (an empty one, or one whose start is unreadable).
bool KeyOf(const std::string& path, FileKey* key) {
    bool absolute = false;
    const std::vector<WString> parts = NameParts(FromUtf8(path), &absolute);
    std::string current = absolute ? std::string("/") : CurrentFolder();
    size_t found = 0;
    for (; found < parts.size(); ++found) {
        std::string next;
        if (!ResolveExistingPath(current, parts[found], &next)) break;
        current = next;
    }
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0) return false;
    key->device = st.st_dev;
    key->inode = st.st_ino;
    key->rest.clear();
    for (size_t i = found; i < parts.size(); ++i)
        key->rest += (i > found ? WString(u"\\") : WString()) + FoldedCopy(parts[i]);
    return true;
}

// A file this run reads, or a file a source names: what it is, the name it was given by and what it
// is to the command.
struct InputFile {
    FileKey key;
    std::string path;
    std::string role;
};

std::vector<InputFile>& Inputs() {
    static std::vector<InputFile> inputs;
    return inputs;
}

std::string DiskName(const std::vector<WString>& parts, size_t from) {
    std::string out;
    for (size_t i = from; i < parts.size(); ++i)
        out += (i > from ? "/" : "") + ToUtf8(parts[i]);
    return out;
}

}  // namespace

std::string SourceNamePath(const std::string& source, const std::string& name, bool* found) {
    const size_t slash = source.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    bool absolute = false;
    const std::vector<WString> parts = NameParts(FromUtf8(name), &absolute);
    std::string current = absolute ? std::string("/") : folder;
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        std::string next;
        if (!ResolveExistingPath(current.empty() ? std::string(".") : current, parts[i], &next)) break;
        // Relative to the working folder as the source's own name is: no "./" in front.
        if (current.empty() && next.compare(0, 2, "./") == 0) next.erase(0, 2);
        current = next;
    }
    if (found) *found = i == parts.size() && !parts.empty();
    if (i == parts.size()) return current;
    return JoinDiskPath(current, DiskName(parts, i));
}

void NoteInput(const std::string& path, const std::string& role) {
    FileKey key;
    if (!KeyOf(path, &key)) return;
    for (InputFile& known : Inputs())
        if (known.key == key) {
            if (known.role.empty()) known.role = role;
            return;
        }
    Inputs().push_back(InputFile{key, path, role});
}

bool RefuseOutputs(const std::vector<std::string>& outputs) {
    bool refused = false;
    std::vector<std::pair<FileKey, std::string>> earlier;
    for (const std::string& path : outputs) {
        FileKey key;
        if (!KeyOf(path, &key)) continue;
        std::string what;
        for (const InputFile& known : Inputs()) {
            if (!(known.key == key)) continue;
            what = known.role.empty() ? "an input of this command" : known.role;
            if (known.path != path) what += " (" + known.path + ")";
            break;
        }
        for (const auto& [other, name] : earlier)
            if (what.empty() && other == key) what = "also given as the output " + name;
        earlier.emplace_back(key, path);
        if (what.empty()) continue;
        PrintError("will not write " + path + ": it is " + what +
                   ", and the output would replace it; nothing was written, give another output file");
        refused = true;
    }
    return refused;
}

bool ReadInputFile(const std::string& path, std::string* bytes) {
    NoteInput(path, std::string());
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
    return WriteOutputFiles({OutputBytes{path, bytes}});
}

bool WriteOutputFiles(const std::vector<OutputBytes>& files) {
    std::vector<std::string> paths;
    for (const OutputBytes& f : files)
        paths.push_back(f.path);
    if (RefuseOutputs(paths)) return false;
    for (const OutputBytes& f : files)
        if (!ReplaceFile(f.path, f.bytes)) return false;
    return true;
}

bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    AtomicOutputFile file(FromUtf8(path));
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!file.Commit()) {
        PrintError("cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace zr::tools
