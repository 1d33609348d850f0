// A file system of one file held in memory, for the fuzz targets of readers that open their input
// through the file layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/file_system.h"

namespace zr::fuzz {

class OneFileSystem : public FileSystem {
public:
    OneFileSystem(WStringView name, const uint8_t* data, size_t size) : name_(name), bytes_(data, data + size) {}
    bool FileExists(WStringView name) override { return WideEqualsNoCase(name, name_); }
    bool CanCreate(WStringView) override { return false; }
    Stream* Open(WStringView name) override {
        return FileExists(name) ? new MemoryStream(name, bytes_) : nullptr;
    }
    void Find(std::vector<WString>&, WStringView, bool, bool) override {}

private:
    WString name_;
    std::vector<uint8_t> bytes_;
};

// Mounts the file alone for the lifetime of the object.
class MountedFile {
public:
    MountedFile(WStringView name, const uint8_t* data, size_t size) {
        Files().UnmountAll();
        Files().Mount(std::make_unique<OneFileSystem>(name, data, size));
    }
    ~MountedFile() { Files().UnmountAll(); }
};

}  // namespace zr::fuzz
