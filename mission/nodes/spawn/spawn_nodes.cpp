/*
 * Turns mission triggers into live actors: one boss per firing, or a crowd of walkers recycled
 * between a pool and the scene. A boss belongs to the registry as soon as it is added, and the
 * node keeps just its id. A pedestrian moves from pool to scene in SpawnOne and back in
 * ReturnDoneWalkers, so pool holds owned objects while active holds ids that must be looked up
 * again before use. The trigger must come before updates have any effect, since it sets started
 * and fills the pool. PrepareSpawnRings must run before SpawnOne, which reads spawnRings.
 */
#include "mission/nodes/spawn/spawn_nodes.h"

#include <algorithm>
#include <mutex>

#include "actors/pedestrians/pedestrian.h"
#include "actors/pedestrians/pedestrian_type.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/math/camera/camera.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "vehicles/aircraft/chopper_boss.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/world_loader.h"

namespace zr {

// ---- zrSpawnBoss -----------------------------------------------------------------------------------

zrSpawnBoss::zrSpawnBoss() {
    ZR_HANDLE_MESSAGE(msg::zrSpawnBossMessage, OnSpawnBossMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

// Refuses a bad id before anything is built. bossId changes only after the registry has accepted
// the boss, so a failed attempt leaves the previous boss's id in place.
bool zrSpawnBoss::SpawnUnder(int32_t id) {
    EntityRegistry* registry = GetOwner();
    if (!registry || !WideEqualsNoCase(kind, u"Chopper")) return false;
    if (id == 0 || registry->FindById(static_cast<uint32_t>(id))) {
        LogMessage("zrSpawnBoss %d: ^1the id %d is %s^7; no boss is made", GetId(), id, id == 0 ? "0" : "taken");
        return false;
    }
    auto* boss = new zrChopperBoss(GetGame());
    boss->Start(position, rotation, bossTargets);
    // The registry takes the boss over only on success; after a refusal it still belongs to this
    // function and has to be deleted here.
    if (!registry->AddToScene(boss, static_cast<uint32_t>(id))) {
        delete boss;
        return false;
    }
    bossId = id;
    return true;
}

// Unlike the trigger, this neither looks at enabled nor fires the targets.
void zrSpawnBoss::OnSpawnBossMessage(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrSpawnBossMessage))) return;
    SpawnUnder(static_cast<const zrSpawnBossMessage*>(payload)->id);
}

void zrSpawnBoss::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    // The result is ignored: the targets fire even when no boss could be made, for instance with
    // another kind.
    if (EntityRegistry* registry = GetOwner()) SpawnUnder(static_cast<int32_t>(registry->NewId()));
    Fire();
}

void zrSpawnBoss::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload) return;
    // This is 0 until a first boss has been registered.
    static_cast<TriggerTargets*>(payload)->push_back(bossId);
}

void zrSpawnBoss::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* render = static_cast<const TriggerRender*>(payload);
    if (!render->drawing) return;
    render->drawing->DrawLine(position, position + Vector3(0.0f, 10.0f, 0.0f), ColorF{1.0f, 1.0f, 1.0f, 1.0f});
}

void zrSpawnBoss::SerializeSave(DumpWriter& w) {
    w.WriteString(kind);
    WritePlacement(w, position, rotation);
    w.WriteReference(linkedObject);
    // The older layout has room for one target, so a list of 5, 8, 9 written at version 28 keeps
    // only 5. An empty list is written as 0, which loading turns back into an empty list.
    if (w.GetVersion() >= kBossTargetListVersion)
        WriteReferenceList(w, bossTargets);
    else
        w.WriteReference(bossTargets.empty() ? 0 : bossTargets.front());
    zrTrigger::SerializeSave(w);
}

