/*
 * Keeps one on-screen message with its voice, the list of viewers and the marker look-up for a
 * world. An update message drives OnUpdate, which refreshes the viewers and then runs the message
 * timer; a reset empties both lists and swaps in a new player record. The derived zrProcessGame
 * supplies game_, which the base leaves null, so the base methods that need it test it first. It
 * also registers itself as the viewer list and passes collision objects on to the physics world.
 */
#include "game/rules/game_rules.h"

#include "actors/roads/car_net.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/language.h"
#include "core/engine/engine.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/audio/sound_group.h"
#include "devices/video/shader_params.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "vehicles/driver.h"
#include "world/physics/physics_messages.h"
#include "vehicles/car/car.h"
#include "world/physics/physics_world.h"
#include "world/road_network.h"
#include "world/world_loader.h"

namespace zr {

zrGame::zrGame() : localPlayer_(std::make_unique<zrPlayer>()) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnReset);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

zrGame::~zrGame() {
    StopVoice();
}

// The list is emptied first, so after this call it holds just the new message, with the full
// display time however little the old one had left.
void zrGame::AddMessage(int32_t kind, WStringView text) {
    messageTimer_ = kGameMessageTime;
    messages_.clear();
    messages_.push_back({kind, WString(text)});
}

// Without an engine the message is still added, with an empty text. Id 120 looks for
// "Audio\120.WAV"; when there is no such file the method ends before StopVoice, so a voice already
// playing goes on.
void zrGame::ShowMessage(int32_t kind, int32_t textId) {
    zrEngine* engine = game_ && game_->GetContext() ? game_->GetContext()->GetEngine() : nullptr;
    AddMessage(kind, engine ? engine->GetLanguage().GetText(textId) : WString());
    const WString voice = FormatString("Audio\\%d.WAV", textId);
    AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr;
    if (!audio || !Files().FileExists(voice)) return;
    // This must come before PlaySound, which is handed the same voice_: afterwards the old sound
    // could no longer be reached to stop it.
    StopVoice();
    audio->PlaySound(voice, GameEffectsSoundGroup().GetVolume(), &voice_);
}

// ShowMessage gave the audio device the address of voice_, so the destructor also runs this before
// that member goes away. With no audio device the handle is left as it is.
void zrGame::StopVoice() {
    zrEngine* engine = game_ && game_->GetContext() ? game_->GetContext()->GetEngine() : nullptr;
    AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr;
    if (!audio) return;
    if (voice_.sound) voice_.sound->Stop();
    audio->ForgetHandle(&voice_);
    voice_.sound = nullptr;
}

void zrGame::AddViewer(int32_t entityId) {
    if (entityId == 0) return;
    // Ids stay unique in the list; RemoveViewer and UpdateViewer rely on that, as they stop at the
    // first match.
    for (const ViewerRecord& v : viewers_)
        if (v.entityId == entityId) return;
    ViewerRecord record;
    record.entityId = entityId;
    viewers_.push_back(record);
}

void zrGame::RemoveViewer(int32_t entityId) {
    for (auto it = viewers_.begin(); it != viewers_.end(); ++it)
        if (it->entityId == entityId) {
            // Erasing invalidates the iterator, so the loop must end here.
            viewers_.erase(it);
            return;
        }
}

void zrGame::UpdateViewer(int32_t entityId, const Vector3& position, const Quaternion& rotation) {
    for (ViewerRecord& v : viewers_)
        if (v.entityId == entityId) {
            v.position = position;
            v.rotation = rotation;
            return;
        }
}

// Positions come in list order. A viewer that has not had an UpdateViewer call yet gives the
// default position of its record.
void zrGame::GetViewerPositions(std::vector<Vector3>* positions) const {
    positions->clear();
    for (const ViewerRecord& v : viewers_)
        positions->push_back(v.position);
}

void zrGame::OnUpdate(void* payload, int32_t size) {
    // The local player's car is a viewer; a viewer the world no longer holds keeps nothing alive.
    zrGameContext* context = game_ ? game_->GetContext() : nullptr;
    const int32_t localCar = context ? context->localPlayerCarId : 0;
    // Repeated on each update because OnReset empties the list and the car id can change;
    // AddViewer ignores an id it already has.
    if (localCar != 0) AddViewer(localCar);
    if (EntityRegistry* registry = GetOwner()) {
        // The ids are collected first because RemoveViewer erases from viewers_, which would break
        // the loop running over it.
        std::vector<int32_t> gone;
        for (const ViewerRecord& v : viewers_)
            if (!registry->FindById(static_cast<uint32_t>(v.entityId))) gone.push_back(v.entityId);
        for (int32_t id : gone) RemoveViewer(id);
    }
    if (messages_.empty()) return;
    float dt = 0.0f;
    // A missing or short payload leaves dt at 0, so the message timer stands still for that
    // update.
    if (payload && size >= static_cast<int32_t>(sizeof dt)) dt = *static_cast<float*>(payload);
    messageTimer_ -= dt;
    // With 6 seconds set and steps of 0.5, the twelfth update brings the timer to 0 and drops the
    // message.
    if (messageTimer_ <= 0.0f) {
        messages_.erase(messages_.begin());
        messageTimer_ = kGameMessageNextTime;
    }
}

