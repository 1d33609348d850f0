// The traffic spawner: at pre-cache it builds a pool of traffic cars from the catalogue (each
// description as often as its traffic multiplier says, 1.5 cars per car on the road); once
// triggered it keeps up to carCount of them on the traffic network, one spawn attempt and at most
// one removal a step: it puts a pool car on a free candidate road node near the viewers with a
// zrTrafficDriver, and takes back a car nobody has seen for 5 s. Spawning and removal travel as
// messages, so that a server repeats them on its clients and the replay recorder keeps them.
//
// Candidate nodes and what the viewers see come from the visibility data of the world, through
// TrafficVisibility (traffic_visibility.h, installed at start-up; without one the spawner builds
// its pool and finds no candidate). A ghost race (the session's race kind value) has no traffic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/registry.h"
#include "mission/nodes/trigger.h"
#include "world/physics/physics_object.h"

namespace zr {

class CarDescription;
class WorldGame;
class zrCar;
class zrCarNet;
struct RoadNode;

namespace msg {
inline TypeId zrAddCarMessage{"zrAddCarMessage"};
inline TypeId zrRemoteAddCarMessage{"zrRemoteAddCarMessage"};
inline TypeId zrDelCarMessage{"zrDelCarMessage"};
inline TypeId zrTrafficCarPool{"zrTrafficCarPool"};
inline TypeId zrAddParked{"zrAddParked"};
inline TypeId zrDelParked{"zrDelParked"};
}  // namespace msg

struct zrAddCarMessage {
    int32_t timeStamp = 0;
    int32_t poolIndex = 0;
    int32_t nodeIndex = 0;  // in the traffic network
    int32_t seed = 0;
};
struct zrRemoteAddCarMessage {
    zrAddCarMessage add;
    int32_t carId = 0;
};
struct zrDelCarMessage {
    int32_t timeStamp = 0;
    int32_t activeIndex = 0;
};
struct zrTrafficCarPool {
    int32_t nameHash = 0;
    int32_t skin = 0;
};
struct zrAddParked {
    int32_t parkedIndex = 0;
    int32_t carId = 0;
};
static_assert(sizeof(zrAddCarMessage) == 16 && sizeof(zrRemoteAddCarMessage) == 20 &&
              sizeof(zrDelCarMessage) == 8 && sizeof(zrTrafficCarPool) == 8 && sizeof(zrAddParked) == 8);

// What the visibility data tells the spawner.
class TrafficVisibility {
public:
    virtual ~TrafficVisibility() = default;
    // Indices of traffic-network nodes near the viewers where a car may appear.
    virtual void GetCandidateNodes(WorldGame* game, std::vector<int32_t>* nodes) = 0;
    // Whether a viewer sees the car now.
    virtual bool IsSeen(WorldGame* game, zrCar* car) = 0;
};
// The program's visibility source (null: none).
void SetTrafficVisibility(TrafficVisibility* visibility);

class zrSpawnTraffic : public zrTrigger {
    ZR_ENTITY_CLASS(zrSpawnTraffic, zrTrigger)
public:
    struct ActiveCar {
        // Null once something else destroyed the car: the record then goes by the next update's
        // removal, which takes its driver and player along.
        zrCar* car = nullptr;
        float hiddenTime = 0.0f;
        // The player the spawner made for the car (0 on a network client).
        int32_t playerId = 0;
    };
    struct ParkedCar {
        Vector3 position;
        Quaternion rotation;
        zrCar* car = nullptr;
    };

    zrSpawnTraffic();
    // The mission editor's copy: the settings, not the cars, the probe or the listeners.
    zrSpawnTraffic(const zrSpawnTraffic& other);
    ~zrSpawnTraffic() override;

    void OnTriggerPreCache(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnEntityKilled(void* payload, int32_t size);
    void OnAddEntityListener(void* payload, int32_t size);
    void OnDelEntityListener(void* payload, int32_t size);
    void OnCollisionCull(void* payload, int32_t size);
    void OnTrafficCarPool(void* payload, int32_t size);
    void OnAddParked(void* payload, int32_t size);
    void OnRemoteAddCar(void* payload, int32_t size);
    void OnAddCar(void* payload, int32_t size);
    void OnDelParked(void* payload, int32_t size);
    void OnDelCar(void* payload, int32_t size);
    // During a replay, outside this node's update: keeps the change for the update and answers true.
    bool HoldForUpdate(int32_t messageId, const void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Each description of the list as often as its traffic multiplier says.
    static std::vector<const CarDescription*> WeightedTrafficList(const std::vector<const CarDescription*>& cars);
    zrCarNet* GetTrafficNet() const;
    const std::vector<std::unique_ptr<zrCar>>& GetPool() const { return pool; }
    // The cars pool and road hold together at most: 1.5 per car of the count, rounded up.
    int32_t PoolLimit() const;

    uint8_t active = 0;
    // A replay's adds and removals of cars, held from the step's start, where the player hands them
    // over, until this node's update, where the recorded game made them: the order of the world's
    // changes within a step decides the step's contacts, and a replay must step as its game did.
    struct HeldChange {
        int32_t messageId = 0;
        std::vector<uint8_t> payload;
    };
    std::vector<HeldChange> heldChanges;
    PhysicsSphere probeSphere{1.0f};
    int32_t probeHits = 0;
    std::vector<ParkedCar> parkedCars;
    std::vector<std::unique_ptr<zrCar>> pool;
    std::vector<ActiveCar> activeCars;
    std::vector<int32_t> listeners;
    uint32_t seed = 0;
    std::vector<int32_t> nodeRefs;
    float outerRadius = 1500.0f;
    float innerRadius = 1000.0f;
    float thirdDistance = 2000.0f;
    int32_t carCount = 64;
    int32_t unusedInt = 0;
    uint8_t unusedFlags[2] = {1, 1};

private:
    bool poolFullTold_ = false;
    bool applyingHeld_ = false;
    // The cars on the road are the registry's: one destroyed by anything else (a mission's Destroy
    // Entity node aimed at this node) is forgotten here before it is freed.
    GoingAwayNotice carsGoing_{[this](Entity* e) { ForgetCar(e); }};
    void ForgetCar(const Entity* entity);
    // Destroys the driver and player the spawner made for a car on the road.
    void DropDriver(const ActiveCar& record);
    void MakePoolCar(const CarDescription* description, int32_t skin);
    int32_t TimeStamp() const;
    void Record(const TypeId& message, const void* payload, int32_t size);
    void SendToClients(const TypeId& message, const void* payload, int32_t size);
};

}  // namespace zr