void zrSpawnBoss::SerializeLoad(DumpReader& r) {
    Stream* s = r.GetStream();
    if (!s) return;
    r.ReadString(kind);
    ReadPlacement(*s, position, rotation);
    r.ReadReference(&linkedObject);
    if (r.GetVersion() >= kBossTargetListVersion) {
        ReadReferenceList(r, bossTargets);
    } else {
        // The list is emptied first so that loading into a node already in use does not add to its
        // old targets.
        bossTargets.clear();
        int32_t one = 0;
        r.ReadReference(&one);
        if (one != 0) bossTargets.push_back(one);
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrSpawnPedestrians --------------------------------------------------------------------------

zrSpawnPedestrians::zrSpawnPedestrians() {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCollisionCull);
    // The probe is never seen as an obstacle of its own: it is a ghost owned by this node, and its
    // contacts reach OnCollisionCull, which counts them.
    probe.SetCategoryBits(0);
    probe.SetCollideBits(4096);
    probe.SetFlag(PhysicsObject::kActive, true);
    probe.SetFlag(PhysicsObject::kGhost, true);
    probe.SetOwner(this);
}

// Delegating to the default constructor registers the handlers and sets up the probe, which a
// plain member copy would leave tied to the other node. started and poolFilled_ stay at their
// defaults, so the copy fills its own pool when triggered.
zrSpawnPedestrians::zrSpawnPedestrians(const zrSpawnPedestrians& o) : zrSpawnPedestrians() {
    SetGame(o.GetGame());
    editorBox = o.editorBox;
    enabled = o.enabled;
    targets = o.targets;
    referencedObjects = o.referencedObjects;
    spawnIn = o.spawnIn;
    spawnOut = o.spawnOut;
    remove = o.remove;
    count = o.count;
    type = o.type;
    fullStart = o.fullStart;
    instantEmpty = o.instantEmpty;
}

// Defined here because the header only forward-declares zrSmartPed, and destroying the pool's
// unique_ptrs needs the complete type.
zrSpawnPedestrians::~zrSpawnPedestrians() = default;

void zrSpawnPedestrians::RemoveObjectFromOwner() {
    // Only pooled pedestrians are destroyed here; those walking in the scene are not in the pool
    // and are left alone.
    pool.clear();
    zrTrigger::RemoveObjectFromOwner();
}

void zrSpawnPedestrians::FillPool() {
    if (poolFilled_) return;
    // Set before the checks below, so a call that finds no types or a count of 0 also uses up the
    // single filling.
    poolFilled_ = true;
    const int32_t types = PedestrianTypeList::Count();
    if (types == 0 || count <= 0) return;
    const PedestrianGame game = PedestrianGameOf(GetGame());
    const int32_t n = std::min(count, kMaxPooledPedestrians);
    if (n < count)
        LogMessage("zrSpawnPedestrians %d: ^1a pool of %d pedestrians is too large^7; %d are made", GetId(), count, n);
    // Types are dealt in turn: with 3 types and a count of 5 the pool gets types 0, 1, 2, 0, 1.
    for (int32_t i = 0; i < n; ++i)
        pool.push_back(std::make_unique<zrSmartPed>(game, PedestrianTypeList::Get(i % types)));
}

void zrSpawnPedestrians::PrepareSpawnRings() {
    spawnRings.clear();
    // An empty ring list means that any node will do, which is why the case without a camera still
    // adds a ring.
    if (!referencedObjects.empty()) return;
    GameMLP* game = GetGame();
    zrCamera* camera = game ? game->GetCamera() : nullptr;
    SpawnRing ring;
    // Without a camera no node fits: nothing spawns.
    if (camera) {
        ring.centre = camera->GetPosition();
        // Squared so that distances can be compared without a root: the defaults 3000 and 1000
        // become 9,000,000 and 1,000,000.
        ring.outerSquared = spawnIn * spawnIn;
        ring.innerSquared = spawnOut * spawnOut;
    }
    spawnRings.push_back(ring);
}

bool zrSpawnPedestrians::SpawnOne() {
    // An attempt ends at the first thing that does not fit; the next one starts afresh.
    GameMLP* game = GetGame();
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    const WorldNodeGraph* graph = world ? world->GetNodeGraph() : nullptr;
    EntityRegistry* registry = GetOwner();
    if (!graph || !registry) return false;
    // 1. A node.
    const int32_t index = PickSpawnNode(*graph, spawnRings, true);
    if (index < 0 || index >= static_cast<int32_t>(graph->nodes.size())) return false;
    // 2. and 3. A pooled pedestrian.
    if (pool.empty()) return false;
    const size_t pick = static_cast<size_t>(Random15()) % pool.size();
    zrSmartPed* ped = pool[pick].get();
    // 4. and 5. The place must be free.
    const WorldGraphNode& node = graph->nodes[static_cast<size_t>(index)];
    // Must be cleared before the query, because OnCollisionCull adds to it during CollideObject
    // and the result is read right after.
    contactCount = 0;
    const PedestrianType* t = ped->GetType();
    probe.SetRadius(3.0f * (t ? t->size.Length() : 1.0f));
    probe.SetPosition(node.position);
    if (PhysicsWorld* physics = game->GetPhysicsWorld()) physics->CollideObject(&probe);
    if (contactCount != 0) return false;
    // 6. It walks from the node.
    std::unique_ptr<zrSmartPed> owned = std::move(pool[pick]);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
    // These point into the world's graph, so they hold only as long as its node list stays as it
    // is.
    ped->currentNode = &node;
    ped->nextNode = PickRandomNeighbour(node, nullptr);
    // A node drawn as its own neighbour counts as having nowhere to go.
    if (ped->nextNode == &node) ped->nextNode = nullptr;
    ped->position = node.position;
    // On failure owned destroys the pedestrian, which has already left the pool; release comes
    // only once the scene has it.
    if (!registry->AddToSceneNewId(owned.get())) return false;
    owned.release();
    // IsDone takes a living walker in state 0 as finished, so a new one has to leave that state
    // before the next step.
    ped->SetAnimationState(1);
    active.push_back(ped->GetId());
    return true;
}

void zrSpawnPedestrians::OnTriggerMessage(void* payload, int32_t size) {
    started = 1;
    {
        // Without a pedestrian graph there is nowhere to stand: no pool is made.
        GameMLP* game = GetGame();
        WorldFileLoader* world = game ? game->GetWorld() : nullptr;
        if (world && world->GetNodeGraph() && !world->GetNodeGraph()->nodes.empty()) FillPool();
        // The walkers' ground shadows are drawn by the world's shared shadow.
        if (world && (!pool.empty() || !active.empty())) world->PlaceCarShadow();
    }
    if (fullStart) {
        PrepareSpawnRings();
        // No more attempts than the pool can ever hold (the count comes from the mission file).
        const int32_t attempts = std::min(count, kMaxPooledPedestrians);
        // Attempts, not spawns, are counted: taken places can leave fewer walkers than count, and
        // OnUpdate makes up the rest one step at a time.
        for (int32_t i = 0; i < attempts && !pool.empty(); ++i)
            SpawnOne();
    }
    Fire();
}

// A dead walker whose time is not yet up can still be done by distance. Height is ignored. With
// remove at 3500 and spawnIn at 3000, a walker off by 2100 and 2800 is exactly 3500 away and
// stays; with remove at 2000 the limit would be 3000 and it would go.
bool zrSpawnPedestrians::IsDone(const zrSmartPed& walker, const Vector3* camera) const {
    if (walker.health == 0.0f && walker.deadTime >= kWalkerCorpseSeconds) return true;
    if (walker.health != 0.0f && walker.animationState == 0) return true;
    if (!camera) return false;
    const float limit = std::max(remove, spawnIn);
    const float dx = walker.position.x - camera->x, dz = walker.position.z - camera->z;
    // Written as a negated comparison so that a position that is not a number also counts as too
    // far.
    return !(dx * dx + dz * dz <= limit * limit);
}

int32_t zrSpawnPedestrians::ReturnDoneWalkers() {
    EntityRegistry* registry = GetOwner();
    if (!registry) return 0;
    GameMLP* game = GetGame();
    zrCamera* camera = game ? game->GetCamera() : nullptr;
    Vector3 cameraPosition;
    if (camera) cameraPosition = camera->GetPosition();
    int32_t returned = 0;
    for (size_t i = 0; i < active.size();) {
        // Only what is still registered under the id is ours: a walker destroyed elsewhere (a game
        // reset) is forgotten.
        auto* walker = dynamic_cast<zrSmartPed*>(registry->FindById(static_cast<uint32_t>(active[i])));
        if (!walker) {
            // Erasing moves the next id into slot i, so i advances only when a walker is kept.
            active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!IsDone(*walker, camera ? &cameraPosition : nullptr)) {
            ++i;
            continue;
        }
        // Taken out of the scene before the pool becomes its owner, so that it never belongs to
        // both.
        registry->RemoveFromScene(walker);
        pool.emplace_back(walker);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
        ++returned;
    }
    return returned;
}

void zrSpawnPedestrians::OnUpdate(void* payload, int32_t size) {
    if (!started || !payload || size < static_cast<int32_t>(sizeof(float))) return;
    // Done first, so a walker returned in this step can be spawned again in the same step.
    ReturnDoneWalkers();
    const int32_t wanted = std::min(count, kMaxPooledPedestrians);
    if (pool.empty() || static_cast<int32_t>(active.size()) >= wanted) return;
    PrepareSpawnRings();
    SpawnOne();
}

void zrSpawnPedestrians::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload) return;
    EntityRegistry* registry = GetOwner();
    // Ids that no longer resolve are dropped for good, not just skipped in the answer; without a
    // registry that is all of them.
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](int32_t id) { return !registry || !registry->FindById(static_cast<uint32_t>(id)); }),
                 active.end());
    auto* list = static_cast<TriggerTargets*>(payload);
    list->insert(list->end(), active.begin(), active.end());
}

