/*
 * Keeps the order of a race from its lap crossings and from what RaceVehicles reports. After
 * Reset, CountLap fixes the places of finishers, StepEndTimers advances the race clock and tells
 * when the results are due, and StepStandings ranks the others behind the finishers, paces the
 * computer drivers and fills the rows. The leader log records when the leader was where; the rows
 * read their gaps from it.
 */
#include "game/race/race_standings.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"

namespace zr {

WString StandingsEntry::Text() const {
    switch (rowKind) {
    case kRowTime: return FormatRaceTime(rowSeconds);
    case kRowGap: return u"+" + FormatRaceTime(rowSeconds);
    case kRowText: break;
    }
    return text;
}

WString FormatRaceTime(float seconds) {
    // The negated test also turns NaN into 0. The race clock is negative before the start, so the
    // countdown reads 0:00.00.
    if (!(seconds > 0.0f)) seconds = 0.0f;
    // Rounded once to hundredths, then split: rounding the seconds on their own after taking the
    // minutes out writes 119.995 as "1:60.00" and 9.996 as "0:010.00". A float times 100 is exact
    // in double, and rounding it half to even gives the digits "%.2f" gives. Beyond ten million
    // seconds (four months) the clock stops.
    const double hundredths = std::nearbyint(std::min(static_cast<double>(seconds), 1.0e7) * 100.0);
    const int64_t total = static_cast<int64_t>(hundredths);
    const int64_t minutes = total / 6000;
    const int64_t rest = total % 6000;
    return FormatString("%d:%02d.%02d", minutes, rest / 100, rest % 100);
}

WString LabelledRaceTime(WStringView label, float seconds) {
    WString text(label);
    if (!text.empty() && text.back() != u' ') text += u' ';
    return text + FormatRaceTime(seconds);
}

// lapCount and aiLookAhead are not touched and carry over to the next race. The refresh timers
// start at 0, so the first standings step measures every existing vehicle.
void RaceStandings::Reset(const std::vector<std::pair<int32_t, bool>>& vehicles) {
    raceTime = kRaceStartTime;
    finishedCount = 0;
    entries_.clear();
    leaderLog_.clear();
    for (const auto& [id, human] : vehicles) {
        StandingsEntry e;
        e.vehicleId = id;
        e.human = human ? 1 : 0;
        entries_.push_back(std::move(e));
    }
    running = true;
    resultsEntered = false;
    endState = 0;
    endCountdown = 0.0f;
    closeCountdown = 0.0f;
}

int32_t RaceStandings::FindEntry(int32_t vehicleId) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].vehicleId == vehicleId) return static_cast<int32_t>(i);
    return -1;
}

RaceStandings::LapResult RaceStandings::CountLap(int32_t vehicleId, float time) {
    const int32_t index = FindEntry(vehicleId);
    if (index < 0) return LapResult::kIgnored;
    StandingsEntry& e = entries_[static_cast<size_t>(index)];
    // A finished vehicle crossing again changes nothing: its place and time are final.
    if (e.finished) return LapResult::kIgnored;
    e.crossings.push_back(time);
    e.laps += 1;
    if (e.laps != lapCount) return LapResult::kLap;
    e.finished = 1;
    // Taken before the count goes up: the first finisher gets place 0, the second 1. StepPlaces
    // hands out places from finishedCount on, behind these.
    e.place = finishedCount;
    finishedCount += 1;
    return LapResult::kFinished;
}

bool RaceStandings::EndTest() {
    bool anyHumanFinished = false;
    for (const StandingsEntry& e : entries_) {
        if (!e.human) continue;
        if (!e.finished && !e.left) {
            // Some human still drives: the end is not decided; report whether one has finished.
            for (const StandingsEntry& f : entries_)
                if (f.human && f.finished) return true;
            return false;
        }
        if (e.finished) anyHumanFinished = true;
    }
    // No human is left to wait for. With a computer driver at place 0 the state stays -1, even
    // though humans finished.
    endState = -1;
    for (const StandingsEntry& e : entries_)
        if (e.finished && e.place == 0 && e.human) endState = 1;
    return anyHumanFinished;
}

bool RaceStandings::MarkLeft(int32_t vehicleId) {
    const int32_t i = FindEntry(vehicleId);
    if (i < 0) return false;
    StandingsEntry& e = entries_[static_cast<size_t>(i)];
    if (e.finished || e.left) return false;
    e.left = 1;
    return true;
}

bool RaceStandings::StepEndTimers(float dt, bool server) {
    if (!running) return false;
    raceTime += dt;
    if (!server || resultsEntered) return false;
    // Once every human is done, closeCountdown runs 5 seconds; while some still drive after a
    // human finished, endCountdown gives them 30. Past a limit the answer is true on each step
    // until resultsEntered is set.
    if (endState != 0) {
        closeCountdown += dt;
        return closeCountdown >= kCloseCountdownLimit;
    }
    if (EndTest()) {
        endCountdown += dt;
        if (endCountdown >= kEndCountdownLimit) return true;
    }
    return false;
}

