// Zip packages ("Data*.ZRP") as file systems.
//
// The package's directory is read once into an index of entry names ('/' turned into '\', ignoring
// case; of two names equal but for case the first in the directory wins). A name containing
// "_DELETED_" is a deletion marker for the name without it: it hides that name from listings, and
// opening the name gives the marker's own contents.
//
// Entries may be protected with the traditional zip password, one password per data set. Each
// stream opens the package file on its own, so streams may be used on several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/base/file_system.h"

namespace zr {

class PackageFileSystem : public FileSystem {
public:
    // diskPath: the package file on disk. password: for protected entries (empty: none).
    // displayName: the package's name in log lines (default: diskPath).
    explicit PackageFileSystem(const std::string& diskPath, std::string password = std::string(),
                               WStringView displayName = WStringView());

    // Whether the package could be read (a package that cannot be read has no entries).
    bool IsOpen() const { return open_; }
    int32_t EntryCount() const { return static_cast<int32_t>(index_.size()); }
    const WString& GetName() const { return name_; }

    // Whether the index has the name, deletion markers included.
    bool FileExists(WStringView name) override;
    bool CanCreate(WStringView name) override { return false; }
    Stream* Open(WStringView name) override;
    // Package wildcards (see MatchPackagePattern); sort is not used, the names come in index order.
    // A name that one of the list's names already has (ignoring case) is not added again.
    void Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) override;

private:
    struct Entry {
        uint64_t directoryOffset = 0;  // the entry's place in the zip directory
        uint64_t number = 0;
        int64_t size = 0;
        bool present = true;  // false for a deletion marker
        bool encrypted = false;
    };

    const Entry* Lookup(WStringView name) const;
    // Once per package: reads one protected entry whole to confirm the password by its CRC (the
    // check byte of a single entry lets a wrong password through one time in 256).
    bool PasswordConfirmed();

    std::string diskPath_;
    std::string password_;
    WString name_;
    bool open_ = false;
    std::map<WString, Entry, LessNoCase> index_;

    std::once_flag passwordOnce_;
    bool passwordOk_ = false;
};

}  // namespace zr
