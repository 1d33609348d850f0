// Throughput of the file layer beside the plain ways of reading the same bytes.
//
//   core_base_bench [--benchmark_filter=...]     (data set kept in $ZR_BENCH_DIR, default /tmp/zr_file_bench)
//
// A package of about 110 MiB is generated once in a temporary folder with the system's zip tool
// (deflated, stored, protected deflated, protected stored and many small entries), together with
// plain files holding the same bytes. Each benchmark reads whole entries or files, as the resource
// loaders do (or entries in 64 KiB pieces, as streaming readers do), and reports MiB/s:
//   - package entries through PackageFileSystem, beside the same compressed bytes inflated from
//     memory by the whole-buffer inflater (libdeflate) and beside pread of the same bytes from a plain file;
//   - the same package's stored and deflated entries, large and small, whole and in 64 KiB pieces,
//     through PhysicsFS (a general archive library, built in when its package is installed);
//   - loose files through DirectoryFileSystem, beside fopen/fread/fclose of the same files.
// At the end the ratios of the same run are printed with their goals. Measuring on a shared machine,
// run the repetitions interleaved, so that both sides of a ratio see the same load:
//   core_base_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <algorithm>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/crc32.h"
#include "core/base/file_system.h"
#include "core/base/package_file_system.h"
#include "core/base/zip_crypto.h"

#if ZR_BENCH_PHYSFS
#include <physfs.h>
#endif

