/*
 * Keeps whole files in a map under their normalized names and normalizes each name asked for the
 * same way before looking it up.
 */
#include "core/base/memory_file_system.h"

#include "core/base/file_paths.h"
#include "core/base/stream.h"

namespace zr {

void MemoryFileSystem::Add(WStringView name, std::string bytes) {
    // Adding a name again replaces its earlier bytes.
    files_[NormalizeFileName(name)] = std::move(bytes);
}

bool MemoryFileSystem::FileExists(WStringView name) {
    return files_.count(NormalizeFileName(name)) != 0;
}

Stream* MemoryFileSystem::Open(WStringView name) {
    auto it = files_.find(NormalizeFileName(name));
    if (it == files_.end()) return nullptr;
    // The stream gets its own copy of the bytes, so it outlives a later Add or Clear.
    return new MemoryStream(name, std::vector<uint8_t>(it->second.begin(), it->second.end()));
}

void MemoryFileSystem::Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) {
    for (const auto& f : files_)
        if (MatchPackagePattern(NormalizeFileName(pattern), f.first)) {
            WString item = f.first;
            item += u'\0';
            item += u'1';
            list.push_back(std::move(item));
        }
}

}  // namespace zr
