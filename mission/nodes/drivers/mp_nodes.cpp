/*
 * Runs a multiplayer round from mission nodes. A trigger makes a car, a player and a driver for
 * the participants, and a server then sends the chosen spawn nodes and car ids, so that clients
 * build the same cars through the same CreateCars path. Actions travel as zrMPActionMessage,
 * handled locally and forwarded to clients: the car node applies score changes, and the score menu
 * takes an action as its cue to show. When it draws, the menu reads the name and score straight
 * from the car nodes.
 */
#include "mission/nodes/drivers/mp_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "actors/drivers/ghost_driver.h"
#include "actors/drivers/human_driver.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/math/matrix.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/input/input_manager.h"
#include "devices/video/sprite_renderer.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_services.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "vehicles/car/car.h"
#include "vehicles/cardata/car_list.h"
#include "vehicles/driver.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

namespace {

// Receivers of several ids in one list came in dump version 19.
constexpr int32_t kReceiverListVersion = 19;
constexpr int32_t kScorePass = 31;
constexpr int32_t kTabKey = 15;

// A game that is playing a replay sends nothing, even when it has a server endpoint. No context
// also counts as no.
bool SendsToClients(GameMLP* game) {
    zrGameContext* context = ContextOf(game);
    return context && context->HasServerEndpoint() && !context->HasReplayPlayer();
}

// Addresses the message to the entity with this id on the clients, so both sides must know the
// entity under the same id. Without a sending server or mission services the call does nothing, so
// callers need no check of their own.
void ToClients(GameMLP* game, int32_t id, const TypeId& message, const void* payload, int32_t size) {
    if (!SendsToClients(game)) return;
    if (MissionServices* services = ServicesOf(game)) services->SendToClients(game, id, message.Hash(), payload, size);
}

// The sum is formed in 64 bits and then clamped, so it cannot wrap: 2147483647 plus 1 stays
// 2147483647. The second operand is 64 bits wide so that a caller can pass the negation of the
// smallest int32_t.
int32_t SaturatingAdd(int32_t a, int64_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A range test that relies on MPAction being contiguous from kMPAddScore (0) to kMPEndGame (6). A
// new action has to go between these two, or the upper bound here has to move with it.
bool ValidAction(int32_t action) {
    return action >= kMPAddScore && action <= kMPEndGame;
}

// This machine's participant: the one on its own connection; without a connection the first one
// that plays on none.
int32_t LocalParticipant(const zrGameContext* context) {
    if (!context) return 0;
    return context->GetClientSocket() ? context->GetClientSocket()->GetClientId() : 0;
}

}  // namespace

// ---- zrMPAction ---------------------------------------------------------------------------------------

zrMPAction::zrMPAction() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

// Tries each receiver as an entity that takes the action itself, and otherwise as a node whose
// targets are to get it. Fire runs on each path of an enabled node, so the nodes chained after
// this one go on even when the action number is refused.
void zrMPAction::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    GameMLP* game = GetGame();
    if (!ValidAction(action)) {
        LogMessage("zrMPAction: ^1action %d^7 is none of 0 to 6; nothing sent", action);
        Fire();
        return;
    }
    const TriggerTargets subject = AskNode(registry, subjectNode);
    zrMPActionMessage m;
    m.action = action;
    m.amount = amount;
    // A subject node may answer with several targets, but the message has room for one entity: the
    // last is sent, or 0 when there is none.
    m.entity = subject.empty() ? 0 : subject.back();
    std::vector<int32_t> list = receivers;
    // With no receivers set, the action goes back to whoever fired this node.
    if (list.empty()) list.push_back(SenderOf(payload, size));
    for (int32_t id : list) {
        Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        // HandleMessage gets a writable pointer, so each local receiver is given its own copy and
        // m goes to the clients unchanged.
        zrMPActionMessage copy = m;
        // A nonzero result means the entity took the action, and clients are told under that same
        // id. A zero result, an id of 0 or an unknown id falls through to asking the id for its
        // targets.
        if (e && e->HandleMessage(msg::zrMPActionMessage.Hash(), &copy, sizeof copy, 0) != 0) {
            ToClients(game, id, msg::zrMPActionMessage, &m, sizeof m);
            continue;
        }
        for (int32_t target : AskNode(registry, id)) {
            ToClients(game, target, msg::zrMPActionMessage, &m, sizeof m);
            if (Entity* t = registry && target != 0 ? registry->FindById(static_cast<uint32_t>(target)) : nullptr) {
                zrMPActionMessage local = m;
                t->HandleMessage(msg::zrMPActionMessage.Hash(), &local, sizeof local, 0);
            }
        }
    }
    Fire();
}

