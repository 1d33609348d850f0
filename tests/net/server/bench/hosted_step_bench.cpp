// One hosted game of eight players stepped on a clock of its own, beside the bare cars in the same
// process: what a hosted game costs above its cars, in figures that a busy machine disturbs little.
//
// The server runs in this process without workers; eight players in this thread join its game
// (Scripts\Demo\MP_0.zrScript) over loopback TCP as zrloadtest's do, learn their cars, and send one
// car input (full throttle, steering that sways) for each simulation step and a ping a second. The
// bench takes the game from the scheduler and steps it itself: each call of the game's step is
// due when the game says, so that every call runs one simulation step as on an idle server. The
// worker time of a step (this thread's CPU time around the game's step: the simulation, the
// socket's reads and sends with the kernel's share) is measured in blocks of 75 steps, taken by
// turns with blocks of car_bench's scene (8 demo cars at full throttle on a plane, one fixed step:
// updates, collision pass, physics step); the medians of the blocks and their ratio are printed.
//
// For instruction counts that do not depend on the load, run it under callgrind and read the
// inclusive counts of HostedStep and BareCarsStep:
//   valgrind --tool=callgrind --toggle-collect='*HostedStep*' --toggle-collect='*BareCarsStep*'
//     build/tests/net/server/bench/hosted_step_bench 300
//
//   ZR_TEST_DATA=build/rundata build/tests/net/server/bench/hosted_step_bench [steps] [late_us] [games]
//
// With late_us, each call comes that many microseconds after the due time. With games, that many
// games are stepped by turns.
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "game/session/session_records.h"
#include "net/frame.h"
#include "net/server/server_mlp.h"
#include "net/sockets.h"
#include "tests/net/server/bench/bench_server.h"
#include "tests/vehicles/car/bench/car_bench_scene.h"
#include "vehicles/vehicle_messages.h"

namespace {

using namespace zr;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The server's message that a car was made (a name only: this bench links no mission code).
const TypeId& CreateCarMessage() {
    static const TypeId id("zrCreateCarMessage");
    return id;
}

// A player over loopback: frames out, what it needs of the frames in.
struct Player {
    int fd = -1;
    int32_t clientId = 0;
    int32_t lastCreatedCar = 0;
    int32_t car = 0;
    bool started = false;
    int32_t step = 0;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;

