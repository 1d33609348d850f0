/*
 * Gives cars their drivers when triggered, takes them away again, and registers the driver node
 * classes with their network messages. The nodes refer to cars indirectly: a stored node id is
 * asked for its trigger targets, and the ids in the answer are then looked up in the registry. The
 * AI node attaches a traffic or AI driver to each car found, while the human node makes one player
 * and one driver for its vehicles and makes that player the local one. Both fall back to the node
 * that triggered them when they have no car of their own.
 */
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/mp_nodes.h"

#include <algorithm>
#include <mutex>

#include "actors/roads/car_net.h"
#include "actors/drivers/ai_driver.h"
#include "actors/drivers/driver_services.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/traffic_driver.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "mission/nodes/drivers/traffic_visibility.h"
#include "mission/nodes/node_registry.h"
#include "net/allow_list.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"
#include "world/physics/physics_messages.h"
#include "world/road_network.h"

namespace zr {

namespace {

// The first dump version of each field or list form. They are not in stream order: crushTraffic
// (20) is read before driverModel (8), so a loader must follow the order of the reads and not of
// the numbers.
constexpr int32_t kCarListVersion = 5;
constexpr int32_t kAISettingsVersion = 3;
constexpr int32_t kControlVersion = 7;
constexpr int32_t kDriverModelVersion = 8;
constexpr int32_t kPriorityVersion = 11;
constexpr int32_t kCrushVersion = 20;
constexpr int32_t kHumanListVersion = 9;


// The entity a subject node stands for: the last id of its answer; 0 for none.
int32_t ResolveSubject(EntityRegistry* registry, int32_t node) {
    // Only the last id counts. A create-car node appends its cars, so an answer of {12, 15} gives
    // 15, the newest one.
    TriggerTargets answer;
    if (!QueryTriggerTargets(registry, node, &answer, 0) || answer.empty()) return 0;
    return answer.back();
}

// Null for id 0, for an id that has gone and for an entity that is not a car, so callers need a
// single test.
zrCar* FindCar(EntityRegistry* registry, int32_t id) {
    if (!registry || id == 0) return nullptr;
    return dynamic_cast<zrCar*>(registry->FindById(static_cast<uint32_t>(id)));
}

}  // namespace


// ---- zrCreateAIDriver ----------------------------------------------------------------------------

zrCreateAIDriver::zrCreateAIDriver() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCollisionCull);
}

// The answer goes back in the payload itself: clearing proceed tells the sender not to go on with
// the collision.
void zrCreateAIDriver::OnCollisionCull(void* payload, int32_t size) {
    if (payload && size == static_cast<int32_t>(sizeof(CollisionPayload)))
        static_cast<CollisionPayload*>(payload)->proceed = 0;
}

// Answers with the cars and not with the drivers, so a later node can refer to the car through
// this one. Ids whose entity has gone are dropped first, and the answer replaces what the payload
// held.
void zrCreateAIDriver::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    EntityRegistry* registry = GetOwner();
    drivenCars.erase(std::remove_if(drivenCars.begin(), drivenCars.end(),
                                    [&](int32_t id) {
                                        return !registry || id == 0 ||
                                               !registry->FindById(static_cast<uint32_t>(id));
                                    }),
                     drivenCars.end());
    *static_cast<TriggerTargets*>(payload) = drivenCars;
}

