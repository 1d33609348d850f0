// Destructible world objects: small damage objects (cones, drums, kiosk walls) whose whole body
// flies off when destroyed, buildings that break into a ruin and flying debris of a damage model,
// trees that fall, and the roadside speed camera.
//
//   zrDamageObjectBase  hit points, scaled damage, listeners told of the destruction
//                       (zrEntityKilled), the explosion of explosive objects, and the wreck's
//                       physics pieces; a game reset puts everything back.
//   zrDamageObject      one whole-body piece; the wreck lingers ten seconds.
//   zrBuilding          picks one damage model from "Models\Damage\" + DMG: parts named RUIN...
//                       stay standing, NOCOL... parts fly without colliding, the rest fly and collide.
//   zrTree              a plain object with its own hit points; its damage model falls by a shader
//                       timer ("FallTimer") and is drawn for ten seconds.
//   zrFlitsPaal         a damage object that flashes cars passing in front of it too fast.
//   zrDamageObjectVis   the wreck's entity: it steps the pieces, answers the visibility test of the
//                       wreck and draws it; it ends at the reset (a damage object's earlier).
//
// While an object stands its collision is the world mesh's triangles it owns; once destroyed they
// let everything through and the pieces carry the wreck. Hit points of -1 (the property sets'
// default) mean indestructible: such an object stands whatever hits it, except the ghost race's
// rule (a car touching it destroys it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/text_tree.h"
#include "core/math/geometry.h"
#include "devices/meshes/mesh_instance.h"
#include "world/world_object.h"

namespace zr {

class EntityRegistry;
class OffsetPhysicsBody;
class PhysicsBox;
class PhysicsObject;
class PropertySet;
class Random15Generator;
class WorldGame;
class zrDamageObject;
class zrDamageObjectBase;
class zrBuilding;
class zrDamageObjectVis;

// The explosion kinds the objects start.
constexpr int32_t kSurvivedHitExplosion = 1;
constexpr int32_t kDestroyedExplosion = 4;
// The damage kind whose hit on a standing object shows an explosion.
constexpr int32_t kExplodingDamageKind = 5;
// The damage scale table's row of world objects.
constexpr int32_t kWorldObjectDamageRow = 6;
// How far a piece may creep in a second and still be at rest.
constexpr float kSettleDistance = 1.0f;
// Seconds a piece flies, and a damage object's wreck lingers.
constexpr float kPieceLifetime = 10.0f;
// The screen flash of a speed camera is drawn in this pass.
constexpr int32_t kFlashRenderPass = 30;

// Starts an explosion of a kind at a position for the game: source the entity it belongs to (0
// none), attacker who caused it. The program installs the one that makes the game's explosion
// entities; without one the world's effects show the kind directly (nothing without video).
using ExplosionSpawner =
    std::function<void(WorldGame* game, const Vector3& position, int32_t sourceId, int32_t attackerId, int32_t kind)>;
void SetExplosionSpawner(ExplosionSpawner spawner);
void SpawnWorldExplosion(WorldGame* game, const Vector3& position, int32_t sourceId, int32_t attackerId,
                         int32_t kind);

// What the objects ask of the race they stand in; the program installs the game's answers at
// start-up. Without them there is no ghost race, no participant and no followed entity.
struct RaceQueries {
    // Whether the race is a ghost race (a ghost file is set).
    std::function<bool(WorldGame*)> isGhostRace;
    // The car entity id of each participant in order (0 for one without a car).
    std::function<std::vector<int32_t>(WorldGame*)> participantCars;
    // The entity the game camera follows (0: none).
    std::function<int32_t(WorldGame*)> followedEntity;
};
void SetRaceQueries(RaceQueries queries);
bool IsGhostRace(WorldGame* game);
std::vector<int32_t> ParticipantCarIds(WorldGame* game);
int32_t FollowedEntityId(WorldGame* game);

// The generator of the debris' torque: state = state x 1664525 + 1013904223; answers minimum +
// (int)(range x |state| / 2^32), so the result lies in [minimum, minimum + range / 2].
int32_t NextRandom(int32_t* state, int32_t minimum, int32_t range);

// Plays one of the names (picked with the game's random numbers) as a 3D sound at the effects
// volume; nothing for an empty list or without an audio device.
void PlayRandomSound3D(const std::vector<WString>& sounds, const Vector3& position, float minDistance,
                       float maxDistance);
// Every file matching the pattern, with its folder, sorted; none for an empty pattern.
std::vector<WString> FindObjectFiles(WStringView pattern);

// What damage objects and trees share: their listeners (zrAddEntityListener and zrDelEntityListener
// with an id payload; zrEntityKilled to each listener the registry still holds), and their answers
// to zrOrientation and zrGetGeometry (the world's collision mesh).
struct DestructionListeners {
    void Add(const void* payload, int32_t size);
    // The first equal id goes; the others keep their order.
    void Remove(const void* payload, int32_t size);
    void Tell(EntityRegistry* registry, int32_t killer, int32_t victim) const;