    void Queue(int32_t destination, const TypeId& message, const void* payload, int32_t size) {
        AppendFrame(out, destination, message.Hash(), payload, size);
    }
    void Flush() {
        size_t at = 0;
        while (at < out.size()) {
            const ssize_t n = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        out.clear();
    }
    void Read() {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            in.insert(in.end(), buffer, buffer + n);
        }
        size_t at = 0;
        while (in.size() - at >= static_cast<size_t>(kFrameHeaderSize)) {
            const FrameHeader h = FrameHeader::Decode(in.data() + at);
            if (h.length < kFrameHeaderSize || in.size() - at < static_cast<size_t>(h.length)) break;
            Handle(h, in.data() + at + kFrameHeaderSize);
            at += static_cast<size_t>(h.length);
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void Handle(const FrameHeader& h, const uint8_t* p) {
        const int32_t size = h.PayloadSize();
        if (h.messageId == msg::zrConfirmMessage.Hash() && size == zrConfirmMessage::kWireSize) {
            clientId = GetI32(p);
            const uint8_t loaded = 255;
            Queue(0, msg::zrProgressMessage, &loaded, 1);
        } else if (h.messageId == msg::zrProgressMessage.Hash() && size == 1 && p[0] == 255) {
            started = true;
        } else if (h.messageId == CreateCarMessage().Hash() && size == 8) {
            lastCreatedCar = GetI32(p + 4);
        } else if (h.messageId == msg::zrRushCreatePlayer2.Hash() && size == zrRushCreatePlayer2::kWireSize) {
            if (GetI32(p + 128) == clientId && car == 0 && lastCreatedCar != 0) car = lastCreatedCar;
        }
    }
    // The input of one simulation step, and a ping a second.
    void QueueStep() {
        if (car != 0) {
            zrCarInput input;
            input.SetThrottle(1.0f);
            input.SetSteering(0.3f * std::sin(0.05f * static_cast<float>(step)));
            uint8_t bytes[kCarInputWireSize];
            EncodeCarInput(input, bytes);
            Queue(car, msg::zrCarInput, bytes, static_cast<int32_t>(kCarInputWireSize));
        }
        if (step % 75 == 0) {
            const uint8_t ping = 0;
            Queue(0, msg::zrPingMessage, &ping, 1);
        }
        ++step;
    }
};

// This thread's time in the kernel.
double ThreadSystemSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Kept out of line so that an instruction count can single them out.
__attribute__((noinline)) void HostedStep(zrServerGame* game, ServerClock::time_point at) {
    game->StepAt(at);
}

__attribute__((noinline)) void BareCarsStep(test::CarBenchScene& scene) {
    // car_bench's step: updates, the collision pass, the physics step, the final updates.
    float dt = 1.0f / 75.0f;
    test::CarTestGame& game = scene.game;
    game.update.Send(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    game.physics.Collide();
    game.physics.Step(dt);
    game.finalUpdate.Send(msg::zrFinalUpdate.Hash(), &dt, sizeof(dt), 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t steps = argc > 1 ? std::max(75, std::atoi(argv[1])) : 3000;
    // Each call this late after the due time.
    const auto late = std::chrono::microseconds(argc > 2 ? std::max(0, std::atoi(argv[2])) : 0);
    // Games stepped by turns (their working sets then compete for the caches, as on a server).
    const int32_t games = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 200) : 1;
    // The bare cars first: their scene reads the demo cars from ZR_TEST_DATA itself.
    test::CarBenchScene cars(8);
    if (!cars.ready) {
        std::fprintf(stderr, "hosted_step_bench: the demo cars are missing (set ZR_TEST_DATA to the run data)\n");
        return 2;
    }

    test::BenchServerProcess process(0);
    if (!process.StartServer()) {
        std::fprintf(stderr, "hosted_step_bench: the server did not start\n");
        return 1;
    }
    zrServerMLP* server = process.server.get();

    // The orders, then the players.
    struct Hosted {
        zrServerGame* game = nullptr;
        std::vector<Player> players;
        uint64_t inputsDue = 1;
    };
    std::vector<Hosted> hosted(static_cast<size_t>(games));
    uint32_t loopback = 0;
    ParseDottedAddress(u"127.0.0.1", &loopback);
    process.link->Order(1, games);
    for (int32_t g = 0; g < games; ++g) {
        hosted[static_cast<size_t>(g)].players.resize(8);
        for (Player& p : hosted[static_cast<size_t>(g)].players) {
            p.fd = ConnectTcp(loopback, server->GetPort(), 5.0f);
            if (p.fd < 0) {
                std::fprintf(stderr, "hosted_step_bench: a player could not connect\n");
                return 1;
            }
            zrJoinGameMessage join;
            join.gameId = g + 1;
            join.userId = load::kLoadJoinToken;
            join.carSetup = CarSetup(false);
            const auto bytes = join.Encoded();
            AppendFrame(p.out, 0, msg::zrJoinGameMessage.Hash(), bytes.data(), zrJoinGameMessage::kWireSize);
            p.Flush();
        }
    }
    // Until the games are loaded and queued (at most two minutes of server frames).
    const auto loadDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (server->GetScheduler().QueuedCount() < static_cast<size_t>(games) &&
           std::chrono::steady_clock::now() < loadDeadline) {
        server->Update(0.02f);
        for (Hosted& h : hosted)
            for (Player& p : h.players) {
                p.Read();
                p.Flush();
            }
    }
    ServerClock::time_point wake;
    while (ScheduledGame* taken = server->GetScheduler().TakeDue(ServerClock::time_point::max(), &wake)) {
        auto* game = dynamic_cast<zrServerGame*>(taken);
        const int32_t id = game ? game->GetGameId() : 0;
        if (id >= 1 && id <= games) hosted[static_cast<size_t>(id - 1)].game = game;
    }
    for (const Hosted& h : hosted)
        if (!h.game) {
            std::fprintf(stderr, "hosted_step_bench: a game did not load\n");
            return 1;
        }

    // Each call comes when its game says (plus `late`); before it, the game's players send one input
    // for each simulation step the game's previous call ran.
    double hostedSystem = 0.0, hostedTotal = 0.0;
    auto stepOnce = [&](Hosted& h, double* time) {
        for (Player& p : h.players) {
            for (uint64_t i = 0; i < h.inputsDue; ++i)
                p.QueueStep();
            p.Flush();
        }
        const uint64_t before = server->GetRunningGames().SimulationSteps();
        if (time) {
            const double start = ThreadSeconds();
            const double systemStart = ThreadSystemSeconds();
            HostedStep(h.game, ServerGameScheduler::SliceEnd(h.game->due, h.game->due + late));
            *time += ThreadSeconds() - start;
            hostedSystem += ThreadSystemSeconds() - systemStart;
            hostedTotal += ThreadSeconds() - start;
        } else {
            h.game->StepAt(ServerGameScheduler::SliceEnd(h.game->due, h.game->due + late));
        }
        h.inputsDue = std::max<uint64_t>(1, server->GetRunningGames().SimulationSteps() - before);
        for (Player& p : h.players)
            p.Read();
    };
    // The countdown and the start: until every player drives its car and at least 6 s have passed,
    // at most 20 s of game time (calls of two steps).
    for (int32_t i = 0; i < 75 * 10; ++i) {
        bool all = true;
        for (const Hosted& h : hosted)
            for (const Player& p : h.players)
                all = all && p.started && p.car != 0;
        if (all && i >= 75 * 3) break;
        for (Hosted& h : hosted)
            stepOnce(h, nullptr);
    }
    int32_t driving = 0;
    for (const Hosted& h : hosted)
        for (const Player& p : h.players)
            driving += p.car != 0;

    // Blocks of 75 calls of each game, by turns with blocks of 75 steps of the bare cars.
    std::vector<double> hostedBlocks, bare;
    const uint64_t simulated0 = server->GetRunningGames().SimulationSteps();
    int32_t calls = 0;
    for (int32_t done = 0; done < steps; done += 75) {
        double hostedTime = 0.0;
        for (int32_t i = 0; i < 75; ++i)
            for (Hosted& h : hosted) {
                stepOnce(h, &hostedTime);
                ++calls;
            }
        hostedBlocks.push_back(hostedTime / (75.0 * games));
        const double before = ThreadSeconds();
        for (int32_t i = 0; i < 75; ++i)
            BareCarsStep(cars);
        bare.push_back((ThreadSeconds() - before) / 75.0);
    }
    const uint64_t simulated = server->GetRunningGames().SimulationSteps() - simulated0;

    for (Hosted& h : hosted) {
        h.game->Terminate();
        for (Player& p : h.players)
            CloseSocket(p.fd);
    }

    const double perCall = calls > 0 ? static_cast<double>(simulated) / calls : 0.0;
    const double hostedUs = Median(hostedBlocks) / std::max(perCall, 1e-9) / 8.0 * 1e6;
    const double bareUs = Median(bare) / 8.0 * 1e6;
    std::printf("hosted_step_bench: %d game(s), %d players driving, %d calls, %.2f simulation steps a call\n",
                games, driving, calls, perCall);
    std::printf("  hosted game per car-step   %8.2f us\n", hostedUs);
    std::printf("  of which in the kernel     %8.0f %%    (the players' sockets)\n",
                hostedTotal > 0.0 ? 100.0 * hostedSystem / hostedTotal : 0.0);
    std::printf("  bare cars per car-step     %8.2f us   (car_bench's scene, 8 cars)\n", bareUs);
    std::printf("  ratio                      %8.2f      (goal 2.5 or less: %s)\n", hostedUs / bareUs,
                hostedUs / bareUs <= 2.5 ? "met" : "MISSED");
    return 0;
}