// The field order is the dump format: SerializeLoad reads in the same order, with the base class
// last. A field added to one must be added at the same place in the other.
void zrMPAction::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, receivers);
    w.WriteReference(subjectNode);
    w.WriteInt(action);
    w.WriteInt(amount);
    zrTrigger::SerializeSave(w);
}

void zrMPAction::SerializeLoad(DumpReader& r) {
    if (r.GetVersion() >= kReceiverListVersion) {
        ReadReferenceList(r, receivers);
    } else {
        // Older dumps hold a single reference here. A reference of 0 leaves the list empty rather
        // than storing a 0, so OnTriggerMessage then falls back to the sender.
        receivers.clear();
        int32_t one = 0;
        r.ReadReference(&one);
        if (one != 0) receivers.push_back(one);
    }
    r.ReadReference(&subjectNode);
    if (Stream* s = r.GetStream()) {
        action = s->ReadInt();
        amount = s->ReadInt();
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrMPCreateCar ------------------------------------------------------------------------------------

zrMPCreateCar::zrMPCreateCar() {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrMPCreateCarMessage, OnMPCreateCar);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrMPActionMessage, OnMPAction);
}

// Builds one car under an id chosen by the caller, places it at the spawn node and applies this
// node's settings. Returns null when there is no game or no usable catalogue entry; the caller
// must then skip the participant's player and driver too.
zrCar* zrMPCreateCar::MakeCar(int32_t id, WStringView carName, WStringView driver, int32_t spawnNode, bool server) {
    GameMLP* game = GetGame();
    int32_t index = FindCarIndex(carName, false);
    if (index < 0) {
        // The server picks any car; a client takes the catalogue's first, logged (it cannot know the
        // server's pick).
        index = server ? FindCarIndex(carName, true) : (GetCarDescription(0) ? 0 : -1);
        if (!server) LogMessage("zrMPCreateCar: the car %s is unknown here; the catalogue's first is used", carName);
    }
    const CarDescription* d = index < 0 ? nullptr : GetCarDescription(index);
    if (!game || !d) {
        LogMessage("zrMPCreateCar: ^1no car of the catalogue can be made^7 for \"%s\"", carName);
        return nullptr;
    }
    TriggerOrientation at;
    // Identity rotation is the starting value, which stands when the spawn node is 0 and no
    // orientation is asked for.
    at.rotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    if (spawnNode != 0) QueryTriggerOrientation(GetOwner(), spawnNode, &at, 0);
    auto* car = new zrCar(game, d, 0);
    Matrix4 turn;
    turn.SetRotation(at.rotation);
    const Vector3 worldVelocity = Vector3::TransformNormal(startVelocity, turn) * -0.36f;
    // The conjugate is the inverse of a rotation only for a unit quaternion, so a normalised copy
    // is used to turn the world velocity back into the car's own frame. The spawn itself gets the
    // rotation as the node gave it.
    Quaternion q = at.rotation;
    q.Normalize();
    zrCar::Spawn(car, at.position, at.rotation, q.Conjugate().Rotate(worldVelocity), id);
    car->driverName = WString(driver);
    car->maxHitPoints = carMaxHp;
    car->SetHitPoints(carHp);
    car->targetPriority = priority;
    car->SwitchHornAddOn(hornOn != 0);
    car->lightsOn = lightsOn;
    car->SetDriverMesh(driverModel);
    // This list is what OnGetTriggerTarget answers with and what OnUpdate checks for wrecks. A car
    // missing from it would not be put back.
    createdCars.push_back(car->GetId());
    return car;
}