// Handles the cars one by one: a car that can't be found or has no road near it is skipped, and
// the others still get their drivers. Fires once at the end, whatever came of them.
void zrCreateAIDriver::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    GameMLP* game = GetGame();
    std::vector<int32_t> nodes = carNodes;
    // An empty list means the node that sent the trigger, so a create-car node can fire straight
    // into this one. A list whose entries give no car does not fall back.
    if (nodes.empty()) nodes.push_back(SenderOf(payload, size));
    for (int32_t node : nodes) {
        const int32_t carId = ResolveSubject(registry, node);
        if (carId == 0) continue;
        // Recorded before the driver is made, so the car is reported as a target even if no driver
        // comes of it. A car triggered twice is listed twice.
        drivenCars.push_back(carId);
        zrCar* car = FindCar(registry, carId);
        if (!car || !game) continue;
        // The traffic branch drives along the road network from the node nearest the car. Of the
        // node's settings it applies only the target priority; the speed, target, weapon and boost
        // settings belong to the other branch.
        if (followPath) {
            RoadNetworks* pair = game->GetRoadNetworks();
            auto* net = pair ? dynamic_cast<zrCarNet*>(pair->traffic) : nullptr;
            const RoadNode* start = net ? net->GetNode(net->FindNearestNode(car->GetPosition(), false)) : nullptr;
            // Setup below takes the first neighbour as the next node, and front() on an empty list
            // is undefined, so a dead-end start must be refused here.
            if (!start || start->neighbours.empty()) {
                LogMessage("zrCreateAIDriver: ^1no road to follow^7 near the car; no driver made");
                continue;
            }
            car->targetPriority = priority;
            auto* driver = new zrTrafficDriver(game);
            zrPlayer* p = driver->player;
            if (p) {
                car->SetPlayerId(p->GetId());
                p->vehicleIds.push_back(carId);
                p->currentVehicle = p->vehicleIds.front();
            }
            driver->Setup(net, start, start->neighbours.front(), 0, 0);
            // Set once more after Setup, so the car ends up with this player whatever Setup did to
            // it.
            if (p) car->SetPlayerId(p->GetId());
        } else {
            auto* driver = new zrAIDriver(game);
            car->targetPriority = priority;
            // The previous driver goes before the new one is set up, so the two do not hold the
            // car together.
            if (zrDriver* old = car->GetDriver()) old->Destroy();
            car->SwitchHornAddOn(hornOn != 0);
            car->lightsOn = lightsOn;
            if (zrPlayer* p = driver->player) {
                p->vehicleIds.push_back(carId);
                p->currentVehicle = carId;
            }
            // The settings are filled in before Setup, so they are in place when it runs.
            driver->maxVelocity = maxVelocity;
            driver->maxAcceleration = maxAcceleration;
            driver->targetNodes = targetNodes;
            driver->allowWeaponControl = allowWeaponControl;
            driver->allowBoostControl = allowBoostControl;
            driver->respawnNearTarget = respawnNearTarget;
            driver->crushTraffic = crushTraffic;
            // An empty model name keeps the driver mesh the car already has, such as the one its
            // create-car node gave it.
            if (!driverModel.empty()) car->SetDriverMesh(driverModel);
            driver->Setup(0);
        }
    }
    Fire();
}

// Writes the newest layout, so the order must match the path SerializeLoad takes when each of its
// version tests passes.
void zrCreateAIDriver::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, carNodes);
    w.WriteInt(weaponLevel);
    w.WriteByte(spawnNearTarget);
    w.WriteByte(spawnRockets);
    w.WriteByte(hornOn);
    w.WriteByte(followPath);
    w.WriteString(firstPathNode);
    w.WriteByte(respawnNearTarget);
    w.WriteByte(lightsOn);
    w.WriteByte(nonAggressive);
    w.WriteFloat(maxVelocity);
    w.WriteFloat(maxAcceleration);
    WriteReferenceList(w, targetNodes);
    w.WriteByte(allowWeaponControl);
    w.WriteByte(allowBoostControl);
    w.WriteByte(crushTraffic);
    w.WriteString(driverModel);
    w.WriteFloat(priority);
    zrTrigger::SerializeSave(w);
}

// Reads the layout of the dump's version; fields the dump lacks keep the values they had. Without
// a stream nothing is read, the base part included.
void zrCreateAIDriver::SerializeLoad(DumpReader& r) {
    Stream* s = r.GetStream();
    if (!s) return;
    const int32_t v = r.GetVersion();
    if (v >= kCarListVersion) {
        ReadReferenceList(r, carNodes);
    } else {
        // Older dumps hold a single reference. A 0 there leaves the list empty, which makes the
        // trigger use its sender.
        carNodes.clear();
        int32_t one = 0;
        r.ReadReference(&one);
        if (one != 0) carNodes.push_back(one);
    }
    weaponLevel = s->ReadInt();
    spawnNearTarget = s->ReadByte();
    spawnRockets = s->ReadByte();
    hornOn = s->ReadByte();
    followPath = s->ReadByte();
    r.ReadString(firstPathNode);
    if (v >= kAISettingsVersion) {
        respawnNearTarget = s->ReadByte();
        lightsOn = s->ReadByte();
        nonAggressive = s->ReadByte();
        maxVelocity = s->ReadFloat();
        maxAcceleration = s->ReadFloat();
    }
    ReadReferenceList(r, targetNodes);
    if (v >= kControlVersion) {
        allowWeaponControl = s->ReadByte();
        allowBoostControl = s->ReadByte();
    }
    if (v >= kCrushVersion) crushTraffic = s->ReadByte();
    if (v >= kDriverModelVersion) r.ReadString(driverModel);
    if (v >= kPriorityVersion) priority = s->ReadFloat();
    zrTrigger::SerializeLoad(r);
}

