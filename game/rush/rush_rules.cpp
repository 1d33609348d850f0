/*
 * Holds the decisions of the Rush mode as functions of their arguments, plus a countdown that
 * keeps one float. The caller starts the countdown, passes the elapsed time to Advance and acts on
 * the returned Step; TextId reads the same value afterwards.
 */
#include "game/rush/rush_rules.h"

#include <cmath>

namespace zr {

int32_t RushSlotNumber(WStringView name, int32_t participantCount) {
    if (name.size() < 8) return -1;
    int32_t n = 0;
    size_t digits = 0;
    // "Player 12" has its digits from index 7 on: n becomes 1, then 12. "Player 12345" stops after
    // four digits with 1234.
    for (size_t i = 7; i < name.size() && i < 11; ++i) {
        const char16_t c = name[i];
        if (c < u'0' || c > u'9') break;
        n = n * 10 + (c - u'0');
        ++digits;
    }
    if (digits == 0 || n < 1 || n > participantCount) return -1;
    return n;
}

bool IsLocalRushVehicle(bool hasServerSocket, bool hasClientSocket, int32_t ownerClientId, int32_t ownClientId) {
    if (!hasServerSocket && !hasClientSocket) return true;
    return hasClientSocket && ownerClientId == ownClientId;
}

RushDriverRole ChooseRushDriver(bool local, bool computerDriven, bool hasGhost) {
    if (!local) return RushDriverRole::kRemote;
    if (computerDriven) return RushDriverRole::kRace;
    return hasGhost ? RushDriverRole::kGhost : RushDriverRole::kHuman;
}

std::array<float, 4> RushMarkerColour(int32_t index) {
    switch (index) {
        case 0: return {0.0f, 1.0f, 0.0f, 1.0f};
        case 1: return {1.0f, 0.0f, 0.0f, 1.0f};
        case 2: return {0.0f, 0.0f, 1.0f, 1.0f};
        case 3: return {1.0f, 1.0f, 0.0f, 1.0f};
        default: return {1.0f, 1.0f, 1.0f, 1.0f};
    }
}

bool RushGameWon(int32_t respect, int32_t money, const std::vector<WString>& earnCars) {
    return respect > 0 || money > 0 || !earnCars.empty();
}

// Each threshold fires on the step that crosses it, so a long step loses nothing: from 3.0 with dt
// 3.5 it queues 3, 2, 1 and 0 and sets release.
RushCountdown::Step RushCountdown::Advance(float dt) {
    Step step;
    const float c = countdown_;
    const float next = c - dt;
    countdown_ = next;
    if (c > 0.0f) {
        if (c >= 3.0f && 3.0f > next) step.sounds.push_back(u"3.WAV");
        if (c >= 2.0f && 2.0f > next) step.sounds.push_back(u"2.WAV");
        if (c >= 1.0f && 1.0f > next) step.sounds.push_back(u"1.WAV");
        if (next <= 0.0f) {
            step.sounds.push_back(u"0.WAV");
            step.release = true;
        }
    }
    if (c >= -1.0f && -1.0f > next) step.removeText = true;
    return step;
}

int32_t RushCountdown::TextId() const {
    // 2.5 gives 60002 and 0.4 gives 60000.
    if (countdown_ > 0.0f) return 60000 + static_cast<int32_t>(std::floor(countdown_));
    if (countdown_ > -1.0f) return 60003;
    return -1;
}

}  // namespace zr
