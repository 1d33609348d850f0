/*
 * Moves traffic cars between two lists: the pool, which owns its cars, and the active list, whose
 * cars belong to the registry. OnUpdate decides on a change and sends it to this node as a
 * message; the handlers do the moving, so local decisions, a server's messages and replayed
 * records share one path. The messages name cars by their position in these lists, so changes must
 * be applied in the same order wherever they are repeated. The random state in seed runs on from
 * the making of the pool to the later choices of node and car.
 */
#include "mission/nodes/drivers/spawn_traffic.h"

#include <algorithm>
#include <cmath>

#include "actors/roads/car_net.h"
#include "actors/drivers/driver_services.h"
#include "actors/drivers/traffic_driver.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/cardata/car_list.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/road_network.h"

namespace zr {

namespace {

// Borrowed, not owned: the installed object must outlive the updates that use it. While it is
// null, OnUpdate gets no candidate nodes and counts the cars on the road as hidden, so their
// timers run on.
TrafficVisibility* g_visibility = nullptr;
// Bounds the car count taken from a dump and the one PoolLimit works with, so the pool limit is at
// most 1536.
constexpr int32_t kMaxTrafficCars = 1024;

// Copies a message out of its raw payload. The size must match the type exactly; on a null payload
// or another size it returns false and leaves the output untouched, and the handlers then drop the
// message.
template <class T>
bool Read(void* payload, int32_t size, T* out) {
    if (!payload || size != static_cast<int32_t>(sizeof(T))) return false;
    *out = *static_cast<const T*>(payload);
    return true;
}

}  // namespace

void SetTrafficVisibility(TrafficVisibility* visibility) { g_visibility = visibility; }

zrSpawnTraffic::zrSpawnTraffic() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrEntityKilled, OnEntityKilled);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCollisionCull);
    ZR_HANDLE_MESSAGE(msg::zrTrafficCarPool, OnTrafficCarPool);
    ZR_HANDLE_MESSAGE(msg::zrAddParked, OnAddParked);
    ZR_HANDLE_MESSAGE(msg::zrRemoteAddCarMessage, OnRemoteAddCar);
    ZR_HANDLE_MESSAGE(msg::zrAddCarMessage, OnAddCar);
    ZR_HANDLE_MESSAGE(msg::zrDelParked, OnDelParked);
    ZR_HANDLE_MESSAGE(msg::zrDelCarMessage, OnDelCar);
    // The probe is set up once and left disabled; OnUpdate enables it just for its one query. With
    // this node as its owner, what it touches is reported to OnCollisionCull.
    probeSphere.SetFlag(PhysicsObject::kActive, true);
    probeSphere.SetCategoryBits(16);
    probeSphere.SetCollideBits(0xA00);
    probeSphere.SetOwner(this);
    probeSphere.Disable();
}

zrSpawnTraffic::zrSpawnTraffic(const zrSpawnTraffic& o)
    : zrTrigger(o),
      nodeRefs(o.nodeRefs),
      outerRadius(o.outerRadius),
      innerRadius(o.innerRadius),
      thirdDistance(o.thirdDistance),
      carCount(o.carCount),
      unusedInt(o.unusedInt) {
    unusedFlags[0] = o.unusedFlags[0];
    unusedFlags[1] = o.unusedFlags[1];
}

zrSpawnTraffic::~zrSpawnTraffic() = default;

// Null without a game, without road networks, or when the traffic network is not a zrCarNet, so
// callers must check the result.
zrCarNet* zrSpawnTraffic::GetTrafficNet() const {
    GameMLP* game = GetGame();
    RoadNetworks* pair = game ? game->GetRoadNetworks() : nullptr;
    return pair ? dynamic_cast<zrCarNet*>(pair->traffic) : nullptr;
}

// Repeating an entry turns an even draw over the list into a weighted one: multipliers 2, 0 and 1
// for A, B and C give A, A, C, so A is drawn twice as often as C and B not at all. Null
// descriptions are left out, so users of the list may dereference its entries.
std::vector<const CarDescription*> zrSpawnTraffic::WeightedTrafficList(const std::vector<const CarDescription*>& cars) {
    std::vector<const CarDescription*> list;
    for (const CarDescription* d : cars)
        if (d)
            for (int32_t i = 0; i < d->trafficMultiplier; ++i)
                list.push_back(d);
    return list;
}