    std::vector<int32_t> ids;
};
void AnswerOrientation(const zrWorldObject& object, void* payload, int32_t size);
void AnswerWorldGeometry(WorldGame* game, void* payload, int32_t size);
// The world matrix of a placement (not transposed), as models are drawn with it.
Matrix4 PlacementMatrix(const Vector3& position, const Quaternion& orientation);

// ---- pieces --------------------------------------------------------------------------------------

// A box with a rigid body carrying part of a wreck for ten seconds, with the record of this step's
// spark contacts.
class DamagePiece {
public:
    // The box (half extents 1) and body of the game's physics world; neither without one.
    explicit DamagePiece(WorldGame* game);
    virtual ~DamagePiece();
    DamagePiece(const DamagePiece&) = delete;
    DamagePiece& operator=(const DamagePiece&) = delete;

    // One step: sparks, damping, the carried placement; the body goes after its lifetime.
    virtual void Update(float dt) { EmitSparks(); }
    // Throws this step's sparks (32 across the contacts' box) and empties the record. Without a
    // spark renderer only the record is emptied.
    void EmitSparks();
    // A contact at a world position with its normal (counted three times, which keeps the mean).
    void AddSparkContact(const Vector3& position, const Vector3& normal);
    bool HasBody() const { return body != nullptr; }
    // Deletes the body and the box.
    void DropBody();
    void ResetSparkRecord();
    // Puts the body to sleep once it has stayed within kSettleDistance of one place, hardly
    // turning, for a second. A piece on a slope its friction cannot hold creeps on for ever, and
    // the world's own rest rule (on velocities) never sees it rest; asleep it costs the step
    // nothing until something awake strikes it.
    void Settle(float dt);
    // For a sleeping body: counts down the lifetime (the body goes at its end) and answers true;
    // false for an awake one.
    bool Asleep(float dt);

    WorldGame* gameProcess;
    BoundingBox bounds;
    std::unique_ptr<PhysicsBox> box;
    std::unique_ptr<OffsetPhysicsBody> body;
    float lifetime = kPieceLifetime;
    std::vector<int32_t> ignoredSurfaces;
    const PositionedVisNode* visNode = nullptr;
    Vector3 contactMin{1e7f, 1e7f, 1e7f};
    Vector3 contactMax{-1e7f, -1e7f, -1e7f};
    Vector3 normalSum;
    int32_t contactCount = 0;
    // Where the piece was when it last moved, and for how long it has stayed near there.
    Vector3 restPlace{1e7f, 1e7f, 1e7f};
    float restTime = 0.0f;
};

// The values a piece's body takes from data, made safe for the dynamics library.
struct PieceDynamics {
    float mass = 100.0f;
    float forceScale = 0.0f;
    float torqueScale = 0.0f;
    Vector3 halfExtents{1.0f, 1.0f, 1.0f};
    // Something had to be replaced.
    bool mended = false;
};
// Masses that are not finite or not above 0 become 100, half extents below 0.01 become 0.01, scales
// that are not finite become 0.
PieceDynamics MendPieceDynamics(float mass, float forceScale, float torqueScale, const Vector3& halfExtents);

// The whole body of a damage object.
class WholeBodyPiece : public DamagePiece {
public:
    WholeBodyPiece(WorldGame* game, zrDamageObject* owner);
    void Update(float dt) override;

    zrDamageObject* owner;
};

// One part of a building's damage model.
class BuildingDebrisPiece : public DamagePiece {
public:
    BuildingDebrisPiece(WorldGame* game, zrBuilding* owner, bool collides, MeshInstanceEntry* part);
    void Update(float dt) override;

    zrBuilding* owner;
    MeshInstanceEntry* part;
};

// ---- damage objects ----------------------------------------------------------------------------------

// Payload of zrEntityKilled is zrEntityKilled (core/objects/target_messages.h).
class zrDamageObjectBase : public zrWorldObject {
    ZR_ENTITY_CLASS(zrDamageObjectBase, zrWorldObject)
public:
    zrDamageObjectBase();
    ~zrDamageObjectBase() override;

