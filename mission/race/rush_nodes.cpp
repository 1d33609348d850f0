/*
 * Takes a Rush game from its participants to its outcome through trigger messages. A create-player
 * node prepares the car-creation nodes, fires them, then configures the car they made and keeps
 * its id. The start node asks its sources for those ids, so they must be configured before it is
 * triggered; it makes disabled drivers and releases them when the countdown ends. The end node
 * stores an outcome if none exists and calls the end hook. The maker, the hook and the list of
 * live create-player nodes are shared by the whole process under one mutex.
 */
#include "mission/race/rush_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/engine/process/engine_access.h"
#include "core/base/language.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_messages.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/start_trigger.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "net/client_socket.h"
#include "vehicles/cardata/car_list.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"

namespace zr {

namespace {

// The mutex guards all three members. The maker and the hook are copied out under the lock and
// called after it is released: the mutex is not recursive, so a callback that built a
// create-player node or set a new maker would otherwise block on its own thread's lock.
struct RushShared {
    std::mutex mutex;
    RushDriverMaker maker;
    RushEndHook endHook;
    // The live create-player nodes, in construction order.
    std::vector<const zrRushCreatePlayer*> createPlayers;
};

// The local static is built on first use, so a node or a setter can reach it at any point of
// start-up.
RushShared& Shared() {
    static RushShared shared;
    return shared;
}

// The class check comes before the cast, so an id that now belongs to another kind of entity gives
// null, just as 0 or an unknown id does.
zrCar* CarOf(EntityRegistry* registry, int32_t id) {
    Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
    return e && e->IsA(zrCar::ClassTypeId().Hash()) ? static_cast<zrCar*>(e) : nullptr;
}

}  // namespace

void SetRushDriverMaker(RushDriverMaker maker) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().maker = std::move(maker);
}

// Each end node found overwrites the value, even with 0. With start money 300 and two end nodes
// holding 500 and 800 in that order, the result is 800; with no end node it stays 300.
int32_t MoneyForEnd(EntityRegistry* registry, const std::vector<int32_t>& targets) {
    int32_t money = GetGameStartSettings().money;
    for (int32_t id : targets) {
        Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        if (e && e->IsA(zrRushEndGame::ClassTypeId().Hash())) money = static_cast<zrRushEndGame*>(e)->money;
    }
    return money;
}

void SetRushEndHook(RushEndHook hook) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().endHook = std::move(hook);
}

// ---- zrRushCreatePlayer ----------------------------------------------------------------------------

zrRushCreatePlayer::zrRushCreatePlayer() {
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrRushCreatePlayer1, OnRushCreatePlayer1);
    ZR_HANDLE_MESSAGE(msg::zrRushCreatePlayer2, OnRushCreatePlayer2);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().createPlayers.push_back(this);
}

// The list holds plain pointers, so a node has to take itself out before it is gone. The nodes
// built after it then move down by one index, which also changes the index their marker colour is
// chosen by.
zrRushCreatePlayer::~zrRushCreatePlayer() {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    auto& list = Shared().createPlayers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int32_t zrRushCreatePlayer::ListIndex() const {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    const auto& list = Shared().createPlayers;
    return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

// Slot numbers start at 1 while the list starts at 0, so slot 3 is participants[2]. The pointer
// goes stale when the participant list is resized; look it up again after anything that may change
// the session.
ParticipantRecord* zrRushCreatePlayer::Participant() const {
    zrGameContext* context = ContextOf(GetGame());
    if (!context) return nullptr;
    const int32_t n = RushSlotNumber(name, static_cast<int32_t>(context->participants.size()));
    return n < 1 ? nullptr : &context->participants[static_cast<size_t>(n - 1)];
}

// Until the second create message has configured a car, the node adds nothing to the list, so a
// start node that asks too early finds no car here.
void zrRushCreatePlayer::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets)) || configuredVehicle == 0) return;
    static_cast<TriggerTargets*>(payload)->push_back(configuredVehicle);
}

