/*
 * Sorts delays into logarithmic bins of atomic counters and reads percentiles from copies of them.
 * Add writes the counters; Counts copies them into a plain vector, on which Difference, Total and
 * Percentile work without touching the live ones.
 */
#include "net/server/lateness_histogram.h"

#include <algorithm>
#include <cmath>

namespace zr {

void LatenessHistogram::Add(double seconds) {
    const double us = seconds * 1e6;
    // Bin 1 begins at 1 us. A delay of 2 us gives log2 = 1, so bin 1 + 8 = 9, whose upper edge is
    // 2^(9/8), about 2.18 us.
    int32_t bin = 0;
    // NaN and early events land in bin 0.
    if (us >= 1.0) bin = std::min(kBinCount - 1, 1 + static_cast<int32_t>(std::log2(us) * kBinsPerDoubling));
    bins_[static_cast<size_t>(bin)].fetch_add(1, std::memory_order_relaxed);
}

// The bins are loaded one by one, so adds made meanwhile may be partly included.
std::vector<uint64_t> LatenessHistogram::Counts() const {
    std::vector<uint64_t> counts(bins_.size());
    for (size_t i = 0; i < bins_.size(); ++i)
        counts[i] = bins_[i].load(std::memory_order_relaxed);
    return counts;
}

std::vector<uint64_t> LatenessHistogram::Difference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    std::vector<uint64_t> d = a;
    for (size_t i = 0; i < d.size() && i < b.size(); ++i)
        d[i] = d[i] >= b[i] ? d[i] - b[i] : 0;
    return d;
}

uint64_t LatenessHistogram::Total(const std::vector<uint64_t>& counts) {
    uint64_t n = 0;
    for (uint64_t c : counts)
        n += c;
    return n;
}

double LatenessHistogram::BinEdge(int32_t bin) {
    return std::exp2(static_cast<double>(std::max(bin, 0)) / kBinsPerDoubling) * 1e-6;
}

double LatenessHistogram::Percentile(const std::vector<uint64_t>& counts, double share) {
    const uint64_t total = Total(counts);
    if (total == 0) return 0.0;
    // The rank of the event that reaches the share, counted from 1.
    const double wanted = std::clamp(share, 0.0, 1.0) * static_cast<double>(total);
    // At least 1, so that a share of 0 skips empty leading bins.
    const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(wanted)));
    uint64_t seen = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        if (seen >= rank) return BinEdge(static_cast<int32_t>(i));
    }
    return BinEdge(static_cast<int32_t>(counts.size()) - 1);
}

}  // namespace zr
