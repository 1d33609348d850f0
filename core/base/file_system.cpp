/*
 * Reads files by name, first from disk folders and then from packages, through one list of file
 * systems. A lookup takes the list's shared lock and asks the file systems in mount order until
 * one answers; mounting, unmounting and the copy switch take the lock exclusively. Disk names go
 * through the file_paths functions, which match case, and an opened file becomes a DiskFileStream
 * that keeps its own position and one read buffer. Mounting a data folder fetches the password
 * first, then adds the folder and its packages in the order that decides which copy of a name
 * wins.
 */
#include "core/base/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/package_file_system.h"
#include "core/base/stream_seek.h"

namespace zr {

namespace {

// Larger than the stream's 16 KB buffer, so the full-chunk reads in CopyToOutput go straight into
// the chunk and bypass that buffer.
constexpr int32_t kCopyChunk = 64 * 1024;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Drops the NUL and the marker that FileSystem::Find puts after each name.
void StripMarker(WString& name) {
    size_t nul = name.find(u'\0');
    if (nul != WString::npos) name.resize(nul);
}

}  // namespace

// ---- DiskFileStream --------------------------------------------------------------------------

DiskFileStream::DiskFileStream(WStringView name) : DiskFileStream(name, std::string()) {}

DiskFileStream::DiskFileStream(WStringView name, const std::string& baseFolder) : Stream(name, -1) {
    // The base was built with size -1, and OpenFile replaces it after its checks pass; a failed
    // open therefore leaves size -1 and fd_ -1.
    OpenFile(baseFolder);
}

DiskFileStream::~DiskFileStream() {
    if (fd_ >= 0) close(fd_);
}

void DiskFileStream::OpenFile(const std::string& baseFolder) {
    WString trimmed = WideTrim(name_);
    int fd = trimmed.empty() ? -1 : OpenExistingFile(baseFolder, trimmed, &diskPath_);
    if (fd < 0) {
        diskPath_.clear();
        return;
    }
    // OpenExistingFile also opens folders and pipes. The check uses the descriptor, not the path,
    // so it describes the very file that was opened even if the name is replaced meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    // Sizes and positions are handed out as int32_t, so 2147483647 bytes is the largest file
    // accepted.
    if (st.st_size > 0x7FFFFFFF) {
        LogWarning("FileSystem: ^1%s^7 is too large to read (2 GB or more)", name_);
        close(fd);
        return;
    }
    // Set last: the failure paths above close fd themselves, and the destructor closes whatever
    // fd_ holds.
    fd_ = fd;
    size_ = static_cast<int32_t>(st.st_size);
}

int32_t DiskFileStream::Seek(int32_t offset, int32_t origin) {
    if (fd_ < 0) return 0;
    // The sum is done in 64 bits. From position 2000000000 an offset of 2000000000 gives
    // 4000000000, which is refused below instead of wrapping to a negative int32_t.
    int64_t base = SeekBase(origin, position_, size_);
    if (base < 0) return -1;
    // As the C library does: any place from the start on, also past the end.
    int64_t target = base + offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    // The buffer is left alone. Read compares the position with the buffer's range, so a seek that
    // lands inside it costs no system call.
    position_ = target;
    return 0;
}

int32_t DiskFileStream::Tell() {
    return fd_ < 0 ? 0 : static_cast<int32_t>(position_);
}

// Repeats pread until count bytes are in or the file ends, since one call may return fewer. An
// error after some bytes still returns those bytes, so readError_ is what records it.
int64_t DiskFileStream::ReadAt(void* buffer, size_t count, int64_t offset) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n =
            pread(fd_, out + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        // A signal interrupted the call before it read anything; the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            readError_ = true;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Works in up to three steps: take what the buffer holds, then either read a large rest directly
// or refill the buffer and take a small rest from it. With bytes 0 to 16383 buffered, a read of
// 1000 at position 16000 copies 384 bytes, refills from 16384 and copies the other 616, ending at
// 17000.
int32_t DiskFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (fd_ < 0) {
        // Without an open file the caller still gets defined bytes, though the result is 0. A
        // short read of an open file does not zero the remainder.
        std::memset(buffer, 0, static_cast<size_t>(count));
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    // What the buffer holds at the position.
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
        const int32_t at = static_cast<int32_t>(position_ - bufferStart_);
        const int32_t n = std::min(count, bufferLength_ - at);
        std::memcpy(out, buffer_.get() + at, static_cast<size_t>(n));
        done = n;
        position_ += n;
        if (done == count) return done;
    }
    const int32_t want = count - done;
    // The buffer and its start stay as they are here; they still describe the same part of the
    // file for a later seek back.
    if (want >= kBufferSize) {
        int64_t n = ReadAt(out + done, static_cast<size_t>(want), position_);
        if (n > 0) {
            position_ += n;
            done += static_cast<int32_t>(n);
        }
        return done;
    }
    if (!buffer_) buffer_.reset(new uint8_t[kBufferSize]);
    int64_t n = ReadAt(buffer_.get(), kBufferSize, position_);
    // Start and length change together. After a failed refill the length is 0, which makes the
    // range empty, so bytes of the earlier range cannot be served under the new offset.
    bufferStart_ = position_;
    bufferLength_ = n > 0 ? static_cast<int32_t>(n) : 0;
    const int32_t take = std::min(want, bufferLength_);
    std::memcpy(out + done, buffer_.get(), static_cast<size_t>(take));
    position_ += take;
    return done + take;
}

bool DiskFileStream::CopyToOutput(const std::string& baseFolder) {
    if (fd_ < 0) return false;
    WString name = WideTrim(name_);
    // The name becomes part of the output path; a leading separator or a ".." component could put
    // the copy outside Output.
    if (!IsSafeRelativePath(name)) {
        LogWarning("FileSystem: ^1%s^7 is not copied to Output (not a plain relative path)", name);
        return false;
    }
    OutputFile out(u"Output\\" + name, baseFolder);
    if (!out.IsOpen()) return false;
    bool ok = Seek(0, kFromStart) == 0;
    std::vector<uint8_t> chunk(kCopyChunk);
    while (ok) {
        int32_t n = Read(chunk.data(), kCopyChunk);
        if (n <= 0) break;
        out.Write(chunk.data(), n);
    }
    // Read returns 0 for an error as well as for the end of the file, so the flag tells a complete
    // copy from one cut short. It is cleared so that this failure does not count against a later
    // copy.
    if (readError_) ok = false;
    readError_ = false;
    if (Seek(0, kFromStart) != 0) ok = false;
    // Close stands first so that it runs even when ok is already false.
    return out.Close() && ok;
}

bool DiskFileExists(WStringView name) {
    return DiskFileExists(name, std::string());
}

bool DiskFileExists(WStringView name, const std::string& baseFolder) {
    WString trimmed = WideTrim(name);
    std::string path;
    // Existence is tested by opening, so a file the process may not read counts as absent.
    int fd = trimmed.empty() ? -1 : OpenExistingFile(baseFolder, trimmed, &path);
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

// ---- DirectoryFileSystem -----------------------------------------------------------------------

DirectoryFileSystem::DirectoryFileSystem(std::string root) : root_(std::move(root)) {}

bool DirectoryFileSystem::ResolveName(WStringView name, std::string* diskPath) const {
    WString trimmed = WideTrim(name);
    return !trimmed.empty() && ResolveExistingPath(root_, trimmed, diskPath);
}

bool DirectoryFileSystem::FileExists(WStringView name) {
    return DiskFileExists(name, root_);
}

bool DirectoryFileSystem::CanCreate(WStringView name) {
    WString trimmed = WideTrim(name);
    if (trimmed.empty() || trimmed.find(u'\0') != WString::npos) return false;
    std::string path;
    // An existing name must be a writable regular file; an existing folder of that name gives
    // false.
    if (ResolveExistingPath(root_, trimmed, &path))
        return IsRegularFile(path) && access(path.c_str(), W_OK) == 0;
    // The deepest folder on the way that exists must be writable (OutputFile creates the rest).
    WString folder = trimmed;
    // Each pass removes the last component and the separators before it, so the loop ends at an
    // existing folder or at an empty string. For "Save\New\a.txt" it tries "Save\New", then
    // "Save", then the starting folder.
    for (;;) {
        while (!folder.empty() && !IsSeparator(folder.back()))
            folder.pop_back();
        while (!folder.empty() && IsSeparator(folder.back()))
            folder.pop_back();
        if (folder.empty()) {
            std::string start = trimmed[0] == u'\\' || trimmed[0] == u'/' ? std::string("/")
                                : root_.empty()                           ? CurrentFolder()
                                                                          : root_;
            // Creating an entry in a folder takes both write and search permission on it.
            return IsFolder(start) && access(start.c_str(), W_OK | X_OK) == 0;
        }
        if (ResolveExistingPath(root_, folder, &path))
            return IsFolder(path) && access(path.c_str(), W_OK | X_OK) == 0;
    }
}

Stream* DirectoryFileSystem::Open(WStringView name) {
    auto* stream = new DiskFileStream(name, root_);
    if (!stream->IsOpen()) {
        delete stream;
        return nullptr;
    }
    // Done before the stream is handed out, because the copy reads it through and then rewinds it.
    // The result is ignored: a failed copy does not fail the open.
    if (copy_) stream->CopyToOutput(root_);
    return stream;
}

void DirectoryFileSystem::Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) {
    size_t cut = 0;
    // Finds the place after the last separator: "Models\Car*.ZRM" splits into "Models\" and
    // "Car*.ZRM". Wildcards are applied to the second part alone.
    for (size_t i = 0; i < pattern.size(); ++i)
        if (IsSeparator(pattern[i])) cut = i + 1;
    WStringView folderPart = pattern.substr(0, cut);
    WStringView namePattern = pattern.substr(cut);
    std::string folder;
    std::vector<std::string> names;
    if (namePattern.empty() || !ResolveExistingPath(root_, folderPart, &folder) ||
        !ListFolder(folder, &names))
        return;
    // Entries already in the list belong to the caller or to file systems searched earlier; the
    // sort below starts here and leaves them in place.
    size_t first = list.size();
    for (const std::string& real : names) {
        WString name = FromUtf8(real);
        if (!MatchDirectoryPattern(namePattern, name)) continue;
        WString item = keepFolders ? WString(folderPart) + name : name;
        // Appended one character at a time, since a string literal with a leading NUL would be
        // taken as empty. Files on disk are present by definition, so the mark is '1'.
        item += u'\0';
        item += u'1';
        list.push_back(std::move(item));
    }
    // ListFolder delivers byte order, and the stable sort keeps it among names that differ in case
    // alone.
    if (sort) std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(), WideLessNoCase);
}

