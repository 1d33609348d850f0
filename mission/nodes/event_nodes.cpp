/*
 * Mission nodes that turn events in the world into triggers: a comparison of two sets of entities,
 * kills, and cars passing a speed; one more ends the game. The comparison, kill and speed nodes
 * use the sender id carried by a trigger message to find the entities meant, asking that sender
 * which targets it stands for. The comparison and the game end act at once, while the kill and
 * speed nodes only note what to watch and fire later, on zrEntityKilled or zrUpdate. Each save
 * method writes its own settings before the base block, and the matching load method must read
 * them in the same order.
 */
#include "mission/nodes/event_nodes.h"

#include <algorithm>

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/volume_nodes.h"
#include "vehicles/vehicle_messages.h"
#include "world/world_car.h"

namespace zr {

namespace {

// The first dump versions that hold the else list, the menu file and the minimum speed. Reading
// one of them from an older dump would consume the bytes of the field after it.
constexpr int32_t kElseTargetsVersion = 6;
constexpr int32_t kMenuFileVersion = 49;
constexpr int32_t kMinSpeedVersion = 50;
// km/h to world units per second.
constexpr float kKmhToUnits = 2.7777777f;

TypeId kCarClass{"zrCar"};

bool Contains(const std::vector<int32_t>& list, int32_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Every answer of the nodes, in order.
TriggerTargets AskAll(EntityRegistry* registry, const std::vector<int32_t>& nodes) {
    // An entity answered by several nodes appears several times; the comparison tests only
    // emptiness and membership, so repeats do not matter.
    TriggerTargets all;
    for (size_t i = 0; i < nodes.size(); ++i) {
        TriggerTargets answer = AskNode(registry, nodes[i]);
        all.insert(all.end(), answer.begin(), answer.end());
    }
    return all;
}

}  // namespace

// ---- zrCompareTrigger --------------------------------------------------------------------------------

zrCompareTrigger::zrCompareTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

WString zrCompareTrigger::CompareOpName(int32_t op) {
    return op == kNotShared ? u"!=" : u"==";
}

int32_t zrCompareTrigger::ParseCompareOp(WStringView text) {
    return WideEqualsNoCase(text, u"!=") ? kNotShared : kShared;
}

// When the first group yields no entity, the sender's own answer takes its place. With first {4,
// 7} and second {7, 9}, 7 is shared: kShared fires the targets and kNotShared the else list. If
// the first set is still empty, nothing is shared and the two outcomes swap.
void zrCompareTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    RegistryHold hold(registry);
    TriggerTargets first = AskAll(registry, firstNodes);
    if (first.empty()) first = AskNode(registry, SenderOf(payload, size));
    const TriggerTargets second = AskAll(registry, secondNodes);
    bool shared = false;
    for (int32_t id : first)
        if (Contains(second, id)) {
            shared = true;
            break;
        }
    bool fireTargets;
    if (compareOp == kShared)
        fireTargets = !first.empty() && shared;
    else if (compareOp == kNotShared)
        fireTargets = first.empty() || !shared;
    else
        return;  // no other operator exists
    if (fireTargets)
        Fire();
    else
        FireList(elseTargets);
}

void zrCompareTrigger::SerializeSave(DumpWriter& w) {
    w.WriteInt(compareOp);
    // The second group is stored before the first, and SerializeLoad relies on that order.
    zrTrigger::WriteReferenceList(w, secondNodes);
    zrTrigger::WriteReferenceList(w, firstNodes);
    zrTrigger::WriteReferenceList(w, elseTargets);
    zrTrigger::SerializeSave(w);
}

void zrCompareTrigger::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) compareOp = s->ReadInt();
    zrTrigger::ReadReferenceList(r, secondNodes);
    zrTrigger::ReadReferenceList(r, firstNodes);
    if (r.GetVersion() >= kElseTargetsVersion)
        zrTrigger::ReadReferenceList(r, elseTargets);
    else
        elseTargets.clear();
    zrTrigger::SerializeLoad(r);
}

// ---- zrEntityKilledEvent -----------------------------------------------------------------------------

zrEntityKilledEvent::zrEntityKilledEvent() {
    msg::zrAddEntityListener.Hash();
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrEntityKilled, OnEntityKilled);
}

// The sender is first asked to accept this node as its listener; a nonzero result means it is
// itself the entity to watch. Otherwise it is taken as a node standing for others, and each entity
// it answers is watched. The enabled flag is not tested here but when a kill arrives.
void zrEntityKilledEvent::OnTriggerMessage(void* payload, int32_t size) {
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    RegistryHold hold(registry);
    const int32_t sender = SenderOf(payload, size);
    const int32_t listener = GetId();
    const int32_t addId = msg::zrAddEntityListener.Hash();
    if (Entity* s = sender != 0 ? registry->FindById(static_cast<uint32_t>(sender)) : nullptr) {
        int32_t p = listener;
        if (s->HandleMessage(addId, &p, sizeof(p), 0) != 0) {
            watchedIds.push_back(sender);
            return;
        }
    }
    TriggerTargets answer;
    if (!QueryTriggerTargets(registry, sender, &answer, 0)) return;
    for (int32_t id : answer) {
        watchedIds.push_back(id);
        // A fresh copy for each send: the receiver gets a writable pointer and could change the
        // value the next one reads.
        int32_t p = listener;
        registry->SendById(static_cast<uint32_t>(id), addId, &p, sizeof(p), 0);
    }
}

void zrEntityKilledEvent::OnGetTriggerTarget(void* payload, int32_t size) {
    if (payload && size == static_cast<int32_t>(sizeof(TriggerTargets)) && reportedId != 0)
        static_cast<TriggerTargets*>(payload)->push_back(reportedId);
}

