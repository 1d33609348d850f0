// The dedicated server under load: the server in this process with one worker thread pinned to the
// first CPU, N games (default 100) of eight zrloadtest players each on the other CPUs. Measured
// over a window once every game runs: the worker's CPU time per car-step, the 8-car races one core
// can hold at 75 steps a second, the share of steps begun more than one step late, and the resident
// memory per game; printed beside car_bench's 8-car figure (run on the worker's processor before and
// after the server, from the same run) and the ratio of the two costs (what a hosted game adds to
// its cars). Goals: 150 races per core, under 1 % late steps, a hosted game within 2.5 times its
// bare cars. The spread of the steps' lateness (p50 to the maximum) is printed with the worker's
// own figures: how late it woke after the times it slept until, and the share of the window it was
// busy and it waited for a processor while it could run (what the machine's other work takes).
//
// A step that comes late runs every simulation step its time holds: the CPU figure is per simulation
// step of a car, and the steps a game simulated a second are printed beside the goal of 75.
//
// The spread of the steps' durations shows whether games wait behind another's long step; with
// --timeline, the late steps, the steps and the worker's busy milliseconds of each tenth of a second
// of the window show whether they wait behind periods of more work than the worker can do.
//
//   ZR_TEST_DATA=build/rundata build/tests/net/server/bench/server_bench [games] [seconds] [--timeline]
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "net/server/server_mlp.h"
#include "tests/net/server/bench/bench_server.h"
#include "tests/net/server/bench/benchmark_json.h"

extern "C" char** environ;