// On the server this chooses spawn nodes and ids and writes them into the message; on a client it
// reads them from there. Slot i stands for participants[i] on both sides and the message carries
// no client id, so both lists must have the same order.
void zrMPCreateCar::CreateCars(int32_t sender, zrMPCreateCarMessage* message, bool server) {
    GameMLP* game = GetGame();
    EntityRegistry* registry = GetOwner();
    zrGameContext* context = ContextOf(game);
    if (!game || !registry || !context) return;
    // The session fired the node: the group takes the session's name.
    if (sender != 0 && sender == context->GetId() && !context->sessionName.empty()) groupName = context->sessionName;
    const std::vector<ParticipantRecord>& people = context->participants;
    if (people.size() > static_cast<size_t>(kMPNodeParticipants))
        LogMessage("zrMPCreateCar: %d participants; the first %d get cars", static_cast<int32_t>(people.size()),
                   kMPNodeParticipants);
    const size_t n = std::min(people.size(), static_cast<size_t>(kMPNodeParticipants));
    const int32_t local = LocalParticipant(context);
    // A working copy from which used nodes are removed, so no entry is given out twice until the
    // list has been used up; then it is refilled. With three nodes in turn, five participants get
    // entries 0, 1, 2, 0, 1.
    std::vector<int32_t> free = spawnNodes;
    for (size_t i = 0; i < n; ++i) {
        const ParticipantRecord& p = people[i];
        int32_t spawn = 0;
        int32_t id = 0;
        if (server) {
            if (!free.empty()) {
                const size_t pick =
                    randomLocations ? static_cast<size_t>(Random15()) % free.size() : static_cast<size_t>(0);
                spawn = free[pick];
                free.erase(free.begin() + static_cast<std::ptrdiff_t>(pick));
                if (free.empty()) free = spawnNodes;
            }
            // The id is reserved before the car exists, because clients have to create their car
            // under the same one for later messages by id to reach it.
            id = static_cast<int32_t>(registry->NewId());
            message->spawnNodes[i] = spawn;
            message->carIds[i] = id;
        } else {
            spawn = message->spawnNodes[i];
            id = message->carIds[i];
            const uint32_t u = static_cast<uint32_t>(id);
            // The id comes from the network and is checked before use: it must lie in the server's
            // run-time range and be free in this registry. A refused id skips the whole
            // participant, so no player or driver is left without a car.
            if (u < kRunTimeFirstId || u >= kClientRunTimeFirstId || registry->FindById(u)) {
                LogMessage("zrMPCreateCar: ^1refused car id %d^7 from the server", id);
                continue;
            }
            if (spawn != 0 && std::find(spawnNodes.begin(), spawnNodes.end(), spawn) == spawnNodes.end()) {
                LogMessage("zrMPCreateCar: ^1spawn node %d^7 is none of this node's; the car starts at the origin",
                           spawn);
                spawn = 0;
            }
        }
        zrCar* car = MakeCar(id, p.carName, p.name, spawn, server);
        if (!car) continue;
        car->ownerPeer = p.clientId;
        // The player and its driver; player and car know each other, so driver and camera follow it.
        auto* player = new zrPlayer();
        // The player is registered first because the car, the driver setup and the local player
        // setting below use its id or its link to the car.
        registry->AddToSceneNewId(player);
        player->vehicleIds.push_back(car->GetId());
        player->currentVehicle = car->GetId();
        car->SetPlayerId(player->GetId());
        // Without a connection local is 0, which a computer-driven participant may also have as
        // its client id. The second condition keeps such a participant from getting the human
        // driver, the camera and the local player role.
        const bool isLocal = p.clientId == local && (local != 0 || p.computerDriven == 0);
        if (isLocal) {
            auto* driver = new zrHumanDriver(game);
            registry->AddToSceneNewId(driver);
            driver->Setup(player, GameFollowCamera(game));
            SetLocalPlayer(game, player->GetId());
            context->localPlayerCarId = car->GetId();
            if (zrEntityCamera* camera = game->GetEntityCamera()) camera->SnapToTarget();
        } else {
            auto* driver = new zrRemoteDriver(game);
            registry->AddToSceneNewId(driver);
            driver->SetPlayer(player);
        }
    }
}

void zrMPCreateCar::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    zrMPCreateCarMessage m;
    m.sender = sender;
    // CreateCars has to run before the send, since it fills in the spawn nodes and car ids. Slots
    // beyond the participants stay 0. The sender travels along so that a client can make the same
    // group name decision.
    CreateCars(sender, &m, true);
    ToClients(GetGame(), GetId(), msg::zrMPCreateCarMessage, &m, sizeof m);
    Fire();
}

void zrMPCreateCar::OnMPCreateCar(void* payload, int32_t size) {
    // The exact size is required before the copy: 4 bytes of sender plus two arrays of 32
    // four-byte ids make 260.
    if (!payload || size != zrMPCreateCarMessage::kWireSize) return;
    zrMPCreateCarMessage m;
    std::memcpy(&m, payload, sizeof m);
    CreateCars(m.sender, &m, false);
}

