// Zip packages: the directory, every entry's data (stored, deflated, protected) and seeks in it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/package_file_system.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string TempPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/zr_fuzz_package_" + std::to_string(getpid()) +
               ".zrp";
    }();
    return path;
}

// Opens every entry of the package and reads it through, with a seek to its middle and back to its
// start either after the read or before it.
void ReadEveryEntry(const std::string& path, bool seekFirst) {
    zr::PackageFileSystem package(path, "pw");
    std::vector<zr::WString> names;
    package.Find(names, u"*.*", true, false);
    package.Find(names, u"*\\*.*", true, false);
    for (zr::WString name : names) {
        size_t nul = name.find(u'\0');
        if (nul != zr::WString::npos) name.resize(nul);
        zr::Stream* s = package.Open(name);
        if (!s) continue;
        uint8_t buffer[4096];
        auto readThrough = [&] {
            while (s->Read(buffer, sizeof buffer) > 0) {
            }
        };
        if (!seekFirst) readThrough();
        s->Seek(s->GetSize() / 2, zr::Stream::kFromStart);
        s->Read(buffer, 16);
        s->Seek(0, zr::Stream::kFromStart);
        if (seekFirst)
            readThrough();
        else
            s->Read(buffer, sizeof buffer);
        package.Close(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        // A small package made by the system's zip tool from demo files, plain and protected.
        const std::string dir = std::getenv("ZR_FUZZ_SEED_DIR");
        const std::string cmd =
            "cd '" + zr::fuzz::DemoDataFolder() + "' && zip -q -X '" + dir +
            "/Demo.ZRP' Config.cfg Autoexec.cfg Misc/English.ZRL >/dev/null 2>&1 && zip -q -X -P pw '" + dir +
            "/Protected.ZRP' Config.cfg Server.cfg >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz: zip failed\n");
        (void)write;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = TempPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ReadEveryEntry(path, false);
    // Deflated entries inflated as they are read (not whole on the first read), sought into first.
    zr::PackageFileSystem::SetWholeInflateLimit(0);
    ReadEveryEntry(path, true);
    zr::PackageFileSystem::SetWholeInflateLimit(zr::PackageFileSystem::kDefaultWholeInflateLimit);
    std::remove(path.c_str());
    return 0;
}