namespace {

using WallClock = std::chrono::steady_clock;

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The seconds a thread of this process has waited for a processor while it could run (the
// system's scheduling statistics; 0 where the system keeps none).
double WaitedForCpuSeconds(int32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long onCpu = 0, waited = 0;
    in >> onCpu >> waited;
    return static_cast<double>(waited) * 1e-9;
}

double WorkersWaitedForCpuSeconds(const zr::ServerGameScheduler& scheduler) {
    double seconds = 0.0;
    for (int32_t tid : scheduler.WorkerThreadIds())
        seconds += WaitedForCpuSeconds(tid);
    return seconds;
}

void PinTo(int firstCpu, int lastCpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = firstCpu; c <= lastCpu; ++c)
        CPU_SET(c, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

pid_t Spawn(std::vector<std::string> args, int outFd = -1) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// car_bench's microseconds per car and step for 8 cars, run on the worker's processor so that it
// meets the same neighbours (0 when it could not be run or its figure not read).
double CarBenchFigure() {
    char path[] = "/tmp/server_bench_carXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0.0;
    close(fd);
    const int devNull = open("/dev/null", O_WRONLY);
    cpu_set_t was;
    pthread_getaffinity_np(pthread_self(), sizeof was, &was);
    PinTo(0, 0);
    const pid_t pid = Spawn({CAR_BENCH_PATH, "--benchmark_filter=^CarsAtFullThrottle/8$",
                             std::string("--benchmark_out=") + path, "--benchmark_out_format=json"},
                            devNull);
    pthread_setaffinity_np(pthread_self(), sizeof was, &was);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (devNull >= 0) close(devNull);
    std::ifstream in(path);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    double us = 0.0;
    if (!zr::test::FindBenchmarkCounter(json, "CarsAtFullThrottle/8", "us_per_car_step", &us)) {
        std::fprintf(stderr, "server_bench: car_bench's figure was not found in its output\n");
        return 0.0;
    }
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zr;
    const int32_t games = argc > 1 ? std::atoi(argv[1]) : 100;
    const double window = argc > 2 ? std::atof(argv[2]) : 20.0;
    const bool timelineWanted = argc > 3 && std::string(argv[3]) == "--timeline";
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 2 || games < 1) {
        std::fprintf(stderr, "server_bench: needs two CPUs and at least one game\n");
        return 2;
    }
    // Without the demo data no game loads: nothing could be measured.
    const char* data = std::getenv("ZR_TEST_DATA");
    if (!data || !std::filesystem::is_directory(data)) {
        std::fprintf(stderr,
                     "server_bench: no demo data (ZR_TEST_DATA names the assembled run data, such as build/rundata); "
                     "nothing measured\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    // The peer before and after the server's run, on the worker's processor.
    const double carBefore = CarBenchFigure();

    auto process = std::make_unique<test::BenchServerProcess>(1);
    // The worker is made on CPU 0 and keeps it; everything made later runs on the others.
    PinTo(0, 0);
    const bool online = process->StartServer();
    PinTo(1, static_cast<int>(cpus) - 1);
    if (!online) {
        std::fprintf(stderr, "server_bench: the server did not start\n");
        return 1;
    }
    zrServerMLP* server = process->server.get();
    const int64_t rssBefore = ResidentBytes();
    process->link->Order(1, games);
    const pid_t load = Spawn({ZRLOADTEST_PATH, "--port", std::to_string(server->GetPort()), "--games",
                              std::to_string(games), "--first-game", "1", "--rate", "400", "--seconds",
                              std::to_string(static_cast<int>(window + 240.0))});
    if (load < 0) {
        std::fprintf(stderr, "server_bench: zrloadtest did not start\n");
        return 1;
    }
    // Until every game runs (at most four minutes), then the window.
    const WallClock::time_point loadDeadline = WallClock::now() + std::chrono::minutes(4);
    auto frame = [&](float dt) { server->Update(dt); };
    WallClock::time_point last = WallClock::now();
    while (WallClock::now() < loadDeadline &&
           (server->PendingGameCount() > 0 || server->GetRunningGames().Count() < static_cast<size_t>(games))) {
        const WallClock::time_point now = WallClock::now();
        frame(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    const size_t running = server->GetRunningGames().Count();
    const int64_t rssRunning = ResidentBytes();
    const double cpu0 = server->GetScheduler().WorkerCpuSeconds();
    const double waited0 = WorkersWaitedForCpuSeconds(server->GetScheduler());
    const uint64_t steps0 = server->GetScheduler().StepCount();
    const uint64_t simulated0 = server->GetRunningGames().SimulationSteps();
    const uint64_t late0 = server->GetScheduler().LateStepCount();
    const std::vector<uint64_t> lateness0 = server->GetScheduler().StepLateness().Counts();
    const std::vector<uint64_t> wakes0 = server->GetScheduler().WakeLateness().Counts();
    const std::vector<uint64_t> durations0 = server->GetScheduler().StepDuration().Counts();
    const WallClock::time_point windowEnd = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(
                                                           std::chrono::duration<double>(window));
    WallClock::time_point nextTick = WallClock::now();
    uint64_t lastLate = late0, lastSteps = steps0;
    double lastCpu = cpu0;
    std::string timeline;
    while (WallClock::now() < windowEnd) {
        const WallClock::time_point now = WallClock::now();
        if (timelineWanted && now >= nextTick) {
            nextTick += std::chrono::milliseconds(100);
            const uint64_t l = server->GetScheduler().LateStepCount(), st = server->GetScheduler().StepCount();
            const double c = server->GetScheduler().WorkerCpuSeconds();
            char buf[64];
            std::snprintf(buf, sizeof buf, "%llu/%llu/%.0f ", (unsigned long long)(l - lastLate), (unsigned long long)(st - lastSteps), (c - lastCpu) * 1000);
            timeline += buf;
            lastLate = l; lastSteps = st; lastCpu = c;
        }
        frame(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    const double cpu = server->GetScheduler().WorkerCpuSeconds() - cpu0;
    const double waited = WorkersWaitedForCpuSeconds(server->GetScheduler()) - waited0;
    const uint64_t steps = server->GetScheduler().StepCount() - steps0;
    const uint64_t simulated = server->GetRunningGames().SimulationSteps() - simulated0;
    const uint64_t late = server->GetScheduler().LateStepCount() - late0;
    const std::vector<uint64_t> lateness =
        LatenessHistogram::Difference(server->GetScheduler().StepLateness().Counts(), lateness0);
    const std::vector<uint64_t> wakes =
        LatenessHistogram::Difference(server->GetScheduler().WakeLateness().Counts(), wakes0);
    const std::vector<uint64_t> durations =
        LatenessHistogram::Difference(server->GetScheduler().StepDuration().Counts(), durations0);
    if (!timeline.empty())
        std::printf("each 100 ms of the window, steps over one step late / steps / worker busy ms:\n%s\n",
                    timeline.c_str());
    kill(load, SIGTERM);
    waitpid(load, nullptr, 0);
    process.reset();
    const double carAfter = CarBenchFigure();
    const double carFigure =
        carBefore > 0.0 && carAfter > 0.0 ? (carBefore + carAfter) / 2.0 : std::max(carBefore, carAfter);

    const double carSteps = static_cast<double>(simulated) * 8.0;
    const double usPerCarStep = carSteps > 0 ? cpu / carSteps * 1e6 : 0.0;
    const double racesPerCore = usPerCarStep > 0 ? 1e6 / (usPerCarStep * 8.0 * 75.0) : 0.0;
    const double lateShare = steps > 0 ? 100.0 * static_cast<double>(late) / static_cast<double>(steps) : 0.0;
    std::printf("server_bench: %zu of %d games running, %.0f s window\n", running, games, window);
    std::printf("  simulation steps              %8.1f a second a game (goal 75)\n",
                running > 0 ? static_cast<double>(simulated) / window / static_cast<double>(running) : 0.0);
    const double ratio = carFigure > 0 ? usPerCarStep / carFigure : 0.0;
    // A goal is judged only on steps that ran.
    const bool measured = running > 0 && steps > 0 && simulated > 0;
    auto verdict = [measured](bool met) { return !measured ? "no data" : met ? "met" : "MISSED"; };
    std::printf("  worker CPU per car-step       %8.2f us\n", usPerCarStep);
    std::printf("  car_bench 8 cars per car-step %8.2f us   (before %.2f, after %.2f; on the worker's processor)\n",
                carFigure, carBefore, carAfter);
    std::printf("  hosted game / bare cars       %8.2f      (goal 2.5 or less: %s)\n", ratio,
                carFigure > 0 ? verdict(ratio <= 2.5) : "no figure");
    std::printf("  8-car races per core          %8.1f      (goal 150: %s)\n", racesPerCore, verdict(racesPerCore >= 150.0));
    std::printf("  steps over one step late      %8.2f %%    (%llu of %llu; goal under 1 %%: %s)\n", lateShare,
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(steps), verdict(lateShare < 1.0));
    std::printf("  step lateness                 p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n",
                LatenessHistogram::Percentile(lateness, 0.5) * 1e3, LatenessHistogram::Percentile(lateness, 0.9) * 1e3,
                LatenessHistogram::Percentile(lateness, 0.99) * 1e3, LatenessHistogram::Percentile(lateness, 0.999) * 1e3,
                LatenessHistogram::Percentile(lateness, 1.0) * 1e3);
    std::printf("  step duration                 p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n",
                LatenessHistogram::Percentile(durations, 0.5) * 1e3, LatenessHistogram::Percentile(durations, 0.99) * 1e3,
                LatenessHistogram::Percentile(durations, 0.999) * 1e3, LatenessHistogram::Percentile(durations, 1.0) * 1e3);
    std::printf("  worker wake-ups late by       p50 %.2f ms, p99 %.2f ms (%llu wake-ups)\n",
                LatenessHistogram::Percentile(wakes, 0.5) * 1e3, LatenessHistogram::Percentile(wakes, 0.99) * 1e3,
                static_cast<unsigned long long>(LatenessHistogram::Total(wakes)));
    std::printf("  worker busy / waiting for CPU %8.1f %% / %.1f %% of the window\n", 100.0 * cpu / window,
                100.0 * waited / window);
    std::printf("  resident memory per game      %8.1f KiB\n",
                running > 0 ? static_cast<double>(rssRunning - rssBefore) / 1024.0 / static_cast<double>(running) : 0.0);
    if (!measured) {
        std::fprintf(stderr, "server_bench: no game ran a step in the window; nothing measured\n");
        return 1;
    }
    return 0;
}