namespace zr {
namespace {

constexpr char kPassword[] = "Bench9pw";
constexpr size_t kBig = 12u << 20;    // a large entry
constexpr size_t kSmall = 20u << 10;  // a small entry
constexpr size_t kHuge = 24u << 20;   // a deflated entry never inflated whole when read in pieces
constexpr int kDeflatedCount = 4;     // 48 MiB
constexpr int kStoredCount = 2;       // 24 MiB
constexpr int kProtectedCount = 1;    // 12 MiB deflated and 12 MiB stored
constexpr int kSmallCount = 256;      // 5 MiB stored, 5 MiB deflated
constexpr int kLooseLargeCount = 2;
constexpr int kLooseSmallCount = 256;

// Data that deflates to about 70% of its size, as models and textures do: text lines and slowly
// varying little-endian numbers.
std::string MakeContent(size_t size, uint32_t seed) {
    std::string s;
    s.reserve(size + 256);
    uint32_t r = seed;
    float x = 0.0f;
    while (s.size() < size) {
        r = r * 1103515245u + 12345u;
        if ((r >> 28) < 6) {
            s += "vertex " + std::to_string(r % 100000) + " uv " + std::to_string((r >> 8) % 1000) +
                 " material Textures\\Car" + std::to_string((r >> 16) % 7) + ".ZRT\n";
        } else {
            for (int i = 0; i < 32; ++i) {
                r = r * 1103515245u + 12345u;
                x += static_cast<float>(static_cast<int32_t>(r >> 20) - 2048) * 0.001f;
                char b[4];
                std::memcpy(b, &x, 4);
                s.append(b, 4);
            }
        }
    }
    s.resize(size);
    return s;
}

bool WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string ReadFile(const std::string& path) {
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    std::fclose(f);
    return data;
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

struct Item {
    std::string name;  // in the package and under the plain folder
    size_t size = 0;
    std::string compressed;    // the entry's deflate data as the package holds it
    uint64_t plainOffset = 0;  // where the same bytes lie in the concatenated plain file
};

// The generated data set.
class DataSet {
public:
    static DataSet& Get() {
        static DataSet set;
        return set;
    }

    std::string folder;
    std::string package;
    std::string plain;  // every entry's bytes one after the other
    std::map<std::string, std::vector<Item>> groups;
    std::unique_ptr<PackageFileSystem> fs;
    std::unique_ptr<DirectoryFileSystem> loose;
    size_t largest = 0;

private:
    DataSet() {
        const char* keep = std::getenv("ZR_BENCH_DIR");
        folder = keep && *keep ? keep : "/tmp/zr_file_bench";
        mkdir(folder.c_str(), 0777);
        // The layout's version is in the name: a data set of an older layout is written anew.
        package = folder + "/Data-2.ZRP";
        plain = folder + "/plain.bin";
        struct Group {
            const char* name;
            int count;
            size_t size;
        } layout[] = {
            {"deflated", kDeflatedCount, kBig},
            {"huge_deflated", 1, kHuge},
            {"stored", kStoredCount, kBig},
            {"protected_deflated", kProtectedCount, kBig},
            {"protected_stored", kProtectedCount, kBig},
            {"small", kSmallCount, kSmall},
            {"small_deflated", kSmallCount, kSmall},
            {"loose_large", kLooseLargeCount, kBig},
            {"loose_small", kLooseSmallCount, kSmall},
        };
        uint32_t seed = 1;
        for (const Group& g : layout) {
            std::string dir = folder + "/src/" + g.name;
            std::string cmd = "mkdir -p '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) std::abort();
            for (int i = 0; i < g.count; ++i) {
                Item item;
                item.name = std::string(g.name) + "/" + std::to_string(i) + ".bin";
                item.size = g.size;
                groups[g.name].push_back(item);
                largest = std::max(largest, g.size);
                std::string path = folder + "/src/" + item.name;
                struct stat st;
                if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != g.size)
                    if (!WriteFile(path, MakeContent(g.size, seed))) std::abort();
                ++seed;
            }
        }
        struct stat st;
        if (stat(package.c_str(), &st) != 0) {
            std::fprintf(stderr, "Writing the package %s ...\n", package.c_str());
            std::string zip = "cd '" + folder + "/src' && rm -f '" + package + "' && zip -q -r -X '" +
                              package + "' deflated huge_deflated small_deflated && zip -q -r -X -0 '" + package +
                              "' stored small && zip -q -r -X -P " + kPassword + " '" + package +
                              "' protected_deflated && zip -q -r -X -0 -P " + kPassword + " '" + package +
                              "' protected_stored";
            if (std::system(zip.c_str()) != 0) {
                std::fprintf(stderr, "zip failed\n");
                std::abort();
            }
            // Written again in one piece, as the plain file is: the zip tool's small writes leave
            // the file in the page cache in small pieces, which alone makes reading it slower.
            const std::string bytes = ReadFile(package);
            if (!WriteFile(package + ".tmp", bytes) ||
                std::rename((package + ".tmp").c_str(), package.c_str()) != 0)
                std::abort();
        }
        // The compressed bytes of each deflated entry, found through the package's own directory.
        const std::string zipBytes = ReadFile(package);
        std::map<std::string, std::string> compressed;
        size_t end = zipBytes.rfind(std::string("PK\x05\x06", 4));
        size_t cd = Le(zipBytes, end + 16, 4);
        size_t entries = Le(zipBytes, end + 10, 2);
        for (size_t i = 0; i < entries; ++i) {
            size_t method = Le(zipBytes, cd + 10, 2);
            size_t csize = Le(zipBytes, cd + 20, 4);
            size_t nameLength = Le(zipBytes, cd + 28, 2);
            size_t extra = Le(zipBytes, cd + 30, 2);
            size_t comment = Le(zipBytes, cd + 32, 2);
            size_t local = Le(zipBytes, cd + 42, 4);
            std::string name = zipBytes.substr(cd + 46, nameLength);
            size_t data = local + 30 + Le(zipBytes, local + 26, 2) + Le(zipBytes, local + 28, 2);
            if (method == 8) compressed[name] = zipBytes.substr(data, csize);
            cd += 46 + nameLength + extra + comment;
        }
        // The plain file: every entry's bytes one after the other.
        std::string all;
        for (auto& g : groups)
            for (Item& item : g.second) {
                item.plainOffset = all.size();
                all += ReadFile(folder + "/src/" + item.name);
                auto c = compressed.find(item.name);
                if (c != compressed.end()) item.compressed = c->second;
            }
        if (stat(plain.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != all.size())
            WriteFile(plain, all);
        fs = std::make_unique<PackageFileSystem>(package, kPassword);
        loose = std::make_unique<DirectoryFileSystem>(folder + "/src");
        if (!fs->IsOpen()) std::abort();
    }
};

std::vector<uint8_t>& Buffer() {
    static std::vector<uint8_t> buffer(DataSet::Get().largest);
    return buffer;
}

// Entries of a group through the package file system, whole (piece 0) or in pieces of the
// given size, as a streaming reader takes them.
void PackageRead(benchmark::State& state, const char* group, int32_t piece) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    std::vector<WString> names;
    for (const Item& item : items)
        names.push_back(FromUtf8(item.name));
    uint8_t* out = Buffer().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < items.size(); ++i) {
            Stream* s = set.fs->Open(names[i]);
            int32_t got = 0;
            if (s) {
                const int32_t size = s->GetSize();
                const int32_t step = piece > 0 ? piece : size;
                for (int32_t n = 1; got < size && n > 0; got += n)
                    n = s->Read(out + got, std::min(step, size - got));
            }
            if (!s || got != static_cast<int32_t>(items[i].size) || s->Failed()) {
                state.SkipWithError("read failed");
                delete s;
                return;
            }
            delete s;
            bytes += static_cast<int64_t>(items[i].size);
        }
    }
    state.SetBytesProcessed(bytes);
}

