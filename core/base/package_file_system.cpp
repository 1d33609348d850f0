/*
 * Serves a zip package as a read-only file system. The constructor reads the directory into
 * index_, an ordered map of names, and every later call works from that index. Open finds an
 * entry, has the package password proved if the entry is protected, locates the data and returns a
 * stream that shares the open file. Find and FolderExists walk the index alone and do not touch
 * the file. Data offsets and the password verdict are worked out on first need and then kept.
 */
#include "core/base/package_file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/package_directory.h"
#include "core/base/package_entry_stream.h"
#include "core/base/package_map_guard.h"
#include "core/base/package_name_index.h"
#include "core/base/package_records.h"

// The package file system over its parts: the directory (package_directory.h), the index of names
// (package_name_index.h), the entries' streams (package_entry_stream.h), which read through the
// mapping's guard (package_map_guard.h), the inflaters (package_inflate.h), the CRC (crc32.h) and
// the zip decryption (zip_crypto.h).

namespace zr {

PackageFileSystem::PackageFileSystem(const std::string& diskPath, std::string password,
                                     WStringView displayName)
    : diskPath_(diskPath),
      password_(std::move(password)),
      name_(displayName.empty() ? FromUtf8(diskPath) : WString(displayName)) {
    // A package that cannot be read does not throw: it leaves an empty index, so Find and
    // FolderExists have nothing to report.
    if (!ReadDirectory()) {
        index_.clear();
        slots_.clear();
        file_.reset();
        LogMessage("FileSystem: cannot open package ^1%s^7 (missing, not a zip file, or damaged)", name_);
        return;
    }
    open_ = true;
}

bool PackageFileSystem::ReadDirectory() {
    // The file stays local until the directory has been read, so each early return drops the last
    // reference, and File's destructor unmaps and closes it.
    auto file = std::make_shared<File>();
    file->name = name_;
    file->password = password_;
    file->fd = open(diskPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return false;
    struct stat st;
    // Opening a folder for reading can succeed too, hence the test for a regular file.
    if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(package::kEndSize))
        return false;
    file->size = static_cast<uint64_t>(st.st_size);
    // Where size_t has 32 bits, a package of 2 GB or more is not mapped. The map then stays null,
    // as it does when mmap fails, and streams use positioned reads.
    if (st.st_size <= static_cast<off_t>(SIZE_MAX / 2)) {
        void* map = mmap(nullptr, static_cast<size_t>(file->size), PROT_READ, MAP_SHARED, file->fd, 0);
        if (map != MAP_FAILED) {
            package::InstallMapGuard();
            file->map = static_cast<const uint8_t*>(map);
        }
    }

    std::vector<package::DirectoryEntry> entries;
    bool complete = true;
    if (!package::ReadZipDirectory(file->fd, file->size, &entries, &complete)) return false;
    for (package::DirectoryEntry& entry : entries) {
        // The entry is filled in place after insertion because its atomic dataOffset cannot be
        // copied.
        auto inserted = index_.try_emplace(std::move(entry.name));  // an earlier equal name stays
        if (!inserted.second) continue;
        inserted.first->second.info = entry.info;
        inserted.first->second.present = entry.present;
    }
    if (!complete)
        LogMessage("FileSystem: the directory of package ^1%s^7 is damaged; %d entries were read", name_,
                   static_cast<int32_t>(index_.size()));
    // The hash index is built last, when index_ has all its names.
    file_ = std::move(file);
    BuildHashIndex();
    return true;
}

bool PackageFileSystem::FileExists(WStringView name) {
    return Lookup(name) != nullptr;
}

// A negative stored offset means not known yet. Two threads may both read the header, but they
// store the same number, so relaxed order is enough. A failure is not stored, and the next call
// tries again.
int64_t PackageFileSystem::DataOffset(const WString& name, const Entry& entry, bool quiet) const {
    int64_t known = entry.dataOffset.load(std::memory_order_relaxed);
    if (known >= 0) return known;
    const int64_t data = package::ReadDataOffset(file_->fd, file_->size, entry.info);
    if (data < 0) {
        if (!quiet)
            LogMessage("FileSystem: ^1%s^7 in package %s cannot be opened (damaged or unsupported)", name,
                       name_);
        return -1;
    }
    entry.dataOffset.store(data, std::memory_order_relaxed);
    return data;
}

Stream* PackageFileSystem::OpenEntry(const WString& name, const Entry& entry, bool quiet,
                                     bool* wrongPassword) const {
    int64_t data = DataOffset(name, entry, quiet);
    if (data < 0) return nullptr;
    // The caller owns the returned stream.
    return package::OpenEntryStream(name, file_, entry.info, static_cast<uint64_t>(data), quiet, wrongPassword)
        .release();
}

// The encryption header has only one check byte, which a wrong password passes about once in 256
// tries, so the password is proved by reading an entry through to its CRC. call_once makes other
// threads wait for the verdict, which then holds for the whole package.
bool PackageFileSystem::PasswordConfirmed() {
    std::call_once(passwordOnce_, [this] {
        // The smallest protected entry of four bytes or more (a CRC over fewer bytes proves little),
        // else the largest protected one.
        const std::pair<const WString, Entry>* chosen = nullptr;
        for (const auto& item : index_) {
            const Entry& e = item.second;
            if (!e.info.encrypted) continue;
            if (!chosen) {
                chosen = &item;
                continue;
            }
            int64_t c = chosen->second.info.size;
            // Protected sizes 2, 900, 40 and 3, in that order, choose 2, then 900, then 40, and 3
            // is passed over. Sizes 1, 3 and 2 end with 3.
            bool better = c < 4 ? e.info.size > c : (e.info.size >= 4 && e.info.size < c);
            if (better) chosen = &item;
        }
        // With nothing protected there is nothing to disprove.
        if (!chosen) {
            passwordOk_ = true;
            return;
        }
        // Opened quietly, so a wrong password gives the one log line below and not the stream's as
        // well.
        std::unique_ptr<Stream> stream(OpenEntry(chosen->first, chosen->second, true, nullptr));
        if (stream) {
            // Read through in blocks: the size is the directory's claim, and a damaged package can
            // claim far more than its file holds.
            std::vector<uint8_t> buffer(64 * 1024);
            while (stream->Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
            }
            // Read returns 0 both at the end and on damage, so only the stream can tell whether
            // the entry came through whole.
            passwordOk_ = package::EntryStreamCrcConfirmed(*stream);
        }
        if (!passwordOk_)
            LogMessage("FileSystem: the package password does not open ^1%s^7 in package %s", chosen->first,
                       name_);
    });
    return passwordOk_;
}

Stream* PackageFileSystem::Open(WStringView name) {
    const Entry* entry = Lookup(name);
    if (!entry) return nullptr;
    if (entry->info.encrypted) {
        if (password_.empty()) {
            LogMessage("FileSystem: ^1%s^7 in package %s is protected and no package password is set", name,
                       name_);
            return nullptr;
        }
        // After a failed check every protected entry is refused, while unprotected ones still
        // open.
        if (!PasswordConfirmed()) {
            LogMessage("FileSystem: ^1%s^7 in package %s refused: wrong package password", name, name_);
            return nullptr;
        }
    }
    return OpenEntry(WString(name), *entry, false, nullptr);
}

// Appends names to list, each followed by a NUL and '1', or '0' for a deletion marker. Files come
// first, then folders, and a name already in the list is not added again.
void PackageFileSystem::Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) {
    WString pf, pb, pe;
    SplitPackageName(package::NormalizeName(pattern), &pf, &pb, &pe);
    // Names that file systems mounted earlier listed already (compared up to their NUL).
    std::set<WString, LessNoCase> earlier(list.begin(), list.end());
    WString nf, nb, ne;
    for (const auto& item : index_) {
        SplitPackageName(item.first, &nf, &nb, &ne);
        // Wildcards apply to the name and extension only; the folder must be equal, so entries in
        // subfolders do not match here.
        if (!WideEqualsNoCase(pf, nf) || !WildcardMatchSimple(pb, nb) || !WildcardMatchSimple(pe, ne))
            continue;
        WString result = keepFolders ? item.first : item.first.substr(nf.size());
        if (earlier.count(result)) continue;
        // Deletion markers are remembered too, so a file system searched later with the same list
        // does not bring the deleted name back.
        earlier.insert(result);
        result += u'\0';
        result += item.second.present ? u'1' : u'0';
        list.push_back(std::move(result));
    }
    // The folders directly under the pattern's folder that hold entries.
    for (const auto& item : index_) {
        if (!item.second.present || item.first.size() <= pf.size() || !WideStartsWithNoCase(item.first, pf))
            continue;
        // For the folder "maps\" and the entry "maps\old\a.dat" the search starts at 5 and finds
        // the '\' at 8, giving the folder "maps\old".
        const size_t slash = item.first.find(u'\\', pf.size());
        // No further '\' means a file directly in the folder, which the first loop handled; one
        // right at the start would give an empty folder name.
        if (slash == WString::npos || slash == pf.size()) continue;
        const WString folder = item.first.substr(0, slash);
        SplitPackageName(folder, &nf, &nb, &ne);
        if (!WildcardMatchSimple(pb, nb) || !WildcardMatchSimple(pe, ne)) continue;
        WString result = keepFolders ? folder : folder.substr(pf.size());
        // Many entries can share a folder, and the folder may have its own record listed above; it
        // is added once.
        if (earlier.count(result)) continue;
        earlier.insert(result);
        result += u'\0';
        result += u'1';
        list.push_back(std::move(result));
    }
}

bool PackageFileSystem::FolderExists(WStringView name) {
    WString prefix = package::NormalizeName(name);
    while (!prefix.empty() && prefix.back() == u'\\')
        prefix.pop_back();
    // The package's root does not count as a folder.
    if (prefix.empty()) return false;
    // The closing '\' keeps "maps" from matching "maps2\a.dat".
    prefix += u'\\';
    // The index is ordered ignoring case: the names under the folder follow its prefix.
    for (auto it = index_.lower_bound(prefix); it != index_.end() && WideStartsWithNoCase(it->first, prefix); ++it)
        if (it->second.present) return true;
    // A folder that holds only deletion markers, or has nothing but its own record, does not
    // exist.
    return false;
}

}  // namespace zr

