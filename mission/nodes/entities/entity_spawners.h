// The entity spawner nodes: when triggered each puts a helicopter, a ship, an airplane or a
// character of a named type into the world at its stored place, then fires its targets. They share
// zrCreateEntityBase, which keeps the ids of what the node spawned, answers them to other nodes
// (zrGetTriggerTarget: those still registered, oldest first) and destroys them when the node is
// destroyed (zrTriggerDestroy). Spawning runs where mission logic runs; it is not replicated, and
// an enabled flag of 0 does not stop it.
//
// A kind without any type spawns nothing (logged once by the node) and still fires. Characters come
// from the characters' subsystem (mission/nodes/actors/characters_subsystem.h), which registers the
// function that makes them (SetCharacterSpawnFunction); until it does, a character spawner logs
// once, spawns nothing and still fires.
//
// Dump record of a spawner: type name (dump string), [helicopter only: 4 reserved bytes], hit
// points, maximum hit points (float32 each), position (3 float32), rotation (4 float32: x, y, z, w),
// then the node base block. A new node has hit points 0, position 0 and the identity rotation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/subsystem.h"
#include "core/math/matrix.h"
#include "mission/nodes/trigger.h"
#include "vehicles/spawn_parameters.h"

namespace zr {

class VehicleType;

class zrCreateEntityBase : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateEntityBase, zrTrigger)
public:
    zrCreateEntityBase();

    // zrTriggerDestroy: destroys every spawned entity that still exists, then the node.
    void RemoveObjectFromOwner() override;
    // The base saves and loads nothing; each spawner has its record.
    void SerializeSave(DumpWriter& writer) override {}
    void SerializeLoad(DumpReader& reader) override {}
    // zrTriggerMessage: spawns one entity (nothing in the base).
    virtual void OnTriggerMessage(void* payload, int32_t size) {}
    // zrGetTriggerTarget: the spawned entities that still exist, oldest first.
    virtual void OnGetTriggerTarget(void* payload, int32_t size);
    // zrTriggerRender: the editor's preview (nothing in the base).
    virtual void OnTriggerRender(void* payload, int32_t size) {}

    // Drops from the spawned list every id whose entity is gone (the order stays).
    void DropGone();
    // Registers the new entity in the node's registry under a new id, appends the id and fires the
    // targets. Null (nothing made) only fires; without a registry the entity is deleted.
    void SpawnDone(Entity* entity);
    // The matrix of the stored place.
    Matrix4 PlaceMatrix() const;

    std::vector<int32_t> spawned;
    EntitySpawnParameters parameters;

protected:
    // The common record: type name, hit points, maximum hit points, position, rotation.
    void WriteCreatorFields(DumpWriter& writer) const;
    void ReadCreatorFields(DumpReader& reader);
    void WritePlace(DumpWriter& writer) const;
    void ReadPlace(DumpReader& reader);
    // A log line the first time the node has nothing to spawn.
    void ReportNothingSpawned(const char* why);
    // Spawns a vehicle made by make (null: none) and previews a vehicle type.
    template <class Make>
    void SpawnWith(Make make);
    void PreviewType(const VehicleType* type, void* payload, int32_t size) const;

private:
    bool reported_ = false;
};

class zrCreateChopper : public zrCreateEntityBase {
    ZR_ENTITY_CLASS(zrCreateChopper, zrCreateEntityBase)
public:
    zrCreateChopper();
    void OnTriggerMessage(void* payload, int32_t size) override;
    void OnTriggerRender(void* payload, int32_t size) override;
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;
};

class zrCreateShip : public zrCreateEntityBase {
    ZR_ENTITY_CLASS(zrCreateShip, zrCreateEntityBase)
public:
    zrCreateShip();
    void OnTriggerMessage(void* payload, int32_t size) override;
    void OnTriggerRender(void* payload, int32_t size) override;
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;
};

class zrCreateAirplane : public zrCreateEntityBase {
    ZR_ENTITY_CLASS(zrCreateAirplane, zrCreateEntityBase)
public:
    zrCreateAirplane();
    void OnTriggerMessage(void* payload, int32_t size) override;
    void OnTriggerRender(void* payload, int32_t size) override;
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;
};

class zrCreateCharacter : public zrCreateEntityBase {
    ZR_ENTITY_CLASS(zrCreateCharacter, zrCreateEntityBase)
public:
    zrCreateCharacter();
    void OnTriggerMessage(void* payload, int32_t size) override;
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;
};

// Makes the character of a character spawner (null: none); the node registers it.
using CharacterSpawnFunction = Entity* (*)(GameMLP* game, const EntitySpawnParameters& parameters);
// Set by the characters' subsystem at start-up (null: characters are not made).
void SetCharacterSpawnFunction(CharacterSpawnFunction function);
CharacterSpawnFunction GetCharacterSpawnFunction();

// The mission editor's placement of a spawner: the node's stored position and rotation.
void PlaceEntitySpawner(zrCreateEntityBase& node, const Vector3& position, const Quaternion& rotation);

// Gives the node class registry the spawners' factories and those of the nodes that act on
// entities (entity_nodes.h), once.
void ProvideEntityNodes();

// The program's subsystem: the factories are given before the script runs.
class EntityNodesSubsystem : public Subsystem {
public:
    const char* Name() const override { return "entity nodes"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { ProvideEntityNodes(); }
};

}  // namespace zr
