// The Rush mode's nodes. zrRushCreatePlayer binds a participant slot ("Player N") to the mission's
// car-creation nodes and configures the car they make; zrRushStart gives every created car its
// driver, counts down 3-2-1 (sounds, the HUD text of its menu function) and at zero releases the
// drivers and fires its targets; zrRushEndGame ends the game with a won or lost outcome. On a server
// the create-player configurations go to the clients too, so every machine builds the same cars.
//
// The drivers and the post-game pages belong to higher layers: the program sets a driver maker and
// an end hook (without them a Rush start makes no drivers, and an end only logs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/node_resource.h"
#include "core/base/strings.h"
#include "game/rush/rush_rules.h"
#include "game/session/session_records.h"
#include "mission/nodes/trigger.h"

namespace zr {

class EntityRegistry;
class GameMLP;
class Texture;
class zrCar;
class zrDriver;

namespace msg {
// Payload: float, a new countdown value.
inline TypeId zrRushStartMessage{"zrRushStartMessage"};
// Payload: RushDeadSequence.
inline TypeId zrDeadSequence{"zrDeadSequence"};
}  // namespace msg

struct RushDeadSequence {
    int32_t nextId = 0;
    int32_t sender = 0;
};

// The HUD pass of the create-player nodes' mini-map icons: the last, after the HUD pages and the
// vehicle's own HUD, whose mini-map windows the icons are drawn in.
constexpr int32_t kRushMarkerPass = 31;
constexpr int32_t kRushCarSelectVersion = 24;
constexpr int32_t kRushAiNameVersion = 32;

// Makes and registers the driver of a created car for the role (null: none made). The driver comes
// back enabled; the start node disables it until the countdown ends.
using RushDriverMaker = std::function<zrDriver*(GameMLP* game, zrCar* car, RushDriverRole role)>;
void SetRushDriverMaker(RushDriverMaker maker);
// What a game's end pays: the money of the last Rush end node among the targets that the registry
// holds, else the money the mission's start node published.
int32_t MoneyForEnd(EntityRegistry* registry, const std::vector<int32_t>& targets);

// Opens the post-game pages with the outcome.
using RushEndHook = std::function<void(GameMLP* game, bool won, int32_t respect, int32_t money)>;
void SetRushEndHook(RushEndHook hook);

class zrRushCreatePlayer : public zrTrigger {
    ZR_ENTITY_CLASS(zrRushCreatePlayer, zrTrigger)
public:
    zrRushCreatePlayer();
    ~zrRushCreatePlayer() override;

    // Answers the configured vehicle's id.
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnTriggerReset(void*, int32_t) {}
    void OnTriggerMessage(void* payload, int32_t size);
    void OnRushCreatePlayer1(void* payload, int32_t size);
    void OnRushCreatePlayer2(void* payload, int32_t size);
    // The configured vehicle's icon ("Map_Car.ZRT") on the mini-map, in the node's colour.
    void OnRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The participant this node stands for, or null (bad name or slot).
    ParticipantRecord* Participant() const;
    // Its index among the live create-player nodes of the process.
    int32_t ListIndex() const;

    WString name = u"Player 1";
    uint8_t allowAi = 1;
    uint8_t allowCarSelect = 1;
    int32_t aiName = 0;
    int32_t configuredVehicle = 0;

private:
    void SendAndMirror(int32_t messageId, const uint8_t* bytes, int32_t size);

    NodeResource<Texture> mapIcon_;
    bool mapIconLoaded_ = false;
};

class zrRushStart : public zrTrigger {
    ZR_ENTITY_CLASS(zrRushStart, zrTrigger)
public:
    zrRushStart();
    ~zrRushStart() override;

    void OnTriggerMessage(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnMenuText(void* payload, int32_t size);
    void OnRushStartMessage(void* payload, int32_t size);
    // Leaves the menu-function registry, then the shared destroy.
    void RemoveObjectFromOwner() override;

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    float Countdown() const { return countdown_.Value(); }
    // The countdown's text number now (-1: none).
    int32_t TextId() const { return countdown_.TextId(); }

    std::vector<int32_t> playerSources;
    // The ids of the drivers made for the cars.
    std::vector<int32_t> createdDrivers;

private:
    void SetDriversEnabled(bool enabled);

    RushCountdown countdown_;
    bool registered_ = false;
};

class zrRushEndGame : public zrTrigger {
    ZR_ENTITY_CLASS(zrRushEndGame, zrTrigger)
public:
    zrRushEndGame();

    void OnTriggerMessage(void* payload, int32_t size);
    void OnDeadSequence(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t respect = 0;
    int32_t money = 0;
    int32_t contacts = 0;
    std::vector<WString> earnCars;
    std::vector<WString> loseCars;
};

}  // namespace zr