void zrSpawnTraffic::MakePoolCar(const CarDescription* d, int32_t skin) {
    GameMLP* game = GetGame();
    if (!game || !d) return;
    auto car = std::make_unique<zrCar>(game, d, skin);
    car->trafficCar = 1;
    car->trafficFlag = 1;
    // The car reports its events to this node from the start, which is how OnEntityKilled gets to
    // hear of it and can pass the news on.
    zrEntityIdMessage listener;
    listener.id = GetId();
    car->HandleMessage(msg::zrAddEntityListener.Hash(), &listener, sizeof(listener), 0);
    pool.push_back(std::move(car));
}

void zrSpawnTraffic::OnTriggerPreCache(void*, int32_t) {
    // Cars on the road came from the pool, so either list holding something means the stock exists
    // already; a second pre-cache must not add another one.
    if (!pool.empty() || !activeCars.empty()) return;
    std::vector<const CarDescription*> all;
    for (int32_t i = 0; i < GlobalCarList().Count(); ++i)
        all.push_back(GetCarDescription(i));
    const std::vector<const CarDescription*> list = WeightedTrafficList(all);
    if (list.empty()) return;
    // The draws start from the stored seed, and the advanced state is written back after the loop.
    // An equal seed, car count and catalogue therefore give the same cars in the same pool order.
    LcgRandom random(seed);
    // Comparing with the unrounded product rounds the number of cars up: a count of 3 gives 4.5,
    // so i runs from 0 to 4 and 5 cars are made, the same number PoolLimit returns.
    for (int32_t i = 0; 1.5f * static_cast<float>(carCount) > static_cast<float>(i); ++i) {
        const CarDescription* d = list[static_cast<size_t>(random.NextIndex(static_cast<int32_t>(list.size())))];
        // At least 1, so that the draw below has a valid range for a description without skins;
        // such a car gets skin 0.
        const int32_t skins = std::max<int32_t>(1, static_cast<int32_t>(d->skins.size()));
        const int32_t skin = random.NextIndex(skins);
        MakePoolCar(d, skin);
    }
    seed = random.State();
}

// The clamp comes before the multiplication, so a huge or negative count can neither overflow nor
// give a negative limit. A count of 3 gives (9 + 1) / 2 = 5, and 64 gives 193 / 2 = 96.
int32_t zrSpawnTraffic::PoolLimit() const {
    // 1.5 pool cars per car, rounded up, as the pool is made.
    return (3 * std::clamp(carCount, 0, kMaxTrafficCars) + 1) / 2;
}

void zrSpawnTraffic::OnTrafficCarPool(void* payload, int32_t size) {
    zrTrafficCarPool m;
    if (!Read(payload, size, &m)) return;
    // A server's pool messages fill the pool up to its size, no further.
    if (static_cast<int32_t>(pool.size() + activeCars.size()) >= PoolLimit()) {
        // Told once per node; otherwise each further message to a full pool would add a line to
        // the log.
        if (!poolFullTold_)
            LogMessage("zrSpawnTraffic: ^1the traffic pool holds its %d cars^7; further pool cars are refused",
                       PoolLimit());
        poolFullTold_ = true;
        return;
    }
    // The car is named by hash rather than by catalogue index; a negative index means that this
    // catalogue does not have it.
    const int32_t index = FindCarIndexByHash(m.nameHash, false);
    const CarDescription* d = index < 0 ? nullptr : GetCarDescription(index);
    if (!d) {
        LogMessage("zrSpawnTraffic: ^1no car with name hash %d^7 for the pool", m.nameHash);
        return;
    }
    MakePoolCar(d, m.skin);
}

void zrSpawnTraffic::OnTriggerMessage(void* payload, int32_t size) {
    // Until this is set OnUpdate neither spawns nor removes cars by its own decision; held replay
    // changes are applied regardless.
    active = 1;
    FireAs(GetId());
    (void)payload;
    (void)size;
}

void zrSpawnTraffic::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    auto* list = static_cast<TriggerTargets*>(payload);
    // Whoever targets this node gets its cars, those on the road first and then the waiting ones.
    // A record whose car was destroyed elsewhere has no id to give and is skipped.
    for (const ActiveCar& a : activeCars)
        if (a.car) list->push_back(a.car->GetId());
    for (const auto& car : pool)
        list->push_back(car->GetId());
}

