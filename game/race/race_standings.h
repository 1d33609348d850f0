// The state of a race as its finish node keeps it: laps and crossing times per vehicle, finishing
// places, the end of the race, and the live standings (places, gaps to the leader, the rows the HUD
// shows, the pacing of the computer drivers).
//
// RaceStandings holds no game objects: what it needs of the vehicles and their drivers it asks
// through RaceVehicles, which the finish node implements over the session (and tests over plain
// records). Places are 0-based; -1 only inside one standings step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// Minutes, then seconds with two digits and hundredths ("1:05.25"), the whole time rounded to the
// nearest hundredth before it is split; negative counts as 0.
WString FormatRaceTime(float seconds);
// The label a page wrote ("Best lap:") followed by the time, a space between unless the label ends
// in one; the time alone without a label.
WString LabelledRaceTime(WStringView label, float seconds);

struct StandingsEntry {
    int32_t vehicleId = 0;
    int32_t laps = 0;
    std::vector<float> crossings;  // race time of each crossing (cumulative)
    // The row's time as the standings page shows it. The standings keep the number and the kind;
    // the text is only made when a page asks for it (Text()), so a race nobody watches (a
    // server, a headless run) formats nothing. `text` stands as it is while the kind is kRowText.
    enum RowKind : uint8_t { kRowText, kRowTime, kRowGap };
    WString text;
    float rowSeconds = 0.0f;
    RowKind rowKind = kRowText;
    WString Text() const;
    std::array<float, 4> colour = {1.0f, 1.0f, 1.0f, 1.0f};
    float gap = 0.0f;
    float relativeGap = 0.0f;
    int32_t progress = 0;
    float distance = 0.0f;
    int32_t place = -1;
    uint8_t finished = 0;
    uint8_t human = 0;
    // 1 once its player has left the race (Leave race, or its connection gone): the car stands, and
    // the race no longer waits for it to finish.
    uint8_t left = 0;
    float refreshTimer = 0.0f;
};

struct LeaderLogRecord {
    float time = 0.0f;
    int32_t progress = 0;
    float distance = 0.0f;
};

// What pacing reads and writes of a computer-driven race driver.
struct RaceDriverPacing {
    float startDelay = 0.0f;
    float gapToLocal = 0.0f;
    int32_t currentPlace = 0;
    float overtaken = 0.0f;
    float paceFactor = 1.0f;
    float paceTimer = 0.0f;
    float lookAhead = 0.0f;
    float paceWhenTrailing = 1.0f;
    float paceWhenLeading = 1.0f;
};

// No road path: the distance of a vehicle without armed checkpoints.
constexpr float kNoCheckpointDistance = 1.0e11f;
constexpr float kStandingsRefreshTime = 0.05f;
constexpr float kRaceStartTime = -3.0f;
constexpr float kEndCountdownLimit = 30.0f;
constexpr float kCloseCountdownLimit = 5.0f;

class RaceVehicles {
public:
    virtual ~RaceVehicles() = default;
    virtual bool Exists(int32_t vehicleId) const = 0;
    // Passed-checkpoint count and the road distance to the nearest armed checkpoint
    // (kNoCheckpointDistance when none is armed).
    virtual void MeasureProgress(int32_t vehicleId, int32_t* progress, float* distance) = 0;
    virtual int32_t Gear(int32_t vehicleId) const = 0;
    virtual float Health(int32_t vehicleId) const = 0;
    virtual void SetStandingFactor(int32_t vehicleId, float factor) = 0;
    // The pacing of the vehicle's driver when that is a race driver, else null.
    virtual RaceDriverPacing* Pacing(int32_t vehicleId) = 0;
    // The local player's current vehicle (0: none).
    virtual int32_t LocalVehicle() const = 0;
};

class RaceStandings {
public:
    // What a lap crossing did.
    enum class LapResult { kIgnored, kLap, kFinished };

    int32_t lapCount = 1;
    float aiLookAhead = 1.0f;

    // A new race: race time -3, nothing finished, one entry per vehicle (human: not computer
    // driven), running.
    void Reset(const std::vector<std::pair<int32_t, bool>>& vehicles);
    // Counts a crossing of the vehicle at the race time: kFinished after its last lap.
    LapResult CountLap(int32_t vehicleId, float time);

    // The race-end timers (only a server decides; single player and clients never run them): true
    // when the results are due (the caller sends zrEnterHighScores).
    bool StepEndTimers(float dt, bool server);
    // Whether any human has finished; sets the end state once every human has (1: a human won,
    // -1: none did). A human who left the race is not waited for.
    bool EndTest();
    // The vehicle's player has left the race (an entry that has not finished): true when it had one.
    bool MarkLeft(int32_t vehicleId);
    // The standings work of one step (start release, progress, places, pacing, leader log, rows).
    void StepStandings(float dt, RaceVehicles& vehicles);

    // ---- queries -------------------------------------------------------------------------------------
    const std::vector<StandingsEntry>& Entries() const { return entries_; }
    std::vector<StandingsEntry>& Entries() { return entries_; }
    const std::vector<LeaderLogRecord>& LeaderLog() const { return leaderLog_; }
    int32_t FindEntry(int32_t vehicleId) const;
    int32_t EntryByPlace(int32_t place) const;
    float BestLap(int32_t index) const;
    float TotalTime(int32_t index) const;
    int32_t LocalEntry(const RaceVehicles& vehicles) const;
    int32_t LeaderEntry() const;
    int32_t BestHumanPlace() const;

    float raceTime = kRaceStartTime;
    int32_t finishedCount = 0;
    bool running = false;
    bool resultsEntered = false;
    int32_t endState = 0;
    float endCountdown = 0.0f;
    float closeCountdown = 0.0f;

private:
    void StepProgress(float dt, RaceVehicles& vehicles);
    void StepPlaces(RaceVehicles& vehicles);
    void StepPacing(float dt, RaceVehicles& vehicles);
    void StepLeaderLog();
    void StepRows(const RaceVehicles& vehicles);

    std::vector<StandingsEntry> entries_;
    std::vector<LeaderLogRecord> leaderLog_;
};

}  // namespace zr
