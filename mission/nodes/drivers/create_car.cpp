/*
 * Puts a catalogue car into the world when triggered and remembers the ids of the cars made. A
 * trigger draws a new id, tells the clients about it when the game is a server, and builds the
 * car; a client's copy of the node receives that id and builds its own car through the same
 * CreateCar. The node keeps ids and not pointers, because a car can be gone by the time it is
 * asked for, so users of the list look each id up again. Save and load walk the same fields in the
 * same order, gated by the dump version.
 */
#include "mission/nodes/drivers/create_car.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/math/matrix.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/cardata/car_list.h"
#include "vehicles/driver.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// The first dump version that holds each field. Save and load test the same constants; if only one
// side changed, the fields after it would be read from the wrong place in the stream.
constexpr int32_t kHitPointsVersion = 3;
constexpr int32_t kDriverModelVersion = 8;
constexpr int32_t kPriorityVersion = 11;
constexpr int32_t kColourVersion = 26;
constexpr int32_t kAllowSpotVersion = 28;
constexpr int32_t kBoostVersion = 30;

void ReadVector(Stream* s, Vector3* v) {
    v->x = s->ReadFloat();
    v->y = s->ReadFloat();
    v->z = s->ReadFloat();
}

void WriteVector(DumpWriter& w, const Vector3& v) {
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
    w.WriteFloat(v.z);
}

}  // namespace

zrCreateCar::zrCreateCar() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerDestroy, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrCreateCarMessage, OnCreateCarMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
}

// createdCars and preloadedCar are left empty on purpose: RemoveObjectFromOwner destroys the cars
// listed, so a copy holding the same ids would take the original's cars with it. A new setting
// must be added to this list by hand or copies lose it.
zrCreateCar::zrCreateCar(const zrCreateCar& o)
    : zrTrigger(o),
      carType(o.carType),
      position(o.position),
      rotation(o.rotation),
      velocity(o.velocity),
      hitPoints(o.hitPoints),
      maxHitPoints(o.maxHitPoints),
      hornOn(o.hornOn),
      lightsOn(o.lightsOn),
      driverModel(o.driverModel),
      priority(o.priority),
      colour(o.colour),
      boost(o.boost),
      allowSpot(o.allowSpot) {}

// Defined here and not in the header, where zrCar is only declared: the unique_ptr needs the
// complete class to delete the preloaded car.
zrCreateCar::~zrCreateCar() = default;

const CarDescription* zrCreateCar::FindDescription() const {
    const int32_t index = FindCarIndex(carType, true);
    return index < 0 ? nullptr : GetCarDescription(index);
}

void zrCreateCar::OnTriggerPreCache(void*, int32_t) {
    GameMLP* game = GetGame();
    // The shared car shadow enters the scene (once after every game reset); a game without video
    // draws its id.
    if (WorldFileLoader* world = game ? game->GetWorld() : nullptr) world->PlaceCarShadow();
    // One car is enough to have the type loaded, so a repeated pre-cache builds nothing more. The
    // preloaded car is never spawned; it lives until the node goes.
    if (!createdCars.empty() || preloadedCar) return;
    const CarDescription* d = FindDescription();
    if (!game || !d) return;
    preloadedCar = std::make_unique<zrCar>(game, d, colour);
}

// Both halves build through here and differ only in the id's origin and the hit point scale. The
// order matters: spawn first, then check the owner, then apply the settings and record the id, so
// createdCars never holds a car the registry refused.
zrCar* zrCreateCar::CreateCar(int32_t id, bool scaleHitPoints) {
    GameMLP* game = GetGame();
    const CarDescription* d = FindDescription();
    if (!game || !d) {
        LogMessage("zrCreateCar: ^1no car of the catalogue can be made^7 for \"%s\"", carType);
        return nullptr;
    }
    auto* car = new zrCar(game, d, colour);
    car->allowSpot = allowSpot;
    Matrix4 turn;
    turn.SetRotation(rotation);
    Vector3 worldVelocity = Vector3::TransformNormal(velocity, turn);
    // With an identity rotation a stored velocity of (0, 0, 100) becomes (0, 0, -36): the sign
    // turns and the length shrinks to 0.36 of the stored one.
    worldVelocity = worldVelocity * -0.36f;
    // The respawn message takes the velocity in the rotation's frame.
    Quaternion q = rotation;
    // The conjugate is the inverse only for a unit quaternion, so a copy is normalised; the stored
    // rotation is passed to Spawn as it is.
    q.Normalize();
    const Vector3 local = q.Conjugate().Rotate(worldVelocity);
    zrCar::Spawn(car, position, rotation, local, id);
    if (!car->GetOwner()) {
        // The registry refused the car (it logged why): nobody else holds it.
        LogMessage("zrCreateCar: ^1the car for \"%s\" could not enter the game^7", carType);
        delete car;
        return nullptr;
    }
    // The server half applies the catalogue's scale to both values: 1000 hit points with a scale
    // of 1.5 give 1500. The client half uses the node's plain values.
    const float scale = scaleHitPoints ? d->hitpointsScale : 1.0f;
    car->maxHitPoints = maxHitPoints * scale;
    car->SetHitPoints(hitPoints * scale);
    car->targetPriority = priority;
    car->SwitchHornAddOn(hornOn != 0);
    car->lightsOn = lightsOn;
    car->SetDriverMesh(driverModel);
    car->npcCar = 1;
    if (car->GetBoost()) car->GetBoost()->amount = boost;
    createdCars.push_back(car->GetId());
    return car;
}