// ---- zrCreateHumanDriver -------------------------------------------------------------------------

zrCreateHumanDriver::zrCreateHumanDriver() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
}

// Destroys the driver made by the last trigger. The id may outlive that driver, so it is looked up
// and its type checked again, and a second reset after the driver has gone does nothing.
void zrCreateHumanDriver::OnTriggerReset(void*, int32_t) {
    EntityRegistry* registry = GetOwner();
    if (!registry || createdDriver == 0) return;
    if (auto* driver = dynamic_cast<zrDriver*>(registry->FindById(static_cast<uint32_t>(createdDriver))))
        driver->Destroy();
}

// Stands for the local player and not for the car or the driver. It adds to the answer where the
// other nodes here replace it.
void zrCreateHumanDriver::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    const int32_t player = GetLocalPlayer(GetGame());
    // Without a local player (or with one of a game that has gone) there is nothing to stand for.
    EntityRegistry* registry = GetOwner();
    if (player != 0 && registry && dynamic_cast<zrPlayer*>(registry->FindById(static_cast<uint32_t>(player))))
        static_cast<TriggerTargets*>(payload)->push_back(player);
}

// Collects the vehicles, then makes one player who owns them all, with the first as the current
// one, and one driver for that player. Fires even when no vehicle was found and nothing was made.
void zrCreateHumanDriver::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    GameMLP* game = GetGame();
    std::vector<int32_t> vehicles;
    for (int32_t node : carNodes) {
        const int32_t id = ResolveSubject(registry, node);
        if (id != 0 && registry && registry->FindById(static_cast<uint32_t>(id))) vehicles.push_back(id);
    }
    // Falls back to the sender whenever no vehicle was found, so also when carNodes has entries
    // but their cars have gone; the AI node does so only for an empty list.
    if (vehicles.empty()) {
        const int32_t id = ResolveSubject(registry, SenderOf(payload, size));
        if (id != 0 && registry && registry->FindById(static_cast<uint32_t>(id))) vehicles.push_back(id);
    }
    if (!vehicles.empty() && registry && game) {
        auto* player = new zrPlayer();
        // The player must enter the registry first: the car, the driver and the local player
        // setting below all use it or its id.
        registry->AddToSceneNewId(player);
        player->vehicleIds = vehicles;
        player->currentVehicle = vehicles.front();
        // The vehicle may be an entity of another kind; it is still driven, but only a car takes
        // the player id and the gearbox choice here.
        if (zrCar* car = FindCar(registry, vehicles.front())) {
            car->SetPlayerId(player->GetId());
            // A mission's car drives with the gearbox the local player chose for the game.
            if (zrGameContext* context = ContextOf(game))
                for (const ParticipantRecord& p : context->participants)
                    if (p.computerDriven == 0 && p.clientId == 0) {
                        // The first record with both values 0 decides. With (computerDriven,
                        // clientId) records of (1, 0), (0, 2) and (0, 0), the third one is used.
                        car->setup.manualGears = p.carSetup.manualGears;
                        break;
                    }
        }
        auto* driver = new zrHumanDriver(game);
        registry->AddToSceneNewId(driver);
        // The driver steers the game's own camera.
        driver->Setup(player, GameFollowCamera(game));
        SetLocalPlayer(game, player->GetId());
        // The session's local car: near misses, the viewers and the local lighting follow it.
        if (zrGameContext* context = ContextOf(game)) context->localPlayerCarId = vehicles.front();
        // Overwritten by each trigger that makes a driver, so a reset reaches only the latest one.
        createdDriver = driver->GetId();
    }
    Fire();
}

void zrCreateHumanDriver::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, carNodes);
    zrTrigger::SerializeSave(w);
}

// Three layouts: version 1 holds one reference, versions 2 to 8 hold two, and from 9 on there is a
// counted list. The old forms keep a 0 reference as an entry, where the AI node's loader drops it.
void zrCreateHumanDriver::SerializeLoad(DumpReader& r) {
    if (r.GetVersion() >= kHumanListVersion) {
        ReadReferenceList(r, carNodes);
    } else {
        carNodes.clear();
        int32_t one = 0;
        r.ReadReference(&one);
        carNodes.push_back(one);
        if (r.GetVersion() != 1) {
            int32_t two = 0;
            r.ReadReference(&two);
            carNodes.push_back(two);
        }
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrDestroyAIDriver ---------------------------------------------------------------------------

zrDestroyAIDriver::zrDestroyAIDriver() { ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage); }

// Here targets names the nodes whose cars lose their driver, so the handler does not call Fire.
// Each car in an answer is handled, not just the last one, and a car without a driver is passed
// over.
void zrDestroyAIDriver::OnTriggerMessage(void*, int32_t) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    // Works on a copy, so the loop stays valid if destroying a driver changes the node's own list.
    const std::vector<int32_t> list = targets;
    for (int32_t node : list) {
        TriggerTargets answer;
        if (!QueryTriggerTargets(registry, node, &answer, 0)) continue;
        for (int32_t id : answer)
            if (zrCar* car = FindCar(registry, id))
                if (zrDriver* driver = car->GetDriver()) driver->Destroy();
    }
}

