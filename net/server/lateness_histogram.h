// How late things happen: a histogram of delays in bins an eighth of a doubling wide, from under a
// microsecond to about a minute, that several threads may add to at once. Figures are read from
// snapshots of the counts (Counts), so that a window is the difference of two snapshots.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zr {

class LatenessHistogram {
public:
    static constexpr int32_t kBinsPerDoubling = 8;
    // Bin 0 holds delays under a microsecond (and early events); bin i the delays below 2^(i/8) us.
    static constexpr int32_t kBinCount = 1 + kBinsPerDoubling * 26;

    // Adds a delay in seconds (negative: early, counted as no delay).
    void Add(double seconds);
    std::vector<uint64_t> Counts() const;

    // ---- figures of a snapshot, or of the difference of two ------------------------------------------
    // a - b, bin by bin (b may be empty: a itself).
    static std::vector<uint64_t> Difference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);
    static uint64_t Total(const std::vector<uint64_t>& counts);
    // The delay in seconds that the share (0..1) of the events did not exceed: the upper edge of the
    // bin where that share is reached (so at most an eighth of a doubling above the true figure).
    // 0 without events.
    static double Percentile(const std::vector<uint64_t>& counts, double share);
    // The upper edge of a bin, in seconds.
    static double BinEdge(int32_t bin);

private:
    std::array<std::atomic<uint64_t>, kBinCount> bins_{};
};

}  // namespace zr