// Fires its targets even when no car could be made, so the mission chain behind the node goes on.
// A disabled node, or one without a game or registry, does nothing and does not fire.
void zrCreateCar::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    GameMLP* game = GetGame();
    EntityRegistry* registry = GetOwner();
    if (!game || !registry) return;
    if (FindCarIndex(carType, true) < 0) {
        LogMessage("zrCreateCar: ^1the car catalogue is empty^7; no car made");
        Fire();
        return;
    }
    // The id is drawn before the car exists because the message and the local car must carry the
    // same one.
    const int32_t id = static_cast<int32_t>(registry->NewId());
    zrGameContext* context = ContextOf(game);
    // A replay player also blocks the message, even where a server endpoint exists.
    if (context && context->HasServerEndpoint() && !context->HasReplayPlayer()) {
        zrCreateCarMessage m;
        m.sender = sender;
        m.carId = id;
        if (MissionServices* services = ServicesOf(game))
            services->SendToClients(game, GetId(), msg::zrCreateCarMessage.Hash(), &m, sizeof(m));
    }
    CreateCar(id, true);
    Fire();
}

// The client half: it makes the car under the server's id and neither fires nor sends anything on.
void zrCreateCar::OnCreateCarMessage(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrCreateCarMessage))) return;
    const zrCreateCarMessage m = *static_cast<const zrCreateCarMessage*>(payload);
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    // A car id from the server: only in the server's run-time range, and only when free.
    const uint32_t id = static_cast<uint32_t>(m.carId);
    // The range includes its first id and excludes its last bound. The cast to unsigned turns a
    // car id of -1 into 4294967295, which the upper bound refuses.
    if (id < kRunTimeFirstId || id >= kClientRunTimeFirstId || registry->FindById(id)) {
        LogMessage("zrCreateCar: ^1refused car id %d^7 from the server", m.carId);
        return;
    }
    CreateCar(m.carId, false);
}

// Drops ids whose entity has gone before answering, so the asker gets only cars still registered.
// The answer replaces what the payload held; without a registry the list is emptied and the answer
// is empty.
void zrCreateCar::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    EntityRegistry* registry = GetOwner();
    createdCars.erase(std::remove_if(createdCars.begin(), createdCars.end(),
                                     [&](int32_t id) {
                                         return id == 0 || !registry ||
                                                !registry->FindById(static_cast<uint32_t>(id));
                                     }),
                      createdCars.end());
    *static_cast<TriggerTargets*>(payload) = createdCars;
}

void zrCreateCar::OnTriggerOrientation(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerOrientation))) return;
    auto* o = static_cast<TriggerOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

// Also the handler of the destroy message. The base call comes last, so the registry is still at
// hand while the cars are looked up.
void zrCreateCar::RemoveObjectFromOwner() {
    EntityRegistry* registry = GetOwner();
    if (registry) {
        for (int32_t id : createdCars) {
            // Null both for an id that has gone and for one that now belongs to something other
            // than a car; either is skipped.
            auto* car = dynamic_cast<zrCar*>(registry->FindById(static_cast<uint32_t>(id)));
            if (!car) continue;
            // A driven car is taken down through its driver; only a car without one is destroyed
            // directly.
            if (zrDriver* driver = car->GetDriver()) driver->Destroy();
            else car->DestroyEntity();
        }
    }
    zrTrigger::RemoveObjectFromOwner();
}

// The order of the writes is the file format and must match SerializeLoad. At version 10, for
// example, the hit point block and the driver model are written, but not priority, colour,
// allowSpot or boost.
void zrCreateCar::SerializeSave(DumpWriter& w) {
    w.WriteString(carType);
    WriteVector(w, position);
    w.WriteFloat(rotation.x);
    w.WriteFloat(rotation.y);
    w.WriteFloat(rotation.z);
    w.WriteFloat(rotation.w);
    WriteVector(w, velocity);
    const int32_t v = w.GetVersion();
    if (v >= kHitPointsVersion) {
        w.WriteFloat(hitPoints);
        w.WriteFloat(maxHitPoints);
        w.WriteByte(hornOn);
        w.WriteByte(lightsOn);
    }
    if (v >= kDriverModelVersion) w.WriteString(driverModel);
    if (v >= kPriorityVersion) w.WriteFloat(priority);
    if (v >= kColourVersion) w.WriteInt(colour);
    if (v >= kAllowSpotVersion) w.WriteByte(allowSpot);
    if (v >= kBoostVersion) w.WriteFloat(boost);
    zrTrigger::SerializeSave(w);
}

// Fields newer than the dump keep the values they had: a new node loaded from version 25 stays at
// colour 0, allowSpot 0 and boost 1. The base part is read last, as it was written.
void zrCreateCar::SerializeLoad(DumpReader& r) {
    r.ReadString(carType);
    if (Stream* s = r.GetStream()) {
        ReadVector(s, &position);
        rotation.x = s->ReadFloat();
        rotation.y = s->ReadFloat();
        rotation.z = s->ReadFloat();
        rotation.w = s->ReadFloat();
        ReadVector(s, &velocity);
        const int32_t v = r.GetVersion();
        if (v >= kHitPointsVersion) {
            hitPoints = s->ReadFloat();
            maxHitPoints = s->ReadFloat();
            hornOn = s->ReadByte();
            lightsOn = s->ReadByte();
        }
        if (v >= kDriverModelVersion) r.ReadString(driverModel);
        if (v >= kPriorityVersion) priority = s->ReadFloat();
        if (v >= kColourVersion) colour = s->ReadInt();
        if (v >= kAllowSpotVersion) allowSpot = s->ReadByte();
        if (v >= kBoostVersion) boost = s->ReadFloat();
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