bool DirectoryFileSystem::FolderExists(WStringView name) {
    const WString trimmed = WideTrim(name);
    std::string path;
    return !trimmed.empty() && ResolveExistingPath(root_, trimmed, &path) && IsFolder(path);
}

// ---- FileSystemList ----------------------------------------------------------------------------

FileSystemList::~FileSystemList() = default;

void FileSystemList::Mount(std::unique_ptr<FileSystem> fs) {
    if (!fs) return;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Hands over the current switch, so a file system mounted after SetCopyOpenedFiles behaves
    // like those mounted before it.
    fs->SetCopyOpenedFiles(copy_);
    systems_.push_back(std::move(fs));
}

void FileSystemList::UnmountAll() {
    // The exclusive lock waits for running lookups to finish before their file systems are
    // deleted.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    systems_.clear();
}

size_t FileSystemList::Count() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return systems_.size();
}

bool FileSystemList::Exists(WStringView name) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (auto& fs : systems_)
        if (fs->Exists(name)) return true;
    return false;
}

bool FileSystemList::FileExists(WStringView name) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (auto& fs : systems_)
        if (fs->FileExists(name)) return true;
    return false;
}

Stream* FileSystemList::Open(WStringView name) {
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        for (auto& fs : systems_)
            if (Stream* s = fs->Open(name)) return s;
    }
    return new NullStream(name);
}