// The node handles the same bytes it sends out, so server and clients are configured by the same
// handlers. The local handler gets a copy because it takes a writable payload; the clients are
// sent the untouched original.
void zrRushCreatePlayer::SendAndMirror(int32_t messageId, const uint8_t* bytes, int32_t size) {
    std::vector<uint8_t> copy(bytes, bytes + size);
    HandleMessage(messageId, copy.data(), size, 0);
    MirrorToClients(GetGame(), GetId(), messageId, bytes, size);
}

void zrRushCreatePlayer::OnTriggerMessage(void*, int32_t) {
    if (!enabled) return;
    ParticipantRecord* p = Participant();
    if (!p) return;
    zrRushCreatePlayer1 first;
    // The car travels as a hash of its name, and the receiver looks it up in its own car list.
    first.carNameHash = CarNameHash(p->carName);
    first.skin = p->carSetup.skin;
    first.computerDriven = p->computerDriven;
    const auto firstBytes = first.Encoded();
    SendAndMirror(msg::zrRushCreatePlayer1.Hash(), firstBytes.data(), zrRushCreatePlayer1::kWireSize);

    // The order matters: the first message has set model and skin on the creation nodes by now,
    // and the second needs the cars that this call makes.
    Fire();

    p = Participant();  // the creation nodes may have changed the session
    if (!p) return;
    zrRushCreatePlayer2 second;
    SetFixedText(second.name, p->name);
    second.clientId = p->clientId;
    second.slot = p->slot;
    second.computerDriven = p->computerDriven;
    second.extra = p->extra;
    second.carSetup = p->carSetup;
    const auto secondBytes = second.Encoded();
    SendAndMirror(msg::zrRushCreatePlayer2.Hash(), secondBytes.data(), zrRushCreatePlayer2::kWireSize);
}

void zrRushCreatePlayer::OnRushCreatePlayer1(void* payload, int32_t size) {
    zrRushCreatePlayer1 message;
    if (!zrRushCreatePlayer1::Decode(payload, size, &message)) return;
    ParticipantRecord* p = Participant();
    if (!p) return;
    // An unknown hash leaves the participant's car name and computer flag alone. The creation
    // nodes then keep their own model but can still get the skin.
    const int32_t index = FindCarIndexByHash(message.carNameHash, false);
    const CarDescription* car = index == -1 ? nullptr : GetCarDescription(index);
    if (car) {
        p->carName = car->name;
        p->computerDriven = message.computerDriven;
    }
    // The creation nodes make the participant's car: its model, its skin, lit and spottable.
    EntityRegistry* registry = GetOwner();
    for (int32_t target : targets) {
        Entity* e = registry && target != 0 ? registry->FindById(static_cast<uint32_t>(target)) : nullptr;
        auto* node = e && e->IsA(zrCreateCar::ClassTypeId().Hash()) ? static_cast<zrCreateCar*>(e) : nullptr;
        if (!node) continue;
        node->allowSpot = 1;
        node->lightsOn = 1;
        // A computer's car takes the participant's skin even where car selection is off, but the
        // model changes only where selection is on. So with allowCarSelect 0, a human's car keeps
        // the node's own colour and model, and a computer's car keeps just the model.
        if (message.computerDriven != 0 || allowCarSelect != 0) node->colour = message.skin;
        if (allowCarSelect != 0 && car) node->carType = car->name;
    }
}

