// loop_ghost_writer <output.txt>: writes the text of the demo ghost of the track "Loop"
// (data/Scripts/src/LoopGhost.txt, which `zrdata ghost` turns into Scripts\Loop\SP_<n>.zrGhost).
//
// It starts the loop's ghost ride as the online rooms do (tests/mission/race/loop_ghost_race.h),
// with a ghost that holds no input yet. Once the countdown is over a race driver takes the ghost's
// car at the input step (where the ghost driver's inputs act, before the step's update) and drives
// both laps without nitro; every change of its input is written down with the step it acted in.
// The text holds one drive line per change, starting half a step before that step on the ghost's
// clock, so the replayed input acts in the same step as the recorded one and the replay is the
// drive itself. The writer then reads its text back as zrdata does, replays it in a fresh ride and
// keeps it only when the ghost crosses the line at the same times.
//
// Run it on the assembled run data after a change to the car's handling or the loop:
//   ZR_TEST_DATA=build/rundata build/tests/mission/race/loop_ghost_writer data/Scripts/src/LoopGhost.txt
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "actors/drivers/ghost_driver.h"
#include "tests/mission/race/loop_ghost_race.h"
#include "tests/mission/race/player_hands.h"
#include "tools/zrdata/ghost_source.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// One change of the recorded input: the clocks of the step before and of the step it acted in.
struct Change {
    float before = 0.0f;
    float at = 0.0f;
    zrCarInput input;
};

// What the hands wrote down: each change, and the ghost's clock at the last step.
struct Drive {
    std::vector<Change> changes;
    float clock = 0.0f;
};

// A race driver at the input step that writes down each change of the input it leaves on the car,
// on the clock the ghost driver would have (the finish takes it away: what it wrote stays).
class RecordingHands : public PlayerHands {
    ZR_ENTITY_CLASS(RecordingHands, PlayerHands)
public:
    RecordingHands(WorldGame* g, Drive* drive) : PlayerHands(g), drive_(drive), before_(drive->clock - kGameStepSeconds) {
        using ZrThisClass = RecordingHands;
        ZR_HANDLE_MESSAGE(msg::zrUserInput, OnRecordedInput);
    }
    void OnUpdate(void* payload, int32_t size) override {
        if (payload && size >= static_cast<int32_t>(sizeof(float))) {
            before_ = drive_->clock;
            drive_->clock += *static_cast<const float*>(payload);
        }
    }
    void OnRecordedInput(void* payload, int32_t size) {
        zrRaceDriver::OnUpdate(payload, size);
        zrCar* car = GetCar();
        // Nothing sent yet: the car stands as it started.
        if (!car || car->lastSentInput == -1) return;
        // What the race driver last sent, without what a ghost's text cannot hold (nitro, respawn,
        // lights, horn).
        zrCarInput in;
        in.SetFromInt(car->lastSentInput);
        in.SetBoost(false);
        in.SetRespawn(false);
        in.SetLightsToggle(false);
        in.SetHorn(false);
        in.SetInputType(1);
        // Sent at every step: the race driver also sets the brake itself at times, which no input
        // of the ghost would do.
        zrCarInput copy = in;
        car->HandleMessage(msg::zrCarInput.Hash(), &copy, sizeof(copy), 0);
        std::vector<Change>& changes = drive_->changes;
        if (changes.empty() || !(changes.back().input == in)) changes.push_back(Change{before_, drive_->clock, in});
    }

private:
    Drive* drive_;
    float before_;
};

// A value of the text that the input's setters turn back into the same bits: the quantum's
// multiple, nudged up against the setters' truncation.
std::string Value(int32_t steps, float quantum, float limit) {
    double v = steps * static_cast<double>(quantum);
    v += v < 0.0 ? -1e-5 : v > 0.0 ? 1e-5 : 0.0;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", v);
    return text;
}

