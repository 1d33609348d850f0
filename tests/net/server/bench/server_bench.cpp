// The dedicated server under load: the server in this process with one worker thread pinned to the
// first CPU, N games (default 100) of eight zrloadtest players each on the other CPUs. Measured
// over a window once every game runs: the worker's CPU time per car-step, the 8-car races one core
// can hold at 75 steps a second, the share of steps begun more than one step late, and the resident
// memory per game; printed beside car_bench's 8-car figure from the same run and the ratio of the
// two costs (what a hosted game adds to its cars). Goals: 100 races per core, under 1% late steps.
//
// A step that comes late runs every simulation step its time holds: the CPU figure is per simulation
// step of a car, and the steps a game simulated a second are printed beside the goal of 75.
//
//   ZR_TEST_DATA=build/rundata build/tests/net/server/bench/server_bench [games] [seconds]
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "game/game_startup.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"
#include "net/server/server_mlp.h"
#include "net/server/service_link.h"
#include "tests/support/test_support.h"

extern "C" char** environ;

namespace {

using WallClock = std::chrono::steady_clock;

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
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
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// car_bench's microseconds per car and step for 8 cars (0 when it could not be run).
double CarBenchFigure() {
    char path[] = "/tmp/server_bench_carXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0.0;
    const pid_t pid = Spawn({CAR_BENCH_PATH, "--benchmark_filter=CarsAtFullThrottle/8$", "--benchmark_format=json"}, fd);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    close(fd);
    std::ifstream in(path);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    const size_t at = json.find("\"us_per_car_step\":");
    return at == std::string::npos ? 0.0 : std::atof(json.c_str() + at + 18);
}

class OrderingLink : public zr::ServerServiceLink {
public:
    void Register(zr::Entity& s, const zr::WString&) override { server = &s; }
    void Update(float) override {}
    void PostResults(const zr::ServiceGameResults&) override {}
    void Order(int32_t games) {
        for (int32_t g = 1; g <= games; ++g) {
            zr::zrQLSCreateGame create;
            create.gameId = g;
            create.missionScript = u"Scripts\\Demo\\MP_0.zrScript";
            for (int32_t i = 0; i < 8; ++i) {
                zr::ServicePlayerEntry e;
                e.name = u"Load";
                e.slot = i;
                create.players.push_back(e);
            }
            server->HandleMessage(zr::msg::zrQLSCreateGame, &create, static_cast<int32_t>(sizeof create), 0);
            zr::zrQLSStartGame start;
            start.gameId = g;
            start.players = create.players;
            server->HandleMessage(zr::msg::zrQLSStartGame, &start, static_cast<int32_t>(sizeof start), 0);
        }
    }
    zr::Entity* server = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace zr;
    const int32_t games = argc > 1 ? std::atoi(argv[1]) : 100;
    const double window = argc > 2 ? std::atof(argv[2]) : 20.0;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 2 || games < 1) {
        std::fprintf(stderr, "server_bench: needs two CPUs and at least one game\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const double carFigure = CarBenchFigure();

    test::TempDir dir;
    test::CopyRunData(dir.Path());
    Files().UnmountAll();
    MountDataFolder(dir.Path());
    zrGameContext::SetReplayFolder(dir.Path());
    GlobalLog().SetVerbosity(0);
    ManualClock clock;
    zrEngine engine(clock);
    ApplicationSettings settings;
    engine.SetSettings(&settings);
    engine.Startup(0);
    ScriptedInputDevice input;
    AttachDevices(engine, nullptr, nullptr, &input);
    auto session = SetUpGameSession(engine);
    SetUpMissions();
    ProvideDriverNodes();
    SetUpRaceNodes();
    ConfigStore().Set(u"ListenPort", u"0");
    ConfigStore().Set(u"ThreadCount", u"1");
    ConfigStore().Set(u"MaxPendingConnections", u"100000");
    ConfigStore().Set(u"MaxPendingPerAddress", u"100000");
    ConfigStore().Set(u"ReplayAutoFlush", u"0");
    auto link = std::make_shared<OrderingLink>();
    SetServerServiceLink(link);
    // The worker is made on CPU 0 and keeps it; everything made later runs on the others.
    PinTo(0, 0);
    auto server = std::make_unique<zrServerMLP>(nullptr);
    PinTo(1, static_cast<int>(cpus) - 1);
    const int64_t rssBefore = ResidentBytes();
    link->Order(games);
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
    const uint64_t steps0 = server->GetScheduler().StepCount();
    const uint64_t simulated0 = server->GetRunningGames().SimulationSteps();
    const uint64_t late0 = server->GetScheduler().LateStepCount();
    const WallClock::time_point windowEnd = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(
                                                           std::chrono::duration<double>(window));
    while (WallClock::now() < windowEnd) {
        const WallClock::time_point now = WallClock::now();
        frame(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    const double cpu = server->GetScheduler().WorkerCpuSeconds() - cpu0;
    const uint64_t steps = server->GetScheduler().StepCount() - steps0;
    const uint64_t simulated = server->GetRunningGames().SimulationSteps() - simulated0;
    const uint64_t late = server->GetScheduler().LateStepCount() - late0;
    kill(load, SIGTERM);
    waitpid(load, nullptr, 0);
    server.reset();
    SetServerServiceLink(nullptr);
    session.reset();
    engine.Shutdown();

    const double carSteps = static_cast<double>(simulated) * 8.0;
    const double usPerCarStep = carSteps > 0 ? cpu / carSteps * 1e6 : 0.0;
    const double racesPerCore = usPerCarStep > 0 ? 1e6 / (usPerCarStep * 8.0 * 75.0) : 0.0;
    const double lateShare = steps > 0 ? 100.0 * static_cast<double>(late) / static_cast<double>(steps) : 0.0;
    std::printf("server_bench: %zu of %d games running, %.0f s window\n", running, games, window);
    std::printf("  simulation steps              %8.1f a second a game (goal 75)\n",
                running > 0 ? static_cast<double>(simulated) / window / static_cast<double>(running) : 0.0);
    std::printf("  worker CPU per car-step      %8.2f us   (car_bench 8 cars: %.2f us; ratio %.2f)\n", usPerCarStep,
                carFigure, carFigure > 0 ? usPerCarStep / carFigure : 0.0);
    std::printf("  8-car races per core          %8.1f      (goal 100)\n", racesPerCore);
    std::printf("  steps over one step late      %8.2f %%    (%llu of %llu; goal under 1 %%)\n", lateShare,
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(steps));
    std::printf("  resident memory per game      %8.1f KiB\n",
                running > 0 ? static_cast<double>(rssRunning - rssBefore) / 1024.0 / static_cast<double>(running) : 0.0);
    return 0;
}
