// The multiplayer mission nodes.
//
// zrMPCreateCar makes a car for every participant of the session at the node's spawn points (in
// turn, or at random), tells the clients to make the same cars under the same ids
// (zrMPCreateCarMessage), gives the local participant a human driver that follows its car (the
// others a plain driver), keeps a score, and puts a wrecked car back at a spawn point 4 seconds
// after it was wrecked (no hit points left, or killed: damage leaves a killed car 0.1). zrMPAction sends a score, death, kill or end-game action to entities or to
// the entities of nodes, on the server and on its clients. zrMPScoreMenu shows the names and scores
// of its car-creation nodes for 10 seconds after an action, or while Tab is held.
//
// The session entity is the game's root: the group name is the session's name when the root fired
// the node (another sender leaves the node's own), the participants are the game's list, and the
// local participant is the one playing on this machine's connection (the first one without a
// connection in a game without sockets). A node serves the first 32 participants (the message has
// room for 32; more are logged). On a client a participant whose car the catalogue does not know
// gets the catalogue's first car (logged); car ids outside the server's run-time range or already
// in use are skipped, spawn nodes must be this mission's nodes. Actions outside 0 to 6 are
// ignored; scores saturate.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "core/math/vector.h"
#include "mission/nodes/trigger.h"
#include "net/allow_list.h"

namespace zr {

class zrCar;

namespace msg {
inline TypeId zrMPCreateCarMessage{"zrMPCreateCarMessage"};
inline TypeId zrMPActionMessage{"zrMPActionMessage"};
}  // namespace msg

constexpr int32_t kMPNodeParticipants = 32;
constexpr float kMPRespawnDelay = 4.0f;
constexpr float kMPScoreShowTime = 10.0f;

enum MPAction : int32_t {
    kMPAddScore = 0,
    kMPDelScore,
    kMPAddDeath,
    kMPDelDeath,
    kMPAddKill,
    kMPDelKill,
    kMPEndGame,
};

struct zrMPActionMessage {
    static constexpr int32_t kWireSize = 12;
    int32_t action = 0;
    int32_t amount = 0;
    int32_t entity = 0;
};
static_assert(sizeof(zrMPActionMessage) == zrMPActionMessage::kWireSize);

struct zrMPCreateCarMessage {
    static constexpr int32_t kWireSize = 260;
    int32_t sender = 0;
    std::array<int32_t, kMPNodeParticipants> spawnNodes{};
    std::array<int32_t, kMPNodeParticipants> carIds{};
};
static_assert(sizeof(zrMPCreateCarMessage) == zrMPCreateCarMessage::kWireSize);

class zrMPAction : public zrTrigger {
    ZR_ENTITY_CLASS(zrMPAction, zrTrigger)
public:
    zrMPAction();
    void OnTriggerMessage(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> receivers;
    int32_t subjectNode = 0;
    int32_t action = 0;
    int32_t amount = 1;
};

class zrMPCreateCar : public zrTrigger {
    ZR_ENTITY_CLASS(zrMPCreateCar, zrTrigger)
public:
    zrMPCreateCar();
    void OnUpdate(void* payload, int32_t size);
    void OnMPCreateCar(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnMPAction(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> createdCars;
    std::vector<int32_t> spawnNodes;
    uint8_t randomLocations = 0;
    Vector3 startVelocity;
    float carHp = 1000.0f;
    float carMaxHp = 1000.0f;
    uint8_t hornOn = 0;
    uint8_t lightsOn = 0;
    WString driverModel;
    float priority = 0.5f;
    WString groupName;
    int32_t score = 0;

private:
    // The cars of the participants (at most 32): spawn node ids given (client) or chosen (server).
    void CreateCars(int32_t sender, zrMPCreateCarMessage* message, bool server);
    zrCar* MakeCar(int32_t id, WStringView carName, WStringView driver, int32_t spawnNode, bool server);
    std::map<int32_t, float> wrecked_;  // seconds each wrecked car has been wrecked
};

class zrMPScoreMenu : public zrTrigger {
    ZR_ENTITY_CLASS(zrMPScoreMenu, zrTrigger)
public:
    zrMPScoreMenu();
    void OnMPAction(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size) {}
    void OnUpdate(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;
    // Whether the scores show now (after an action, for 10 s), Tab aside.
    bool ScoresShown() const { return scoreShown != 0 && showTime > 0.0f; }
    // The registered car-creation nodes of the list.
    std::vector<zrMPCreateCar*> ScoreNodes() const;

    uint8_t scoreShown = 0;
    float showTime = 0.0f;
    std::vector<int32_t> scoreNodes;
};

// The rows of the car creation and the actions (server to clients, to entities that take them).
NetMessageRows MPNodeNetMessages();

}  // namespace zr
