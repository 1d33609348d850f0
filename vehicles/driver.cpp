/*
 * Connects drivers, players and vehicles by entity id, looking each one up in a registry at the
 * moment of use instead of keeping pointers. A message sent to a player is either handed to its
 * current vehicle, whose answer comes back, or dispatched through the player's own message map. A
 * driver reaches its vehicle in two lookups: the link gives the player, and the player's
 * currentVehicle gives the vehicle. A player has to be registered before SetPlayer, because the
 * link takes its registry and id at that moment.
 */
#include "vehicles/driver.h"

#include <algorithm>

#include "core/base/cached_cast.h"
#include "core/math/orientation.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

// ---- zrPlayer ------------------------------------------------------------------------------------

namespace {

// The messages a player passes on to its current vehicle.
bool IsPassedOn(int32_t id) {
    static const TypeId* const kPassed[] = {&msg::zrRespawnMessage, &msg::zrOrientation, &msg::zrTargetMessage,
                                            &msg::zrGetGeometry};
    for (const TypeId* t : kPassed)
        if (t->Hash() == id) return true;
    // The constructor spells the same three names again. Both lists must agree: a message listed
    // only there would end in Nothing, and one listed only here would be forwarded without being
    // registered as handled.
    static const TypeId camOrientation{"zrCamOrientation"}, camModeOverride{"zrCamModeOverride"},
        camMode{"zrCamMode"};
    return id == camOrientation.Hash() || id == camModeOverride.Hash() || id == camMode.Hash();
}

// Accepts a message without acting. For the passed-on messages it only fills the map entry, since
// HandleMessage diverts them before the dispatch.
void Nothing(Entity*, void*, int32_t, int32_t) {}

}  // namespace

const TypeId& zrPlayer::ClassTypeId() {
    static TypeId id{"zrPlayer"};
    return id;
}

MessageMap& zrPlayer::ClassMessageMap() {
    static MessageMap map{&Entity::ClassMessageMap()};
    return map;
}

zrPlayer::zrPlayer() {
    using ZrThisClass = zrPlayer;
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneAdd, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneDel, &Nothing);
    // Passed on in HandleMessage; listed so that the player answers HandlesMessage for them.
    static const TypeId camOrientation{"zrCamOrientation"}, camModeOverride{"zrCamModeOverride"},
        camMode{"zrCamMode"};
    ZR_HANDLE_MESSAGE_WITH(msg::zrRespawnMessage, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(camOrientation, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrOrientation, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrTargetMessage, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrGetGeometry, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(camModeOverride, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(camMode, &Nothing);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrEntityKilled, OnEntityKilled);
}

int32_t zrPlayer::HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t flag) {
    // Tested before the dispatch, otherwise the empty handlers would swallow these messages and
    // the vehicle would never see them.
    if (IsPassedOn(messageId)) return PassOn(messageId, payload, size);
    return ClassMessageMap().Dispatch(this, messageId, payload, size, flag);
}

void zrPlayer::Destroy() { DestroyEntity(); }

void zrPlayer::OnGameReset() { Destroy(); }

Entity* zrPlayer::GetVehicleEntity() const {
    EntityRegistry* registry = GetOwner();
    if (!registry || currentVehicle == 0) return nullptr;
    return registry->FindById(static_cast<uint32_t>(currentVehicle));
}

int32_t zrPlayer::PassOn(int32_t messageId, void* payload, int32_t size) {
    Entity* vehicle = GetVehicleEntity();
    // A player whose currentVehicle is its own id would otherwise forward to itself without end.
    if (!vehicle || vehicle == this) return 0;
    return vehicle->HandleMessage(messageId, payload, size, 0);
}

Vector3 zrPlayer::GetPosition() {
    // The payload starts at its defaults and the vehicle overwrites it, so without a vehicle the
    // default position is returned.
    zrOrientation o;
    PassOn(msg::zrOrientation.Hash(), &o, sizeof(o));
    return o.position;
}

Quaternion zrPlayer::GetRotation() {
    zrOrientation o;
    PassOn(msg::zrOrientation.Hash(), &o, sizeof(o));
    return o.rotation;
}

void zrPlayer::OnAddEntityListener(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    // Duplicates are kept: an id added twice is told twice, and each removal takes out one entry.
    listenerIds.push_back(static_cast<const zrEntityIdMessage*>(payload)->id);
}

void zrPlayer::OnDelEntityListener(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    auto it = std::find(listenerIds.begin(), listenerIds.end(), id);
    if (it != listenerIds.end()) listenerIds.erase(it);
}

void zrPlayer::OnEntityKilled(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrEntityKilled))) return;
    const zrEntityKilled killed = *static_cast<const zrEntityKilled*>(payload);
    // With no vehicle currentVehicle is 0, so a message naming victim 0 would match without the
    // second test.
    if (killed.victim != currentVehicle || currentVehicle == 0) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    // A listener may change the list while it is told.
    const std::vector<int32_t> listeners = listenerIds;
    for (int32_t id : listeners) {
        if (id == 0) continue;
        // Each listener gets a fresh copy, so what one writes into the payload does not reach the
        // next. The loop works on locals alone and reads no member of the player while listeners
        // run.
        zrEntityKilled copy = killed;
        registry->SendById(static_cast<uint32_t>(id), msg::zrEntityKilled.Hash(), &copy, sizeof(copy), 0);
    }
}

// ---- PlayerLink ------------------------------------------------------------------------------------

void PlayerLink::Set(zrPlayer* player) {
    registry_ = player ? player->GetOwner() : nullptr;
    id_ = registry_ ? player->GetId() : 0;
    // Keeps the two fields in step: either both name a registered player or both are empty.
    if (id_ == 0) registry_ = nullptr;
}

zrPlayer* PlayerLink::Get() const {
    if (!registry_ || id_ == 0) return nullptr;
    return CachedDynamicCast<zrPlayer>(registry_->FindById(static_cast<uint32_t>(id_)));
}

// ---- zrDriver --------------------------------------------------------------------------------------

zrDriver::zrDriver(WorldGame* g) : game(g) { ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset); }

void zrDriver::Destroy() { DestroyEntity(); }

zrPlayer* zrDriver::SetPlayer(zrPlayer* p) {
    player = p;
    // Written through the raw pointer, so the player learns its driver's id even if the link
    // stayed empty because the player is unregistered.
    if (p) p->driverId = GetId();
    return p;
}

Entity* zrDriver::GetVehicle() const {
    // Resolves the link once. Each use of the member repeats the registry lookup and could give
    // null, so the test and the read share this result.
    zrPlayer* p = player;
    if (!p || p->currentVehicle == 0) return nullptr;
    // This is the driver's own registry, so driver and vehicle must be registered in the same one.
    EntityRegistry* registry = GetOwner();
    if (!registry) return nullptr;
    return registry->FindById(static_cast<uint32_t>(p->currentVehicle));
}

}  // namespace zr