    // Reads HP, MAXHP (HP when absent), PR, TYPE, EXPLOSIVE, VirtualCollision, CFM, ERP, Friction,
    // LinearDamping, AngularDamping and SparkVelLimit.
    void LoadProperties(const PropertySet& properties);
    // The destruction: sound, explosion when explosive, listeners told, the wreck entity made.
    // Answers explosive.
    virtual uint8_t Kill(int32_t attackerId);
    // The wreck's visibility test (through its entity).
    virtual uint8_t DetailedVisTest(VisibilityQuery* query) = 0;
    // zrGameReset.
    virtual void Reset();
    // One step of the pieces (through the wreck entity).
    virtual void UpdatePieces(float dt);
    // zrRender.
    virtual void OnRender(void* payload, int32_t size) {}

    void OnGameReset() { Reset(); }
    void OnTriangleContact(void* payload, int32_t size);
    void OnContact(void* payload, int32_t size);
    void OnOrientation(void* payload, int32_t size);
    void OnGetGeometry(void* payload, int32_t size);
    void OnTargetMessage(void* payload, int32_t size);
    void OnDamage(void* payload, int32_t size);
    void OnExtDamage(void* payload, int32_t size);
    void AddEntityListener(void* payload, int32_t size);
    void RemoveEntityListener(void* payload, int32_t size);

    bool IsDestroyed() const { return hitPoints == 0.0f; }
    BoundingBox ModelBox() const;
    // The piece whose box is the object, or null.
    DamagePiece* FindPiece(const PhysicsObject* object) const;
    // The world's collision mesh, or null.
    PhysicsObject* WorldCollision() const;
    bool IsGhostRace() const;
    // The wreck's entity while it exists.
    zrDamageObjectVis* GetWreck() const { return wreck; }

    WorldGame* gameProcess = nullptr;
    std::vector<std::unique_ptr<DamagePiece>> pieces;
    DestructionListeners listeners;
    const PositionedVisNode* visNode = nullptr;
    uint8_t broken = 0;
    float hitPoints = -1.0f;
    float maxHitPoints = -1.0f;
    float reward = 0.0f;
    float lingerTime = kPieceLifetime;
    std::vector<WString> sounds;
    int32_t type = -1;
    uint8_t explosive = 0;
    uint8_t virtualCollision = 1;
    float contactCFM = 0.0f;
    float contactERP = 0.0f;
    float friction = 10.0f;
    float linearDamping = 0.1f;
    float angularDamping = 1.0f;
    float sparkSpeedSquared = 100.0f;

protected:
    friend class zrDamageObjectVis;
    // The wreck entity that belongs to this object (set while it lives).
    zrDamageObjectVis* wreck = nullptr;
    // Whether the frustum and vis data see a box (the cached node is renewed beyond 100 units).
    bool WreckBoxVisible(VisibilityQuery* query, const BoundingBox& box, const PositionedVisNode** node) const;
};

class zrDamageObject : public zrDamageObjectBase {
    ZR_ENTITY_CLASS(zrDamageObject, zrDamageObjectBase)
public:
    zrDamageObject(WorldGame* game, WStringView soundPattern);
    zrDamageObject() = default;

    void VisTest(void* payload) override;
    uint8_t Kill(int32_t attackerId) override;
    uint8_t DetailedVisTest(VisibilityQuery* query) override;
    void Reset() override;
    void UpdatePieces(float dt) override;
    // The wire view of the wreck.
    void OnRender(void* payload, int32_t size) override;
    // The world matrix and box follow position and orientation.
    void PlaceAt(const Vector3& p, const Quaternion& q);

    Vector3 restPosition;
    Quaternion restOrientation;
    // The object's property set: its "Mass" weighs the whole-body piece.
    TextNode pieceProperties;
    // Set once a mass or size that cannot be simulated was logged.
    uint8_t reportedDynamics = 0;
};

class zrBuilding : public zrDamageObjectBase {
    ZR_ENTITY_CLASS(zrBuilding, zrDamageObjectBase)
public:
    // The damage models are loaded only with a video device; their part tables always (read from
    // the files without one), so that the debris is the same with video, without it and on a server.
    zrBuilding(WorldGame* game, WStringView damageModels, WStringView soundPattern);
    ~zrBuilding() override;

    // The standing model is seen until the destruction; then the wreck draws the ruin and debris.
    void VisTest(void* payload) override;