void zrSpawnTraffic::OnEntityKilled(void* payload, int32_t size) {
    zrEntityKilled k;
    if (!Read(payload, size, &k)) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    // A copy is walked, because a listener may add or remove itself while it handles the message,
    // which would upset a loop over the member. Each receiver also gets a fresh copy of the
    // message, so what one writes into it does not reach the next.
    const std::vector<int32_t> list = listeners;
    for (int32_t id : list) {
        zrEntityKilled copy = k;
        registry->SendById(static_cast<uint32_t>(id), msg::zrEntityKilled.Hash(), &copy, sizeof(copy), 0);
    }
}

void zrSpawnTraffic::OnAddEntityListener(void* payload, int32_t size) {
    zrEntityIdMessage m;
    if (!Read(payload, size, &m)) return;
    // An id is kept once however often it is added, so one removal is enough and no listener hears
    // of a kill twice.
    if (std::find(listeners.begin(), listeners.end(), m.id) == listeners.end()) listeners.push_back(m.id);
}

void zrSpawnTraffic::OnDelEntityListener(void* payload, int32_t size) {
    zrEntityIdMessage m;
    if (!Read(payload, size, &m)) return;
    auto it = std::find(listeners.begin(), listeners.end(), m.id);
    if (it != listeners.end()) listeners.erase(it);
}

void zrSpawnTraffic::OnCollisionCull(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(CollisionPayload))) return;
    // Clearing proceed keeps the contact from being carried out: the probe only counts what it
    // touches and pushes nothing away.
    static_cast<CollisionPayload*>(payload)->proceed = 0;
    ++probeHits;
}

// Gives 0 when the game has no session link, so messages can be stamped without a check by the
// caller.
int32_t zrSpawnTraffic::TimeStamp() const {
    CarSessionLink* link = FindCarSessionLink(GetGame());
    return link ? link->GetReplayTimeStamp() : 0;
}

// Does nothing unless a replay recorder is present, so the handlers call it unconditionally once a
// change has been made.
void zrSpawnTraffic::Record(const TypeId& message, const void* payload, int32_t size) {
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    if (!context || !context->HasReplayRecorder()) return;
    if (MissionServices* services = ServicesOf(game))
        services->RecordReplayEvent(game, GetId(), message.Hash(), payload, size);
}

// Does nothing without a server endpoint, so the same code serves single-player games and clients.
void zrSpawnTraffic::SendToClients(const TypeId& message, const void* payload, int32_t size) {
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    if (!context || !context->HasServerEndpoint()) return;
    if (MissionServices* services = ServicesOf(game)) services->SendToClients(game, GetId(), message.Hash(), payload, size);
}

// The bytes are copied because the sender's buffer need not outlive the call. While OnUpdate hands
// out the held changes, applyingHeld_ makes this answer false; without that each change would be
// put back on the list instead of being applied.
bool zrSpawnTraffic::HoldForUpdate(int32_t messageId, const void* payload, int32_t size) {
    if (applyingHeld_ || !payload || size <= 0) return false;
    zrGameContext* context = ContextOf(GetGame());
    if (!context || !context->HasReplayPlayer()) return false;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    heldChanges.push_back(HeldChange{messageId, std::vector<uint8_t>(bytes, bytes + size)});
    return true;
}

