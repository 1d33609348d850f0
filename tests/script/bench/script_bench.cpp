// The script machine beside the Lua 5.4 interpreter, embedded in the same process: the recursive
// Fibonacci number fib(30) and a counted loop (the sum of i % 7 for i below 5 * 10^7), in Lua as a
// numeric for and as a while. Printed at the end: Lua's time over the machine's for each (the goal
// is 1.0 or more on fib and on the numeric for).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <lua.hpp>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "script/script_compiler.h"
#include "script/script_scheduler.h"
#include "tests/support/bench_ratios.h"

namespace zr {
namespace {

constexpr int32_t kFibArgument = 30;
// The sum over this many steps is 7142857 full rounds of 0 to 6, each worth 21, plus a last term
// of 0: 149999997, which fits the script's 32-bit int.
constexpr int32_t kLoopCount = 50000000;

// Both functions must do the same work as their Lua counterparts below, or the ratios mean
// nothing. The constructor of Scripts looks them up as Bench::Fib and Bench::Loop.
const char* const kScript = R"(
class Bench
{
    int Fib(int n)
    {
        if (n < 2)
        {
            return n;
        }
        return Fib(n - 1) + Fib(n - 2);
    }

    int Loop(int n)
    {
        int sum = 0;
        for (int i = 0; i < n; i++)
        {
            sum = sum + i % 7;
        }
        return sum;
    }
}
)";

// The recursion runs through a local function, so its inner calls need no lookup among the
// globals; the global Fib is there for the host to find. The numeric for includes its upper bound,
// hence n - 1.
const char* const kLua = R"(
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
function Fib(n) return fib(n) end
function LoopFor(n)
    local sum = 0
    for i = 0, n - 1 do sum = sum + i % 7 end
    return sum
end
function LoopWhile(n)
    local sum, i = 0, 0
    while i < n do
        sum = sum + i % 7
        i = i + 1
    end
    return sum
end
)";