// The timer needs no reset: OnUpdate leaves it alone while the list is empty, and AddMessage sets
// it anew.
void zrGame::OnReset(void*) {
    messages_.clear();
    viewers_.clear();
    // The old record has to be moved out before the next line, since assigning to localPlayer_
    // would delete it while it was still held there.
    oldPlayers_.push_back(std::move(localPlayer_));
    localPlayer_ = std::make_unique<zrPlayer>();
}

// To walk through the matches, start at 0 and pass each result back in as start until -1 comes. A
// match at index 4 returns 5, so the same marker is not found twice.
int32_t zrGame::FindMarker(WStringView prefix, int32_t start, MarkerMatch* out) const {
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    const int32_t found = world ? world->FindMarker(prefix, start) : -1;
    if (found >= 0) {
        const WorldMarker& m = world->GetMarkers()[static_cast<size_t>(found)];
        out->rest = m.name.substr(prefix.size());
        out->first = m.a;
        out->second = m.b;
        out->direction = (m.a - m.b).Normalized();
        return found + 1;
    }
    // Only a search from the beginning fills in defaults; a later miss leaves the previous match
    // in *out.
    if (start == 0) {
        out->rest = WString(prefix);
        out->first = Vector3();
        out->second = Vector3();
        out->direction = Vector3().Normalized();
    }
    return -1;
}

zrProcessGame::zrProcessGame(GameMLP* game) {
    game_ = game;
    ZR_HANDLE_MESSAGE(msg::zrGeometryAdd, AddGeometry);
    ZR_HANDLE_MESSAGE(msg::zrGeometryDel, RemoveGeometry);
    // From here on the drivers' viewer list points at this object, so the destructor has to take
    // it out again.
    SetViewerList(game_, this);
    if (VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr) {
        // Remembered so that the destructor can ask whether the device that made the shader still
        // exists.
        mapIconDevice_ = device;
        mapIconShader_.reset(device->CreateShader(u"zrSprite_Map.ZRS"));
        if (mapIconShader_)
            if (SpriteRenderer* sprites = GetSpriteRenderer()) mapIconShader_->SetParent(sprites);
    }
}

// Does nothing unless the race network is a zrCarNet, the car has a driver and a nearest node is
// found.
void zrProcessGame::PlaceDriverOnRoad(zrCar* car) {
    RoadNetworks* nets = game_ && car ? game_->GetRoadNetworks() : nullptr;
    auto* net = nets ? dynamic_cast<zrCarNet*>(nets->race) : nullptr;
    zrDriver* driver = car ? car->GetDriver() : nullptr;
    if (!net || !driver) return;
    const RoadNode* node = net->GetNode(net->FindNearestNode(car->GetPosition(), false));
    if (node) driver->OnCarRespawned(node, Vector3());
}

namespace {

// The payload carries the pointer to the object, not the object itself. A null or too short
// payload gives null, which both callers ignore.
PhysicsObject* GeometryOf(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(PhysicsObject*))) return nullptr;
    return *static_cast<PhysicsObject**>(payload);
}

}  // namespace

void zrProcessGame::AddGeometry(void* payload, int32_t size) {
    PhysicsObject* object = GeometryOf(payload, size);
    PhysicsWorld* world = game_ ? game_->GetPhysicsWorld() : nullptr;
    if (object && world) world->AddObject(object);
}

void zrProcessGame::RemoveGeometry(void* payload, int32_t size) {
    PhysicsObject* object = GeometryOf(payload, size);
    PhysicsWorld* world = game_ ? game_->GetPhysicsWorld() : nullptr;
    if (object && world) world->RemoveObject(object);
}

zrProcessGame::~zrProcessGame() {
    // Cleared only while it still names this object, so that another list registered since then
    // stays in place.
    if (GetViewerList(game_) == this) SetViewerList(game_, nullptr);
    // The device deletes the shaders it made when it goes first.
    if (mapIconDevice_ && !VideoDevice::IsAlive(mapIconDevice_)) (void)mapIconShader_.release();
}

}  // namespace zr
