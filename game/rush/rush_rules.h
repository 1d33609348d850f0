// The rules of the Rush mode that its nodes follow: which participant a create-player node stands
// for, which driver a created car gets, the 3-2-1 start countdown (its sounds, the moment the
// drivers go and its HUD text) and whether an ended game was won.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// The participant number a create-player node's Name holds ("Player 12" gives 12): the integer
// read from index 7 on (at most 4 characters). -1 when the name is shorter than 8 characters or the
// number is not between 1 and the participant count.
int32_t RushSlotNumber(WStringView name, int32_t participantCount);

enum class RushDriverRole { kRace, kGhost, kHuman, kRemote };

// Whether the session drives the car itself: always without sockets; on a client only its own cars;
// never on a server without a client socket.
bool IsLocalRushVehicle(bool hasServerSocket, bool hasClientSocket, int32_t ownerClientId, int32_t ownClientId);
RushDriverRole ChooseRushDriver(bool local, bool computerDriven, bool hasGhost);

// The marker colour of the create-player node at that index: green, red, blue, yellow, then white.
std::array<float, 4> RushMarkerColour(int32_t index);

// A won game: respect, money or a car earned.
bool RushGameWon(int32_t respect, int32_t money, const std::vector<WString>& earnCars);

constexpr float kRushCountdownStart = 3.0f;
constexpr float kRushIdle = -1.0f;

class RushCountdown {
public:
    struct Step {
        std::vector<WString> sounds;  // in the order played
        bool release = false;         // enable the drivers and fire the targets
        bool removeText = false;      // the countdown text goes (one second after zero)
    };

    void Start() { countdown_ = kRushCountdownStart; }
    void Set(float value) { countdown_ = value; }
    Step Advance(float dt);
    float Value() const { return countdown_; }
    // The language text of the countdown: 60000 + its whole part above 0, 60003 in (-1, 0], else
    // -1 (the text is left as it is).
    int32_t TextId() const;

private:
    float countdown_ = kRushIdle;
};

}  // namespace zr