void zrMPCreateCar::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    EntityRegistry* registry = GetOwner();
    // Ids whose entity has left the registry are dropped first, so the asker gets cars that still
    // exist. This shortens createdCars itself and can shift the later entries, whose index
    // OnUpdate uses to pick a spawn node.
    createdCars.erase(std::remove_if(createdCars.begin(), createdCars.end(),
                                     [&](int32_t id) {
                                         return !registry || id == 0 || !registry->FindById(static_cast<uint32_t>(id));
                                     }),
                      createdCars.end());
    *static_cast<TriggerTargets*>(payload) = createdCars;
}

// Just the two score actions change anything here; the other valid ones are accepted without
// effect.
void zrMPCreateCar::OnMPAction(void* payload, int32_t size) {
    if (!payload || size != zrMPActionMessage::kWireSize) return;
    const auto* m = static_cast<const zrMPActionMessage*>(payload);
    if (!ValidAction(m->action)) {
        LogMessage("zrMPCreateCar: ^1action %d^7 is none of 0 to 6; ignored", m->action);
        return;
    }
    if (m->action == kMPAddScore) score = SaturatingAdd(score, m->amount);
    // The amount is widened before it is negated, because the negation of -2147483648 does not fit
    // in 32 bits. A score of 0 then ends at 2147483647.
    if (m->action == kMPDelScore) score = SaturatingAdd(score, -static_cast<int64_t>(m->amount));
}

// Keeps a timer for each wrecked car and respawns the car once the timer passes kMPRespawnDelay. A
// car found whole again before that loses its timer, so the next wreck counts from zero.
void zrMPCreateCar::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    EntityRegistry* registry = GetOwner();
    // A NaN in the timer would make the comparison with the delay false and respawn the car at
    // once, so a step that is not finite is ignored.
    if (!registry || !std::isfinite(dt)) return;
    for (size_t i = 0; i < createdCars.size(); ++i) {
        auto* car = dynamic_cast<zrCar*>(registry->FindById(static_cast<uint32_t>(createdCars[i])));
        if (!car) continue;
        // Wrecked: no hit points left, or killed (damage stops at 0.1 hit points and tells the kill;
        // the car's hit points set above that again clear it).
        if (car->GetHitPoints() > 0.0f && car->killTold == 0) {
            wrecked_.erase(createdCars[i]);
            continue;
        }
        // The first access creates the entry at 0. The delay must be exceeded, not just reached:
        // with steps of 0.5 seconds, the eighth gives 4.0 and still waits, and the ninth respawns.
        // The reference is dead after the erase below.
        float& t = wrecked_[createdCars[i]];
        t += dt;
        if (t <= kMPRespawnDelay) continue;
        wrecked_.erase(createdCars[i]);
        int32_t spawn = 0;
        // When not random, the car's place in createdCars picks the node: with three nodes, the
        // car at index 4 returns to entry 1. With no spawn nodes the default orientation is used.
        if (!spawnNodes.empty())
            spawn = spawnNodes[randomLocations ? static_cast<size_t>(Random15()) % spawnNodes.size()
                                               : i % spawnNodes.size()];
        TriggerOrientation at;
        at.rotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
        if (spawn != 0) QueryTriggerOrientation(registry, spawn, &at, 0);
        // The wreck test above reads the hit points again on the next update, so they are refilled
        // together with the move.
        car->SetHitPoints(car->GetMaxHitPoints());
        zrRespawnMessage r;
        r.position = at.position;
        r.rotation = at.rotation;
        r.velocity = Vector3();
        car->HandleMessage(msg::zrRespawnMessage.Hash(), &r, sizeof r, 0);
    }
}

// Writes the node's settings in the order SerializeLoad expects. The group name, score, created
// cars and wreck timers are run-time state and are not written.
void zrMPCreateCar::SerializeSave(DumpWriter& w) {
    w.WriteFloat(startVelocity.x);
    w.WriteFloat(startVelocity.y);
    w.WriteFloat(startVelocity.z);
    w.WriteFloat(carHp);
    w.WriteFloat(carMaxHp);
    w.WriteByte(hornOn);
    w.WriteByte(lightsOn);
    w.WriteString(driverModel);
    w.WriteFloat(priority);
    w.WriteByte(randomLocations);
    WriteReferenceList(w, spawnNodes);
    zrTrigger::SerializeSave(w);
}

