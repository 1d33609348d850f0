// A ghost ride on the track "Loop" in a program without devices, as the online rooms start one: the
// race Scripts\Loop\MP_<weather> with the player's car (a Hauler, left standing at grid place 0:
// nobody holds its keys) and the ghost at its own grid place, driven by its recording. The
// demo ghost's test replays the built ghost in it; the writer of the demo ghost records its drive
// in the same race, so that the recorded car starts from the same state as the replayed one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actors/drivers/ghost_recording.h"
#include "core/base/format.h"
#include "core/engine/session_commands.h"
#include "game/race/race_standings.h"
#include "game/session/session_records.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/mission/race/race_program.h"
#include "vehicles/car/car.h"

namespace zr::test {

// The game time a ghost ride may take before a test gives up on it.
constexpr float kLoopRideLimitSeconds = 400.0f;

// Starts the ghost ride against the recording; false when the race did not start.
inline bool StartLoopGhostRide(RaceProgram& program, const GhostRecording& ghost, int32_t weather = 0) {
    ParticipantRecord player;
    player.name = u"Player";
    player.carName = u"Hauler";
    player.carSetup = CarSetup(false);
    player.carSetup.condition = 1.0f;
    player.carSetup.nitroAmount = 1.0f;
    player.slot = 1 - ghost.participantId;
    ParticipantRecord rival;
    rival.name = ghost.driverName;
    rival.slot = ghost.participantId;
    rival.carName = ghost.carName;
    rival.carSetup = ghost.carSetup;
    rival.ghost = std::make_shared<GhostRecording>(ghost);
    // In grid order, as the ghost rides list them.
    std::vector<ParticipantRecord> list;
    list.push_back(std::move(player));
    list.insert(list.begin() + (rival.slot == 0 ? 0 : 1), std::move(rival));
    RaceGameSettings settings;
    settings.raceKind = kRaceKindValueGhost;
    settings.ghostFileName = FormatString("Scripts\\Loop\\SP_%d.zrGhost", weather);
    program.session->GetLauncher().StartRaceGame(FormatString("Scripts\\Loop\\MP_%d.zrScript", weather),
                                                  std::move(list), settings);
    return program.Game() && program.First<zrFinish>() && program.First<zrRushStart>();
}

// The ghost's car in the running ride (null: none).
inline zrCar* LoopGhostCar(RaceProgram& program) {
    if (!program.Root()) return nullptr;
    for (const ParticipantRecord& p : program.Root()->participants)
        if (p.ghost) return program.Car(p.vehicleId);
    return nullptr;
}

// The standings entry of a car (null: none).
inline const StandingsEntry* LoopEntryOf(RaceProgram& program, const zrCar* car) {
    zrFinish* finish = program.First<zrFinish>();
    if (!finish || !car) return nullptr;
    for (const StandingsEntry& e : finish->Standings().Entries())
        if (e.vehicleId == static_cast<int32_t>(car->GetId())) return &e;
    return nullptr;
}

// Runs frames until the countdown is over; false when it never ends.
inline bool PastLoopCountdown(RaceProgram& program) {
    zrRushStart* start = program.First<zrRushStart>();
    for (int i = 0; start && i < 2000 && start->Countdown() > 0.0f; ++i) program.Frame();
    return start && start->Countdown() <= 0.0f;
}

// Runs frames until the car has finished the race or the ride's limit has passed (after each
// frame: the callback, when given); answers whether it finished.
inline bool RunLoopRideUntilFinished(RaceProgram& program, const zrCar* car,
                                     const std::function<void()>& afterFrame = nullptr) {
    zrFinish* finish = program.First<zrFinish>();
    const int frames = static_cast<int>(kLoopRideLimitSeconds / program.frameSeconds);
    for (int i = 0; finish && i < frames; ++i) {
        const StandingsEntry* e = LoopEntryOf(program, car);
        if (e && e->finished) return true;
        program.Frame();
        if (afterFrame) afterFrame();
    }
    const StandingsEntry* e = LoopEntryOf(program, car);
    return e && e->finished;
}

}  // namespace zr::test