std::string Inputs(const zrCarInput& in) {
    std::string out;
    const int32_t throttle = in.bytes[0] & 0x3F, brake = in.bytes[1] & 0x0F, handbrake = (in.bytes[1] >> 4) & 0x07;
    const int32_t steer = static_cast<int8_t>(in.bytes[2]);
    if (throttle) out += " throttle " + Value(throttle, 1.0f / 15.0f, 1.0f);
    if (brake) out += " brake " + Value(brake, 1.0f / 15.0f, 1.0f);
    if (handbrake) out += " handbrake " + Value(handbrake, 1.0f / 7.0f, 1.0f);
    if (steer) out += " steer " + Value(steer, 1.0f / 127.0f, 1.0f);
    out += " gear " + std::to_string(in.GetGear());
    return out;
}

// The drive lines: each change from half a step before its step, each line's length what is left
// to the next start after the text's own sums (a float read, added up in double), so that the
// rounding does not pile up.
std::string DriveLines(const std::vector<Change>& changes, float end, std::string* error) {
    std::string out;
    double start = 0.0;
    auto line = [&](double target, const std::string& inputs) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", target - start);
        out += std::string("drive ") + text + inputs + "\n";
        start += static_cast<double>(std::strtof(text, nullptr));
    };
    auto mid = [](const Change& c) { return (static_cast<double>(c.before) + c.at) / 2.0; };
    // Until the first change, nothing: in neutral, as the car stands at the start.
    line(mid(changes[0]), " gear 0");
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        if (!(start > c.before && start <= c.at)) {
            *error = "change " + std::to_string(i) + " would act outside its step";
            return std::string();
        }
        line(i + 1 < changes.size() ? mid(changes[i + 1]) : static_cast<double>(end), Inputs(c.input));
    }
    return out;
}

std::string State(const zrCar* car) {
    char text[256];
    const Vector3 p = car->GetPosition();
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f thr %.3f br %.3f st %.3f hb %.3f gear %d", p.x, p.y, p.z,
                  car->throttle, car->brake, car->steering, car->handbrake, car->gear);
    return text;
}