// keepCar comes before the base part, and the loader reads it in the same place.
void zrDestroyAIDriver::SerializeSave(DumpWriter& w) {
    w.WriteByte(keepCar);
    zrTrigger::SerializeSave(w);
}

void zrDestroyAIDriver::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) keepCar = s->ReadByte();
    zrTrigger::SerializeLoad(r);
}

// ---- zrCreateCharacterAI -------------------------------------------------------------------------

zrCreateCharacterAI::zrCreateCharacterAI() { ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage); }

// ---- registry ------------------------------------------------------------------------------------

namespace {

// The server creates the cars and runs the traffic; its clients follow. Nothing goes back.
constexpr NetDirection kDown = NetDirection::kToClient;
constexpr NetTarget kEntity = NetTarget::kEntity;

// Takes the size from the payload struct, so a row follows when the struct changes and stays equal
// to the sizeof that a handler compares with.
template <class T>
constexpr NetSizes SizeOf() {
    return NetSizes(static_cast<int32_t>(sizeof(T)));
}

// Each row ties a message to its direction, payload size and the node class that receives it.
// zrDelParked has no struct here, so its size of 4 bytes is written out and must be kept in step
// by hand.
constexpr NetMessageRow kDriverNodeRows[] = {
    {&msg::zrCreateCarMessage, kDown, SizeOf<zrCreateCarMessage>(), kEntity, &zrCreateCar::ClassTypeId},
    {&msg::zrRemoteAddCarMessage, kDown, SizeOf<zrRemoteAddCarMessage>(), kEntity, &zrSpawnTraffic::ClassTypeId},
    {&msg::zrDelCarMessage, kDown, SizeOf<zrDelCarMessage>(), kEntity, &zrSpawnTraffic::ClassTypeId},
    {&msg::zrTrafficCarPool, kDown, SizeOf<zrTrafficCarPool>(), kEntity, &zrSpawnTraffic::ClassTypeId},
    {&msg::zrAddParked, kDown, SizeOf<zrAddParked>(), kEntity, &zrSpawnTraffic::ClassTypeId},
    {&msg::zrDelParked, kDown, NetSizes(4), kEntity, &zrSpawnTraffic::ClassTypeId},
};

}  // namespace

// The table has static storage, so a caller can hold on to the rows for the whole run.
NetMessageRows DriverNodeNetMessages() {
    return kDriverNodeRows;
}

// May be called repeatedly, also from several threads as far as the class registration goes, since
// call_once lets that part run a single time.
void ProvideDriverNodes() {
    // Traffic appears and goes by what the world's visibility data says of the human cars.
    static WorldTrafficVisibility visibility;
    // Outside the call_once, so each call puts this visibility back in place. The object is static
    // because only its address is handed over and it must outlive the call.
    SetTrafficVisibility(&visibility);
    static std::once_flag once;
    std::call_once(once, [] {
        // The list also takes in node classes defined in other headers, such as zrSpawnTraffic and
        // the zrMP ones; a new driver node needs a line here to be registered with them.
        NodeClassRegistry::ProvideClass<zrCreateCar>("zrCreateCar");
        NodeClassRegistry::ProvideClass<zrCreateAIDriver>("zrCreateAIDriver");
        NodeClassRegistry::ProvideClass<zrCreateHumanDriver>("zrCreateHumanDriver");
        NodeClassRegistry::ProvideClass<zrDestroyAIDriver>("zrDestroyAIDriver");
        NodeClassRegistry::ProvideClass<zrSpawnTraffic>("zrSpawnTraffic");
        NodeClassRegistry::ProvideClass<zrCreateCharacterAI>("zrCreateCharacterAI");
        NodeClassRegistry::ProvideClass<zrMPCreateCar>("zrMPCreateCar");
        NodeClassRegistry::ProvideClass<zrMPScoreMenu>("zrMPScoreMenu");
        NodeClassRegistry::ProvideClass<zrMPAction>("zrMPAction");
    });
}

}  // namespace zr
