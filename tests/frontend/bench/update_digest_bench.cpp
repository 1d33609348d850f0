// The update's file check against the system's sha256sum on the same 64 MiB file, in the same run:
// the median wall time of 7 rounds each (the file read from the page cache after a first warm-up
// round), their ratio and the goal (1.2 or less). Both digests must agree.
//
// Not a test: run it by hand (build/tests/frontend/bench/update_digest_bench [folder]); the file is
// written in the folder (default: the system's temporary folder) and removed at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/signing/signing.h"

namespace {

constexpr size_t kFileBytes = 64u << 20;
constexpr int kRounds = 7;

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// sha256sum's digest of the file (its first word), empty when it failed.
std::string SystemDigest(const std::string& path) {
    const std::string command = "sha256sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string();
    char line[256] = {0};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string text = got ? line : "";
    return text.substr(0, text.find(' '));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp && tmp[0] ? tmp : "/tmp");
    const std::string path = folder + "/zr_update_digest_bench." + std::to_string(getpid());
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::mt19937_64 random(42);
        std::vector<uint64_t> block(1 << 16);
        for (size_t written = 0; written < kFileBytes; written += block.size() * 8) {
            for (uint64_t& w : block) w = random();
            std::fwrite(block.data(), 8, block.size(), f);
        }
        std::fclose(f);
    }
    std::vector<double> ours, system;
    std::string ourHex, systemHex;
    for (int round = 0; round <= kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        zr::platform::Sha256Digest d{};
        if (!zr::platform::Sha256OfFile(path, &d)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            std::remove(path.c_str());
            return 1;
        }
        const double a = Seconds(start);
        ourHex = zr::platform::ToHex(d.data(), d.size());
        start = std::chrono::steady_clock::now();
        systemHex = SystemDigest(path);
        const double b = Seconds(start);
        if (round == 0) continue;  // warm-up: the file into the page cache
        ours.push_back(a);
        system.push_back(b);
    }
    std::remove(path.c_str());
    if (systemHex.empty()) {
        std::fprintf(stderr, "sha256sum did not run\n");
        return 1;
    }
    const double a = Median(ours), b = Median(system), ratio = a / b;
    std::printf("%-32s %10s %10s %7s %6s\n", "64 MiB file (median wall time)", "game ms", "sha256sum", "ratio", "goal");
    std::printf("%-32s %10.1f %10.1f %7.2f <=1.20 %s\n", "SHA-256 of the file", a * 1000.0, b * 1000.0, ratio,
                ratio <= 1.2 ? "met" : "MISSED");
    if (ourHex != systemHex) {
        std::printf("the digests differ: %s and %s\n", ourHex.c_str(), systemHex.c_str());
        return 1;
    }
    std::printf("digests agree: %s\n", ourHex.c_str());
    return 0;
}