void zrSpawnPedestrians::OnCollisionCull(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(CollisionPayload))) return;
    // Cancels the physical response, since the probe only needs to know that something is there.
    static_cast<CollisionPayload*>(payload)->proceed = 0;
    ++contactCount;
}

void zrSpawnPedestrians::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, referencedObjects);
    w.WriteFloat(spawnIn);
    w.WriteFloat(spawnOut);
    w.WriteFloat(remove);
    w.WriteInt(count);
    w.WriteInt(type);
    w.WriteByte(fullStart);
    w.WriteByte(instantEmpty);
    zrTrigger::SerializeSave(w);
}

// Must read in exactly the order SerializeSave writes, with the base block last. Without a stream
// the node keeps its current settings.
void zrSpawnPedestrians::SerializeLoad(DumpReader& r) {
    Stream* s = r.GetStream();
    if (!s) return;
    ReadReferenceList(r, referencedObjects);
    spawnIn = s->ReadFloat();
    spawnOut = s->ReadFloat();
    remove = s->ReadFloat();
    count = s->ReadInt();
    type = s->ReadInt();
    fullStart = s->ReadByte();
    instantEmpty = s->ReadByte();
    zrTrigger::SerializeLoad(r);
}

void ProvideSpawnNodes() {
    static std::once_flag once;
    // Repeated calls, from several threads too, register the factories a single time.
    std::call_once(once, [] {
        NodeClassRegistry::ProvideClass<zrSpawnBoss>("zrSpawnBoss");
        NodeClassRegistry::ProvideClass<zrSpawnPedestrians>("zrSpawnPedestrians");
    });
}

}  // namespace zr