void zrMPCreateCar::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        startVelocity.x = s->ReadFloat();
        startVelocity.y = s->ReadFloat();
        startVelocity.z = s->ReadFloat();
        carHp = s->ReadFloat();
        carMaxHp = s->ReadFloat();
        hornOn = s->ReadByte();
        lightsOn = s->ReadByte();
        r.ReadString(driverModel);
        priority = s->ReadFloat();
        randomLocations = s->ReadByte();
    }
    ReadReferenceList(r, spawnNodes);
    zrTrigger::SerializeLoad(r);
}

// ---- zrMPScoreMenu ------------------------------------------------------------------------------------

zrMPScoreMenu::zrMPScoreMenu() {
    ZR_HANDLE_MESSAGE(msg::zrMPActionMessage, OnMPAction);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

// The kind and amount of the action do not matter here; a valid one shows the scores and restarts
// the full time, even if they are already showing.
void zrMPScoreMenu::OnMPAction(void* payload, int32_t size) {
    if (!payload || size != zrMPActionMessage::kWireSize) return;
    if (!ValidAction(static_cast<const zrMPActionMessage*>(payload)->action)) return;
    scoreShown = 1;
    showTime = kMPScoreShowTime;
}

void zrMPScoreMenu::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float)) || !scoreShown) return;
    const float dt = *static_cast<const float*>(payload);
    // Stops at exactly 0, where ScoresShown turns false. The flag scoreShown stays set, so the
    // time is what ends the display.
    if (std::isfinite(dt) && showTime > 0.0f) showTime = std::max(0.0f, showTime - dt);
}

// Resolves the ids anew on each call, so a node that has left the registry drops out. The type
// test comes before the static_cast and is what makes that cast valid.
std::vector<zrMPCreateCar*> zrMPScoreMenu::ScoreNodes() const {
    std::vector<zrMPCreateCar*> nodes;
    EntityRegistry* registry = GetOwner();
    for (int32_t id : scoreNodes) {
        Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        if (e && e->IsA(zrMPCreateCar::ClassTypeId().Hash())) nodes.push_back(static_cast<zrMPCreateCar*>(e));
    }
    return nodes;
}

void zrMPScoreMenu::OnRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrRender))) return;
    if (static_cast<const zrRender*>(payload)->pass != kScorePass) return;
    InputManager* input = MissionInputDevice(GetGame());
    const bool tab = input && input->IsDown(kTabKey);
    if (!ScoresShown() && !tab) return;
    const std::vector<zrMPCreateCar*> nodes = ScoreNodes();
    SpriteRenderer* sprites = GetSpriteRenderer();
    Font* font = GetDefaultFont();
    // Nothing is drawn for fewer than two resolved nodes, even with Tab held.
    if (nodes.size() < 2 || !sprites || !font) return;
    const ColorF white{1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Two columns, filled row by row: node 3 has its name at x 480, y 400 and its score 200
        // further right, at x 680.
        const float x = 80.0f + 400.0f * static_cast<float>(i % 2);
        const float y = 100.0f + 300.0f * static_cast<float>(i / 2);
        sprites->DrawText(nodes[i]->groupName, *font, Vector2(x, y), 9, white, sprites->GetAlphaShader(), false);
        sprites->DrawText(FormatString("%d", nodes[i]->score), *font, Vector2(x + 200.0f, y), 9, white,
                          sprites->GetAlphaShader(), false);
    }
}

void zrMPScoreMenu::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, scoreNodes);
    zrTrigger::SerializeSave(w);
}

// The display state is not in the dump, so it is reset here and a load does not leave old scores
// showing.
void zrMPScoreMenu::SerializeLoad(DumpReader& r) {
    ReadReferenceList(r, scoreNodes);
    scoreShown = 0;
    showTime = 0.0f;
    zrTrigger::SerializeLoad(r);
}

namespace {

// The sizes match the checks in the handlers. The car message is tied to zrMPCreateCar, while the
// action row names no class, because zrMPAction can address whatever entities its receivers lead
// to.
constexpr NetMessageRow kMPNodeRows[] = {
    {&msg::zrMPCreateCarMessage, NetDirection::kToClient, NetSizes(zrMPCreateCarMessage::kWireSize), NetTarget::kEntity,
     &zrMPCreateCar::ClassTypeId},
    {&msg::zrMPActionMessage, NetDirection::kToClient, NetSizes(zrMPActionMessage::kWireSize), NetTarget::kEntity},
};

}  // namespace

NetMessageRows MPNodeNetMessages() {
    return kMPNodeRows;
}

}  // namespace zr