void FileSystemList::Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) {
    size_t first = list.size();
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        for (auto& fs : systems_)
            fs->Find(list, pattern, keepFolders, sort);
    }
    // Compacts the new entries in place. out never runs ahead of i, so an entry is not overwritten
    // before it has been examined.
    size_t out = first;
    for (size_t i = first; i < list.size(); ++i) {
        WString& name = list[i];
        size_t n = name.size();
        // The marker is recognised by a NUL in the last place but one. "Car.ZRM" arrives with 9
        // characters, has its NUL at index 7 and is cut back to 7.
        if (n >= 2 && name[n - 2] == u'\0') {
            if (name[n - 1] == u'0') continue;  // a deletion marker
            name.resize(n - 2);
        }
        // Skipped when both indexes agree, because moving a string onto itself may lose its text.
        if (out != i) list[out] = std::move(name);
        ++out;
    }
    list.resize(out);
    // Each file system sorted its own matches at most, so the joined run needs a sort of its own.
    if (sort) std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(), WideLessNoCase);
}

bool FileSystemList::FolderExists(WStringView name) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (auto& fs : systems_)
        if (fs->FolderExists(name)) return true;
    return false;
}

FixedArray<WString> FileSystemList::ListFiles(WStringView pattern) {
    std::vector<WString> names;
    Find(names, pattern, false, true);
    FixedArray<WString> result(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        result[static_cast<int32_t>(i)] = std::move(names[i]);
    return result;
}

void FileSystemList::SetCopyOpenedFiles(bool on) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    copy_ = on;
    for (auto& fs : systems_)
        fs->SetCopyOpenedFiles(on);
}

