// Zip packages ("Data*.ZRP") as file systems.
//
// The package's directory is read once into an index of entry names ('/' turned into '\', ignoring
// case; of two names equal but for case the first in the directory wins). A name containing
// "_DELETED_" is a deletion marker for the name without it: it hides that name from listings, and
// opening the name gives the marker's own contents.
//
// Entries may be protected with the traditional zip password, one password per data set.
//
// The package's directory is read once, when it is mounted; the package file then stays open and
// mapped, and every stream reads its entry from that mapping (protected entries with positioned
// reads on the one descriptor: no seeking, no second open), so streams may be used on several
// threads at once and may outlive the file system. An entry read whole in one call (what the
// resource loaders do) is decoded in one pass straight into the caller's buffer, a stored one copied
// and checked in the same pass; a deflated entry read in pieces is inflated as it is read, straight
// into the caller's buffer, except that a small one (up to 256 KiB), or one up to 16 MiB once the
// stream seeks backwards, is inflated whole and handed out from that copy (freed with the stream).
// Every byte goes through the entry's CRC. A package file cut shorter while mounted makes the reads
// of what it lost fail as damaged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_system.h"

namespace zr {

class PackageFileSystem : public FileSystem {
public:
    // diskPath: the package file on disk. password: for protected entries (empty: none).
    // displayName: the package's name in log lines (default: diskPath).
    explicit PackageFileSystem(const std::string& diskPath, std::string password = std::string(),
                               WStringView displayName = WStringView());

    // Deflated entries read in pieces up to this size are inflated whole into memory when that
    // pays (a small entry, or a stream that seeks backwards); larger ones are always inflated as
    // they are read.
    static constexpr size_t kDefaultWholeInflateLimit = 16u << 20;
    // Sets that size for the streams opened from now on, in every package (tests and fuzzing use 0
    // to reach the streaming inflater with small entries).
    static void SetWholeInflateLimit(size_t bytes);

    // Whether the package could be read (a package that cannot be read has no entries).
    bool IsOpen() const { return open_; }
    int32_t EntryCount() const { return static_cast<int32_t>(index_.size()); }
    const WString& GetName() const { return name_; }

    // Whether the index has the name, deletion markers included.
    bool FileExists(WStringView name) override;
    bool CanCreate(WStringView name) override { return false; }
    Stream* Open(WStringView name) override;
    // Package wildcards (see MatchPackagePattern); sort is not used, the names come in index order.
    // A name that one of the list's names already has (ignoring case) is not added again. The
    // folders the entries lie in are listed too (after the entries), once each, when they match:
    // "Choppers\*." lists the folders under "Choppers".
    void Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) override;
    // Some entry that is not a deletion marker lies under the name.
    bool FolderExists(WStringView name) override;

    // What the directory says of one entry; the stream works from a copy.
    struct EntryInfo {
        uint64_t headerOffset = 0;  // the local header, from the start of the file
        uint64_t compressedSize = 0;
        int64_t size = 0;  // uncompressed
        uint32_t crc = 0;
        uint32_t dosDateTime = 0;  // time in the low 16 bits
        uint16_t flags = 0;
        uint16_t method = 0;
        bool encrypted = false;
    };
    // The open package file, shared by the file system and its streams.
    struct File;

private:
    struct Entry {
        EntryInfo info;
        bool present = true;  // false for a deletion marker
        // Where the entry's data starts (after the local header), once one stream has read it.
        mutable std::atomic<int64_t> dataOffset{-1};
    };

    bool ReadDirectory();
    const Entry* Lookup(WStringView name) const;
    // The data's offset from the local header (read once per entry); -1 when it is damaged.
    int64_t DataOffset(const WString& name, const Entry& entry, bool quiet) const;
    Stream* OpenEntry(const WString& name, const Entry& entry, bool quiet, bool* wrongPassword) const;
    // Once per package: reads one protected entry whole to confirm the password by its CRC (the
    // check byte of a single entry lets a wrong password through one time in 256).
    bool PasswordConfirmed();

    std::string diskPath_;
    std::string password_;
    WString name_;
    bool open_ = false;
    std::shared_ptr<File> file_;
    std::map<WString, Entry, LessNoCase> index_;
    // The same entries by a hash of their folded names, for Open and FileExists: open addressing,
    // a power of two of slots, at most half of them used.
    struct Slot {
        uint64_t hash = 0;
        const std::pair<const WString, Entry>* item = nullptr;
    };
    std::vector<Slot> slots_;
    void BuildHashIndex();

    std::once_flag passwordOnce_;
    bool passwordOk_ = false;
};

}  // namespace zr