void PackageGroup(benchmark::State& state, const char* group) {
    PackageRead(state, group, 0);
}

void PackagePieces(benchmark::State& state, const char* group) {
    PackageRead(state, group, 64 * 1024);
}

#if ZR_BENCH_PHYSFS
const char* g_argv0 = "core_base_bench";

// The package mounted in PhysicsFS once (its names are the zip's own, '/' separated).
bool PeerMounted() {
    static const bool mounted = [] {
        DataSet& set = DataSet::Get();
        if (!PHYSFS_init(g_argv0) || !PHYSFS_mount(set.package.c_str(), "/", 0)) {
            std::fprintf(stderr, "PhysicsFS cannot mount %s: %s\n", set.package.c_str(),
                         PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
            return false;
        }
        return true;
    }();
    return mounted;
}

// Entries of a group through PhysicsFS, whole (piece 0) or in pieces, as PackageRead takes them.
void PeerRead(benchmark::State& state, const char* group, int32_t piece) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    if (!PeerMounted()) {
        state.SkipWithError("PhysicsFS mount failed");
        return;
    }
    uint8_t* out = Buffer().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Item& item : items) {
            PHYSFS_File* f = PHYSFS_openRead(item.name.c_str());
            int64_t got = 0;
            if (f) {
                const int64_t size = PHYSFS_fileLength(f);
                const int64_t step = piece > 0 ? piece : size;
                for (int64_t n = 1; got < size && n > 0; got += n)
                    n = PHYSFS_readBytes(f, out + got, static_cast<PHYSFS_uint64>(std::min(step, size - got)));
                PHYSFS_close(f);
            }
            if (!f || got != static_cast<int64_t>(item.size)) {
                state.SkipWithError("PhysicsFS read failed");
                return;
            }
            benchmark::DoNotOptimize(out);
            bytes += static_cast<int64_t>(item.size);
        }
    }
    state.SetBytesProcessed(bytes);
}

void PeerGroup(benchmark::State& state, const char* group) {
    PeerRead(state, group, 0);
}

void PeerPieces(benchmark::State& state, const char* group) {
    PeerRead(state, group, 64 * 1024);
}
#endif

// Opening and closing each entry without reading it: the part of a small read that is neither the
// copy, the inflation nor the check (the name's lookup, the stream's making).
void OpenGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    std::vector<WString> names;
    for (const Item& item : items)
        names.push_back(FromUtf8(item.name));
    int64_t opened = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < items.size(); ++i) {
            Stream* s = set.fs->Open(names[i]);
            if (!s) {
                state.SkipWithError("open failed");
                return;
            }
            benchmark::DoNotOptimize(s->GetSize());
            delete s;
            ++opened;
        }
    }
    state.counters["us_per_open"] =
        benchmark::Counter(static_cast<double>(opened), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same compressed bytes inflated from memory (the limit of a deflated read).
void InflateGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    uint8_t* out = Buffer().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Item& item : items) {
            size_t produced = 0;
            if (libdeflate_deflate_decompress(d, item.compressed.data(), item.compressed.size(), out,
                                              item.size, &produced) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(out);
            bytes += static_cast<int64_t>(produced);
        }
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(bytes);
}

// pread of the same bytes from a plain file (the limit of a stored read).
void PreadGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    int fd = open(set.plain.c_str(), O_RDONLY);
    uint8_t* out = Buffer().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Item& item : items) {
            if (pread(fd, out, item.size, static_cast<off_t>(item.plainOffset)) !=
                static_cast<ssize_t>(item.size)) {
                state.SkipWithError("pread failed");
                return;
            }
            benchmark::DoNotOptimize(out);
            bytes += static_cast<int64_t>(item.size);
        }
    }
    close(fd);
    state.SetBytesProcessed(bytes);
}

