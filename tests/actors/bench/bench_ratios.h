// What the actors' benchmarks share: the time of one step per entity as a counter, a reporter that
// keeps it per benchmark, and the table of each entity's time beside the car's with its goal.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zr::test {

// Sets the counter of µs per entity and step for a run over count entities.
inline void PerEntity(benchmark::State& state, int32_t count) {
    state.counters["us_per_entity_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Keeps each run's time per entity and step for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("us_per_entity_step");
            if (it != run.counters.end()) perEntity[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> perEntity;
};

// Runs the benchmarks and prints each listed benchmark's time per entity beside "BM_Cars"'s, with
// the ratio and whether it is under its goal.
inline int RunWithRatios(int argc, char** argv, const char* title,
                         const std::vector<std::pair<const char*, double>>& goals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto car = reporter.perEntity.find("BM_Cars");
    std::printf("\n%-22s %12s %12s %7s %6s\n", title, "entity us", "car us", "ratio", "goal");
    for (const auto& [kind, goal] : goals) {
        const auto f = reporter.perEntity.find(kind);
        if (f == reporter.perEntity.end() || car == reporter.perEntity.end() || !(car->second > 0.0)) continue;
        const double ratio = f->second / car->second;
        std::printf("%-22s %12.3f %12.3f %7.2f <%.2f %s\n", kind + 3, f->second, car->second, ratio, goal,
                    ratio < goal ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace zr::test