int Write(const std::string& output) {
    TempDir dir;
    CopyRunData(dir.Path());
    char cwd[4096];
    const std::string oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(dir.Path().c_str()) != 0) return 1;

    GhostRecording ghost;
    ghost.driverName = u"Loop Ghost";
    ghost.carName = u"Swift";
    ghost.participantId = 1;
    Drive drive;
    std::vector<std::string> track;
    std::vector<float> crossings;
    float bestLap = 0.0f;
    {
        RaceProgram program(dir.Path());
        if (!StartLoopGhostRide(program, ghost) || !PastLoopCountdown(program)) {
            std::fprintf(stderr, "the ride did not start\n");
            return 1;
        }
        zrCar* car = LoopGhostCar(program);
        auto* own = car ? dynamic_cast<zrGhostDriver*>(car->GetDriver()) : nullptr;
        if (!own) {
            std::fprintf(stderr, "no ghost car\n");
            return 1;
        }
        drive.clock = own->clock;
        own->Destroy();
        const float ground = car->groundThreshold;
        auto* hands = new RecordingHands(program.Game(), &drive);
        hands->player->vehicleIds.push_back(static_cast<int32_t>(car->GetId()));
        hands->player->currentVehicle = static_cast<int32_t>(car->GetId());
        hands->Setup(dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race), 0);
        car->groundThreshold = ground;
        hands->Enable();
        if (!RunLoopRideUntilFinished(program, car, [&] { track.push_back(State(car)); })) {
            std::fprintf(stderr, "the race driver did not finish the loop\n");
            return 1;
        }
        const StandingsEntry* e = LoopEntryOf(program, car);
        crossings = e->crossings;
        std::printf("recorded: %zu changes, clock %.3f, crossings %zu\n", drive.changes.size(), drive.clock,
                    crossings.size());
        zrFinish* finish = program.First<zrFinish>();
        bestLap = finish->Standings().BestLap(static_cast<int32_t>(e - finish->Standings().Entries().data()));
    }
    const std::vector<Change>& changes = drive.changes;
    if (changes.empty()) {
        std::fprintf(stderr, "the race driver never drove\n");
        return 1;
    }
    // The drive ends a second after the line (the finish takes the car from its driver there).
    std::string error;
    const std::string lines = DriveLines(changes, drive.clock + 1.0f, &error);
    if (lines.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::ostringstream text;
    text << "# The demo ghost of the track \"Loop\" (Scripts\\Loop\\SP_<n>.zrGhost), the rival of its ghost rides:\n"
            "# a driver who goes round both laps without nitro, so a player who uses it beats the ghost and\n"
            "# their free ride's ghost takes its place. Written by tests/mission/race/ghost_writer (a race\n"
            "# driver's drive, each change of its input from half a step before the step it acted in); the\n"
            "# test LoopGhostTest replays it.\n"
            "driver Loop Ghost\n"
            "car Swift\n"
            "slot 1\n";
    char best[32];
    std::snprintf(best, sizeof best, "%.3f", bestLap);
    text << "bestLap " << best << "\nrate 1\n" << lines;

    // Read back as zrdata reads it, and replayed.
    GhostRecording written;
    std::vector<std::string> problems;
    if (!tools::ReadGhostSource(text.str(), "LoopGhost.txt", &written, &problems)) {
        for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
        return 1;
    }
    // The input in force at each step of a change, and at the step before, is the recorded one.
    auto inForce = [&](float clock) {
        zrCarInput in;
        for (const GhostSample& sample : written.samples)
            if (sample.time <= clock) in = sample.input;
        return in;
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!(inForce(changes[i].at) == changes[i].input) || (i > 0 && !(inForce(changes[i].before) == changes[i - 1].input))) {
            std::fprintf(stderr, "change %zu at %f (%08x) reads back as %08x\n", i, changes[i].at,
                         static_cast<uint32_t>(changes[i].input.AsInt()), static_cast<uint32_t>(inForce(changes[i].at).AsInt()));
            return 1;
        }
    }
    {
        RaceProgram program(dir.Path());
        if (!StartLoopGhostRide(program, written) || !PastLoopCountdown(program)) return 1;
        zrCar* car = LoopGhostCar(program);
        size_t frame = 0;
        bool told = false;
        auto compare = [&] {
            const std::string now = State(car);
            if (!told && frame < track.size() && now != track[frame]) {
                std::fprintf(stderr, "frame %zu: %s\n  recorded %s\n", frame, now.c_str(), track[frame].c_str());
                if (frame > 0) std::fprintf(stderr, "  before %s\n", track[frame - 1].c_str());
                told = true;
            }
            ++frame;
        };
        if (!car || !RunLoopRideUntilFinished(program, car, compare)) {
            const StandingsEntry* e = LoopEntryOf(program, car);
            std::fprintf(stderr, "the written ghost does not finish: car %d, laps %d, at %f %f\n", car != nullptr,
                         e ? e->laps : -1, car ? car->GetPosition().x : 0.0f, car ? car->GetPosition().z : 0.0f);
            return 1;
        }
        const StandingsEntry* e = LoopEntryOf(program, car);
        if (e->crossings != crossings) {
            std::fprintf(stderr, "the written ghost crosses the line at %f, %f, not %f, %f\n",
                         e->crossings.empty() ? 0.0 : e->crossings.front(), e->crossings.back(), crossings.front(),
                         crossings.back());
            return 1;
        }
    }
    if (chdir(oldDir.c_str()) != 0) return 1;
    std::ofstream(output) << text.str();
    std::printf("%s: %zu changes, laps at %.3f and %.3f s, best lap %.3f s\n", output.c_str(), changes.size(),
                crossings.front(), crossings.back(), bestLap);
    return 0;
}

}  // namespace
}  // namespace zr::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loop_ghost_writer <output.txt>\n");
        return 2;
    }
    return zr::test::Write(argv[1]);
}