// The compiled bench script on its machine.
struct Scripts {
    // If the grammar cannot be read, the constructor returns early with no scheduler and both
    // indices at -1. The machine benchmarks test the index before they make a call.
    Scripts() {
        std::ifstream in(ZR_BENCH_GRAMMAR, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemoryStream stream(u"Misc\\zr.cgt", std::move(bytes));
        ScriptManager manager;
        if (!manager.ReadGrammar(stream)) return;
        manager.CompileText(u"Scripting\\Bench.zr", kScript);
        scheduler = manager.MakeScheduler(ScriptVM::kDefaultRunLimit, ScriptVM::kDefaultRunLimit);
        for (const auto& f : scheduler->GetProgram()->functions) {
            if (f->name == u"Bench::Fib") fib = f->index;
            if (f->name == u"Bench::Loop") loop = f->index;
        }
    }
    // Each call is a frame of its own (the loop alone is more than a game step's default work).
    int32_t Call(int32_t function, int32_t argument) {
        scheduler->GetMachine().BeginFrame();
        // One argument is passed by address with its count. The outcome is read back from the
        // machine afterwards, and the benchmarks judge the run by comparing that value with the
        // expected one.
        scheduler->GetMachine().Start(function, &argument, 1);
        return scheduler->GetMachine().GetResult();
    }
    std::unique_ptr<zrVMScheduler> scheduler;
    int32_t fib = -1, loop = -1;
};

// Built on the first call and shared from then on. The machine benchmarks fetch it before their
// timed loop, so reading the grammar and compiling stay out of the measurement.
Scripts& TheScripts() {
    static Scripts scripts;
    return scripts;
}

struct Lua {
    Lua() : state(luaL_newstate()) {
        luaL_openlibs(state);
        if (luaL_dostring(state, kLua) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(state, -1));
    }
    ~Lua() { lua_close(state); }
    int64_t Call(const char* function, int64_t argument) {
        // Function and argument go on the Lua stack, lua_pcall replaces them with one result, and
        // the pop at the end leaves the stack as high as it was, so repeated calls do not make it
        // grow.
        lua_getglobal(state, function);
        lua_pushinteger(state, argument);
        // No expected result here is negative, so -1 shows up in the benchmarks as a wrong result.
        if (lua_pcall(state, 1, 1, 0) != LUA_OK) return -1;
        const int64_t r = lua_tointeger(state, -1);
        lua_pop(state, 1);
        return r;
    }
    lua_State* state;
};

Lua& TheLua() {
    static Lua lua;
    return lua;
}

constexpr int64_t kFib30 = 832040;
// Works out the expected sum in C++. The loop benchmarks call it once before timing starts.
int64_t LoopSum() {
    int64_t sum = 0;
    for (int32_t i = 0; i < kLoopCount; ++i)
        sum += i % 7;
    return sum;
}

void BM_MachineFib(benchmark::State& state) {
    Scripts& s = TheScripts();
    if (s.fib < 0) {
        state.SkipWithError("the bench script did not compile");
        return;
    }
    for (auto _ : state)
        if (s.Call(s.fib, kFibArgument) != kFib30) state.SkipWithError("wrong result");
}

void BM_LuaFib(benchmark::State& state) {
    for (auto _ : state)
        if (TheLua().Call("Fib", kFibArgument) != kFib30) state.SkipWithError("wrong result");
}

void BM_MachineLoop(benchmark::State& state) {
    Scripts& s = TheScripts();
    if (s.loop < 0) {
        state.SkipWithError("the bench script did not compile");
        return;
    }
    const int64_t expected = LoopSum();
    for (auto _ : state)
        if (s.Call(s.loop, kLoopCount) != expected) state.SkipWithError("wrong result");
}

void BM_LuaLoopFor(benchmark::State& state) {
    const int64_t expected = LoopSum();
    for (auto _ : state)
        if (TheLua().Call("LoopFor", kLoopCount) != expected) state.SkipWithError("wrong result");
}

void BM_LuaLoopWhile(benchmark::State& state) {
    const int64_t expected = LoopSum();
    for (auto _ : state)
        if (TheLua().Call("LoopWhile", kLoopCount) != expected) state.SkipWithError("wrong result");
}

// The function names double as the keys under which main looks up the times, so renaming a
// benchmark means changing its row there too.
BENCHMARK(BM_MachineFib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopFor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopWhile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zr

int main(int argc, char** argv) {
    zr::GlobalLog().SetVerbosity(0);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; a leftover argument ends the program
    // with 1 before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zr::test::CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-34s %10s %10s %7s %6s\n", "Lua / machine (CPU time)", "Lua ms", "machine ms", "ratio", "goal");
    // A row without a goal still prints its ratio but gets no verdict.
    const struct {
        const char* label;
        const char* lua;
        const char* machine;
        bool goal;
    } rows[] = {{"fib(30)", "BM_LuaFib", "BM_MachineFib", true},
                {"loop, Lua numeric for", "BM_LuaLoopFor", "BM_MachineLoop", true},
                {"loop, Lua while", "BM_LuaLoopWhile", "BM_MachineLoop", false}};
    for (const auto& row : rows) {
        auto lua = reporter.times.find(row.lua);
        auto machine = reporter.times.find(row.machine);
        // A benchmark that has no recorded time drops its whole row: run with a filter of Fib, the
        // table has just the fib(30) line.
        if (lua == reporter.times.end() || machine == reporter.times.end()) continue;
        // Above 1 the machine is the faster one: 120 ms for Lua over 100 ms for the machine gives
        // 1.20, and 90 over 100 gives 0.90.
        const double ratio = lua->second / machine->second;
        // The verdict uses the unrounded ratio, so 0.997 prints as 1.00 and still counts as
        // MISSED. A missed goal does not change the exit code.
        std::printf("%-34s %10.1f %10.1f %7.2f %6s %s\n", row.label, lua->second, machine->second, ratio,
                    row.goal ? ">=1.00" : "", row.goal ? (ratio >= 1.0 ? "met" : "MISSED") : "");
    }
    benchmark::Shutdown();
    return 0;
}
