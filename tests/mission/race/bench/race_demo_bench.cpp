// How much faster than real time the demo race runs without devices: the program of the race
// tests (an engine without video or sound, the game session, CREATESPGAME RaceDemo) on a copy of
// the run data, frames of 1/50 s, a race driver in the player's hands once the countdown is over,
// until every car has finished. Prints the race seconds, the wall and processor seconds of that part
// and the race seconds per wall second and per processor second (all threads), for each race and the
// medians; on a busy machine the processor figure is the steadier one.
//
//   race_demo_bench [races] [--digest]     (default 5; ZR_TEST_DATA names the run data)
//
// --digest also prints, for each race, a digest of every car's id, position and rotation (their
// bits) after each frame and of the standings' crossing times: two builds that print the same
// digest ran the same race bit for bit. (The digest's own work is then part of the times.)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

struct Result {
    double raceSeconds = 0.0;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    int32_t finished = 0;
    uint64_t digest = 14695981039346656037ull;
};

void Mix(uint64_t* digest, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        *digest = (*digest ^ bytes[i]) * 1099511628211ull;
}

// Every car's id, position and rotation, in the order of their ids.
void MixCars(uint64_t* digest, RaceProgram& program) {
    for (zrCar* car : program.All<zrCar>()) {
        const uint32_t id = car->GetId();
        const Vector3 p = car->GetPosition();
        const Quaternion q = car->GetRotation();
        const float values[7] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
        Mix(digest, &id, sizeof(id));
        Mix(digest, values, sizeof(values));
    }
}

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool RunOnce(Result* out, bool digest) {
    TempDir dir;
    CopyRunData(dir.Path());
    RaceProgram program(dir.Path());
    program.Run("CREATESPGAME RaceDemo");
    if (!program.Game()) {
        std::fprintf(stderr, "race_demo_bench: RaceDemo did not start\n");
        return false;
    }
    std::vector<zrFinish*> finishes = program.All<zrFinish>();
    std::vector<zrRushStart*> starts = program.All<zrRushStart>();
    if (finishes.empty() || starts.empty()) {
        std::fprintf(stderr, "race_demo_bench: RaceDemo has no start or finish\n");
        return false;
    }
    zrFinish* finish = finishes.front();
    zrRushStart* start = starts.front();
    const int32_t cars = static_cast<int32_t>(finish->Standings().Entries().size());

    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const double cpuBegan = ProcessSeconds();
    int32_t frames = 0;
    for (; start->Countdown() > 0.0f && frames < 1000; ++frames) {
        program.Frame();
        if (digest) MixCars(&out->digest, program);
    }
    const int32_t humanCar = program.Root()->localPlayerCarId;
    if (zrCar* car = program.Car(humanCar))
        PlayerHands::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race));
    for (const int32_t last = frames + 400 * 50; frames < last && finish->Standings().finishedCount < cars; ++frames) {
        program.Frame();
        if (digest) MixCars(&out->digest, program);
    }
    const Clock::time_point ended = Clock::now();
    out->wallSeconds = std::chrono::duration<double>(ended - began).count();
    out->cpuSeconds = ProcessSeconds() - cpuBegan;
    out->raceSeconds = frames * program.frameSeconds;
    out->finished = finish->Standings().finishedCount;
    for (const StandingsEntry& entry : finish->Standings().Entries()) {
        Mix(&out->digest, &entry.vehicleId, sizeof(entry.vehicleId));
        Mix(&out->digest, entry.crossings.data(), entry.crossings.size() * sizeof(float));
    }
    return out->finished == cars;
}

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    int races = 5;
    bool digest = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--digest") == 0)
            digest = true;
        else
            races = std::max(1, std::atoi(argv[i]));
    }
    if (!std::getenv("ZR_TEST_DATA")) {
        std::fprintf(stderr, "race_demo_bench: set ZR_TEST_DATA to the run data (build/rundata)\n");
        return 2;
    }
    std::vector<double> wall, cpu;
    for (int i = 0; i < races; ++i) {
        zr::test::Result r;
        const bool whole = zr::test::RunOnce(&r, digest);
        if (r.wallSeconds <= 0.0 || r.cpuSeconds <= 0.0) return 1;
        wall.push_back(r.raceSeconds / r.wallSeconds);
        cpu.push_back(r.raceSeconds / r.cpuSeconds);
        std::printf("race %d: %.1f race s in %.3f wall s, %.3f processor s: %.0f per wall s, %.0f per processor s%s\n",
                    i + 1, r.raceSeconds, r.wallSeconds, r.cpuSeconds, wall.back(), cpu.back(),
                    whole ? "" : " (not every car finished)");
        if (digest) std::printf("race %d: digest %016llx\n", i + 1, static_cast<unsigned long long>(r.digest));
        if (!whole) return 1;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double medianWall = wall[wall.size() / 2], medianCpu = cpu[cpu.size() / 2];
    std::printf("median: %.0f race seconds per wall second, %.0f per processor second (goal 500: %s)\n",
                medianWall, medianCpu, medianWall >= 500.0 ? "met" : "MISSED");
    return 0;
}