FileSystemList& Files() {
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static FileSystemList list;
    return list;
}

// ---- data folder -------------------------------------------------------------------------------

std::string ReadPackagePassword(const std::string& root) {
    if (const char* env = std::getenv("ZR_PACKAGE_PASSWORD")) {
        LogDetail("FileSystem: package password taken from ZR_PACKAGE_PASSWORD");
        return std::string(env);
    }
    // Opened straight from disk rather than through a FileSystemList, because MountDataFolder
    // needs the password before it mounts anything.
    DiskFileStream key(u"Packages.key", root);
    if (!key.IsOpen()) return std::string();
    // At most the first 4096 bytes are considered, however large the file is.
    int32_t n = std::min(key.GetSize(), static_cast<int32_t>(4096));
    std::string text(static_cast<size_t>(n), '\0');
    if (n > 0) n = key.Read(&text[0], n);
    text.resize(static_cast<size_t>(std::max(n, 0)));
    // These three bytes are the UTF-8 byte order mark some editors write; left in, they would
    // become part of the password.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // Cutting at the first CR or LF handles both line endings: "abc" followed by CR LF gives
    // "abc". Blanks on the line are kept.
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    LogDetail("FileSystem: package password taken from Packages.key");
    return text;
}

int MountDataFolder(FileSystemList& list, const std::string& root) {
    std::string password = ReadPackagePassword(root);
    // Packages keep an absolute path, so that a later change of the working folder does not matter.
    std::string base = root.empty() ? CurrentFolder() : root;
    auto folder = std::make_unique<DirectoryFileSystem>(root);
    std::vector<WString> names;
    // The search must come before Mount, which takes the folder object away. Mounting the folder
    // ahead of the packages is what lets loose files win.
    folder->Find(names, u"Data*.ZRP", false, true);
    list.Mount(std::move(folder));
    int mounted = 0;
    // Counts down without letting the unsigned index wrap: three names give 2, 1, 0 and an empty
    // list gives no pass. DataA.ZRP and DataB.ZRP are mounted as B, then A, so B answers first.
    for (size_t i = names.size(); i-- > 0;) {
        StripMarker(names[i]);
        std::string path;
        // Find lists folders too, so a folder whose name fits the pattern has to be passed over
        // here. Skipped entries and packages that do not open are left out of the count.
        if (!ResolveExistingPath(base, names[i], &path) || !IsRegularFile(path)) continue;
        auto package = std::make_unique<PackageFileSystem>(path, password, names[i]);
        if (!package->IsOpen()) continue;
        LogDetail("FileSystem: mounted package %s (%d entries)", names[i], package->EntryCount());
        list.Mount(std::move(package));
        ++mounted;
    }
    return mounted;
}

int MountDataFolder(const std::string& root) {
    return MountDataFolder(Files(), root);
}

}  // namespace zr
