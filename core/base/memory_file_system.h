// Files held in memory, answered by name ignoring case and with '/' and '\' alike: the stand-in of
// a data folder for readers that open further files (the fuzz targets, whose input is the data).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/strings.h"

namespace zr {

class MemoryFileSystem : public FileSystem {
public:
    void Add(WStringView name, std::string bytes);
    void Clear() { files_.clear(); }

    bool FileExists(WStringView name) override;
    bool CanCreate(WStringView) override { return false; }
    Stream* Open(WStringView name) override;
    void Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) override;

private:
    std::map<WString, std::string, LessNoCase> files_;
};

}  // namespace zr