void zrRushCreatePlayer::OnRushCreatePlayer2(void* payload, int32_t size) {
    zrRushCreatePlayer2 message;
    if (!zrRushCreatePlayer2::Decode(payload, size, &message)) return;
    ParticipantRecord* p = Participant();
    if (!p) return;
    p->carSetup = message.carSetup;
    EntityRegistry* registry = GetOwner();
    TriggerTargets made;
    // The answers of all targets are joined in target order and the last one is the participant's
    // car: answers {12} and {15} configure car 15. If that last id is not a car, nothing is
    // configured, even if an earlier one is.
    for (int32_t target : targets) {
        TriggerTargets some = AskNode(registry, target);
        made.insert(made.end(), some.begin(), some.end());
    }
    if (made.empty()) return;
    zrCar* car = CarOf(registry, made.back());
    if (!car) return;
    car->driverName = GetFixedText(message.name);
    car->ownerPeer = message.clientId;
    car->npcCar = message.computerDriven;
    // The participant's extra value is the computer driver's skill (a float in its 32 bits).
    ParticipantRecord extra;
    // A temporary record serves only to turn the integer's bits into a float: 0x3F000000 reads as
    // 0.5. Bits that form a NaN or an infinity give skill 0.
    extra.extra = message.extra;
    const float skill = extra.ExtraFloat();
    car->aiSkill = std::isfinite(skill) ? skill : 0.0f;
    car->setup = message.carSetup;
    // The car starts as worn and as full of nitro as the participant's own.
    car->hitPoints *= message.carSetup.condition;
    // The share multiplies what the boost holds now: an amount of 50 with a nitroAmount of 0.5
    // leaves 25. A car without a boost skips this step.
    if (CarBoost* boost = car->GetBoost()) boost->amount *= message.carSetup.nitroAmount;
    configuredVehicle = car->GetId();
    // The record is matched by the slot in the message, not by this node's name. The start node
    // later finds a car's ghost recording through this vehicleId.
    if (zrGameContext* context = ContextOf(GetGame()))
        for (ParticipantRecord& record : context->participants)
            if (record.slot == message.slot) record.vehicleId = configuredVehicle;
}

void zrRushCreatePlayer::OnRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrRender)) || configuredVehicle == 0) return;
    if (static_cast<const zrRender*>(payload)->pass != kRushMarkerPass) return;
    GameMLP* game = GetGame();
    zrCar* car = CarOf(GetOwner(), configuredVehicle);
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    if (!car || !device) return;
    // The flag is set before the load, so an icon that fails to load is not tried again on each
    // frame.
    if (!mapIconLoaded_) {
        mapIconLoaded_ = true;
        mapIcon_.reset(device->LoadResource(u"Map_Car.ZRT"));
    }
    const std::array<float, 4> c = RushMarkerColour(ListIndex());
    DrawMiniMapIcon(game, mapIcon_.get(), car->GetPosition(), ColorF{c[0], c[1], c[2], c[3]});
}

// The node's own fields come before the base class's, and SerializeLoad reads them in this same
// order. A field added here needs a version check there, or older data would be read out of step.
void zrRushCreatePlayer::SerializeSave(DumpWriter& w) {
    w.WriteString(name);
    w.WriteByte(allowAi);
    w.WriteByte(allowCarSelect);
    w.WriteInt(aiName);
    zrTrigger::SerializeSave(w);
}

void zrRushCreatePlayer::SerializeLoad(DumpReader& r) {
    SetGame(static_cast<GameMLP*>(r.GetContext()));
    Stream* s = r.GetStream();
    if (!s) return;
    r.ReadString(name);
    allowAi = s->ReadByte();
    // Older data lacks these fields, and reading them anyway would shift all that follows. Version
    // 28, for example, has allowCarSelect but no aiName, so aiName keeps its present value.
    if (r.GetVersion() >= kRushCarSelectVersion) allowCarSelect = s->ReadByte();
    if (r.GetVersion() >= kRushAiNameVersion) aiName = s->ReadInt();
    zrTrigger::SerializeLoad(r);
}

// ---- zrRushStart -----------------------------------------------------------------------------------

zrRushStart::zrRushStart() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnMenuText);
    ZR_HANDLE_MESSAGE(msg::zrRushStartMessage, OnRushStartMessage);
}

zrRushStart::~zrRushStart() {
    if (registered_) MenuFunctionRegistry::Remove(this);
}

// Clearing the flag keeps the destructor from removing the node a second time. The destructor
// still does the removal for a node that is destroyed without passing through here.
void zrRushStart::RemoveObjectFromOwner() {
    if (registered_) MenuFunctionRegistry::Remove(this);
    registered_ = false;
    zrTrigger::RemoveObjectFromOwner();
}