void zrSpawnTraffic::OnUpdate(void* payload, int32_t size) {
    float dt = 0.0f;
    if (!Read(payload, size, &dt)) return;
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    if (game && context && context->HasReplayPlayer()) {
        // The replay's changes of this step, where the recorded game made them.
        std::vector<HeldChange> changes;
        // The list is emptied before the changes are handled, so each is applied once. They go
        // through HandleMessage in the order of their arrival, which the list positions inside
        // them depend on.
        changes.swap(heldChanges);
        applyingHeld_ = true;
        for (HeldChange& c : changes)
            HandleMessage(c.messageId, c.payload.data(), static_cast<int32_t>(c.payload.size()), 0);
        applyingHeld_ = false;
        // A replay stops here: its adds and removals come from the record, and decisions made on
        // top of them would shift the lists.
        return;
    }
    if (!active || !game) return;
    // A ghost race has no traffic.
    if (context && context->IsGhostRace()) return;
    // Keeping cars: the first one hidden for more than 5 s goes, or the first one destroyed by
    // something else (its record goes the same way, so that clients and replays drop it too).
    for (size_t i = 0; i < activeCars.size(); ++i) {
        ActiveCar& a = activeCars[i];
        if (!a.car) a.hiddenTime = 0.0f;
        else if (g_visibility && g_visibility->IsSeen(game, a.car)) a.hiddenTime = 0.0f;
        else a.hiddenTime += dt;
        // The limit must be passed, not just reached: with steps of 0.5 s a hidden car stands at
        // 5.0 after ten updates and goes at the eleventh. One sighting before that sets the time
        // back to zero.
        if (!a.car || a.hiddenTime > 5.0f) {
            zrDelCarMessage del;
            del.timeStamp = TimeStamp();
            del.activeIndex = static_cast<int32_t>(i);
            SendToClients(msg::zrDelCarMessage, &del, sizeof(del));
            HandleMessage(msg::zrDelCarMessage.Hash(), &del, sizeof(del), 0);
            // The handler has erased an element, so the reference and the index are stale. Cars
            // further down the list do not get their time added in this update.
            break;
        }
    }
    // Spawning: one attempt.
    if (static_cast<int32_t>(activeCars.size()) >= carCount) return;
    std::vector<int32_t> candidates;
    if (g_visibility) g_visibility->GetCandidateNodes(game, &candidates);
    zrCarNet* net = GetTrafficNet();
    // Both lists must have entries before the draws below, which need a range of at least 1.
    if (candidates.empty() || pool.empty() || !net) return;
    LcgRandom random(seed);
    const int32_t nodeIndex = candidates[static_cast<size_t>(random.NextIndex(static_cast<int32_t>(candidates.size())))];
    const int32_t poolIndex = random.NextIndex(static_cast<int32_t>(pool.size()));
    // Stored before the node and the space around it are checked, so a failed attempt still moves
    // the sequence on and the next update does not just repeat the same draw.
    seed = random.State();
    const RoadNode* node = net->GetNode(nodeIndex);
    if (!node) return;
    // Counts the hits of this one query, so it must start from zero. OnCollisionCull raises it
    // while CollideObject runs.
    probeHits = 0;
    const CarDescription* d = pool[static_cast<size_t>(poolIndex)]->GetDescription();
    // The space asked for grows with the chosen car: half extents of 2, 1 and 2 have length 3 and
    // give a radius of 16.5. A car without a description counts as length 1, which gives 5.5.
    probeSphere.SetRadius(std::max(5.5f * (d ? d->boundsHalfExtents.Length() : 1.0f), kMinimumSize));
    probeSphere.SetPosition(node->position);
    if (PhysicsWorld* world = game->GetPhysicsWorld()) {
        probeSphere.Enable();
        world->CollideObject(&probeSphere);
        // Disabled again at once, so that the probe takes no part in the ordinary physics step.
        probeSphere.Disable();
    }
    if (probeHits > 0) return;
    zrAddCarMessage add;
    add.timeStamp = TimeStamp();
    add.poolIndex = poolIndex;
    add.nodeIndex = net->NodeIndex(node);
    add.seed = 0;
    HandleMessage(msg::zrAddCarMessage.Hash(), &add, sizeof(add), 0);
}

// Gives the add a fresh entity id, applies it here and then sends it to the clients with that id,
// so that the car has the same id on both sides. A replay's add waits for OnUpdate and comes back
// through here.
void zrSpawnTraffic::OnAddCar(void* payload, int32_t size) {
    if (HoldForUpdate(msg::zrAddCarMessage.Hash(), payload, size)) return;
    zrRemoteAddCarMessage m;
    if (!Read(payload, size, &m.add) || !GetOwner()) return;
    m.carId = static_cast<int32_t>(GetOwner()->NewId());
    HandleMessage(msg::zrRemoteAddCarMessage.Hash(), &m, sizeof(m), 0);
    SendToClients(msg::zrRemoteAddCarMessage, &m, sizeof(m));
}