void zrEntityKilledEvent::OnEntityKilled(void* payload, int32_t size) {
    if (!enabled || !payload || size < 8) return;
    const int32_t* ids = static_cast<const int32_t*>(payload);
    const int32_t killer = ids[0];
    const int32_t killed = ids[1];
    auto it = std::find(watchedIds.begin(), watchedIds.end(), killed);
    if (it != watchedIds.end()) watchedIds.erase(it);
    // Set before Fire, so a target that asks this node for its entities while being triggered gets
    // the one from this kill. Values other than 0 and 1 keep the previous id.
    if (referToKiller == 0)
        reportedId = killed;
    else if (referToKiller == 1)
        reportedId = killer;
    // With waitForAll 1 and entities 5 and 8 watched, the death of 5 leaves {8} and fires nothing;
    // the death of 8 empties the list and fires. With 0, each kill message fires.
    if (waitForAll == 0 || (waitForAll == 1 && watchedIds.empty())) Fire();
}

void zrEntityKilledEvent::SerializeSave(DumpWriter& w) {
    w.WriteInt(referToKiller);
    w.WriteInt(waitForAll);
    zrTrigger::SerializeSave(w);
}

void zrEntityKilledEvent::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        referToKiller = s->ReadInt();
        waitForAll = s->ReadInt();
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrPlayerCarTrigger ------------------------------------------------------------------------------

zrPlayerCarTrigger::zrPlayerCarTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrVolumeEnter, OnVolumeEvent);
    ZR_HANDLE_MESSAGE(msg::zrVolumeNear, OnVolumeEvent);
    ZR_HANDLE_MESSAGE(msg::zrVolumeLeave, OnVolumeEvent);
}

void zrPlayerCarTrigger::OnTriggerMessage(void* payload, int32_t size) {
    // The sending node is listed, not its cars: OnUpdate asks it again each time, so cars it comes
    // to stand for later count too. A sender that triggers twice is listed twice.
    if (enabled) watchedNodes.push_back(SenderOf(payload, size));
}

void zrPlayerCarTrigger::OnUpdate(void*, int32_t) {
    EntityRegistry* registry = GetOwner();
    if (!registry || watchedNodes.empty()) return;
    RegistryHold hold(registry);
    const float threshold = minSpeed * kKmhToUnits;
    const int32_t carClass = kCarClass.Hash();
    for (size_t i = 0; i < watchedNodes.size();) {
        bool fired = false;
        for (int32_t id : AskNode(registry, watchedNodes[i])) {
            Entity* entity = id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
            if (!entity || entity->GetTypeId() != carClass) continue;
            WorldCar* car = AsWorldCar(entity);
            // The comparison is strict, so with a threshold of 0 a standing car does not count. A
            // minSpeed of 36 km/h asks for more than about 100 units per second.
            if (!car || !(threshold < car->GetLinearVelocity().Length())) continue;
            fired = true;
            break;
        }
        if (!fired) {
            ++i;
            continue;
        }
        // Erased before firing, because Fire may lead to a new trigger message that appends to
        // this vector. The index stays, since the next entry has moved into this place.
        watchedNodes.erase(watchedNodes.begin() + static_cast<std::ptrdiff_t>(i));
        Fire();
    }
}

void zrPlayerCarTrigger::SerializeSave(DumpWriter& w) {
    // Written as raw bytes but read back as four integers: left, top, right, bottom. The structure
    // must keep that layout.
    w.WriteBytes(&editorBox, sizeof(editorBox));
    w.WriteFloat(minSpeed);
    zrTrigger::SerializeSave(w);
}

void zrPlayerCarTrigger::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        editorBox.left = s->ReadInt();
        editorBox.top = s->ReadInt();
        editorBox.right = s->ReadInt();
        editorBox.bottom = s->ReadInt();
        minSpeed = r.GetVersion() >= kMinSpeedVersion ? s->ReadFloat() : 0.0f;
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrEndGame ---------------------------------------------------------------------------------------

zrEndGame::zrEndGame() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrEndGame::OnTriggerMessage(void* payload, int32_t size) {
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    if (context && context->HasServerEndpoint())
        if (MissionServices* services = ServicesOf(game)) services->CloseServerSocket(game);
    if (MissionMenus* menus = MenusOf(game)) {
        // ReturnToMenus is tried only on success; if it answers false, the current menu is
        // switched to the page, or one is created when there is none. The pause flag is left alone
        // when ReturnToMenus succeeds.
        if (success && menus->ReturnToMenus(menuFile)) {
            // The page shows: the game is over, and the menus take the screen from its world.
            menus->SetGameEndFlag(silent);
        } else if (menus->HasCurrentMenu()) {
            menus->SetGameEndFlag(silent);
            menus->SetMenuPauseFlag(success);
            menus->SwitchToMenu(menuFile);
        } else {
            menus->CreateCurrentMenu(menuFile, true);
            menus->SetGameEndFlag(silent);
            menus->SetMenuPauseFlag(success);
        }
    }
    // Reached in every case, even without menus, and hands on the incoming sender.
    FireAs(sender);
}

void zrEndGame::SerializeSave(DumpWriter& w) {
    w.WriteByte(success);
    w.WriteByte(silent);
    w.WriteString(menuFile);
    zrTrigger::SerializeSave(w);
}

void zrEndGame::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        success = s->ReadByte();
        silent = s->ReadByte();
    }
    if (r.GetVersion() >= kMenuFileVersion) r.ReadString(menuFile);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