// Triggering restarts the countdown and makes a driver for each car the sources name. The
// registered_ check keeps a repeated trigger from adding the menu function twice.
void zrRushStart::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    countdown_.Start();
    GameMLP* game = GetGame();
    // The countdown's text is the program's menus' (a hosted game has none).
    if (!registered_ && !IsHostedGame(game)) registered_ = MenuFunctionRegistry::Add(this);
    zrGameContext* context = ContextOf(game);
    EntityRegistry* registry = GetOwner();
    RushDriverMaker maker;
    {
        std::lock_guard<std::mutex> hold(Shared().mutex);
        // The copy lets the maker run below without the lock.
        maker = Shared().maker;
    }
    const bool hasServer = context && context->HasServerEndpoint();
    const bool hasClient = context && context->HasClientEndpoint();
    // The id the server confirmed to this client (0 before a confirm, and without a client socket).
    const ClientSocket* clientSocket = context ? context->GetClientSocket() : nullptr;
    const int32_t ownClient = clientSocket ? clientSocket->GetClientId() : 0;
    for (int32_t source : playerSources)
        for (int32_t vehicle : AskNode(registry, source)) {
            zrCar* car = CarOf(registry, vehicle);
            if (!car) continue;
            if (hasClient) LogMessage("ClientID = %d\nOwnerID = %d", ownClient, car->ownerPeer);
            const bool local = IsLocalRushVehicle(hasServer, hasClient, car->ownerPeer, ownClient);
            // A human slot whose participant brings a ghost recording is driven by the ghost.
            bool hasGhost = false;
            if (context)
                for (const ParticipantRecord& p : context->participants)
                    if (p.vehicleId == vehicle && p.ghost) hasGhost = true;
            // The role rests on three facts: whether this machine drives the car, whether a
            // computer drives it, and whether its participant brought a ghost.
            const RushDriverRole role = ChooseRushDriver(local, car->npcCar != 0, hasGhost);
            zrDriver* driver = maker ? maker(game, car, role) : nullptr;
            if (!driver) continue;
            // The maker returns an enabled driver, so it is stopped at once and the car waits for
            // the countdown. The id is kept rather than the pointer because the driver may be gone
            // by the time of release.
            driver->Disable();
            createdDrivers.push_back(driver->GetId());
        }
}

void zrRushStart::SetDriversEnabled(bool on) {
    EntityRegistry* registry = GetOwner();
    // Each id is looked up afresh and its class checked, so a driver that has since left the
    // registry is skipped.
    for (int32_t id : createdDrivers) {
        Entity* e = registry && id ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        if (!e || !e->IsA(zrDriver::ClassTypeId().Hash())) continue;
        auto* driver = static_cast<zrDriver*>(e);
        if (on)
            driver->Enable();
        else
            driver->Disable();
    }
}

void zrRushStart::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    // The value is taken before the step so that the step which reaches zero still plays its
    // sounds. With 0.01 left and a step of 0.016, before is 0.01 and the audio device is fetched;
    // once the countdown stands at zero, it is not.
    const float before = countdown_.Value();
    const RushCountdown::Step step = countdown_.Advance(*static_cast<const float*>(payload));
    AudioDevice* audio = before > 0.0f ? MissionAudioDevice(GetGame()) : nullptr;
    for (const WString& sound : step.sounds)
        if (audio) audio->PlaySound(sound, GameEffectsSoundGroup().GetVolume());
    // Drivers are enabled before the targets fire, so whatever the targets start finds them
    // already released.
    if (step.release) {
        SetDriversEnabled(true);
        Fire();
    }
    // Removing the text has its own flag, apart from the release, so the text can outlast the
    // start of the race.
    if (step.removeText && registered_) {
        MenuFunctionRegistry::Remove(this);
        registered_ = false;
    }
}

// With no text for the current value, or no engine, the payload is left as the caller filled it.
void zrRushStart::OnMenuText(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(MenuTextPayload))) return;
    const int32_t text = countdown_.TextId();
    if (text < 0) return;
    EngineAccess* engine = EngineOf(GetGame());
    if (engine) static_cast<MenuTextPayload*>(payload)->text = engine->GetLanguage().GetText(text);
}

