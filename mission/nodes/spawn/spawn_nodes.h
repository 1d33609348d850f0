// The boss and pedestrian spawn nodes.
//
// zrSpawnBoss, fired while enabled, takes a fresh id and, when its kind is "Chopper" (any case),
// starts a boss helicopter at its place with its targets and registers it under that id; then it
// fires its targets. It answers the last boss's id. zrSpawnBossMessage asks for a boss under a given
// id (in-process only; an id that is 0 or taken is refused with a log line).
//
// zrSpawnPedestrians keeps a pool of walking pedestrians of the loaded types (count of them, made at
// its first full start, owned by the node while unregistered). Each full start picks free places on
// the world's pedestrian graph: a node between spawn out and spawn in from the game camera (any
// node when the node references objects), a pooled pedestrian at random, and a probe sphere of
// three times its type's size that must touch nothing; the pedestrian then stands on the node facing
// a neighbour, is registered and walks the graph. Without a camera (and without referenced objects)
// nothing spawns. It answers the spawned pedestrians still alive, then the pooled ones.
//
// Walkers are reused: once started, each step takes back into the pool every spawned walker that is
// done (dead for a while, at the end of its walk, or beyond the remove distance from the camera;
// never nearer than spawn in, so that a fresh walker is not taken back at once) and makes one spawn
// attempt while fewer than count walk. Without full start the trigger only fills the pool and the
// steps spawn one at a time. A walker in the pool is out of the scene and owned by the node.
//
// Dump records, before the node base block:
//   zrSpawnBoss          kind (string), position (3 floats), rotation (4 floats), linked object
//                        (reference); below dump version 29 one target reference (null: none),
//                        from 29 a count and that many references
//   zrSpawnPedestrians   referenced objects (count, references), spawn in, spawn out, remove
//                        (floats), count, type (int32), full start, instant empty (bytes)
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "actors/roads/node_graph_ops.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"
#include "world/physics/physics_object.h"

namespace zr {

class zrSmartPed;

namespace msg {
inline TypeId zrSpawnBossMessage{"zrSpawnBossMessage"};
}

struct zrSpawnBossMessage {
    int32_t unused = 0;
    int32_t id = 0;  // the id the boss takes
};
static_assert(sizeof(zrSpawnBossMessage) == 8 && std::is_trivially_copyable_v<zrSpawnBossMessage>);

// How long a spawned walker lies dead before it goes back to its spawner's pool.
constexpr float kWalkerCorpseSeconds = 10.0f;

// The largest pool a pedestrian spawner makes.
constexpr int32_t kMaxPooledPedestrians = 256;

// The first dump version whose boss node holds a counted target list.
constexpr int32_t kBossTargetListVersion = 29;

class zrSpawnBoss : public zrTrigger {
    ZR_ENTITY_CLASS(zrSpawnBoss, zrTrigger)
public:
    zrSpawnBoss();
    virtual void OnSpawnBossMessage(void* payload, int32_t size);
    virtual void OnTriggerMessage(void* payload, int32_t size);
    virtual void OnGetTriggerTarget(void* payload, int32_t size);
    virtual void OnTriggerRender(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Starts and registers a boss under the id when the kind is Chopper; false when none is made.
    bool SpawnUnder(int32_t id);

    int32_t bossId = 0;
    WString kind = u"Chopper";
    Vector3 position;
    Quaternion rotation;
    int32_t linkedObject = 0;
    std::vector<int32_t> bossTargets;
};

class zrSpawnPedestrians : public zrTrigger {
    ZR_ENTITY_CLASS(zrSpawnPedestrians, zrTrigger)
public:
    zrSpawnPedestrians();
    // The mission editor's clone: the settings, links and box; no pool, nothing spawned.
    zrSpawnPedestrians(const zrSpawnPedestrians& other);
    zrSpawnPedestrians& operator=(const zrSpawnPedestrians&) = delete;
    ~zrSpawnPedestrians() override;
    void RemoveObjectFromOwner() override;
    // Takes back the walkers that are done and, while started, makes one spawn attempt a step
    // until count walk.
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnTriggerMessage(void* payload, int32_t size);
    virtual void OnGetTriggerTarget(void* payload, int32_t size);
    virtual void OnCollisionCull(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Fills the pool with count pedestrians of the loaded types in turn (once).
    void FillPool();
    void PrepareSpawnRings();
    // One attempt; false when it ends without a spawn (no node, an empty pool or a taken place).
    bool SpawnOne();
    // Whether a spawned walker is done: dead for kWalkerCorpseSeconds, its walk ended (it stands at
    // a node without neighbours) or farther than the remove distance (at least spawn in) from the
    // camera, horizontally.
    bool IsDone(const zrSmartPed& walker, const Vector3* camera) const;
    // Takes every done walker out of the scene and back into the pool; answers how many.
    int32_t ReturnDoneWalkers();

    std::vector<std::unique_ptr<zrSmartPed>> pool;
    std::vector<int32_t> active;  // ids of the spawned pedestrians
    std::vector<SpawnRing> spawnRings;
    uint8_t started = 0;
    PhysicsSphere probe{1.0f};
    int32_t contactCount = 0;
    std::vector<int32_t> referencedObjects;
    float spawnIn = 3000.0f;
    float spawnOut = 1000.0f;
    float remove = 3500.0f;
    int32_t count = 64;
    int32_t type = 0;
    uint8_t fullStart = 1;
    uint8_t instantEmpty = 1;

private:
    bool poolFilled_ = false;
};

// Gives zrSpawnBoss and zrSpawnPedestrians their factories (once).
void ProvideSpawnNodes();

}  // namespace zr