float RaceStandings::TotalTime(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return 0.0f;
    const StandingsEntry& e = entries_[static_cast<size_t>(index)];
    return e.finished && !e.crossings.empty() ? e.crossings.back() : raceTime;
}

float RaceStandings::BestLap(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return 0.0f;
    const StandingsEntry& e = entries_[static_cast<size_t>(index)];
    if (e.crossings.empty()) return 0.0f;
    float best = 1.0e8f;
    float previous = 0.0f;
    // Crossings are cumulative from race time 0: 62, 120.5 and 185 give laps of 62, 58.5 and 64.5,
    // so 58.5 is the best.
    for (float t : e.crossings) {
        best = std::min(best, t - previous);
        previous = t;
    }
    return best;
}

int32_t RaceStandings::EntryByPlace(int32_t place) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].place == place) return static_cast<int32_t>(i);
    // Without a match the place itself comes back, so a caller must check the entry it points to,
    // as StepPacing does.
    return place;
}

int32_t RaceStandings::LocalEntry(const RaceVehicles& vehicles) const {
    const int32_t local = vehicles.LocalVehicle();
    return local == 0 ? -1 : FindEntry(local);
}

int32_t RaceStandings::LeaderEntry() const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].place == 0) return static_cast<int32_t>(i);
    return static_cast<int32_t>(entries_.size());
}

int32_t RaceStandings::BestHumanPlace() const {
    // Without a placed human the result is the entry count, which no place exceeds: StepPacing
    // then treats every computer driver as leading.
    int32_t best = static_cast<int32_t>(entries_.size());
    for (const StandingsEntry& e : entries_)
        if (e.human && e.place >= 0) best = std::min(best, e.place);
    return best;
}

void RaceStandings::StepStandings(float dt, RaceVehicles& vehicles) {
    if (running) {
        // Start release: once a human is in gear, the computer drivers go at once.
        for (const StandingsEntry& e : entries_) {
            if (!e.human || !vehicles.Exists(e.vehicleId) || vehicles.Gear(e.vehicleId) == 0) continue;
            for (const StandingsEntry& other : entries_)
                if (!other.human)
                    if (RaceDriverPacing* p = vehicles.Pacing(other.vehicleId)) p->startDelay = 0.0f;
            break;
        }
        // The order matters: StepProgress clears the places, StepPlaces assigns them, pacing and
        // the leader log read them, and the rows look up the log.
        StepProgress(dt, vehicles);
        StepPlaces(vehicles);
        StepPacing(dt, vehicles);
        StepLeaderLog();
    }
    StepRows(vehicles);
}

void RaceStandings::StepProgress(float dt, RaceVehicles& vehicles) {
    for (StandingsEntry& e : entries_) {
        if (e.finished || !vehicles.Exists(e.vehicleId)) continue;
        // Between measurements the last progress and distance stand, while the places are worked
        // out anew every step.
        e.refreshTimer -= dt;
        if (e.refreshTimer <= 0.0f) {
            vehicles.MeasureProgress(e.vehicleId, &e.progress, &e.distance);
            e.refreshTimer = kStandingsRefreshTime;
        }
        e.place = -1;
    }
}

void RaceStandings::StepPlaces(RaceVehicles& vehicles) {
    const int32_t count = static_cast<int32_t>(entries_.size());
    for (int32_t p = finishedCount; p < count; ++p) {
        int32_t chosen = -1;
        int32_t bestProgress = 0;
        float bestDistance = kNoCheckpointDistance;
        for (int32_t i = 0; i < count; ++i) {
            const StandingsEntry& e = entries_[static_cast<size_t>(i)];
            if (e.finished || e.place != -1) continue;
            // More passed checkpoints win; on equal counts, the shorter distance. Both comparisons
            // are strict, so a tie goes to the earlier entry, and an entry with progress 0 and no
            // armed checkpoint is not chosen.
            if (e.progress > bestProgress || (e.progress == bestProgress && e.distance < bestDistance)) {
                chosen = i;
                bestProgress = e.progress;
                bestDistance = e.distance;
            }
        }
        if (chosen < 0) continue;
        StandingsEntry& e = entries_[static_cast<size_t>(chosen)];
        e.place = p;
        if (vehicles.Exists(e.vehicleId)) {
            // With 4 entries, places 0 to 3 give 1, 0.75, 0.5 and 0.25; zero health gives 0.
            const float factor =
                vehicles.Health(e.vehicleId) != 0.0f ? 1.0f - static_cast<float>(p) / static_cast<float>(count) : 0.0f;
            vehicles.SetStandingFactor(e.vehicleId, factor);
        }
    }
}