// Puts a pool car on the road. All checks come before the first change, so a refused message
// leaves the pool, the road and the record as they were.
void zrSpawnTraffic::OnRemoteAddCar(void* payload, int32_t size) {
    zrRemoteAddCarMessage m;
    EntityRegistry* registry = GetOwner();
    GameMLP* game = GetGame();
    if (!Read(payload, size, &m) || !registry || !game) return;
    zrCarNet* net = GetTrafficNet();
    const RoadNode* node = net ? net->GetNode(m.add.nodeIndex) : nullptr;
    const uint32_t id = static_cast<uint32_t>(m.carId);
    // Indices and ids are checked: out of range or taken, the message is dropped. A server's id
    // must lie in the range of the server's entities (a client's own ids start above it); the
    // server and a single-player game use their own fresh ids, whatever their range.
    const bool fromServer = IsPureNetworkClient(game);
    const bool outOfRange = fromServer ? (id < kRunTimeFirstId || id >= kClientRunTimeFirstId) : id == 0;
    if (!node || m.add.poolIndex < 0 || m.add.poolIndex >= static_cast<int32_t>(pool.size()) || outOfRange ||
        registry->FindById(id)) {
        LogMessage("zrSpawnTraffic: ^1refused traffic car (pool %d, node %d, id %d)^7", m.add.poolIndex,
                   m.add.nodeIndex, m.carId);
        return;
    }
    // The draw works on a copy of the seed. The message carries the seed itself, so a client or a
    // replay picks the same neighbour and turns the car the same way, and the driver's Setup below
    // gets the value from before the draw.
    uint32_t s = static_cast<uint32_t>(m.add.seed);
    const RoadNode* next = node->PickRandomNeighbour(&s, nullptr);
    // A node without neighbours leads to itself; the direction is then zero and the car keeps the
    // identity rotation.
    if (!next) next = node;
    const Vector3 toward = next->position - node->position;
    const Quaternion rotation = toward.Length() > 0.0f ? FacingAlong(toward) : Quaternion::Identity;
    std::unique_ptr<zrCar> owned = std::move(pool[static_cast<size_t>(m.add.poolIndex)]);
    // The emptied slot goes at once, so the pool holds no null entries, but later cars move down
    // by one: taking index 1 from A, B, C leaves A, C, and C is now index 1.
    pool.erase(pool.begin() + m.add.poolIndex);
    // From here the registry owns the car, and the active list holds a plain pointer to it.
    zrCar* car = owned.release();
    // A car may have been on the road before and come back damaged, so it starts with full hit
    // points each time.
    car->SetHitPoints(car->GetMaxHitPoints());
    zrCar::Spawn(car, node->position, rotation, Vector3(0.0f, 0.0f, -50.0f), m.carId);
    activeCars.push_back(ActiveCar{car, 0.0f});
    // Needed because the pointer just stored is not an owning one: ForgetCar clears it if
    // something else destroys the car.
    carsGoing_.Watch(registry);
    // Drivers are made only where the traffic is decided. On a network client the record keeps
    // player id 0, and DropDriver then has no player to look up.
    if (!IsPureNetworkClient(game)) {
        auto* driver = new zrTrafficDriver(game);
        if (zrPlayer* p = driver->player) {
            activeCars.back().playerId = p->GetId();
            car->SetPlayerId(p->GetId());
            p->vehicleIds.push_back(car->GetId());
            p->currentVehicle = p->vehicleIds.front();
        }
        driver->Setup(net, node, next, static_cast<uint32_t>(m.add.seed), 0);
    }
    // The recorded message is the inner one, without the car id: on playback it enters through
    // OnAddCar, which takes a new id.
    Record(msg::zrAddCarMessage, &m.add, sizeof(m.add));
}

void zrSpawnTraffic::OnDelCar(void* payload, int32_t size) {
    if (HoldForUpdate(msg::zrDelCarMessage.Hash(), payload, size)) return;
    zrDelCarMessage m;
    if (!Read(payload, size, &m)) return;
    if (m.activeIndex < 0 || m.activeIndex >= static_cast<int32_t>(activeCars.size())) {
        LogMessage("zrSpawnTraffic: ^1refused removal of traffic car %d^7", m.activeIndex);
        return;
    }
    // A copy, because the element is erased below. The driver is dropped first, while the car
    // still leads to it.
    const ActiveCar record = activeCars[static_cast<size_t>(m.activeIndex)];
    DropDriver(record);
    if (zrCar* car = record.car) {
        car->SetPlayerId(0);
        car->RemoveFromScene();
        // The car goes to the end of the pool and is owned by it again. A record whose car is gone
        // returns nothing and is just erased.
        pool.emplace_back(car);
    }
    activeCars.erase(activeCars.begin() + m.activeIndex);
    Record(msg::zrDelCarMessage, &m, sizeof(m));
}