void zrRushStart::OnRushStartMessage(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    float value = 0.0f;
    // Copying the bytes avoids relying on the payload's alignment. A NaN or an infinity is dropped
    // and the countdown runs on from its present value.
    std::memcpy(&value, payload, sizeof(value));
    if (std::isfinite(value)) countdown_.Set(value);
}

// Only the sources and the trigger's own data are stored. The countdown and the created drivers
// belong to the running race and are not written.
void zrRushStart::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, playerSources);
    zrTrigger::SerializeSave(w);
}

void zrRushStart::SerializeLoad(DumpReader& r) {
    SetGame(static_cast<GameMLP*>(r.GetContext()));
    ReadReferenceList(r, playerSources);
    zrTrigger::SerializeLoad(r);
}

// ---- zrRushEndGame ---------------------------------------------------------------------------------

zrRushEndGame::zrRushEndGame() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrDeadSequence, OnDeadSequence);
}

void zrRushEndGame::OnTriggerMessage(void*, int32_t) {
    if (!enabled) return;
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    // While a replay plays back, the end has no effect: no outcome is stored and the hook is not
    // called.
    if (context && context->HasReplayPlayer()) return;
    const bool won = RushGameWon(respect, money, earnCars);
    // A game of the player's whose race wrote no outcome (a game without a finish) ends with this
    // one: no race time, the car as it is.
    const zrCar* car = context ? CarOf(GetOwner(), context->localPlayerCarId) : nullptr;
    // An outcome that is already stored wins over this one. Without a local player's car nothing
    // is stored, but the hook below still runs.
    if (car && !context->GetRaceOutcome()) {
        RaceOutcome outcome;
        outcome.won = won;
        outcome.earnedMoney = static_cast<float>(money);
        TakeCarFacts(*car, &outcome);
        context->SetRaceOutcome(outcome);
    }
    RushEndHook hook;
    {
        std::lock_guard<std::mutex> hold(Shared().mutex);
        hook = Shared().endHook;
    }
    if (hook)
        hook(game, won, respect, money);
    else
        LogMessage("zrRushEndGame: the game is %s", won ? u"won" : u"lost");
}

void zrRushEndGame::OnDeadSequence(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(RushDeadSequence))) return;
    RushDeadSequence sequence;
    std::memcpy(&sequence, payload, sizeof(sequence));
    // The next id is set before the trigger is handled, so that entities made as a result are
    // numbered from the value the server sent.
    if (EntityRegistry* registry = GetOwner()) registry->SetNextId(static_cast<uint32_t>(sequence.nextId));
    int32_t sender = sequence.sender;
    // The sender's id becomes the payload of an ordinary trigger message, so the end runs through
    // OnTriggerMessage and a disabled node still ignores it.
    HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
}

void zrRushEndGame::SerializeSave(DumpWriter& w) {
    w.WriteInt(respect);
    w.WriteInt(money);
    w.WriteInt(contacts);
    // Each list is written as its count and then its strings, which lets the loader size the list
    // before it reads the names.
    w.WriteInt(static_cast<int32_t>(earnCars.size()));
    for (const WString& car : earnCars)
        w.WriteString(car);
    w.WriteInt(static_cast<int32_t>(loseCars.size()));
    for (const WString& car : loseCars)
        w.WriteString(car);
    zrTrigger::SerializeSave(w);
}

void zrRushEndGame::SerializeLoad(DumpReader& r) {
    SetGame(static_cast<GameMLP*>(r.GetContext()));
    Stream* s = r.GetStream();
    if (!s) return;
    respect = s->ReadInt();
    money = s->ReadInt();
    contacts = s->ReadInt();
    // A string takes at least its length word.
    earnCars.assign(static_cast<size_t>(s->ReadCount(4)), WString());
    for (WString& car : earnCars)
        r.ReadString(car);
    // Assigning replaces the list, so loading into a node that already holds cars does not add to
    // them.
    loseCars.assign(static_cast<size_t>(s->ReadCount(4)), WString());
    for (WString& car : loseCars)
        r.ReadString(car);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
