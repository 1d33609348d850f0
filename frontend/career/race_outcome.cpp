// What a finished race does to the career: its start, best times, the car's condition, money, wins
// and unlocks; and the bookkeeping of a race start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/log.h"
#include "core/base/random.h"
#include "frontend/career/career_data.h"

namespace zr {

int32_t MoneyAfter(int32_t money, double change) {
    const double value = static_cast<double>(money) + change;
    if (std::isnan(value)) return money;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(value));
}

double RacePay(const RaceDefinition& race, int32_t winsSoFar, const RaceOutcome& outcome) {
    const double shares = static_cast<double>(std::max(winsSoFar, 0)) + 1.0;
    return static_cast<double>(outcome.earnedMoney) +
           static_cast<double>(outcome.won ? race.winReward : race.loseReward) / shares;
}

RaceOutcome PromisedWin() {
    RaceOutcome outcome;
    outcome.won = true;
    return outcome;
}

bool CareerData::BooksIntoCareer(const RaceProgress& entry, bool multiplayerGame) const {
    return !multiplayerGame && entry.kind == kCareerRace && entry.race &&
           WideEqualsNoCase(selectedRaceName, entry.race->EffectiveName());
}

void CareerData::NoteRaceStart(RaceProgress& entry, int32_t kind) {
    if (entry.race) selectedRaceName = entry.race->EffectiveName();
    raceListRefresh = true;
    entry.kind = kind;
}

void CareerData::ApplyUnlock(const RaceUnlock& unlock, std::vector<WString>* pages) {
    if (!unlock.choices.empty()) {
        *pages = unlock.choices;
        pendingChallenge = unlock.race;
    } else {
        AddRace(unlock.race);
    }
}

void CareerData::AnswerChallenge(bool accept) {
    if (accept && !pendingChallenge.empty()) AddRace(pendingChallenge);
    pendingChallenge.clear();
}

std::vector<WString> CareerData::RecordOutcome(RaceProgress& entry, const RaceOutcome& outcome,
                                               bool multiplayerGame) {
    entry.RefreshGhost();
    const bool booked = BooksIntoCareer(entry, multiplayerGame);
    const int32_t kind = multiplayerGame ? kMultiplayerRace : entry.kind;
    if (multiplayerGame && entry.race) entry.kind = kind;
    std::vector<WString> pages{WString(ReturnPageOfKind(kind))};
    // A race counts as started once it has a result: one left from its in-game menu never does
    // (the race page shows the starts not won as losses).
    if (entry.race && entry.starts < std::numeric_limits<int32_t>::max()) ++entry.starts;

    const RaceDefinition* race = entry.race;
    const bool won = outcome.won;
    if (booked) {
        // The selection moves on to the first race not yet won (counting wins before this race).
        for (const RaceProgress& other : availableRaces)
            if (other.race && other.wins == 0) {
                selectedRaceName = other.race->EffectiveName();
                break;
            }

        // A game without a race (no time) keeps the best times.
        if (outcome.totalTime > 0.0f && (outcome.totalTime < entry.bestTotalTime || entry.bestTotalTime == 0.0f))
            entry.bestTotalTime = outcome.totalTime;
        if (outcome.bestLap > 0.0f && (outcome.bestLap < entry.bestLapTime || entry.bestLapTime == 0.0f))
            entry.bestLapTime = outcome.bestLap;

        if (OwnedCar* car = ActiveCar()) {
            car->setup.condition = outcome.condition;
            car->setup.nitroAmount = outcome.nitro;
        }

        money = MoneyAfter(money, RacePay(*race, entry.wins, outcome));
        if (won) {
            if (entry.wins < std::numeric_limits<int32_t>::max()) ++entry.wins;
            for (const WString& name : race->unlockCars) {
                const CarDefinition* car = FindCar(name);
                if (!car) {
                    LogWarning("Career: race ^1%s^7 unlocks the unknown car ^1%s^7", race->EffectiveName(),
                               name);
                    continue;
                }
                if (std::find(availableCars.begin(), availableCars.end(), car) == availableCars.end())
                    availableCars.push_back(car);
            }

            // Unlocks of races not yet available: the sure ones at once, the others drawn.
            std::vector<const RaceUnlock*> candidates;
            for (const RaceUnlock& unlock : race->unlocks) {
                if (FindAvailableRace(unlock.race).race) continue;
                if (unlock.Always())
                    ApplyUnlock(unlock, &pages);
                else
                    candidates.push_back(&unlock);
            }
            int64_t count = race->unlockCountMin;
            const int64_t spread = static_cast<int64_t>(race->unlockCountMax) - race->unlockCountMin;
            if (spread > 0) count += Random15() % spread;
            for (int64_t i = 0; i < count && !candidates.empty(); ++i) {
                const size_t r = static_cast<size_t>(Random15()) % candidates.size();
                const RaceUnlock* unlock = candidates[r];
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(r));
                ApplyUnlock(*unlock, &pages);
            }
        }
    }

    Save();
    return pages;
}

}  // namespace zr
