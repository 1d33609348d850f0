// The server benchmark's reading of car_bench's figure from the benchmark library's JSON file:
// white space around the colon, exponents, the right run among several, and what is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/net/server/bench/benchmark_json.h"

namespace zr::test {
namespace {

TEST(BenchmarkJsonTest, ACounterIsReadFromItsOwnRunHoweverTheFileIsSpaced) {
    const std::string library =
        "{\n  \"context\": {\"date\": \"2026-12-16\"},\n  \"benchmarks\": [\n"
        "    {\n      \"name\": \"CarsAtFullThrottle/8\",\n      \"run_name\": \"CarsAtFullThrottle/8\",\n"
        "      \"cpu_time\": 2.2690e+01,\n      \"us_per_car_step\": 2.8358900000000001e+00\n    },\n"
        "    {\n      \"name\": \"PlainCarsAtFullThrottle/8\",\n      \"us_per_car_step\": 1.28991e+00\n    }\n  ]\n}\n";
    struct Case {
        std::string json, name, counter;
        bool found;
        double value;
    };
    const std::vector<Case> cases = {
        {library, "CarsAtFullThrottle/8", "us_per_car_step", true, 2.83589},
        {library, "PlainCarsAtFullThrottle/8", "us_per_car_step", true, 1.28991},
        {library, "CarsAtFullThrottle/8", "cpu_time", true, 22.69},
        // Without the space the library writes, and with tabs.
        {"{\"name\":\"A\",\"us_per_car_step\":3.5}", "A", "us_per_car_step", true, 3.5},
        {"{\"name\"\t:\t\"A\" , \"us_per_car_step\"\t :\n 4}", "A", "us_per_car_step", true, 4.0},
        // The name as a value of another key is not a run.
        {"{\"label\": \"us_per_car_step\", \"name\": \"A\", \"us_per_car_step\": 5e-1}", "A", "us_per_car_step", true, 0.5},
        // Missing: the run, the counter (the next run's is not taken), the number.
        {library, "CarsAtFullThrottle/64", "us_per_car_step", false, 0.0},
        {"{\"name\": \"A\"}, {\"name\": \"B\", \"x\": 1}", "A", "x", false, 0.0},
        {"{\"name\": \"A\", \"x\": \"fast\"}", "A", "x", false, 0.0},
        {"", "A", "x", false, 0.0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        double value = -1.0;
        const bool found = FindBenchmarkCounter(cases[i].json, cases[i].name, cases[i].counter, &value);
        EXPECT_EQ(found, cases[i].found) << "case " << i;
        if (found && cases[i].found) {
            EXPECT_NEAR(value, cases[i].value, 1e-9) << "case " << i;
        }
    }
}

}  // namespace
}  // namespace zr::test
