// A package's zip directory: the end record (ZIP64's too, and bytes in front of the first entry,
// which shift every offset), the central directory's records, and an entry's local header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/package_file_system.h"

namespace zr::package {

// An entry as the central directory gives it: its name with '/' turned into '\\', a trailing '\\'
// and every "_DELETED_" (any case) removed; present is false when the name held "_DELETED_" (a
// deletion marker). Entries with an empty name are left out.
struct DirectoryEntry {
    WString name;
    PackageFileSystem::EntryInfo info;
    bool present = true;
};

// Reads the central directory of the zip file on fd (fileSize bytes long) into entries, in
// directory order. False when the file is not a zip file or its end records or directory cannot be
// read; otherwise *complete is false when the directory ends (damaged) before its count of records,
// and entries hold the records before that.
bool ReadZipDirectory(int fd, uint64_t fileSize, std::vector<DirectoryEntry>* entries, bool* complete);

// Where the entry's data starts (after its local header); -1 when the header is damaged or the
// data runs past the file's end.
int64_t ReadDataOffset(int fd, uint64_t fileSize, const PackageFileSystem::EntryInfo& info);

}  // namespace zr::package
