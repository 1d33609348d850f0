// Fuzz target: a package ("Data*.ZRP") as the file layer mounts and reads it. The input is written
// to a file and mounted; every entry at the top of the package is opened and read whole, in small
// pieces and with seeks, with and without a package password, deflated entries read in pieces both
// inflated whole and inflated as they are read.
//
// Seeds: fuzz/seeds/package_reader (stored, deflated and protected entries; password "Pa55word").
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/package_file_system.h"

namespace {

const std::string& PackagePath() {
    static const std::string path = [] {
        char name[] = "/tmp/zr_package_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

void ReadEverything(zr::PackageFileSystem& package) {
    std::vector<zr::WString> names;
    package.Find(names, u"*", true, false);
    for (zr::WString name : names) {
        const size_t nul = name.find(u'\0');
        if (nul != zr::WString::npos) name.resize(nul);
        for (int way = 0; way < 3; ++way) {
            std::unique_ptr<zr::Stream> s(package.Open(name));
            if (!s) continue;
            const int32_t size = s->GetSize();
            if (size < 0 || size > (64 << 20)) continue;
            std::vector<uint8_t> buffer(static_cast<size_t>(size) + 16);
            if (way == 0) {
                s->Read(buffer.data(), size);
            } else if (way == 1) {
                while (s->Read(buffer.data(), 7) > 0) {
                }
            } else {
                s->Seek(size / 2, zr::Stream::kFromStart);
                s->Read(buffer.data(), 16);
                s->Seek(3, zr::Stream::kFromStart);
                s->Read(buffer.data(), size);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::GlobalLog().SetVerbosity(-1);
    FILE* f = std::fopen(PackagePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const char* password : {"", "Pa55word"}) {
        zr::PackageFileSystem package(PackagePath(), password, u"Fuzz.ZRP");
        ReadEverything(package);
    }
    zr::PackageFileSystem::SetWholeInflateLimit(0);
    {
        zr::PackageFileSystem package(PackagePath(), "Pa55word", u"Fuzz.ZRP");
        ReadEverything(package);
    }
    zr::PackageFileSystem::SetWholeInflateLimit(zr::PackageFileSystem::kDefaultWholeInflateLimit);
    return 0;
}