void RaceStandings::StepPacing(float dt, RaceVehicles& vehicles) {
    const int32_t bestHuman = BestHumanPlace();
    for (const StandingsEntry& e : entries_) {
        if (e.human || !vehicles.Exists(e.vehicleId)) continue;
        RaceDriverPacing* p = vehicles.Pacing(e.vehicleId);
        if (!p) continue;
        // The rows are filled after pacing, so this is the gap of an earlier step.
        p->gapToLocal = e.relativeGap;
        const int32_t old = p->currentPlace;
        p->currentPlace = e.place;
        if (raceTime <= 3.0f) {
            p->paceFactor = 1.0f;
            p->paceTimer = 0.0f;
        } else if (e.place > bestHuman) {
            // This is dt / 30: the factor nears paceWhenTrailing gradually, about 63% of the way
            // in 30 seconds, whereas a driver ahead of the humans takes paceWhenLeading at once.
            const float t = std::clamp(dt * 0.033333335f, 0.0f, 1.0f);
            p->paceFactor += t * (p->paceWhenTrailing - p->paceFactor);
            p->paceTimer = 0.0f;
        } else {
            p->paceFactor = p->paceWhenLeading;
        }
        // The driver has dropped back. Falling from place 2 to 3 with a human now at 2 marks it as
        // overtaken; behind another computer driver only the look-ahead is set.
        if (e.place != 0 && e.place > old) {
            const int32_t holder = EntryByPlace(old);
            if (holder >= 0 && holder < static_cast<int32_t>(entries_.size()) &&
                entries_[static_cast<size_t>(holder)].place == old && entries_[static_cast<size_t>(holder)].human)
                p->overtaken = 1.0f;
            p->lookAhead = aiLookAhead;
        }
    }
}

void RaceStandings::StepLeaderLog() {
    const int32_t leader = LeaderEntry();
    if (leader >= static_cast<int32_t>(entries_.size())) return;
    const StandingsEntry& l = entries_[static_cast<size_t>(leader)];
    if (l.finished) return;
    const int32_t P = l.progress;
    const float D = l.distance;
    // The log stays ordered along the road, so records ahead of the leader's present position go,
    // as after a change of leader: at progress 3 and distance 40, a record (3, 35) goes and (3,
    // 52) stays.
    while (!leaderLog_.empty() &&
           (leaderLog_.back().progress > P || (leaderLog_.back().progress == P && leaderLog_.back().distance < D)))
        leaderLog_.pop_back();
    // A leader that has hardly moved only renews the time of its last record, so a standing car
    // does not grow the log.
    if (!leaderLog_.empty() && leaderLog_.back().progress == P && std::fabs(D - leaderLog_.back().distance) < 0.1f) {
        leaderLog_.back().time = raceTime;
        return;
    }
    leaderLog_.push_back({raceTime, P, D});
}

void RaceStandings::StepRows(const RaceVehicles& vehicles) {
    const int32_t local = LocalEntry(vehicles);
    for (size_t i = 0; i < entries_.size(); ++i) {
        StandingsEntry& e = entries_[i];
        const float total = TotalTime(static_cast<int32_t>(i));
        if (e.place == 0) {
            e.rowKind = StandingsEntry::kRowTime;
            e.rowSeconds = total;
            e.colour = {1.0f, 1.0f, 1.0f, 1.0f};
            e.gap = 0.0f;
            continue;
        }
        const LeaderLogRecord* found = nullptr;
        float nearest = 1.0e16f;
        for (const LeaderLogRecord& r : leaderLog_) {
            if (r.progress != e.progress) continue;
            const float d = std::fabs(r.distance - e.distance);
            if (d < nearest) {
                nearest = d;
                found = &r;
            }
        }
        // Without a record at the entry's progress the row keeps what an earlier step wrote.
        if (!found) continue;
        // How much later than the leader the vehicle got here: at 42.0 s, where the leader was at
        // 39.5, the gap is 2.5 and the row reads "+0:02.50".
        e.gap = total - found->time;
        e.rowKind = StandingsEntry::kRowGap;
        e.rowSeconds = e.gap;
        if (local < 0) {
            // Nobody to compare with (a server, a spectator): the row's own gap, red.
            e.relativeGap = e.gap;
            e.colour = {1.0f, 0.0f, 0.0f, 1.0f};
            continue;
        }
        const StandingsEntry& l = entries_[static_cast<size_t>(local)];
        // Positive when the vehicle is further behind the leader than the local player. Rows
        // placed behind the player turn green; those ahead, and the player's own, red.
        e.relativeGap = e.gap - l.gap;
        e.colour = l.place < e.place ? std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}
                                     : std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f};
    }
}

}  // namespace zr
