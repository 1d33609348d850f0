// The file layer: mounted file systems searched in order, files on disk and the data folder.
//
// Every name is relative, uses '\' and ignores case ("Models\Car.ZRM"). FileSystemList searches
// its file systems in mount order: the first that has a name answers. A name no file system has
// opens as a NullStream (size -1); that is never an error of the file layer, the reader decides
// what to log.
//
// Listings: FileSystem::Find appends each match followed by a NUL and "1" (or "0" for a package's
// deletion marker); FileSystemList::Find then drops the marked names and the two marker
// characters, so a package can hide a name of the packages mounted after it.
//
// Threads: mount at start-up; after that, any thread may open, test and list names.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/base/fixed_array.h"
#include "core/base/stream.h"
#include "core/base/strings.h"

namespace zr {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool Exists(WStringView name) { return FileExists(name); }
    virtual bool FileExists(WStringView name) = 0;
    // Whether the name could be written here.
    virtual bool CanCreate(WStringView name) = 0;
    // A new stream the caller deletes, or null when this file system does not have the name.
    virtual Stream* Open(WStringView name) = 0;
    virtual void Close(Stream* stream) { delete stream; }
    // Appends the names matching pattern, each followed by NUL and "1" or "0" (see above). With
    // keepFolders the names keep the pattern's folder; with sort the names added are sorted.
    virtual void Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) = 0;
    // Whether the name is a folder of this file system (a package: some entry lies under it).
    virtual bool FolderExists(WStringView name) { return false; }
    // Whether files opened from disk are copied to "Output\<name>" (see FileSystemList).
    virtual void SetCopyOpenedFiles(bool on) {}
};

// A file on disk. Reads of a buffer's size or more go straight into the caller's memory; smaller
// ones are served from a buffer of the stream's own.
class DiskFileStream : public Stream {
public:
    // Opens name (trimmed of blanks, '\' separated, any case) under the working folder.
    explicit DiskFileStream(WStringView name);
    // Opens name under baseFolder (a path on disk; empty: the working folder).
    DiskFileStream(WStringView name, const std::string& baseFolder);
    ~DiskFileStream() override;

    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override;
    int32_t Read(void* buffer, int32_t count) override;

    const std::string& GetDiskPath() const { return diskPath_; }
    // Writes an identical copy to "Output\<name>" under baseFolder and returns to position 0.
    // A name that is not a safe relative path is not copied (logged). True when the copy was made.
    bool CopyToOutput(const std::string& baseFolder);

private:
    static constexpr int32_t kBufferSize = 16 * 1024;

    void OpenFile(const std::string& baseFolder);
    // Reads up to count bytes at the file offset; -1 on an error.
    int64_t ReadAt(void* buffer, size_t count, int64_t offset);

    int fd_ = -1;
    int64_t position_ = 0;
    bool readError_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;  // the file offset of buffer_[0]
    int32_t bufferLength_ = 0;
    std::string diskPath_;
};

// Whether name (trimmed of blanks) is a readable file under the working folder (or baseFolder);
// packages are not consulted.
bool DiskFileExists(WStringView name);
bool DiskFileExists(WStringView name, const std::string& baseFolder);

// The files under a folder on disk.
class DirectoryFileSystem : public FileSystem {
public:
    // root: a path on disk; empty means the working folder (at the time of each call).
    explicit DirectoryFileSystem(std::string root = std::string());

    bool FileExists(WStringView name) override;
    bool CanCreate(WStringView name) override;
    Stream* Open(WStringView name) override;
    // The directory search: '*' and '?' within the pattern's last component (see
    // MatchDirectoryPattern); files and folders alike.
    void Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) override;
    bool FolderExists(WStringView name) override;
    void SetCopyOpenedFiles(bool on) override { copy_ = on; }

    const std::string& GetRoot() const { return root_; }
    // The file on disk for an existing name.
    bool ResolveName(WStringView name, std::string* diskPath) const;

private:
    std::string root_;
    std::atomic<bool> copy_{false};
};

class FileSystemList {
public:
    FileSystemList() = default;
    ~FileSystemList();
    FileSystemList(const FileSystemList&) = delete;
    FileSystemList& operator=(const FileSystemList&) = delete;

    // Appends a file system; the list owns it from now on.
    void Mount(std::unique_ptr<FileSystem> fs);
    void Mount(FileSystem* fs) { Mount(std::unique_ptr<FileSystem>(fs)); }
    // Deletes every mounted file system (shut-down, tests).
    void UnmountAll();
    size_t Count() const;

    bool Exists(WStringView name);
    bool FileExists(WStringView name);
    // The first file system's stream for the name, else a NullStream of the name. Never null; the
    // caller deletes it (CloseStream).
    Stream* Open(WStringView name);
    std::unique_ptr<Stream> OpenUnique(WStringView name) { return std::unique_ptr<Stream>(Open(name)); }
    // Appends the matching names (without markers; hidden names dropped). With sort, the names
    // added are sorted ignoring case.
    void Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort);
    // Some mounted file system has a folder of that name.
    bool FolderExists(WStringView name);
    // Matching names without their folder, sorted.
    FixedArray<WString> ListFiles(WStringView pattern);

    // The "OutputFiles=1" switch: every file opened from a folder is also copied to
    // "Output\<name>" under that folder.
    void SetCopyOpenedFiles(bool on);
    bool CopyOpenedFiles() const { return copy_; }

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::unique_ptr<FileSystem>> systems_;
    std::atomic<bool> copy_{false};
};

// The process's file systems.
FileSystemList& Files();

// The package password of the data set in root (a path on disk; empty: the working folder): the
// environment variable ZR_PACKAGE_PASSWORD when it is set (set but empty: no password), else the first line
// of "Packages.key" in root, else none (empty).
std::string ReadPackagePassword(const std::string& root = std::string());

// Mounts a data folder: a DirectoryFileSystem over root, then every "Data*.ZRP" in root, from the
// last in sorted order to the first, with the password of ReadPackagePassword. Loose files win
// over every package and a package that sorts later over one that sorts earlier. Returns the
// number of packages mounted.
int MountDataFolder(FileSystemList& list, const std::string& root = std::string());
int MountDataFolder(const std::string& root = std::string());

}  // namespace zr