// Where a stored or protected read's time goes beyond the kernel's copy: the CRC every read checks,
// and the traditional cipher, each over the same bytes in memory (no file involved).
void CrcGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    const std::string bytes = ReadFile(set.folder + "/src/" + items[0].name);
    int64_t done = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc32(0, bytes.data(), bytes.size()));
        done += static_cast<int64_t>(bytes.size());
    }
    state.SetBytesProcessed(done);
}

void DecryptGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    std::string bytes = ReadFile(set.folder + "/src/" + items[0].name);
    int64_t done = 0;
    for (auto _ : state) {
        ZipDecrypter keys(kPassword);
        keys.Decrypt(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        done += static_cast<int64_t>(bytes.size());
    }
    state.SetBytesProcessed(done);
}

// Loose files through the directory file system, and the same files with fopen/fread.
void LooseGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    std::vector<WString> names;
    for (const Item& item : items) {
        WString n = FromUtf8(item.name);
        for (char16_t& c : n)
            if (c == u'/') c = u'\\';
        names.push_back(n);
    }
    uint8_t* out = Buffer().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < items.size(); ++i) {
            Stream* s = set.loose->Open(names[i]);
            if (!s || s->Read(out, s->GetSize()) != static_cast<int32_t>(items[i].size)) {
                state.SkipWithError("read failed");
                delete s;
                return;
            }
            delete s;
            bytes += static_cast<int64_t>(items[i].size);
        }
    }
    state.SetBytesProcessed(bytes);
}

void FreadGroup(benchmark::State& state, const char* group) {
    DataSet& set = DataSet::Get();
    auto& items = set.groups[group];
    std::vector<std::string> paths;
    for (const Item& item : items)
        paths.push_back(set.folder + "/src/" + item.name);
    uint8_t* out = Buffer().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            FILE* f = std::fopen(path.c_str(), "rb");
            struct stat st;
            if (!f || fstat(fileno(f), &st) != 0 ||
                std::fread(out, 1, static_cast<size_t>(st.st_size), f) != static_cast<size_t>(st.st_size)) {
                state.SkipWithError("fread failed");
                if (f) std::fclose(f);
                return;
            }
            std::fclose(f);
            bytes += st.st_size;
        }
    }
    state.SetBytesProcessed(bytes);
}

