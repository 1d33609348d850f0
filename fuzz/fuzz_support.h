// Shared parts of the fuzz targets: quiet start-up, input split into several named files, a file
// system over those files, and a headless video device for readers that need one.
//
// A target is one source file with LLVMFuzzerTestOneInput (and, when it needs set-up, an
// LLVMFuzzerInitialize that calls fuzz::Init). See fuzz/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/memory_file_system.h"
#include "core/base/strings.h"

namespace zr {
class VideoDevice;
}

namespace zr::fuzz {

// Writes generated seed files into a folder: name (without folders) and bytes.
using SeedWriter = std::function<void(const std::string& name, const std::vector<uint8_t>& bytes)>;

// Start-up of a target: the process works in a fresh temporary folder (what readers write beside
// their data lands there). The log stays silent unless ZR_FUZZ_LOG is set. When ZR_FUZZ_SEED_DIR is
// set, the target writes its generated seeds there (makeSeeds, when given) and the process ends:
// the run script uses that for readers whose files the demo data does not have.
void Init(const std::function<void(const SeedWriter&)>& makeSeeds = nullptr);

// An input that stands for several files: the parts between NUL bytes, named "0", "1", ... in
// order (the first part is the file the reader starts with). Up to kMaxParts parts.
constexpr int kMaxParts = 8;
std::vector<std::string> SplitParts(const uint8_t* data, size_t size);

// Files held in memory (core/base/memory_file_system.h).
using MemoryFileSystem = ::zr::MemoryFileSystem;

// The process's file layer with only a fresh MemoryFileSystem mounted (returned; owned by Files()).
// With demoData, the demo data folder (ZR_FUZZ_DATA, else the build's rundata) is mounted after it.
MemoryFileSystem& MountMemoryFiles(bool demoData = false);

// The assembled demo data: ZR_FUZZ_DATA, else the build's rundata folder.
std::string DemoDataFolder();

// A windowless video device on a headless GL context, made once for the process; null (logged to
// stderr) when no GL context can be made.
VideoDevice* HeadlessVideoDevice();

std::vector<uint8_t> ToBytes(const std::string& text);

// A seed of the targets whose first byte picks what reads the text and whose second byte says where
// a stream is cut: mode, the cut at the text's middle, then the text.
std::vector<uint8_t> ModeSeed(uint8_t mode, const std::string& text);

}  // namespace zr::fuzz
