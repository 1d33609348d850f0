/*
 * Makes vehicles and characters when their node is triggered and keeps the ids of what it made. A
 * derived node's OnTriggerMessage hands SpawnWith a callback that creates the entity; SpawnDone
 * then registers it, lists its id and fires the targets. The type name, hit points and place sit
 * in the shared parameters, which loading fills and spawning reads. The id list answers target
 * queries and tells the node what to destroy when it is removed. Characters are made by a function
 * that must be set beforehand, or their spawner makes nothing.
 */
#include "mission/nodes/entities/entity_spawners.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_mlp.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/aircraft/ship.h"
#include "vehicles/aircraft/vehicle_types.h"

namespace zr {

namespace {

// Null until SetCharacterSpawnFunction is called. It is atomic, so one thread can set it while
// another triggers a spawner.
std::atomic<CharacterSpawnFunction> g_characterSpawn{nullptr};

// Writes the values in the order given, which the reading code has to follow.
void WriteFloats(DumpWriter& w, std::initializer_list<float> values) {
    for (float v : values)
        w.WriteFloat(v);
}

}  // namespace

void SetCharacterSpawnFunction(CharacterSpawnFunction function) {
    // The release pairs with the acquire in the getter: a thread that reads the new pointer also
    // sees what was written before it was stored.
    g_characterSpawn.store(function, std::memory_order_release);
}

CharacterSpawnFunction GetCharacterSpawnFunction() {
    return g_characterSpawn.load(std::memory_order_acquire);
}

// ---- zrCreateEntityBase -------------------------------------------------------------------------------

zrCreateEntityBase::zrCreateEntityBase() {
    // The derived spawners have defaulted constructors, so these bindings serve them as well.
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

void zrCreateEntityBase::RemoveObjectFromOwner() {
    if (EntityRegistry* registry = GetOwner()) {
        // What the node spawned goes with it. The loop runs over a copy, so changes to spawned
        // during the destruction cannot disturb it, and the base's removal comes last, after the
        // registry has been used.
        const std::vector<int32_t> list = spawned;
        for (int32_t id : list)
            registry->DestroyById(static_cast<uint32_t>(id));
    }
    spawned.clear();
    zrTrigger::RemoveObjectFromOwner();
}

void zrCreateEntityBase::DropGone() {
    EntityRegistry* registry = GetOwner();
    spawned.erase(std::remove_if(spawned.begin(), spawned.end(),
                                 [&](int32_t id) {
                                     // Without a registry nothing can be found, so every id is
                                     // dropped.
                                     return id == 0 || !registry || !registry->FindById(static_cast<uint32_t>(id));
                                 }),
                  spawned.end());
}

void zrCreateEntityBase::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    // Pruned at the moment of the question, so entities destroyed since the last spawn are not
    // answered.
    DropGone();
    *static_cast<TriggerTargets*>(payload) = spawned;
}

void zrCreateEntityBase::SpawnDone(Entity* entity) {
    if (entity) {
        // The list holds what still exists and what is new; it does not grow without end.
        DropGone();
        // AddToSceneNewId gives the entity its id, so GetId must come after it. Without a registry
        // nothing takes the entity over, and it is deleted here.
        if (EntityRegistry* registry = GetOwner()) {
            registry->AddToSceneNewId(entity);
            spawned.push_back(entity->GetId());
        } else {
            delete entity;
        }
    }
    // Runs also when nothing was made, so a missing type does not stop the nodes that follow. It
    // comes after the id is listed, so a target that asks this node gets the new entity.
    Fire();
}

void zrCreateEntityBase::ReportNothingSpawned(const char* why) {
    // One report per node: a node triggered ten times without a type logs one line. A later,
    // different reason is not logged either.
    if (reported_) return;
    reported_ = true;
    LogMessage("%s: ^1%s^7; nothing is spawned", GetTypeName(), why);
}

// The callback returns a new entity, which SpawnDone takes over, or null when there is nothing to
// make. A null still passes through SpawnDone, because that is where the targets are fired.
template <class Make>
void zrCreateEntityBase::SpawnWith(Make make) {
    // The node's game makes the entity (a node read without a game makes it without one).
    SpawnDone(make(static_cast<WorldGame*>(GetGame())));
}

Matrix4 zrCreateEntityBase::PlaceMatrix() const {
    // Normalizes a copy, because a rotation from a record or the editor need not have unit length.
    // The parameters keep the value as given, and saving writes that one.
    Quaternion q = parameters.rotation;
    q.Normalize();
    Matrix4 m = Matrix4::Rotation(q);
    m.SetTranslation(parameters.position);
    return m;
}

void zrCreateEntityBase::PreviewType(const VehicleType* type, void* payload, int32_t size) const {
    // Tests the type too, so callers can pass the result of Find without looking at it; no type
    // means no preview.
    if (!type || !payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* render = static_cast<const TriggerRender*>(payload);
    MissionDebugDrawing* drawing = render->drawing;
    if (!drawing) return;
    // The type decides which models to draw and hands each to the callback, which passes it on to
    // the drawing. The layer bit goes along, so a call draws for its own layer.
    type->RenderPreview(PlaceMatrix(), render->layerBit,
                        [drawing](WStringView model, const Matrix4& world, uint32_t layerBit) {
                            drawing->DrawModel(model, world, layerBit);
                        });
}

void zrCreateEntityBase::WritePlace(DumpWriter& w) const {
    const Vector3& p = parameters.position;
    const Quaternion& q = parameters.rotation;
    // Seven floats, the position and then the rotation with w last; ReadPlace takes them in the
    // same order.
    WriteFloats(w, {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
}

void zrCreateEntityBase::ReadPlace(DumpReader& r) {
    Stream* s = r.GetStream();
    // Without a stream the place stays as it was.
    if (!s) return;
    Vector3& p = parameters.position;
    Quaternion& q = parameters.rotation;
    for (float* f : {&p.x, &p.y, &p.z, &q.x, &q.y, &q.z, &q.w})
        *f = s->ReadFloat();
}

void zrCreateEntityBase::WriteCreatorFields(DumpWriter& w) const {
    // The layout shared by ships, airplanes and characters. The helicopter record has an integer
    // between the name and the hit points, so its spawner writes these fields itself.
    w.WriteString(parameters.typeName);
    WriteFloats(w, {parameters.hitPoints, parameters.maxHitPoints});
    WritePlace(w);
}

void zrCreateEntityBase::ReadCreatorFields(DumpReader& r) {
    r.ReadString(parameters.typeName);
    if (Stream* s = r.GetStream()) {
        parameters.hitPoints = s->ReadFloat();
        parameters.maxHitPoints = s->ReadFloat();
    }
    ReadPlace(r);
}

// ---- the helicopter spawner ------------------------------------------------------------------------------

zrCreateChopper::zrCreateChopper() = default;

void zrCreateChopper::OnTriggerMessage(void*, int32_t) {
    SpawnWith([this](WorldGame* game) -> Entity* {
        // Looked up by name at each trigger instead of being kept, so a changed typeName counts
        // from the next spawn on.
        const ChopperType* type = ChopperTypeList::Find(parameters.typeName);
        if (!type) {
            ReportNothingSpawned("there is no helicopter type (Choppers\\*)");
            return nullptr;
        }
        return new zrChopper(game, parameters, type);
    });
}

void zrCreateChopper::OnTriggerRender(void* payload, int32_t size) {
    PreviewType(ChopperTypeList::Find(parameters.typeName), payload, size);
}

void zrCreateChopper::SerializeSave(DumpWriter& w) {
    w.WriteString(parameters.typeName);
    // Kept and written back as read, so loading and saving a record does not alter it. Leaving it
    // out would move the hit points and the place to the wrong position for the loader.
    w.WriteInt(parameters.reserved);
    WriteFloats(w, {parameters.hitPoints, parameters.maxHitPoints});
    WritePlace(w);
    zrTrigger::SerializeSave(w);
}

void zrCreateChopper::SerializeLoad(DumpReader& r) {
    r.ReadString(parameters.typeName);
    if (Stream* s = r.GetStream()) {
        parameters.reserved = s->ReadInt();
        parameters.hitPoints = s->ReadFloat();
        parameters.maxHitPoints = s->ReadFloat();
    }
    ReadPlace(r);
    zrTrigger::SerializeLoad(r);
}

// ---- the ship and airplane spawners ----------------------------------------------------------------------

zrCreateShip::zrCreateShip() = default;

void zrCreateShip::OnTriggerMessage(void*, int32_t) {
    SpawnWith([this](WorldGame* game) -> Entity* {
        const VehicleType* type = ShipTypeList::Find(parameters.typeName);
        if (!type) {
            ReportNothingSpawned("there is no ship type (Ships\\*)");
            return nullptr;
        }
        return new zrShip(game, parameters, type);
    });
}

void zrCreateShip::OnTriggerRender(void* payload, int32_t size) {
    // Uses the same lookup as the trigger, so the preview shows the type that would be spawned.
    PreviewType(ShipTypeList::Find(parameters.typeName), payload, size);
}

void zrCreateShip::SerializeSave(DumpWriter& w) {
    WriteCreatorFields(w);
    zrTrigger::SerializeSave(w);
}

void zrCreateShip::SerializeLoad(DumpReader& r) {
    ReadCreatorFields(r);
    zrTrigger::SerializeLoad(r);
}

zrCreateAirplane::zrCreateAirplane() = default;

void zrCreateAirplane::OnTriggerMessage(void*, int32_t) {
    SpawnWith([this](WorldGame* game) -> Entity* {
        const VehicleType* type = AirplaneTypeList::Find(parameters.typeName);
        if (!type) {
            ReportNothingSpawned("there is no airplane type (Planes\\*)");
            return nullptr;
        }
        return new zrAirplane(game, parameters, type);
    });
}

void zrCreateAirplane::OnTriggerRender(void* payload, int32_t size) {
    PreviewType(AirplaneTypeList::Find(parameters.typeName), payload, size);
}

void zrCreateAirplane::SerializeSave(DumpWriter& w) {
    WriteCreatorFields(w);
    zrTrigger::SerializeSave(w);
}

void zrCreateAirplane::SerializeLoad(DumpReader& r) {
    ReadCreatorFields(r);
    zrTrigger::SerializeLoad(r);
}

// ---- the character spawner -------------------------------------------------------------------------------

zrCreateCharacter::zrCreateCharacter() = default;

void zrCreateCharacter::OnTriggerMessage(void*, int32_t) {
    SpawnWith([this](WorldGame*) -> Entity* {
        // Read once into a local, so the pointer that is tested is the one called, even if another
        // thread sets a different function in between.
        CharacterSpawnFunction make = GetCharacterSpawnFunction();
        if (!make) {
            ReportNothingSpawned("characters cannot be made in this program");
            return nullptr;
        }
        return make(GetGame(), parameters);
    });
}

void zrCreateCharacter::SerializeSave(DumpWriter& w) {
    WriteCreatorFields(w);
    zrTrigger::SerializeSave(w);
}

void zrCreateCharacter::SerializeLoad(DumpReader& r) {
    ReadCreatorFields(r);
    zrTrigger::SerializeLoad(r);
}

// ---- the editor and the registry -------------------------------------------------------------------------

void PlaceEntitySpawner(zrCreateEntityBase& node, const Vector3& position, const Quaternion& rotation) {
    // Affects later spawns and previews; entities already made stay where they are.
    node.parameters.position = position;
    node.parameters.rotation = rotation;
}

void ProvideEntityNodes() {
    static std::once_flag once;
    std::call_once(once, [] {
        NodeClassRegistry::ProvideClass<zrCreateChopper>("zrCreateChopper");
        NodeClassRegistry::ProvideClass<zrCreateShip>("zrCreateShip");
        NodeClassRegistry::ProvideClass<zrCreateAirplane>("zrCreateAirplane");
        NodeClassRegistry::ProvideClass<zrCreateCharacter>("zrCreateCharacter");
    });
    // Stands outside the call_once because the action nodes have a flag of their own, so repeated
    // calls register nothing twice.
    ProvideEntityActionNodes();
}

}  // namespace zr
