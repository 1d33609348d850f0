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

// A file this run reads: the file itself (device and inode, so that another name of it, a link or
// a path that differs in case, is the same file), the name it was given by and what it is to the
// command.
struct InputFile {
    dev_t device;
    ino_t inode;
    std::string path;
    std::string role;
};

std::vector<InputFile>& Inputs() {
    static std::vector<InputFile> inputs;
    return inputs;
}

bool Identify(const std::string& diskPath, dev_t* device, ino_t* inode) {
    struct stat st {};
    if (::stat(diskPath.c_str(), &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

}  // namespace

void NoteInput(const std::string& path, const std::string& role) {
    dev_t device;
    ino_t inode;
    if (!Identify(path, &device, &inode)) return;
    for (InputFile& known : Inputs())
        if (known.device == device && known.inode == inode) {
            if (known.role.empty()) known.role = role;
            return;
        }
    Inputs().push_back(InputFile{device, inode, path, role});
}

bool RefuseInputAsOutput(const std::string& path) {
    // The file the output would replace: as the writer finds it (folders and an existing name
    // matched ignoring case), nothing created.
    std::string diskPath, folder;
    if (!ResolvePathForWriting(std::string(), FromUtf8(path), false, &diskPath, &folder)) diskPath = path;
    dev_t device;
    ino_t inode;
    if (!Identify(diskPath, &device, &inode)) return false;
    for (const InputFile& known : Inputs()) {
        if (known.device != device || known.inode != inode) continue;
        std::string what = known.role.empty() ? "an input of this command" : known.role;
        if (known.path != path) what += " (" + known.path + ")";
        PrintError("will not write " + path + ": it is " + what +
                   ", and the output would replace it; nothing was written, give another output file");
        return true;
    }
    return false;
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
    if (RefuseInputAsOutput(path)) return false;
    return ReplaceFile(path, bytes);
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