// Takes the driver from the car if there still is one, otherwise from the player id in the record.
// Either may be missing, for instance on a client, and is then skipped.
void zrSpawnTraffic::DropDriver(const ActiveCar& record) {
    zrDriver* driver = nullptr;
    zrPlayer* player = nullptr;
    EntityRegistry* registry = GetOwner();
    if (record.car) {
        driver = record.car->GetDriver();
        player = driver ? driver->player.Get() : nullptr;
    } else if (registry && record.playerId != 0) {
        // A car destroyed elsewhere: its driver is found through the player made for it.
        Entity* p = registry->FindById(static_cast<uint32_t>(record.playerId));
        player = p && p->IsA(zrPlayer::ClassTypeId().Hash()) ? static_cast<zrPlayer*>(p) : nullptr;
        Entity* d = player ? registry->FindById(static_cast<uint32_t>(player->driverId)) : nullptr;
        driver = d && d->IsA(zrDriver::ClassTypeId().Hash()) ? static_cast<zrDriver*>(d) : nullptr;
    }
    // The driver goes with the player it made for the car.
    if (driver) {
        // The link is cut before either object is destroyed, so the driver does not go while still
        // pointing at the player; the player was read out beforehand.
        driver->player = nullptr;
        driver->Destroy();
    }
    if (player) player->Destroy();
}

// Only the pointer is cleared. The record stays, so the positions of the other cars hold until the
// next update removes it by the usual message.
void zrSpawnTraffic::ForgetCar(const Entity* entity) {
    for (ActiveCar& a : activeCars)
        if (a.car && static_cast<const Entity*>(a.car) == entity) a.car = nullptr;
}

void zrSpawnTraffic::OnAddParked(void* payload, int32_t size) {
    zrAddParked m;
    if (!Read(payload, size, &m)) return;
    // The index comes from a message and is checked before it is used; a refusal changes nothing.
    if (m.parkedIndex < 0 || m.parkedIndex >= static_cast<int32_t>(parkedCars.size())) {
        LogMessage("zrSpawnTraffic: ^1no parked car %d^7", m.parkedIndex);
        return;
    }
    const ParkedCar& p = parkedCars[static_cast<size_t>(m.parkedIndex)];
    if (p.car) zrCar::Spawn(p.car, p.position, p.rotation, Vector3(), m.carId);
}

void zrSpawnTraffic::OnDelParked(void* payload, int32_t size) {
    int32_t index = 0;
    if (!Read(payload, size, &index)) return;
    if (index < 0 || index >= static_cast<int32_t>(parkedCars.size())) {
        LogMessage("zrSpawnTraffic: ^1no parked car %d^7", index);
        return;
    }
    // The entry keeps its car pointer, so a later zrAddParked with the same index can spawn the
    // car again.
    if (zrCar* car = parkedCars[static_cast<size_t>(index)].car) car->RemoveFromScene();
}

// SerializeLoad reads the same fields in the same order, with the base class last, so a change
// here needs the same change there. The three distances are written as fixed numbers, whatever the
// members hold.
void zrSpawnTraffic::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, nodeRefs);
    w.WriteFloat(1500.0f);
    w.WriteFloat(1000.0f);
    w.WriteFloat(2000.0f);
    w.WriteInt(carCount);
    w.WriteInt(unusedInt);
    w.WriteByte(unusedFlags[0]);
    w.WriteByte(unusedFlags[1]);
    zrTrigger::SerializeSave(w);
}

void zrSpawnTraffic::SerializeLoad(DumpReader& r) {
    ReadReferenceList(r, nodeRefs);
    if (Stream* s = r.GetStream()) {
        // Passes over the three distances, 3 floats of 4 bytes each; the members keep the values
        // they have.
        s->Skip(12);
        carCount = s->ReadInt();
        // The pool holds 1.5 cars per car: a count beyond what a game can hold is a damaged dump.
        if (carCount < 0 || carCount > kMaxTrafficCars) {
            LogMessage("zrSpawnTraffic: ^1car count %d^7 out of range; %d used", carCount,
                       std::clamp(carCount, 0, kMaxTrafficCars));
            carCount = std::clamp(carCount, 0, kMaxTrafficCars);
        }
        unusedInt = s->ReadInt();
        unusedFlags[0] = s->ReadByte();
        unusedFlags[1] = s->ReadByte();
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