    uint8_t Kill(int32_t attackerId) override;
    uint8_t DetailedVisTest(VisibilityQuery* query) override;
    void Reset() override;
    void OnRender(void* payload, int32_t size) override;
    // The index of the next model choice (advances the generator); -1 without models.
    int32_t NextModelIndex();

    std::vector<MeshInstanceEntry*> ruinParts;
    uint32_t randomState = 0;
    // The chosen model's drawn clone (video only), or its parts without one.
    std::unique_ptr<MeshInstance> chosenModel;
    std::vector<MeshInstanceEntry> chosenParts;
    std::vector<std::unique_ptr<MeshInstance>> damageModels;
    // Each damage model's parts, in the order of the files (what the model choice counts).
    std::vector<std::vector<MeshInstanceEntry>> modelParts;
    // The models whose unusable part properties were logged.
    std::vector<uint8_t> reportedModels;
    int32_t chosenIndex = -1;
};

class zrTreeFall;

// A standing tree has no per-step work: its fall is timed by a zrTreeFall made at the fall.
class zrTree : public zrWorldObject {
    ZR_ENTITY_CLASS(zrTree, zrWorldObject)
public:
    // The damage models are loaded only with a video device.
    zrTree(WorldGame* game, WStringView damageModels, WStringView soundPattern);
    ~zrTree() override;

    void VisTest(void* payload) override;
    void Reset();
    // One step of the fall (from its zrTreeFall).
    void AdvanceFall(float dt);
    void OnRender(void* payload, int32_t size);
    void OnTriangleContact(void* payload, int32_t size);
    void OnDamage(void* payload, int32_t size);
    void OnExtDamage(void* payload, int32_t size);
    void AddEntityListener(void* payload, int32_t size);
    void RemoveEntityListener(void* payload, int32_t size);
    void OnOrientation(void* payload, int32_t size);
    void OnGetGeometry(void* payload, int32_t size);
    void Fall(int32_t attackerId);

    WorldGame* gameProcess;
    DestructionListeners listeners;
    float fallTime = 0.0f;
    int32_t fallTimerParam = -1;
    std::unique_ptr<MeshInstance> fallenModel;
    float hitPoints = -1.0f;
    float maxHitPoints = -1.0f;
    std::vector<std::unique_ptr<MeshInstance>> damageModels;
    std::vector<WString> sounds;
    // Set at the fall (a tree without damage models falls too).
    uint8_t fallen = 0;
    // The state of the damage model choice (its own: only a game with video has models, and the
    // simulation's random numbers must not depend on that).
    uint32_t modelState = 0;
    // The entity timing the fall while it lasts (ten seconds).
    zrTreeFall* fallClock = nullptr;

private:
    void EndFallClock();
};

// Times a tree's fall: adds each step's time to the tree's fall time and ends once the fallen tree
// is no longer drawn, at the restart, or with its tree.
class zrTreeFall : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTreeFall)
public:
    explicit zrTreeFall(zrTree* tree);
    ~zrTreeFall() override;
    void OnUpdate(void* payload, int32_t size);
    void End();

    zrTree* tree;
};

// Writes the falling stream of a damage model's mesh once (the first tree to fall with it): a
// second vertex stream of (a, b) random pairs from the generator, the same pair for the three
// corners of a triangle.
void PrepareFallingMesh(MeshInstance* model, Random15Generator& random);

class zrFlitsPaal : public zrDamageObject {
    ZR_ENTITY_CLASS(zrFlitsPaal, zrDamageObject)
public:
    zrFlitsPaal(WorldGame* game, WStringView soundPattern);

    void VisTest(void* payload) override;
    uint8_t Kill(int32_t attackerId) override;
    void Reset() override;
    void OnRender(void* payload, int32_t size) override;
    void OnUpdate(void* payload, int32_t size);

    float flash = 0.0f;
    float armTime = -5.0f;
};

// The wreck of a destroyed object.
class zrDamageObjectVis : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDamageObjectVis)
public:
    explicit zrDamageObjectVis(zrDamageObjectBase* owner);
    ~zrDamageObjectVis() override;

    void RemoveObjectFromOwner();
    void OnUpdate(void* payload, int32_t size);
    void OnVisTest(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);

    zrDamageObjectBase* owner;
};

// Enters zrDamageObject, zrTree, zrFlitsPaal and the building into the world-object factory.
void RegisterDestructibleObjectKinds();

}  // namespace zr
