/*
 * Prepares a fuzz process and supplies what its targets share. Init runs once, before any input:
 * it moves the process to a temporary folder and may write seeds and exit instead of fuzzing. For
 * each input, a target can then replace the process-wide file mounts with files held in memory,
 * which keeps one input's files from the next. The video device is the opposite: it is made on
 * first request and kept for all later inputs.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"

#ifndef ZR_FUZZ_RUNDATA
// An empty folder name makes MountMemoryFiles leave the demo data out.
#define ZR_FUZZ_RUNDATA ""
#endif

namespace zr::fuzz {

void Init(const std::function<void(const SeedWriter&)>& makeSeeds) {
    static bool done = false;
    if (done) return;
    done = true;
    // Whatever a reader writes beside its data (caches, copies) goes to a folder of its own.
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zr_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) && chdir(folder.c_str()) != 0)
        std::fprintf(stderr, "fuzz: cannot work in %s\n", folder.c_str());
    if (std::getenv("ZR_FUZZ_LOG")) {
        GlobalLog().AddSink(new ConsoleSink(stderr));  // the log owns its sinks
        GlobalLog().SetVerbosity(3);
    }
    // This runs after the change of folder, so a relative seed folder would be looked up inside
    // the temporary one; pass an absolute path.
    if (const char* dir = std::getenv("ZR_FUZZ_SEED_DIR")) {
        if (makeSeeds)
            makeSeeds([dir](const std::string& name, const std::vector<uint8_t>& bytes) {
                std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            });
        std::exit(0);
    }
}

std::vector<std::string> SplitParts(const uint8_t* data, size_t size) {
    // Starting with one part means an empty input still yields one empty file.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Once there are eight parts, further NUL bytes are kept as data in the last one. Adjacent
        // NULs give an empty part: "a", NUL, NUL, "b" splits into "a", "" and "b".
        if (data[i] == 0 && static_cast<int>(parts.size()) < kMaxParts) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(static_cast<char>(data[i]));
    }
    return parts;
}

std::string DemoDataFolder() {
    const char* env = std::getenv("ZR_FUZZ_DATA");
    return env && *env ? env : ZR_FUZZ_RUNDATA;
}

MemoryFileSystem& MountMemoryFiles(bool demoData) {
    Files().UnmountAll();
    auto* memory = new MemoryFileSystem;
    Files().Mount(memory);
    if (demoData && !DemoDataFolder().empty())
        Files().Mount(std::make_unique<DirectoryFileSystem>(DemoDataFolder()));
    return *memory;
}

VideoDevice* HeadlessVideoDevice() {
    // Made once and kept to the end of the process (never destroyed: the device's own process-wide
    // lists may be gone by then).
    static platform::HeadlessGlContext* context = nullptr;
    static VideoDevice* device = nullptr;
    static bool tried = false;
    // A failed attempt is remembered too, so later inputs get null at once and do not try again.
    if (tried) return device;
    tried = true;
    std::string error;
    context = platform::HeadlessGlContext::Create({}, &error).release();
    if (!context) {
        std::fprintf(stderr, "fuzz: no GL context: %s\n", error.c_str());
        return nullptr;
    }
    device = CreateWindowlessVideoDevice();
    if (!device->Reset(nullptr, 64, 64, kFormatX8R8G8B8, nullptr)) {
        std::fprintf(stderr, "fuzz: the video device did not start\n");
        device = nullptr;
    }
    return device;
}

std::vector<uint8_t> ToBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> ModeSeed(uint8_t mode, const std::string& text) {
    // The cut is stored in one byte: a text of 9 bytes gives 4, and one of 512 wraps to 0.
    std::vector<uint8_t> bytes{mode, static_cast<uint8_t>(text.size() / 2)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

}  // namespace zr::fuzz