#define ZR_GROUP_BENCH(fn, group) \
    BENCHMARK_CAPTURE(fn, group, #group)->Unit(benchmark::kMillisecond)->MinTime(0.5)

// Each package benchmark is followed by its peers, so that a ratio's two sides run close in time.
#if ZR_BENCH_PHYSFS
#define ZR_PEER_BENCH(fn, group) ZR_GROUP_BENCH(fn, group)
#else
#define ZR_PEER_BENCH(fn, group) static_assert(true, "")
#endif

ZR_GROUP_BENCH(PackageGroup, deflated);
ZR_PEER_BENCH(PeerGroup, deflated);
ZR_GROUP_BENCH(InflateGroup, deflated);
ZR_GROUP_BENCH(PackageGroup, protected_deflated);
ZR_GROUP_BENCH(PackagePieces, deflated);
ZR_PEER_BENCH(PeerPieces, deflated);
ZR_GROUP_BENCH(PackagePieces, huge_deflated);
ZR_PEER_BENCH(PeerPieces, huge_deflated);
ZR_GROUP_BENCH(PackageGroup, stored);
ZR_PEER_BENCH(PeerGroup, stored);
ZR_GROUP_BENCH(PackagePieces, stored);
ZR_PEER_BENCH(PeerPieces, stored);
ZR_GROUP_BENCH(PreadGroup, stored);
ZR_GROUP_BENCH(PackageGroup, protected_stored);
ZR_GROUP_BENCH(CrcGroup, stored);
ZR_GROUP_BENCH(DecryptGroup, stored);
ZR_GROUP_BENCH(PackageGroup, small);
ZR_PEER_BENCH(PeerGroup, small);
ZR_GROUP_BENCH(PreadGroup, small);
ZR_GROUP_BENCH(PackageGroup, small_deflated);
ZR_PEER_BENCH(PeerGroup, small_deflated);
ZR_GROUP_BENCH(InflateGroup, small_deflated);
ZR_GROUP_BENCH(OpenGroup, small_deflated);
ZR_GROUP_BENCH(LooseGroup, loose_large);
ZR_GROUP_BENCH(FreadGroup, loose_large);
ZR_GROUP_BENCH(LooseGroup, loose_small);
ZR_GROUP_BENCH(FreadGroup, loose_small);

// Keeps each benchmark's throughput for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate || !rates.count(name)) rates[name] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

void PrintRatios(const std::map<std::string, double>& rates) {
    struct Ratio {
        const char* what;
        std::string engine;
        std::string limit;
        double goal;
        bool timeRatio;  // goal as "at most this many times the time" of the limit
    } ratios[] = {
        {"deflated entries / inflate from memory", "PackageGroup/deflated", "InflateGroup/deflated", 0.9,
         false},
        {"deflated in 64 KiB reads / inflate from memory", "PackagePieces/deflated", "InflateGroup/deflated",
         0.9, false},
        {"stored entries / pread", "PackageGroup/stored", "PreadGroup/stored", 0.9, false},
        {"stored in 64 KiB reads / pread", "PackagePieces/stored", "PreadGroup/stored", 0.9, false},
        {"small stored entries / pread", "PackageGroup/small", "PreadGroup/small", 0.9, false},
        {"small deflated entries / inflate from memory", "PackageGroup/small_deflated",
         "InflateGroup/small_deflated", 0.9, false},
        {"protected deflated: time / unprotected", "PackageGroup/deflated", "PackageGroup/protected_deflated",
         1.5, true},
        {"protected stored: time / unprotected", "PackageGroup/stored", "PackageGroup/protected_stored", 1.5,
         true},
        {"stored entries / PhysicsFS", "PackageGroup/stored", "PeerGroup/stored", 1.0, false},
        {"stored in 64 KiB reads / PhysicsFS", "PackagePieces/stored", "PeerPieces/stored", 1.0, false},
        {"deflated entries / PhysicsFS", "PackageGroup/deflated", "PeerGroup/deflated", 2.0, false},
        {"deflated in 64 KiB reads / PhysicsFS", "PackagePieces/deflated", "PeerPieces/deflated", 2.0, false},
        {"deflated over 16 MiB in 64 KiB reads / PhysicsFS", "PackagePieces/huge_deflated",
         "PeerPieces/huge_deflated", 2.0, false},
        {"small stored entries / PhysicsFS", "PackageGroup/small", "PeerGroup/small", 1.0, false},
        {"small deflated entries / PhysicsFS", "PackageGroup/small_deflated", "PeerGroup/small_deflated", 2.0,
         false},
        {"loose large files / fread", "LooseGroup/loose_large", "FreadGroup/loose_large", 0.9, false},
        {"loose small files / fread", "LooseGroup/loose_small", "FreadGroup/loose_small", 0.9, false},
    };
    std::printf("\n%-48s %10s %10s %7s %6s\n", "ratio (same run)", "MiB/s", "vs MiB/s", "ratio", "goal");
    for (const Ratio& r : ratios) {
        auto a = rates.find(r.engine);
        auto b = rates.find(r.limit);
        if (a == rates.end() || b == rates.end()) continue;
        const double ratio = a->second / b->second;
        const bool met = r.timeRatio ? ratio <= r.goal : ratio >= r.goal;
        std::printf("%-48s %10.0f %10.0f %7.2f %s%4.2f %s\n", r.what, a->second / 1048576.0,
                    b->second / 1048576.0, ratio, r.timeRatio ? "<=" : ">=", r.goal, met ? "met" : "MISSED");
    }
    // The parts of a read that no file layer can avoid.
    for (const auto& part : {std::make_pair("CRC-32 from memory", "CrcGroup/stored"),
                             std::make_pair("traditional cipher from memory", "DecryptGroup/stored")}) {
        auto it = rates.find(part.second);
        if (it != rates.end()) std::printf("%-48s %10.0f\n", part.first, it->second / 1048576.0);
    }
}

}  // namespace
}  // namespace zr

int main(int argc, char** argv) {
#if ZR_BENCH_PHYSFS
    zr::g_argv0 = argv[0];
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zr::DataSet::Get();
    zr::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    zr::PrintRatios(reporter.rates);
    benchmark::Shutdown();
    return 0;
}
